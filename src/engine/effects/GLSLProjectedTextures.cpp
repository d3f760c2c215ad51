/*
 * Lets emitters placed in a scene throw one shared image onto the children of a projecting object,
 * as light or as shadow. While an emitter is rendered it stores a matrix from camera eye space to
 * its own projective texture coordinates. The projecting object, rendered later in the frame,
 * uploads that matrix with the emitter's colour, brightness and attenuation and draws its children
 * through one GLSL program. The program text is generated from the assigned and visible emitters,
 * so a change to that set, or to a style or flag, sets shadersRebuildNeeded_ and the next
 * rendering builds. Plain numeric settings reach the program without a build.
 */
#include "engine/effects/GLSLProjectedTextures.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace vx {

void GLSLProjectedTexturesInitialization()
{
    RegisterClasses({TGLSLTextureEmitter::StaticClass(), TGLSLProjectedTextures::StaticClass()});
}

void GLSLProjectedTexturesFinalization()
{
    UnRegisterClass(TGLSLProjectedTextures::StaticClass());
    UnRegisterClass(TGLSLTextureEmitter::StaticClass());
}

namespace {

// The attenuation's absolute value, by AllowReverseProjection.
const char* const kAbsolute[2] = {"", "abs"};

// Joins a declaration or name with an item index: "uniform float Brightness", 2 and ";" give
// "uniform float Brightness2;".
std::string Numbered(const char* head, int index, const char* tail)
{
    return head + std::to_string(index) + tail;
}

} // namespace

// --- TGLSLTextureEmitter ---

TGLSLTextureEmitter::TGLSLTextureEmitter(TComponent* AOwner)
    : TGLBaseSceneObject(AOwner), color_(std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1}))
{}

TGLSLTextureEmitter::~TGLSLTextureEmitter() = default;

void TGLSLTextureEmitter::Publish(TPublisher& p)
{
    using C = TGLSLTextureEmitter;
    // FOV, Aspect, Attenuation and Brightness are plain fields because they are read afresh at
    // rendering. Style and the three attenuation and reverse flags go through setters because they
    // change the program text.
    p.Property("FOV", &C::FOV);
    p.Property("Aspect", &C::Aspect);
    p.Property("Style", &C::Style, &C::SetStyle);
    p.Property("Attenuation", &C::Attenuation);
    p.Property("Brightness", &C::Brightness);
    p.Property("Color", &C::Color, &C::SetColor);
    p.Property("UseAttenuation", &C::UseAttenuation, &C::SetUseAttenuation);
    p.Property("UseQuadraticAttenuation", &C::UseQuadraticAttenuation, &C::SetUseQuadraticAttenuation);
    p.Property("AllowReverseProjection", &C::AllowReverseProjection, &C::SetAllowReverseProjection);
    p.Property("ObjectsSorting", &C::ObjectsSorting, &C::SetObjectsSorting).Default(osInherited);
    p.Property("VisibilityCulling", &C::VisibilityCulling, &C::SetVisibilityCulling).Default(vcInherited);
    p.Property("Direction", &C::Direction, &C::SetDirection);
    p.Property("PitchAngle", &C::PitchAngle, &C::SetPitchAngle);
    p.Property("Position", &C::Position, &C::SetPosition);
    p.Property("RollAngle", &C::RollAngle, &C::SetRollAngle);
    p.Property("Scale", &C::Scale, &C::SetScale);
    p.Property("ShowAxes", &C::ShowAxes, &C::SetShowAxes).Default(false);
    p.Property("TurnAngle", &C::TurnAngle, &C::SetTurnAngle);
    p.Property("Up", &C::Up, &C::SetUp);
    p.Property("Visible", &C::Visible, &C::SetVisible).Default(true);
    p.Property("OnProgress", &C::OnProgress);
    p.Property("Behaviours", &C::Behaviours, &C::SetBehaviours).Stored(false);
    p.Property("Effects", &C::Effects, &C::SetEffects).Stored(false);
}

void TGLSLTextureEmitter::MarkDirty()
{
    // The link is null before AddEmitter sets it and after the projecting object is destroyed; the
    // setters then just store their value.
    if (projectedTexturesObject_ != nullptr)
        projectedTexturesObject_->shadersRebuildNeeded_ = true;
}

void TGLSLTextureEmitter::SetStyle(TGLSLProjectedTexturesStyle value)
{
    style_ = value;
    MarkDirty();
}

void TGLSLTextureEmitter::SetUseAttenuation(bool value)
{
    useAttenuation_ = value;
    MarkDirty();
}

