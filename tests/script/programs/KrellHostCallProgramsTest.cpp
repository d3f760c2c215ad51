// Programs that call host routines, methods, constructors, destructors and accessors bound with typed thunks.
#include "rtl/ClassesStrings.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellClassList.h"
#include "script/machine/KrellHandlers.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

namespace vx {

namespace {

class THcItem : public TObject {
    VX_CLASS(THcItem, TObject)
public:
    int32_t Value = 0;
};

TKrellMethodDefinition* HcMakeDefinition = nullptr;
TKrellMethodDefinition* HcAddDefinition = nullptr;

// A constructor thunk: the instance comes from the call's class reference.
void MakeItem(TKrellNativeCall& call)
{
    auto* item = static_cast<THcItem*>(call.ClassRef->Create());
    item->Value = call.Allocate ? *static_cast<int32_t*>(call.Args[0]) : -1;
    *static_cast<TObject**>(call.Result) = item;
}

class THcOther : public TObject {
    VX_CLASS(THcOther, TObject)
};

class THcFixture : public TComponent {
    VX_CLASS(THcFixture, TComponent)
public:
    using TComponent::TComponent;
    int32_t Add(int32_t a, int32_t b) { return a + b + Bias; }
    int32_t Sum3(int32_t a, int32_t b, int32_t c) { return a * 100 + b * 10 + c; }
    void Twice(int32_t& v) { v *= 2; }
    void Rename(std::string& s) { s += "!"; }
    THcItem* MakeItem(int32_t v)
    {
        items_.push_back(std::make_unique<THcItem>());
        items_.back()->Value = v;
        return items_.back().get();
    }
    int32_t ItemValue(THcItem* item) { return item != nullptr ? item->Value : -1; }
    int32_t SumInts(const std::vector<int32_t>& a)
    {
        int32_t sum = 0;
        for (int32_t v : a)
            sum += v;
        return sum;
    }
    void DoubleAll(std::vector<int32_t>& a)
    {
        for (int32_t& v : a)
            v *= 2;
        a.push_back(0);
    }
    int32_t CStrLength(char* p) { return p != nullptr ? static_cast<int32_t>(std::strlen(p)) : -1; }
    void* RawPointer(int32_t which) { return which == 0 ? static_cast<void*>(this) : reinterpret_cast<void*>(0x1234); }
    static void Publish(TPublisher& p)
    {
        p.Property("OnNest", &THcFixture::OnNest);
        p.Property("Link", &THcFixture::Link);
    }
    // Overloads that differ by the kind of number only: each answers its parameter kinds.
    std::string Shape(int32_t, float) { return "if"; }
    std::string Shape(int32_t, int32_t) { return "ii"; }
    std::string Shape(float, float) { return "ff"; }
    int32_t Bias = 0;
    TNotifyEvent OnNest;
    THcFixture* Link = nullptr;

private:
    std::vector<std::unique_ptr<THcItem>> items_;
};

uint32_t HcCardinal(int32_t which)
{
    return which == 0 ? 4000000000u : 7u;
}
int64_t HcInt64(int32_t which)
{
    switch (which) {
    case 0:
        return -5;
    case 1:
        return int64_t(1) << 40;
    default:
        return -(int64_t(1) << 40);
    }
}
double HcHalf(double v)
{
    return v / 2;
}
float HcSingle(float v)
{
    return v * 2;
}
bool HcNot(bool b)
{
    return !b;
}
char HcNextChar(char c)
{
    return static_cast<char>(c + 1);
}
std::string HcUpper(const std::string& s)
{
    return UpperCase(s);
}
uint8_t HcByte(uint8_t b)
{
    return static_cast<uint8_t>(b + 1);
}
int16_t HcSmall(int16_t v)
{
    return static_cast<int16_t>(-v);
}
uint16_t HcWord(uint16_t v)
{
    return static_cast<uint16_t>(v + 1);
}
long double HcExt(long double v)
{
    return v * 4;
}
std::u16string HcWide(const std::u16string& s)
{
    return s + u"w";
}
Variant HcVariant(const Variant& v)
{
    return v;
}
std::string HcKindOf(int32_t)
{
    return "i";
}
std::string HcKindOf(double)
{
    return "d";
}
std::string HcTextOf(char16_t)
{
    return "c";
}
std::string HcTextOf(const std::u16string&)
{
    return "w";
}
struct THcPoint {
    int32_t X;
    int32_t Y;
};
THcPoint HcPoint(int32_t x, int32_t y)
{
    return {x, y};
}
// Weighted by place, so that an element out of place or a wrong element size shows.
int32_t HcByteSum(const std::vector<uint8_t>& a)
{
    int32_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * static_cast<int32_t>(i + 1);
    return sum;
}
void HcBytesUp(std::vector<uint8_t>& a)
{
    for (uint8_t& b : a)
        ++b;
}
// Flat arrays of the other base types, each read by place (a shifted or narrowed element gives another answer),
// grown (every element changed, one appended) and made.
int32_t HcFlagMask(const std::vector<bool>& a)
{
    int32_t mask = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i])
            mask |= 1 << i;
    return mask;
}
void HcFlagsNot(std::vector<bool>& a)
{
    a.flip();
    a.push_back(true);
}
std::vector<bool> HcFlagsMade(int32_t mask, int32_t n)
{
    std::vector<bool> a(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        a[static_cast<size_t>(i)] = (mask >> i & 1) != 0;
    return a;
}
int64_t HcInt64Sum(const std::vector<int64_t>& a)
{
    int64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * static_cast<int64_t>(i + 1);
    return sum;
}
int32_t HcWordSum(const std::vector<uint16_t>& a)
{
    int32_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += static_cast<int32_t>(a[i]) * static_cast<int32_t>(i + 1);
    return sum;
}
template <class T> void HcElementsUp(std::vector<T>& a)
{
    for (T& v : a)
        v = static_cast<T>(v + v);
    a.push_back(static_cast<T>(a.size()));
}
void HcWidesUp(std::vector<std::u16string>& a)
{
    for (std::u16string& v : a)
        v += v;
    a.push_back(u"n");
}
// Odd values above 2^53: one that went through a Double would lose its low bit.
std::vector<int64_t> HcInt64sMade(int32_t n)
{
    std::vector<int64_t> a;
    for (int32_t i = 0; i < n; ++i)
        a.push_back((int64_t(1) << 55) + i * 2 + 1);
    return a;
}
std::vector<uint16_t> HcWordsMade(int32_t n)
{
    std::vector<uint16_t> a;
    for (int32_t i = 0; i < n; ++i)
        a.push_back(static_cast<uint16_t>(65535 - i));
    return a;
}
std::string HcWideJoin(const std::vector<std::u16string>& a)
{
    std::string joined;
    for (const std::u16string& t : a)
        joined += UTF8Encode(t) + ":" + std::to_string(t.size()) + "|";
    return joined;
}
std::vector<std::u16string> HcWidesMade(int32_t n)
{
    std::vector<std::u16string> a;
    for (int32_t i = 0; i < n; ++i)
        a.push_back(std::u16string(static_cast<size_t>(i + 1), static_cast<char16_t>(u'a' + i)));
    return a;
}
int32_t HcPointSum(const std::vector<THcPoint>& points)
{
    int32_t sum = 0;
    for (size_t i = 0; i < points.size(); ++i)
        sum += (points[i].X * 10 + points[i].Y) * static_cast<int32_t>(i + 1);
    return sum;
}
// Sizes the array itself: one point more than it had, each point numbered by place and the old X kept.
void HcPointsGrow(std::vector<THcPoint>& points)
{
    points.resize(points.size() + 1);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {points[i].X + 1, static_cast<int32_t>(i)};
}
// Rows: every sample weighted by its place, so that a transposed or shifted map gives another sum.
double HcRowsSum(const std::vector<std::vector<float>>& rows)
{
    double sum = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j)
            sum += rows[i][j] * static_cast<double>((i + 1) * 100 + j + 1);
    return sum;
}
// Each row doubled and one sample longer (the row's length), and one row more, empty.
void HcRowsGrow(std::vector<std::vector<float>>& rows)
{
    for (std::vector<float>& row : rows) {
        for (float& v : row)
            v *= 2;
        row.push_back(static_cast<float>(row.size()));
    }
    rows.emplace_back();
}
// n rows, row i of i + 1 elements 10 i + j.
std::vector<std::vector<int32_t>> HcRowsMade(int32_t n)
{
    std::vector<std::vector<int32_t>> rows(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j)
            rows[static_cast<size_t>(i)].push_back(10 * i + j);
    return rows;
}
void HcTextRowsJoin(std::vector<std::vector<std::string>>& rows)
{
    for (std::vector<std::string>& row : rows) {
        std::string joined;
        for (const std::string& t : row)
            joined += t;
        row = {joined};
    }
}
// Three levels: every element weighted by its place; grown: each element one more, each row one element longer
// (its length) and one row more, empty, at every level.
double HcCubeSum(const std::vector<std::vector<std::vector<int32_t>>>& cube)
{
    double sum = 0;
    for (size_t i = 0; i < cube.size(); ++i)
        for (size_t j = 0; j < cube[i].size(); ++j)
            for (size_t k = 0; k < cube[i][j].size(); ++k)
                sum += cube[i][j][k] * static_cast<double>((i + 1) * 100 + (j + 1) * 10 + k + 1);
    return sum;
}
void HcCubeGrow(std::vector<std::vector<std::vector<int32_t>>>& cube)
{
    for (std::vector<std::vector<int32_t>>& plane : cube) {
        for (std::vector<int32_t>& row : plane) {
            for (int32_t& v : row)
                ++v;
            row.push_back(static_cast<int32_t>(row.size()));
        }
        plane.emplace_back();
    }
    cube.emplace_back();
}
// n planes of texts, plane i of i + 1 rows, row j of ["i.j"].
std::vector<std::vector<std::vector<std::string>>> HcTextCube(int32_t n)
{
    std::vector<std::vector<std::vector<std::string>>> cube(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j)
            cube[static_cast<size_t>(i)].push_back({std::to_string(i) + "." + std::to_string(j)});
    return cube;
}
// The places of the set flags as i·10 + j + 1, summed; flipped: every flag negated and one set flag more per row.
int32_t HcFlagPlaces(const std::vector<std::vector<bool>>& flags)
{
    int32_t sum = 0;
    for (size_t i = 0; i < flags.size(); ++i)
        for (size_t j = 0; j < flags[i].size(); ++j)
            if (flags[i][j])
                sum += static_cast<int32_t>(i * 10 + j + 1);
    return sum;
}
void HcFlagsFlip(std::vector<std::vector<bool>>& flags)
{
    for (std::vector<bool>& row : flags) {
        row.flip();
        row.push_back(true);
    }
}
// Rows of other base types, each element doubled: Int64 beyond 32 bits, Words wrapping, WideStrings repeated.
template <class T> void HcRowsDoubled(std::vector<std::vector<T>>& rows)
{
    for (std::vector<T>& row : rows)
        for (T& v : row)
            v = static_cast<T>(v + v);
}
// A record whose fields are static arrays.
struct THcBox {
    int32_t Lo[3];
    int32_t Hi[3];
};
THcBox HcBox(int32_t base)
{
    return {{base, base + 1, base + 2}, {base * 10, base * 10 + 1, base * 10 + 2}};
}
int32_t HcBoxSum(const THcBox& box)
{
    return box.Lo[0] + box.Lo[1] * 10 + box.Lo[2] * 100 + box.Hi[0] * 1000 + box.Hi[1] * 10000 + box.Hi[2] * 100000;
}
int32_t HcDefaults(int32_t a, int32_t b, int32_t c)
{
    return a * 100 + b * 10 + c;
}

