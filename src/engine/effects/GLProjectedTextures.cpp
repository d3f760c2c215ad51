/*
 * Projects the emitters' images onto an object's children by drawing the children again for each
 * visible emitter. DoRender has texture coordinates generated from vertex positions, and the
 * matrix from LoadProjectionTextureMatrix turns them into places in the emitter's image. In the
 * original style the normal drawing comes first and the projected passes are blended onto it; in
 * the inverse style the passes come first and the normal drawing is multiplied over them. Flags in
 * the shared render context keep the children's materials and blending requests from undoing the
 * pass.
 */
#include "engine/effects/GLProjectedTextures.h"

#include "engine/base/OpenGL1x.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"

namespace vx {

void GLProjectedTexturesInitialization()
{
    RegisterClasses({TGLTextureEmitter::StaticClass(), TGLProjectedTextures::StaticClass()});
}

void GLProjectedTexturesFinalization()
{
    UnRegisterClass(TGLProjectedTextures::StaticClass());
    UnRegisterClass(TGLTextureEmitter::StaticClass());
}

namespace {

constexpr GLenum kCoordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
constexpr GLenum kGenerations[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};

// An attribute bracket closed on every path.
class TPushedAttributes {
public:
    TPushedAttributes() { glPushAttrib(GL_ALL_ATTRIB_BITS); }
    ~TPushedAttributes() { glPopAttrib(); }
    TPushedAttributes(const TPushedAttributes&) = delete;
    TPushedAttributes& operator=(const TPushedAttributes&) = delete;
};

} // namespace

// --- TGLTextureEmitter ---

void TGLTextureEmitter::Publish(TPublisher& p)
{
    using C = TGLTextureEmitter;
    p.Property("FOVy", &C::FOVy);
    p.Property("Aspect", &C::Aspect);
}

// The matrix written last acts first: the position goes into the emitter's space, through its
// perspective, then from -1..1 to 0..1. With FOVy 90 and Aspect 1, a point 2 ahead and 2 up gets t
// = 2 and q = 2, so t/q is 1, the upper edge of the image.
void TGLTextureEmitter::LoadProjectionTextureMatrix()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef(0.5f, 0.5f, 0);
    glScalef(0.5f, 0.5f, 1);
    gluPerspective(FOVy, Aspect, 0.1, 1);
    glMultMatrixf(&(*InvAbsoluteMatrixAsAddress())[0][0]);
    glMatrixMode(GL_MODELVIEW);
}

// --- TGLTextureEmitterItem ---

TGLTextureEmitterItem::TGLTextureEmitterItem(TCollection* ACollection) : TCollectionItem(ACollection) {}

TGLTextureEmitterItem::~TGLTextureEmitterItem() = default;

void TGLTextureEmitterItem::Publish(TPublisher& p)
{
    p.Property("Emitter", &TGLTextureEmitterItem::Emitter, &TGLTextureEmitterItem::SetEmitter);
}

void TGLTextureEmitterItem::SetEmitter(TGLTextureEmitter* value)
{
    if (value == emitter_)
        return;
    emitter_ = value;
    auto* owner = Collection() != nullptr ? dynamic_cast<TGLProjectedTextures*>(Collection()->GetOwner()) : nullptr;
    if (owner == nullptr)
        return;
    // The projecting object forgets an emitter that is freed.
    if (value != nullptr)
        value->FreeNotification(owner);
    owner->StructureChanged();
}

void TGLTextureEmitterItem::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLTextureEmitterItem*>(Source)) {
        SetEmitter(source->emitter_);
        if (auto* owner = dynamic_cast<TGLProjectedTextures*>(Collection()->GetOwner()))
            owner->StructureChanged();
        return;
    }
    inherited::Assign(Source);
}

std::string TGLTextureEmitterItem::GetDisplayName() const
{
    return emitter_ != nullptr ? "[TexEmitter] " + emitter_->Name() : "nil";
}

// --- TGLTextureEmitters ---

void TGLTextureEmitters::AddEmitter(TGLTextureEmitter* texEmitter)
{
    // The item is in the collection before its emitter is set, so SetEmitter finds the owner and
    // asks for the free notification.
    static_cast<TGLTextureEmitterItem*>(Add())->SetEmitter(texEmitter);
}

// --- TGLProjectedTextures ---

TGLProjectedTextures::TGLProjectedTextures(TComponent* AOwner)
    : TGLImmaterialSceneObject(AOwner), emitters_(std::make_unique<TGLTextureEmitters>(this))
{}

TGLProjectedTextures::~TGLProjectedTextures() = default;