void TGLSLTextureEmitter::SetUseQuadraticAttenuation(bool value)
{
    useQuadraticAttenuation_ = value;
    MarkDirty();
}

void TGLSLTextureEmitter::SetAllowReverseProjection(bool value)
{
    allowReverseProjection_ = value;
    MarkDirty();
}

void TGLSLTextureEmitter::ComputeTextureMatrix()
{
    // The current model-view takes emitter coordinates to eye space, so its inverse takes eye
    // space back to the emitter. The vertex program can then start from the eye position of any
    // child, whatever that child's own transform is.
    TMatrix eyeToEmitter;
    glGetFloatv(GL_MODELVIEW_MATRIX, &eyeToEmitter[0][0]);
    InvertMatrix(eyeToEmitter);
    glMatrixMode(GL_TEXTURE);
    // The texture matrix stack serves as a calculator here: the product is built on a pushed
    // level, read back and popped, so the caller's texture matrix survives.
    glPushMatrix();
    glLoadIdentity();
    // Moves clip coordinates from -1..1 to the 0..1 of a texture. A point at the left edge, x/w =
    // -1, gives 0.5 * -1 + 0.5 = 0, and one at the right edge gives 1.
    glTranslatef(0.5f, 0.5f, 0);
    glScalef(0.5f, 0.5f, 1);
    // The near and far distances shape only the depth row. The projected lookup uses s, t and q,
    // so they set no limit on how far the image reaches.
    gluPerspective(FOV, Aspect, 0.1, 1);
    glMultMatrixf(&eyeToEmitter[0][0]);
    glGetFloatv(GL_TEXTURE_MATRIX, &textureMatrix_[0][0]);
    glPopMatrix();
    // Leaves the model-view mode selected, whichever mode was current on entry, so the matrix
    // calls of the rendering that follows act on the model-view.
    glMatrixMode(GL_MODELVIEW);
}

void TGLSLTextureEmitter::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // Recomputed at each rendering, so a moved emitter, a moved camera or a new FOV or Aspect
    // takes effect without a program build.
    ComputeTextureMatrix();
    inherited::DoRender(rci, renderSelf, renderChildren);
}

// --- TGLSLTextureEmitterItem ---

void TGLSLTextureEmitterItem::Publish(TPublisher& p)
{
    p.Property("Emitter", &TGLSLTextureEmitterItem::Emitter, &TGLSLTextureEmitterItem::SetEmitter);
}

void TGLSLTextureEmitterItem::SetEmitter(TGLSLTextureEmitter* value)
{
    // Setting the same emitter again asks for no second notification and no rebuild.
    if (value == emitter_)
        return;
    emitter_ = value;
    // An item outside a collection, or in one that is not owned by a projecting object, keeps its
    // emitter but has nobody to notify.
    auto* owner = Collection() != nullptr ? dynamic_cast<TGLSLProjectedTextures*>(Collection()->GetOwner()) : nullptr;
    if (owner == nullptr)
        return;
    // The projecting object forgets an emitter that is freed.
    if (value != nullptr)
        value->FreeNotification(owner);
    owner->StructureChanged();
}

void TGLSLTextureEmitterItem::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLSLTextureEmitterItem*>(Source)) {
        SetEmitter(source->emitter_);
        // SetEmitter returns early when both items hold the same emitter, so the rebuild is
        // requested here in that case too.
        if (auto* owner = dynamic_cast<TGLSLProjectedTextures*>(Collection()->GetOwner()))
            owner->StructureChanged();
        return;
    }
    inherited::Assign(Source);
}

std::string TGLSLTextureEmitterItem::GetDisplayName() const
{
    return emitter_ != nullptr ? "[Emitter] " + emitter_->Name() : "nil";
}

// --- TGLSLTextureEmitters ---

void TGLSLTextureEmitters::AddEmitter(TGLSLTextureEmitter* texEmitter)
{
    // A null emitter is accepted: it leaves an empty item, which CollectActive skips and which
    // shows as "nil".
    static_cast<TGLSLTextureEmitterItem*>(Add())->SetEmitter(texEmitter);
    auto* owner = dynamic_cast<TGLSLProjectedTextures*>(owner_);
    if (texEmitter != nullptr)
        texEmitter->projectedTexturesObject_ = owner;
    if (owner != nullptr)
        owner->shadersRebuildNeeded_ = true;
}

// --- TGLSLProjectedTextures ---

