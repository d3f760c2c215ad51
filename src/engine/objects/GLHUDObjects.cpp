/*
 * Draws sprites and texts as an overlay on the scene, placed in 96 DPI pixels from the top left
 * corner of the viewport with y downward. THUDMatrices sets up the OpenGL matrices for the length
 * of a scope and puts them back when it ends. The sprite draws its textured quad within such a
 * scope, while the text classes share RenderTextAtPosition and differ in how they work out the
 * position they hand it. Children are drawn after that scope has closed, so they start from the
 * matrices the parent was called with.
 */
#include "engine/objects/GLHUDObjects.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/GLMaterial.h"

#include <cmath>

namespace vx {

namespace detail {

// Leaves the projection stack current, and the destructor counts on that for its first
// glPopMatrix. Whatever is drawn in between must therefore come back to GL_PROJECTION and keep its
// pushes and pops balanced.
THUDMatrices::THUDMatrices(TRenderContextInfo& rci, float x, float y, float z, float rotation, const float* scaleXY)
    : factor_(static_cast<float>(rci.renderDPI) / 96.0f)
{
    const auto cx = static_cast<float>(rci.viewPortSize.cx), cy = static_cast<float>(rci.viewPortSize.cy);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The base projection is loaded into the modelview matrix because the projection matrix itself
    // becomes identity below.
    if (auto* buffer = dynamic_cast<TGLStageBuffer*>(rci.buffer))
        glLoadMatrixf(buffer->BaseProjectionMatrix()[0].data());
    else
        glLoadIdentity();
    // OpenGL applies the last transform issued to the vertices first, so the translation is in
    // pixels and this scale then maps them to the -1 to 1 range. In an 800 by 600 viewport at 96
    // DPI, position 100, 50 translates by -300, 250, which scales to -0.75, 0.83.
    glScalef(2 / cx, 2 / cy, 1);
    glTranslatef(x * factor_ - cx / 2, cy / 2 - y * factor_, z);
    if (rotation != 0)
        glRotatef(rotation, 0, 0, 1);
    // Issued after the rotation, so it stretches the text along its own axes and a turned text is
    // not skewed. Without a scale the DPI factor is not applied here, and the caller has to
    // multiply its sizes by Factor().
    if (scaleXY != nullptr)
        glScalef(scaleXY[0] * factor_, scaleXY[1] * factor_, 1);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Saves the enable flags, so that the destructor brings the depth test back to whatever it
    // was. With the test off, scene geometry already drawn cannot hide the overlay.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
}

THUDMatrices::~THUDMatrices()
{
    // Undoes the constructor in reverse: the enable flags, the projection matrix, then the
    // modelview matrix.
    glPopAttrib();
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace detail

namespace {

constexpr TGLObjectStyles cHUDStyles{osDirectDraw, osNoVisibilityCulling};
constexpr float cHUDSpriteSize = 16;

} // namespace

// ---- TGLHUDSprite ----

TGLHUDSprite::TGLHUDSprite(TComponent* AOwner) : TGLSprite(AOwner)
{
    SetObjectStyle(ObjectStyle() + cHUDStyles);
    SetWidth(cHUDSpriteSize);
    SetHeight(cHUDSpriteSize);
}

void TGLHUDSprite::Publish(TPublisher& p)
{
    using O = TGLHUDSprite;
    p.Property("XTiles", &O::XTiles, &O::SetXTiles).Default(1);
    p.Property("YTiles", &O::YTiles, &O::SetYTiles).Default(1);
    p.Property("Width", &O::Width, &O::SetWidth).Stored(&O::StoreWidth);
    p.Property("Height", &O::Height, &O::SetHeight).Stored(&O::StoreHeight);
}

// A width within 0.001 of 16 is not stored, and a loaded sprite then keeps what the constructor
// set. Both must go on using the same constant.
bool TGLHUDSprite::StoreWidth() const
{
    return std::fabs(Width() - cHUDSpriteSize) > 0.001f;
}

bool TGLHUDSprite::StoreHeight() const
{
    return std::fabs(Height() - cHUDSpriteSize) > 0.001f;
}

void TGLHUDSprite::SetXTiles(int32_t value)
{
    if (value == xTiles_)
        return;
    xTiles_ = value;
    StructureChanged();
}

void TGLHUDSprite::SetYTiles(int32_t value)
{
    if (value == yTiles_)
        return;
    yTiles_ = value;
    StructureChanged();
}

void TGLHUDSprite::DoRender(TRenderContextInfo& rci, bool, bool)
{
    if (rci.ignoreMaterials)
        return;
    TGLMaterial* material = Material();
    material->Apply(rci);
    do {
        // Must follow Apply, which would otherwise set the material's own colour over it. With
        // lighting disabled the colour comes from glColor, otherwise from the material, hence the
        // two ways to set the alpha.
        if (AlphaChannel() != 1) {
            if (rci.lightingDisabledCounter > 0) {
                const TColorVector& diffuse =
                    material->GetActualPrimaryMaterial()->FrontProperties()->Diffuse()->Color();
                glColor4f(diffuse[0], diffuse[1], diffuse[2], AlphaChannel());
            } else if (rci.GLStates != nullptr) {
                rci.GLStates->SetGLMaterialAlphaChannel(GL_FRONT, AlphaChannel());
            }
        }
        // Lives inside the loop body, so the matrices are restored before UnApply runs and are
        // built afresh for each further pass it asks for.
        detail::THUDMatrices matrices(rci, Position()->X(), Position()->Y(), Position()->Z(), Rotation(), nullptr);
        const float f = matrices.Factor();
        glDepthMask(GL_FALSE);
        // The quad is centred on the position. A 16 by 16 sprite at 192 DPI has factor 2 and spans
        // -16 to 16 both ways.
        const float x0 = -Width() * 0.5f * f, x1 = x0 + Width() * f;
        const float y0 = Height() * 0.5f * f, y1 = y0 - Height() * f;
        const auto u = static_cast<float>(xTiles_), v = static_cast<float>(yTiles_);
        auto texCoord = [](float s, float t) {
            if (xglTexCoord2f != nullptr)
                xglTexCoord2f(s, t);
            else
                glTexCoord2f(s, t);
        };
        glBegin(GL_QUADS);
        glNormal3f(0, 1, 0);
        // Corners run counterclockwise from the bottom left, y pointing up here. Texture
        // coordinates reach the tile counts, so 3 XTiles run s from 0 to 3.
        texCoord(0, 0);
        glVertex2f(x0, y1);
        texCoord(u, 0);
        glVertex2f(x1, y1);
        texCoord(u, v);
        glVertex2f(x1, y0);
        texCoord(0, v);
        glVertex2f(x0, y0);
        glEnd();
        // GL_ENABLE_BIT does not cover the depth mask, so the destructor of matrices would not
        // switch it back.
        glDepthMask(GL_TRUE);
    } while (material->UnApply(rci));
    if (Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

// ---- TGLHUDText ----

TGLHUDText::TGLHUDText(TComponent* AOwner)
    : TGLImmaterialSceneObject(AOwner), modulateColor_(std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1}))
{
    SetObjectStyle(ObjectStyle() + cHUDStyles);
}

TGLHUDText::~TGLHUDText()
{
    modulateColor_.reset();
    // Calls the helper directly, not SetBitmapFont, so no structure change is raised on a dying
    // object.
    SetTextObjectFont(this, bitmapFont_, nullptr);
}

void TGLHUDText::Publish(TPublisher& p)
{
    using O = TGLHUDText;
    p.Property("BitmapFont", &O::BitmapFont, &O::SetBitmapFont);
    p.Property("Text", &O::Text, &O::SetText);
    p.Property("Rotation", &O::Rotation, &O::SetRotation);
    p.Property("Alignment", &O::Alignment, &O::SetAlignment).Default(taLeftJustify);
    p.Property("Layout", &O::Layout, &O::SetLayout).Default(tlTop);
    p.Property("ModulateColor", &O::ModulateColor, &O::SetModulateColor);
}

void TGLHUDText::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent != nullptr && AComponent == bitmapFont_)
        SetBitmapFont(nullptr);
    TGLImmaterialSceneObject::Notification(AComponent, Operation);
}

void TGLHUDText::SetBitmapFont(TGLCustomBitmapFont* value)
{
    if (value == bitmapFont_)
        return;
    // The helper receives the bitmapFont_ field along with the new font; nothing else in this
    // setter stores the value.
    SetTextObjectFont(this, bitmapFont_, value);
    StructureChanged();
}

void TGLHUDText::SetText(const std::string& value)
{
    text_ = value;
    StructureChanged();
}

void TGLHUDText::SetRotation(float value)
{
    rotation_ = value;
    StructureChanged();
}

void TGLHUDText::SetAlignment(TAlignment value)
{
    alignment_ = value;
    StructureChanged();
}

void TGLHUDText::SetLayout(TGLTextLayout value)
{
    layout_ = value;
    StructureChanged();
}

void TGLHUDText::SetModulateColor(TGLColor* value)
{
    // Copies the colour into the object's own TGLColor; the caller keeps the one passed in.
    modulateColor_->Assign(value);
}

void TGLHUDText::RenderTextAtPosition(TRenderContextInfo& rci, float x, float y, float z)
{
    if (bitmapFont_ == nullptr || text_.empty())
        return;
    // Glyph quads would show as outlines if the scene were being drawn in wireframe mode.
    if (rci.GLStates != nullptr)
        rci.GLStates->SetGLPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const float scale[2] = {Scale()->X(), Scale()->Y()};
    detail::THUDMatrices matrices(rci, x, y, z, rotation_, scale);
    bitmapFont_->RenderString(rci, text_, alignment_, layout_, modulateColor_->Color());
}

void TGLHUDText::DoRender(TRenderContextInfo& rci, bool, bool)
{
    RenderTextAtPosition(rci, Position()->X(), Position()->Y(), Position()->Z());
    if (Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

// ---- TGLResolutionIndependantHUDText ----

TGLResolutionIndependantHUDText::TGLResolutionIndependantHUDText(TComponent* AOwner) : TGLHUDText(AOwner)
{
    Position()->SetPoint(0.5f, 0.5f, Position()->Z());
}

void TGLResolutionIndependantHUDText::DoRender(TRenderContextInfo& rci, bool, bool)
{
    // The position is a share of the viewport: at 96 DPI, 0.5, 0.5 in 800 by 600 becomes 400, 300,
    // the centre.
    RenderTextAtPosition(rci, Position()->X() * static_cast<float>(rci.viewPortSize.cx),
                         Position()->Y() * static_cast<float>(rci.viewPortSize.cy), Position()->Z());
    if (Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

// ---- TGLAbsoluteHUDText ----

void TGLAbsoluteHUDText::DoRender(TRenderContextInfo& rci, bool, bool)
{
    if (auto* buffer = dynamic_cast<TGLStageBuffer*>(rci.buffer)) {
        const TAffineVector screen = buffer->WorldToScreen(AbsoluteAffinePosition());
        // WorldToScreen counts y from the bottom, the text from the top: in a viewport 600 high,
        // 450 becomes 150.
        RenderTextAtPosition(rci, screen[0], static_cast<float>(rci.viewPortSize.cy) - screen[1], screen[2]);
    }
    if (Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

// ---- Unit start-up ----

void GLHUDObjectsInitialization()
{
    RegisterClasses({TGLHUDText::StaticClass(), TGLHUDSprite::StaticClass(),
                     TGLResolutionIndependantHUDText::StaticClass(), TGLAbsoluteHUDText::StaticClass()});
}

void GLHUDObjectsFinalization()
{
    UnRegisterClass(TGLAbsoluteHUDText::StaticClass());
    UnRegisterClass(TGLResolutionIndependantHUDText::StaticClass());
    UnRegisterClass(TGLHUDSprite::StaticClass());
    UnRegisterClass(TGLHUDText::StaticClass());
}

} // namespace vx
