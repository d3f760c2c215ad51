// The depth-buffer copy: its block and row indexes, the read-back, and the conversions through the camera's
// pre-computed rays and rotations.
#include "engine/window/GLzBuffer.h"

#include "engine/base/GLColor.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/window/EngineWindowUnitSections.h"
#include "engine/window/GLWin32Viewer.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vx {

namespace {

// The largest Width × Height the block may hold.
constexpr std::int64_t cMaxDepthPixels = 268435455;

TAffineVector Add(const TAffineVector& a, const TAffineVector& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

TAffineVector Sub(const TAffineVector& a, const TAffineVector& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

TAffineVector Scale(const TAffineVector& a, float f)
{
    return {a[0] * f, a[1] * f, a[2] * f};
}

float Length(const TAffineVector& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Turned about Y by angle, so that a vector at that yaw lands on the YZ plane.
TAffineVector TurnY(const TAffineVector& v, float angle)
{
    // For {1, 0, 1} the yaw is atan2(1, 1), 45 degrees, and the turned vector is about {0, 0,
    // 1.414}: the length stays and x vanishes.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {c * v[0] - s * v[2], v[1], c * v[2] + s * v[0]};
}

// Turned about X by angle, so that a vector at that pitch lands on the XZ plane.
TAffineVector PitchX(const TAffineVector& v, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {v[0], c * v[1] - s * v[2], c * v[2] + s * v[1]};
}

} // namespace

TGLzBuffer::TGLzBuffer() = default;

TGLzBuffer::~TGLzBuffer() = default;

void TGLzBuffer::SetWidth(int value)
{
    // An unchanged size keeps the depths read so far. A new one reallocates at once, so setting
    // width and height one after the other clears the block twice.
    if (value == width_)
        return;
    Assert(value >= 0, "Width must not be negative");
    width_ = value;
    AllocateDepthBuffer();
}

void TGLzBuffer::SetHeight(int value)
{
    if (value == height_)
        return;
    Assert(value >= 0, "Height must not be negative");
    height_ = value;
    AllocateDepthBuffer();
}

void TGLzBuffer::AllocateDepthBuffer()
{
    // Multiplied in 64 bits so that the check sees the true product. The bound also keeps the byte
    // size within an int: 268435455 * 4 = 1073741820.
    const std::int64_t pixels = static_cast<std::int64_t>(width_) * height_;
    Assert(pixels <= cMaxDepthPixels, "Depth buffer too large");
    dataSize_ = static_cast<int>(pixels * 4);
    data_.assign(static_cast<size_t>(pixels), 0.0f);
    // Two spare entries let a reader step past the last row. With a height of 0 only these two
    // null entries remain. The row pointers lead into data_, so they have to be rebuilt whenever
    // the block is assigned.
    dataIdx_.assign(static_cast<size_t>(height_) + 2, nullptr);
    dataInvIdx_.assign(static_cast<size_t>(height_) + 2, nullptr);
    if (height_ == 0)
        return;
    float* block = data_.data();
    for (int i = 0; i < height_; ++i) {
        // OpenGL delivers the bottom row first, so dataIdx_ counts rows from the bottom and
        // dataInvIdx_ from the top. With a height of 3, dataInvIdx_[0] starts at 2 * width_.
        dataIdx_[static_cast<size_t>(i)] = block + static_cast<std::int64_t>(i) * width_;
        dataInvIdx_[static_cast<size_t>(i)] = block + static_cast<std::int64_t>(height_ - 1 - i) * width_;
    }
    // The row past the last repeats it, for neighbour reads at the edge.
    for (size_t i = static_cast<size_t>(height_); i < dataIdx_.size(); ++i) {
        dataIdx_[i] = dataIdx_[static_cast<size_t>(height_) - 1];
        dataInvIdx_[i] = dataInvIdx_[static_cast<size_t>(height_) - 1];
    }
}

// Takes the viewer's size, camera and buffer as they are now; a later change in the viewer needs
// another link. The pointers are borrowed, so the viewer must outlast the link.
// PrepareCameraVectors comes last because it reads all three, and it throws when the viewer has no
// camera.
void TGLzBuffer::LinkToViewer(TGLStageViewer* viewer)
{
    if (viewer->Width() != width_ || viewer->Height() != height_) {
        width_ = viewer->Width();
        height_ = viewer->Height();
        AllocateDepthBuffer();
    }
    camera_ = viewer->GetCamera();
    viewer_ = viewer;
    memoryViewer_ = nullptr;
    buffer_ = viewer->Buffer();
    PrepareCameraVectors();
}

// The same steps for an off-screen viewer. Whichever kind is linked last clears the other's
// pointer, so at most one of the two is set.
void TGLzBuffer::LinkToViewer(TGLMemoryViewer* viewer)
{
    if (viewer->Width() != width_ || viewer->Height() != height_) {
        width_ = viewer->Width();
        height_ = viewer->Height();
        AllocateDepthBuffer();
    }
    camera_ = viewer->Camera();
    memoryViewer_ = viewer;
    viewer_ = nullptr;
    buffer_ = viewer->Buffer();
    PrepareCameraVectors();
}

// Copies the linked buffer's depths into the block and returns a pointer into it, valid until the
// next reallocation. A caller inside a frame passes contextIsActive as true, and the context is
// then neither activated nor released here.
PZArray TGLzBuffer::GetDepthBuffer(bool calcVectors, bool contextIsActive)
{
    TGLContext* context = buffer_ != nullptr ? buffer_->RenderingContext() : nullptr;
    const bool activate = !contextIsActive && context != nullptr;
    if (activate)
        context->Activate();
    try {
        if (width_ > 0 && height_ > 0)
            glReadPixels(0, 0, width_, height_, GL_DEPTH_COMPONENT, GL_FLOAT, data_.data());
    } catch (...) {
        // Releases the context on the failing path too, but only if it was activated here.
        if (activate)
            context->Deactivate();
        throw;
    }
    if (activate)
        context->Deactivate();
    if (calcVectors)
        PrepareCameraVectors();
    return data_.data();
}

void TGLzBuffer::Refresh()
{
    // Does nothing before the first link.
    if (buffer_ != nullptr)
        GetDepthBuffer(true, false);
}

// Derives from the camera's present pose everything the conversions need: corner rays, depth
// constants, rotation and pixel steps. It has to run again after the camera moves, or depths and
// rays belong to different views.
void TGLzBuffer::PrepareCameraVectors()
{
    if (buffer_ == nullptr)
        return;
    if (camera_ == nullptr)
        throw EZBufferException("No Camera!");
    const float w = static_cast<float>(width_);
    const float h = static_cast<float>(height_);
    // The corner rays come from window coordinates with y counted from the bottom, so y = 0 gives
    // the lower corners.
    lb_ = buffer_->ScreenToVector(TAffineVector{0, 0, 0});
    rb_ = buffer_->ScreenToVector(TAffineVector{w, 0, 0});
    lt_ = buffer_->ScreenToVector(TAffineVector{0, h, 0});
    rt_ = buffer_->ScreenToVector(TAffineVector{w, h, 0});
    // The midpoint of two opposite corners is the view direction from which yaw and pitch are
    // taken.
    centre_ = VectorLerp(lb_, rt_, 0.5f);
    up_ = Sub(lt_, lb_);
    right_ = Sub(rb_, lb_);

    dov_ = camera_->DepthOfView();
    near_ = camera_->NearPlane();
    far_ = near_ + dov_;
    // These constants serve both directions: nf_ / (far_ - z * dov_) turns a stored depth into eye
    // depth, and (1 - near_ / g) * izr_ turns eye depth back. The second gives 0 at the near plane
    // and 1 at the far plane.
    nf_ = near_ * far_;
    zr_ = 1 - near_ / far_;
    izr_ = 1 / zr_;

    yaw_ = std::atan2(centre_[0], centre_[2]);
    const TAffineVector centreTurned = TurnY(centre_, yaw_);
    const TAffineVector lbTurned = TurnY(lb_, yaw_);
    pitch_ = std::atan2(centreTurned[1], centreTurned[2]);
    const TAffineVector lbPitched = PitchX(lbTurned, -pitch_);

    halfW_ = w / 2;
    halfH_ = h / 2;
    scal_ = halfW_ / (lbPitched[0] / lbPitched[2]);
    cy1_ = std::cos(-yaw_);
    sy1_ = std::sin(-yaw_);
    cp1_ = std::cos(-pitch_);
    sp1_ = std::sin(-pitch_);

    // FastScreenToVector reads lb_, right_ and up_, so they have to be set by now. Dividing a unit
    // corner ray by the cosine of its angle to the centre makes it reach one unit of depth: at a
    // cosine of 0.8 it is 1.25 long, and 1.25 * 0.8 = 1. Multiplying such a ray by an eye depth
    // therefore gives the offset from the camera.
    k_ = VectorAngleCosine(centre_, FastScreenToVector(0, 1));
    c00_ = Scale(VectorNormalize(lb_), 1 / k_);
    c0H_ = Scale(VectorNormalize(lt_), 1 / k_);
    cW0_ = Scale(VectorNormalize(rb_), 1 / k_);
    cWH_ = Scale(VectorNormalize(rt_), 1 / k_);
    // One pixel's share of the way between corners, so a pixel's ray is c00_ plus x and y steps
    // and needs no trigonometry.
    stepY_ = Scale(Sub(c0H_, c00_), 1 / h);
    stepX_ = Scale(Sub(cW0_, c00_), 1 / w);

    // The upper right corner's x and z serve OrthWorldToPixelZ as half extents. With a width of
    // 512 and ox_ of 4, sx_ is 64 pixels a unit.
    ox_ = rt_[0];
    sx_ = w / (2 * ox_);
    oz_ = rt_[2];
    sz_ = h / (2 * oz_);
    idov_ = 1 / dov_;
}

// Takes y from the top. A pixel outside gives 0, which is below 1, so a caller does not take it
// for empty background.
float TGLzBuffer::GetPixelzDepth(int x, int y) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    return dataInvIdx_[static_cast<size_t>(y)][x];
}

TAffineVector TGLzBuffer::FastScreenToVector(int x, int y) const
{
    const float fx = static_cast<float>(x) / static_cast<float>(width_);
    // y counts from the top, so y = 0 gives 1 and lands on the upper edge. The ray is interpolated
    // between the corners and not normalised.
    const float fy = static_cast<float>(height_ - y) / static_cast<float>(height_);
    return Add(Add(lb_, Scale(right_, fx)), Scale(up_, fy));
}

// Undoes the camera's yaw and then its pitch, divides the sideways and upward parts by the depth
// z2 and scales them to pixels. The vector has to point ahead of the camera. The y returned counts
// from the bottom, unlike the y that FastScreenToVector takes.
TAffineVector TGLzBuffer::FastVectorToScreen(const TAffineVector& vec) const
{
    const float z1 = cy1_ * vec[2] - sy1_ * vec[0];
    const float z2 = z1 * cp1_ - vec[1] * sp1_;
    const auto x = static_cast<float>(Round(-(cy1_ * vec[0] + sy1_ * vec[2]) / z2 * scal_ + halfW_));
    const auto y = static_cast<float>(Round((cp1_ * vec[1] + z1 * sp1_) / z2 * scal_ + halfH_));
    return {x, y, 0};
}

TAffineVector TGLzBuffer::Relative(const TAffineVector& aPoint) const
{
    // The position is read at the call, while yaw and pitch date from the last
    // PrepareCameraVectors; the two agree only if the camera has not moved since.
    return Sub(aPoint, AffineVectorMake(camera_->AbsolutePosition()));
}

TAffineVector TGLzBuffer::PixelToWorld(int x, int y) const
{
    // A pixel outside gives the world origin, which cannot be told from a real point there, so
    // callers that care test the range themselves.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {0, 0, 0};
    const float z = dataInvIdx_[static_cast<size_t>(y)][x];
    // With a near plane of 1 and a depth of view of 100, far_ is 101: a stored 0 gives 1, a stored
    // 1 gives 101, and 0.5 gives 101 / 51, about 1.98. Stored depths are far from linear.
    const float eyeDepth = nf_ / (far_ - z * dov_);
    const TAffineVector ray =
        Add(Add(Scale(stepX_, static_cast<float>(x)), c00_), Scale(stepY_, static_cast<float>(height_ - y)));
    return Add(Scale(ray, eyeDepth), AffineVectorMake(camera_->AbsolutePosition()));
}

float TGLzBuffer::PixelToDistance(int x, int y) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    const float z = dataInvIdx_[static_cast<size_t>(y)][x];
    // Nothing was drawn at this pixel, so 0 stands for no distance.
    if (z >= 1)
        return 0;
    const TAffineVector ray =
        Add(Add(Scale(stepX_, static_cast<float>(x)), c00_), Scale(stepY_, static_cast<float>(height_ - y)));
    // The ray reaches one unit of depth, so its length is the slant factor from depth to straight
    // distance.
    return Length(ray) * nf_ / (far_ - z * dov_);
}

float TGLzBuffer::PixelToDistance_OLD(int x, int y) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    const float z = dataInvIdx_[static_cast<size_t>(y)][x];
    const float eyeDepth = nf_ / (far_ - z * dov_);
    // Divides by the cosine of the pixel's own angle to the centre instead of using the prepared
    // steps. Background is not singled out: a stored depth of 1 gives the distance to the far
    // plane, not 0.
    return eyeDepth / VectorAngleCosine(centre_, FastScreenToVector(x, y));
}