TGLSLProjectedTextures::TGLSLProjectedTextures(TComponent* AOwner)
    : TGLStageObject(AOwner), emitters_(std::make_unique<TGLSLTextureEmitters>(this)),
      ambient_(std::make_unique<TGLColor>(this, TColorVector{0.5f, 0.5f, 0.5f, 0.5f}))
{}

TGLSLProjectedTextures::~TGLSLProjectedTextures()
{
    program_.reset();
    // Emitters can outlive this object. Their back links are cleared while the list still exists;
    // otherwise a later SetStyle would write the rebuild flag into freed memory. An emitter linked
    // to another projecting object keeps its link.
    for (int i = 0; i < emitters_->Count(); ++i) {
        TGLSLTextureEmitter* emitter = emitters_->Items(i)->emitter_;
        if (emitter != nullptr && emitter->projectedTexturesObject_ == this)
            emitter->projectedTexturesObject_ = nullptr;
    }
    emitters_.reset();
    ambient_.reset();
}

void TGLSLProjectedTextures::Publish(TPublisher& p)
{
    using C = TGLSLProjectedTextures;
    p.Property("Emitters", &C::Emitters, &C::SetEmitters);
    p.Property("Ambient", &C::Ambient, &C::SetAmbient);
    p.Property("UseLightmaps", &C::UseLightmaps, &C::SetUseLightmaps);
}

void TGLSLProjectedTextures::SetUseLightmaps(bool value)
{
    useLightmaps_ = value;
    shadersRebuildNeeded_ = true;
}

void TGLSLProjectedTextures::StructureChanged()
{
    inherited::StructureChanged();
    shadersRebuildNeeded_ = true;
}

void TGLSLProjectedTextures::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    // The list is null once the destructor has released it, and a removal reported after that has
    // nothing to clear.
    if (Operation != opRemove || emitters_ == nullptr)
        return;
    // Compared by address: an emitter being freed is no longer one by its dynamic type.
    for (int i = 0; i < emitters_->Count(); ++i) {
        TGLSLTextureEmitterItem* item = emitters_->Items(i);
        if (static_cast<TComponent*>(item->emitter_) == AComponent) {
            // The search goes on after a match because several items may hold the same emitter.
            // The flag is set explicitly: built_ still holds the old address, and the rebuild
            // replaces that list before the next drawing reads it.
            item->emitter_ = nullptr;
            shadersRebuildNeeded_ = true;
        }
    }
}

void TGLSLProjectedTextures::CollectActive(std::vector<TActiveEmitter>& active) const
{
    active.clear();
    for (int i = 0; i < emitters_->Count(); ++i) {
        TGLSLTextureEmitter* emitter = emitters_->Items(i)->emitter_;
        // The index is the item's place in the collection, not in this list, and it becomes the
        // suffix of the GLSL names. With items 0 and 2 visible and 1 hidden, the program has
        // Brightness0 and Brightness2. The -1 values mean that no uniform location is known yet.
        if (emitter != nullptr && emitter->Visible())
            active.push_back({i, emitter, -1, -1, -1, -1});
    }
}

