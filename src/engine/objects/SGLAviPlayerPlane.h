// A plane whose texture shows a playing video file: on every progression step the newest frame whose time has
// come is put into a bitmap, and that bitmap becomes the texture's image.
#pragma once

#include "engine/objects/GLObjects.h"
#include "engine/objects/VideoDecoder.h"
#include "rtl/graphics/Graphics.h"

#include <memory>
#include <string>

namespace vx {

class TGLAviPlayerPlane : public TGLPlane {
    VX_CLASS(TGLAviPlayerPlane, TGLPlane)
public:
    // A plane with a blank 20 × 20 frame in its enabled texture.
    explicit TGLAviPlayerPlane(TComponent* AOwner);
    ~TGLAviPlayerPlane() override;
    static void Publish(TPublisher& p);

    // The video open.
    bool IsLoaded() const;
    // Open and running.
    bool IsPlaying() const;
    // Opens the video when it is not yet (named, active and existing), then runs it.
    void Play();
    // Pauses; the video stays open, so that Play goes on from there.
    void Stop();
    // The inherited progression; a new frame while playing rebuilds the plane.
    void DoProgress(const TProgressTimes& progressTime) override;

    bool Active() const { return active_; }
    // An active plane stops first; a plane made active plays.
    void SetActive(bool value);
    const std::string& AviFileName() const { return aviFileName_; }
    // Only the name: an open video stays as it is.
    void SetAviFileName(const std::string& value) { aviFileName_ = value; }

    // The frame the texture shows.
    TBitmap* FrameBitmap() const { return frame_.get(); }

private:
    void OpenVideo();
    // Puts the newest due frame into the bitmap (when loaded), then the bitmap into the texture; true when a new
    // frame came.
    bool UpdateFrame(double delta);

    std::unique_ptr<TBitmap> frame_;
    std::unique_ptr<TVideoDecoder> decoder_;
    std::string aviFileName_;
    bool active_ = false;
};

} // namespace vx
