/*
 * Makes the random landscape classes available to scripts: the base, the custom and fractal
 * landscapes, the tiled landscape and the archipelago, along with their event types, records and
 * texture routines. Event type information is built here before it is registered. Calls that could
 * hand the engine a bad coordinate, tile, class or height map pass through wrappers that check
 * first and then forward. The map type is registered before everything else, since the routines at
 * the end name it in their declarations.
 */
#include "script/bindings/SGLRandomHDS_imp.h"

#include "engine/scene/GLStage.h"
#include "engine/terrain/SGLRandomHDS.h"
#include "rtl/graphics/Graphics.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

namespace {

// The unit's event types are method types the engine declares without type information of their own: it is made
// here, once, under the unit's names.
const TTypeInfo* EventTypeInfo(const char* name, std::vector<TParamInfo> params, const char* resultType)
{
    // Looking the name up first makes a repeated call harmless: the existing entry is returned and
    // params are dropped.
    if (const TTypeInfo* known = FindTypeInfo(name))
        return known;
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkMethod;
    t->Name = name;
    t->Params = std::move(params);
    // A null resultType means a procedure. tSingleClamp passes nullptr and becomes mkProcedure
    // with an empty result name; tIsDefaultTile passes "Boolean" and becomes mkFunction.
    t->MethodKind = resultType != nullptr ? mkFunction : mkProcedure;
    t->ResultType = resultType != nullptr ? resultType : "";
    // Ownership moves to the type registry here, so t must not be used afterwards; callers only
    // get a pointer to look through.
    return RegisterTypeInfo(std::move(t));
}

// The flags tell how the script passes the value: pfVar by reference, pfConst as a constant, 0 as
// a plain value parameter.
TParamInfo Param(uint8_t flags, const char* paramName, const char* typeName)
{
    TParamInfo p;
    p.Flags = flags;
    p.Name = paramName;
    p.TypeName = typeName;
    return p;
}

using B = tGLBaseRandomHDS;
using R = TGLCustomRandomHDS;
using T = TGLTiledRndLandscape;

// The height map holds Size + 1 samples each way; a coordinate outside it is refused before the engine wraps or
// clamps it into the map.
void CheckPoint(const R& self, int32_t x, int32_t y)
{
    // Both ends count as inside: with Size 256 the values 0 to 256 pass, while -1 and 257 throw. x
    // is tested before y, so if both are outside the message names x.
    for (const int32_t v : {x, y})
        if (v < 0 || v > self.Size())
            throw EListError("List index out of bounds (" + std::to_string(v) + ")");
}

// Serves reads of the Height property; the check must come first, because Height itself would
// return a sample for a coordinate outside the map.
float HeightOf(TKrellSelf<R> self, int32_t x, int32_t y)
{
    CheckPoint(*self, x, y);
    return self->Height(x, y);
}

void SetHeightOf(TKrellSelf<R> self, int32_t x, int32_t y, float value)
{
    // The same check as for reading, so an index that cannot be read cannot be written either, and
    // no other sample is changed by mistake.
    CheckPoint(*self, x, y);
    self->SetHeight(x, y, value);
}

// A slave tile of the call's class (the fractal landscape is the one concrete class); an inherited call gives the
// instance itself.
R* CreateAsSlaveOf(TKrellCreation creation, TComponent* AOwner)
{
    // For an inherited call the instance exists already, so neither the class check nor AOwner
    // matters.
    if (R* self = InheritedCreateSelf<R>(creation))
        return self;
    // Without a class reference the landscape base class is assumed, which the next test refuses,
    // so a new tile is created only when the script names the fractal class.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : R::StaticClass();
    // The comparison is for the exact class: a descendant of TGLFractalHDS would be refused too,
    // because the line below creates TGLFractalHDS itself and the script would get a different
    // class from the one it asked for.
    if (wanted != TGLFractalHDS::StaticClass())
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    return R::CreateAsSlave<TGLFractalHDS>(AOwner);
}

// The tiled landscape's members work on the tile the script names, and on the camera it follows.
template <void (T::*M)(tLandTile*&)> void OnTileOf(TKrellSelf<T> self, TGLCustomRandomHDS*& aLandTile)
{
    // The result is dropped, as the call is there for its check of the pointer. The member then
    // receives the script's own variable by reference, so it may also change which tile the
    // variable names.
    Referenced(aLandTile);
    (self.Self->*M)(aLandTile);
}

void CameraPositionOf(TKrellSelf<T> self, int32_t& TileX, int32_t& TileZ)
{
    // The camera is checked before the engine works out the tile position from it; TileX and TileZ
    // are left as they were if the check throws.
    Referenced(self->Camera());
    self->CameraPosition(TileX, TileZ);
}

// The archipelago's own tile maker, which its class keeps for the tiled landscape's use.
struct TArchipelagoAccess : TGLFractalArchipelago {
    using TGLFractalArchipelago::ComputeLandTile;
};

// The using-declaration in TArchipelagoAccess only opens access. A member pointer taken through it
// still has the type of the class that declared the function, so it applies to an ordinary
// archipelago and needs no cast of the object.
void ComputeLandTileOf(TKrellSelf<TGLFractalArchipelago> self, int32_t aX, int32_t aZ, TGLCustomRandomHDS*& NewLandTile)
{
    (self.Self->*&TArchipelagoAccess::ComputeLandTile)(aX, aZ, NewLandTile);
}

// A map of the fractal holds (2^aDepth + 1)² samples, indexed [x][z]; a script's map of another size or with
// rows of other lengths is refused with its size before the engine fills it. A depth above the largest is left to
// the engine's own check.
void FractalOfScriptMap(int32_t aDepth, int32_t aSeed, int32_t aAmplitude, float aRoughness, bool aCyclic,
                        tMapOfSingle& z, float& MinZ, float& MaxZ)
{
    // Above the largest depth nothing is computed here, which also keeps the shift below within
    // the width of size_t.
    if (aDepth <= MaxLandscapeDepth) {
        // Depth 3 gives (1 << 3) + 1 = 9, so 9 rows of 9 samples; depth 0 gives 2. A negative
        // depth takes 1 instead, because shifting by a negative count is undefined.
        const size_t edge = aDepth < 0 ? 1 : (size_t{1} << aDepth) + 1;
        // Both messages below end with this text. For 8 rows at depth 3 the error reads: the
        // height map has 8 rows, aDepth 3 needs 9 × 9 samples.
        const std::string needed = "aDepth " + std::to_string(aDepth) + " needs " + std::to_string(edge) + " × " +
                                   std::to_string(edge) + " samples";
        // The row count is compared first, so that the loop below can index z[i] up to edge
        // without leaving the map.
        if (z.size() != edge)
            throw EInvalidOperation("FractalMiddlePointHDS: the height map has " + std::to_string(z.size()) +
                                    " rows, " + needed);
        // Rows are separate dynamic arrays and may differ in length, so each one is measured;
        // checking the first alone would let a shorter later row through.
        for (size_t i = 0; i < edge; ++i)
            if (z[i].size() != edge)
                throw EInvalidOperation("FractalMiddlePointHDS: row " + std::to_string(i) + " of the height map has " +
                                        std::to_string(z[i].size()) + " samples, " + needed);
    }
    // z, MinZ and MaxZ are passed on by reference, so the results land in the script's own
    // variables.
    FractalMiddlePointHDS(aDepth, aSeed, aAmplitude, aRoughness, aCyclic, z, MinZ, MaxZ);
}

// The map type of the fractal's routines, which the unit's table does not list: an array of rows of Singles. The
// rows have a type of their own: TSingleArray names a static array in later units.
void RegisterMapType()
{
    // The type is looked up in the global definitions, so if it is there already neither of the
    // two names is registered again.
    if (GlobalDefinitionList->FindClassDef("tMapOfSingle") != nullptr)
        return;
    // The row type has to come first, because the map type names it as its element type.
    RegisterDynamicArrayType("tMapOfSingleRow", "Single");
    RegisterDynamicArrayType("tMapOfSingle", "tMapOfSingleRow");
}

} // namespace

