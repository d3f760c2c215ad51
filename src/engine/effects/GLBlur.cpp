/*
 * Draws two screen-filling blur effects that feed on pictures taken earlier. TGLBlur renders a
 * target object into its own off-screen viewer from DoProgress, brings the picture into its
 * material's texture, either directly or through a smoothing pass on the CPU, and DoRender lays
 * that texture over the viewport. The flag capturing_ links the two, since the blur may itself be
 * drawn while its picture is being taken. TGLMotionBlur needs no second rendering: it blends the
 * stored frame over the present one and copies the mixture back for the next frame.
 */
#include "engine/effects/GLBlur.h"

#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"
#include "rtl/System.h"
#include "rtl/graphics/Graphics.h"

#include <algorithm>
#include <cmath>

namespace vx {

void GLBlurInitialization()
{
    RegisterClass(TGLBlur::StaticClass());
    RegisterClass(TGLMotionBlur::StaticClass());
}

// Takes the classes out in the reverse order of their registration.
void GLBlurFinalization()
{
    UnRegisterClass(TGLMotionBlur::StaticClass());
    UnRegisterClass(TGLBlur::StaticClass());
}

namespace {

// The properties are floats, and 0.01f is not exactly the double 0.01, so an exact comparison
// would report an untouched default as changed.
bool Differs(double value, double reference)
{
    return std::fabs(value - reference) > 0.001;
}

// A context current for a read-back, released on every path.
class TActiveContext {
public:
    // The context must not be null and must outlive this object, which keeps only the pointer.
    explicit TActiveContext(TGLContext* context) : context_(context) { context_->Activate(); }
    ~TActiveContext() { context_->Deactivate(); }
    // A copy would deactivate the context a second time.
    TActiveContext(const TActiveContext&) = delete;
    TActiveContext& operator=(const TActiveContext&) = delete;

private:
    TGLContext* context_;
};

// The function pointer can be null, in which case the plain OpenGL call takes its place.
void TexCoord(float s, float t)
{
    if (xglTexCoord2f != nullptr)
        xglTexCoord2f(s, t);
    else
        glTexCoord2f(s, t);
}

} // namespace

// --- TGLBlur ---

TGLBlur::TGLBlur(TComponent* AOwner) : TGLHUDSprite(AOwner), viewer_(new TGLMemoryViewer(this))
{
    Material()->Texture()->SetDisabled(false);
}

TGLBlur::~TGLBlur()
{
    delete viewer_;
    viewer_ = nullptr;
}

void TGLBlur::Publish(TPublisher& p)
{
    using C = TGLBlur;
    p.Property("Blur", &C::Blur, &C::SetBlur);
    // The time and the four margins are written only when they differ from their defaults by more
    // than 0.001.
    p.Property("BlurDeltaTime", &C::BlurDeltaTime).Stored(&C::StoreBlurDeltaTime);
    p.Property("BlurLeft", &C::BlurLeft).Stored(&C::StoreBlurLeft);
    p.Property("BlurTop", &C::BlurTop).Stored(&C::StoreBlurTop);
    p.Property("BlurRight", &C::BlurRight).Stored(&C::StoreBlurRight);
    p.Property("BlurBottom", &C::BlurBottom).Stored(&C::StoreBlurBottom);
    p.Property("RenderWidth", &C::RenderWidth, &C::SetRenderWidth).Default(256);
    p.Property("RenderHeight", &C::RenderHeight, &C::SetRenderHeight).Default(256);
    // Not stored, because the values a preset sets are published themselves; applying the preset
    // again on loading could overwrite later changes to them.
    p.Property("Preset", &C::Preset, &C::SetPreset).Stored(false);
    p.Property("TargetObject", &C::TargetObject, &C::SetTargetObject);
    p.Property("AdvancedBlurPasses", &C::AdvancedBlurPasses);
    p.Property("AdvancedBlurAmp", &C::AdvancedBlurAmp);
    p.Property("AdvancedBlurLowClamp", &C::AdvancedBlurLowClamp);
    p.Property("AdvancedBlurHiClamp", &C::AdvancedBlurHiClamp);
    p.Property("BlurSelf", &C::BlurSelf);
    p.Property("RenderBackgroundColor", &C::RenderBackgroundColor).Type("TColor");
    p.Property("OnAdvancedBlurImagePrepareEvent", &C::OnAdvancedBlurImagePrepareEvent);
    p.Property("OnBeforeTargetRender", &C::OnBeforeTargetRender);
    p.Property("OnAfterTargetRender", &C::OnAfterTargetRender);
}

bool TGLBlur::StoreBlurDeltaTime() const
{
    return Differs(BlurDeltaTime, 0.02);
}
bool TGLBlur::StoreBlurLeft() const
{
    return Differs(BlurLeft, 0.01);
}
bool TGLBlur::StoreBlurTop() const
{
    return Differs(BlurTop, 0.01);
}
bool TGLBlur::StoreBlurRight() const
{
    return Differs(BlurRight, 0.01);
}
bool TGLBlur::StoreBlurBottom() const
{
    return Differs(BlurBottom, 0.01);
}

void TGLBlur::SetBlur(TGLBlurkind value)
{
    if (value != blur_) {
        // Simple blur needs just a texture to copy into, advanced blur an image whose pixels can
        // be edited. With bNone the present image stays.
        if (value == bSimple)
            Material()->Texture()->SetImageClassName("TGLBlankImage");
        else if (value == bAdvanced)
            Material()->Texture()->SetImageClassName("TGLPersistentImage");
        blur_ = value;
        // Comes after the change of image class, so that the new image gets the render size.
        ResizeRenderTarget();
    }
    blur_ = value;
}

void TGLBlur::SetRenderWidth(int32_t value)
{
    // The size may come from a stream: it sizes the viewer, the image and the pixel buffer.
    CheckImageSize(value, renderHeight_);
    // The check runs before the field changes, so if it throws, the old size stays in force.
    renderWidth_ = value;
    ResizeRenderTarget();
}

void TGLBlur::SetRenderHeight(int32_t value)
{
    // Checks the pair that would result, with the width as it now stands.
    CheckImageSize(renderWidth_, value);
    renderHeight_ = value;
    ResizeRenderTarget();
}

// Brings the texture image, the viewer and the read-back buffer to the same size. It must run
// after a change of width, height or image class.
void TGLBlur::ResizeRenderTarget()
{
    TGLTextureImage* image = Material()->Texture()->Image();
    if (auto* blank = dynamic_cast<TGLBlankImage*>(image)) {
        blank->SetWidth(renderWidth_);
        blank->SetHeight(renderHeight_);
    } else if (auto* persistent = dynamic_cast<TGLPersistentImage*>(image)) {
        TBitmap* bitmap = persistent->Picture()->Bitmap();
        // Going through 0 by 0 drops the old picture, so none of it is carried into the new size.
        bitmap->SetWidth(0);
        bitmap->SetHeight(0);
        bitmap->SetWidth(renderWidth_);
        bitmap->SetHeight(renderHeight_);
    }
    viewer_->SetWidth(renderWidth_);
    viewer_->SetHeight(renderHeight_);
    // One element per pixel, 65536 for 256 by 256. A negative side counts as 0, as converting it
    // to size_t would give a huge number.
    pixelBuffer_.resize(static_cast<size_t>(std::max(renderWidth_, 0)) *
                        static_cast<size_t>(std::max(renderHeight_, 0)));
}

void TGLBlur::SetPreset(TGLBlurPreset value)
{
    preset_ = value;
    // One preset's settings; setBlur false leaves the kind of blur as it is.
    struct TPresetValues {
        bool setBlur;
        TGLBlurkind blur;
        TBlendingMode blending;
        TColorVector diffuse;
        float topBottom, leftRight;
        double deltaTime;
        bool blurSelf;
    };
    // Indexed by the preset's enum value, so the rows must keep the order of the enum.
    static constexpr TPresetValues presets[] = {
        {false, bNone, bmOpaque, {}, 0, 0, 0, false}, // pNone: nothing
        {false, bNone, bmAdditive, {1, 1, 1, 0.7f}, 0.02f, 0.02f, 0.02, true},
        {true, bSimple, bmAdditive, {1, 0, 0, 0.8f}, 0.001f, 0.03f, 0.02, true},
        {true, bSimple, bmTransparency, {0.2f, 0.2f, 1, 0.99f}, 0.04f, 0.02f, 0.02, true},
        {true, bSimple, bmTransparency, {1, 1, 1, 0.992f}, 0.02f, 0.02f, 0.1, true},
        {true, bSimple, bmAdditive, {0.95f, 0.95f, 0.95f, 0.98f}, 0.01f, 0.01f, 0.02, true},
        {true, bAdvanced, bmAdditive, {1, 1, 1, 1}, 0, 0, 0, false},
    };
    // Guards the table index against values outside the enum's range. pNone is recorded in preset_
    // but changes no other setting.
    if (value == pNone || value < pNone || value > pAdvancedBlur)
        return;
    const TPresetValues& v = presets[value];
    if (v.setBlur)
        SetBlur(v.blur);
    Material()->SetBlendingMode(v.blending);
    Material()->FrontProperties()->Diffuse()->SetColor(v.diffuse);
    BlurTop = v.topBottom;
    BlurBottom = v.topBottom;
    BlurLeft = v.leftRight;
    BlurRight = v.leftRight;
    BlurDeltaTime = v.deltaTime;
    BlurSelf = v.blurSelf;
    // Smoothing is done on the CPU, so the picture is kept small: 64 by 64 is 4096 pixels against
    // 65536 at 256 by 256. One pass here means two runs, as BlurImage counts from 0 up to and
    // including the number.
    if (value == pAdvancedBlur) {
        AdvancedBlurPasses = 1;
        AdvancedBlurAmp = 1.2f;
        SetRenderWidth(64);
        SetRenderHeight(64);
    }
}

void TGLBlur::SetTargetObject(TGLBaseSceneObject* value)
{
    if (value == targetObject_)
        return;
    // Not the link itself: the blur may still hear of other components through it.
    targetObject_ = value;
    // Asks the target to report its destruction, so that Notification can clear the pointer.
    if (value != nullptr)
        value->FreeNotification(this);
}

void TGLBlur::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    // Removal of a former target also arrives here; it does not match and leaves the present
    // target alone.
    if (Operation == opRemove && static_cast<TComponent*>(targetObject_) == AComponent)
        targetObject_ = nullptr;
}

