/*
 * Supplies the Pascal routines that scripts call for numbers, strings, Variant arrays, files and
 * console text, and registers them with the engine. Some routines take the method body and fetch
 * parameters and store results themselves; others have plain C++ signatures, wrapped by
 * KrellNative and declared by a Pascal heading. A file variable holds a script object that owns a
 * TFileWrapper: AssignFile creates it, the other file routines look it up, and CloseFile removes
 * it and leaves the variable undefined. Registration also installs the release function through
 * which removing such an object frees its wrapper.
 */
#include "script/compiler/KrellPascalLibrary.h"

#include "rtl/SysUtils.h"
#include "rtl/System.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx {

namespace {

[[noreturn]] void IncompatibleTypes()
{
    throw Exception("Incompatible types");
}

// Returns the parameter's own value, not a copy, and does not check i; routines with a variable
// parameter count must test ParamCount first.
Variant& Arg(TKrellMethodBody& body, int32_t i)
{
    return *body.GetParam(i)->Value;
}

TKrellEngineCore& Core(TKrellMethodBody& body)
{
    Assert(body.EngineCore != nullptr, "library routines run in an engine core");
    return *body.EngineCore;
}

void SetResult(TKrellMethodBody& body, const Variant& value)
{
    body.Result.SetAsVariant(value);
}

// Runs one file operation and raises the input/output error it leaves behind.
template <class F> auto Checked(F operation)
{
    // Cleared first, so that an error code left by earlier work is not blamed on this operation.
    SetInOutRes(0);
    // A void result cannot be held in a variable while the check runs, hence the two branches.
    if constexpr (std::is_void_v<decltype(operation())>) {
        operation();
        InOutCheck();
    } else {
        auto result = operation();
        InOutCheck();
        return result;
    }
}

// ---- numbers --------------------------------------------------------------------------------------------------

template <double (*F)(double)> void DoFloatFunction(TKrellMethodBody& body)
{
    SetResult(body, Variant(F(Arg(body, 0).AsDouble())));
}

// These one-line wrappers exist because the std functions are overloaded, while DoFloatFunction
// needs one exact double(double) as its template argument. Outside -1..1 std::acos and std::asin
// yield NaN.
double ArcCosF(double x)
{
    return std::acos(x);
}
double ArcTanF(double x)
{
    return std::atan(x);
}
double ArcSinF(double x)
{
    return std::asin(x);
}
double CosF(double x)
{
    return std::cos(x);
}
double TanF(double x)
{
    return std::tan(x);
}
double SinF(double x)
{
    return std::sin(x);
}
double CoshF(double x)
{
    return std::cosh(x);
}
double TanhF(double x)
{
    return std::tanh(x);
}
double SinhF(double x)
{
    return std::sinh(x);
}

// The first argument is y and the second x: ArcTan2(1, 0) is about 1.5708, ArcTan2(0, 1) is 0.
void DoArcTan2(TKrellMethodBody& body)
{
    SetResult(body, Variant(std::atan2(Arg(body, 0).AsDouble(), Arg(body, 1).AsDouble())));
}

// Computes in double, so an integer argument also gives a floating-point result.
void DoSqr(TKrellMethodBody& body)
{
    const double x = Arg(body, 0).AsDouble();
    SetResult(body, Variant(x * x));
}

// The step is optional and defaults to 1: with I = 5, Inc(I) stores 6 and Inc(I, 3) stores 8. The
// sum goes back through the parameter, which is registered as by reference; there is no result.
void DoInc(TKrellMethodBody& body)
{
    const Variant step = body.ParamCount >= 2 ? Arg(body, 1) : Variant(1);
    body.GetParam(0)->SetAsVariant(Arg(body, 0) + step);
}

void DoDec(TKrellMethodBody& body)
{
    const Variant step = body.ParamCount >= 2 ? Arg(body, 1) : Variant(1);
    body.GetParam(0)->SetAsVariant(Arg(body, 0) - step);
}

// KrellFillArray(A, V): every element of the array object A takes V, in one step; the initial elements of a
// static array.
void DoFillArray(TKrellMethodBody& body)
{
    TKrellScriptObject* o = FindLiveScriptObject(Arg(body, 0));
    auto* array = o != nullptr ? dynamic_cast<TKrellArray*>(o->GetInstance()) : nullptr;
    if (array == nullptr)
        throw Exception("Incompatible types");
    array->Fill(Arg(body, 1));
}

// A string gives the code of its first byte, and an empty one gives 0. The cast to uint8_t keeps
// high codes positive: byte 0xE9 gives 233, not -23. Other values go through the script's integer
// conversion.
void DoOrd(TKrellMethodBody& body)
{
    const Variant& v = Arg(body, 0);
    if (VarIsStr(v)) {
        const std::string text = v.AsString();
        SetResult(body, Variant::FromByte(text.empty() ? 0 : static_cast<uint8_t>(text[0])));
    } else {
        SetResult(body, Variant(ToScriptInteger(v)));
    }
}

Variant AbsV(const Variant& x)
{
    return Variant(std::fabs(x.AsDouble()));
}

Variant ExpV(const Variant& x)
{
    return Variant(std::exp(x.AsDouble()));
}

// As std::log does, zero gives minus infinity and a negative number NaN; no error is raised here.
Variant LnV(const Variant& x)
{
    return Variant(std::log(x.AsDouble()));
}

int32_t TruncV(const Variant& x)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Trunc(x.AsDouble()))));
}