bool TGLzBuffer::WorldToPixel(const TAffineVector& aPoint, int& pixX, int& pixY, float& pixZ) const
{
    const TAffineVector d = Relative(aPoint);
    const float z1 = d[2] * cy1_ - d[0] * sy1_;
    // g is the depth along the view direction. At 0 or less the point is level with the camera or
    // behind it, the division below would make no sense, and all outputs are 0.
    const float g = z1 * cp1_ - d[1] * sp1_;
    if (g <= 0) {
        pixX = 0;
        pixY = 0;
        pixZ = 0;
        return false;
    }
    const float x1 = cy1_ * d[0] + d[2] * sy1_;
    const float f = cp1_ * d[1] + z1 * sp1_;
    // The turned x grows to the left, hence the minus sign; pixY counts from the bottom. Both are
    // filled in even when the point lies outside the picture and the result is false.
    pixX = static_cast<int>(Round(halfW_ - x1 * scal_ / g));
    pixY = static_cast<int>(Round(halfH_ + f * scal_ / g));
    // This is the straight distance from the camera, since turning a vector keeps its length;
    // WorldToPixelZ gives a depth value instead.
    pixZ = std::sqrt(x1 * x1 + f * f + g * g);
    return pixX >= 0 && pixX < width_ && pixY >= 0 && pixY < height_;
}

