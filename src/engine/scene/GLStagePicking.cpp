// What the scene buffer shows, asked after the frame: objects under a screen rectangle through selection-buffer
// rendering, pixels and their depths, conversions between window and world coordinates from the last frame's
// matrices, and snapshots of the picture into bitmaps and files.
#include "engine/base/GLCrossPlatform.h"
#include "engine/base/GLServices.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLStageScopes.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Graphics.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace vx {

namespace {

using detail::TActivation;
using detail::TFlagScope;

// The selection buffer stops growing at room for this many hits; a scene that overflows it picks nothing.
constexpr int cMaxPickHits = 1048576;

// Depths in the selection buffer are unsigned 32-bit fractions of the depth range.
float SelectionDepth(GLuint value)
{
    // Dropping the lowest bit brings the value into the signed range: 4294967295 becomes
    // 2147483647 and gives 1, 2147483648 gives about 0.5, and 0 stays 0.
    return static_cast<float>(static_cast<double>(value >> 1) / 2147483647.0);
}

// The matrices and viewport in the flat, double-precision form that gluProject and gluUnProject
// take.
struct TGLDoubleMatrices {
    std::array<double, 16> modelView{};
    std::array<double, 16> projection{};
    std::array<GLint, 4> viewport{};
};

TGLDoubleMatrices DoubleMatrices(const TMatrix& modelView, const TMatrix& projection, const TRectangle& viewPort)
{
    TGLDoubleMatrices m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Keeps the element order, with no transposition: entry [3][0], the x translation,
            // goes to index 12, where OpenGL expects it.
            m.modelView[static_cast<size_t>(i * 4 + j)] = modelView[static_cast<size_t>(i)][static_cast<size_t>(j)];
            m.projection[static_cast<size_t>(i * 4 + j)] = projection[static_cast<size_t>(i)][static_cast<size_t>(j)];
        }
    m.viewport = {viewPort.Left, viewPort.Top, viewPort.Width, viewPort.Height};
    return m;
}

TAffineVector Affine(const TVector& v)
{
    return TAffineVector{v[0], v[1], v[2]};
}

} // namespace

// ---- Picking ----