void TGLBlur::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    // The interval must be exceeded, not just reached: with 0.02 and steps of 0.016 s, a capture
    // at 0 is followed by one at 0.032. The clock jumps to the present time, so a long step brings
    // one capture and missed ones are not made up.
    if (Visible() && progressTime.newTime - oldTime_ > BlurDeltaTime) {
        oldTime_ = progressTime.newTime;
        if (targetObject_ != nullptr)
            RenderTargetImage(targetObject_);
    }
}

void TGLBlur::RenderTargetImage(TGLBaseSceneObject* target)
{
    TGLStage* scene = Scene();
    TGLCamera* camera = scene != nullptr ? scene->CurrentGLCamera() : nullptr;
    // Done before the test for null, so the viewer also lets go of a camera the scene no longer
    // has.
    if (viewer_->Camera() != camera)
        viewer_->SetCamera(camera);
    TGLStageBuffer* current = scene != nullptr ? scene->CurrentBuffer() : nullptr;
    // No frame drawn yet: nothing to frame the copy by.
    if (camera == nullptr || current == nullptr)
        return;

    // The focal length, the camera's update bracket and the flag come back on every path.
    struct TCapture {
        TGLBlur& blur;
        TGLCamera& camera;
        float focalLength;
        ~TCapture()
        {
            // The focal length is restored before the update bracket closes, so the temporary
            // value is gone by the time EndUpdate runs.
            camera.SetFocalLength(focalLength);
            camera.EndUpdate();
            blur.capturing_ = false;
        }
    };
    // DoRender reads this while the target is drawn: it either leaves the blur out or enlarges its
    // quad.
    capturing_ = true;
    camera->BeginUpdate();
    // Built after the flag is set and the bracket opened, since its destructor undoes both; it
    // also keeps the original focal length.
    TCapture capture{*this, *camera, camera->FocalLength()};
    // A smaller picture needs a shorter focal length to show the same view: 50 with a 1024 by 768
    // frame and a viewer 256 wide becomes 50 × 256 / 1024 = 12.5. A frame without size skips the
    // division.
    const int frameSide = std::max(current->Width(), current->Height());
    if (frameSide > 0)
        camera->SetFocalLength(capture.focalLength * static_cast<float>(viewer_->Width()) / frameSide);

    if (viewer_->Buffer()->BackgroundColor() != RenderBackgroundColor)
        viewer_->Buffer()->SetBackgroundColor(RenderBackgroundColor);

    // With bNone neither branch runs and no picture is taken.
    if (blur_ == bSimple) {
        if (OnBeforeTargetRender)
            OnBeforeTargetRender(this);
        viewer_->Render(target);
        viewer_->CopyToTexture(Material()->Texture());
        if (OnAfterTargetRender)
            OnAfterTargetRender(this);
    } else if (blur_ == bAdvanced) {
        if (OnBeforeTargetRender)
            OnBeforeTargetRender(this);
        viewer_->Render(target);
        const int w = viewer_->Width(), h = viewer_->Height();
        // The read-back fills the whole buffer: it is as large as the viewer whatever the sizes were set to.
        pixelBuffer_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        if (TGLContext* context = viewer_->Buffer()->RenderingContext()) {
            TActiveContext active(context);
            // Rows of three-byte pixels must follow each other without gaps. At OpenGL's default
            // alignment of 4, a row of 65 pixels would take 196 bytes instead of 195 and shift the
            // rows after it.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixelBuffer_.data());
        }
        if (OnAfterTargetRender)
            OnAfterTargetRender(this);

        TGLTextureImage* image = Material()->Texture()->Image();
        TGLBitmap32* bitmap = image->GetBitmap32(GL_TEXTURE_2D);
        // The bitmap may differ in size from the viewer, so only the part common to both is
        // copied.
        const int rows = std::min(h, bitmap->Height());
        const int columns = std::min(w, bitmap->Width());
        const uint8_t low = AdvancedBlurLowClamp;
        // Works on each channel alone: with a low clamp of 30, 29 becomes 0 and 30 stays. Dark
        // areas then add nothing to the glow.
        const auto clampLow = [low](uint8_t c) { return c < low ? uint8_t(0) : c; };
        for (int y = 0; y < rows; ++y) {
            TGLPixel32* line = bitmap->ScanLine(y);
            // The buffer's rows are w pixels apart even when fewer columns are copied.
            const TRGBPixel* source = &pixelBuffer_[static_cast<size_t>(y) * static_cast<size_t>(w)];
            for (int x = 0; x < columns; ++x) {
                line[x].r = clampLow(source[x].R);
                line[x].g = clampLow(source[x].G);
                line[x].b = clampLow(source[x].B);
            }
        }
        // The handler may change the bitmap and clear doBlur to skip the smoothing.
        bool doBlur = true;
        if (OnAdvancedBlurImagePrepareEvent)
            OnAdvancedBlurImagePrepareEvent(this, bitmap, doBlur);
        if (doBlur)
            BlurImage(AdvancedBlurPasses, bitmap);
        // Needed even when smoothing was skipped, because the pixels were written directly and the
        // texture has to learn of it.
        image->NotifyChange(this);
    }
}