// The fixture's accessor wrappers read their receiver from CurrentSelf.
int32_t GetBias()
{
    return static_cast<THcFixture*>(CurrentSelf())->Bias;
}
void SetBias(int32_t v)
{
    static_cast<THcFixture*>(CurrentSelf())->Bias = v;
}
std::atomic<bool> SlowBiasEntered{false};
int32_t GetSlowBias()
{
    SlowBiasEntered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return static_cast<THcFixture*>(CurrentSelf())->Bias;
}
int32_t GetFailingBias()
{
    throw Exception("accessor failed");
}
// Fires the receiver's OnNest, whose script handler reads another object's accessor; answers whether the
// receiver is still CurrentSelf afterwards.
int32_t GetNested()
{
    auto* self = static_cast<THcFixture*>(CurrentSelf());
    self->OnNest(self);
    return CurrentSelf() == self ? 1 : 0;
}
// The same as a text: the script handler may read it again, so that the runs nest.
std::string GetNestedText()
{
    auto* self = static_cast<THcFixture*>(CurrentSelf());
    self->OnNest(self);
    return "xy";
}
int32_t HcVersion()
{
    return 29;
}
// An indexed accessor wrapper gets the instance as its Self.
void GetCell(TKrellNativeCall& call)
{
    auto* self = static_cast<THcFixture*>(call.Self);
    *static_cast<int32_t*>(call.Result) = self->Bias * 100 + *static_cast<int32_t*>(call.Args[0]);
}
// The default property's writer sets the bias, so that a read after it shows the write.
void SetCell(TKrellNativeCall& call)
{
    static_cast<THcFixture*>(call.Self)->Bias = *static_cast<int32_t*>(call.Args[1]);
}
// A plain property naming another fixture object.
THcFixture* HcPeer = nullptr;
THcFixture* GetPeer()
{
    return HcPeer;
}
std::atomic<bool> LockHolderDone{false};
bool SawLockReleased = false;
int32_t GetAfterLock()
{
    SawLockReleased = LockHolderDone.load();
    return 0;
}

int32_t HcMixedNumber(int32_t v)
{
    return v * 2;
}

int32_t HcMixedText(const std::string& s)
{
    return static_cast<int32_t>(s.size()) * 100;
}

int32_t HcRaiseOnTwo(int32_t v)
{
    if (v == 2)
        throw Exception("two refused");
    return v;
}

// The scripter a test runs, and how many steps a watch that HcStartWatch sets has seen.
TKrellBaseScripter* HcWatchedScripter = nullptr;
int32_t HcWatchedSteps = 0;

int32_t HcStartWatch(int32_t v)
{
    if (v == 3 && HcWatchedScripter != nullptr)
        HcWatchedScripter->OnRunning = [](TObject*, int32_t, bool&) { ++HcWatchedSteps; };
    return v;
}

// A property whose third read sets the same watch.
int32_t HcWatchingReads = 0;
int32_t GetWatchingBias()
{
    if (++HcWatchingReads == 3 && HcWatchedScripter != nullptr)
        HcWatchedScripter->OnRunning = [](TObject*, int32_t, bool&) { ++HcWatchedSteps; };
    return static_cast<THcFixture*>(CurrentSelf())->Bias;
}