void TGLSLProjectedTextures::BuildProgramTexts(TStrings* vertex, TStrings* fragment)
{
    std::vector<TActiveEmitter> active;
    CollectActive(active);

    vertex->Clear();
    for (const TActiveEmitter& a : active) {
        vertex->Add(Numbered("uniform mat4 TextureMatrix", a.index, ";"));
        vertex->Add(Numbered("varying vec4 ProjTexCoords", a.index, ";"));
    }
    vertex->Add("void main(){");
    vertex->Add("vec4 P = gl_Vertex;");
    vertex->Add("gl_Position = gl_ModelViewProjectionMatrix * P;");
    // The emitters' matrices start from eye space, so the vertex is taken there and not to world
    // space.
    vertex->Add("vec4 Pe = gl_ModelViewMatrix * P;");
    vertex->Add("gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;");
    if (useLightmaps_)
        vertex->Add("gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;");
    for (const TActiveEmitter& a : active) {
        const std::string i = std::to_string(a.index);
        vertex->Add("ProjTexCoords" + i + " = TextureMatrix" + i + " * Pe;");
    }
    vertex->Add("}");

    fragment->Clear();
    fragment->Add("uniform sampler2D TextureMap;");
    if (useLightmaps_)
        fragment->Add("uniform sampler2D LightMap;");
    // With no active emitter the projected image is not declared at all, and BuildProgram then
    // leaves its location at -1.
    if (!active.empty()) {
        fragment->Add("uniform sampler2D ProjMap;");
        for (const TActiveEmitter& a : active) {
            fragment->Add(Numbered("varying vec4 ProjTexCoords", a.index, ";"));
            if (a.emitter->UseAttenuation())
                fragment->Add(Numbered("uniform float Attenuation", a.index, ";"));
            fragment->Add(Numbered("uniform float Brightness", a.index, ";"));
            fragment->Add(Numbered("uniform vec3 Color", a.index, ";"));
        }
    }
    fragment->Add("void main(){");
    fragment->Add("vec4 color = texture2D(TextureMap, gl_TexCoord[0].st).rgba;");
    if (useLightmaps_) {
        fragment->Add("vec3 light = texture2D(LightMap, gl_TexCoord[1].st).rgb;");
    } else {
        // The ambient colour goes into the text as a constant with four decimals, so 0.5 becomes
        // 0.5000; it has no uniform.
        const TColorVector& ambient = ambient_->Color();
        fragment->Add(Format("vec3 light = vec3(%.4f, %.4f, %.4f);", {ambient[0], ambient[1], ambient[2]}));
    }
    if (active.empty()) {
        fragment->Add("vec3 totlight = light;");
    } else {
        fragment->Add("vec3 projlight = vec3(0, 0, 0);");
        fragment->Add("vec3 projshadow = vec3(0, 0, 0);");
        fragment->Add("vec3 temp;");
        fragment->Add("float dist;");
        for (const TActiveEmitter& a : active) {
            const TGLSLTextureEmitter& e = *a.emitter;
            const std::string i = std::to_string(a.index);
            const bool reverse = e.AllowReverseProjection();
            // Light and shadow are summed apart because the final formula uses them differently:
            // one brightens the base light, the other takes a share of it away.
            const char* sum = e.Style() == ptsLight ? "projlight" : "projshadow";
            // q is the negated z in the emitter's space, so points on its positive z side have a
            // negative q. Without this test the projective division would also show the image,
            // mirrored, on the other side.
            if (!reverse)
                fragment->Add("if (ProjTexCoords" + i + ".q<0.0){");
            fragment->Add(std::string(sum) + "+= (texture2DProj(ProjMap, ProjTexCoords" + i + ").rgb*Color" + i +
                          "*Brightness" + i + ");");
            if (e.UseAttenuation()) {
                // The uniform holds the negated attenuation distance, which makes the quotient
                // positive where q is negative. At q = -25 with a distance of 100 it is -25 / -100
                // = 0.25, so dist is 0.75, or 0.5625 when squared. With reverse projection, q = 25
                // gives -0.25, and abs makes both sides fade alike.
                fragment->Add(std::string("dist = 1.0 - clamp(") + kAbsolute[reverse ? 1 : 0] + "(ProjTexCoords" + i +
                              ".q/Attenuation" + i + "), 0.0, 1.0);");
                if (e.UseQuadraticAttenuation())
                    fragment->Add("dist *= dist;");
                fragment->Add(std::string(sum) + " *= dist;");
            }
            if (!reverse) {
                // The block's last line depends on the attenuation flags, so the closing brace is
                // appended to whichever line was added last.
                const int lastLine = fragment->Count() - 1;
                fragment->Put(lastLine, fragment->Strings(lastLine) + "}");
            }
        }
        fragment->Add("projlight = clamp(projlight,0.0,1.2);");
        fragment->Add("projshadow = clamp(projshadow,0.0,0.8);");
        // With no projection this gives back the base light. For light 0.5 and projlight 0.5 it is
        // 1 - 0.5 * 0.5 = 0.75; a projshadow of 0.8 takes off another 0.8 * 0.5, leaving 0.35.
        fragment->Add("vec3 totlight = 1.0-((( 1.0-projlight)*( 1.0-light)) +(projshadow*light)) ;");
    }
    // Total light is scaled by 1.5 before it multiplies the texture colour, so 0.5 becomes 0.75;
    // alpha passes through unchanged.
    fragment->Add("gl_FragColor = vec4(1.5*totlight * color.rgb, color.a);}");
}