int32_t RandomI(int32_t range)
{
    return Random(range);
}

char ChrB(uint8_t x)
{
    return static_cast<char>(x);
}

// The parameter matches Extended in the registered heading, but the value is narrowed to double
// before rounding. Where long double is wider, whole numbers above 2^53 can change:
// 9007199254740993 becomes 9007199254740992.
int64_t RoundE(long double x)
{
    return Round(static_cast<double>(x));
}

long double IntE(long double x)
{
    return Int(static_cast<double>(x));
}

// ---- strings --------------------------------------------------------------------------------------------------

void DoPos(TKrellMethodBody& body)
{
    body.Result.SetAsInteger(Pos(body.GetParam(0)->GetAsString(), body.GetParam(1)->GetAsString()));
}

void DoCopy(TKrellMethodBody& body)
{
    body.Result.SetAsString(
        Copy(body.GetParam(0)->GetAsString(), body.GetParam(1)->GetAsInteger(), body.GetParam(2)->GetAsInteger()));
}

void DoDelete(TKrellMethodBody& body)
{
    std::string text = body.GetParam(0)->GetAsString();
    Delete(text, body.GetParam(1)->GetAsInteger(), body.GetParam(2)->GetAsInteger());
    // The edit was made on a local copy; this store is what changes the parameter. DoInsert does
    // the same, but there the edited text is the second parameter.
    body.GetParam(0)->SetAsString(text);
}

void DoInsert(TKrellMethodBody& body)
{
    std::string text = body.GetParam(1)->GetAsString();
    Insert(body.GetParam(0)->GetAsString(), text, body.GetParam(2)->GetAsInteger());
    body.GetParam(1)->SetAsString(text);
}

// ---- Variant arrays -------------------------------------------------------------------------------------------

Variant VarArrayCreateV(const std::vector<int32_t>& bounds, int32_t varType)
{
    return VarArrayCreate(std::span<const int32_t>(bounds), static_cast<TVarType>(varType));
}

Variant VarArrayOfV(const std::vector<Variant>& values)
{
    return VarArrayOf(std::span<const Variant>(values));
}

// A value that is not an array has 0 dimensions here, so a script may ask about any value. The two
// bound functions below make no such test.
int32_t VarArrayDimCountV(const Variant& a)
{
    return VarIsArray(a) ? VarArrayDimCount(a) : 0;
}

