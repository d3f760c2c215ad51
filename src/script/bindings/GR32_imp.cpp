/*
 * Makes the raster library's bitmap, its base classes, samplers, colour and geometry routines
 * usable from scripts. Registration first adds the plain types that the declarations name, then
 * constants, types, classes and routines. Pixel pointers are the delicate part: each one given to
 * a script is recorded in a locked table under its bitmap and registered as bound memory, and a
 * pointer coming back is checked against that record and the bitmap's current pixel serial. Canvas
 * ids are looked up in the handle table before drawing. Start-up has to register, then parse the
 * declarations, then retype the handle parameters, in that order.
 */
#include "script/bindings/GR32_imp.h"

#include "raster/GR32.h"
#include "rtl/graphics/HandleTable.h"
#include "rtl/SysUtils.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace vx {

// A canvas or bitmap id at a position declared HDC or HBITMAP. The names stay unregistered, as other units read them
// as the fallback class type too: registration checks the position as that type, and the unit's start-up then has
// the machine pass it as the Cardinal it holds.
struct THandleId {
    // The bare number as the script holds it; LiveCanvas looks it up before a drawing call uses
    // it.
    uint32_t Value = 0;
};
template <> struct TKrellHostType<THandleId> {
    // The type that registration compares with the declared HDC or HBITMAP. PassHandlesAsCardinals
    // later changes the parsed parameters, not this constant.
    static constexpr int32_t Id = typeCLASS;
    static constexpr int32_t Shape = 0;
};