void RegisterSGLRandomHDS(TBindingUnit& u)
{
    RegisterMapType();
    u.IntConstant("VerticalScalingFactor", VerticalScalingFactor);

    // An event that returns a value: the handler gets the sender, the point, its height and its
    // normal, and answers with a colour vector.
    u.RttiType(EventTypeInfo("tOnDrawTexture",
                             {Param(pfConst, "Sender", "tGLBaseRandomHDS"), Param(0, "x", "Integer"),
                              Param(0, "y", "Integer"), Param(0, "z", "Double"), Param(0, "Normal", "TVector")},
                             "TColorVector"));
    // The clamp events return nothing; a handler answers by changing x and y, which is why both
    // are var parameters here.
    u.RttiType(EventTypeInfo("tSingleClamp", {Param(pfVar, "x", "Single"), Param(pfVar, "y", "Single")}, nullptr));
    u.RttiType(EventTypeInfo("tIntegerClamp", {Param(pfVar, "x", "Integer"), Param(pfVar, "y", "Integer")}, nullptr));
    // Scripts may use either name for a tile. The wrappers rely on the same identity when they
    // pass a TGLCustomRandomHDS pointer to members that take tLandTile.
    u.Alias("tLandTile", "TGLCustomRandomHDS");
    // aLandscape is the only var parameter, so a handler can hand a tile back through it, while x,
    // z and Seed are mere inputs.
    u.RttiType(EventTypeInfo("tOnCreateLandTile",
                             {Param(0, "x", "Integer"), Param(0, "z", "Integer"), Param(0, "Seed", "Integer"),
                              Param(pfVar, "aLandscape", "TGLCustomRandomHDS")},
                             nullptr));
    u.RttiType(EventTypeInfo("tIsDefaultTile", {Param(0, "x", "Integer"), Param(0, "z", "Integer")}, "Boolean"));

    // The four erosion records are described by field names and types alone. TLandTileInfo below
    // also ties each field to its C++ member, so a change to that struct has to be followed here.
    u.Record("TSeaErosion").Field("Enabled", "boolean").Field("BeachHeight", "single");
    u.Record("TRainErosion").Field("Enabled", "boolean").Field("ErosionRate", "single").Field("DepositRate", "single");
    u.Record("TLifeErosion").Field("Enabled", "boolean").Field("Robustness", "single");
    u.Record("TFractionErosion").Field("Enabled", "boolean").Field("Slope", "single");
    // Passed whole by LandTileInfo: the host's layout.
    u.Record<TLandTileInfo>("TLandTileInfo")
        .Field("x", "integer", &TLandTileInfo::x)
        .Field("z", "integer", &TLandTileInfo::z)
        .Field("State", "THeightDataState", &TLandTileInfo::State);
    u.Record("TSteps").Field("Enabled", "boolean").Field("Count", "integer");
    {
        auto& c = u.Class<B>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Property<&B::LightColor, &B::SetLightColor>("LightColor", "tColorVector");
        c.Property<&B::LightDirection, &B::SetLightDirection>("LightDirection", "TVector");
        c.Property<&B::OnDrawTexture, &B::SetOnDrawTexture>("OnDrawTexture", "tOnDrawTexture");
    }
    {
        auto& c = u.Class<R>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        // Bound to the wrapper because a tile's class depends on how the script made the call,
        // which only the TKrellCreation record tells.
        c.Method<&CreateAsSlaveOf>("constructor CreateAsSlave(AOwner:TComponent); virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&R::BoundaryX>("function BoundaryX:integer;");
        c.Method<&R::BoundaryZ>("function BoundaryZ:integer;");
        c.Method<&R::Interpolate>("function Interpolate(x,y:single):single;");
        c.Method<&R::Normal>("function Normal(Position:tVector):tVector;");
        // PointInMap has an integer and a single version. Without the cast the compiler could not
        // tell which one is meant, and each version needs its own declaration marked overload.
        c.Method<static_cast<bool (R::*)(int32_t, int32_t) const>(&R::PointInMap)>(
            "function PointInMap(const x,y:integer):boolean; overload;");
        c.Method<static_cast<bool (R::*)(float, float) const>(&R::PointInMap)>(
            "function PointInMap(const x,y:single):boolean; overload;");
        c.Method<&R::Scale>("function Scale:TGLCoordinates;");
        c.Method<&R::StandardisedHeight>("function StandardisedHeight(const x,y:integer):single;");
        c.Method<&R::XMoveBoundary>("function XMoveBoundary:single;");
        c.Method<&R::ZMoveBoundary>("function ZMoveBoundary:single;");
        // Bound as abstract, since this class only declares the parameterless build; TGLFractalHDS
        // binds its own version of it further down.
        c.Abstract<static_cast<void (R::*)()>(&R::BuildHeightField)>(
            "procedure BuildHeightField; overload; virtual; abstract;");
        c.Method<&R::BuildLandscape>("procedure BuildLandscape;");
        c.Method<static_cast<void (R::*)()>(&R::BuildLightMap)>("procedure BuildLightMap; overload;");
        c.Method<static_cast<void (R::*)(const TVector&)>(&R::BuildLightMap)>(
            "procedure BuildLightMap(const aLightDirection:tVector); overload;");
        c.Method<&R::BuildNormals>("procedure BuildNormals;");
        c.Method<&R::BuildTexture>("procedure BuildTexture;");
        c.Method<&R::ClearHeightField>("procedure ClearHeightField;");
        c.Method<&R::ClearLightMap>("procedure ClearLightMap;");
        // The coordinates are var parameters, so the corrected values come back in the script's
        // own variables; the casts again choose between the integer and the single version.
        c.Method<static_cast<void (R::*)(int32_t&, int32_t&) const>(&R::ConstrainCoordinates)>(
            "procedure ConstrainCoordinates(var x,y:integer); overload;");
        c.Method<static_cast<void (R::*)(float&, float&) const>(&R::ConstrainCoordinates)>(
            "procedure ConstrainCoordinates(var x,y:single); overload;");
        c.Method<&R::DoCyclicBoundaries>("procedure DoCyclicBoundaries;");
        c.Method<&R::DoErosionByFraction>("procedure DoErosionByFraction;");
        c.Method<&R::DoErosionByLife>("procedure DoErosionByLife;");
        c.Method<&R::DoErosionByRain>("procedure DoErosionByRain;");
        c.Method<&R::DoErosionBySea>("procedure DoErosionBySea;");
        c.Method<&R::DoSea>("procedure DoSea;");
        c.Method<&R::DoSteps>("procedure DoSteps;");
        // As the default property, land[x, y] goes through HeightOf and an assignment through
        // SetHeightOf, so both get the range check.
        c.IndexedProperty<&HeightOf, &SetHeightOf>("Property Height[x,y:integer]:single; Default;");
        c.Property<&R::KeepNormals, &R::SetKeepNormals>("KeepNormals", "boolean");
        c.Property<&R::LandTileInfo, &R::LandTileInfo>("LandTileInfo", "TLandTileInfo");
        c.Property<&R::MaxHeight, nullptr>("MaxHeight", "single");
        c.Property<&R::MinHeight, nullptr>("MinHeight", "single");
        c.Property<&R::RangeHeight, nullptr>("RangeHeight", "single");
        c.Property<&R::Size, nullptr>("Size", "integer");
        c.Property<&R::Task, nullptr>("Task", "string");
        c.Property<&R::TaskProgress, nullptr>("TaskProgress", "integer");
    }
    {
        using F = TGLFractalHDS;
        auto& c = u.Class<F>();
        c.Constructor<TComponent*>("constructor Create(AOwner:tComponent); override;");
        // This version takes depth, seed and amplitude from the call; the one after it takes no
        // arguments and overrides the abstract declaration of the ancestor.
        c.Method<static_cast<void (F::*)(int32_t, int32_t, int32_t)>(&F::BuildHeightField)>(
            "procedure BuildHeightField(const aDepth,aSeed,aAmplitude:integer); overload;");
        c.Method<static_cast<void (F::*)()>(&F::BuildHeightField)>("procedure BuildHeightField; overload; override;");
    }
    u.Record("TRelativeCoordinate").Field("dx", "integer").Field("dz", "integer");
    {
        auto& c = u.Class<T>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&T::LandtileCount>("function LandtileCount:integer;");
        c.Method<&T::TileDistance>("function TileDistance(const x1,z1,x2,z2:integer):single;");
        c.Method<&T::TileDistanceSquared>("function TileDistanceSquared(const x1,z1,x2,z2:integer):integer;");
        c.Method<&T::XMoveBoundary>("function XMoveBoundary:single;");
        c.Method<&T::ZMoveBoundary>("function ZMoveBoundary:single;");
        // One template serves all three Apply calls; the engine's member is its template argument,
        // so the tile check is written once.
        c.Method<&OnTileOf<&T::ApplyLighting>>("procedure ApplyLighting(var aLandTile: tLandTile);");
        c.Method<&OnTileOf<&T::ApplyTexture>>("procedure ApplyTexture(var aLandTile: tLandTile);");
        c.Method<&OnTileOf<&T::ApplyTopography>>("procedure ApplyTopography(var aLandTile: tLandTile);");
        c.Method<&CameraPositionOf>("procedure CameraPosition(var TileX, TileZ:integer);");
        c.Method<&T::CleanUp>("procedure CleanUp;");
        c.Method<static_cast<void (T::*)(int32_t&, int32_t&) const>(&T::ConstrainCoordinates)>(
            "procedure ConstrainCoordinates(var x,z:integer); overload;");
        c.Method<static_cast<void (T::*)(float&, float&) const>(&T::ConstrainCoordinates)>(
            "procedure ConstrainCoordinates(var x,z:single); overload;");
        c.Method<&T::FindLandTile>("procedure FindLandTile(const x,z:single; var TileX,TileZ:integer);");
        c.Method<&T::Initialize>("procedure Initialize(const ax,az:single); virtual;");
        c.Method<&T::Update>("procedure Update;");
        // Bound as an event although it answers a question: its type tIsDefaultTile returns a
        // Boolean for a tile's x and z.
        c.Event<&T::IsDefaultTile>("IsDefaultTile", "tIsDefaultTile");
        c.Property<&T::LandTileSize, nullptr>("LandTileSize", "integer");
        c.Event<&T::OnCreateLandTile>("OnCreateLandTile", "tOnCreateLandTile");
        c.Property<&T::Task, nullptr>("Task", "string");
        c.Property<&T::TaskProgress, nullptr>("TaskProgress", "integer");
        c.Property<&T::MapUpdating, nullptr>("MapUpdating", "boolean");
    }
    {
        using A = TGLFractalArchipelago;
        auto& c = u.Class<A>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        // The wrapper is needed because the class does not offer ComputeLandTile publicly; the var
        // parameter is the pointer reference through which the new tile comes back.
        c.Method<&ComputeLandTileOf>(
            "procedure ComputeLandTile(const aX,aZ: integer;var NewLandTile:tLandTile); override;");
    }

    // CallerOwns marks the returned bitmap as belonging to the script that asked for it, which
    // then has to free it.
    u.Routine<CallerOwns<&LoadJPGtexture>>("function LoadJPGtexture(const JpgName:string):tBitmap;");
    // The default noise of 0.05 stands in the declaration text, so a script may leave the second
    // argument out.
    u.Routine<&NoisyColor>("function NoisyColor(const Color:tColor;const Noise:single=0.05): TColorVector;");
    u.Routine<&TextureGreen>("function TextureGreen(const x,y:integer):tColorVector;");
    u.Routine<&TextureBlue>("function TextureBlue(const x,y:integer):tColorVector;");
    u.Routine<&TextureSand>("function TextureSand(const x, y: integer): tColorVector;");
    u.Routine<&TextureBrownSoil>("function TextureBrownSoil(const x, y: integer): tColorVector;");
    u.Routine<&TextureDarkGreen>("function TextureDarkGreen(const x, y: integer): tColorVector;");
    u.Routine<&TextureDarkGray>("function TextureDarkGray(const x, y: integer): tColorVector;");
    u.Routine<&TextureWhite>("function TextureWhite(const x, y: integer): tColorVector;");
    // Bound to the checking wrapper under the engine routine's name, so a script cannot reach the
    // engine's fill with a map of the wrong size.
    u.Routine<&FractalOfScriptMap>("procedure FractalMiddlePointHDS(const aDepth, aSeed,aAmplitude: integer; const "
                                   "aRoughness:single; aCyclic:boolean; var z:tMapOfSingle; var MinZ,MaxZ:single);");
    u.Routine<&InitializeRandomGenerator>("procedure InitializeRandomGenerator(const Seed:integer);");
    u.Routine<&PrimerNull>("procedure PrimerNull(var z:tMapOfSingle);");
    u.Routine<&PrimerIsland>("procedure PrimerIsland(LowZ,HighZ:single;var z:tMapOfSingle);");
}

void SGLRandomHDS_impInitialization()
{
    // The function is passed, not called: the registry decides when it runs and supplies the
    // TBindingUnit it fills.
    RunBindingUnit("SGLRandomHDS_imp", RegisterSGLRandomHDS);
}

void SGLRandomHDS_impFinalization()
{
    FinishBindingUnit("SGLRandomHDS_imp");
}

} // namespace vx