void TGLStageBuffer::PickObjects(const TGLRect& rect, TGLPickList* pickList, int objectCountGuess)
{
    // Without a camera or a context the method leaves early, and pickList keeps what it held
    // before.
    if (camera_ == nullptr)
        return;
    Assert(!rendering_, "Already rendering");
    Assert(pickList != nullptr);
    if (renderingContext_ == nullptr)
        return;
    // Marks the buffer as rendering, so a pick or render started from within the scene's drawing
    // trips the assert above.
    TFlagScope renderingScope(rendering_);
    TActivation active(renderingContext_.get());
    // PrepareMatrices narrows the projection to the picked rectangle. The screen and world
    // conversions read the same matrix later, so the old one is put back on each way out,
    // exceptions included.
    struct TRestoreProjection {
        TMatrix& current;
        TMatrix saved;
        ~TRestoreProjection() { current = saved; }
    } restoreProjection{projectionMatrix_, projectionMatrix_};

    xglMapTexCoordToNull();
    PrepareMatrices(viewPort_, renderDPI_, &rect);

    int guess = std::max(objectCountGuess, 8);
    GLint hits = -1;
    std::vector<GLuint> selection;
    bool exhausted = false;
    // Selection reports an overflow as a negative hit count, so the scene is drawn again with
    // twice the room until the hits fit or the limit is reached.
    while (hits < 0) {
        if (guess >= cMaxPickHits) {
            exhausted = true;
            break;
        }
        // Doubled before use: a guess of 64 starts with room for 128 hits, that is 544 entries of
        // which OpenGL may fill 512; an overflow leads to 256.
        guess = std::min(guess * 2, cMaxPickHits);
        // guess × 16 + 128 bytes, in 32-bit entries; OpenGL is told of guess × 4 of them.
        selection.assign(static_cast<size_t>(guess) * 4 + 32, 0);
        // OpenGL wants the buffer named before selection mode is entered.
        glSelectBuffer(guess * 4, selection.data());
        glRenderMode(GL_SELECT);
        try {
            glInitNames();
            // Puts a first name on the stack, since replacing the top name is an error while the
            // stack is empty.
            glPushName(0);
            renderDPI_ = 96;
            if (TGLStage* scene = camera_->Scene(); scene != nullptr)
                scene->RenderScene(this, viewPort_.Width, viewPort_.Height, dsPicking, nullptr);
            glFlush();
        } catch (...) {
            // Leaving selection mode matters even on failure: while it is on, OpenGL draws no
            // pixels.
            glRenderMode(GL_RENDER);
            throw;
        }
        hits = glRenderMode(GL_RENDER);
    }

    // Cleared before the overflow test, so a scene with too many hits gives an empty list and not
    // the previous one.
    pickList->Clear();
    if (exhausted)
        return;
    pickList->SetCapacity(hits);
    const size_t used = static_cast<size_t>(guess) * 4;
    size_t at = 0;
    for (GLint hit = 0; hit < hits; ++hit) {
        // A hit record is a name count, the least and greatest depth, then the names. A record
        // with two names takes five entries, so the next one starts at 5.
        if (at + 3 > used)
            break;
        const GLuint nameCount = selection[at];
        // Written as a subtraction because the test above guarantees at + 3 <= used, so it cannot
        // wrap. A count reaching past the used part ends the reading.
        if (nameCount > used - at - 3)
            break;
        const float zMin = SelectionDepth(selection[at + 1]);
        const float zMax = SelectionDepth(selection[at + 2]);
        const size_t names = at + 3;
        // Moved on before the record is judged, so the skips below still go on to the next record.
        at = names + nameCount;
        if (nameCount == 0)
            continue;
        // Names map back through the scene objects' own table: a freed object answers nobody.
        TGLBaseSceneObject* object = SceneObjectOfSelectionName(selection[names]);
        if (object == nullptr)
            continue;
        // The first name stands for the object and the rest for its parts: names 17, 4, 2 give the
        // object of 17 with the sub-objects 4 and 2.
        TPickSubObjects subObjects;
        subObjects.reserve(nameCount - 1);
        for (size_t i = names + 1; i < at; ++i)
            subObjects.push_back(static_cast<std::int32_t>(selection[i]));
        pickList->AddHit(object, subObjects, zMin, zMax);
    }
}

TGLPickList* TGLStageBuffer::GetPickedObjects(const TGLRect& rect, int objectCountGuess)
{
    // Held by a smart pointer so that an exception while picking frees the list; on return it
    // belongs to the caller.
    auto list = std::make_unique<TGLPickList>(psMinDepth);
    PickObjects(rect, list.get(), objectCountGuess);
    return list.release();
}

TGLBaseSceneObject* TGLStageBuffer::GetPickedObject(int x, int y)
{
    // Picks in a square reaching one pixel to each side of the point and takes the first hit of a
    // list created with psMinDepth.
    std::unique_ptr<TGLPickList> list(GetPickedObjects(TGLRect{x - 1, y - 1, x + 1, y + 1}, 64));
    return list->Count() > 0 ? list->Hit(0) : nullptr;
}

// ---- Pixels ----