namespace {

// ---- pixel memory handed to scripts

// What one bitmap has handed out of its pixel block (PixelsSerial): whole runs to the end (Bits, PixelPtr) from the
// smallest offset given, and single rows (ScanLine). A grant holds only while the bitmap keeps that very block, which
// the bitmap's serial tells however the block went (a script's call or the engine's own resize, load or free).
struct TPixelGrant {
    // Compared for equality only: a serial that differs from the bitmap's makes the whole grant
    // void.
    uint64_t Serial = 0;
    // The first pixel of the block at the time of the grant; offsets are counted from here. It is
    // null in a new entry, which makes HandOutPixels fill the entry in.
    const TColor32* Base = nullptr;
    // Width and height in pixels, copied when the grant begins, so that offsets are split into
    // rows by the layout the pointers were given for.
    int32_t Width = 0;
    int32_t Height = 0;
    // A pixel offset, not bytes. SIZE_MAX stands for no run given, as no offset inside a block
    // reaches it.
    size_t WholeFrom = SIZE_MAX;
    // Row numbers given out singly. A set, so asking for the same row twice leaves one entry.
    std::set<int32_t> Rows;
};

// Held only briefly and never around a call into the bound-memory registry, which calls back into it.
struct TPixelGrants {
    std::mutex Lock;
    std::map<const TBitmap32*, TPixelGrant> Grants;
    // The table size at which the next clean-up runs; HandOutPixels moves it after each one.
    size_t PruneAt = 64;
};

// One table for the process, built at the first call. Callers take its lock themselves, as the
// reference alone protects nothing.
TPixelGrants& PixelGrants()
{
    static TPixelGrants grants;
    return grants;
}

// The bytes handed out from pixel offset first on, in one run to the end of what was granted: granted rows one after
// another, up to the whole run. Zero for an offset the grant does not cover.
// Counting stops once needed bytes are reached, so that a check walks only the rows it asks about.
size_t GrantedBytesFrom(const TPixelGrant& g, size_t first, size_t needed)
{
    // Take a bitmap 10 wide and 5 high with rows 2 and 3 granted, first = 25 and needed = 80. Row
    // 2 moves end to 30 (20 bytes), row 3 to 40 (60 bytes), row 4 is not granted, so the answer is
    // 60 and the caller sees that 80 are not covered.
    const size_t width = static_cast<size_t>(g.Width);
    const size_t total = width * static_cast<size_t>(g.Height);
    size_t end = first;
    // The answer can exceed needed, because a step takes a whole row or run: with needed = 4 the
    // same walk stops after row 2 and answers 20. A first at or past the total, or a needed of 0,
    // gives 0. A width of 0 makes the total 0, so the divisions below are not reached.
    while (end < total && (end - first) * sizeof(TColor32) < needed) {
        // The run to the end is tested before the rows, as it settles the rest of the block in one
        // step.
        if (end >= g.WholeFrom)
            end = total;
        else if (g.Rows.count(static_cast<int32_t>(end / width)) != 0)
            end = (end / width + 1) * width;
        else
            break;
    }
    return (end - first) * sizeof(TColor32);
}

// The bytes from p that bitmap has handed out of the pixels it holds now; zero for anything else.
size_t GrantedBytesAt(const TPixelGrants& all, const TBitmap32& bitmap, const void* p, size_t needed)
{
    // The caller has to hold the table's lock, since the entry is read through an iterator. The
    // serial is compared before any address, so a pointer into a block the bitmap has given up is
    // refused even where the numbers would fit.
    const auto at = all.Grants.find(&bitmap);
    if (p == nullptr || at == all.Grants.end() || at->second.Serial != bitmap.PixelsSerial())
        return 0;
    const TPixelGrant& g = at->second;
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(g.Base);
    // The subtraction is unsigned and would wrap for an address below the base, so that case goes
    // first. The remainder test refuses addresses inside a pixel: base + 6 fails, base + 100 is
    // pixel 25.
    if (address < base || (address - base) % sizeof(TColor32) != 0)
        return 0;
    return GrantedBytesFrom(g, (address - base) / sizeof(TColor32), needed);
}

// The registry's question for a pixel block it holds: whether the live bitmap still holds it, and its extent now.
bool HoldsPixels(const TObject* owner, const void* start, size_t& extent)
{
    // A null owner or one of another class gives null here and is answered with false.
    const auto* bitmap = dynamic_cast<const TBitmap32*>(owner);
    if (bitmap == nullptr)
        return false;
    // Takes the table's lock itself, so the registry must not be called by code that holds it:
    // std::mutex does not let a thread lock it twice.
    TPixelGrants& all = PixelGrants();
    std::lock_guard lock(all.Lock);
    // The extent works both ways: on entry it is the number of bytes asked about, on return the
    // number covered from start, which may be more or fewer. An answer of 0 means the block is no
    // longer held.
    extent = GrantedBytesAt(all, *bitmap, start, extent);
    return extent > 0;
}

// Records p (nil passes) as handed out, a run to the end or row y alone, and registers it with the bound memory,
// so that other units' routines taking pointers accept it while the bitmap keeps these pixels.
void* HandOutPixels(const TBitmap32& bitmap, const TColor32* p, bool whole, int32_t y)
{
    // A nil pointer leaves no grant and no registration behind.
    if (p == nullptr)
        return nullptr;
    TPixelGrants& all = PixelGrants();
    {
        // This inner block ends the lock before the registration below, which may call HoldsPixels
        // and so lock the table again.
        std::lock_guard lock(all.Lock);
        // Entries of destroyed bitmaps stay until the table reaches PruneAt. The next limit is
        // twice what survives, at least 64: with 50 live entries it becomes 100, with 20 it stays
        // 64. Doubling keeps a table of many live bitmaps from being walked at each call.
        if (all.Grants.size() >= all.PruneAt) {
            std::erase_if(all.Grants, [](const auto& entry) { return !IsLiveInstance(entry.first); });
            all.PruneAt = std::max<size_t>(64, all.Grants.size() * 2);
        }
        // Creates an empty entry for a bitmap seen for the first time. It comes after the
        // clean-up, so the reference cannot be to an entry that the clean-up removes.
        TPixelGrant& g = all.Grants[&bitmap];
        // A new serial or base means a new block, so runs and rows recorded for the earlier one
        // are dropped together. Keeping them would let old grants count for pixels that were never
        // handed out.
        if (g.Serial != bitmap.PixelsSerial() || g.Base != bitmap.Bits()) {
            g = TPixelGrant();
            g.Serial = bitmap.PixelsSerial();
            g.Base = bitmap.Bits();
            g.Width = bitmap.Width();
            g.Height = bitmap.Height();
        }
        // Only the smallest offset is needed, since a run reaches to the end: PixelPtr at offset
        // 25 and then Bits gives 0, and a later PixelPtr at 25 leaves it at 0.
        if (whole)
            g.WholeFrom = std::min(g.WholeFrom, static_cast<size_t>(p - g.Base));
        else
            g.Rows.insert(y);
    }
    // Bytes from p to the end of the block, or of one row. With 10 by 5 pixels and p at pixel 25,
    // that is 200 - 100 = 100 bytes; a single row is 40. The width is widened to size_t first, so
    // the product is not worked out in 32-bit signed arithmetic.
    const size_t extent = whole ? static_cast<size_t>(bitmap.Width()) * bitmap.Height() * sizeof(TColor32) -
                                      static_cast<size_t>(p - bitmap.Bits()) * sizeof(TColor32)
                                : static_cast<size_t>(bitmap.Width()) * sizeof(TColor32);
    // The bitmap goes along as owner and HoldsPixels as the question to ask, so the extent given
    // here is not the last word: a later check follows the bitmap's present state.
    RegisterBoundMemory(p, extent, &bitmap, &HoldsPixels);
    // The constness is only this function's view of the block; scripts write through the pointer,
    // for example with SetPixelT.
    return const_cast<TColor32*>(p);
}

// The resizing functions answer whether the size changed.
bool SetSizeOf(TKrellSelf<TCustomMap> self, int32_t NewWidth, int32_t NewHeight)
{
    // The old size is read before the call, as the comparison afterwards is the only source of the
    // answer: 10 by 5 set to 10 by 5 gives false, set to 5 by 10 gives true.
    const int32_t width = self->Width(), height = self->Height();
    self->SetSize(NewWidth, NewHeight);
    return self->Width() != width || self->Height() != height;
}

// Works like SetSizeOf, with the new size taken from the source object by the library.
bool SetSizeFromOf(TKrellSelf<TCustomMap> self, TPersistent* Source)
{
    const int32_t width = self->Width(), height = self->Height();
    self->SetSizeFrom(Source);
    return self->Width() != width || self->Height() != height;
}

// ---- handles

// The canvas a script's id names; anything else draws nothing and raises.
HDC LiveCanvas(THandleId id)
{
    // The id must name an object of the canvas kind. The drawing adapters call this while building
    // their arguments, so a wrong id raises before the library starts to draw.
    if (HandleObject(id.Value, THandleKind::Canvas) == nullptr)
        throw EOSError("Invalid handle");
    return id.Value;
}

// The handle positions of the unit's definitions of name in the class, passed as Cardinals.
void PassHandlesAsCardinals(const char* className, const char* name)
{
    // Works on parsed definitions: it reads the type names the parser stored, so the pending
    // declarations have to be parsed before the call.
    const TKrellClassDefinition* owner = GlobalDefinitionList->FindClassDef(className);
    // A name such as Draw has several overloads, and each is visited; those without a handle
    // parameter match no type name below and stay as they are.
    for (TKrellDefinition* found : GlobalDefinitionList->FindDefs(name, dkMethod, owner))
        if (auto* d = dynamic_cast<TKrellMethodDefinition*>(found))
            for (size_t k = 0; k < d->ParamTypes.size() && k < d->ParamTypeNames.size(); ++k)
                if (SameText(d->ParamTypeNames[k], "HDC") || SameText(d->ParamTypeNames[k], "HBITMAP"))
                    d->ParamTypes[k] = typeCARDINAL;
}

// ---- types the declarations name and no unit registers for scripts

// Rectangles of floats and of fixed values, points and sizes travel by value; pointers are numbers.
void RegisterUnlistedTypes()
{
    // One field of a script record. The offset is in bytes and has to agree with the C++ struct,
    // because the record's memory is shared in that layout.
    struct TFieldLine {
        const char* Name;
        const char* Type;
        int32_t Offset;
    };
    // Registers the record under the C++ size first, as the fields are attached through the index
    // that this returns.
    auto record = [](const char* name, int32_t size, std::initializer_list<TFieldLine> fields) {
        const int32_t index = RegisterRecordType(name, size);
        for (const TFieldLine& f : fields)
            RegisterRecordTypeField(index, f.Name, f.Type, f.Offset);
    };
    // The offsets are written out as numbers and count on four-byte members without gaps, in the
    // order listed: two members fill 8 bytes, the four of a rectangle 16.
    record("TPoint", sizeof(TPoint), {{"X", "Integer", 0}, {"Y", "Integer", 4}});
    record("TSize", sizeof(TSize), {{"cx", "Integer", 0}, {"cy", "Integer", 4}});
    record("TFloatRect", sizeof(TFloatRect),
           {{"Left", "Single", 0}, {"Top", "Single", 4}, {"Right", "Single", 8}, {"Bottom", "Single", 12}});
    // The fields are declared Integer because the TFixed alias is added only after this function
    // has run; it is an alias of Integer, so the values are the same.
    record("TFixedRect", sizeof(TFixedRect),
           {{"Left", "Integer", 0}, {"Top", "Integer", 4}, {"Right", "Integer", 8}, {"Bottom", "Integer", 12}});
    // To a script these are plain addresses without an element type; the checks on them are made
    // in CheckedBitmapPixels.
    for (const char* pointer : {"PColor32", "PColor32Array"})
        RegisterTypeAlias(pointer, "Pointer");
    // A palette id of the library's table is a number.
    RegisterTypeAlias("HPALETTE", "Cardinal");
    // The bitmap's header for the platform's bitmap calls, read by value.
    record("TBitmapInfoHeader", sizeof(TBitmapInfoHeader),
           {{"biSize", "Cardinal", offsetof(TBitmapInfoHeader, biSize)},
            {"biWidth", "Integer", offsetof(TBitmapInfoHeader, biWidth)},
            {"biHeight", "Integer", offsetof(TBitmapInfoHeader, biHeight)},
            {"biPlanes", "Word", offsetof(TBitmapInfoHeader, biPlanes)},
            {"biBitCount", "Word", offsetof(TBitmapInfoHeader, biBitCount)},
            {"biCompression", "Cardinal", offsetof(TBitmapInfoHeader, biCompression)},
            {"biSizeImage", "Cardinal", offsetof(TBitmapInfoHeader, biSizeImage)},
            {"biXPelsPerMeter", "Integer", offsetof(TBitmapInfoHeader, biXPelsPerMeter)},
            {"biYPelsPerMeter", "Integer", offsetof(TBitmapInfoHeader, biYPelsPerMeter)},
            {"biClrUsed", "Cardinal", offsetof(TBitmapInfoHeader, biClrUsed)},
            {"biClrImportant", "Cardinal", offsetof(TBitmapInfoHeader, biClrImportant)}});
    // Comes after the header record, which its first field names as a type.
    record("TBitmapInfo", sizeof(TBitmapInfo),
           {{"bmiHeader", "TBitmapInfoHeader", offsetof(TBitmapInfo, bmiHeader)},
            {"bmiColors", "Cardinal", offsetof(TBitmapInfo, bmiColors)}});
}

// ---- the bitmap

void* BitsOf(TKrellSelf<TBitmap32> self)
{
    // Grants the block from pixel 0 on, so after this each pixel offset of the current block is
    // covered until the bitmap changes blocks.
    return HandOutPixels(*self.Self, self->Bits(), true, 0);
}

void* ScanLineOf(TKrellSelf<TBitmap32> self, int32_t Y)
{
    // Grants row Y only. A script that walks on into the next row passes the check only if that
    // row, or a run covering it, was handed out too.
    return HandOutPixels(*self.Self, self->ScanLine(Y), false, Y);
}

void* PixelPtrOf(TKrellSelf<TBitmap32> self, int32_t X, int32_t Y)
{
    // Grants from the pixel to the end of the block, not just to the end of its row, so a walk may
    // cross rows. The last argument is not used for whole runs.
    return HandOutPixels(*self.Self, self->PixelPtr(X, Y), true, 0);
}

// A walk through handed-out pixels: one pixel blended, the next position handed back.
void SetPixelTPtrOf(TKrellSelf<TBitmap32> self, void*& Ptr, TColor32 Value)
{
    // One pixel must be covered at Ptr, or this raises and the script's variable keeps its value.
    // The variable is written only after the blend, and the new position is checked by the next
    // call: after the last granted pixel one more call raises.
    TColor32* p = CheckedBitmapPixels(*self.Self, Ptr, 1);
    self->SetPixelT(p, Value);
    Ptr = p;
}

void SetPixelTXYOf(TKrellSelf<TBitmap32> self, int32_t X, int32_t Y, TColor32 Value)
{
    // The coordinate form of SetPixelT, in its own wrapper because the script name is shared with
    // the pointer form above.
    self->SetPixelT(X, Y, Value);
}

void DrawFromHandleOf(TKrellSelf<TBitmap32> self, const TRect& DstRect, const TRect& SrcRect, THandleId hSrc)
{
    // The source is a canvas id here, while the other Draw forms take a TBitmap32; both end in the
    // library's overloads of one name.
    self->Draw(DstRect, SrcRect, LiveCanvas(hSrc));
}

void DrawToHandleRectOf(TKrellSelf<TBitmap32> self, THandleId hDst, const TRect& DstRect, const TRect& SrcRect)
{
    self->DrawTo(LiveCanvas(hDst), DstRect, SrcRect);
}

void DrawToHandleAtOf(TKrellSelf<TBitmap32> self, THandleId hDst, int32_t DstX, int32_t DstY)
{
    self->DrawTo(LiveCanvas(hDst), DstX, DstY);
}

void TileToOf(TKrellSelf<TBitmap32> self, THandleId hDst, const TRect& DstRect, const TRect& SrcRect)
{
    self->TileTo(LiveCanvas(hDst), DstRect, SrcRect);
}

void LoadFromStreamOf(TKrellSelf<TBitmap32> self, TStream* Stream)
{
    // The library wants a stream reference where scripts pass an object pointer; Referenced turns
    // the one into the other. Saving does the same.
    self->LoadFromStream(Referenced(Stream));
}

void SaveToStreamOf(TKrellSelf<TBitmap32> self, TStream* Stream)
{
    self->SaveToStream(Referenced(Stream));
}

void LoadFromResourceIDOf(TKrellSelf<TBitmap32> self, uint32_t Instance, int32_t ResID)
{
    self->LoadFromResourceID(Instance, ResID);
}

void LoadFromResourceNameOf(TKrellSelf<TBitmap32> self, uint32_t Instance, const std::string& ResName)
{
    self->LoadFromResourceName(Instance, ResName);
}

THandleId HandleOf(TKrellSelf<TBitmap32> self)
{
    // The number is wrapped in THandleId so that the getter's type agrees with the declared HDC at
    // registration. BitmapHandleOf does this for HBITMAP.
    return {self->Handle()};
}

THandleId BitmapHandleOf(TKrellSelf<TBitmap32> self)
{
    return {self->BitmapHandle()};
}

TCanvas* CanvasOf(TKrellSelf<TBitmap32> self)
{
    return self->Canvas();
}

TRect ClipRectOf(TKrellSelf<TBitmap32> self)
{
    // A copy: changing a field of the result in a script leaves the bitmap's clipping alone, and
    // only assigning the whole property calls SetClipRect.
    return self->ClipRect();
}

TBitmapInfo BitmapInfoOf(TKrellSelf<TBitmap32> self)
{
    // Also a copy, showing the header as it was when the property was read.
    return self->BitmapInfo();
}

// Both forms take the colours as the library's array.
void SetStippleOf(TKrellSelf<TBitmap32> self, const std::vector<TColor32>& NewStipple)
{
    self->SetStipple(NewStipple);
}

// ---- routines

TColor32 Color32OfBytes(uint8_t R, uint8_t G, uint8_t B, uint8_t A)
{
    // All four bytes arrive here in each call; the default of $FF for A is part of the script
    // declaration.
    return Color32(R, G, B, A);
}

// The palette is the script's var array, handed back as the library left it.
TColor32 Color32OfPalette(uint8_t Index, std::vector<TColor32>& Palette)
{
    return Color32(Index, Palette);
}

TColor32 Gray32Of(uint8_t Intensity, uint8_t Alpha)
{
    return Gray32(Intensity, Alpha);
}

// This and the next four return int32_t, matching the declared Integer whatever width the library
// function uses.
int32_t RedOf(TColor32 Color32)
{
    return RedComponent(Color32);
}
int32_t GreenOf(TColor32 Color32)
{
    return GreenComponent(Color32);
}
int32_t BlueOf(TColor32 Color32)
{
    return BlueComponent(Color32);
}
int32_t AlphaOf(TColor32 Color32)
{
    return AlphaComponent(Color32);
}
int32_t IntensityOf(TColor32 Color32)
{
    return Intensity(Color32);
}

TFixed FixedOfInteger(int32_t I)
{
    // The int32_t argument selects the library's integer form; the Single form is bound directly
    // with Form.
    return Fixed(I);
}

TPoint PointOfIntegers(int32_t X, int32_t Y)
{
    return Point(X, Y);
}

} // namespace