bool TGLzBuffer::WorldToPixelZ(const TAffineVector& aPoint, int& pixX, int& pixY, float& pixZ) const
{
    const TAffineVector d = Relative(aPoint);
    const float z1 = d[2] * cy1_ - d[0] * sy1_;
    const float g = z1 * cp1_ - d[1] * sp1_;
    if (g <= 0) {
        pixX = 0;
        pixY = 0;
        pixZ = 0;
        return false;
    }
    const float x1 = cy1_ * d[0] + d[2] * sy1_;
    const float f = cp1_ * d[1] + z1 * sp1_;
    pixX = static_cast<int>(Round(halfW_ - x1 * scal_ / g));
    pixY = static_cast<int>(Round(halfH_ + f * scal_ / g));
    // On the scale of the stored depths, so it can be compared with them directly. With planes at
    // 1 and 101, an eye depth of 1.98 gives about 0.5, the reverse of the step in PixelToWorld.
    pixZ = (1 - near_ / g) * izr_;
    // As unsigned, a negative pixel becomes a huge number, so one comparison checks both ends of
    // the range.
    return static_cast<unsigned>(pixX) < static_cast<unsigned>(width_) &&
           static_cast<unsigned>(pixY) < static_cast<unsigned>(height_);
}

bool TGLzBuffer::WorldToPixelZ(const TAffineVector& aPoint, float& pixX, float& pixY, float& pixZ) const
{
    const TAffineVector d = Relative(aPoint);
    const float z1 = d[2] * cy1_ - d[0] * sy1_;
    const float g = z1 * cp1_ - d[1] * sp1_;
    if (g <= 0) {
        pixX = 0;
        pixY = 0;
        pixZ = 0;
        return false;
    }
    const float x1 = cy1_ * d[0] + d[2] * sy1_;
    const float f = cp1_ * d[1] + z1 * sp1_;
    // Left unrounded, because the soft shadow blends by the fraction. A true result means that
    // cutting off the fraction gives a valid column and row.
    pixX = halfW_ - x1 * scal_ / g;
    pixY = halfH_ + f * scal_ / g;
    pixZ = (1 - near_ / g) * izr_;
    return pixX >= 0 && pixX < static_cast<float>(width_) && pixY >= 0 && pixY < static_cast<float>(height_);
}