int32_t VarArrayLowBoundV(const Variant& a, int32_t dim)
{
    return VarArrayLowBound(a, dim);
}

int32_t VarArrayHighBoundV(const Variant& a, int32_t dim)
{
    return VarArrayHighBound(a, dim);
}

bool VarIsArrayV(const Variant& a)
{
    return VarIsArray(a);
}

// ---- files ----------------------------------------------------------------------------------------------------

TFileWrapper* TextWrapper(const Variant& value)
{
    TFileWrapper* w = GetFileWrapper(value);
    // Kind 0 is a text file and 1 an untyped one; the text-only routines reject the latter here.
    if (w->Kind != 0)
        IncompatibleTypes();
    return w;
}

// The variable's old value picks the kind: a TextFile object or no live object gives text, a File
// object gives untyped. Any other object is refused. That includes the TFileWrapper of an earlier
// AssignFile, so CloseFile has to come before the variable is assigned again.
void DoAssignFile(TKrellMethodBody& body)
{
    TKrellEngineCore& core = Core(body);
    uint8_t kind = 0;
    if (TKrellScriptObject* old = FindLiveScriptObject(Arg(body, 0))) {
        const std::string className = old->ClassRec != nullptr ? old->ClassRec->Name : std::string();
        if (className == "TextFile")
            kind = 0;
        else if (className == "File")
            kind = 1;
        else
            IncompatibleTypes();
        core.ScriptObjects->RemoveObject(old);
    }
    // Until release below, the unique_ptr frees the wrapper if assigning the name or creating the
    // script object throws.
    auto wrapper = std::make_unique<TFileWrapper>(kind);
    const std::string name = body.GetParam(1)->GetAsString();
    if (kind == 0)
        wrapper->TextState.Assign(name);
    else
        wrapper->FileState.Assign(name);
    TKrellScriptObject* object = HostInstanceToScriptObject(wrapper.get(), &core, true);
    wrapper.release(); // the script object's removal frees it
    body.GetParam(0)->SetAsVariant(ScriptObjectToVariant(object));
}

template <bool (TTextRec::*Test)()> void DoTextTest(TKrellMethodBody& body)
{
    TFileWrapper* w = TextWrapper(Arg(body, 0));
    SetResult(body, Variant(Checked([&] { return (w->TextState.*Test)(); })));
}

template <void (TTextRec::*Operation)()> void DoTextOperation(TKrellMethodBody& body)
{
    TFileWrapper* w = TextWrapper(Arg(body, 0));
    Checked([&] { (w->TextState.*Operation)(); });
}

void DoReset(TKrellMethodBody& body)
{
    TFileWrapper* w = GetFileWrapper(Arg(body, 0));
    Checked([&] { w->Kind == 0 ? w->TextState.Reset() : w->FileState.Reset(128); });
}

void DoRewrite(TKrellMethodBody& body)
{
    TFileWrapper* w = GetFileWrapper(Arg(body, 0));
    Checked([&] { w->Kind == 0 ? w->TextState.Rewrite() : w->FileState.Rewrite(128); });
}

// The order matters. Closing comes first, so if it raises an error the object and the variable
// stay as they were. The object cannot be null afterwards, because GetFileWrapper has already
// found it from the same value. Clearing the variable last keeps it from referring to the removed
// object.
void DoCloseFile(TKrellMethodBody& body)
{
    Variant& f = Arg(body, 0);
    TFileWrapper* w = GetFileWrapper(f);
    Checked([&] { w->Kind == 0 ? w->TextState.Close() : w->FileState.Close(); });
    // Removing the object frees the wrapper.
    TKrellScriptObject* object = FindLiveScriptObject(f);
    object->GetScripter()->ScriptObjects->RemoveObject(object);
    body.GetParam(0)->SetAsVariant(*KrellUndefinedValue());
}

// ---- console and text input/output -----------------------------------------------------------------------------

