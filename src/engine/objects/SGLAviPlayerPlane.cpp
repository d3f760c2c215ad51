/*
 * Shows a video on the plane by refilling one bitmap and assigning it to the texture. Play opens
 * the decoder at need, DoProgress feeds it the elapsed time, and a new frame marks the structure
 * as changed. Opening happens only through Play, and the video then stays open until the plane is
 * destroyed.
 */
#include "engine/objects/SGLAviPlayerPlane.h"

#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtilsFiles.h"

namespace vx {

TGLAviPlayerPlane::TGLAviPlayerPlane(TComponent* AOwner)
    : TGLPlane(AOwner), frame_(std::make_unique<TBitmap>()), decoder_(std::make_unique<TVideoDecoder>())
{
    frame_->SetPixelFormat(pf24bit);
    frame_->SetSize(20, 20);
    Material()->Texture()->SetDisabled(false);
    // No video is open yet, so this only hands the blank frame to the texture.
    UpdateFrame(0);
}

TGLAviPlayerPlane::~TGLAviPlayerPlane()
{
    Stop();
    decoder_.reset();
    frame_.reset();
}

void TGLAviPlayerPlane::Publish(TPublisher& p)
{
    using O = TGLAviPlayerPlane;
    p.Property("Active", &O::Active, &O::SetActive).NoDefault();
    p.Property("AviFileName", &O::AviFileName, &O::SetAviFileName);
}

bool TGLAviPlayerPlane::IsLoaded() const
{
    return decoder_ != nullptr && decoder_->IsOpen();
}

bool TGLAviPlayerPlane::IsPlaying() const
{
    return IsLoaded() && decoder_->Running();
}

void TGLAviPlayerPlane::OpenVideo()
{
    if (aviFileName_.empty() || !active_ || !FileExists(aviFileName_))
        return;
    decoder_->Open(aviFileName_);
}

void TGLAviPlayerPlane::Play()
{
    if (IsPlaying())
        return;
    if (!IsLoaded())
        OpenVideo();
    // Checked again because OpenVideo may return without opening anything: no name, plane not
    // active or no such file.
    if (IsLoaded())
        decoder_->SetRunning(true);
}

void TGLAviPlayerPlane::Stop()
{
    if (IsLoaded())
        decoder_->SetRunning(false);
}

void TGLAviPlayerPlane::SetActive(bool value)
{
    if (active_)
        Stop();
    // Set before Play, since OpenVideo does nothing while active_ is false.
    active_ = value;
    if (value)
        Play();
}

bool TGLAviPlayerPlane::UpdateFrame(double delta)
{
    const bool fresh = IsLoaded() && decoder_->Update(delta, *frame_);
    Material()->Texture()->Image()->Assign(frame_.get());
    return fresh;
}

void TGLAviPlayerPlane::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    if (IsPlaying() && UpdateFrame(progressTime.deltaTime))
        StructureChanged();
}

void SGLAviPlayerPlaneInitialization()
{
    RegisterClass(TGLAviPlayerPlane::StaticClass());
}

void SGLAviPlayerPlaneFinalization()
{
    UnRegisterClass(TGLAviPlayerPlane::StaticClass());
}

} // namespace vx