// For a camera that looks straight down: world x and z become the pixel and height becomes the
// depth, with no division by distance. With a width of 512 and ox_ of 4, an offset of -4 gives 0,
// 0 gives 256, and 4 gives 512, which is already outside.
bool TGLzBuffer::OrthWorldToPixelZ(const TAffineVector& aPoint, float& pixX, float& pixY, float& pixZ) const
{
    const TAffineVector d = Relative(aPoint);
    pixX = (d[0] + ox_) * sx_;
    pixY = (d[2] + oz_) * sz_;
    // Linear, unlike the perspective depth: with a near plane of 1 and a depth of view of 100, a
    // point 51 below the camera gives 0.5.
    pixZ = (-d[1] - near_) * idov_;
    return pixX >= 0 && pixX < static_cast<float>(width_) && pixY >= 0 && pixY < static_cast<float>(height_);
}

} // namespace vx

// ---- Z-buffer shadows ----

namespace vx {

namespace {

int PowerOfTwoAtLeast(int value)
{
    // Starts at 2, so 0 and negative sizes give 2 as well; 5 gives 8, and 8 stays 8. The stop at 1
    // << 30 keeps the doubling from overflowing.
    int result = 2;
    while (result < value && result < (1 << 30))
        result *= 2;
    return result;
}

} // namespace

void GLzBufferInitialization()
{
    RegisterClass(TGLZShadows::StaticClass());
}

void GLzBufferFinalization()
{
    UnRegisterClass(TGLZShadows::StaticClass());
}

TGLZShadows::TGLZShadows(TComponent* AOwner)
    : TGLBaseSceneObject(AOwner), color_(std::make_unique<TGLColor>(this)),
      texture_(std::make_unique<TGLTextureHandle>())
{
    TGLObjectStyles style = ObjectStyle();
    style.Include(osDirectDraw);
    // The quad is placed in window coordinates, so its place in the scene must not decide whether
    // it is drawn.
    style.Include(osNoVisibilityCulling);
    SetObjectStyle(style);
}

TGLZShadows::~TGLZShadows()
{
    // Clearing both links withdraws the free notifications, so neither component calls a destroyed
    // object later.
    SetViewer(nullptr);
    SetCaster(nullptr);
}

void TGLZShadows::Publish(TPublisher& p)
{
    using Z = TGLZShadows;
    p.Property("Viewer", &Z::Viewer, &Z::SetViewer);
    p.Property("Caster", &Z::Caster, &Z::SetCaster);
    p.Property("FrustShadow", &Z::FrustShadow);
    p.Property("SkyShadow", &Z::SkyShadow);
    p.Property("Optimise", &Z::Optimise);
    p.Property("Width", &Z::Width, &Z::SetWidth);
    p.Property("Height", &Z::Height, &Z::SetHeight);
    p.Property("Color", &Z::Color, &Z::SetColor);
    p.Property("Soft", &Z::Soft, &Z::SetSoft);
    p.Property("Tolerance", &Z::Tolerance);
    p.Property("DepthFade", &Z::DepthFade);
    p.Property("ObjectsSorting", &Z::ObjectsSorting, &Z::SetObjectsSorting).Default(osInherited);
    p.Property("Visible", &Z::Visible, &Z::SetVisible).Default(true);
}

void TGLZShadows::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        if (AComponent == viewer_) {
            viewer_ = nullptr;
            // The depth copy holds raw pointers to the viewer's camera and buffer, so it goes
            // together with the viewer.
            viewerZ_.reset();
        }
        if (AComponent == caster_) {
            caster_ = nullptr;
            casterZ_.reset();
        }
    }
    inherited::Notification(AComponent, Operation);
}

void TGLZShadows::SetViewer(TGLStageViewer* value)
{
    if (value != viewer_) {
        if (viewer_ != nullptr)
            viewer_->RemoveFreeNotification(this);
        viewer_ = value;
        if (viewer_ != nullptr)
            viewer_->FreeNotification(this);
    }
    // Runs for an unchanged viewer too, so assigning the same one again picks up its present size.
    if (viewer_ != nullptr) {
        SetWidth(viewer_->Width());
        SetHeight(viewer_->Height());
    }
}

