// A ribbon behind a moving scene object: every progress step drops a pair of side points beside the followed
// object into a ring of vertices and rebuilds the mesh as one triangle strip through the live pairs, fading from
// the newest end to the oldest and advancing its texture coordinate with the distance travelled.
#pragma once

#include "engine/scene/GLMesh.h"

#include <array>
#include <cstdint>

namespace vx {

// Slots of a trail's vertex ring.
constexpr int32_t cMaxVerts = 2000;

enum TMarkStyle { msUp, msDirection, msFaceCamera, msRight };
VX_ENUM_TYPE(TMarkStyle, "msUp", "msDirection", "msFaceCamera", "msRight")

class TGLTrail : public TGLMesh {
    VX_CLASS(TGLTrail, TGLMesh)
public:
    explicit TGLTrail(TComponent* AOwner);
    ~TGLTrail() override;
    static void Publish(TPublisher& p);

    void DoProgress(const TProgressTimes& progressTime) override;
    // A mark beside obj, width to each side, passed to the pair form; an accepted mark moves the last position.
    void CreateMark(TGLBaseSceneObject* obj, float width, double CurrentTime);
    // The same mark from a position with the direction and up vector of the followed frame (the right vector is
    // up x direction, as a scene object's matrix has it); msFaceCamera takes the camera of the trail's scene.
    void CreateMark(const TAffineVector& APos, const TAffineVector& ADir, const TAffineVector& AUp, float AWidth,
                    double ACurrentTime);
    // Adds the pair, ages and trims the ring and rebuilds the mesh when anything changed; True when accepted.
    bool CreateMark(const TAffineVector& p1, const TAffineVector& p2, double CurrentTime);
    // The last points, last position and texture coordinate stay, so a new ribbon continues from them.
    void ClearMarks();

    int32_t VertLimit = 150;
    float TimeLimit = 0.5f;
    float MinDistance = 0.05f;
    float Alpha = 1.0f;
    bool AlphaFade = true;
    float UVScale = 1.0f;
    TMarkStyle MarkStyle = msFaceCamera;
    float MarkWidth = 0.5f;
    bool Enabled = true;
    float AntiZFightOffset = 2.66e-5f;
    TGLBaseSceneObject* TrailObject() const { return trailObject_; }
    void SetTrailObject(TGLBaseSceneObject* value);

    int32_t LiveCount() const { return count_; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // The side pair around pos, pinned to the last mark where it falls behind it, passed to the pair form.
    void MarkFromSide(const TAffineVector& pos, TAffineVector d, float width, double CurrentTime);
    TAffineVector FaceCameraSide(TGLStage* scene, const TAffineVector& pos) const;
    void RebuildMesh();

    std::array<TAffineVector, cMaxVerts> positions_{};
    std::array<TTexPoint, cMaxVerts> texPoints_{};
    std::array<double, cMaxVerts> times_{};
    int32_t start_ = 0;
    int32_t write_ = 0;
    int32_t count_ = 0;
    TAffineVector lastPosition_{};
    float uvAccum_ = 0;
    TAffineVector lastP1_{};
    TAffineVector lastP2_{};
    TGLBaseSceneObject* trailObject_ = nullptr;
};

} // namespace vx