TColor TGLStageBuffer::GetPixelColor(int x, int y)
{
    // The answer 0 is also the value of a black pixel, so callers cannot tell the two apart.
    if (camera_ == nullptr || renderingContext_ == nullptr)
        return 0;
    TActivation active(renderingContext_.get());
    std::array<std::uint8_t, 4> rgb{};
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // Three bytes are read, so rows are packed without padding; the former alignment is put back
    // for other readers.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Callers count y from the top and OpenGL from the bottom: in a viewport 600 high, y = 100
    // reads row 500.
    glReadPixels(x, viewPort_.Height - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // Red goes into the lowest byte: red 255, green 128, blue 0 give 255 + 128 × 256 = 33023.
    return static_cast<TColor>(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
}

float TGLStageBuffer::GetPixelDepth(int x, int y)
{
    if (camera_ == nullptr || renderingContext_ == nullptr)
        return 0;
    TActivation active(renderingContext_.get());
    float depth = 0;
    glReadPixels(x, viewPort_.Height - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

float TGLStageBuffer::PixelDepthToDistance(float aDepth)
{
    Assert(camera_ != nullptr);
    const float dov = camera_->CameraStyle() == csOrtho2D ? 2.0f : camera_->DepthOfView();
    const float n = camera_->NearPlane();
    const float f = n + dov;
    // Undoes the perspective depth curve. With the near plane at 1 and a depth of view of 99,
    // depth 0 gives 100 / 100 = 1, depth 1 gives 100 / 1 = 100, and depth 0.5 gives about 1.98.
    // The result is measured along the viewing axis.
    return n * f / (f - aDepth * dov);
}

float TGLStageBuffer::PixelToDistance(int x, int y)
{
    const float distance = PixelDepthToDistance(GetPixelDepth(x, y));
    const TAffineVector centre = ScreenToVector(
        TAffineVector{static_cast<float>(viewPort_.Width / 2), static_cast<float>(viewPort_.Height / 2), 0});
    const TAffineVector ray = ScreenToVector(TAffineVector{static_cast<float>(x), static_cast<float>(y), 0});
    // The depth distance runs along the central axis; dividing by the cosine of the angle to the
    // pixel's ray gives the length along that ray. At 60 degrees from the axis, 10 becomes 20.
    return distance / VectorAngleCosine(centre, ray);
}

TAffineVector TGLStageBuffer::PixelRayToWorld(int x, int y)
{
    Assert(camera_ != nullptr);
    const float distance = PixelDepthToDistance(GetPixelDepth(x, y));
    TAffineVector ray =
        ScreenToVector(TAffineVector{static_cast<float>(x), static_cast<float>(viewPort_.Height - y), 0});
    // Made unit length so that the distance computed below can be used directly as its factor.
    NormalizeVector(ray);
    const TAffineVector centre = ScreenToVector(
        TAffineVector{static_cast<float>(viewPort_.Width) * 0.5f, static_cast<float>(viewPort_.Height) * 0.5f, 0});
    const float length = distance / VectorAngleCosine(centre, ray);
    return VectorCombine(Affine(camera_->AbsolutePosition()), ray, 1, length);
}

// ---- Conversions ----

namespace {

// The conversions work before the buffer's first render has loaded the library entry points: they load them
// themselves (no context needed). False when the library is not there.
bool ProjectionEntriesLoaded()
{
    return (gluProject != nullptr && gluUnProject != nullptr) ||
           (InitOpenGL() && gluProject != nullptr && gluUnProject != nullptr);
}

} // namespace

TAffineVector TGLStageBuffer::ScreenToWorld(const TAffineVector& aPoint)
{
    // Without a camera or the library the point comes back unconverted, with no sign of failure.
    if (camera_ == nullptr || !ProjectionEntriesLoaded())
        return aPoint;
    const TGLDoubleMatrices m = DoubleMatrices(modelViewMatrix_, projectionMatrix_, viewPort_);
    double wx = 0, wy = 0, wz = 0;
    // The third coordinate is a window depth: 0 lies on the near plane and 1 on the far plane.
    gluUnProject(aPoint[0], aPoint[1], aPoint[2], m.modelView.data(), m.projection.data(), m.viewport.data(), &wx, &wy,
                 &wz);
    return TAffineVector{static_cast<float>(wx), static_cast<float>(wy), static_cast<float>(wz)};
}

TVector TGLStageBuffer::ScreenToWorld(const TVector& aPoint)
{
    const TAffineVector v = ScreenToWorld(Affine(aPoint));
    return TVector{v[0], v[1], v[2], 1};
}

TAffineVector TGLStageBuffer::ScreenToWorld(int screenX, int screenY)
{
    // Takes y from the top and turns it round for OpenGL. The depth of 0 puts the answer on the
    // near plane.
    return ScreenToWorld(TAffineVector{static_cast<float>(screenX), static_cast<float>(viewPort_.Height - screenY), 0});
}

TAffineVector TGLStageBuffer::WorldToScreen(const TAffineVector& aPoint)
{
    if (camera_ == nullptr || !ProjectionEntriesLoaded())
        return aPoint;
    const TGLDoubleMatrices m = DoubleMatrices(modelViewMatrix_, projectionMatrix_, viewPort_);
    double sx = 0, sy = 0, sz = 0;
    // Results are in OpenGL window coordinates: y counts from the bottom and z is the depth.
    gluProject(aPoint[0], aPoint[1], aPoint[2], m.modelView.data(), m.projection.data(), m.viewport.data(), &sx, &sy,
               &sz);
    return TAffineVector{static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sz)};
}

TVector TGLStageBuffer::WorldToScreen(const TVector& aPoint)
{
    if (camera_ == nullptr)
        return aPoint;
    const TAffineVector v = WorldToScreen(Affine(aPoint));
    return TVector{v[0], v[1], v[2], 0};
}

void TGLStageBuffer::WorldToScreen(TVector* points, int nbPoints)
{
    if (camera_ == nullptr || points == nullptr || !ProjectionEntriesLoaded())
        return;
    // Converted once for the whole array, which is then overwritten in place, each point getting 1
    // as its last component.
    const TGLDoubleMatrices m = DoubleMatrices(modelViewMatrix_, projectionMatrix_, viewPort_);
    for (int i = 0; i < nbPoints; ++i) {
        TVector& p = points[i];
        double sx = 0, sy = 0, sz = 0;
        gluProject(p[0], p[1], p[2], m.modelView.data(), m.projection.data(), m.viewport.data(), &sx, &sy, &sz);
        p = TVector{static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sz), 1};
    }
}

TAffineVector TGLStageBuffer::ScreenToVector(const TAffineVector& aPoint)
{
    // The difference is not normalised: its length is the distance from the camera to the
    // unprojected point, so it grows with the depth passed in.
    return VectorSubtract(ScreenToWorld(aPoint), Affine(cameraAbsolutePosition_));
}

TVector TGLStageBuffer::ScreenToVector(const TVector& aPoint)
{
    const TAffineVector v = ScreenToVector(Affine(aPoint));
    return TVector{v[0], v[1], v[2], 0};
}

TVector TGLStageBuffer::ScreenToVector(int x, int y)
{
    return ScreenToVector(TVector{static_cast<float>(x), static_cast<float>(viewPort_.Height - y), 0, 0});
}

TAffineVector TGLStageBuffer::VectorToScreen(const TAffineVector& VectToCam)
{
    // The reverse of ScreenToVector: the camera's position is added back before projecting.
    return WorldToScreen(VectorAdd(VectToCam, Affine(cameraAbsolutePosition_)));
}

TAffineVector TGLStageBuffer::OrthoScreenToWorld(int screenX, int screenY)
{
    if (camera_ == nullptr)
        return TAffineVector{0, 0, 0};
    TAffineVector up;
    TAffineVector right;
    // A camera with a target takes its axes from the direction to that target instead of from its
    // own orientation.
    if (camera_->TargetObject() != nullptr) {
        up = Affine(camera_->AbsoluteUpVectorToTarget());
        right = Affine(camera_->AbsoluteRightVectorToTarget());
    } else {
        up = Affine(camera_->AbsoluteUp());
        right = Affine(camera_->AbsoluteRight());
    }
    // World units per pixel. With a bias of 1, a focal length of 50, a scene scale of 1 and a
    // viewport of 800 by 600, k is 100 / 50 / 800 = 0.0025, so screenX = 500 lies 100 pixels, or
    // 0.25 units, to the right of the centre.
    const float k = 100 * camera_->NearPlaneBias() / (camera_->FocalLength() * camera_->SceneScale()) /
                    static_cast<float>(std::max(viewPort_.Width, viewPort_.Height));
    TAffineVector result = Affine(cameraAbsolutePosition_);
    result = VectorCombine(result, up, 1, static_cast<float>(screenY - viewPort_.Height / 2) * k);
    return VectorCombine(result, right, 1, static_cast<float>(screenX - viewPort_.Width / 2) * k);
}

bool TGLStageBuffer::ScreenVectorIntersectWithPlane(const TVector& aScreenPoint, const TVector& planePoint,
                                                    const TVector& planeNormal, TVector& intersectPoint)
{
    if (camera_ == nullptr)
        return false;
    // This overload does not turn y round, so the screen point must already count y from the
    // bottom.
    const TVector ray = ScreenToVector(aScreenPoint);
    TVector hit{};
    const bool result = RayCastPlaneIntersect(cameraAbsolutePosition_, ray, planePoint, planeNormal, &hit);
    // On a miss the caller's intersectPoint is left untouched.
    if (result)
        intersectPoint = TVector{hit[0], hit[1], hit[2], 1};
    return result;
}

bool TGLStageBuffer::ScreenVectorIntersectWithPlaneXY(const TVector& aScreenPoint, float z, TVector& intersectPoint)
{
    const bool result =
        ScreenVectorIntersectWithPlane(aScreenPoint, TVector{0, 0, z, 1}, TVector{0, 0, 1, 0}, intersectPoint);
    // The last component is cleared after a miss as well, so intersectPoint changes in that one
    // place even when the result is false.
    intersectPoint[3] = 0;
    return result;
}

bool TGLStageBuffer::ScreenVectorIntersectWithPlaneYZ(const TVector& aScreenPoint, float x, TVector& intersectPoint)
{
    const bool result =
        ScreenVectorIntersectWithPlane(aScreenPoint, TVector{x, 0, 0, 1}, TVector{1, 0, 0, 0}, intersectPoint);
    intersectPoint[3] = 0;
    return result;
}

bool TGLStageBuffer::ScreenVectorIntersectWithPlaneXZ(const TVector& aScreenPoint, float y, TVector& intersectPoint)
{
    const bool result =
        ScreenVectorIntersectWithPlane(aScreenPoint, TVector{0, y, 0, 1}, TVector{0, 1, 0, 0}, intersectPoint);
    intersectPoint[3] = 0;
    return result;
}

// ---- Snapshots ----

void TGLStageBuffer::RenderToFile(const std::string& AFile, int DPI)
{
    Assert(!rendering_, "Already rendering");
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(Width(), Height());
    // The picture is rendered before any question is asked, so the dialogs cannot alter what is
    // saved.
    RenderToBitmap(&bitmap, DPI);
    std::string fileName = AFile;
    // The dialog appears only when no name was given; cancelling it leaves without writing.
    if (fileName.empty() && !GLPlatformServices().ExecuteSavePictureDialog(fileName, "Save as..."))
        return;
    if (fileName.empty())
        return;
    if (FileExists(fileName) && !GLPlatformServices().AskYesNoQuestion(Format("Overwrite file %s?", {fileName})))
        return;
    bitmap.SaveToFile(fileName);
}

TGLBitmap32* TGLStageBuffer::CreateSnapShot()
{
    auto snapshot = std::make_unique<TGLBitmap32>();
    snapshot->SetWidth(Width());
    snapshot->SetHeight(Height());
    // Without a scene or a context the bitmap still has the buffer's size, but no pixels are read
    // into it. The caller owns the result in either case.
    if (camera_ != nullptr && camera_->Scene() != nullptr && renderingContext_ != nullptr) {
        TActivation active(renderingContext_.get());
        snapshot->ReadPixels(TGLRect{0, 0, Width(), Height()});
    }
    return snapshot.release();
}

TBitmap* TGLStageBuffer::CreateSnapShotBitmap()
{
    const std::unique_ptr<TGLBitmap32> snapshot(CreateSnapShot());
    // The intermediate snapshot is freed on return; the caller receives the converted bitmap.
    return snapshot->Create32BitsBitmap();
}

void TGLStageBuffer::SaveAsFloatToFile(const std::string& aFilename)
{
    if (camera_ == nullptr || camera_->Scene() == nullptr || renderingContext_ == nullptr)
        return;
    // Four floats per pixel, so 800 by 600 needs 1920000 of them. The sizes are widened before
    // multiplying so that a large viewport does not overflow an int.
    std::vector<float> pixels(static_cast<size_t>(viewPort_.Width) * static_cast<size_t>(viewPort_.Height) * 4);
    {
        TActivation active(renderingContext_.get());
        // Each pixel takes 16 bytes, so no pack alignment adds padding to a row. OpenGL delivers
        // the bottom row first.
        glReadPixels(0, 0, viewPort_.Width, viewPort_.Height, GL_RGBA, GL_FLOAT, pixels.data());
        CheckOpenGLError();
    }
    SaveFileSafely(aFilename, [&pixels](TStream& stream) {
        // Writes the bare floats with no header, so a reader has to know the width and height from
        // elsewhere.
        stream.WriteBuffer(pixels.data(), static_cast<std::int64_t>(pixels.size() * sizeof(float)));
    });
}

} // namespace vx