void TGLZShadows::SetCaster(TGLMemoryViewer* value)
{
    if (value == caster_)
        return;
    if (caster_ != nullptr)
        caster_->RemoveFreeNotification(this);
    caster_ = value;
    if (caster_ != nullptr)
        caster_->FreeNotification(this);
}

void TGLZShadows::SetWidth(int value)
{
    // The texture side is the next power of two: 800 gives 1024. The check runs before any member
    // changes, so a refused size leaves the old one whole.
    const int texWidth = PowerOfTwoAtLeast(value);
    CheckTextureSize(texWidth, texHeight_);
    width_ = value;
    texWidth_ = texWidth;
    // The existing texture storage has the old size, so the next upload has to allocate again.
    uploaded_ = false;
    AllocateAlphaBuffer();
}

void TGLZShadows::SetHeight(int value)
{
    const int texHeight = PowerOfTwoAtLeast(value);
    CheckTextureSize(texWidth_, texHeight);
    height_ = value;
    texHeight_ = texHeight;
    uploaded_ = false;
    AllocateAlphaBuffer();
}

// The product is taken in 64 bits. A texture of 16384 by 16384 has 268435456 texels, one over the
// bound, and is refused, while 16384 by 8192 passes.
void TGLZShadows::CheckTextureSize(int texWidth, int texHeight)
{
    // A size read from a stream sizes the alpha block: one beyond the depth copy's bound is refused before
    // anything changes.
    if (static_cast<std::int64_t>(texWidth) * texHeight > cMaxDepthPixels)
        throw EZBufferException("Shadow texture too large");
}

void TGLZShadows::SetSoft(bool value)
{
    soft_ = value;
    NotifyChange(this);
}

void TGLZShadows::AllocateAlphaBuffer()
{
    // Starts wholly transparent. Both row indexes point into this block and are rebuilt with it,
    // one running from its start and the other from its end.
    alpha_.assign(static_cast<size_t>(texWidth_) * static_cast<size_t>(texHeight_), 0);
    alphaIdx_.assign(static_cast<size_t>(texHeight_), nullptr);
    alphaInvIdx_.assign(static_cast<size_t>(texHeight_), nullptr);
    for (int i = 0; i < texHeight_; ++i) {
        alphaIdx_[static_cast<size_t>(i)] = alpha_.data() + static_cast<size_t>(i) * static_cast<size_t>(texWidth_);
        alphaInvIdx_[static_cast<size_t>(i)] =
            alpha_.data() + static_cast<size_t>(texHeight_ - 1 - i) * static_cast<size_t>(texWidth_);
    }
}

// Renders the caster's view and copies its depths, against which CalcShadowPixel compares. It has
// to run before DoRender, which draws nothing until casterZ_ exists. The result is true when there
// is no caster and false once the pass is done.
bool TGLZShadows::CastShadow()
{
    if (caster_ == nullptr)
        return true;
    TGLCamera* camera = caster_->Camera();
    // Linked again when the caster has changed camera since: the copy must not keep converting through the old one.
    if (casterZ_ == nullptr) {
        casterZ_ = std::make_unique<TGLzBuffer>();
        casterZ_->LinkToViewer(caster_);
    } else if (casterZ_->Camera() != camera) {
        casterZ_->LinkToViewer(caster_);
    }
    // An orthogonal caster is kept above its target by x and z, its own height unchanged, and
    // looks straight down.
    if (camera != nullptr && camera->CameraStyle() == csOrthogonal) {
        if (TGLBaseSceneObject* target = camera->TargetObject()) {
            camera->Position()->SetX(target->Position()->X());
            camera->Position()->SetZ(target->Position()->Z());
        }
        camera->Direction()->SetVector(0, -1, 0);
    }
    try {
        caster_->Render();
    } catch (...) {
        // The caster is dropped, so later calls return at the first test instead of failing again
        // at each frame.
        SetCaster(nullptr);
        throw;
    }
    // Has to follow the render: it reads the fresh depths and prepares the rays for the pose just
    // used.
    casterZ_->Refresh();
    return false;
}

std::uint8_t TGLZShadows::DepthFadeAlpha(float pz) const
{
    if (!DepthFade)
        return 0;
    const int a = colorBytes_[3];
    // The fade covers the last tenth of the depth range. With an alpha of 200, a depth of 0.9
    // gives 0, 0.95 gives 100 and 1 gives 200; nearer depths come out negative and are clamped to
    // 0.
    const auto fade = static_cast<int>(Round(static_cast<double>(a) * (pz * 10 - 9)));
    return static_cast<std::uint8_t>(std::clamp(fade, 0, a));
}

