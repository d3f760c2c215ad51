/*
 * Opens the Perlin octaves, the 1D and 2D generators, the height source and its thread class to
 * scripts. Where the engine reads or writes an octave's lattice without a size of its own to go
 * by, a wrapper stands in between: NeedCells checks the cells a read will touch, and Filled sizes
 * the lattice before a generator writes it. Other wrappers check the objects a script passes in,
 * hold the pool lock while a tile is prepared, and turn the preparation log into a string list.
 * RegisterGLPerlin ties these wrappers and the plain engine members to their Pascal declarations.
 */
#include "script/bindings/GLPerlin_imp.h"

#include "engine/terrain/GLPerlin.h"
#include "rtl/ClassesStrings.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLHeightData_imp.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vx {

namespace {

using O2 = TGL2DPerlinOctav;

// Takes a double because the callers pass coordinates; the message shows it cut to a whole number,
// so 7.9 is reported as 7.
[[noreturn]] void RaiseIndex(double index)
{
    throw EListError("List index out of bounds (" + std::to_string(static_cast<int64_t>(index)) + ")");
}

// Whether the lattice holds rows r .. r + rows - 1 and columns c .. c + columns - 1.
void NeedCells(const O2& o, double x, double y, int32_t columns, int32_t rows)
{
    // The negated tests are true for NaN as well as for negative numbers, so no negative, NaN or
    // infinite coordinate reaches the casts to size_t below.
    if (!(x >= 0) || !(y >= 0) || !std::isfinite(x) || !std::isfinite(y))
        RaiseIndex(!(x >= 0) ? x : y);
    // The block starts at the cell that holds the point: x = 2.7 with two columns needs columns 2
    // and 3, so each row must have at least 4 values.
    const auto c = static_cast<size_t>(std::trunc(x));
    const auto r = static_cast<size_t>(std::trunc(y));
    // The row count must be checked before the loop, which indexes Values[k]. With y = 3.5 and
    // four rows, rows 3 to 6 are needed, so the lattice must have at least 7.
    if (r + static_cast<size_t>(rows) > o.Values.size())
        RaiseIndex(y);
    // Rows are separate arrays and may differ in length, so each one in the block is checked.
    for (size_t k = r; k < r + static_cast<size_t>(rows); ++k)
        if (c + static_cast<size_t>(columns) > o.Values[k].size())
            RaiseIndex(x);
}

// The octave's reads from scripts stay inside its lattice.
double GetDataOf(TKrellSelf<O2> self, int32_t X, int32_t Y)
{
    NeedCells(*self, X, Y, 1, 1);
    return self->GetData(X, Y);
}

double GetDataSmoothedOf(TKrellSelf<O2> self, int32_t X, int32_t Y)
{
    // The 3 by 3 block starts at X, Y and is not centred on it, so 0, 0 is a valid position.
    NeedCells(*self, X, Y, 3, 3);
    return self->GetDataSmoothed(X, Y);
}

double GetCosineOf(TKrellSelf<O2> self, double X, double Y)
{
    // The cosine blend needs the cell and its next neighbour in both directions.
    NeedCells(*self, X, Y, 2, 2);
    return self->GetCosine(X, Y);
}

double GetCubicOf(TKrellSelf<O2> self, double X, double Y)
{
    // The cubic blend needs four cells in each direction, counted from the cell that holds the
    // point.
    NeedCells(*self, X, Y, 4, 4);
    return self->GetCubic(X, Y);
}

// Picks the wrapper by the octave's own Interpolation, so that the block checked fits the blend
// used: 2 by 2 for cosine, 4 by 4 for cubic. Any other kind goes to the engine's GetPerling.
double GetPerlingOf(TKrellSelf<O2> self, double X, double Y)
{
    if (self->Interpolation == pi_Cosine)
        return GetCosineOf(self, X, Y);
    if (self->Interpolation == pi_cubic)
        return GetCubicOf(self, X, Y);
    return self->GetPerling(X, Y);
}

// The generators write the rows they find: a lattice of the octave's size first.
template <void (O2::*M)()> void Filled(TKrellSelf<O2> self)
{
    // A negative size must stop here, as the casts below would turn it into a huge count.
    if (self->Width < 0 || self->Height < 0)
        throw EInvalidOperation("The octave has no size");
    // Replaces earlier contents with zeros. The 3 spare cells serve the widest read: with a Width
    // of 8 a row has 11 values, so a cubic read starting in column 7 still finds columns 7 to 10.
    self->Values.assign(static_cast<size_t>(self->Height) + 3, T1DPerlinArray(static_cast<size_t>(self->Width) + 3));
    (self.Self->*M)();
}

void MakeBitmapOf(TKrellSelf<TGL2DPerlin> self, TBitmap* Param)
{
    self->MakeBitmap(&Referenced(Param));
}

void SetHeightDataOf(TKrellSelf<TGL2DPerlin> self, THeightData* heightData)
{
    ForgetBoundMemory(heightData);
    self->SetHeightData(&Referenced(heightData));
}

void StartPreparingDataOf(TKrellSelf<TGLPerlinHDS> self, THeightData* heightData)
{
    THeightData& tile = ScriptOwnTile(*self, heightData);
    // The named lock object lives until the function returns, so it spans the StartPreparingData
    // call; the tile is resolved before it is taken.
    TScriptPoolLock pool(*self);
    self->StartPreparingData(&tile);
}

// The preparation log as a string list of the source's, refreshed at each read; lists of sources that are gone
// are dropped then.
TStrings* LinesOf(TKrellSelf<TGLPerlinHDS> self)
{
    // Guards the map, which all height sources share. The map owns the lists, so the returned
    // pointer is borrowed and must not be freed by the caller.
    static std::mutex lock;
    static std::map<const TGLPerlinHDS*, std::unique_ptr<TStringList>> lists;
    std::lock_guard guard(lock);
    std::erase_if(lists, [](const auto& entry) { return !IsLiveInstance(entry.first); });
    // The first read of a source adds an empty entry, filled just below; later reads return the
    // same list object.
    std::unique_ptr<TStringList>& list = lists[self.Self];
    if (!list)
        list = std::make_unique<TStringList>();
    // Without this a second read of a three-line log would give six lines. It also means that what
    // a script adds to the list is gone at the next read and never reaches the log.
    list->Clear();
    for (const std::string& line : self->Lines())
        list->Add(line);
    return list.get();
}

// The tile threads run their bodies themselves; a script reaches only threads that have started.
template <class T> void RefuseOnStartedThread(TKrellSelf<T> self)
{
    // Both branches throw, so the call never returns normally; the thread's state only chooses the
    // exception text.
    if (self->Started())
        throw EThread("Cannot call Execute on a running or finished thread");
    throw EThread("A tile thread is started by its height source only");
}

} // namespace