void TGLBlur::StoreBlurredPixel(TGLPixel32& pixel, float r, float g, float b) const
{
    const auto store = [this](float sum) {
        // The factor 0.1111 is about one ninth, for the nine pixels summed: nine of 100 give 900,
        // and with an amplification of 1.2 the result is 120. Pixels near the left and right edges
        // have fewer neighbours but the same divisor, so they darken: seven of 100 without
        // amplification give 78.
        int64_t v = Round(static_cast<double>(sum * AdvancedBlurAmp * 0.1111f));
        v = std::clamp<int64_t>(v, 0, AdvancedBlurHiClamp);
        return static_cast<uint8_t>(v);
    };
    pixel.r = store(r);
    pixel.g = store(g);
    pixel.b = store(b);
}

void TGLBlur::BlurImage(int passes, TGLBitmap32* bitmap) const
{
    const int w = bitmap->Width(), h = bitmap->Height();
    // A row is smoothed only if it has two rows above and two below. At height 5 that is row 2
    // alone; the outer two rows at top and bottom are read but never changed.
    if (w <= 0 || h < 5)
        return;
    const auto row = [bitmap](int y) { return bitmap->ScanLine(y); };
    // Runs passes + 1 times, so 0 still smooths once.
    for (int run = 0; run <= passes; ++run) {
        for (int y = 2; y <= h - 3; ++y) {
            TGLPixel32* line = row(y);
            const TGLPixel32* up1 = row(y - 1);
            const TGLPixel32* up2 = row(y - 2);
            const TGLPixel32* down1 = row(y + 1);
            const TGLPixel32* down2 = row(y + 2);
            // Results go into the bitmap being read, so the pixels to the left and above are
            // already smoothed when they are summed, and brightness spreads further to the right
            // and downwards in the bitmap.
            for (int x = 0; x < w; ++x) {
                float r = 0, g = 0, b = 0;
                const auto add = [&](const TGLPixel32& p) {
                    r += p.r;
                    g += p.g;
                    b += p.b;
                };
                add(line[x]);
                // The sum covers a cross: the pixel itself and two neighbours in each direction.
                // Only the horizontal ones need a range test, as the row loop keeps the vertical
                // ones inside.
                for (int dx : {-1, 1, -2, 2})
                    if (x + dx >= 0 && x + dx < w)
                        add(line[x + dx]);
                add(up1[x]);
                add(down1[x]);
                add(up2[x]);
                add(down2[x]);
                StoreBlurredPixel(line[x], r, g, b);
            }
        }
    }
}