// Takes a viewer pixel to its world point, projects that point into the caster's view and compares
// its depth with the one stored there. The alpha is both stored and returned, so the sampling
// passes can compare it at once and read it back later. Needs colorBytes_ and both depth copies to
// be ready.
std::uint8_t TGLZShadows::CalcShadowPixel(int x, int y)
{
    const std::uint8_t a = colorBytes_[3];
    std::uint8_t result = 0;
    const float z = viewerZ_->GetPixelzDepth(x, y);
    // The far end of the depth range means that nothing was drawn at this pixel.
    if (z >= 1) {
        result = SkyShadow ? a : 0;
    } else {
        const TAffineVector p = viewerZ_->PixelToWorld(x, y);
        float px = 0, py = 0, pz = 0;
        const bool inView = casterZ_->WorldToPixelZ(p, px, py, pz);
        // Stored depths crowd together towards 1, so the allowance shrinks with them: a Tolerance
        // of 0.02 gives 0.002 at a depth of 0.9 and 0.0002 at 0.99.
        const float tol = (1 - pz) * Tolerance;
        const std::uint8_t fade = DepthFadeAlpha(pz);
        // For a point behind the caster pz is 0, so the fade is 0 as well; a point ahead but
        // beside the picture fades by its real depth.
        if (!inView) {
            result = FrustShadow ? a : fade;
        } else {
            // Both lie inside the picture here, so cutting off the fraction gives valid indexes.
            // py counts from the bottom, which is why the rows come from DataIdx and not from the
            // reversed index.
            const int ix = static_cast<int>(px);
            const int iy = static_cast<int>(py);
            const TZArrayIdx& rows = casterZ_->DataIdx();
            const int lastColumn = casterZ_->Width() - 1;
            auto sample = [&](int sx, int sy) -> int {
                // Lying deeper than what the caster saw, by more than the allowance, means that
                // something stands in between.
                return pz - rows[static_cast<size_t>(sy)][sx] > tol ? a : fade;
            };
            // Row 0 has no row below it and takes the single sample. The row above the last needs
            // no test, as the index repeats the last row: with a height of 256, row 256 reads row
            // 255.
            if (soft_ && iy > 0) {
                const int c = sample(ix, iy);
                const int l = sample(ix > 0 ? ix - 1 : ix, iy);
                // The last column has no right neighbour in its row: it is its own.
                const int r = sample(std::min(ix + 1, lastColumn), iy);
                const int u = sample(ix, iy + 1);
                const int d = sample(ix, iy - 1);
                const float fx = px - static_cast<float>(ix);
                const float fy = py - static_cast<float>(iy);
                // The mean of a vertical blend, a horizontal blend and the centre. With d, l and c
                // at 240, u and r at 0 and both fractions at 0.5, it is (120 + 120 + 240) / 3 =
                // 160.
                const double value = ((d + (u - d) * fy) + (l + (r - l) * fx) + c) / 3.0;
                result = static_cast<std::uint8_t>(Round(value));
            } else {
                result = static_cast<std::uint8_t>(sample(ix, iy));
            }
        }
    }
    SetShadowAlpha(x, y, result);
    return result;
}

void TGLZShadows::CalcShadowTexture()
{
    if (alpha_.size() != static_cast<size_t>(texWidth_) * static_cast<size_t>(texHeight_))
        AllocateAlphaBuffer();
    const TColorVector& c = color_->Color();
    // Done before any pixel is worked out, since the fourth byte is the full shadow's alpha. A
    // component of 1.2 would give 306 and is clamped to 255.
    for (int i = 0; i < 4; ++i)
        colorBytes_[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(Round(c[i] * 255.0), 0, 255));
    switch (Optimise) {
    case opNone:
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                CalcShadowPixel(x, y);
        break;
    case op4in1:
        Optimise4in1();
        break;
    case op9in1:
        Optimise9in1();
        break;
    case op16in1:
        Optimise16in1();
        break;
    }
}

// Works out every second pixel in each direction and copies the ones between where their known
// neighbours agree. A detail that fits between agreeing samples is not seen; that is the price of
// the saving.
void TGLZShadows::Optimise4in1()
{
    const int tw = texWidth_;
    const int th = texHeight_;
    // The edges come first. The texture sides are even, so steps of two end one short of the last
    // column: with a width of 8, x takes 2, 4 and 6, and column 7 is filled only here.
    for (int x = 0; x < tw; ++x) {
        CalcShadowPixel(x, 0);
        CalcShadowPixel(x, th - 1);
    }
    for (int y = 1; y < th; ++y) {
        CalcShadowPixel(0, y);
        CalcShadowPixel(tw - 1, y);
    }
    for (int y = 2; y < th; y += 2) {
        std::uint8_t e = CalcShadowPixel(1, y - 2);
        CalcShadowPixel(1, y - 1);
        std::uint8_t f = CalcShadowPixel(1, y);
        for (int x = 2; x < tw; x += 2) {
            const std::uint8_t m = CalcShadowPixel(x, y);
            // e is the pixel up and to the left, at (x - 1, y - 2), and f the sample before m in
            // the same row. When the three agree, the two pixels between them are copied.
            if (m == e && m == f) {
                SetShadowAlpha(x - 1, y, m);
                SetShadowAlpha(x - 1, y - 1, m);
            } else {
                CalcShadowPixel(x - 1, y);
                CalcShadowPixel(x - 1, y - 1);
            }
            // Row y - 2 is complete by now, from the edge pass or from the band before, so this
            // only reads. The value serves the pixel above m and then becomes the next round's e.
            e = GetShadowAlpha(x + 1, y - 2);
            if (m == e)
                SetShadowAlpha(x, y - 1, m);
            else
                CalcShadowPixel(x, y - 1);
            f = m;
        }
    }
}

