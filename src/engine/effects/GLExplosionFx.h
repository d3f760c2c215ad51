// An effect that bursts a mesh object: on its first enabled frame it takes the owner's triangles out of the mesh
// (which is left empty) and from then on every frame spins each triangle about its own centre and moves it along
// its own direction, so the object flies apart. The motion is per rendered frame, not per second.
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/VectorLists.h"
#include "engine/base/XCollection.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLBExplosionFX : public TGLObjectPreEffect {
    VX_XCOLLECTION_ITEM(TGLBExplosionFX, TGLObjectPreEffect)
public:
    TGLBExplosionFX();
    ~TGLBExplosionFX() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "ExplosionFx"; }
    static std::string FriendlyDescription() { return "Explosion FX"; }

    // Back to idle: disabled, no step, no faces. The owner's mesh is not rebuilt.
    void Reset();
    // Takes the owner's triangles with a direction, centre and spin per face and empties its mesh; an owner that
    // is no mesh disables the effect instead.
    void SplitIntoTriangles();
    // One frame: every face turned and moved, drawn with culling off and its direction as normal.
    void Render(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci) override;

    bool Enabled = false;
    int32_t MaxSteps() const { return maxSteps_; }
    void SetMaxSteps(int32_t value) { maxSteps_ = value; }
    float Speed() const { return speed_; }
    void SetSpeed(float value) { speed_ = value; }
    // (0, 0, 0) gives every face a direction of its own from its normal.
    TGLCoordinates3* Direction() const { return direction_.get(); }
    // Normalises value itself, then takes it.
    void SetDirection(TGLCoordinates3* value);
    int32_t Step() const { return step_; }
    int32_t FaceCount() const { return faceCount_; }

    // Three corners per face, then per face: its spin in radians about x, y and z, its unit direction, its centre.
    const TAffineVectorList& Triangles() const { return triList_; }
    const TAffineVectorList& Rotations() const { return rotList_; }
    const TAffineVectorList& Directions() const { return dirList_; }
    const TAffineVectorList& Positions() const { return posList_; }

private:
    TAffineVectorList triList_;
    TAffineVectorList rotList_;
    TAffineVectorList dirList_;
    TAffineVectorList posList_;
    // Each face's turn per frame, made from its spins once at the split.
    std::vector<TMatrix> turns_;
    int32_t faceCount_ = 0;
    float speed_ = 0;
    std::unique_ptr<TGLCoordinates3> direction_;
    int32_t maxSteps_ = 0;
    int32_t step_ = 0;
};

} // namespace vx