std::string TextOfArgs(TKrellMethodBody& body, int32_t first)
{
    std::string text;
    for (int32_t i = first; i < body.ParamCount; ++i)
        text += ToScriptString(Arg(body, i));
    return text;
}

// If the first argument is an open or assigned text file, the rest go to it; otherwise the first
// argument is itself text to print. WriteLn(F, 'a', 5) writes the line "a5" to F. The lookup must
// not throw, since any value may stand first.
void Write(TKrellMethodBody& body, bool lineEnd)
{
    if (body.ParamCount >= 1)
        if (TFileWrapper* w = FindTextFileWrapper(Arg(body, 0))) {
            const std::string text = TextOfArgs(body, 1);
            Checked([&] { lineEnd ? w->TextState.WriteLn(text) : w->TextState.Write(text); });
            return;
        }
    TKrellEngineCore& core = Core(body);
    const std::string text = TextOfArgs(body, 0);
    if (core.OnPrint) {
        core.OnPrint(core.Owner, text);
        // The line end reaches the handler as a second call, not as part of the text.
        if (lineEnd)
            core.OnPrint(core.Owner, "\r\n");
    } else {
        ShowScriptMessage(text);
    }
}

void DoWrite(TKrellMethodBody& body)
{
    Write(body, false);
}

void DoWriteLn(TKrellMethodBody& body)
{
    Write(body, true);
}

// The text is converted to the type of the value the variable holds now, so what a script stored
// there before reading decides what it gets back.
void StoreText(TKrellMethodBody& body, int32_t i, const std::string& text)
{
    Variant value;
    ConvertStringToTypeOf(text, Arg(body, i), value);
    body.GetParam(i)->SetAsVariant(value);
}

void Read(TKrellMethodBody& body, bool wholeLines)
{
    if (body.ParamCount >= 1)
        if (TFileWrapper* w = FindTextFileWrapper(Arg(body, 0))) {
            for (int32_t i = 1; i < body.ParamCount; ++i) {
                const std::string text = Checked([&] { return w->TextState.Read(); });
                // The rest of the line is dropped after each variable, so ReadLn(F, A, B) fills A
                // and B from two lines. The variable is stored only after both file operations
                // have succeeded.
                if (wholeLines)
                    Checked([&] { w->TextState.ReadLn(); });
                StoreText(body, i, text);
            }
            return;
        }
    // Without an input event there is no console to read from: a player started from a terminal must not wait on
    // its standard input.
    TKrellEngineCore& core = Core(body);
    for (int32_t i = 0; i < body.ParamCount; ++i) {
        // Tested inside the loop, so a call without variables raises nothing.
        if (!core.OnInput)
            throw EInOutError(104);
        std::string text;
        core.OnInput(core.Owner, text);
        StoreText(body, i, text);
    }
}

void DoRead(TKrellMethodBody& body)
{
    Read(body, false);
}

void DoReadLn(TKrellMethodBody& body)
{
    Read(body, true);
}

void ReleaseFileWrapper(TObject* instance)
{
    // Closing flushes what a script wrote without closing the file itself.
    delete static_cast<TFileWrapper*>(instance);
}

} // namespace

// Does not return null: a value that is no live object, an object of another class or one without
// a wrapper instance raises "Incompatible types".
TFileWrapper* GetFileWrapper(const Variant& value)
{
    TKrellScriptObject* o = FindLiveScriptObject(value);
    if (o == nullptr || o->ClassRec == nullptr || o->ClassRec->Name != "TFileWrapper")
        IncompatibleTypes();
    auto* w = dynamic_cast<TFileWrapper*>(o->GetInstance());
    if (w == nullptr)
        IncompatibleTypes();
    return w;
}