void TGLZShadows::Optimise9in1()
{
    const int tw = texWidth_;
    const int th = texHeight_;
    for (int x = 0; x < tw; ++x) {
        CalcShadowPixel(x, 0);
        CalcShadowPixel(x, th - 1);
    }
    for (int y = 0; y < th; ++y)
        CalcShadowPixel(tw - 1, y);
    for (int y = 3; y < th; y += 3) {
        // d and e are the left corners of the first block; each round then hands its right corners
        // on, so no corner is worked out twice within a band.
        std::uint8_t d = CalcShadowPixel(0, y - 3);
        std::uint8_t e = CalcShadowPixel(0, y);
        for (int x = 3; x < tw; x += 3) {
            const std::uint8_t g = GetShadowAlpha(x, y - 3);
            const std::uint8_t m = CalcShadowPixel(x, y);
            // Four corners decide a block of three by three. At x = 3 and y = 3 these are (0, 0),
            // (3, 0), (0, 3) and (3, 3), and the block covers columns and rows 0 to 2.
            const bool same = d == g && g == e && e == m;
            for (int by = y - 3; by < y; ++by)
                for (int bx = x - 3; bx < x; ++bx) {
                    // This pixel is the corner d and already holds its value.
                    if (bx == x - 3 && by == y - 3)
                        continue;
                    if (same)
                        SetShadowAlpha(bx, by, m);
                    else
                        CalcShadowPixel(bx, by);
                }
            d = g;
            e = m;
        }
    }
}

// Samples at every fourth pixel and refines only the blocks whose corners differ. It covers the
// shadow's own size, while the passes by two and by three run over the whole texture.
void TGLZShadows::Optimise16in1()
{
    const int w = width_;
    const int h = height_;
    // A block spans five pixels with both its edges, so a smaller picture is worked out pixel by
    // pixel; row - 4 would otherwise fall below 0.
    if (w < 5 || h < 5) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                CalcShadowPixel(x, y);
        return;
    }
    auto T = [this](int x, int y) { return CalcShadowPixel(x, y); };
    auto G = [this](int x, int y) { return GetShadowAlpha(x, y); };
    auto S = [this](int x, int y, std::uint8_t v) { SetShadowAlpha(x, y, v); };
    // A pixel between two known values: copied when they agree, worked out otherwise.
    auto between = [&](int x, int y, std::uint8_t a, std::uint8_t b) {
        if (a == b)
            S(x, y, a);
        else
            T(x, y);
    };
    bool firstBand = true;
    for (int row = 4;; row += 4) {
        // The last band is pulled back to end on the last row, overlapping the one before: a
        // height of 10 gives rows 4, 8 and 9, and the last band covers 5 to 9. Columns do the
        // same.
        if (row > h - 1)
            row = h - 1;
        std::uint8_t d = T(0, row - 4);
        std::uint8_t m = T(0, row);
        for (int x = 4;; x += 4) {
            if (x > w - 1)
                x = w - 1;
            const std::uint8_t f = d;
            const std::uint8_t g = m;
            // The first band's upper corners belong to no band before it: they are worked out.
            d = firstBand ? T(x, row - 4) : G(x, row - 4);
            m = T(x, row);
            // With all four corners equal, the other 21 pixels of the five by five block are
            // copied.
            if (f == d && d == g && g == m) {
                for (int by = row - 4; by <= row; ++by)
                    for (int bx = x - 4; bx <= x; ++bx)
                        if (!((bx == x - 4 || bx == x) && (by == row - 4 || by == row)))
                            S(bx, by, m);
            } else {
                // The corners differ, so the centre and the middles of the left and upper edges
                // are worked out, and the pixels between them are settled in pairs. The right and
                // lower edges are left to the blocks that follow.
                const std::uint8_t c = T(x - 2, row - 2);
                const std::uint8_t lm = T(x - 4, row - 2);
                const std::uint8_t tm = T(x - 2, row - 4);
                between(x - 3, row - 4, f, tm);
                between(x - 1, row - 4, d, tm);
                between(x - 4, row - 3, f, lm);
                between(x - 3, row - 3, f, c);
                between(x - 1, row - 3, d, c);
                between(x - 2, row - 3, c, tm);
                between(x - 3, row - 2, c, lm);
                between(x - 4, row - 1, g, lm);
                between(x - 3, row - 1, g, c);
                if (m == c) {
                    S(x - 1, row - 1, c);
                    between(x - 1, row - 2, d, c);
                    between(x - 2, row - 1, g, c);
                } else {
                    T(x - 1, row - 1);
                    T(x - 1, row - 2);
                    T(x - 2, row - 1);
                }
            }
            if (x >= w - 1)
                break;
        }
        firstBand = false;
        if (row >= h - 1)
            break;
    }
    for (int x = 0; x < w; ++x)
        alphaIdx_[0][x] = alphaIdx_[1][x];
    for (int y = 0; y < h && y < texHeight_; ++y)
        alphaIdx_[static_cast<size_t>(y)][w - 1] = alphaIdx_[static_cast<size_t>(y)][w - 2];
}

// Needs the viewer's context to be current. The linear filters matter: with OpenGL's default
// minifying filter, a texture without mipmaps is incomplete and would not be applied.
void TGLZShadows::InitShadowTexture()
{
    texture_->AllocateHandle();
    glBindTexture(GL_TEXTURE_2D, texture_->Handle());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    AllocateAlphaBuffer();
}

