// A square sheet of water of unit size in the local XZ plane: rain drops and requested ripples kick a grid of
// heights, a damped wave step spreads them at a fixed simulation frequency, and a mask picture can keep dry areas
// out of the sheet.
#pragma once

#include "engine/scene/GLStage.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

enum TGLWaterPlaneOption { wpoTextured };
using TGLWaterPlaneOptions = TSet<TGLWaterPlaneOption>;
VX_ENUM_TYPE(TGLWaterPlaneOption, "wpoTextured")
VX_SET_TYPE(TGLWaterPlaneOptions, TGLWaterPlaneOption)

// The water, simulated on Resolution × Resolution cells (cell i = a × Resolution + b, a the outer index along X, b
// the inner one along Z) and drawn as quad strips over the cells the mask leaves wet.
class TGLWaterPlane : public TGLStageObject {
    VX_CLASS(TGLWaterPlane, TGLStageObject)
public:
    explicit TGLWaterPlane(TComponent* AOwner);
    ~TGLWaterPlane() override;
    static void Publish(TPublisher& p);

    // Active directly, RainTimeInterval, RainForce and Viscosity through their setters, then the node's state.
    void Assign(TPersistent* Source) override;
    // Rain, then as many simulation steps as the time asks, at most MaximumCatchupIterations + 1 of each.
    void DoProgress(const TProgressTimes& progressTime) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    void BuildList(TRenderContextInfo& rci) override;

    // A kick of RainForce at an interior cell (0 < X, Y < Resolution − 1); nothing on the border.
    void CreateRippleAtGridPos(int32_t X, int32_t Y);
    // The kick at the cell under an absolute position.
    void CreateRippleAtWorldPos(const TVector& pos);
    void CreateRippleAtWorldPos(float x, float y, float z);
    // A kick at a random cell at least two cells inside the border.
    void CreateRippleRandom();
    // Calm water, the mask's dry cells locked and the strips laid out around them.
    void Reset();

    bool Active() const { return active_; }
    void SetActive(bool value) { active_ = value; }
    // Milliseconds between drops; values outside 0 … 1000000 are ignored, 0 stops the rain.
    int32_t RainTimeInterval() const { return rainTimeInterval_; }
    void SetRainTimeInterval(int32_t value);
    // Values outside 0 … 1e6 are ignored.
    float RainForce() const { return rainForce_; }
    void SetRainForce(float value);
    // Values outside 0 … 1 are ignored.
    float Viscosity() const { return viscosity_; }
    void SetViscosity(float value);
    float Elastic() const { return elastic_; }
    void SetElastic(float value) { elastic_ = value; }
    // Values below 16 become 16; the grid is rebuilt. Values above 4096 raise EPropertyError and change nothing.
    int32_t Resolution() const { return resolution_; }
    void SetResolution(int32_t value);
    TGLWaterPlaneOptions Options() const { return options_; }
    void SetOptions(TGLWaterPlaneOptions value);
    TPicture* Mask() const { return mask_.get(); }
    void SetMask(TPicture* value);
    // Steps a second; values below 1 become 1, and the simulation countdown restarts at 0.
    float SimulationFrequency() const { return simulationFrequency_; }
    void SetSimulationFrequency(float value);
    int32_t MaximumCatchupIterations() const { return maximumCatchupIterations_; }
    void SetMaximumCatchupIterations(int32_t value) { maximumCatchupIterations_ = value; }
    // Seconds the last simulation step took.
    float LastIterationStepTime() const { return lastIterationStepTime_; }

    // The grid as it stands, for inspection: heights, velocities, dry cells, the strips' vertex indices, and the
    // seconds left until the next drop and the next simulation step.
    const std::vector<float>& Heights() const { return heights_; }
    const std::vector<float>& Velocities() const { return velocities_; }
    const std::vector<uint8_t>& Locks() const { return locks_; }
    const std::vector<std::vector<uint32_t>>& Strips() const { return strips_; }
    float RainCountdown() const { return rainCountdown_; }
    float SimulationCountdown() const { return simulationCountdown_; }

private:
    void InitResolution();
    void IterComputeVelocity();
    void IterComputePositions();
    void IterComputeNormals();
    void Iterate();
    void MaskChanged(TObject* Sender);

    bool active_ = true;
    int32_t rainTimeInterval_ = 500;
    float rainForce_ = 5000;
    float viscosity_ = 0.99f;
    float elastic_ = 10;
    int32_t resolution_ = 64;
    TGLWaterPlaneOptions options_{wpoTextured};
    std::unique_ptr<TPicture> mask_;
    float simulationFrequency_ = 100;
    int32_t maximumCatchupIterations_ = 1;
    float lastIterationStepTime_ = 0;
    float rainCountdown_ = 0;
    float simulationCountdown_ = 0;

    std::vector<float> heights_;
    std::vector<float> velocities_;
    std::vector<uint8_t> locks_;
    std::vector<TAffineVector> vertices_;
    std::vector<TAffineVector> normals_;
    std::vector<TTexPoint> texCoords_;
    std::vector<std::vector<uint32_t>> strips_;
};

} // namespace vx
