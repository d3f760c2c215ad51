// The Perlin generators, their octaves and the Perlin height source with its tile threads, and the unit's
// registration.
#include "engine/terrain/GLPerlin.h"

#include "engine/terrain/EngineTerrainUnitSections.h"
#include "rtl/Math.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"
#include "rtl/graphics/Graphics.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

namespace vx {

// Builds height tiles from sums of noise octaves and hands them to the terrain. The source sets up
// a two-dimensional generator for a tile; the generator sizes its octaves, each octave fills a
// lattice of smoothed random values, and the octaves' interpolated values are added up into the
// tile's samples. This runs on the calling thread, or on a worker when two or more threads are
// permitted. Settings must precede the octave count, and Generate must precede any read of the
// lattices. Tiles and threads are shared under the pool lock, the preparation log under its own.
void GLPerlinInitialization()
{
    RegisterClass(TGLPerlinHDS::StaticClass());
}

void GLPerlinFinalization()
{
    UnRegisterClass(TGLPerlinHDS::StaticClass());
}

namespace {

// Distance between the start values of neighbouring lattice rows when YStep is 1.
constexpr int32_t cRowStride = 789507;

// Adds modulo 2^32 through unsigned arithmetic, since signed overflow is undefined: 2147483647 + 1
// gives -2147483648. Only the low 32 bits of b count.
int32_t WrapAdd(int32_t a, int64_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace

// ---- Octaves ----

void TGL2DPerlinOctav::Generate()
{
    // Every value starts at 0, so a Smoothing mode without a case below leaves a flat lattice of
    // the full size, which can still be read.
    Values.assign(static_cast<size_t>(Height) + 3, T1DPerlinArray(static_cast<size_t>(Width) + 3, 0.0));
    switch (Smoothing) {
    case pi_simple:
        Generate_NonInterpolated();
        break;
    case pi_Smoothed:
        Generate_SmoothInterpolate();
        break;
    case pi_cubic:
        Generate_CubicInterpolate();
        break;
    default:
        break;
    }
}

// The raw noise goes straight into the lattice, without the extra border that the smoothing
// variants read.
void TGL2DPerlinOctav::Generate_NonInterpolated()
{
    for (int32_t i = 0; i < Height + 3; ++i) {
        // The start depends on YStart + i, not on either alone, so tiles that share a lattice row
        // compute the same values for it. YStart 8 with i 0 and YStart 0 with i 8 both give XStart
        // + 8 * 789507 when YStep is 1.
        const int32_t x = WrapAdd(XStart, WrapMul(WrapMul(WrapAdd(YStart, i), YStep), RowStride));
        Perlin_Random1DStrip(x, Width + 3, XStep, Amplitude, Values[static_cast<size_t>(i)].data());
    }
}

void TGL2DPerlinOctav::NoiseStrip(int32_t row, int32_t width, double* res) const
{
    // Starts one column left of and one row above the lattice, because the smoothing windows need
    // neighbours before the first value.
    const int32_t x =
        WrapAdd(WrapAdd(XStart, -1), WrapMul(WrapMul(WrapAdd(WrapAdd(YStart, -1), row), YStep), RowStride));
    Perlin_Random1DStrip(x, width, XStep, Amplitude, res);
}

// Each output row needs three noise rows, so a rolling window of three is kept and only one new
// row is computed per pass.
void TGL2DPerlinOctav::Generate_SmoothInterpolate()
{
    // A three-wide window over Width + 3 results needs two more columns: Width + 5.
    const int32_t stripWidth = Width + 5;
    std::array<T1DPerlinArray, 3> window;
    for (size_t k = 0; k < 3; ++k) {
        window[k].resize(static_cast<size_t>(stripWidth));
        NoiseStrip(static_cast<int32_t>(k), stripWidth, window[k].data());
    }
    for (int32_t i = 0; i < Height + 3; ++i) {
        // The window is a ring whose oldest row moves with i. At i = 1 the slots are taken in the
        // order 1, 2, 0 and hold noise rows 1, 2, 3, slot 0 having been refilled at the end of
        // pass 0.
        const size_t top = static_cast<size_t>(i) % 3;
        Smooth_Interpolate_Strip(window[top].data(), window[(top + 1) % 3].data(), window[(top + 2) % 3].data(),
                                 Values[static_cast<size_t>(i)].data(), Width + 3);
        // The row that leaves the window is replaced by the one three below it.
        NoiseStrip(i + 3, stripWidth, window[top].data());
    }
}

// Same rolling scheme as the smooth variant, but with four rows, and three extra columns for a
// window four wide.
void TGL2DPerlinOctav::Generate_CubicInterpolate()
{
    const int32_t stripWidth = Width + 6;
    std::array<T1DPerlinArray, 4> window;
    for (size_t k = 0; k < 4; ++k) {
        window[k].resize(static_cast<size_t>(stripWidth));
        NoiseStrip(static_cast<int32_t>(k), stripWidth, window[k].data());
    }
    for (int32_t i = 0; i < Height + 3; ++i) {
        const size_t top = static_cast<size_t>(i) % 4;
        Cubic_Interpolate_Strip(window[top].data(), window[(top + 1) % 4].data(), window[(top + 2) % 4].data(),
                                window[(top + 3) % 4].data(), Values[static_cast<size_t>(i)].data(), Width + 3);
        // Overwrites the oldest row only after it has been used: pass 0 puts noise row 4 into slot
        // 0, which pass 1 reads as its last row.
        NoiseStrip(i + 4, stripWidth, window[top].data());
    }
}

// Both indexes are range-checked and raise when outside the lattice, unlike the direct indexing in
// GetCosine and GetCubic.
double TGL2DPerlinOctav::GetData(int32_t X, int32_t Y) const
{
    return Values.at(static_cast<size_t>(Y)).at(static_cast<size_t>(X));
}

// Weighted mean of the 3 by 3 block whose top-left corner is (X, Y), so the result is centred on
// (X + 1, Y + 1). The weights add up to 1: four corners at 1/16, four sides at 1/8 and the centre
// at 1/4.
double TGL2DPerlinOctav::GetDataSmoothed(int32_t X, int32_t Y) const
{
    const auto row = [&](int32_t r) { return Values.at(static_cast<size_t>(Y + r)).data() + X; };
    const double* b1 = row(0);
    const double* b2 = row(1);
    const double* b3 = row(2);
    Assert(X >= 0 && static_cast<size_t>(X) + 3 <= Values[0].size());
    return (b1[0] + b1[2] + b3[0] + b3[2]) / 16 + (b1[1] + b3[1] + b2[0] + b2[2]) / 8 + b2[1] / 4;
}

// Blends along the upper and lower edges of the cell, then between those two results. Indexes are
// unchecked, so X and Y must not be negative and the cell's right and lower neighbours must exist.
double TGL2DPerlinOctav::GetCosine(double X, double Y) const
{
    const auto c = static_cast<size_t>(Trunc(X));
    const auto r = static_cast<size_t>(Trunc(Y));
    const double fx = X - static_cast<double>(c);
    const double fy = Y - static_cast<double>(r);
    const double top = CosineBlend(Values[r][c], Values[r][c + 1], fx);
    const double bottom = CosineBlend(Values[r + 1][c], Values[r + 1][c + 1], fx);
    return CosineBlend(top, bottom, fy);
}

// Averages one horizontal blend along row r + 1 and one vertical blend along column c + 1, rather
// than blending a full 4 by 4 block. It reads up to c + 3 and r + 3, which is what the three spare
// rows and columns are for: with Width 256 and Scale 32 there are 11 columns, and sample 255 falls
// in cell 7 and reads up to column 10, the last.
double TGL2DPerlinOctav::GetCubic(double X, double Y) const
{
    const auto c = static_cast<size_t>(Trunc(X));
    const auto r = static_cast<size_t>(Trunc(Y));
    const double fx = X - static_cast<double>(c);
    const double fy = Y - static_cast<double>(r);
    const T1DPerlinArray& row = Values[r + 1];
    const double h = CubicBlend(row[c], row[c + 1], row[c + 2], row[c + 3], fx);
    const double v = CubicBlend(Values[r][c + 1], Values[r + 1][c + 1], Values[r + 2][c + 1], Values[r + 3][c + 1], fy);
    return (v + h) / 2;
}

double TGL2DPerlinOctav::GetPerling(double X, double Y) const
{
    switch (Interpolation) {
    case pi_Cosine:
        return GetCosine(X, Y);
    case pi_cubic:
        return GetCubic(X, Y);
    default:
        return 0;
    }
}

// ---- Generators ----

void TGLBasePerlin::Publish(TPublisher& p)
{
    using O = TGLBasePerlin;
    p.Property("Smoothing", &O::Smoothing, &O::SetSmoothing);
    p.Property("Interpolation", &O::Interpolation, &O::SetInterpolation);
    p.Property("Persistence", &O::Persistence, &O::SetPersistence);
    p.Property("Number_Of_Octaves", &O::Number_Of_Octaves, &O::SetNumber_Of_Octaves);
}

// Octaves copy the persistence, interpolation and smoothing when they are created, so those must
// be set first. Octaves already present keep their copies, while scales are renewed for all. New
// octaves have no lattice until Generate runs.
void TGLBasePerlin::SetNumber_Of_Octaves(int32_t value)
{
    if (value == numberOfOctaves_)
        return;
    numberOfOctaves_ = value;
    // A generator without octaves keeps just the number.
    if (CreateOctave() == nullptr)
        return;
    const size_t count = static_cast<size_t>(std::max(value, 0));
    while (octaves_.size() < count) {
        std::unique_ptr<TGLBasePerlinOctav> octave = CreateOctave();
        // Octave k, counted from 1, gets persistence to the power k: 0.4 gives 0.4, 0.16, 0.064.
        // Zero is handled apart so that its logarithm is never taken.
        const auto k = static_cast<long double>(octaves_.size() + 1);
        octave->Amplitude =
            persistence_ != 0 ? static_cast<double>(expl(logl(static_cast<long double>(persistence_)) * k)) : 0;
        octave->Interpolation = interpolation_;
        octave->Smoothing = smoothing_;
        octaves_.push_back(std::move(octave));
    }
    octaves_.resize(count);
    // Walks from the last octave to the first, doubling each time: three octaves get scales 4, 2,
    // 1. The first is thus the coarsest and, with a persistence between 0 and 1, the strongest.
    double scale = 1;
    for (size_t i = octaves_.size(); i-- > 0;) {
        octaves_[i]->Scale = scale;
        scale *= 2;
    }
}

double TGLBasePerlin::PerlinNoise_1D(double x) const
{
    const int64_t whole = Trunc(x);
    const double t = x - static_cast<double>(whole);
    const auto n = static_cast<int32_t>(whole);
    // Neighbours are offset in unsigned arithmetic, so they wrap at the ends of the 32-bit range.
    const auto r = [n](int32_t d) { return Perlin_Random1(static_cast<int32_t>(static_cast<uint32_t>(n) + d)); };
    switch (interpolation_) {
    case pi_none:
        return 0;
    case pi_simple:
        return r(0);
    case pi_linear:
        return LinearBlend(r(0), r(1), t);
    case pi_Cosine:
        return CosineBlend(r(0), r(1), t);
    case pi_cubic:
        return CubicBlend(r(-1), r(0), r(1), r(2), t);
    case pi_Smoothed:
        break;
    }
    throw Exception("TGLBasePerlin.PerlinNoise_1D, Interpolation not implemented!");
}

double TGLBasePerlin::PerlinNoise2D(double x, double y) const
{
    if (interpolation_ == pi_simple)
        return Perlin_Random2(static_cast<int32_t>(Trunc(x)), static_cast<int32_t>(Trunc(y)));
    return PerlinNoise_1D(x);
}

double TGL1DPerlin::GetPerlinValue_1D(double X) const
{
    double sum = 0;
    for (int32_t i = 0; i < Number_Of_Octaves(); ++i)
        sum += (i * Persistence()) * PerlinNoise_1D((2.0 * i) * X);
    return sum;
}

std::unique_ptr<TGLBasePerlinOctav> TGL2DPerlin::CreateOctave() const
{
    return std::make_unique<TGL2DPerlinOctav>();
}

double TGL2DPerlin::GetPerlinValue_2D(double X, double Y) const
{
    double sum = 0;
    for (int32_t i = 0; i < Number_Of_Octaves(); ++i)
        sum += (i * Persistence()) * PerlinNoise2D((2.0 * i) * X, (2.0 * i) * Y);
    return sum;
}

void TGL2DPerlin::Generate()
{
    for (const std::unique_ptr<TGLBasePerlinOctav>& base : octaves_) {
        // The cast holds because CreateOctave makes no other class here.
        auto* octave = static_cast<TGL2DPerlinOctav*>(base.get());
        const double s = octave->Scale;
        // One lattice step covers s samples, so size and start shrink by the scale: 256 samples at
        // scale 32 need 8 cells, and XStart 256 becomes 8.
        octave->Width = Ceil(Width / s);
        octave->Height = Ceil(Height / s);
        octave->XStart = static_cast<int32_t>(Round(XStart / s));
        octave->YStart = static_cast<int32_t>(Round(YStart / s));
        octave->XStep = XStep;
        octave->YStep = YStep;
        octave->RowStride = cRowStride;
        octave->Generate();
    }
}

// Guards the unchecked lattice reads in OctaveSum. Only sizes are compared, so after a change of
// start or step the caller has to run Generate again.
void TGL2DPerlin::CheckGenerated() const
{
    for (const std::unique_ptr<TGLBasePerlinOctav>& base : octaves_) {
        const auto* octave = static_cast<const TGL2DPerlinOctav*>(base.get());
        const double s = octave->Scale;
        const auto rows = static_cast<size_t>(std::max(Ceil(Height / s), 0)) + 3;
        const auto columns = static_cast<size_t>(std::max(Ceil(Width / s), 0)) + 3;
        // At least three rows are demanded first, so Values[0] exists by the time its size is
        // read.
        if (octave->Values.size() < rows || octave->Values[0].size() < columns)
            throw Exception("TGL2DPerlin: the octaves are not generated");
    }
}

double TGL2DPerlin::OctaveSum(int32_t x, int32_t y) const
{
    double sum = 0;
    for (const std::unique_ptr<TGLBasePerlinOctav>& base : octaves_) {
        const auto* octave = static_cast<const TGL2DPerlinOctav*>(base.get());
        const double s = octave->Scale;
        sum += octave->GetPerling(x / s, y / s);
    }
    return sum;
}

void TGL2DPerlin::MakeBitmap(TBitmap* Param)
{
    CheckGenerated();
    Param->SetPixelFormat(pf8bit);
    Param->SetSize(Width, Height);
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* line = Param->ScanLine(y);
        // Maps a sum of 0 to mid-grey and keeps the low byte: 0.1 gives 153, while 0.7 gives 306
        // and wraps to 50.
        for (int32_t x = 0; x < Width; ++x)
            line[x] = static_cast<uint8_t>(static_cast<uint64_t>(Round((OctaveSum(x, y) + 0.5) * 255)));
    }
}

void TGL2DPerlin::SetHeightData(THeightData* heightData)
{
    CheckGenerated();
    heightData->Allocate(hdtSmallInt);
    int16_t* sample = heightData->SmallIntData();
    // Counted in 64 bits so that squaring the tile size cannot overflow. Samples are written
    // without gaps, so rows line up with the tile's only when Width equals its Size, as the source
    // arranges.
    const int64_t capacity = static_cast<int64_t>(heightData->Size()) * heightData->Size();
    int64_t written = 0;
    for (int32_t y = 0; y < Height && written < capacity; ++y)
        for (int32_t x = 0; x < Width && written < capacity; ++x, ++written)
            *sample++ = static_cast<int16_t>(static_cast<uint64_t>(Round(OctaveSum(x, y) * 256 * 100)));
}

// ---- Tile threads ----

TGLPerlinHDSThread::TGLPerlinHDSThread(TGLPerlinHDS* source, THeightData* tile, std::unique_ptr<TGL2DPerlin> perlin)
    : source_(source), perlin_(std::move(perlin))
{
    SetHeightData(tile);
}

TGLPerlinHDSThread::~TGLPerlinHDSThread()
{
    // Waits here, while source_ and perlin_ still exist, because Execute uses them.
    TerminateAndWait();
}

// Any exception is caught, so the tile still leaves the preparing state and WaitFor does not wait
// for it forever.
void TGLPerlinHDSThread::Execute()
{
    THeightData* tile = HeightData();
    bool generated = false;
    try {
        perlin_->Generate();
        perlin_->SetHeightData(tile);
        generated = true;
    } catch (...) {
        // Out of memory for the lattice: the tile ends without data.
    }
    // The lattices are released before the tile is reported, not when the thread object is
    // eventually freed.
    perlin_.reset();
    tile->SetDataState(generated ? hdsReady : hdsNone);
    Synchronize([this] { Finish(); });
}

void TGLPerlinHDSThread::Finish()
{
    // A tile being destroyed has terminated the thread and clears the link itself.
    if (Terminated())
        return;
    THeightData* tile = HeightData();
    if (tile == nullptr || tile->Owner() == nullptr)
        return;
    // Both links are cut under the pool lock, so no holder of that lock sees just one of them
    // cleared. The empty tile link is also what lets FreeFinishedThreads drop this thread.
    source_->Data()->LockList();
    tile->SetThread(nullptr);
    SetHeightData(nullptr);
    source_->Data()->UnlockList();
}

// ---- The Perlin source ----

TGLPerlinHDS::TGLPerlinHDS(TComponent* AOwner) : THeightDataSource(AOwner)
{
    // With one thread, StartPreparingData generates tiles on the calling thread; a value of 2 or
    // more switches to workers.
    SetMaxThreads(1);
}

TGLPerlinHDS::~TGLPerlinHDS()
{
    BeginDestruction();
    Clear();
    TPoolLock pool(this);
    // Destroying the threads waits for them, and it happens here because they still point to this
    // source.
    threads_.clear();
}

void TGLPerlinHDS::Publish(TPublisher& p)
{
    using O = TGLPerlinHDS;
    p.Property("Interpolation", &O::Interpolation, &O::SetInterpolation);
    p.Property("Smoothing", &O::Smoothing, &O::SetSmoothing);
    p.Property("Persistence", &O::Persistence, &O::SetPersistence);
    p.Property("Number_Of_Octaves", &O::Number_Of_Octaves, &O::SetNumber_Of_Octaves);
    p.Property("MaxPoolSize", &O::MaxPoolSize, &O::SetMaxPoolSize);
    p.Property("XStart", &O::XStart, &O::SetXStart);
    p.Property("YStart", &O::YStart, &O::SetYStart);
}

void TGLPerlinHDS::FreeFinishedThreads()
{
    // An ended thread whose tile is still linked is kept, since the tile may refer to it until
    // Finish or the tile's destruction clears the link.
    std::erase_if(threads_, [](const std::unique_ptr<TGLPerlinHDSThread>& thread) {
        return thread->Finished() && thread->HeightData() == nullptr;
    });
}

void TGLPerlinHDS::StartPreparingData(THeightData* heightData)
{
    TPoolLock pool(this);
    FreeFinishedThreads();
    heightData->SetDataState(hdsPreparing);
    auto perlin = std::make_unique<TGL2DPerlin>(nullptr);
    perlin->Width = heightData->Size();
    perlin->Height = heightData->Size();
    perlin->XStart = heightData->XLeft() + xStart_;
    perlin->YStart = heightData->YTop() + yStart_;
    perlin->SetInterpolation(interpolation_);
    perlin->SetSmoothing(smoothing_);
    perlin->SetPersistence(persistence_);
    // Comes after the other three settings, which the new octaves copy. The defaults, 6 octaves at
    // 0.4, give scales from 32 down to 1.
    perlin->SetNumber_Of_Octaves(numberOfOctaves_);
    // Built now because the generator may be moved into a thread below.
    const std::string line = "Prepared Perlin (" + std::to_string(perlin->XStart) + "," +
                             std::to_string(perlin->YStart) + ") size " + std::to_string(heightData->Size());
    if (MaxThreads() < 2) {
        perlin->Generate();
        perlin->SetHeightData(heightData);
        heightData->SetDataState(hdsReady);
    } else {
        auto thread = std::make_unique<TGLPerlinHDSThread>(this, heightData, std::move(perlin));
        // Linked before the start, so that Finish cannot clear the link first and have it set
        // again afterwards.
        heightData->SetThread(thread.get());
        thread->Start();
        threads_.push_back(std::move(thread));
    }
    std::lock_guard lines(linesLock_);
    lines_.push_back(line);
    linesChanged_ = true;
}

void TGLPerlinHDS::WaitFor()
{
    for (;;) {
        bool finished = true;
        {
            // The lock is held for the scan alone and released before the sleep, so that workers
            // and Finish can take it in between.
            TPoolLock pool(this);
            FreeFinishedThreads();
            for (int i = 0; i < pool->Count() && finished; ++i) {
                auto* tile = static_cast<THeightData*>(pool->Items(i));
                // An empty slot counts as done. A worker sets the state before its Finish runs, so
                // this loop can end with that step still queued.
                finished = tile == nullptr || tile->DataState() == hdsReady || tile->DataState() == hdsNone;
            }
        }
        if (finished)
            return;
        // Workers hand Finish to the main thread, so when that thread is the one waiting it has to
        // serve the queue itself.
        if (IsMainThread())
            CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> TGLPerlinHDS::Lines() const
{
    std::lock_guard lines(linesLock_);
    return lines_;
}

bool TGLPerlinHDS::LinesChanged() const
{
    std::lock_guard lines(linesLock_);
    return linesChanged_;
}

// Each prepared tile sets the flag; a reader passes false once it has taken the lines.
void TGLPerlinHDS::SetLinesChanged(bool value)
{
    std::lock_guard lines(linesLock_);
    linesChanged_ = value;
}

} // namespace vx