void RegisterGLPerlin(TBindingUnit& u)
{
    u.RttiType<TGLPerlinInterpolation>();

    {
        using C = TGLBasePerlinOctav;
        auto& c = u.Class<C>();
        // Bound as abstract here; the 2D octave and the 2D generator register their own Generate
        // lines further down.
        c.Abstract<&C::Generate>("Procedure Generate; dynamic; abstract;");
        c.Property<&C::Interpolation, &C::Interpolation>("Interpolation", "TGLPerlinInterpolation");
        c.Property<&C::Smoothing, &C::Smoothing>("Smoothing", "TGLPerlinInterpolation");
        c.Property<&C::Amplitude, &C::Amplitude>("Amplitude", "Double");
        c.Property<&C::Scale, &C::Scale>("Scale", "Double");
    }
    {
        using C = TGLBasePerlin;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Abstract<&C::Generate>("Procedure Generate; dynamic; abstract;");
        // The null setter makes Octaves read-only by index.
        c.IndexedProperty<&C::Octaves, nullptr, &C::OctaveCount>(
            "Property Octaves[index : Integer]:TGLBasePerlinOctav; Default;");
    }
    u.Class<TGL1DPerlin>().Method<&TGL1DPerlin::GetPerlinValue_1D>("Function GetPerlinValue_1D(X : Double) : Double;");
    {
        auto& c = u.Class<O2>();
        c.Method<&GetCosineOf>("Function GetCosine(X, Y : Double) : Double;");
        c.Method<&GetCubicOf>("Function GetCubic(X, Y : Double) : Double;");
        c.Method<&GetDataOf>("Function GetData(X, Y : Integer) : Double;");
        c.Method<&GetDataSmoothedOf>("Function GetDataSmoothed(X, Y : Integer) : Double;");
        c.Method<&GetPerlingOf>("Function GetPerling(X, Y : Double) : Double;");
        // Generate goes directly to the octave; only the three generators below pass through
        // Filled, which gives them a fresh lattice.
        c.Method<&O2::Generate>("Procedure Generate; override;");
        c.Method<&Filled<&O2::Generate_CubicInterpolate>>("Procedure Generate_CubicInterpolate;");
        c.Method<&Filled<&O2::Generate_NonInterpolated>>("Procedure Generate_NonInterpolated;");
        c.Method<&Filled<&O2::Generate_SmoothInterpolate>>("Procedure Generate_SmoothInterpolate;");
    }
    {
        using C = TGL2DPerlin;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Method<&C::GetPerlinValue_2D>("Function GetPerlinValue_2D(X, Y : Double) : Double;");
        c.Method<&C::Generate>("Procedure Generate; override;");
        c.Method<&MakeBitmapOf>("Procedure MakeBitmap(Param : TBitmap);");
        c.Method<&SetHeightDataOf>("Procedure SetHeightData(heightData : THeightData);");
    }
    {
        using C = TGLPerlinHDS;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Method<&StartPreparingDataOf>("procedure StartPreparingData(heightData : THeightData); override;");
        c.Method<&C::WaitFor>("procedure WaitFor;");
        c.Property<&C::LinesChanged, &C::SetLinesChanged>("LinesChanged", "Boolean");
        // The getter is the wrapper, not an engine member, because the declared type is TStrings
        // while the source yields plain strings.
        c.Property<&LinesOf, nullptr>("Lines", "TStrings");
    }
    {
        using C = TGLPerlinHDSThread;
        auto& c = u.Class<C>();
        c.Method<&RefuseOnStartedThread<C>>("procedure Execute; override;");
        c.Method<&C::OpdateOutSide>("Procedure OpdateOutSide;");
    }
}

void GLPerlin_impInitialization()
{
    RunBindingUnit("GLPerlin_imp", RegisterGLPerlin);
}

void GLPerlin_impFinalization()
{
    FinishBindingUnit("GLPerlin_imp");
}

} // namespace vx
