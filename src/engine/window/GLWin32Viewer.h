// The scene viewer window: a windowed control whose window is a GL surface in which its scene buffer renders at
// every paint. The buffer's context is made when Qt has made the surface's context (its first show) and goes
// with the window; the viewport follows the client size, a change of the pixel-format wishes makes a new window,
// and mouse activity reaches the published events and then the global viewer hooks.
#pragma once

#include "engine/scene/GLAVIRecorder.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Context.h"
#include "forms/Controls.h"

#include <memory>
#include <string>

namespace vx {

// Set by a host program (the world kernel); each runs after the viewer's published event of its kind.
extern TMouseEvent vOnViewerMouseDown;
extern TMouseMoveEvent vOnViewerMouseMove;
extern TMouseEvent vOnViewerMouseUp;
extern TNotifyEvent vOnViewerClick;
extern TNotifyEvent vOnViewerDblClick;
extern TNotifyEvent vOnViewerMouseLeave;
extern TNotifyEvent vOnViewerMouseEnter;

class TGLStageViewer : public TWinControl, public IGLBufferSource {
    VX_CLASS(TGLStageViewer, TWinControl)
public:
    explicit TGLStageViewer(TComponent* AOwner);
    ~TGLStageViewer() override;
    static void Publish(TPublisher& p);

    // Repaints unless the buffer renders or is frozen.
    virtual void BufferChanged(TObject* Sender);
    // A new window (and with it a context of the new wishes).
    virtual void BufferStructureChanged(TObject* Sender);
    // Before each frame: the vertical-sync mode.
    virtual void PrepareFrame(TObject* Sender);

    void RecreateWnd();
    float LastFrameTime() const { return buffer_->LastFrameTime(); }
    float FramesPerSecond() const { return buffer_->FramesPerSecond(); }
    std::string FramesPerSecondText(int decimals = 1) const;
    void ResetPerformanceMonitor() { buffer_->ResetPerformanceMonitor(); }
    // The window's picture, 24 bits per pixel, of the control's size; the caller owns it.
    TBitmap* CreateSnapShotBitmap();

    TGLStageBuffer* Buffer() const { return buffer_.get(); }
    // The recorder's frame source.
    TGLStageBuffer* SourceBuffer() const override { return buffer_.get(); }
    void SetBuffer(TGLStageBuffer* value) { buffer_->Assign(value); }
    TGLCamera* GetCamera() const { return buffer_->Camera(); }
    void SetCamera(TGLCamera* value);
    TVSyncMode VSync() const { return vSync_; }
    void SetVSync(TVSyncMode value) { vSync_ = value; }
    TNotifyEvent BeforeRender() const { return buffer_->BeforeRender; }
    void SetBeforeRender(TNotifyEvent value) { buffer_->BeforeRender = value; }
    TNotifyEvent PostRender() const { return buffer_->PostRender; }
    void SetPostRender(TNotifyEvent value) { buffer_->PostRender = value; }
    TNotifyEvent AfterRender() const { return buffer_->AfterRender; }
    void SetAfterRender(TNotifyEvent value) { buffer_->AfterRender = value; }
    float FieldOfView() const;
    void SetFieldOfView(float value);

    std::uint32_t RenderDC() const { return renderDC_; }
    bool MouseInControl() const { return mouseInControl_; }
    bool IsOpenGLAvailable() const { return isOpenGLAvailable_; }
    // The GL surface while the window exists and Qt runs with OpenGL; nullptr otherwise.
    TGLSurfaceWidget* Surface() const;

    void Notification(TComponent* AComponent, TOperation Operation) override;

protected:
    void Loaded() override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WndProc(TMessage& message) override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void Click() override;
    void DblClick() override;
    void MouseEnter() override;
    void MouseLeave() override;

private:
    friend class TGLViewerBackend;
    // The surface's steps: its context exists (the window's creation), it paints, its context goes.
    void SurfaceCreated(TGLSurfaceWidget* surface);
    void SurfacePaint();
    void SurfaceDestroyed();
    void ReleaseContext();

    bool isOpenGLAvailable_;
    std::unique_ptr<TGLStageBuffer> buffer_;
    TVSyncMode vSync_ = vsmNoSync;
    std::uint32_t renderDC_ = 0;
    bool mouseInControl_ = false;
    TPoint lastScreenPos_{INT32_MIN, INT32_MIN};
    // The surface context's going, while this viewer listens to it.
    struct TSurfaceWatch;
    std::unique_ptr<TSurfaceWatch> surfaceGoing_;
};

} // namespace vx