// Once per global definition list (other tests start the engine afresh).
void RegisterHostCallFixture()
{
    if (GlobalDefinitionList->FindClassDefByRef(THcFixture::StaticClass()) != nullptr)
        return;
    const int32_t item = RegisterClassType(THcItem::StaticClass());
    TKrellNativeRoutine make;
    make.Thunk = &MakeItem;
    make.Signature.ParamTypes = {typeINTEGER};
    make.Signature.ParamShapes = {0};
    make.Signature.ByRef = {0};
    make.Signature.ResultType = typeCLASS;
    make.Signature.IsMethod = true;
    HcMakeDefinition = RegisterMethod(item, "constructor Make(V: Integer);", make);
    RegisterClassType(THcOther::StaticClass());
    const int32_t c = RegisterClassType(THcFixture::StaticClass());
    HcAddDefinition = RegisterMethod(c, "function Add(A, B: Integer): Integer;", KrellNative<&THcFixture::Add>());
    RegisterMethod(c, "function Sum3(A, B, C: Integer): Integer;", KrellNative<&THcFixture::Sum3>());
    RegisterMethod(c, "procedure Twice(var V: Integer);", KrellNative<&THcFixture::Twice>());
    RegisterMethod(c, "procedure Rename(var S: String);", KrellNative<&THcFixture::Rename>());
    RegisterMethod(c, "function MakeItem(V: Integer): THcItem;", KrellNative<&THcFixture::MakeItem>());
    RegisterMethod(c, "function ItemValue(Item: THcItem): Integer;", KrellNative<&THcFixture::ItemValue>());
    RegisterMethod(c, "function SumInts(const A: array of Integer): Integer;", KrellNative<&THcFixture::SumInts>());
    RegisterMethod(c, "procedure DoubleAll(var A: array of Integer);", KrellNative<&THcFixture::DoubleAll>());
    RegisterMethod(c, "function CStrLength(P: PChar): Integer;", KrellNative<&THcFixture::CStrLength>());
    RegisterMethod(c, "function RawPointer(Which: Integer): Pointer;", KrellNative<&THcFixture::RawPointer>());
    RegisterMethod(c, "function Shape(X: Integer; Y: Single): String; overload;",
                   KrellNative<static_cast<std::string (THcFixture::*)(int32_t, float)>(&THcFixture::Shape)>());
    RegisterMethod(c, "function Shape(X, Y: Integer): String; overload;",
                   KrellNative<static_cast<std::string (THcFixture::*)(int32_t, int32_t)>(&THcFixture::Shape)>());
    RegisterMethod(c, "function Shape(X, Y: Single): String; overload;",
                   KrellNative<static_cast<std::string (THcFixture::*)(float, float)>(&THcFixture::Shape)>());
    RegisterFakeMethod(c, "function _GetBias: Integer;", KrellNative<&GetBias>());
    RegisterFakeMethod(c, "procedure _SetBias(V: Integer);", KrellNative<&SetBias>());
    RegisterFakeMethod(c, "function _GetSlowBias: Integer;", KrellNative<&GetSlowBias>());
    RegisterFakeMethod(c, "function _GetFailingBias: Integer;", KrellNative<&GetFailingBias>());
    RegisterFakeMethod(c, "function _GetNested: Integer;", KrellNative<&GetNested>());
    RegisterPropertyByName(c, RegisterFakeMethod(c, "function _GetNestedText: String;", KrellNative<&GetNestedText>()),
                           nullptr, "NestedText", "String");
    RegisterFakeMethod(c, "function _GetAfterLock: Integer;", KrellNative<&GetAfterLock>());
    RegisterPropertyByName(
        c, RegisterFakeMethod(c, "function _GetWatchingBias: Integer;", KrellNative<&GetWatchingBias>()), nullptr,
        "WatchingBias", "Integer");
    RegisterMethod(c, "class function Version: Integer;", KrellNative<&HcVersion>());
    TKrellNativeRoutine cell;
    cell.Thunk = &GetCell;
    cell.Signature.ParamTypes = {typeINTEGER};
    cell.Signature.ParamShapes = {0};
    cell.Signature.ByRef = {0};
    cell.Signature.ResultType = typeINTEGER;
    TKrellMethodDefinition* cellReader = RegisterFakeMethod(c, "function __GetCell(I: Integer): Integer;", cell);
    TKrellNativeRoutine cellWriter;
    cellWriter.Thunk = &SetCell;
    cellWriter.Signature.ParamTypes = {typeINTEGER, typeINTEGER};
    cellWriter.Signature.ParamShapes = {0, 0};
    cellWriter.Signature.ByRef = {0, 0};
    RegisterProperty(c, cellReader, RegisterFakeMethod(c, "procedure __SetCell(I: Integer; Val: Integer);", cellWriter),
                     "property Cells[I: Integer]: Integer read __GetCell write __SetCell; default;");
    RegisterPropertyByName(c, RegisterFakeMethod(c, "function _GetPeer: THcFixture;", KrellNative<&GetPeer>()), nullptr,
                           "Peer", "THcFixture");
    RegisterClassType(TStringList::StaticClass());
    const int32_t list = RegisterClassType(TStrings::StaticClass());
    RegisterMethod(list, "procedure Clear;", KrellNative<&TStrings::Clear>());
    RegisterMethod(list, "function Get(Index: Integer): String;", KrellNative<&TStrings::Strings>());
    const int32_t point = RegisterRecordType("THcPoint", 8);
    RegisterRecordTypeField(point, "X", "Integer", 0);
    RegisterRecordTypeField(point, "Y", "Integer", 4);
    RegisterRoutine("function HcPoint(X, Y: Integer): THcPoint;", KrellNative<&HcPoint>());
    RegisterRoutine("function HcPointSum(const Points: array of THcPoint): Integer;", KrellNative<&HcPointSum>());
    RegisterDynamicArrayType("THcPoints", "THcPoint");
    RegisterRoutine("procedure HcPointsGrow(var Points: THcPoints);", KrellNative<&HcPointsGrow>());
    RegisterRoutine("procedure HcPointsGrowOpen(var Points: array of THcPoint);", KrellNative<&HcPointsGrow>());
    RegisterDynamicArrayType("THcSingleRow", "Single");
    RegisterDynamicArrayType("THcMap", "THcSingleRow");
    RegisterDynamicArrayType("THcIntRow", "Integer");
    RegisterDynamicArrayType("THcIntRows", "THcIntRow");
    RegisterDynamicArrayType("THcTextRow", "String");
    RegisterDynamicArrayType("THcTextRows", "THcTextRow");
    RegisterRoutine("function HcRowsSum(const Rows: THcMap): Double;", KrellNative<&HcRowsSum>());
    RegisterRoutine("procedure HcRowsGrow(var Rows: THcMap);", KrellNative<&HcRowsGrow>());
    RegisterRoutine("function HcRowsMade(N: Integer): THcIntRows;", KrellNative<&HcRowsMade>());
    RegisterRoutine("procedure HcTextRowsJoin(var Rows: THcTextRows);", KrellNative<&HcTextRowsJoin>());
    RegisterDynamicArrayType("THcIntCube", "THcIntRows");
    RegisterDynamicArrayType("THcTextCube", "THcTextRows");
    RegisterDynamicArrayType("THcFlagRow", "Boolean");
    RegisterDynamicArrayType("THcFlags", "THcFlagRow");
    RegisterDynamicArrayType("THcInt64Row", "Int64");
    RegisterDynamicArrayType("THcInt64Rows", "THcInt64Row");
    RegisterDynamicArrayType("THcWordRow", "Word");
    RegisterDynamicArrayType("THcWordRows", "THcWordRow");
    RegisterDynamicArrayType("THcWideRow", "WideString");
    RegisterDynamicArrayType("THcWideRows", "THcWideRow");
    RegisterRoutine("function HcCubeSum(const Cube: THcIntCube): Double;", KrellNative<&HcCubeSum>());
    RegisterRoutine("procedure HcCubeGrow(var Cube: THcIntCube);", KrellNative<&HcCubeGrow>());
    RegisterRoutine("function HcTextCube(N: Integer): THcTextCube;", KrellNative<&HcTextCube>());
    RegisterRoutine("function HcFlagPlaces(const Flags: THcFlags): Integer;", KrellNative<&HcFlagPlaces>());
    RegisterRoutine("procedure HcFlagsFlip(var Flags: THcFlags);", KrellNative<&HcFlagsFlip>());
    RegisterRoutine("procedure HcInt64RowsUp(var Rows: THcInt64Rows);", KrellNative<&HcRowsDoubled<int64_t>>());
    RegisterRoutine("procedure HcWordRowsUp(var Rows: THcWordRows);", KrellNative<&HcRowsDoubled<uint16_t>>());
    RegisterRoutine("procedure HcWideRowsUp(var Rows: THcWideRows);", KrellNative<&HcRowsDoubled<std::u16string>>());
    RegisterArrayType("THcTriple", "Integer", 0, 2);
    const int32_t box = RegisterRecordType("THcBox", sizeof(THcBox));
    RegisterRecordTypeField(box, "Lo", "THcTriple", offsetof(THcBox, Lo));
    RegisterRecordTypeField(box, "Hi", "THcTriple", offsetof(THcBox, Hi));
    RegisterRoutine("function HcBox(Base: Integer): THcBox;", KrellNative<&HcBox>());
    RegisterRoutine("function HcBoxSum(const Box: THcBox): Integer;", KrellNative<&HcBoxSum>());
    RegisterRoutine("function HcByteSum(const A: array of Byte): Integer;", KrellNative<&HcByteSum>());
    RegisterRoutine("function HcFlagMask(const A: array of Boolean): Integer;", KrellNative<&HcFlagMask>());
    RegisterRoutine("procedure HcFlagsNot(var A: array of Boolean);", KrellNative<&HcFlagsNot>());
    RegisterRoutine("function HcFlagsMade(Mask, N: Integer): THcFlagRow;", KrellNative<&HcFlagsMade>());
    RegisterRoutine("function HcWordSum(const A: array of Word): Integer;", KrellNative<&HcWordSum>());
    RegisterRoutine("procedure HcWordsUp(var A: array of Word);", KrellNative<&HcElementsUp<uint16_t>>());
    RegisterRoutine("function HcWordsMade(N: Integer): THcWordRow;", KrellNative<&HcWordsMade>());
    RegisterRoutine("function HcInt64Sum(const A: array of Int64): Int64;", KrellNative<&HcInt64Sum>());
    RegisterRoutine("procedure HcInt64sUp(var A: array of Int64);", KrellNative<&HcElementsUp<int64_t>>());
    RegisterRoutine("function HcInt64sMade(N: Integer): THcInt64Row;", KrellNative<&HcInt64sMade>());
    RegisterRoutine("function HcWideJoin(const A: array of WideString): String;", KrellNative<&HcWideJoin>());
    RegisterRoutine("procedure HcWidesUp(var A: array of WideString);", KrellNative<&HcWidesUp>());
    RegisterRoutine("function HcWidesMade(N: Integer): THcWideRow;", KrellNative<&HcWidesMade>());
    RegisterRoutine("procedure HcBytesUp(var A: array of Byte);", KrellNative<&HcBytesUp>());
    RegisterRoutine("function HcCardinal(Which: Integer): Cardinal;", KrellNative<&HcCardinal>());
    RegisterRoutine("function HcInt64(Which: Integer): Int64;", KrellNative<&HcInt64>());
    RegisterRoutine("function HcHalf(V: Double): Double;", KrellNative<&HcHalf>());
    RegisterRoutine("function HcSingle(V: Single): Single;", KrellNative<&HcSingle>());
    RegisterRoutine("function HcNot(B: Boolean): Boolean;", KrellNative<&HcNot>());
    RegisterRoutine("function HcNextChar(C: Char): Char;", KrellNative<&HcNextChar>());
    RegisterRoutine("function HcUpper(const S: String): String;", KrellNative<&HcUpper>());
    RegisterRoutine("function HcByte(B: Byte): Byte;", KrellNative<&HcByte>());
    RegisterRoutine("function HcSmall(V: SmallInt): SmallInt;", KrellNative<&HcSmall>());
    RegisterRoutine("function HcWord(V: Word): Word;", KrellNative<&HcWord>());
    RegisterRoutine("function HcExt(V: Extended): Extended;", KrellNative<&HcExt>());
    RegisterRoutine("function HcWide(const S: WideString): WideString;", KrellNative<&HcWide>());
    RegisterRoutine("function HcVariant(const V: Variant): Variant;", KrellNative<&HcVariant>());
    RegisterRoutine("function HcKindOf(V: Integer): String; overload;",
                    KrellNative<static_cast<std::string (*)(int32_t)>(&HcKindOf)>());
    RegisterRoutine("function HcKindOf(V: Double): String; overload;",
                    KrellNative<static_cast<std::string (*)(double)>(&HcKindOf)>());
    RegisterRoutine("function HcTextOf(const C: WideChar): String; overload;",
                    KrellNative<static_cast<std::string (*)(char16_t)>(&HcTextOf)>());
    RegisterRoutine("function HcTextOf(const S: WideString): String; overload;",
                    KrellNative<static_cast<std::string (*)(const std::u16string&)>(&HcTextOf)>());
    TKrellMethodDefinition* d =
        RegisterRoutine("function HcDefaults(A, B: Integer; C: Integer = 7): Integer;", KrellNative<&HcDefaults>());
    (void)d;
    RegisterRoutine("function HcMixed(V: Integer): Integer; overload;", KrellNative<&HcMixedNumber>());
    RegisterRoutine("function HcMixed(const S: String): Integer; overload;", KrellNative<&HcMixedText>());
    RegisterRoutine("function HcRaiseOnTwo(V: Integer): Integer;", KrellNative<&HcRaiseOnTwo>());
    RegisterRoutine("function HcStartWatch(V: Integer): Integer;", KrellNative<&HcStartWatch>());
}

struct THostCallFixture {
    THostCallFixture()
    {
        RegisterHostCallFixture();
        fix.SetName("HcFix");
        other.SetName("HcFix2");
        GlobalDefinitionList->AddObject("HcFix", &fix, nullptr, nullptr);
        GlobalDefinitionList->AddObject("HcFix2", &other, nullptr, nullptr);
        GlobalDefinitionList->AddObject("HcList", &list, nullptr, nullptr);
    }
    ~THostCallFixture()
    {
        for (const char* name : {"HcFix", "HcFix2", "HcList"})
            GlobalDefinitionList->RemoveDef(name, dkObject, nullptr, nullptr);
    }
    THcFixture fix{nullptr};
    THcFixture other{nullptr};
    TStringList list;
};

TPascalRun RunBody(const std::string& body, const std::string& declarations = {})
{
    return RunPascalProgram(declarations + "begin\n" + body + "\nend.");
}

} // namespace

