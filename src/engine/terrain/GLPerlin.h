// Perlin value-noise generators (one- and two-dimensional, with their octaves) and the height source that fills
// each terrain tile from a two-dimensional generator, at once or on a thread of the tile's own.
#pragma once

#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/GLPerlinBase.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

class TBitmap;

enum TGLPerlinInterpolation { pi_none, pi_simple, pi_linear, pi_Smoothed, pi_Cosine, pi_cubic };
VX_ENUM_TYPE(TGLPerlinInterpolation, "pi_none", "pi_simple", "pi_linear", "pi_Smoothed", "pi_Cosine", "pi_cubic")

class TGLBasePerlinOctav : public TObject {
    VX_CLASS(TGLBasePerlinOctav, TObject)
public:
    virtual void Generate() = 0;

    double Amplitude = 0;
    double Scale = 0;
    TGLPerlinInterpolation Interpolation = pi_none;
    TGLPerlinInterpolation Smoothing = pi_none;
};

// One octave's lattice: Height + 3 rows of Width + 3 values, so that the cubic read around any cell stays inside.
class TGL2DPerlinOctav : public TGLBasePerlinOctav {
    VX_CLASS(TGL2DPerlinOctav, TGLBasePerlinOctav)
public:
    void Generate() override;
    void Generate_NonInterpolated();
    void Generate_SmoothInterpolate();
    void Generate_CubicInterpolate();
    double GetData(int32_t X, int32_t Y) const;
    double GetDataSmoothed(int32_t X, int32_t Y) const;
    double GetCosine(double X, double Y) const;
    double GetCubic(double X, double Y) const;
    // The octave's value between lattice points by its Interpolation: cosine or cubic, 0 for every other mode.
    double GetPerling(double X, double Y) const;

    T2DPerlinArray Values;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t XStart = 0;
    int32_t YStart = 0;
    int32_t XStep = 0;
    int32_t YStep = 0;
    int32_t RowStride = 0;

private:
    // The lattice value of column c and row r counted from (XStart - 1, YStart - 1), times the amplitude.
    void NoiseStrip(int32_t row, int32_t width, double* res) const;
};

class TGLBasePerlin : public TComponent {
    VX_CLASS(TGLBasePerlin, TComponent)
public:
    explicit TGLBasePerlin(TComponent* AOwner) : TComponent(AOwner) {}
    static void Publish(TPublisher& p);

    virtual void Generate() = 0;
    // "TGLBasePerlin.PerlinNoise_1D, Interpolation not implemented!" for pi_Smoothed.
    double PerlinNoise_1D(double x) const;
    double PerlinNoise2D(double x, double y) const;

    TGLPerlinInterpolation Smoothing() const { return smoothing_; }
    void SetSmoothing(TGLPerlinInterpolation value) { smoothing_ = value; }
    TGLPerlinInterpolation Interpolation() const { return interpolation_; }
    void SetInterpolation(TGLPerlinInterpolation value) { interpolation_ = value; }
    double Persistence() const { return persistence_; }
    // Existing octaves keep their amplitudes.
    void SetPersistence(double value) { persistence_ = value; }
    int32_t Number_Of_Octaves() const { return numberOfOctaves_; }
    void SetNumber_Of_Octaves(int32_t value);
    int32_t OctaveCount() const { return static_cast<int32_t>(octaves_.size()); }
    TGLBasePerlinOctav* Octaves(int32_t index) const { return octaves_.at(static_cast<size_t>(index)).get(); }

protected:
    // A new octave of the generator's class; nil for a generator without octaves.
    virtual std::unique_ptr<TGLBasePerlinOctav> CreateOctave() const { return nullptr; }

    std::vector<std::unique_ptr<TGLBasePerlinOctav>> octaves_;

private:
    TGLPerlinInterpolation smoothing_ = pi_cubic;
    TGLPerlinInterpolation interpolation_ = pi_Cosine;
    double persistence_ = 0;
    int32_t numberOfOctaves_ = 0;
};

class TGL1DPerlin : public TGLBasePerlin {
    VX_CLASS(TGL1DPerlin, TGLBasePerlin)
public:
    explicit TGL1DPerlin(TComponent* AOwner) : TGLBasePerlin(AOwner) {}
    void Generate() override {}
    double GetPerlinValue_1D(double X) const;
};

