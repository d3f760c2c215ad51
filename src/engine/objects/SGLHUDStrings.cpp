/*
 * Draws a list of lines as one block of text with a bitmap font. The setters for font, lines,
 * rotation, alignment and layout report a structure change; DoRender joins the lines afresh at
 * each call, sets up the HUD matrices from position, rotation and scale, and passes the text to
 * the font. The lines and the colour are owned here, while the font is a separate component
 * watched through Notification.
 */
#include "engine/objects/SGLHUDStrings.h"

#include "engine/base/OpenGL1x.h"
#include "engine/objects/EngineObjectsUnitSections.h"

namespace vx {

TGLHUDStrings::TGLHUDStrings(TComponent* AOwner)
    : TGLImmaterialSceneObject(AOwner), strings_(std::make_unique<TStringList>()),
      modulateColor_(std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1}))
{
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osNoVisibilityCulling});
}

TGLHUDStrings::~TGLHUDStrings()
{
    modulateColor_.reset();
    strings_.reset();
    SetTextObjectFont(this, bitmapFont_, nullptr);
}

void TGLHUDStrings::Publish(TPublisher& p)
{
    using O = TGLHUDStrings;
    p.Property("BitmapFont", &O::BitmapFont, &O::SetBitmapFont);
    p.Property("Strings", &O::Strings, &O::SetStrings);
    p.Property("Rotation", &O::Rotation, &O::SetRotation);
    p.Property("Alignment", &O::Alignment, &O::SetAlignment);
    p.Property("Layout", &O::Layout, &O::SetLayout);
    p.Property("ModulateColor", &O::ModulateColor, &O::SetModulateColor);
}

void TGLHUDStrings::Notification(TComponent* AComponent, TOperation Operation)
{
    // The font is going away: dropping it here keeps DoRender from using a dangling pointer.
    if (Operation == opRemove && AComponent != nullptr && AComponent == bitmapFont_)
        SetBitmapFont(nullptr);
    TGLImmaterialSceneObject::Notification(AComponent, Operation);
}

void TGLHUDStrings::SetBitmapFont(TGLCustomBitmapFont* value)
{
    if (value == bitmapFont_)
        return;
    SetTextObjectFont(this, bitmapFont_, value);
    StructureChanged();
}

void TGLHUDStrings::SetStrings(TStringList* value)
{
    if (value == nullptr)
        return;
    strings_->Assign(value);
    StructureChanged();
}

void TGLHUDStrings::SetRotation(float value)
{
    rotation_ = value;
    StructureChanged();
}

void TGLHUDStrings::SetAlignment(TAlignment value)
{
    alignment_ = value;
    StructureChanged();
}

void TGLHUDStrings::SetLayout(TGLTextLayout value)
{
    layout_ = value;
    StructureChanged();
}

void TGLHUDStrings::SetModulateColor(TGLColor* value)
{
    modulateColor_->Assign(value);
}

// Two lines a and b give a, CR LF, b, with no break after the last. A single empty line gives an
// empty text, which DoRender skips, while two empty lines give one CR LF and are still passed to
// the font.
std::string TGLHUDStrings::JoinedText() const
{
    std::string text;
    for (int i = 0; i < strings_->Count(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += strings_->Strings(i);
    }
    return text;
}

void TGLHUDStrings::DoRender(TRenderContextInfo& rci, bool, bool)
{
    if (bitmapFont_ != nullptr) {
        const std::string text = JoinedText();
        if (!text.empty()) {
            if (rci.GLStates != nullptr)
                rci.GLStates->SetGLPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            const float scale[2] = {Scale()->X(), Scale()->Y()};
            // Named, so that it lives through RenderString; its scope ends before the children are
            // rendered.
            detail::THUDMatrices matrices(rci, Position()->X(), Position()->Y(), Position()->Z(), rotation_, scale);
            bitmapFont_->RenderString(rci, text, alignment_, layout_, modulateColor_->Color());
        }
    }
    // The bounds are inclusive, hence Count() - 1; the test avoids a range of 0 to -1.
    if (Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

// ---- Unit start-up ----

void SGLHUDStringsInitialization()
{
    RegisterClass(TGLHUDStrings::StaticClass());
}

void SGLHUDStringsFinalization()
{
    UnRegisterClass(TGLHUDStrings::StaticClass());
}

} // namespace vx
