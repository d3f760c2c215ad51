// Objects drawn over the scene in screen pixels whatever the camera: a textured rectangle and bitmap-font texts at a
// pixel position, at a position relative to the viewport, or pinned to the screen projection of a place in the
// world.
#pragma once

#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLObjects.h"

namespace vx {

// A sprite in screen pixels: Position is its centre from the viewport's top-left corner, Width and Height its size;
// the texture repeats XTiles times across and YTiles times down.
class TGLHUDSprite : public TGLSprite {
    VX_CLASS(TGLHUDSprite, TGLSprite)
public:
    explicit TGLHUDSprite(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Nothing at all, children neither, while rci ignores materials.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    int32_t XTiles() const { return xTiles_; }
    void SetXTiles(int32_t value);
    int32_t YTiles() const { return yTiles_; }
    void SetYTiles(int32_t value);

private:
    bool StoreWidth() const;
    bool StoreHeight() const;

    int32_t xTiles_ = 1;
    int32_t yTiles_ = 1;
};

// Bitmap-font text at a pixel position (Position x, y from the viewport's top-left corner, z its depth), scaled by
// Scale and turned by Rotation degrees about the screen's axis.
class TGLHUDText : public TGLImmaterialSceneObject {
    VX_CLASS(TGLHUDText, TGLImmaterialSceneObject)
public:
    explicit TGLHUDText(TComponent* AOwner);
    ~TGLHUDText() override;
    static void Publish(TPublisher& p);

    // The text (when there is a font and a text), then the children, whatever the flags.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TGLCustomBitmapFont* BitmapFont() const { return bitmapFont_; }
    void SetBitmapFont(TGLCustomBitmapFont* value);
    const std::string& Text() const { return text_; }
    void SetText(const std::string& value);
    float Rotation() const { return rotation_; }
    void SetRotation(float value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TGLTextLayout Layout() const { return layout_; }
    void SetLayout(TGLTextLayout value);
    // White at creation.
    TGLColor* ModulateColor() const { return modulateColor_.get(); }
    void SetModulateColor(TGLColor* value);

protected:
    // The text drawn with its pen at x, y pixels from the viewport's top-left corner (at the render's resolution
    // over 96 DPI) and at depth z.
    void RenderTextAtPosition(TRenderContextInfo& rci, float x, float y, float z);

private:
    TGLCustomBitmapFont* bitmapFont_ = nullptr;
    std::string text_;
    float rotation_ = 0;
    TAlignment alignment_ = taLeftJustify;
    TGLTextLayout layout_ = tlTop;
    std::unique_ptr<TGLColor> modulateColor_;
};

// A HUD text whose Position x and y are fractions of the viewport (0.5, 0.5 at creation: its centre).
class TGLResolutionIndependantHUDText : public TGLHUDText {
    VX_CLASS(TGLResolutionIndependantHUDText, TGLHUDText)
public:
    explicit TGLResolutionIndependantHUDText(TComponent* AOwner);
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
};

// A HUD text drawn where its place in the world shows on the screen.
class TGLAbsoluteHUDText : public TGLHUDText {
    VX_CLASS(TGLAbsoluteHUDText, TGLHUDText)
public:
    using TGLHUDText::TGLHUDText;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
};

namespace detail {
// The model-view and projection of HUD drawing: pixels from the viewport's top-left corner at depth z, turned by
// rotation degrees and scaled by scaleX, scaleY (both times the resolution factor); restored by the destructor.
class THUDMatrices {
public:
    THUDMatrices(TRenderContextInfo& rci, float x, float y, float z, float rotation, const float* scaleXY);
    ~THUDMatrices();
    THUDMatrices(const THUDMatrices&) = delete;
    THUDMatrices& operator=(const THUDMatrices&) = delete;
    // The render's resolution over 96 DPI.
    float Factor() const { return factor_; }

private:
    float factor_;
};
} // namespace detail

} // namespace vx
