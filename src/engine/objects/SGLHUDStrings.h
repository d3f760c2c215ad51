// A HUD text of several lines: the lines of Strings drawn as one text at a pixel position over the scene.
#pragma once

#include "engine/objects/GLHUDObjects.h"
#include "rtl/ClassesStrings.h"

namespace vx {

class TGLHUDStrings : public TGLImmaterialSceneObject {
    VX_CLASS(TGLHUDStrings, TGLImmaterialSceneObject)
public:
    explicit TGLHUDStrings(TComponent* AOwner);
    ~TGLHUDStrings() override;
    static void Publish(TPublisher& p);

    // The lines joined by CR LF (when there is a font and a text), then the children, whatever the flags.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TGLCustomBitmapFont* BitmapFont() const { return bitmapFont_; }
    void SetBitmapFont(TGLCustomBitmapFont* value);
    TStringList* Strings() const { return strings_.get(); }
    // Takes the lines of value; nil changes nothing.
    void SetStrings(TStringList* value);
    float Rotation() const { return rotation_; }
    void SetRotation(float value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TGLTextLayout Layout() const { return layout_; }
    void SetLayout(TGLTextLayout value);
    TGLColor* ModulateColor() const { return modulateColor_.get(); }
    void SetModulateColor(TGLColor* value);

    // The text drawn: the lines joined by CR LF.
    std::string JoinedText() const;

private:
    TGLCustomBitmapFont* bitmapFont_ = nullptr;
    std::unique_ptr<TStringList> strings_;
    float rotation_ = 0;
    TAlignment alignment_ = taLeftJustify;
    TGLTextLayout layout_ = tlTop;
    std::unique_ptr<TGLColor> modulateColor_;
};

} // namespace vx