// Makes the same tests as GetFileWrapper but answers null, also for an untyped file, because Write
// and Read use it to ask whether their first argument is a file at all.
TFileWrapper* FindTextFileWrapper(const Variant& value)
{
    TKrellScriptObject* o = FindLiveScriptObject(value);
    if (o == nullptr || o->ClassRec == nullptr || o->ClassRec->Name != "TFileWrapper")
        return nullptr;
    auto* w = dynamic_cast<TFileWrapper*>(o->GetInstance());
    return w != nullptr && w->Kind == 0 ? w : nullptr;
}

void RegisterKrellPascalLibrary()
{
    // Done before the early return below: UnregisterKrellPascalLibrary removes this function but
    // leaves the definitions, so a later start must install it again.
    RegisterInstanceRelease(TFileWrapper::StaticClass(), &ReleaseFileWrapper);
    // The definitions live as long as the definition list: a second start over the same list adds nothing.
    if (GlobalDefinitionList->FindDef(KrellPascalNamespaceName, dkAny, nullptr) != nullptr)
        return;
    Randomize();
    const int32_t ns = RegisterNamespace(KrellPascalNamespaceName, -1, 0);

    RegisterConstant("Null", Null());
    // An array's type code is varArray plus the element's: 8192 + 3 = 8195 is an array of Integer,
    // and 8195 and varTypeMask gives back 3.
    const std::pair<const char*, int32_t> varCodes[] = {
        {"varEmpty", 0},     {"varNull", 1},     {"varSmallint", 2}, {"varInteger", 3},     {"varSingle", 4},
        {"varDouble", 5},    {"varCurrency", 6}, {"varDate", 7},     {"varOleStr", 8},      {"varDispatch", 9},
        {"varError", 10},    {"varBoolean", 11}, {"varVariant", 12}, {"varUnknown", 13},    {"varByte", 17},
        {"varStrArg", 72},   {"varString", 256}, {"varAny", 257},    {"varTypeMask", 4095}, {"varArray", 8192},
        {"varByRef", 16384},
    };
    for (const auto& [name, value] : varCodes)
        RegisterIntConstant(name, value);

    const std::pair<const char*, TKrellStdRoutine> floatFunctions[] = {
        {"ArcCos", &DoFloatFunction<&ArcCosF>}, {"ArcTan", &DoFloatFunction<&ArcTanF>},
        {"ArcSin", &DoFloatFunction<&ArcSinF>}, {"Cos", &DoFloatFunction<&CosF>},
        {"Tan", &DoFloatFunction<&TanF>},       {"Sin", &DoFloatFunction<&SinF>},
        {"Cosh", &DoFloatFunction<&CoshF>},     {"Tanh", &DoFloatFunction<&TanhF>},
        {"Sinh", &DoFloatFunction<&SinhF>},
    };
    for (const auto& [name, routine] : floatFunctions)
        RegisterStdRoutine(name, routine, 1, ns, 0);
    RegisterStdRoutine("ArcTan2", &DoArcTan2, 2, ns, 0);
    // A count of -1 allows a varying number of arguments, which the routine reads from ParamCount.
    // The two lists describe the first parameter: an integer, passed by reference so that the new
    // value reaches the script's variable.
    RegisterStdRoutineEx("Inc", &DoInc, -1, {typeINTEGER}, {true}, ns, 0);
    RegisterStdRoutineEx("Dec", &DoDec, -1, {typeINTEGER}, {true}, ns, 0);
    RegisterStdRoutine("Pos", &DoPos, 2, ns, 0);
    RegisterStdRoutine("Copy", &DoCopy, 3, ns, 0);
    RegisterStdRoutine("Delete", &DoDelete, 3, ns, 0);
    RegisterStdRoutine("Insert", &DoInsert, 3, ns, 0);
    RegisterRoutineEx("function Abs(const X: Variant): Variant;", KrellNative<&AbsV>(), ns, 0);
    RegisterRoutineEx("function Exp(const X: Variant): Variant;", KrellNative<&ExpV>(), ns, 0);
    RegisterRoutineEx("function Ln(const X: Variant): Variant;", KrellNative<&LnV>(), ns, 0);
    RegisterStdRoutine("Sqr", &DoSqr, 1, ns, 0);
    RegisterRoutineEx("function Trunc(const X: Variant): Integer;", KrellNative<&TruncV>(), ns, 0);
    RegisterRoutineEx("function Random(Range: Integer): Integer;", KrellNative<&RandomI>(), ns, 0);
    RegisterRoutine("function Chr(X: Byte): Char;", KrellNative<&ChrB>());
    RegisterStdRoutine("Ord", &DoOrd, 1, ns, 0);
    // GetFileWrapper and FindTextFileWrapper compare the object's class name with "TFileWrapper",
    // and DoAssignFile compares with "TextFile", so these names must stay in step.
    RegisterClassType(TFileWrapper::StaticClass());
    RegisterClassType(TextFile::StaticClass());
    RegisterStdRoutine("AssignFile", &DoAssignFile, 2, ns, 0);
    RegisterStdRoutine("Eoln", &DoTextTest<&TTextRec::Eoln>, 1, ns, 0);
    RegisterStdRoutine("SeekEoln", &DoTextTest<&TTextRec::SeekEoln>, 1, ns, 0);
    RegisterStdRoutine("Eof", &DoTextTest<&TTextRec::Eof>, 1, ns, 0);
    RegisterStdRoutine("SeekEof", &DoTextTest<&TTextRec::SeekEof>, 1, ns, 0);
    RegisterStdRoutine("Append", &DoTextOperation<&TTextRec::Append>, 1, ns, 0);
    RegisterStdRoutine("Flush", &DoTextOperation<&TTextRec::Flush>, 1, ns, 0);
    RegisterStdRoutine("Reset", &DoReset, 1, ns, 0);
    RegisterStdRoutine("Rewrite", &DoRewrite, 1, ns, 0);
    RegisterStdRoutine("CloseFile", &DoCloseFile, 1, ns, 0);
    RegisterStdRoutine("write", &DoWrite, -1, ns, 0);
    RegisterStdRoutine("writeln", &DoWriteLn, -1, ns, 0);
    RegisterStdRoutine("read", &DoRead, -1, ns, 0);
    RegisterStdRoutine("readln", &DoReadLn, -1, ns, 0);
    // The one-step start of a static array's elements, called by the initialiser of its generated record.
    RegisterStdRoutine("KrellFillArray", &DoFillArray, 2, ns, 0);
    // An open array parameter in the heading arrives as the std::vector of the wrapped function.
    RegisterRoutine("function VarArrayCreate(const Bounds: array of Integer; VarType: Integer): Variant;",
                    KrellNative<&VarArrayCreateV>());
    RegisterRoutine("function VarArrayOf(const Values: array of Variant): Variant;", KrellNative<&VarArrayOfV>());
    RegisterRoutine("function VarArrayDimCount(const A: Variant): Integer;", KrellNative<&VarArrayDimCountV>());
    RegisterRoutine("function VarArrayLowBound(const A: Variant; Dim: Integer): Integer;",
                    KrellNative<&VarArrayLowBoundV>());
    RegisterRoutine("function VarArrayHighBound(const A: Variant; Dim: Integer): Integer;",
                    KrellNative<&VarArrayHighBoundV>());
    RegisterRoutine("function VarIsArray(const A: Variant): Boolean;", KrellNative<&VarIsArrayV>());
    RegisterRoutine("function Round(X: Extended): Int64;", KrellNative<&RoundE>());
    RegisterRoutine("function Int(X: Extended): Extended;", KrellNative<&IntE>());
}

// Undoes only the release function. The namespace and its routines remain, and
// RegisterKrellPascalLibrary recognises them by the namespace name.
void UnregisterKrellPascalLibrary()
{
    UnregisterInstanceRelease(TFileWrapper::StaticClass());
}

} // namespace vx