// Works out the shadow texture from both depth copies and lays it over the view as one blended
// quad. The depths read are those drawn so far in the frame, so objects drawn after this one
// receive no shadow.
void TGLZShadows::DoRender(TRenderContextInfo& rci, bool, bool)
{
    // The camera test keeps the quad out of passes through another camera, such as a caster
    // showing the same scene.
    if (viewer_ == nullptr || caster_ == nullptr || casterZ_ == nullptr || Scene() == nullptr ||
        viewer_->GetCamera() != Scene()->CurrentGLCamera())
        return;
    // Drawn around the state cache: a material another object left applied goes first.
    if (rci.GLStates != nullptr)
        rci.GLStates->UnApplyDeferred();
    // The enable bits and the current colour go back afterwards, the texture's set-up included: the state cache
    // believes texturing off and the colour the last material set.
    // The hint goes back with the pushed state; the unpacking, client state, goes back by hand after the upload.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_HINT_BIT);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    try {
        if (viewerZ_ == nullptr) {
            viewerZ_ = std::make_unique<TGLzBuffer>();
            viewerZ_->LinkToViewer(viewer_);
            InitShadowTexture();
            uploaded_ = false;
        } else {
            // The viewer's camera may have changed since the link, and the old one gone.
            if (viewerZ_->Camera() != viewer_->GetCamera())
                viewerZ_->LinkToViewer(viewer_);
            glBindTexture(GL_TEXTURE_2D, texture_->Handle());
        }
        // The frame's context is current: activating it again for the read would end its frame.
        viewerZ_->GetDepthBuffer(true, true);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        // Other objects change the blending and the texture environment between frames: the quad sets its own.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (rci.GLStates != nullptr)
            rci.GLStates->SetGLTextureEnvMode(0, GL_MODULATE);
        else
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // The size only shrinks to the viewport, from 1024 to 800 for instance, and does not grow
        // back here. It has to happen before CalcShadowTexture, because a new size clears the
        // alpha block.
        if (width_ > rci.viewPortSize.cx)
            SetWidth(rci.viewPortSize.cx);
        if (height_ > rci.viewPortSize.cy)
            SetHeight(rci.viewPortSize.cy);
        CalcShadowTexture();
        if (rci.GLStates != nullptr)
            rci.GLStates->SetGLCurrentTexture(0, GL_TEXTURE_2D, static_cast<int>(texture_->Handle()));
        else
            glBindTexture(GL_TEXTURE_2D, texture_->Handle());
        const TColorVector& color = color_->Color();
        // The texture carries alpha alone, so the shadow's colour comes from here. The three-part
        // call also sets the current alpha to 1, which leaves the texture's alpha unscaled under
        // modulation.
        glColor3f(color[0], color[1], color[2]);
        // The alpha rows are packed one byte a texel.
        GLint unpack[4] = {};
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack[0]);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack[1]);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpack[2]);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpack[3]);
        // At the default alignment of 4, a row of 2 texels would be read as 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        // The first upload allocates the texture's storage. Later ones replace its contents, which
        // works only while the size is unchanged, so SetWidth and SetHeight reset the flag.
        if (!uploaded_) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, texWidth_, texHeight_, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                         alpha_.data());
            uploaded_ = true;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texWidth_, texHeight_, GL_ALPHA, GL_UNSIGNED_BYTE, alpha_.data());
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack[0]);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack[1]);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, unpack[2]);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpack[3]);
        const float cx = static_cast<float>(rci.viewPortSize.cx);
        const float cy = static_cast<float>(rci.viewPortSize.cy);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadMatrixf(Scene()->CurrentBuffer()->BaseProjectionMatrix()[0].data());
        // From here one unit is one pixel, with the origin moved to the upper left. In a view of
        // 800 by 600 at position 0, the vertex (0, 0) becomes (-400, 300) and scales to (-1, 1),
        // before the base projection matrix applies.
        glScalef(2 / cx, 2 / cy, 1);
        glTranslatef(Position()->X() - cx / 2, cy / 2 - Position()->Y(), Position()->Z());
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // The quad covers the picture whatever the depths are; the enable bits pushed above bring
        // both settings back.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        const float w = static_cast<float>(width_);
        const float h = static_cast<float>(height_);
        // Only the used part of the texture is mapped. A shadow of 800 by 600 in a texture of 1024
        // by 1024 gives s = 0.78125 and t = 0.4140625, with t = 1 at the quad's upper edge.
        const float s = w / static_cast<float>(texWidth_);
        const float t = 1 - h / static_cast<float>(texHeight_);
        glBegin(GL_QUADS);
        glNormal3f(0, 1, 0);
        glTexCoord2f(0, t);
        glVertex2f(0, -h);
        glTexCoord2f(s, t);
        glVertex2f(w, -h);
        glTexCoord2f(s, 1);
        glVertex2f(w, 0);
        glTexCoord2f(0, 1);
        glVertex2f(0, 0);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    } catch (...) {
        // Keeps the attribute stack balanced when an exception passes through.
        glPopAttrib();
        throw;
    }
    glDisable(GL_BLEND);
    glPopAttrib();
    // The children come after the restored state. The early return above skips them together with
    // the quad.
    if (GetCount() > 0)
        RenderChildren(0, GetCount() - 1, rci);
}

} // namespace vx