void TGLProjectedTextures::Publish(TPublisher& p)
{
    using C = TGLProjectedTextures;
    p.Property("Emitters", &C::Emitters, &C::SetEmitters);
    p.Property("Style", &C::Style).Default(ptsOriginal);
}

void TGLProjectedTextures::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    if (Operation != opRemove || emitters_ == nullptr)
        return;
    // Compared by address: an emitter being freed is no longer one by its dynamic type.
    for (int i = 0; i < emitters_->Count(); ++i) {
        // The field is cleared directly, as SetEmitter would register with the new value and
        // report a change. The loop goes on after a match because several items may name the same
        // emitter.
        TGLTextureEmitterItem* item = emitters_->Items(i);
        if (static_cast<TComponent*>(item->emitter_) == AComponent)
            item->emitter_ = nullptr;
    }
}

void TGLProjectedTextures::ResetProjectionState()
{
    glBlendFunc(GL_ONE, GL_ZERO);
    for (GLenum generation : kGenerations)
        glDisable(generation);
    // glPopAttrib brings back the matrix mode but not the matrices, so the emitter's projection
    // has to be cleared by hand.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void TGLProjectedTextures::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (!renderSelf && !renderChildren)
        return;
    if (ComponentState().Contains(csDesigning)) {
        inherited::DoRender(rci, renderSelf, renderChildren);
        return;
    }
    const int last = Count() - 1;
    if (Style == ptsOriginal)
        RenderChildren(0, last, rci);

    {
        TPushedAttributes attributes;
        // The eye planes given under the current model-view: the generated coordinates are this object's own.
        static constexpr GLfloat planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // GL transforms the eye planes by the model-view matrix current at this call, so they must
        // be set before a child changes that matrix.
        for (int c = 0; c < 4; ++c) {
            glTexGeni(kCoordinates[c], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
            glTexGenfv(kCoordinates[c], GL_EYE_PLANE, planes[c]);
        }
        glDisable(GL_LIGHTING);
        // The children are drawn again at the depths they already wrote, which GL_LESS would
        // reject.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        for (GLenum generation : kGenerations)
            glEnable(generation);

        struct TMaterialsBack {
            TRenderContextInfo& rci;
            bool ignoredBlending;
            ~TMaterialsBack()
            {
                rci.ignoreMaterials = false;
                rci.ignoreBlendingRequests = ignoredBlending;
            }
        } materialsBack{rci, rci.ignoreBlendingRequests};
        for (int i = 0; i < emitters_->Count(); ++i) {
            TGLTextureEmitter* emitter = emitters_->Items(i)->Emitter();
            if (emitter == nullptr || !emitter->Visible())
                continue;
            if (Style == ptsOriginal) {
                const bool blend = emitter->Material()->Texture()->TextureMode() == tmBlend;
                // The two rules on a frame value of 0.5 and an image value of 0.5: with GL_ONE the
                // result is 0.25 + 0.5 = 0.75, so the image brightens; with GL_ZERO it is 0.25, so
                // the image filters.
                glBlendFunc(GL_DST_COLOR, blend ? GL_ZERO : GL_ONE);
            } else {
                glBlendFunc(GL_ONE, i == 0 ? GL_ZERO : GL_ONE);
            }
            // The emitter's material brings its image, not its blending: the rule above stays in force.
            const bool ignoredBlending = rci.ignoreBlendingRequests;
            rci.ignoreBlendingRequests = true;
            emitter->Material()->Apply(rci);
            emitter->LoadProjectionTextureMatrix();
            // A material may ask for further passes through UnApply. The flag is up just while the
            // children draw, so they keep the emitter's texture and the emitter's own material
            // still works.
            do {
                rci.ignoreMaterials = true;
                RenderChildren(0, last, rci);
                rci.ignoreMaterials = false;
            } while (emitter->Material()->UnApply(rci));
            rci.ignoreBlendingRequests = ignoredBlending;
        }
        ResetProjectionState();
    }

    if (Style == ptsInverse) {
        TPushedAttributes attributes;
        glEnable(GL_BLEND);
        glDepthFunc(GL_LEQUAL);
        // Gives twice the product of child and projected light: a child value of 0.4 stays 0.4
        // over 0.5, becomes 0.8 over 1 and is black over 0.
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        struct TBlendingBack {
            TRenderContextInfo& rci;
            ~TBlendingBack() { rci.ignoreBlendingRequests = false; }
        } blendingBack{rci};
        rci.ignoreBlendingRequests = true;
        RenderChildren(0, last, rci);
    }
}

} // namespace vx