TEST(HostCallPrograms, EachPassingTypeConvertsBothWays)
{
    THostCallFixture f;
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print HcFix.Add(2, 3);", "5"},
        {"print HcFix.Add(2.5, 3.5);", "6"},
        {"print HcCardinal(0);", "4000000000"},
        {"print HcCardinal(1);", "7"},
        {"print HcInt64(0); print HcInt64(1); print HcInt64(2);", "-51099511627776-1099511627776"},
        {"print HcHalf(5);", "2.5"},
        {"print HcSingle(1.25);", "2.5"},
        {"print HcNot(false);", "true"},
        {"print HcNextChar('ab');", "b"},
        {"print HcUpper('abc');", "ABC"},
        {"print HcByte(255);", "0"},
        {"print HcSmall(7);", "-7"},
        {"print HcWord(65535);", "0"},
        {"print HcExt(1.5);", "6"},
        {"print HcWide('x');", "xw"},
        {"print HcVariant('v');", "v"},
        {"i := 21; HcFix.Twice(i); print i;", "42"},
        {"s := 'hi'; HcFix.Rename(s); print s;", "hi!"},
        {"print HcFix.CStrLength('four'); print HcFix.CStrLength('');", "4-1"},
        {"print HcFix.ItemValue(HcFix.MakeItem(9));", "9"},
        {"print HcFix.ItemValue(nil);", "-1"},
        {"v := [1, 2, 3]; print HcFix.SumInts(v);", "6"},
        {"v := [1, 2]; HcFix.DoubleAll(v); print v[0]; print v[1]; print v[2];", "240"},
        {"v := HcPoint(3, 4); print v.X; print v.Y; v.X := 5; print HcPoint(1, 2).X;", "341"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunBody(c.Statements, "var i: Integer; s: String; v: Variant;\n");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(HostCallPrograms, OneCallSiteConvertsTheArgumentsOfEachCall)
{
    // A plain routine's call site, called again and again, with arguments that change kind between its calls: each
    // call converts its own, and an overload chosen by kind is chosen again at every call.
    THostCallFixture f;
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"for i := 1 to 3 do print HcCardinal(i mod 2);", "740000000007"},
        {"for i := 1 to 3 do begin if i = 2 then v := i + 0.5 else v := i; print HcHalf(v); end;", "0.51.251.5"},
        {"for i := 1 to 3 do begin x := HcHalf(i); print x; end;", "0.511.5"},
        {"for i := 254 to 257 do print HcByte(i);", "255012"},
        {"for i := 1 to 3 do print HcNot(i = 2);", "truefalsetrue"},
        {"for i := 1 to 3 do s := s + Chr(64 + i); print s;", "ABC"},
        {"for i := 1 to 2 do begin if i = 1 then v := 66 else v := 67.0; print Chr(v); end;", "BC"},
        {"for i := 1 to 4 do begin if i mod 2 = 0 then v := 'abc' else v := i; print HcMixed(v); end;", "2300"
                                                                                                      "6300"},
        {"for i := 1 to 3 do try print HcRaiseOnTwo(i); except print 'E'; end; print HcRaiseOnTwo(5);", "1E35"},
        {"for i := 1 to 2 do HcRaiseOnTwo(i); print 'not reached';", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunBody(c.Statements, "var i: Integer; x: Double; v: Variant; s: String;\n");
        if (std::string(c.Printed).empty())
            EXPECT_EQ(run.Error.substr(0, 12), "two refused ");
        else
            EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(HostCallPrograms, AWatchSetByAHostRoutineSeesTheStepsAfterIt)
{
    // The third call sets a watch on the running scripter: the loop hears of it at once, as after any handler, and
    // each later step is offered to the host (the calls of the first two iterations are not).
    THostCallFixture f;
    HcWatchedSteps = 0;
    const TPascalRun run = RunPascalProgram(
        "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 5 do s := s + HcStartWatch(i);\n  print s;\nend.",
        [](TKrellBaseScripter& s) { HcWatchedScripter = &s; });
    HcWatchedScripter = nullptr;
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "15");
    // At least the two later iterations of the loop (its comparison, jump, push, call, sum and step) and the print;
    // 32 in all, as many as when each call went through its handler.
    EXPECT_EQ(HcWatchedSteps, 32);
}

TEST(HostCallPrograms, AWatchSetByAHostPropertyReadSeesTheStepsAfterIt)
{
    // The same for a property of a named host object read with its reference as one step: the third read sets the
    // watch, and the steps after it are offered to the host; the reference to the object alone runs no host code.
    THostCallFixture f;
    f.fix.Bias = 2;
    for (const bool watchLater : {false, true}) {
        SCOPED_TRACE(watchLater);
        HcWatchedSteps = 0;
        HcWatchingReads = watchLater ? 0 : -1000;
        const TPascalRun run = RunPascalProgram("var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 5 do s := s + "
                                                "HcFix.WatchingBias;\n  print s;\nend.",
                                                [](TKrellBaseScripter& s) { HcWatchedScripter = &s; });
        HcWatchedScripter = nullptr;
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, "10");
        // The rest of the third iteration, the two later ones, the loop's last test, the print and the program's
        // end: 30 steps, as many as when each read goes through the handlers of the reference and the call.
        EXPECT_EQ(HcWatchedSteps, watchLater ? 30 : 0);
    }
}

TEST(HostCallPrograms, ArgumentCountsAndDefaults)
{
    THostCallFixture f;
    EXPECT_EQ(RunBody("print HcDefaults(1, 2);").Printed, "127");
    EXPECT_EQ(RunBody("print HcDefaults(1, 2, 3);").Printed, "123");
    EXPECT_EQ(RunBody("{$DEFINE DECLARE_OFF}\nprint HcFix.Sum3(1, 2);").Error.substr(0, 22), "Not enough parameters ");
}

TEST(HostCallPrograms, OverloadsTakeTheExactKindOfNumberBeforeAWideningOne)
{
    // Integer arguments reach the Integer form, floating ones the floating form, whatever the registration order;
    // a one-character text is a character. One call site meeting both kinds chooses at each call.
    THostCallFixture f;
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print HcFix.Shape(1, 2);", "ii"},
        {"print HcFix.Shape(1, 2.5);", "if"},
        {"print HcFix.Shape(1.5, 2);", "ff"},
        {"print HcFix.Shape(1.5, 2.5);", "ff"},
        {"i := 3; x := 0.5; print HcFix.Shape(i, i); print HcFix.Shape(i, x); print HcFix.Shape(x, i);", "iiifff"},
        {"x := 2; print HcFix.Shape(x, x); print HcKindOf(x);", "ffd"},
        {"print HcKindOf(7); print HcKindOf(7.25); print HcKindOf(7 / 2); print HcKindOf(7 div 2);", "iddi"},
        {"for i := 1 to 4 do if i mod 2 = 1 then print HcKindOf(i) else print HcKindOf(i * 0.5);", "idid"},
        {"print HcTextOf('a'); print HcTextOf('ab'); print HcTextOf('');", "cww"},
        // One call site whose argument changes kind between its calls, after a call of the other kind.
        {"for i := 1 to 5 do begin if i mod 2 = 1 then v := i else v := i * 0.5; print HcKindOf(v); end;", "ididi"},
        {"for i := 1 to 4 do begin if i < 3 then s := 'ab' else s := 'a'; print HcTextOf(s); end;", "wwcc"},
        {"for i := 1 to 3 do begin if i = 2 then v := 'a' else v := 'abc'; print HcTextOf(v); end;", "wcw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunBody(c.Statements, "var i: Integer; x: Double; v: Variant; s: String;\n");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(HostCallPrograms, DefaultArrayPropertiesOfNamedObjectsAndPropertyValues)
{
    // The default property indexes the object however it is reached: a host object registered by name, a variable
    // holding it, or the value of a plain property; reads and writes alike.
    THostCallFixture f;
    f.fix.Bias = 5;
    f.other.Bias = 2;
    HcPeer = &f.other;
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print HcFix[3]; print HcFix.Cells[4];", "503504"},
        {"o := HcFix; print o[6];", "506"},
        {"print HcFix.Peer[7]; o := HcFix.Peer; print o[8];", "207208"},
        {"HcFix[0] := 9; print HcFix[1]; print HcFix._GetBias;", "9019"},
        {"HcFix.Peer[0] := 4; print HcFix.Peer[1]; print HcFix[1];", "401501"},
        {"with HcFix do print Cells[2];", "502"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        f.fix.Bias = 5;
        f.other.Bias = 2;
        const TPascalRun run = RunBody(c.Statements, "var o: THcFixture;\n");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // A published property holding an object: an indexed write reaches the held object's default property and
    // leaves the property itself alone.
    f.fix.Link = &f.other;
    for (const char* declarations : {"", "var o: THcFixture;\n"}) {
        SCOPED_TRACE(declarations);
        f.other.Bias = 2;
        const std::string body = *declarations == 0 ? "HcFix.Link[0] := 6; print HcFix.Link[1]; print HcFix[1];"
                                                    : "o := HcFix; o.Link[0] := 6; print o.Link[1]; print o[1];";
        const TPascalRun run = RunBody(body, declarations);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, "601501");
        EXPECT_EQ(f.fix.Link, &f.other);
    }
    f.fix.Link = nullptr;
    // An object without a default property takes the operand as a property name, as a variable holding it does; a
    // plain property holding nil ends in a script error.
    EXPECT_EQ(RunBody("print HcList[0];").Error, "Property \"0\" not found @2");
    HcPeer = nullptr;
    EXPECT_NE(RunBody("print HcFix.Peer[1];").Error, "");
}

TEST(HostCallPrograms, OpenArraysOfBytesAndOfRecords)
{
    THostCallFixture f;
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print HcByteSum([1, 2, 255]);", "770"},
        {"SetLength(b, 3); b[0] := 4; b[2] := 6; print HcByteSum(b);", "22"},
        {"v := [7, 8]; HcBytesUp(v); print v[0]; print v[1];", "89"},
        {"print HcByteSum([]);", "0"},
        {"print HcPointSum([HcPoint(1, 2), HcPoint(3, 4)]);", "80"},
        {"v := [HcPoint(5, 6), HcPoint(7, 1)]; print HcPointSum(v);", "198"},
        // A dynamic array of records: each element its own record; one never assigned is a record of zeros.
        {"SetLength(p, 2); p[0] := HcPoint(5, 6); p[1] := HcPoint(7, 1); p[1].X := 2; print p[0].X; print p[1].X; "
         "print HcPointSum(p);",
         "5298"},
        {"SetLength(p, 3); print HcPointSum(p);", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunBody(c.Statements, "var b: array of Byte; p: array of THcPoint; v: Variant;\n");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // A var dynamic array of records: the host sizes it and writes its records, which come back as the script's
    // array; a script array of another element type is refused.
    struct VarCase {
        const char* Statements;
        const char* Printed;
    } varCases[] = {
        {"HcPointsGrow(q); print Length(q); print q[0].X; print q[0].Y;", "110"},
        {"SetLength(q, 2); q[1] := HcPoint(5, 9); HcPointsGrow(q); print Length(q); print q[1].X; print q[2].Y;",
         "362"},
        {"SetLength(p, 1); p[0] := HcPoint(4, 4); HcPointsGrowOpen(p); print Length(p); print p[0].X; print p[1].Y; "
         "print HcPointSum(p);",
         "25172"},
        {"HcPointsGrow(q); HcPointsGrow(q); q[0].X := 8; print q[0].X; print q[1].X; print HcPointSum(q);", "81102"},
    };
    for (const VarCase& c : varCases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunBody(c.Statements, "var p: array of THcPoint; q: THcPoints;\n");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    EXPECT_NE(RunBody("SetLength(b, 2); HcPointsGrowOpen(b);", "var b: array of Integer;\n").Error, "");
    // Elements that are no records of the declared type are refused.
    for (const char* statements : {"print HcPointSum([1, 2]);", "print HcPointSum([HcFix]);", "print HcPointSum(7);"}) {
        SCOPED_TRACE(statements);
        EXPECT_NE(RunBody(statements).Error, "");
    }
}

TEST(HostCallPrograms, OpenArraysOfFlagsWordsInt64sAndWideStringsGoBothWays)
{
    THostCallFixture f;
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        // Flags by place: bit i for element i.
        {"print HcFlagMask([True, False, True]);", "5"},
        {"SetLength(b, 3); b[1] := True; print HcFlagMask(b);", "2"},
        {"v := [True, False]; HcFlagsNot(v); print Length(v); print v[0]; print v[1]; print v[2];", "3falsetruetrue"},
        {"SetLength(b, 2); b[0] := True; HcFlagsNot(b); print Length(b); print b[0]; print b[1]; print b[2];",
         "3falsetruetrue"},
        {"fr := HcFlagsMade(5, 4); print Length(fr); print fr[0]; print fr[1]; print fr[2]; print fr[3];",
         "4truefalsetruefalse"},
        {"print HcFlagMask([]);", "0"},
        // Words are unsigned and wrap: 65535 + 2·2; doubled 65535 is 65534.
        {"print HcWordSum([65535, 2]);", "65539"},
        {"v := [65535, 7]; HcWordsUp(v); print Length(v); print v[0]; print ' '; print v[1]; print ' '; print v[2];",
         "365534 14 2"},
        {"SetLength(w, 2); w[0] := 3; w[1] := 40000; HcWordsUp(w); print Length(w); print w[0]; print ' '; "
         "print w[1];",
         "36 14464"},
        {"wr := HcWordsMade(2); print wr[0]; print ' '; print wr[1];", "65535 65534"},
        // Int64s beyond 32 bits, and odd ones beyond a Double's exact integers (2^55 + 1, 2^55 + 3).
        {"print HcInt64Sum([3000000000, -1]);", "2999999998"},
        {"SetLength(i, 2); i[0] := 3000000000; i[1] := -7; HcInt64sUp(i); print Length(i); print i[0]; print ' '; "
         "print i[1]; print ' '; print i[2];",
         "36000000000 -14 2"},
        {"ir := HcInt64sMade(2); print ir[0]; print ' '; print ir[1];", "36028797018963969 36028797018963971"},
        {"ir := HcInt64sMade(2); HcInt64sUp(ir); print ir[1]; print ' '; print ir[2];", "72057594037927942 2"},
        // WideStrings: each text with its length in UTF-16 units.
        {"print HcWideJoin(['ab', 'c']);", "ab:2|c:1|"},
        {"print HcWideJoin(['\xC3\xA9', '']);", "\xC3\xA9:1|:0|"},
        {"v := ['x', 'yz']; HcWidesUp(v); print Length(v); print v[0]; print v[1]; print v[2];", "3xxyzyzn"},
        {"SetLength(tr, 1); tr[0] := 'q'; HcWidesUp(tr); print Length(tr); print tr[0]; print tr[1];", "2qqn"},
        {"tr := HcWidesMade(3); print Length(tr); print tr[0]; print tr[2];", "3accc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunBody(c.Statements, "var b: array of Boolean; w: array of Word; i: array of Int64; "
                                                     "v: Variant; fr: THcFlagRow; wr: THcWordRow; "
                                                     "ir: THcInt64Row; tr: THcWideRow;\n");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // Elements that are no values of the element type are refused.
    struct Refusal {
        const char* Statements;
        const char* Error;
    } refusals[] = {
        {"print HcFlagMask(['x']);", "into type (Boolean)"}, {"print HcWordSum(['x']);", "into type (Integer)"},
        {"print HcInt64Sum(['x']);", "into type (Int64)"},   {"print HcWideJoin([HcFix]);", "into type (String)"},
        {"print HcWordSum([[1]]);", "Incompatible types"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.Statements);
        const std::string error = RunBody(c.Statements).Error;
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
}

TEST(HostCallPrograms, ArraysOfRowsGoToTheHostAndComeBack)
{
    THostCallFixture fixture;
    // A map of 2 rows [1, 2] and [3]: 1·101 + 2·102 + 3·201 = 908. Grown: [2, 4, 2], [6, 1] and an empty row.
    const std::string map = "SetLength(m, 2); SetLength(m[0], 2); SetLength(m[1], 1); m[0][0] := 1; m[0][1] := 2; "
                            "m[1][0] := 3; ";
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print HcRowsSum(m);", "908"},
        {"print HcRowsSum(m); HcRowsGrow(m); print ' '; print Length(m); print Length(m[0]); print Length(m[1]); "
         "print Length(m[2]); print ' '; print m[0][0]; print m[0][1]; print m[0][2]; print m[1][0]; print m[1][1];",
         "908 3320 24261"},
        // The rows keep their objects: a row read before the call sees what the host wrote.
        {"r := m[1]; HcRowsGrow(m); print Length(r); print r[0]; print r[1];", "261"},
        // The script's own array of arrays, of another element type, and an array literal of arrays.
        {"SetLength(g, 1); SetLength(g[0], 2); g[0][1] := 5; print HcRowsSum(g); HcRowsGrow(g); print ' '; "
         "print g[0][1]; print g[0][2]; print Length(g);",
         "510 1022"},
        {"print HcRowsSum([[1, 2], [3]]);", "908"},
        {"v := HcRowsMade(3); print Length(v); print Length(v[2]); print v[2][1]; print v[1][0]; print v[0][0];",
         "3321100"},
        {"SetLength(t, 2); SetLength(t[0], 2); t[0][0] := 'a'; t[0][1] := 'b'; SetLength(t[1], 1); t[1][0] := 'c'; "
         "HcTextRowsJoin(t); print Length(t[0]); print t[0][0]; print t[1][0];",
         "1abc"},
        {"print HcRowsSum(q);", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run =
            RunBody(std::string(map) + c.Statements, "var m: THcMap; g: array of array of Integer; r: THcSingleRow; "
                                                     "v: THcIntRows; t: THcTextRows; q: THcMap;\n");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // Rows that are no arrays, and a flat array, are refused.
    for (const char* statements : {"print HcRowsSum([1, 2]);", "print HcRowsSum(f);", "print HcRowsSum(7);"}) {
        SCOPED_TRACE(statements);
        EXPECT_NE(RunBody(std::string("SetLength(f, 2); ") + statements, "var f: array of Single;\n").Error, "");
    }
    // Registration takes rows of the declared element type only, and rows only for an array of arrays.
    struct Mismatch {
        const char* Declaration;
        TKrellNativeRoutine Routine;
        const char* Reason;
    } mismatches[] = {
        {"function HcBadRows1(const Rows: THcIntRows): Double;", KrellNative<&HcRowsSum>(),
         "parameter 1 is a host array of rows of element type 28, declared THcIntRows of rows of element type 8"},
        {"function HcBadRows2(const Rows: THcSingleRow): Double;", KrellNative<&HcRowsSum>(),
         "parameter 1 is a host array of rows, declared THcSingleRow, which is no array of arrays"},
        {"function HcBadRows3(N: Integer): THcMap;", KrellNative<&HcRowsMade>(),
         "result is a host array of rows of element type 8, declared THcMap of rows of element type 28"},
        {"function HcBadRows4(const Rows: THcIntRows): Double;", KrellNative<&HcCubeSum>(),
         "parameter 1 is a host array of rows 3 levels deep, declared THcIntRows of 2"},
        {"function HcBadRows5(const Rows: THcIntCube): Double;", KrellNative<&HcRowsSum>(),
         "parameter 1 is a host array of rows 2 levels deep, declared THcIntCube of 3 or more"},
        {"function HcBadRows6(N: Integer): THcIntCube;", KrellNative<&HcTextCube>(),
         "result is a host array of rows of element type 12, declared THcIntCube of rows of element type 8"},
    };
    for (const Mismatch& c : mismatches) {
        SCOPED_TRACE(c.Declaration);
        const std::string error = RegistrationFailure(c.Declaration, c.Routine);
        EXPECT_NE(error.find("does not match its declaration: " + std::string(c.Reason)), std::string::npos) << error;
    }
}

TEST(HostCallPrograms, ArraysOfRowsOfAnyDepthAndBaseTypeGoBothWays)
{
    THostCallFixture fixture;
    // A cube of 2 planes: [[1, 2]] and [[3], [4]]: 1·111 + 2·112 + 3·211 + 4·221 = 1852. Grown: [[2, 3, 2], []],
    // [[4, 1], [5, 1], []] and an empty plane.
    const std::string cube = "SetLength(c, 2); SetLength(c[0], 1); SetLength(c[0][0], 2); c[0][0][0] := 1; "
                             "c[0][0][1] := 2; SetLength(c[1], 2); SetLength(c[1][0], 1); SetLength(c[1][1], 1); "
                             "c[1][0][0] := 3; c[1][1][0] := 4; ";
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print HcCubeSum(c);", "1852"},
        {"HcCubeGrow(c); print Length(c); print Length(c[0]); print Length(c[1]); print Length(c[2]); print ' '; "
         "print Length(c[0][0]); print Length(c[0][1]); print Length(c[1][1]); print ' '; print c[0][0][0]; "
         "print c[0][0][1]; print c[0][0][2]; print c[1][0][0]; print c[1][1][0]; print c[1][1][1];",
         "3230 302 232451"},
        // Rows and planes read before the call are the ones the host wrote.
        {"p := c[1]; r := c[1][0]; HcCubeGrow(c); print Length(p); print p[1][0]; print Length(r); print r[0];",
         "3524"},
        // The script's own three-level array, and literals of arrays of arrays.
        {"SetLength(a, 1); SetLength(a[0], 1); SetLength(a[0][0], 1); a[0][0][0] := 5; print HcCubeSum(a); "
         "HcCubeGrow(a); print ' '; print a[0][0][0]; print a[0][0][1]; print Length(a[0]);",
         "555 612"},
        {"print HcCubeSum([[[1, 2]], [[3], [4]]]);", "1852"},
        {"t := HcTextCube(3); print Length(t); print Length(t[2]); print t[2][1][0]; print t[0][0][0];", "332.10.0"},
        {"SetLength(f, 2); SetLength(f[0], 2); SetLength(f[1], 3); f[0][1] := True; f[1][2] := True; "
         "print HcFlagPlaces(f); HcFlagsFlip(f); print ' '; print Length(f[1]); print f[0][0]; print f[0][1]; "
         "print f[1][2]; print f[1][3]; print ' '; print HcFlagPlaces(f);",
         "15 4truefalsefalsetrue 41"},
        {"print HcFlagPlaces([[False, True], [True]]);", "13"},
        {"SetLength(w, 1); SetLength(w[0], 2); w[0][0] := 3000000000; w[0][1] := -7; HcInt64RowsUp(w); "
         "print w[0][0]; print ' '; print w[0][1];",
         "6000000000 -14"},
        {"SetLength(o, 1); SetLength(o[0], 2); o[0][0] := 40000; o[0][1] := 3; HcWordRowsUp(o); print o[0][0]; "
         "print ' '; print o[0][1];",
         "14464 6"},
        {"SetLength(u, 1); SetLength(u[0], 1); u[0][0] := 'ab'; HcWideRowsUp(u); print u[0][0];", "abab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run =
            RunBody(cube + c.Statements,
                    "var c: THcIntCube; p: THcIntRows; r: THcIntRow; a: array of array of array of Integer; "
                    "t: THcTextCube; f: THcFlags; w: THcInt64Rows; o: THcWordRows; u: THcWideRows;\n");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // A level that holds no arrays is refused before the call.
    for (const char* statements : {"print HcCubeSum([[1, 2]]);", "print HcCubeSum([[[1], 2]]);"}) {
        SCOPED_TRACE(statements);
        EXPECT_NE(RunBody(statements).Error, "");
    }
}

TEST(HostCallPrograms, ArrayFieldsOfHostRecordsAreIndexed)
{
    THostCallFixture f;
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"b := HcBox(1); print b.Lo[0]; print b.Lo[2]; print b.Hi[1];", "1311"},
        {"b := HcBox(1); t := b.Hi; print t[0]; print t[2]; t[0] := 5; print b.Hi[0];", "101210"},
        {"b := HcBox(0); b.Hi[2] := 7; b.Lo[1] := 3; print b.Hi[2]; print HcBoxSum(b);", "7710230"},
        {"b := HcBox(2); i := 1; print b.Lo[i] + b.Hi[i + 1];", "25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunBody(c.Statements, "var b: THcBox; t: THcTriple; i: Integer;\n");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // Outside the array's bounds: a range error, the record untouched.
    EXPECT_NE(RunBody("b := HcBox(1); print b.Hi[3];", "var b: THcBox;\n").Error, "");
}

// Fields of host record and static-array types in script classes and records are values of their own from the
// start: zeros, written in place, one per object.
TEST(HostCallPrograms, HostValueFieldsOfScriptObjectsAreMadeWithThem)
{
    THostCallFixture f;
    const std::string declarations = "type TC = class P: THcPoint; B: THcBox; end;\n"
                                     "TR = record P: THcPoint; T: THcTriple; N: Integer; end;\n"
                                     "var o, o2: TC; r: TR;\n";
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"o := TC.Create; print o.P.X; print o.B.Hi[2];", "00"},
        {"o := TC.Create; o2 := TC.Create; o.P.X := 3; o.P.Y := 1; print o2.P.X; print HcPointSum([o.P, o2.P]);",
         "031"},
        {"o := TC.Create; o.B.Lo[1] := 2; print o.B.Lo[1]; print HcBoxSum(o.B);", "220"},
        {"print r.P.Y; r.P.X := 4; r.T[2] := 5; print r.P.X; print r.T[2]; print r.T[0];", "0450"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunBody(c.Statements, declarations);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(HostCallPrograms, ObjectResultsAreWrappedOnceAndPointersStayNumbers)
{
    THostCallFixture f;
    const TPascalRun run = RunBody("a := HcFix.MakeItem(1); print HcFix.ItemValue(a); "
                                   "print HcFix.RawPointer(1); b := HcFix.RawPointer(0); print b.Name;",
                                   "var a, b: Variant;\n");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "14660HcFix");
}

TEST(HostCallPrograms, AccessorsRunUnderTheLockWithCurrentSelf)
{
    THostCallFixture f;
    f.fix.Bias = 5;
    const TPascalRun run = RunBody("print HcFix._GetBias; HcFix._SetBias(8); print HcFix._GetBias; "
                                   "print HcFix.__GetCell(3); print HcFix.Version; print THcFixture.Version;");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "588032929");
    EXPECT_EQ(CurrentSelf(), nullptr);

    // A raising accessor releases the lock: another thread can take it afterwards.
    const TPascalRun failed = RunBody("try print HcFix._GetFailingBias; except print 'caught'; end;");
    EXPECT_EQ(failed.Printed, "caught");
    std::thread other([] {
        BeginGlobalWrite();
        EndGlobalWrite();
    });
    other.join();
    EXPECT_EQ(CurrentSelf(), nullptr);
}

// A host class named in a script is its class object, in a second run of the program too.
TEST(HostCallPrograms, HostClassesAreValuesInEveryRun)
{
    THostCallFixture f;
    std::string second;
    const TPascalRun run = RunPascalProgram("begin print THcFixture.Version; print THcItem.ClassName; end.", nullptr,
                                            [&](TKrellBaseScripter& s) {
                                                s.OnPrint = [&](TObject*, const std::string& t) { second += t; };
                                                s.ResetRunData();
                                                s.PrepareRun();
                                                s.RunFrom(rmRun, 0);
                                            });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "29THcItem");
    EXPECT_EQ(second, "29THcItem");
}

TEST(HostCallPrograms, RecordResultsInEveryRun)
{
    // A record result's class is found again in a second run of the same program, after the first run's imports
    // were dropped; a result used in place and one copied into a variable alike.
    THostCallFixture f;
    std::string second;
    const TPascalRun run = RunPascalProgram(
        "var p: THcPoint; b: THcBox;\nbegin\n  p := HcPoint(1, 2); print p.X * 10 + p.Y; print HcPoint(3, 4).Y;\n"
        "  b := HcBox(5); print ' '; print HcBoxSum(b); print ' '; print HcBoxSum(HcBox(1));\nend.",
        nullptr, [&](TKrellBaseScripter& s) {
            s.OnPrint = [&](TObject*, const std::string& t) { second += t; };
            s.ResetRunData();
            s.PrepareRun();
            s.RunFrom(rmRun, 0);
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "124 5760765 1320321");
    EXPECT_EQ(second, run.Printed);
}

TEST(HostCallPrograms, ObjectMethodsAndStringListClear)
{
    THostCallFixture f;
    f.list.Add("a");
    const TPascalRun run = RunPascalProgram("var x: THcItem;\nbegin\n  x := THcItem.Create;\n  print x.ClassName;\n"
                                            "  print HcFix.ClassName;\n  HcList.Clear;\n  x.Destroy;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "THcItemTHcFixture");
    EXPECT_EQ(f.list.Count(), 0);
}

// Create and another constructor on a host class build the host instance; Free and Destroy free it. A script class with
// no host class but the root builds nothing of the host's.
TEST(HostCallPrograms, HostConstructorsAndDestructorsFromSource)
{
    THostCallFixture f;
    std::vector<std::string> events;
    auto prepare = [&](TKrellBaseScripter& s) {
        s.OnHostInstanceCreate = [&](TObject*, TObject* i) { events.push_back("create " + i->ClassName()); };
        s.OnHostInstanceDestroy = [&](TObject*, TObject* i) { events.push_back("destroy " + i->ClassName()); };
    };
    const TPascalRun run = RunPascalProgram("type TPlain = class(TObject) end;\n"
                                            "type TMine = class(THcItem) end;\n"
                                            "var x, y: THcItem; m: TMine; p: TPlain;\nbegin\n"
                                            "  x := THcItem.Create; print HcFix.ItemValue(x); print x.ClassName;\n"
                                            "  y := THcItem.Make(4); print HcFix.ItemValue(y);\n"
                                            "  m := TMine.Create; print HcFix.ItemValue(m);\n"
                                            "  p := TPlain.Create; print p.ClassName;\n"
                                            "  x.Free; print Assigned(x);\n"
                                            "  y.Destroy; print Assigned(y);\n"
                                            "  m.Free; p.Free;\n"
                                            "end.",
                                            prepare);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "0THcItem40TPlainfalsefalse");
    EXPECT_EQ(events, (std::vector<std::string>{"create THcItem", "create THcItem", "create THcItem", "destroy THcItem",
                                                "destroy THcItem", "destroy THcItem"}));
}

// The constructor and destructor paths, called as the machine calls them on the wrapper that CREATE OBJECT made.
TEST(HostCallPrograms, ConstructorsFillTheWrapperAndDestructorsFreeTheInstance)
{
    THostCallFixture f;
    std::vector<std::string> events;
    TObject* created = nullptr;
    auto prepare = [&](TKrellBaseScripter& s) {
        s.OnHostInstanceCreate = [&](TObject*, TObject* i) {
            created = i;
            events.push_back("create " + i->ClassName());
        };
        s.OnHostInstanceDestroy = [&](TObject*, TObject* i) { events.push_back("destroy " + i->ClassName()); };
    };
    RunPascalProgram("var x: THcItem;\nbegin\nend.", prepare, [&](TKrellBaseScripter& s) {
        TKrellMethodDefinition* make = HcMakeDefinition;
        TKrellMethodDefinition* destroy = GlobalDefinitionList->FindMethodDef("TObject", "Destroy");
        ASSERT_NE(make, nullptr);
        ASSERT_NE(destroy, nullptr);
        // What CREATE OBJECT makes for a host class: a wrapper without an instance.
        TKrellClassRec* itemClass = s.ClassList->FindClass("THcItem");
        ASSERT_NE(itemClass, nullptr);
        TKrellScriptObject* wrapper = CreateInstance(itemClass, {});
        Variant x = ScriptObjectToVariant(wrapper);
        Variant y = ScriptObjectToVariant(CreateInstance(itemClass, {}));
        ASSERT_NE(wrapper, nullptr);
        Variant four(4);
        Variant* args[] = {&four};
        Variant result;
        CallHost(s.Code, *make, &x, args, 1, &result);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(wrapper->GetInstance(), created);
        EXPECT_EQ(static_cast<THcItem*>(created)->Value, 4);
        EXPECT_EQ(wrapper->LifeMark, 1);
        EXPECT_EQ(FindLiveScriptObject(result), wrapper);
        EXPECT_EQ(FindLiveScriptObject(x), wrapper);

        CallHost(s.Code, *destroy, &x, nullptr, 0, &result);
        EXPECT_FALSE(IsLiveInstance(created));
        EXPECT_TRUE(IsEmptyOrNull(x));
        EXPECT_FALSE(s.ScriptObjects->IsLiveObject(wrapper));
        // A wrapper without an instance: only the variable is cleared.
        CallHost(s.Code, *destroy, &y, nullptr, 0, &result);
        EXPECT_TRUE(IsEmptyOrNull(y));
    });
    EXPECT_EQ(events, (std::vector<std::string>{"create THcItem", "destroy THcItem"}));
}

// Receivers that a script cast may hand over, and TObject's ClassType, called as the machine calls them.
TEST(HostCallPrograms, ReceiversOfAnotherClassAndClassType)
{
    THostCallFixture f;
    RunPascalProgram("begin\nend.", nullptr, [&](TKrellBaseScripter& s) {
        TKrellMethodDefinition* add = HcAddDefinition;
        TKrellMethodDefinition* classType = GlobalDefinitionList->FindMethodDef("TObject", "ClassType");
        ASSERT_NE(add, nullptr);
        ASSERT_NE(classType, nullptr);
        TKrellClassRec* otherClass = s.ClassList->FindClass("THcOther");
        ASSERT_NE(otherClass, nullptr);
        THcOther other;
        TKrellScriptObject* wrapper = CreateInstance(otherClass, {});
        wrapper->SetInstance(&other);
        Variant self = ScriptObjectToVariant(wrapper);
        Variant one(1);
        Variant* args[] = {&one, &one};
        Variant result;
        EXPECT_THROW(CallHost(s.Code, *add, &self, args, 2, &result), EInvalidCast);

        CallHost(s.Code, *classType, &self, nullptr, 0, &result);
        const TKrellScriptObject* classValue = FindLiveScriptObject(result);
        ASSERT_NE(classValue, nullptr);
        EXPECT_EQ(classValue->ClassRec, otherClass);
        wrapper->SetInstance(nullptr);
    });
}

TEST(HostCallPrograms, NestedAccessorsRestoreCurrentSelf)
{
    THostCallFixture f;
    f.other.Bias = 9;
    const TPascalRun run = RunPascalProgram("procedure Nest(Sender: TObject); begin print HcFix2._GetBias; end;\n"
                                            "begin\n  HcFix.OnNest := Nest;\n  print HcFix._GetNested;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "91");
}

// An indexed read of a host property whose getter runs the script again, nested deeper than the program has spare
// positions: each nested run appends its call, and the outer reads still find their instructions.
TEST(HostCallPrograms, NestedRunsThatGrowTheProgramLeaveOuterInstructions)
{
    THostCallFixture f;
    const TPascalRun run =
        RunPascalProgram("var depth: Integer;\n"
                         "procedure Nest(Sender: TObject);\nbegin\n  depth := depth + 1;\n  if depth < 150 then\n"
                         "    print HcFix.NestedText[1];\nend;\n"
                         "begin\n  HcFix.OnNest := Nest;\n  print HcFix.NestedText[2];\n  print depth;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, std::string(149, 'x') + "y150");
}

TEST(HostCallPrograms, AnAccessorWaitsForTheEngineLock)
{
    THostCallFixture f;
    std::atomic<bool> locked{false};
    LockHolderDone = false;
    SawLockReleased = false;
    std::thread holder([&] {
        BeginGlobalWrite();
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        LockHolderDone = true;
        EndGlobalWrite();
    });
    while (!locked)
        std::this_thread::yield();
    const TPascalRun run = RunBody("print HcFix._GetAfterLock;");
    holder.join();
    EXPECT_EQ(run.Printed, "0");
    EXPECT_TRUE(SawLockReleased);
}

TEST(HostCallPrograms, HostileCallsEndInScriptErrors)
{
    THostCallFixture f;
    // Host errors are caught by try..except (the error object keeps the message); conversion failures end the run.
    struct Case {
        const char* Statements;
        const char* Printed;
        const char* Error;
    } cases[] = {
        {"try x.Add(1, 2); except print 'caught'; end;", "caught", "Nil object reference in call of Add"},
        {"print HcFix.ItemValue(1234);", "", "Incompatible types"},
        {"print HcFix.CStrLength(1234);", "", "Incompatible types"},
        {"print HcFix.ItemValue(HcFix);", "", "Invalid class typecast"},
        // A record never reaches an object parameter: its bytes are no object.
        {"print HcFix.ItemValue(HcPoint(1, 2));", "", "Incompatible types"},
        {"try print HcList.Get(100); except print 'caught'; end;", "caught", "List index out of bounds (100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        std::string recorded;
        const TPascalRun run =
            RunPascalProgram(std::string("var x: THcFixture;\nbegin\n") + c.Statements + "\nend.", nullptr,
                             [&](TKrellBaseScripter& s) { recorded = s.Error->Description; });
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(recorded, c.Error);
    }
}

} // namespace vx

namespace vx {

TEST(HostCallPrograms, ExternalRoutinesOfASharedLibrary)
{
    if (GlobalDefinitionList->FindClassDef("TKnPoint") == nullptr) {
        const int32_t point = RegisterRecordType("TKnPoint", 8);
        RegisterRecordTypeField(point, "X", "Integer", 0);
        RegisterRecordTypeField(point, "Y", "Integer", 4);
    }
    const std::string lib = VX_KRELL_NATIVE_FIXTURE;
    const std::string declarations = "procedure kn_move(var P: TKnPoint); cdecl; external '" + lib +
                                     "';\n"
                                     "procedure kn_copy(P: TKnPoint); cdecl; external '" +
                                     lib +
                                     "' name 'kn_move';\n"
                                     "type TKnInts = array of Integer;\n"
                                     "function kn_sum(A: TKnInts): Integer; cdecl; external '" +
                                     lib +
                                     "';\n"
                                     "function kn_add(A, B: Integer): Integer; cdecl; external '" +
                                     lib +
                                     "';\n"
                                     "function kn_scale(V: Double; F: Single): Double; cdecl; external '" +
                                     lib +
                                     "';\n"
                                     "function kn_half(V: Single): Single; cdecl; external '" +
                                     lib +
                                     "';\n"
                                     "function kn_wide(V: Int64): Int64; cdecl; external '" +
                                     lib +
                                     "';\n"
                                     "function kn_length(S: String): Integer; cdecl; external '" +
                                     lib +
                                     "';\n"
                                     "function kn_greeting(Which: Integer): String; cdecl; external '" +
                                     lib +
                                     "';\n"
                                     "procedure kn_inc(var V: Integer); cdecl; external '" +
                                     lib +
                                     "';\n"
                                     "var i: Integer; p: TKnPoint; a: TKnInts;\n";
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print kn_add(40, 2);", "42"},
        {"print kn_scale(1.5, 4);", "6"},
        {"print kn_half(5);", "2.5"},
        {"print kn_wide(3);", "3072"},
        {"print kn_length('abcd');", "4"},
        {"print kn_greeting(1); print kn_greeting(0) = '';", "hellotrue"},
        {"i := 41; kn_inc(i); print i;", "42"},
        {"p.X := 1; p.Y := 2; kn_move(p); print p.X; print p.Y;", "1122"},
        {"SetLength(a, 3); a[0] := 1; a[1] := 2; a[2] := 4; print kn_sum(a);", "702"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(declarations + "begin\n" + c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    const TPascalRun byValue =
        RunPascalProgram(declarations + "begin\ntry kn_copy(p); except print 'caught'; end;\nend.");
    EXPECT_EQ(byValue.Printed, "caught");

    // Arrays of arrays: rows [1, 2], [3] and one never sized; 1·101 + 2·102 + 3·201 = 908. A cube [[1, 2]],
    // [[3], [4]]: 1·111 + 2·112 + 3·211 + 4·221 = 1852.
    const std::string rowsDeclarations =
        "type TKnGrid = array of array of Integer;\nTKnCube = array of array of array of Integer;\n"
        "function kn_grid_sum(const G: TKnGrid): Integer; cdecl; external '" +
        lib + "';\nprocedure kn_grid_double(var G: TKnGrid); cdecl; external '" + lib +
        "';\nfunction kn_cube_sum(const C: TKnCube): Integer; cdecl; external '" + lib +
        "';\nprocedure kn_grid_reshape(var G: TKnGrid); cdecl; external '" + lib +
        "';\nprocedure kn_cube_reshape(var C: TKnCube); cdecl; external '" + lib +
        "';\nvar g: TKnGrid; c: TKnCube; r: array of Integer; s: array of array of Single; v: Variant;\nbegin\n"
        "SetLength(g, 3); SetLength(g[0], 2); SetLength(g[1], 1); g[0][0] := 1; g[0][1] := 2; g[1][0] := 3;\n"
        "SetLength(c, 2); SetLength(c[0], 1); SetLength(c[0][0], 2); c[0][0][0] := 1; c[0][0][1] := 2;\n"
        "SetLength(c[1], 2); SetLength(c[1][0], 1); SetLength(c[1][1], 1); c[1][0][0] := 3; c[1][1][0] := 4;\n";
    struct RowsCase {
        const char* Statements;
        const char* Printed;
    } rowsCases[] = {
        {"print kn_grid_sum(g);", "9082"},
        {"print kn_grid_sum([[1, 2], [3]]);", "9081"},
        {"r := g[1]; kn_grid_double(g); print g[0][0]; print g[0][1]; print r[0]; print Length(g[2]);", "2460"},
        // Rows of another element type are converted, and a var position's are written back.
        {"SetLength(s, 1); SetLength(s[0], 2); s[0][0] := 4; s[0][1] := 5; print kn_grid_sum(s); kn_grid_double(s); "
         "print ' '; print s[0][1];",
         "9140 10"},
        {"print kn_cube_sum(c);", "1852"},
        // The routine resizes rows: [1, 2], [3] and the empty row become [1, 2, 2], [] and [0]; a row read before
        // the call has the new length too.
        {"r := g[1]; kn_grid_reshape(g); print Length(g); print Length(g[0]); print g[0][0]; print g[0][2]; "
         "print Length(g[1]); print Length(r); print Length(g[2]); print g[2][0];",
         "33120010"},
        {"kn_grid_reshape(g); kn_grid_reshape(g); print Length(g[0]); print Length(g[1]); print g[1][0]; "
         "print Length(g[2]); print ' '; print kn_grid_sum(g);",
         "2100 3052"},
        {"SetLength(s, 1); SetLength(s[0], 2); s[0][0] := 4; s[0][1] := 5; kn_grid_reshape(s); print Length(s[0]); "
         "print s[0][0]; print s[0][2];",
         "342"},
        {"v := [[7], [8, 9]]; kn_grid_reshape(v); print Length(v[0]); print Length(v[1]); print v[1][1]; "
         "print v[1][2];",
         "0392"},
        {"kn_cube_reshape(c); print Length(c[0][0]); print c[0][0][2]; print Length(c[1][0]); "
         "print Length(c[1][1]); print ' '; print kn_cube_sum(c);",
         "3200 561"},
    };
    for (const RowsCase& c : rowsCases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(rowsDeclarations + c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }

    // Binding happens when the program is linked: the failure reaches the host.
    auto bindingFailure = [](const std::string& program) {
        try {
            RunPascalProgram(program);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string();
    };
    EXPECT_EQ(bindingFailure("function f(A: Integer): Integer; cdecl; external 'x';\nbegin\nprint f(1);\nend."),
              "Cannot load dll x ");
    EXPECT_EQ(bindingFailure("function f(A: Integer): Integer; cdecl; external '" + lib + "';\nbegin\nend."),
              "Function f not found in dll " + lib);
}

} // namespace vx

namespace vx {

// Host records of different sizes: a record never lands in memory laid out for another record type.
TEST(HostCallPrograms, RecordsOfAnotherTypeAreRefused)
{
    if (GlobalDefinitionList->FindClassDef("TKnPoint") == nullptr) {
        const int32_t point = RegisterRecordType("TKnPoint", 8);
        RegisterRecordTypeField(point, "X", "Integer", 0);
        RegisterRecordTypeField(point, "Y", "Integer", 4);
    }
    if (GlobalDefinitionList->FindClassDef("TKnSmall") == nullptr) {
        const int32_t small = RegisterRecordType("TKnSmall", 4);
        RegisterRecordTypeField(small, "V", "Integer", 0);
        // A nested small record followed by a field of its own.
        const int32_t outer = RegisterRecordType("TKnOuter", 8);
        RegisterRecordTypeField(outer, "Inner", "TKnSmall", 0);
        RegisterRecordTypeField(outer, "Tail", "Integer", 4);
    }
    const std::string lib = VX_KRELL_NATIVE_FIXTURE;
    const std::string declarations = "procedure kn_move(var P: TKnPoint); cdecl; external '" + lib +
                                     "';\nvar o: TKnOuter; s: TKnSmall; p: TKnPoint;\nbegin\n"
                                     "o.Tail := 7; p.X := 1; p.Y := 99; s.V := 5;\n";
    struct Case {
        const char* Statements;
        const char* Printed;
        const char* Error;
    } cases[] = {
        // The same type is copied in; the field after it is left alone.
        {"o.Inner := s; print o.Inner.V; print o.Tail;", "57", ""},
        // An 8-byte record would run over the 4-byte field into the next one.
        {"o.Inner := p; print o.Tail;", "", "Incompatible types"},
        // The library routine would write 8 bytes into a 4-byte record.
        {"kn_move(s); print s.V;", "", "Incompatible types"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        std::string recorded;
        const TPascalRun run = RunPascalProgram(declarations + c.Statements + "\nend.", nullptr,
                                                [&](TKrellBaseScripter& s) { recorded = s.Error->Description; });
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(recorded, c.Error);
    }
}

} // namespace vx

namespace vx {

namespace {

int32_t HvCount = 0;
uint8_t HvByte = 0;
double HvReal = 0;
std::string HvText;
bool HvFlag = false;

// Changes the variable itself while the script passes it by value.
int32_t HvReplace(int32_t given)
{
    HvCount = 100;
    return given;
}

} // namespace

// A registered host variable of a plain type is the host's own: scripts read what it holds now and their writes,
// also through var arguments of host and script routines, reach it.
TEST(HostCallPrograms, RegisteredVariablesAreTheHostsOwn)
{
    if (GlobalDefinitionList->FindDef("HvCount", dkVariable) == nullptr) {
        RegisterVariable("HvCount", "Integer", &HvCount);
        RegisterVariable("HvByte", "Byte", &HvByte);
        RegisterVariable("HvReal", "Double", &HvReal);
        RegisterVariable("HvText", "String", &HvText);
        RegisterVariable("HvFlag", "Boolean", &HvFlag);
        RegisterRoutine("function HvReplace(Given: Integer): Integer;", KrellNative<&HvReplace>());
    }
    struct Case {
        const char* Statements;
        const char* Printed;
        int32_t Count;
        const char* Text;
    } cases[] = {
        {"print HvCount; print HvByte; print HvReal; print HvText; print HvFlag;", "571.5abctrue", 5, "abc"},
        {"HvCount := HvCount * 3 + HvByte; HvText := HvText + 'd'; print HvCount;", "22", 22, "abcd"},
        {"Inc(HvCount); Inc(HvCount, 10); print HvCount;", "16", 16, "abc"},
        {"Twice(HvCount); print HvCount;", "21", 21, "abc"},
        {"for i := 1 to 3 do HvCount := HvCount + i; print HvCount;", "11", 11, "abc"},
        // A write the host makes during a call stays: the script passed the value, not the variable.
        {"print HvReplace(HvCount); print HvCount;", "5100", 100, "abc"},
        // A var parameter that is the variable sees what the script and the host write there, and they see its writes.
        {"Alias(HvCount); print HvCount;", "65050", 50, "abc"},
        {"Hand(HvCount); print HvCount;", "8100100", 100, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        HvCount = 5;
        HvByte = 7;
        HvReal = 1.5;
        HvText = "abc";
        HvFlag = true;
        const TPascalRun run = RunPascalProgram(
            std::string("procedure Twice(var n: Integer);\nbegin\n  n := n * 2;\n  Inc(n);\n  n := n + 10;\nend;\n"
                        "procedure Alias(var n: Integer);\nbegin\n  n := n + 1;\n  print HvCount;\n  HvCount := 50;\n"
                        "  print n;\nend;\n"
                        "procedure Hand(var n: Integer);\nbegin\n  n := 8;\n  print HvReplace(n);\n  print n;\nend;\n"
                        "var i: Integer;\nbegin\n") +
            c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(HvCount, c.Count);
        EXPECT_EQ(HvText, c.Text);
    }
    // The host's changes between runs are what the next run reads.
    HvCount = 41;
    EXPECT_EQ(RunPascalProgram("begin\n  HvFlag := not HvFlag;\n  print HvCount + 1;\nend.").Printed, "42");
    EXPECT_FALSE(HvFlag);
}

} // namespace vx

namespace vx {

namespace {

enum class EHsColour { Red, Green, Blue };
using THsColours = TSet<EHsColour>;

// Weighted so that each element shows at its own place.
int32_t HsWeigh(THsColours s)
{
    return s.Contains(EHsColour::Red) + 10 * s.Contains(EHsColour::Green) + 100 * s.Contains(EHsColour::Blue);
}

THsColours HsOthers(const THsColours& s)
{
    return THsColours::FromBits(~s.Bits() & 7u);
}

void HsAddGreen(THsColours& s)
{
    s.Include(EHsColour::Green);
}

int32_t HsNumber(int32_t n)
{
    return n;
}

} // namespace

// A set reaches a bound routine as its element bits, by value, const or var, and comes back as a script set.
TEST(HostCallPrograms, SetsTravelAsTheirElementBits)
{
    if (GlobalDefinitionList->FindClassDef("THsColours") == nullptr) {
        RegisterRTTIType(MakeSetTypeInfo("THsColours", MakeEnumTypeInfo("THsColour", {"hsRed", "hsGreen", "hsBlue"})));
        RegisterRoutine("function HsWeigh(s: THsColours): Integer;", KrellNative<&HsWeigh>());
        RegisterRoutine("function HsOthers(const s: THsColours): THsColours;", KrellNative<&HsOthers>());
        RegisterRoutine("procedure HsAddGreen(var s: THsColours);", KrellNative<&HsAddGreen>());
    }
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print HsWeigh([hsRed, hsBlue]); print HsWeigh([]);", "1010"},
        {"s := [hsGreen]; print HsWeigh(s); s := HsOthers(s); print HsWeigh(s);", "10101"},
        {"s := [hsRed]; HsAddGreen(s); print HsWeigh(s); print hsBlue in s;", "11false"},
        {"print hsBlue in HsOthers([hsRed]); print HsWeigh(HsOthers([hsRed, hsGreen, hsBlue]));", "true0"},
        // The text form a set property takes.
        {"print HsWeigh('[hsGreen,hsBlue]');", "110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(std::string("var s: THsColours;\nbegin\n") + c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // A set declaration takes a set thunk only.
    try {
        RegisterRoutine("function HsNumber(s: THsColours): Integer;", KrellNative<&HsNumber>());
        ADD_FAILURE() << "an Integer thunk was bound to a set parameter";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("does not match its declaration"), std::string::npos) << e.Message();
    }
}

TEST(HostCallPrograms, RowsOfAFieldOfAHostArrayOfRowsTypeAreSizedInPlace)
{
    THostCallFixture fixture;
    const std::string declarations = "type TC = class F: THcMap; end; var o: TC;\n";
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"o := TC.Create; SetLength(o.F, 1); SetLength(o.F[0], 2); print Length(o.F[0]);", "2"},
        // Grown by the host: [6, 1] and an empty row.
        {"o := TC.Create; SetLength(o.F, 1); SetLength(o.F[0], 1); o.F[0][0] := 3; HcRowsGrow(o.F); "
         "print Length(o.F); print o.F[0][0]; print o.F[0][1];",
         "261"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunBody(c.Statements, declarations);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

} // namespace vx