void TGLSLProjectedTextures::BuildProgram()
{
    programAvailable_ =
        GL_ARB_shader_objects && GL_ARB_vertex_program && GL_ARB_vertex_shader && GL_ARB_fragment_shader;
    if (!programAvailable_)
        return;
    // A failure leaves no program: the children draw unprojected until the next rebuild.
    programAvailable_ = false;
    built_.clear();
    program_.reset();
    TStringList vertex, fragment;
    BuildProgramTexts(&vertex, &fragment);
    // Held locally until every step has succeeded: a failed link or validation raises, the handle
    // is freed on the way out and program_ stays null.
    std::unique_ptr<TGLProgramHandle> program(TGLContextHandle::CreateAndAllocate<TGLProgramHandle>());
    program->AddShader(TGLVertexShaderHandle::StaticClass(), vertex.Text(), true);
    program->AddShader(TGLFragmentShaderHandle::StaticClass(), fragment.Text(), true);
    if (!program->LinkProgram())
        throw Exception(program->InfoLog());
    if (!program->ValidateProgram())
        throw Exception(program->InfoLog());
    // Every uniform written at rendering is one the program uses: the locations are found once here.
    CollectActive(built_);
    for (TActiveEmitter& a : built_) {
        const std::string i = std::to_string(a.index);
        if (a.emitter->UseAttenuation())
            a.attenuation = program->GetUniformLocation("Attenuation" + i);
        a.brightness = program->GetUniformLocation("Brightness" + i);
        a.color = program->GetUniformLocation("Color" + i);
        a.matrix = program->GetUniformLocation("TextureMatrix" + i);
    }
    textureMapLocation_ = program->GetUniformLocation("TextureMap");
    lightMapLocation_ = useLightmaps_ ? program->GetUniformLocation("LightMap") : -1;
    projMapLocation_ = built_.empty() ? -1 : program->GetUniformLocation("ProjMap");
    program_ = std::move(program);
    programAvailable_ = true;
}

void TGLSLProjectedTextures::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (!renderSelf && !renderChildren)
        return;
    if (ComponentState().Contains(csDesigning)) {
        inherited::DoRender(rci, renderSelf, renderChildren);
        return;
    }
    // An emitter shown or hidden since the last build changes the program's declarations.
    CollectActive(current_);
    // Compared with the last attempt, not with built_, which is empty after a failed build and
    // would make every frame look like a change.
    bool changed = current_.size() != attempted_.size();
    for (size_t k = 0; !changed && k < current_.size(); ++k)
        changed = current_[k].index != attempted_[k].index || current_[k].emitter != attempted_[k].emitter;
    if (changed)
        shadersRebuildNeeded_ = true;
    if (shadersRebuildNeeded_) {
        // Tried once per change: a failing build raises here and is not retried every frame.
        shadersRebuildNeeded_ = false;
        // Recorded before the build, since BuildProgram may raise and the attempt must count all
        // the same.
        attempted_ = current_;
        BuildProgram();
    }
    const int last = Count() - 1;
    if (!programAvailable_) {
        RenderChildren(0, last, rci);
        return;
    }
    program_->UseProgramObject();
    // Ends the program's use on every way out, including an exception from a child's rendering, so
    // later objects are not drawn with it.
    struct TEndUse {
        TGLProgramHandle* program;
        ~TEndUse() { program->EndUseProgramObject(); }
    } endUse{program_.get()};
    // Walks built_ because the uniform locations live there; the comparison above has made sure
    // that it names the same emitters as this frame.
    for (const TActiveEmitter& a : built_) {
        const TGLSLTextureEmitter& e = *a.emitter;
        // The location stays -1 for an emitter without attenuation. The sign is turned to match
        // the negative q of points in front of the emitter.
        if (a.attenuation >= 0)
            glUniform1fARB(a.attenuation, -e.Attenuation);
        glUniform1fARB(a.brightness, e.Brightness);
        const TColorVector& c = e.Color()->Color();
        glUniform3fARB(a.color, c[0], c[1], c[2]);
        // The matrix was read back from GL in GL's own order, so it is passed without transposing.
        glUniformMatrix4fvARB(a.matrix, 1, GL_FALSE, &e.TextureMatrix()[0][0]);
    }
    glUniform1iARB(textureMapLocation_, 0);
    if (lightMapLocation_ >= 0)
        glUniform1iARB(lightMapLocation_, 1);
    if (projMapLocation_ >= 0)
        glUniform1iARB(projMapLocation_, 2);
    // Unit 2 carries the projected image because units 0 and 1 are sampled for the children's
    // texture and light map. Unit 0 is made active again before the children bind their own
    // textures.
    glActiveTextureARB(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, Material()->Texture()->Handle());
    glActiveTextureARB(GL_TEXTURE0_ARB);
    RenderChildren(0, last, rci);
}

} // namespace vx