class TGL2DPerlin : public TGLBasePerlin {
    VX_CLASS(TGL2DPerlin, TGLBasePerlin)
public:
    explicit TGL2DPerlin(TComponent* AOwner) : TGLBasePerlin(AOwner) {}
    void Generate() override;
    double GetPerlinValue_2D(double X, double Y) const;
    // Width × Height bytes, one per pixel; the bitmap is made 8 bits per pixel. Both need Generate first.
    void MakeBitmap(TBitmap* Param);
    // Width × Height small integers into a tile without samples yet, row by row; a tile too small for them gets
    // as many as it holds.
    void SetHeightData(THeightData* heightData);

    int32_t Width = 256;
    int32_t Height = 256;
    int32_t XStart = 0;
    int32_t YStart = 0;
    int32_t XStep = 1;
    int32_t YStep = 1;

protected:
    std::unique_ptr<TGLBasePerlinOctav> CreateOctave() const override;

private:
    // Raises when an octave's lattice is smaller than the generator's size at its scale.
    void CheckGenerated() const;
    // The sum of every octave's interpolated value at the generator's sample (x, y).
    double OctaveSum(int32_t x, int32_t y) const;
};

class TGLPerlinHDS;

// Generates one tile; its finishing step runs on the main thread and is skipped once the tile's destruction has
// terminated the thread.
class TGLPerlinHDSThread : public THeightDataThread {
    VX_CLASS(TGLPerlinHDSThread, THeightDataThread)
public:
    TGLPerlinHDSThread(TGLPerlinHDS* source, THeightData* tile, std::unique_ptr<TGL2DPerlin> perlin);
    ~TGLPerlinHDSThread() override;
    void OpdateOutSide() {}

protected:
    void Execute() override;

private:
    void Finish();

    TGLPerlinHDS* source_;
    std::unique_ptr<TGL2DPerlin> perlin_;
};

class TGLPerlinHDS : public THeightDataSource {
    VX_CLASS(TGLPerlinHDS, THeightDataSource)
public:
    explicit TGLPerlinHDS(TComponent* AOwner);
    ~TGLPerlinHDS() override;
    static void Publish(TPublisher& p);

    void StartPreparingData(THeightData* heightData) override;
    // Returns when every pooled tile is ready or has no data, serving the synchronize queue on the main thread.
    void WaitFor();
    int32_t Width() override { return 0; }
    int32_t Height() override { return 0; }

    TGLPerlinInterpolation Interpolation() const { return interpolation_; }
    void SetInterpolation(TGLPerlinInterpolation value) { interpolation_ = value; }
    TGLPerlinInterpolation Smoothing() const { return smoothing_; }
    void SetSmoothing(TGLPerlinInterpolation value) { smoothing_ = value; }
    double Persistence() const { return persistence_; }
    void SetPersistence(double value) { persistence_ = value; }
    int32_t Number_Of_Octaves() const { return numberOfOctaves_; }
    void SetNumber_Of_Octaves(int32_t value) { numberOfOctaves_ = value; }
    int32_t XStart() const { return xStart_; }
    void SetXStart(int32_t value) { xStart_ = value; }
    int32_t YStart() const { return yStart_; }
    void SetYStart(int32_t value) { yStart_ = value; }

    // The preparation log, appended on the worker: a copy taken under its lock.
    std::vector<std::string> Lines() const;
    bool LinesChanged() const;
    void SetLinesChanged(bool value);

private:
    // Frees the tile threads that have ended; under the pool lock.
    void FreeFinishedThreads();

    TGLPerlinInterpolation interpolation_ = pi_Cosine;
    TGLPerlinInterpolation smoothing_ = pi_cubic;
    double persistence_ = 0.4;
    int32_t numberOfOctaves_ = 6;
    int32_t xStart_ = 0;
    int32_t yStart_ = 0;
    mutable std::mutex linesLock_;
    std::vector<std::string> lines_;
    bool linesChanged_ = false;
    // Every tile thread started and not yet freed; guarded by the pool lock.
    std::vector<std::unique_ptr<TGLPerlinHDSThread>> threads_;
};

} // namespace vx