// Has external linkage, unlike the helpers around it, so that other units can check pixel pointers
// too. It returns p itself when count pixels from there are covered, and raises otherwise.
uint32_t* CheckedBitmapPixels(TBitmap32& bitmap, void* p, size_t count)
{
    TPixelGrants& all = PixelGrants();
    std::lock_guard lock(all.Lock);
    // With Bits granted on 10 by 5 pixels and p at pixel 45, 5 pixels remain: a count of 5 passes
    // and 6 raises. The comparison is made in pixels against count itself, so a huge count still
    // fails even where its product with the pixel size wraps round. A count of 0 is refused
    // outright.
    if (count == 0 || GrantedBytesAt(all, bitmap, p, count * sizeof(TColor32)) / sizeof(TColor32) < count)
        throw EInvalidPointer();
    return static_cast<uint32_t*>(p);
}

namespace {

// Members the engine overloads, each form named by its own type.
template <class F> constexpr F Form(F f)
{
    // The explicit type argument makes the compiler choose one overload, which the bare name
    // cannot do as a template argument. It is constexpr because the result has to be a constant
    // there. The type must match exactly, including const and references.
    return f;
}

} // namespace

void RegisterGR32(TBindingUnit& u)
{
    // Goes first, since the lines below name TPoint, TFloatRect, PColor32 and other types that it
    // adds.
    RegisterUnlistedTypes();

    // A TColor32 is an unsigned 32-bit number, whose upper half does not fit a signed Integer; the
    // loop below therefore registers the colours as float constants.
    const std::pair<const char*, TColor32> colours[] = {
        {"clBlack32", clBlack32},         {"clDimGray32", clDimGray32}, {"clGray32", clGray32},
        {"clLightGray32", clLightGray32}, {"clWhite32", clWhite32},     {"clMaroon32", clMaroon32},
        {"clGreen32", clGreen32},         {"clOlive32", clOlive32},     {"clNavy32", clNavy32},
        {"clPurple32", clPurple32},       {"clTeal32", clTeal32},       {"clRed32", clRed32},
        {"clLime32", clLime32},           {"clYellow32", clYellow32},   {"clBlue32", clBlue32},
        {"clFuchsia32", clFuchsia32},     {"clAqua32", clAqua32},       {"clTrWhite32", clTrWhite32},
        {"clTrBlack32", clTrBlack32},     {"clTrRed32", clTrRed32},     {"clTrGreen32", clTrGreen32},
        {"clTrBlue32", clTrBlue32},
    };
    for (const auto& [name, value] : colours)
        u.FloatConstant(name, value);
    u.IntConstant("FixedOne", FixedOne);
    u.FloatConstant("FixedPI", FixedPI);
    // The long double numerator keeps this out of integer arithmetic, where the quotient would be
    // 0 for a FixedOne above 1. Multiplying a fixed value by it gives the float.
    u.ExtendedConstant("FixedToFloat", 1.0L / FixedOne);
    // The declaration of TBitmap32.Changed further down uses this name as a default value, so the
    // constant has to be there for it.
    u.FloatConstant("AREAINFO_RECT", AREAINFO_RECT);
    u.IntConstant("AREAINFO_LINE", AREAINFO_LINE);
    u.IntConstant("AREAINFO_ELLIPSE", AREAINFO_ELLIPSE);
    u.IntConstant("AREAINFO_ABSOLUTE", AREAINFO_ABSOLUTE);
    u.FloatConstant("AREAINFO_MASK", AREAINFO_MASK);

    // Each alias stands ahead of the arrays built on it, as with TColor32 here and TFixed and
    // TFloat below.
    u.Alias("TColor32", "Cardinal");
    u.ArrayType("TColor32Array", "TColor32", 0, 0);
    u.DynamicArrayType("TArrayOfColor32", "TColor32");
    u.RttiType<TColor32Component>();
    u.RttiType<TColor32Components>();
    u.ArrayType("TColor32EntryArray", "TColor32Entry", 0, 0);
    u.DynamicArrayType("TArrayOfColor32Entry", "TColor32Entry");
    u.DynamicArrayType("TPalette32", "TColor32");
    u.Alias("TFixed", "Integer");
    u.ArrayType("TFixedArray", "TFixed", 0, 0);
    u.DynamicArrayType("TArrayOfFixed", "TFixed");
    // An array of arrays names the inner array type, which is therefore registered on the line
    // before.
    u.DynamicArrayType("TArrayOfArrayOfFixed", "TArrayOfFixed");
    u.Alias("TFloat", "Single");
    u.ArrayType("TByteArray", "Byte", 0, 0);
    u.DynamicArrayType("TArrayOfByte", "Byte");
    u.ArrayType("TWordArray", "Word", 0, 0);
    u.DynamicArrayType("TArrayOfWord", "Word");
    u.ArrayType("TIntegerArray", "Integer", 0, 0);
    u.DynamicArrayType("TArrayOfInteger", "Integer");
    u.DynamicArrayType("TArrayOfArrayOfInteger", "TArrayOfInteger");
    u.ArrayType("TSingleArray", "Single", 0, 0);
    u.DynamicArrayType("TArrayOfSingle", "Single");
    u.ArrayType("TFloatArray", "TFloat", 0, 0);
    u.DynamicArrayType("TArrayOfFloat", "TFloat");
    u.ArrayType("TPointArray", "TPoint", 0, 0);
    u.DynamicArrayType("TArrayOfPoint", "TPoint");
    u.DynamicArrayType("TArrayOfArrayOfPoint", "TArrayOfPoint");
    // Element types are given by name only; the records TFloatPoint and TFixedPoint get their own
    // lines further down.
    u.ArrayType("TFloatPointArray", "TFloatPoint", 0, 0);
    u.DynamicArrayType("TArrayOfFloatPoint", "TFloatPoint");
    u.DynamicArrayType("TArrayOfArrayOfFloatPoint", "TArrayOfFloatPoint");
    u.ArrayType("TFixedPointArray", "TFixedPoint", 0, 0);
    u.DynamicArrayType("TArrayOfFixedPoint", "TFixedPoint");
    u.DynamicArrayType("TArrayOfArrayOfFixedPoint", "TArrayOfFixedPoint");
    u.RttiType<TRectRounding>();
    u.RttiType<TDrawMode>();
    u.RttiType<TCombineMode>();
    u.RttiType<TWrapMode>();
    u.RttiType<TStretchFilter>();
    u.RttiType<TPixelCombineEvent>();
    u.RttiType<TAreaChangedEvent>();

    // Registered by names alone, without a C++ struct behind it; the two point records below are
    // tied to their members instead.
    u.Record("TFixedRec").Field("Fixed", "TFixed").Field("Frac", "Word").Field("Int", "SmallInt");
    u.Record<TFloatPoint>("TFloatPoint").Field("X", "TFloat", &TFloatPoint::X).Field("Y", "TFloat", &TFloatPoint::Y);
    u.Record<TFixedPoint>("TFixedPoint").Field("X", "TFixed", &TFixedPoint::X).Field("Y", "TFixed", &TFixedPoint::Y);

    {
        using C = TNotifiablePersistent;
        auto& c = u.Class<C>();
        c.Method<&C::BeginUpdate>("procedure BeginUpdate; virtual;");
        c.Method<&C::Changed>("procedure Changed; virtual;");
        c.Method<&C::EndUpdate>("procedure EndUpdate; virtual;");
        c.Event<&C::OnChange>("OnChange", "TNotifyEvent");
    }
    {
        using C = TThreadPersistent;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Lock>("procedure Lock;");
        c.Method<&C::Unlock>("procedure Unlock;");
    }
    {
        using C = TCustomMap;
        auto& c = u.Class<C>();
        c.Method<&C::Empty>("function Empty: Boolean; virtual;");
        // The resizing calls go through wrappers because the declared Boolean is worked out by
        // comparing sizes before and after.
        c.Method<&SetSizeOf>("function SetSize(NewWidth, NewHeight: Integer): Boolean; virtual;");
        c.Method<&SetSizeFromOf>("function SetSizeFrom(Source: TPersistent): Boolean;");
        c.Method<&C::Delete>("procedure Delete; virtual;");
        c.Method<&C::Resized>("procedure Resized; virtual;");
        c.Property<&C::Height, &C::SetHeight>("Height", "Integer");
        c.Property<&C::Width, &C::SetWidth>("Width", "Integer");
        c.Event<&C::OnResize>("OnResize", "TNotifyEvent");
    }
    {
        using C = TBitmap32;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::BoundsRect>("function BoundsRect: TRect;");
        c.Method<&C::CanvasAllocated>("function CanvasAllocated: Boolean;");
        c.Method<&C::Empty>("function Empty: Boolean; override;");
        c.Method<&C::GetStippleColor>("function GetStippleColor: TColor32;");
        c.Method<&C::TextExtent>("function TextExtent(const Text: String): TSize;");
        c.Method<&C::TextExtentW>("function TextExtentW(const Text: Widestring): TSize;");
        c.Method<&C::TextHeight>("function TextHeight(const Text: String): Integer;");
        c.Method<&C::TextHeightW>("function TextHeightW(const Text: Widestring): Integer;");
        c.Method<&C::TextWidth>("function TextWidth(const Text: String): Integer;");
        c.Method<&C::TextWidthW>("function TextWidthW(const Text: Widestring): Integer;");
        c.Method<&C::AdvanceStippleCounter>("procedure AdvanceStippleCounter(LengthPixels: Single);");
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&C::BeginMeasuring>("procedure BeginMeasuring(const Callback: TAreaChangedEvent);");
        // Changed has two forms in the library, so each line spells out the one it means. The same
        // holds for the other lines with Form.
        c.Method<Form<void (C::*)()>(&C::Changed)>("procedure Changed; overload; override;");
        c.Method<Form<void (C::*)(const TRect&, uint32_t)>(&C::Changed)>(
            "procedure Changed(const Area: TRect; const Info: Cardinal = AREAINFO_RECT); reintroduce; overload; "
            "virtual;");
        c.Method<Form<void (C::*)(TColor32)>(&C::Clear)>("procedure Clear(FillColor: TColor32); overload;");
        c.Method<Form<void (C::*)()>(&C::Clear)>("procedure Clear; overload;");
        c.Method<&C::Delete>("procedure Delete; override;");
        c.Method<&C::DeleteCanvas>("procedure DeleteCanvas;");
        c.Method<Form<void (C::*)(const TRect&, const TRect&, TBitmap32*)>(&C::Draw)>(
            "procedure Draw(const DstRect, SrcRect: TRect; Src: TBitmap32); overload;");
        // Differs from the form above only in its last parameter. After start-up has retyped it,
        // that is a Cardinal here and an object there, which tells the two apart.
        c.Method<&DrawFromHandleOf>("procedure Draw(const DstRect, SrcRect: TRect; hSrc: HDC); overload;");
        c.Method<Form<void (C::*)(int32_t, int32_t, TBitmap32*)>(&C::Draw)>(
            "procedure Draw(DstX, DstY: Integer; Src: TBitmap32); overload;");
        c.Method<Form<void (C::*)(int32_t, int32_t, const TRect&, TBitmap32*)>(&C::Draw)>(
            "procedure Draw(DstX, DstY: Integer; const SrcRect: TRect; Src: TBitmap32); overload;");
        c.Method<Form<void (C::*)(TBitmap32*, const TRect&)>(&C::DrawTo)>(
            "procedure DrawTo(Dst: TBitmap32; const DstRect: TRect); overload;");
        c.Method<Form<void (C::*)(TBitmap32*, int32_t, int32_t)>(&C::DrawTo)>(
            "procedure DrawTo(Dst: TBitmap32; DstX, DstY: Integer); overload;");
        c.Method<Form<void (C::*)(TBitmap32*, const TRect&, const TRect&)>(&C::DrawTo)>(
            "procedure DrawTo(Dst: TBitmap32; const DstRect, SrcRect: TRect); overload;");
        // The handle forms of DrawTo and TileTo depend on the retyping at start-up as well; their
        // names are listed there.
        c.Method<&DrawToHandleRectOf>("procedure DrawTo(hDst: HDC; const DstRect, SrcRect: TRect); overload;");
        c.Method<&DrawToHandleAtOf>("procedure DrawTo(hDst: HDC; DstX, DstY: Integer); overload;");
        c.Method<Form<void (C::*)(TBitmap32*)>(&C::DrawTo)>("procedure DrawTo(Dst: TBitmap32); overload;");
        c.Method<Form<void (C::*)(TBitmap32*, int32_t, int32_t, const TRect&)>(&C::DrawTo)>(
            "procedure DrawTo(Dst: TBitmap32; DstX, DstY: Integer; const SrcRect: TRect); overload;");
        c.Method<&C::EndMeasuring>("procedure EndMeasuring;");
        c.Method<&C::FillRect>("procedure FillRect(X1, Y1, X2, Y2: Integer; Value: TColor32);");
        c.Method<Form<void (C::*)(int32_t, int32_t, int32_t, int32_t, TColor32)>(&C::FillRectS)>(
            "procedure FillRectS(X1, Y1, X2, Y2: Integer; Value: TColor32); overload;");
        c.Method<Form<void (C::*)(const TRect&, TColor32)>(&C::FillRectS)>(
            "procedure FillRectS(const ARect: TRect; Value: TColor32); overload;");
        c.Method<&C::FillRectT>("procedure FillRectT(X1, Y1, X2, Y2: Integer; Value: TColor32);");
        c.Method<Form<void (C::*)(int32_t, int32_t, int32_t, int32_t, TColor32)>(&C::FillRectTS)>(
            "procedure FillRectTS(X1, Y1, X2, Y2: Integer; Value: TColor32); overload;");
        c.Method<Form<void (C::*)(const TRect&, TColor32)>(&C::FillRectTS)>(
            "procedure FillRectTS(const ARect: TRect; Value: TColor32); overload;");
        c.Method<&C::FlipHorz>("procedure FlipHorz(Dst: TBitmap32 = nil);");
        c.Method<&C::FlipVert>("procedure FlipVert(Dst: TBitmap32 = nil);");
        c.Method<Form<void (C::*)(int32_t, int32_t, int32_t, int32_t, TColor32)>(&C::FrameRectS)>(
            "procedure FrameRectS(X1, Y1, X2, Y2: Integer; Value: TColor32); overload;");
        c.Method<Form<void (C::*)(const TRect&, TColor32)>(&C::FrameRectS)>(
            "procedure FrameRectS(const ARect: TRect; Value: TColor32); overload;");
        c.Method<Form<void (C::*)(int32_t, int32_t, int32_t, int32_t, TColor32)>(&C::FrameRectTS)>(
            "procedure FrameRectTS(X1, Y1, X2, Y2: Integer; Value: TColor32); overload;");
        c.Method<Form<void (C::*)(const TRect&, TColor32)>(&C::FrameRectTS)>(
            "procedure FrameRectTS(const ARect: TRect; Value: TColor32); overload;");
        c.Method<&C::FrameRectTSP>("procedure FrameRectTSP(X1, Y1, X2, Y2: Integer);");
        c.Method<&C::HorzLine>("procedure HorzLine(X1, Y, X2: Integer; Value: TColor32);");
        c.Method<&C::HorzLineS>("procedure HorzLineS(X1, Y, X2: Integer; Value: TColor32);");
        c.Method<&C::HorzLineT>("procedure HorzLineT(X1, Y, X2: Integer; Value: TColor32);");
        c.Method<&C::HorzLineTS>("procedure HorzLineTS(X1, Y, X2: Integer; Value: TColor32);");
        c.Method<&C::HorzLineTSP>("procedure HorzLineTSP(X1, Y, X2: Integer);");
        c.Method<&C::Line>("procedure Line(X1, Y1, X2, Y2: Integer; Value: TColor32; L: Boolean = False);");
        c.Method<&C::LineA>("procedure LineA(X1, Y1, X2, Y2: Integer; Value: TColor32; L: Boolean = False);");
        c.Method<&C::LineAS>("procedure LineAS(X1, Y1, X2, Y2: Integer; Value: TColor32; L: Boolean = False);");
        c.Method<&C::LineF>("procedure LineF(X1, Y1, X2, Y2: Single; Value: TColor32; L: Boolean = False); overload;");
        c.Method<&C::LineFP>("procedure LineFP(X1, Y1, X2, Y2: Single; L: Boolean = False); overload;");
        c.Method<&C::LineFS>(
            "procedure LineFS(X1, Y1, X2, Y2: Single; Value: TColor32; L: Boolean = False); overload;");
        c.Method<&C::LineFSP>("procedure LineFSP(X1, Y1, X2, Y2: Single; L: Boolean = False); overload;");
        c.Method<&C::LineS>("procedure LineS(X1, Y1, X2, Y2: Integer; Value: TColor32; L: Boolean = False);");
        c.Method<&C::LineT>("procedure LineT(X1, Y1, X2, Y2: Integer; Value: TColor32; L: Boolean = False);");
        c.Method<&C::LineToAS>("procedure LineToAS(X, Y: Integer);");
        c.Method<&C::LineToFS>("procedure LineToFS(X, Y: Single);");
        c.Method<&C::LineToFSP>("procedure LineToFSP(X, Y: Single);");
        c.Method<&C::LineToS>("procedure LineToS(X, Y: Integer);");
        c.Method<&C::LineToTS>("procedure LineToTS(X, Y: Integer);");
        c.Method<&C::LineToXS>("procedure LineToXS(X, Y: TFixed);");
        c.Method<&C::LineToXSP>("procedure LineToXSP(X, Y: TFixed);");
        c.Method<&C::LineTS>("procedure LineTS(X1, Y1, X2, Y2: Integer; Value: TColor32; L: Boolean = False);");
        c.Method<&C::LineX>("procedure LineX(X1, Y1, X2, Y2: TFixed; Value: TColor32; L: Boolean = False); overload;");
        c.Method<&C::LineXP>("procedure LineXP(X1, Y1, X2, Y2: TFixed; L: Boolean = False); overload;");
        c.Method<&C::LineXS>(
            "procedure LineXS(X1, Y1, X2, Y2: TFixed; Value: TColor32; L: Boolean = False); overload;");
        c.Method<&C::LineXSP>("procedure LineXSP(X1, Y1, X2, Y2: TFixed; L: Boolean = False); overload;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const FileName: String);");
        c.Method<&LoadFromResourceIDOf>("procedure LoadFromResourceID(Instance: THandle; ResID: Integer);");
        c.Method<&LoadFromResourceNameOf>("procedure LoadFromResourceName(Instance: THandle; const ResName: String);");
        c.Method<&LoadFromStreamOf>("procedure LoadFromStream(Stream: TStream);");
        c.Method<&C::MoveTo>("procedure MoveTo(X, Y: Integer);");
        c.Method<&C::MoveToF>("procedure MoveToF(X, Y: Single);");
        c.Method<&C::MoveToX>("procedure MoveToX(X, Y: TFixed);");
        c.Method<&C::PropertyChanged>("procedure PropertyChanged;");
        c.Method<Form<void (C::*)(int32_t, int32_t, int32_t, int32_t, int32_t)>(&C::RaiseRectTS)>(
            "procedure RaiseRectTS(X1, Y1, X2, Y2: Integer; Contrast: Integer); overload;");
        c.Method<Form<void (C::*)(const TRect&, int32_t)>(&C::RaiseRectTS)>(
            "procedure RaiseRectTS(const ARect: TRect; Contrast: Integer); overload;");
        c.Method<&C::RenderText>(
            "procedure RenderText(X, Y: Integer; const Text: String; AALevel: Integer; Color: TColor32);");
        c.Method<&C::RenderTextW>(
            "procedure RenderTextW(X, Y: Integer; const Text: Widestring; AALevel: Integer; Color: TColor32);");
        c.Method<Form<void (C::*)()>(&C::ResetAlpha)>("procedure ResetAlpha; overload;");
        c.Method<Form<void (C::*)(uint8_t)>(&C::ResetAlpha)>("procedure ResetAlpha(const AlphaValue: Byte); overload;");
        c.Method<&C::ResetClipRect>("procedure ResetClipRect;");
        c.Method<&C::Roll>("procedure Roll(Dx, Dy: Integer; FillBack: Boolean; FillColor: TColor32);");
        c.Method<&C::Rotate180>("procedure Rotate180(Dst: TBitmap32 = nil);");
        c.Method<&C::Rotate270>("procedure Rotate270(Dst: TBitmap32 = nil);");
        c.Method<&C::Rotate90>("procedure Rotate90(Dst: TBitmap32 = nil);");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const FileName: String);");
        c.Method<&SaveToStreamOf>("procedure SaveToStream(Stream: TStream);");
        // The var parameter lets the wrapper hand the advanced pointer back to the script. It
        // accepts only addresses obtained from Bits, PixelPtr or ScanLine of the same bitmap.
        c.Method<&SetPixelTPtrOf>("procedure SetPixelT(var Ptr: PColor32; Value: TColor32); overload;");
        c.Method<&SetPixelTXYOf>("procedure SetPixelT(X, Y: Integer; Value: TColor32); overload;");
        c.Method<&C::SetPixelTS>("procedure SetPixelTS(X, Y: Integer; Value: TColor32);");
        // One function serves both declarations, as a dynamic array and an open array both reach
        // it as a vector of colours.
        c.Method<&SetStippleOf>("procedure SetStipple(NewStipple: TArrayOfColor32); overload;");
        c.Method<&SetStippleOf>("procedure SetStipple(NewStipple: array of TColor32); overload;");
        c.Method<Form<void (C::*)(int32_t, int32_t, const TRect&, const std::string&)>(&C::Textout)>(
            "procedure Textout(X, Y: Integer; const ClipRect: TRect; const Text: String); overload;");
        // The rectangle is taken by value in this form, and the type has to say so: with const
        // TRect& no overload would match.
        c.Method<Form<void (C::*)(TRect, uint32_t, const std::string&)>(&C::Textout)>(
            "procedure Textout(DstRect: TRect; const Flags: Cardinal; const Text: String); overload;");
        c.Method<Form<void (C::*)(int32_t, int32_t, const std::string&)>(&C::Textout)>(
            "procedure Textout(X, Y: Integer; const Text: String); overload;");
        c.Method<Form<void (C::*)(int32_t, int32_t, const std::u16string&)>(&C::TextoutW)>(
            "procedure TextoutW(X, Y: Integer; const Text: Widestring); overload;");
        c.Method<Form<void (C::*)(int32_t, int32_t, const TRect&, const std::u16string&)>(&C::TextoutW)>(
            "procedure TextoutW(X, Y: Integer; const ClipRect: TRect; const Text: Widestring); overload;");
        c.Method<Form<void (C::*)(TRect, uint32_t, const std::u16string&)>(&C::TextoutW)>(
            "procedure TextoutW(DstRect: TRect; const Flags: Cardinal; const Text: Widestring); overload;");
        c.Method<&TileToOf>("procedure TileTo(hDst: HDC; const DstRect, SrcRect: TRect);");
        c.Method<&C::UpdateFont>("procedure UpdateFont;");
        c.Method<&C::VertLine>("procedure VertLine(X, Y1, Y2: Integer; Value: TColor32);");
        c.Method<&C::VertLineS>("procedure VertLineS(X, Y1, Y2: Integer; Value: TColor32);");
        c.Method<&C::VertLineT>("procedure VertLineT(X, Y1, Y2: Integer; Value: TColor32);");
        c.Method<&C::VertLineTS>("procedure VertLineTS(X, Y1, Y2: Integer; Value: TColor32);");
        c.Method<&C::VertLineTSP>("procedure VertLineTSP(X, Y1, Y2: Integer);");

        c.Property<&C::PenColor, &C::SetPenColor>("PenColor", "TColor32");
        c.Property<&ClipRectOf, &C::SetClipRect>("ClipRect", "TRect");
        c.Property<&C::Font, &C::SetFont>("Font", "TFont");
        c.Property<&C::StippleCounter, &C::SetStippleCounter>("StippleCounter", "Single");
        c.Property<&C::StippleStep, &C::SetStippleStep>("StippleStep", "Single");
        // This and the following properties have a null setter and can only be read.
        c.Property<&CanvasOf, nullptr>("Canvas", "TCanvas");
        c.Property<&BitmapHandleOf, nullptr>("BitmapHandle", "HBITMAP");
        c.Property<&BitmapInfoOf, nullptr>("BitmapInfo", "TBitmapInfo");
        // Reading Bits is not without effect: it records a grant and registers the block, as
        // PixelPtr and ScanLine do. After a resize a script has to read it again to get an
        // accepted pointer.
        c.Property<&BitsOf, nullptr>("Bits", "PColor32Array");
        c.Property<&HandleOf, nullptr>("Handle", "HDC");
        c.Property<&C::Clipping, nullptr>("Clipping", "Boolean");
        c.Property<&C::MeasuringMode, nullptr>("MeasuringMode", "Boolean");
        c.IndexedProperty<&C::Pixel, &C::SetPixel>("Property Pixel[X, Y: Integer]:TColor32; Default;");
        c.IndexedProperty<&C::PixelS, &C::SetPixelS>("Property PixelS[X, Y: Integer]:TColor32; Default;");
        c.IndexedProperty<&C::PixelW, &C::SetPixelW>("Property PixelW[X, Y: Integer]:TColor32; Default;");
        c.IndexedProperty<&C::PixelX, &C::SetPixelX>("Property PixelX[X, Y: TFixed]:TColor32; Default;");
        c.IndexedProperty<&C::PixelXS, &C::SetPixelXS>("Property PixelXS[X, Y: TFixed]:TColor32; Default;");
        c.IndexedProperty<&C::PixelXW, &C::SetPixelXW>("Property PixelXW[X, Y: TFixed]:TColor32; Default;");
        c.IndexedProperty<&C::PixelF, &C::SetPixelF>("Property PixelF[X, Y: Single]:TColor32; Default;");
        c.IndexedProperty<&C::PixelFS, &C::SetPixelFS>("Property PixelFS[X, Y: Single]:TColor32; Default;");
        c.IndexedProperty<&C::PixelFW, &C::SetPixelFW>("Property PixelFW[X, Y: Single]:TColor32; Default;");
        // Read-only, unlike the other colour lookups by coordinates above.
        c.IndexedProperty<&C::PixelR, nullptr>("Property PixelR[X, Y: Single]:TColor32; Default;");
        c.IndexedProperty<&PixelPtrOf, nullptr>("Property PixelPtr[X, Y: Integer]:PColor32; Default;");
        c.IndexedProperty<&ScanLineOf, nullptr>("Property ScanLine[Y: Integer]:PColor32Array; Default;");
    }
    {
        using C = TCustomSampler;
        auto& c = u.Class<C>();
        c.Method<&C::GetSampleBounds>("function GetSampleBounds: TFloatRect; virtual;");
        c.Method<&C::GetSampleFixed>("function GetSampleFixed(X, Y: TFixed): TColor32; virtual;");
        c.Method<&C::GetSampleFloat>("function GetSampleFloat(X, Y: TFloat): TColor32; virtual;");
        c.Method<&C::GetSampleInt>("function GetSampleInt(X, Y: Integer): TColor32; virtual;");
        c.Method<&C::HasBounds>("function HasBounds: Boolean; virtual;");
        c.Method<&C::FinalizeSampling>("procedure FinalizeSampling; virtual;");
        c.Method<&C::PrepareSampling>("procedure PrepareSampling; virtual;");
    }
    {
        using C = TCustomResampler;
        auto& c = u.Class<C>();
        c.Property<&C::Width, nullptr>("Width", "TFloat");
    }

    // For free functions Form takes a function pointer type, and the parameter list again picks
    // the overload.
    u.Routine<Form<TColor32 (*)(TColor)>(&Color32)>("function Color32(WinColor: TColor): TColor32; overload;");
    u.Routine<&Color32OfBytes>("function Color32(R, G, B: Byte; A: Byte = $FF): TColor32; overload;");
    // The var palette arrives as a vector reference, so changes made by the library reach the
    // script's array.
    u.Routine<&Color32OfPalette>("function Color32(Index: Byte; var Palette: TPalette32): TColor32; overload;");
    u.Routine<&Gray32Of>("function Gray32(Intensity: Byte; Alpha: Byte = $FF): TColor32;");
    u.Routine<&WinColor>("function WinColor(Color32: TColor32): TColor;");
    u.Routine<&ArrayOfColor32>("function ArrayOfColor32(Colors: array of TColor32): TArrayOfColor32;");
    u.Routine<&Color32ToRGB>("procedure Color32ToRGB(Color32: TColor32; var R, G, B: Byte);");
    u.Routine<&Color32ToRGBA>("procedure Color32ToRGBA(Color32: TColor32; var R, G, B, A: Byte);");
    u.Routine<&Color32Components>("function Color32Components(R, G, B, A: Boolean): TColor32Components;");
    u.Routine<&RedOf>("function RedComponent(Color32: TColor32): Integer;");
    u.Routine<&GreenOf>("function GreenComponent(Color32: TColor32): Integer;");
    u.Routine<&BlueOf>("function BlueComponent(Color32: TColor32): Integer;");
    u.Routine<&AlphaOf>("function AlphaComponent(Color32: TColor32): Integer;");
    u.Routine<&IntensityOf>("function Intensity(Color32: TColor32): Integer;");
    u.Routine<&SetAlpha>("function SetAlpha(Color32: TColor32; NewAlpha: Integer): TColor32;");
    // The two forms differ only in Single against Integer parameters, so the script's argument
    // types decide between them.
    u.Routine<Form<TColor32 (*)(float, float, float)>(&HSLtoRGB)>(
        "function HSLtoRGB(H, S, L: Single): TColor32; overload;");
    u.Routine<Form<TColor32 (*)(int32_t, int32_t, int32_t)>(&HSLtoRGB)>(
        "function HSLtoRGB(H, S, L: Integer): TColor32; overload;");
    u.Routine<Form<void (*)(TColor32, float&, float&, float&)>(&RGBtoHSL)>(
        "procedure RGBtoHSL(RGB: TColor32; out H, S, L : Single); overload;");
    u.Routine<Form<void (*)(TColor32, uint8_t&, uint8_t&, uint8_t&)>(&RGBtoHSL)>(
        "procedure RGBtoHSL(RGB: TColor32; out H, S, L: Byte); overload;");
    u.Routine<&WinPalette>("function WinPalette(const P: TPalette32): HPALETTE;");
    u.Routine<Form<TFixed (*)(float)>(&Fixed)>("function Fixed(S: Single): TFixed; overload;");
    u.Routine<&FixedOfInteger>("function Fixed(I: Integer): TFixed; overload;");
    u.Routine<&PointOfIntegers>("function Point(X, Y: Integer): TPoint; overload;");
    u.Routine<Form<TPoint (*)(const TFloatPoint&)>(&Point)>("function Point(const FP: TFloatPoint): TPoint; overload;");
    u.Routine<Form<TPoint (*)(const TFixedPoint&)>(&Point)>(
        "function Point(const FXP: TFixedPoint): TPoint; overload;");
    u.Routine<Form<TFloatPoint (*)(float, float)>(&FloatPoint)>(
        "function FloatPoint(X, Y: Single): TFloatPoint; overload;");
    u.Routine<Form<TFloatPoint (*)(const TPoint&)>(&FloatPoint)>(
        "function FloatPoint(const P: TPoint): TFloatPoint; overload;");
    u.Routine<Form<TFloatPoint (*)(const TFixedPoint&)>(&FloatPoint)>(
        "function FloatPoint(const FXP: TFixedPoint): TFloatPoint; overload;");
    u.Routine<Form<TFixedPoint (*)(int32_t, int32_t)>(&FixedPoint)>(
        "function FixedPoint(X, Y: Integer): TFixedPoint; overload;");
    u.Routine<Form<TFixedPoint (*)(float, float)>(&FixedPoint)>(
        "function FixedPoint(X, Y: Single): TFixedPoint; overload;");
    u.Routine<Form<TFixedPoint (*)(const TPoint&)>(&FixedPoint)>(
        "function FixedPoint(const P: TPoint): TFixedPoint; overload;");
    u.Routine<Form<TFixedPoint (*)(const TFloatPoint&)>(&FixedPoint)>(
        "function FixedPoint(const FP: TFloatPoint): TFixedPoint; overload;");
    u.Routine<Form<TRect (*)(int32_t, int32_t, int32_t, int32_t)>(&MakeRect)>(
        "function MakeRect(const L, T, R, B: Integer): TRect; overload;");
    // The default rrClosest is a value of TRectRounding, which is registered among the types
    // above.
    u.Routine<Form<TRect (*)(const TFloatRect&, TRectRounding)>(&MakeRect)>(
        "function MakeRect(const FR: TFloatRect; Rounding: TRectRounding = rrClosest): TRect; overload;");
    u.Routine<Form<TRect (*)(const TFixedRect&, TRectRounding)>(&MakeRect)>(
        "function MakeRect(const FXR: TFixedRect; Rounding: TRectRounding = rrClosest): TRect; overload;");
    u.Routine<Form<TFixedRect (*)(TFixed, TFixed, TFixed, TFixed)>(&FixedRect)>(
        "function FixedRect(const L, T, R, B: TFixed): TFixedRect; overload;");
    u.Routine<Form<TFixedRect (*)(const TRect&)>(&FixedRect)>(
        "function FixedRect(const ARect: TRect): TFixedRect; overload;");
    u.Routine<Form<TFixedRect (*)(const TFloatRect&)>(&FixedRect)>(
        "function FixedRect(const FR: TFloatRect): TFixedRect; overload;");
    u.Routine<Form<TFloatRect (*)(TFloat, TFloat, TFloat, TFloat)>(&FloatRect)>(
        "function FloatRect(const L, T, R, B: TFloat): TFloatRect; overload;");
    u.Routine<Form<TFloatRect (*)(const TRect&)>(&FloatRect)>(
        "function FloatRect(const ARect: TRect): TFloatRect; overload;");
    u.Routine<Form<TFloatRect (*)(const TFixedRect&)>(&FloatRect)>(
        "function FloatRect(const FXR: TFixedRect): TFloatRect; overload;");
    // The out parameter is a plain reference in C++: the rectangle is written through it and the
    // Boolean is the function's result.
    u.Routine<Form<bool (*)(TRect&, const TRect&, const TRect&)>(&IntersectRect)>(
        "function IntersectRect(out Dst: TRect; const R1, R2: TRect): Boolean; overload;");
    u.Routine<Form<bool (*)(TFloatRect&, const TFloatRect&, const TFloatRect&)>(&IntersectRect)>(
        "function IntersectRect(out Dst: TFloatRect; const FR1, FR2: TFloatRect): Boolean; overload;");
    u.Routine<Form<bool (*)(TRect&, const TRect&, const TRect&)>(&UnionRect)>(
        "function UnionRect(out Rect: TRect; const R1, R2: TRect): Boolean; overload;");
    u.Routine<Form<bool (*)(TFloatRect&, const TFloatRect&, const TFloatRect&)>(&UnionRect)>(
        "function UnionRect(out Rect: TFloatRect; const R1, R2: TFloatRect): Boolean; overload;");
    u.Routine<&EqualRect>("function EqualRect(const R1, R2: TRect): Boolean;");
    u.Routine<Form<void (*)(TRect&, int32_t, int32_t)>(&InflateRect)>(
        "procedure InflateRect(var R: TRect; Dx, Dy: Integer); overload;");
    u.Routine<Form<void (*)(TFloatRect&, TFloat, TFloat)>(&InflateRect)>(
        "procedure InflateRect(var FR: TFloatRect; Dx, Dy: TFloat); overload;");
    u.Routine<Form<void (*)(TRect&, int32_t, int32_t)>(&OffsetRect)>(
        "procedure OffsetRect(var R: TRect; Dx, Dy: Integer); overload;");
    u.Routine<Form<void (*)(TFloatRect&, TFloat, TFloat)>(&OffsetRect)>(
        "procedure OffsetRect(var FR: TFloatRect; Dx, Dy: TFloat); overload;");
    u.Routine<Form<bool (*)(const TRect&)>(&IsRectEmpty)>("function IsRectEmpty(const R: TRect): Boolean; overload;");
    u.Routine<Form<bool (*)(const TFloatRect&)>(&IsRectEmpty)>(
        "function IsRectEmpty(const FR: TFloatRect): Boolean; overload;");
    u.Routine<&PtInRect>("function PtInRect(const R: TRect; const P: TPoint): Boolean;");
    u.Routine<Form<bool (*)(const TRect&, const TRect&)>(&EqualRectSize)>(
        "function EqualRectSize(const R1, R2: TRect): Boolean; overload;");
    u.Routine<Form<bool (*)(const TFloatRect&, const TFloatRect&)>(&EqualRectSize)>(
        "function EqualRectSize(const R1, R2: TFloatRect): Boolean; overload;");
    u.Routine<&SetGamma>("procedure SetGamma(Gamma: Single = 0.7);");
}

void GR32_impInitialization()
{
    // Registration checks the handle parameters as class types, so it has to finish before they
    // are retyped.
    RunBindingUnit("GR32_imp", RegisterGR32);
    // Parses what registration left pending, so that the definitions searched for below have their
    // parameter types and names.
    GlobalDefinitionList->ParsePendingDeclarations();
    // The last two names belong to the read-only properties Handle and BitmapHandle. A further
    // TBitmap32 method with an HDC or HBITMAP parameter has to be added to this list, or that
    // parameter keeps its class type.
    for (const char* name : {"Draw", "DrawTo", "TileTo", "_GetHandle", "_GetBitmapHandle"})
        PassHandlesAsCardinals("TBitmap32", name);
}

void GR32_impFinalization()
{
    // Has to give the same unit name as the start-up call.
    FinishBindingUnit("GR32_imp");
}

} // namespace vx