void TGLBlur::DoRender(TRenderContextInfo& rci, bool, bool)
{
    // Keeps the blur and its children out of its own picture unless BlurSelf asks for the
    // feedback.
    if (capturing_ && !BlurSelf)
        return;
    // At design time only the children are drawn, without the overlay.
    if (ComponentState().Contains(csDesigning)) {
        if (Count() > 0)
            RenderChildren(0, Count() - 1, rci);
        return;
    }
    if (rci.ignoreMaterials)
        return;
    TGLMaterial* material = Material();
    material->Apply(rci);
    // A material may need several passes; UnApply returns true while another is due, and the whole
    // quad is then drawn again.
    do {
        if (AlphaChannel() != 1 && rci.GLStates != nullptr)
            rci.GLStates->SetGLMaterialAlphaChannel(GL_FRONT, AlphaChannel());
        const float w = static_cast<float>(rci.viewPortSize.cx), h = static_cast<float>(rci.viewPortSize.cy);
        glPushMatrix();
        TGLStageBuffer* buffer = Scene() != nullptr ? Scene()->CurrentBuffer() : nullptr;
        // This goes into the modelview matrix, as the projection matrix is set to identity below;
        // the whole transformation then sits in one matrix.
        if (buffer != nullptr)
            glLoadMatrixf(&buffer->BaseProjectionMatrix()[0][0]);
        else
            glLoadIdentity();
        // Turns pixels measured from the centre into the range -1 to 1: at a width of 800, x = 400
        // becomes 1.
        glScalef(2 / w, 2 / h, 1);
        glTranslatef(0, 0, Position()->Z());
        if (Rotation() != 0)
            glRotatef(Rotation(), 0, 0, 1);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Brings the depth test back on glPopAttrib. The depth mask is not part of this group, so
        // it is set back by hand after drawing.
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);

        // Squared up to the larger side of the viewport, and grown by the margins while drawn into its own copy.
        const float k = rci.renderDPI == 96 ? 1.0f : static_cast<float>(rci.renderDPI) / 96.0f;
        // At 96 DPI a viewport of 800 by 600 gives a = 0 and b = 100, so the quad runs from -400
        // to 400 both ways and overhangs at top and bottom.
        const float a = h >= w ? (h - w) / 2 : 0;
        const float b = h < w ? (w - h) / 2 : 0;
        float left = -w * k / 2 - a, right = w * k / 2 + a;
        float bottom = -h * k / 2 - b, top = h * k / 2 + b;
        // Each copy is drawn a little larger than the last, so the glow spreads outwards from
        // capture to capture. A margin of 0.02 on a larger side of 800 adds 16 pixels.
        if (capturing_) {
            const float m = std::max(w, h);
            left -= BlurLeft * m;
            right += BlurRight * m;
            bottom -= BlurBottom * m;
            top += BlurTop * m;
        }
        const auto u = static_cast<float>(XTiles()), v = static_cast<float>(YTiles());
        glBegin(GL_QUADS);
        glNormal3f(0, 1, 0);
        TexCoord(0, 0);
        glVertex2f(left, bottom);
        TexCoord(u, 0);
        glVertex2f(right, bottom);
        TexCoord(u, v);
        glVertex2f(right, top);
        TexCoord(0, v);
        glVertex2f(left, top);
        glEnd();

        glDepthMask(GL_TRUE);
        glPopAttrib();
        glPopMatrix();
        // Each matrix mode has its own stack, so the mode must change before the modelview matrix
        // can be popped.
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    } while (material->UnApply(rci));
    // Children are drawn once, after the last material pass and with the matrices restored.
    if (Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

// --- TGLMotionBlur ---

TGLMotionBlur::TGLMotionBlur(TComponent* AOwner)
    : TGLCustomSceneObject(AOwner), frameTexture_(std::make_unique<TGLTextureHandle>())
{
    Material()->FrontProperties()->Diffuse()->SetColor(0, 0, 0, 1);
    Material()->SetMaterialOptions(TMaterialOptions{moIgnoreFog, moNoLighting});
    Material()->Texture()->SetDisabled(false);
    // Transparency blending lets the diffuse alpha, which DoRender sets from Intensity, decide how
    // strongly the old frame covers the new one.
    Material()->SetBlendingMode(bmTransparency);
}

TGLMotionBlur::~TGLMotionBlur() = default;

void TGLMotionBlur::Publish(TPublisher& p)
{
    using C = TGLMotionBlur;
    p.Property("Intensity", &C::Intensity).Stored(&C::StoreIntensity);
    p.Property("Visible", &C::Visible, &C::SetVisible).Default(true);
    p.Property("OnProgress", &C::OnProgress);
    p.Property("Behaviours", &C::Behaviours, &C::SetBehaviours).Stored(false);
    p.Property("Effects", &C::Effects, &C::SetEffects).Stored(false);
    p.Property("Hint", &C::Hint, &C::SetHint);
}

bool TGLMotionBlur::StoreIntensity() const
{
    return Differs(Intensity, 0.975);
}

void TGLMotionBlur::Assign(TPersistent* Source)
{
    inherited::Assign(Source);
    // Only the setting is copied; the stored frame belongs to each object alone.
    if (auto* source = dynamic_cast<TGLMotionBlur*>(Source))
        Intensity = source->Intensity;
}

bool TGLMotionBlur::SupportsRequiredExtensions() const
{
    // Any one of the three extension names is enough.
    return GL_ARB_texture_rectangle || GL_EXT_texture_rectangle || GL_NV_texture_rectangle;
}

void TGLMotionBlur::FireAddedToParent()
{
    inherited::FireAddedToParent();
    // Puts the object on the scene's list of objects to initialize; without a scene nothing is
    // listed.
    if (Scene() != nullptr)
        Scene()->InitializableObjects()->Add(this);
}

void TGLMotionBlur::InitializeObject(TObject*, const TRenderContextInfo&)
{
    // Without rectangle textures the effect hides itself. At design time Visible is left alone,
    // since it is a published property.
    if (!ComponentState().Contains(csDesigning) && !SupportsRequiredExtensions())
        SetVisible(false);
}

void TGLMotionBlur::DoRender(TRenderContextInfo& rci, bool, bool)
{
    // A picking pass must not reach the copy at the end, or its picture would replace the stored
    // frame.
    if (!rci.ignoreMaterials && !ComponentState().Contains(csDesigning) && rci.drawState != dsPicking) {
        const int w = rci.viewPortSize.cx, h = rci.viewPortSize.cy;
        // The handle is made at the first draw, not in the constructor, because a texture name
        // needs a current OpenGL context.
        if (frameTexture_->Handle() == 0)
            frameTexture_->AllocateHandle();
        const GLuint name = frameTexture_->Handle();
        if (w != frameSize_.cx || h != frameSize_.cy) {
            // A blank frame of the viewport's size until the first copy.
            TGLTexture* texture = Material()->Texture();
            if (dynamic_cast<TGLBlankImage*>(texture->Image()) == nullptr)
                texture->SetImageClassName("TGLBlankImage");
            auto* blank = static_cast<TGLBlankImage*>(texture->Image());
            blank->SetWidth(w);
            blank->SetHeight(h);
            glBindTexture(GL_TEXTURE_RECTANGLE, name);
            // The frame is drawn one texel to one pixel, so no filtering is wanted.
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // Three zero bytes per pixel, 1440000 for 800 by 600; negative sides count as 0.
            const std::vector<uint8_t> black(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 3);
            // The rows are packed without padding, which needs alignment 1; afterwards 4, OpenGL's
            // default, is set again.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, black.data());
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            frameSize_ = rci.viewPortSize;
        }
        glEnable(GL_TEXTURE_RECTANGLE);
        Material()->Apply(rci);
        // The rectangle target takes precedence over the material's own two-dimensional image.
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // One unit per pixel with the origin at the top left and y running down.
        glOrtho(0, w, h, 0, 0, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
        glBegin(GL_QUADS);
        // Rectangle textures are addressed in texels, not from 0 to 1. The copied frame has its
        // first row at the bottom while y runs down here, so the top corners take fh and the
        // bottom ones 0.
        glTexCoord2f(0, fh);
        glVertex2f(0, 0);
        glTexCoord2f(0, 0);
        glVertex2f(0, fh);
        glTexCoord2f(fw, 0);
        glVertex2f(fw, fh);
        glTexCoord2f(fw, fh);
        glVertex2f(fw, 0);
        glEnd();
        glPopMatrix();
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        Material()->UnApply(rci);
        glDisable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        // Copies the blended result, not the plain scene, so older frames live on in it and fade a
        // little more each time. At an alpha of 0.975 a frame's share falls to about half after 27
        // further frames.
        glCopyTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGB, 0, 0, w, h, 0);
        // Index 3 is the alpha. It is set after the quad has been drawn, so a new Intensity shows
        // from the next frame on.
        Material()->FrontProperties()->Diffuse()->SetByIndex(3, Intensity);
    }
    // Children are drawn after the copy, so they stay sharp and leave no trail.
    if (Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

} // namespace vx
