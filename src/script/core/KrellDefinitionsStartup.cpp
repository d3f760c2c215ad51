// The global definition list's start-up contents: the engine's own types, TObject's and IUnknown's methods,
// the standard routines, the constants and the global routines that every script can use.
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsDates.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/System.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellBuiltIns.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellHostObjects.h"
#include "script/core/KrellNativeCall.h"

#include <algorithm>
#include <cstring>

namespace vx {

// Zero until RegisterStartupDefinitions has finished, then the list's count at that moment;
// whatever is registered later is not included.
int32_t BuiltInDefinitionCount = 0;

namespace {

// ---- TObject's methods, called with the receiver (or only its class) in the call record --------------------------

TKrellNativeRoutine Native(TKrellNativeThunk thunk, std::vector<int32_t> params, std::vector<uint8_t> byRef,
                           int32_t result)
{
    // Builds by hand the record of a thunk that reads the call record itself; KrellNative is used
    // instead where a plain C++ function can be wrapped. The parameter types given here must agree
    // with the declaration text beside them in the table.
    TKrellNativeRoutine r;
    r.Thunk = thunk;
    // The size has to be taken before params is moved into ParamTypes, since the moved-from vector
    // no longer has a reliable length.
    r.Signature.ParamShapes.assign(params.size(), 0);
    r.Signature.ParamTypes = std::move(params);
    r.Signature.ByRef = std::move(byRef);
    // A short or empty ByRef list is padded with zeros to one flag per parameter: {} for
    // InheritsFrom's single parameter becomes {0}, while GetInterface's {0, 1} stays as it is.
    r.Signature.ByRef.resize(r.Signature.ParamTypes.size());
    r.Signature.ResultType = result;
    r.Signature.IsMethod = true;
    return r;
}

TClass ClassOf(const TKrellNativeCall& call)
{
    // The receiver's own class wins over the class reference, so a call through an instance sees
    // that instance's actual class. The result is null when the record holds neither, and the
    // callers test for that.
    return call.Self != nullptr ? call.Self->ClassType() : call.ClassRef;
}

// Neither the index nor the type is checked. T must be the host type behind the declared
// parameter, such as std::string for a string or TClass for a class reference.
template <class T> T& ArgAt(TKrellNativeCall& call, size_t i)
{
    return *static_cast<T*>(call.Args[i]);
}

// The result is assigned through an untyped pointer, so T must be exactly the host type of the
// declared result. A wider type would write past the slot, which is why callers name T explicitly.
template <class T> void SetResult(TKrellNativeCall& call, const T& value)
{
    *static_cast<T*>(call.Result) = value;
}

// A ShortString in its host form: a length byte and up to 255 characters.
void StoreShortText(void* address, const std::string& s)
{
    // The target needs room for the length byte and the text, up to 256 bytes. Longer text is cut
    // without an error: 300 characters store the length 255 and the first 255 of them. No
    // terminating zero is written, and an empty string stores only the length 0.
    auto* bytes = static_cast<uint8_t*>(address);
    const size_t n = std::min<size_t>(s.size(), 255);
    bytes[0] = static_cast<uint8_t>(n);
    std::memcpy(bytes + 1, s.data(), n);
}

std::string ShortText(const void* address)
{
    // The bytes are read as unsigned, so a length of 200 stays 200 instead of turning negative.
    // The length, not a terminator, ends the text, so zero characters inside it survive.
    const auto* bytes = static_cast<const uint8_t*>(address);
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

[[noreturn]] void NotSupported(const char* name)
{
    // Raised only when a script calls the method; the declaration itself is still registered, so
    // scripts that merely mention it can resolve the name.
    throw ENotSupported(std::string("TObject.") + name + " is not supported on this platform");
}

void ObjCreate(TKrellNativeCall& call)
{
    // A constructor called on an existing instance gives back that same instance and creates
    // nothing. Only without a receiver is the class reference asked for a new one.
    TObject* instance = call.Self;
    if (instance == nullptr) {
        // With neither an instance nor a class there is nothing to create from, so this raises an
        // exception before ClassRef is dereferenced.
        if (call.ClassRef == nullptr)
            throw EInvalidOperation("Cannot create an instance without a class");
        instance = call.ClassRef->Create();
    }
    SetResult<TObject*>(call, instance);
}

void ObjFree(TKrellNativeCall& call)
{
    // Both Free and Destroy are registered with this thunk, so either one hands the receiver to
    // the host-object layer instead of deleting it here.
    FreeHostObjectForScript(call.Self);
}

void ObjClassType(TKrellNativeCall& call)
{
    // The result is nil when the call record names no class.
    SetResult<TClass>(call, ClassOf(call));
}

void ObjClassName(TKrellNativeCall& call)
{
    const TClass c = ClassOf(call);
    // The result slot is a ShortString, so the name goes through StoreShortText; without a class
    // the name is empty.
    StoreShortText(call.Result, c != nullptr ? c->Name() : std::string());
}

void ObjClassNameIs(TKrellNativeCall& call)
{
    const TClass c = ClassOf(call);
    // Name is declared as string, so it arrives as a std::string, unlike the ShortString arguments
    // below. The comparison ignores case, and a call without a class gives False.
    SetResult<bool>(call, c != nullptr && SameText(c->Name(), ArgAt<std::string>(call, 0)));
}

void ObjClassParent(TKrellNativeCall& call)
{
    const TClass c = ClassOf(call);
    SetResult<TClass>(call, c != nullptr ? c->Parent() : nullptr);
}

void ObjClassInfo(TKrellNativeCall& call)
{
    const TClass c = ClassOf(call);
    // The script sees an untyped Pointer, so the const is cast away. The pointer leads to the
    // class's own type information, not to a copy made for the script.
    SetResult<void*>(call, c != nullptr ? const_cast<TTypeInfo*>(c->TypeInfo()) : nullptr);
}

void ObjInheritsFrom(TKrellNativeCall& call)
{
    const TClass c = ClassOf(call);
    const TClass ancestor = ArgAt<TClass>(call, 0);
    // A nil on either side gives False; the null tests come first because the last operand
    // dereferences c.
    SetResult<bool>(call, c != nullptr && ancestor != nullptr && c->InheritsFrom(ancestor));
}

void ObjMethodAddress(TKrellNativeCall& call)
{
    // Stays null, and so gives nil, when there is no class or no published method of that name.
    // The first name that matches, ignoring case, wins.
    void* address = nullptr;
    // The parameter is a ShortString, so its slot holds a length byte and characters and must be
    // read with ShortText, not as a std::string.
    const std::string name = ShortText(call.Args[0]);
    if (const TClass c = ClassOf(call))
        for (const TPublishedMethod& m : c->Published().Methods)
            if (SameText(m.Name, name)) {
                address = const_cast<TMethodCode*>(m.Code);
                break;
            }
    SetResult<void*>(call, address);
}

void ObjMethodName(TKrellNativeCall& call)
{
    std::string name;
    // This is the reverse of ObjMethodAddress: it expects the same Code pointer which that routine
    // returns and compares it by identity.
    const void* address = ArgAt<void*>(call, 0);
    // A nil address is refused before the search, since it would otherwise match a published
    // method whose Code is null. The name then stays empty.
    if (const TClass c = ClassOf(call); c != nullptr && address != nullptr)
        for (const TPublishedMethod& m : c->Published().Methods)
            if (m.Code == address) {
                name = m.Name;
                break;
            }
    StoreShortText(call.Result, name);
}

// These two are registered as empty routines, so a script can call them without effect, whereas
// the methods bound to ObjNotSupported raise an exception.
void ObjAfterConstruction(TKrellNativeCall& /*call*/) {}
void ObjBeforeDestruction(TKrellNativeCall& /*call*/) {}

// Each name makes its own instantiation, which gives a plain function that fits a thunk pointer
// and still knows which method to report.
template <const char* Name> void ObjNotSupported(TKrellNativeCall& /*call*/)
{
    NotSupported(Name);
}

// The names are arrays with static storage because a string literal cannot be a template argument
// for a const char* parameter.
constexpr char kInitInstance[] = "InitInstance";
constexpr char kCleanupInstance[] = "CleanupInstance";
constexpr char kInstanceSize[] = "InstanceSize";
constexpr char kFieldAddress[] = "FieldAddress";
constexpr char kGetInterface[] = "GetInterface";
constexpr char kSafeCallException[] = "SafeCallException";
constexpr char kDispatch[] = "Dispatch";
constexpr char kDefaultHandler[] = "DefaultHandler";
constexpr char kNewInstance[] = "NewInstance";
constexpr char kFreeInstance[] = "FreeInstance";

void RegisterTObject(TKrellDefinitionList& list)
{
    // The class is entered in the list before the loop below attaches methods to it.
    const TClass tobject = TObject::StaticClass();
    list.AddClass(tobject);
    // Each row pairs the text a script is compiled against with the thunk that serves it. The
    // thunks read their arguments by position and fixed type, so a change to a declaration needs
    // the same change in the type list, the flags and the thunk.
    const struct {
        const char* Declaration;
        TKrellNativeRoutine Routine;
    } methods[] = {
        {"constructor Create;", Native(ObjCreate, {}, {}, typeCLASS)},
        {"procedure Free;", Native(ObjFree, {}, {}, typeVOID)},
        {"class function InitInstance(Instance: Pointer): TObject;",
         Native(ObjNotSupported<kInitInstance>, {typePOINTER}, {}, typeCLASS)},
        {"procedure CleanupInstance;", Native(ObjNotSupported<kCleanupInstance>, {}, {}, typeVOID)},
        {"function ClassType: TClass;", Native(ObjClassType, {}, {}, typeCLASSREF)},
        {"class function ClassName: ShortString;", Native(ObjClassName, {}, {}, typeSHORTSTRING)},
        {"class function ClassNameIs(const Name: string): Boolean;",
         Native(ObjClassNameIs, {typeSTRING}, {}, typeBOOLEAN)},
        {"class function ClassParent: TClass;", Native(ObjClassParent, {}, {}, typeCLASSREF)},
        {"class function ClassInfo: Pointer;", Native(ObjClassInfo, {}, {}, typePOINTER)},
        {"class function InstanceSize: Longint;", Native(ObjNotSupported<kInstanceSize>, {}, {}, typeINTEGER)},
        {"class function InheritsFrom(AClass: TClass): Boolean;",
         Native(ObjInheritsFrom, {typeCLASSREF}, {}, typeBOOLEAN)},
        {"class function MethodAddress(const Name: ShortString): Pointer;",
         Native(ObjMethodAddress, {typeSHORTSTRING}, {}, typePOINTER)},
        {"class function MethodName(Address: Pointer): ShortString;",
         Native(ObjMethodName, {typePOINTER}, {}, typeSHORTSTRING)},
        {"function FieldAddress(const Name: ShortString): Pointer;",
         Native(ObjNotSupported<kFieldAddress>, {typeSHORTSTRING}, {}, typePOINTER)},
        {"function GetInterface(const IID: TGUID; out Obj): Boolean;",
         Native(ObjNotSupported<kGetInterface>, {typeRECORD, typeINTERFACE}, {0, 1}, typeBOOLEAN)},
        {"function SafeCallException(ExceptObject: TObject; ExceptAddr: Pointer): HResult; virtual;",
         Native(ObjNotSupported<kSafeCallException>, {typeCLASS, typePOINTER}, {}, typeINTEGER)},
        {"procedure AfterConstruction; virtual;", Native(ObjAfterConstruction, {}, {}, typeVOID)},
        {"procedure BeforeDestruction; virtual;", Native(ObjBeforeDestruction, {}, {}, typeVOID)},
        {"procedure Dispatch(var Message); virtual;", Native(ObjNotSupported<kDispatch>, {typeVOID}, {1}, typeVOID)},
        {"procedure DefaultHandler(var Message); virtual;",
         Native(ObjNotSupported<kDefaultHandler>, {typeVOID}, {1}, typeVOID)},
        {"class function NewInstance: TObject; virtual;", Native(ObjNotSupported<kNewInstance>, {}, {}, typeCLASS)},
        {"procedure FreeInstance; virtual;", Native(ObjNotSupported<kFreeInstance>, {}, {}, typeVOID)},
        {"destructor Destroy; virtual;", Native(ObjFree, {}, {}, typeVOID)},
    };
    for (const auto& m : methods)
        list.AddMethodOfClass(tobject, m.Declaration, m.Routine);
}

// ---- global routines: the run-time layer's, in the host types of their declarations ----------------------------

TVarRec ToVarRec(const TKrellVarRec& r)
{
    // Payload is read in two ways: Boolean, Int64 and the default case take the value from its
    // bits, while Extended and ShortString treat it as the address of the data, which must still
    // be alive during the call.
    switch (r.VType) {
    case vrBoolean:
        // Only the low byte counts, as a Boolean occupies one byte; a payload of 0x100 is
        // therefore False.
        return TVarRec(static_cast<uint8_t>(r.Payload) != 0);
    case vrExtended:
        // The value is narrowed from long double to double, so digits beyond a double's precision
        // are lost before formatting.
        return TVarRec(static_cast<double>(*reinterpret_cast<const long double*>(r.Payload)));
    case vrShortString:
        return TVarRec(ShortText(reinterpret_cast<const void*>(r.Payload)));
    case vrInt64:
        return TVarRec(static_cast<long long>(r.Payload));
    default:
        // Every remaining tag is taken as a 32-bit integer from the low half of the payload, with
        // its sign: 0xFFFFFFFF becomes -1.
        return TVarRec(static_cast<int>(static_cast<int32_t>(r.Payload)));
    }
}

std::string FormatArgs(const std::string& format, const std::vector<TKrellVarRec>& args)
{
    // The records keep the order of the arguments, which the format string's placeholders rely on.
    std::vector<TVarRec> recs;
    recs.reserve(args.size());
    for (const TKrellVarRec& r : args)
        recs.push_back(ToVarRec(r));
    return Format(format, recs);
}

void IntfRefCountThunk(TKrellNativeCall& call)
{
    // A hand-written thunk has to check the argument count itself, and before ArgAt reads slot 0.
    detail::CheckNativeArgCount(call, 1);
    SetResult<int32_t>(call, InterfaceRefCount(ArgAt<void*>(call, 0)));
}

// The small wrappers from here to AbortP each give KrellNative the address of one function with
// exactly the types its script declaration needs. Here a script Integer is an int32_t, widened for
// the run-time routine.
std::string IntToStr32(int32_t v)
{
    return IntToStr(int64_t{v});
}
std::string IntToHex32(int32_t v, int32_t digits)
{
    return IntToHex(v, digits);
}
std::string UpperCaseS(const std::string& s)
{
    return UpperCase(s);
}
std::string LowerCaseS(const std::string& s)
{
    return LowerCase(s);
}
int32_t CompareStrS(const std::string& a, const std::string& b)
{
    return CompareStr(a, b);
}
bool SameStrS(const std::string& a, const std::string& b)
{
    return SameStr(a, b);
}
int32_t CompareTextS(const std::string& a, const std::string& b)
{
    return CompareText(a, b);
}
bool SameTextS(const std::string& a, const std::string& b)
{
    return SameText(a, b);
}
std::string TrimS(const std::string& s)
{
    return Trim(s);
}
int32_t StrToIntS(const std::string& s)
{
    return StrToInt(s);
}
// TDateTime is registered as an alias of Double, so the date wrappers take and return plain
// doubles. Whole days are the integer part and the time of day is the fraction, so 0.25 stands for
// six in the morning.
std::string TimeToStrD(double d)
{
    return TimeToStr(d);
}
std::string DateToStrD(double d)
{
    return DateToStr(d);
}
std::string DateTimeToStrD(double d)
{
    return DateTimeToStr(d);
}
// The script type Extended is a long double on the host side, while the run-time routine works in
// double, so the value is rounded before it is converted.
double FloatToDateTimeE(long double v)
{
    return FloatToDateTime(static_cast<double>(v));
}
// The reference parameter carries the script's out parameter; the Boolean result tells whether the
// conversion succeeded.
bool TryFloatToDateTimeE(long double v, double& result)
{
    return TryFloatToDateTime(static_cast<double>(v), result);
}
bool TryStrToDateS(const std::string& s, double& value)
{
    return TryStrToDate(s, value);
}
double StrToDateTimeS(const std::string& s)
{
    return StrToDateTime(s);
}
double StrToDateS(const std::string& s)
{
    return StrToDate(s);
}
double StrToTimeS(const std::string& s)
{
    return StrToTime(s);
}
double DateD()
{
    return Date();
}
double TimeD()
{
    return Time();
}
double NowD()
{
    return Now();
}
// The declaration promises a Word, so the day number is narrowed to 16 bits; its few small values
// fit easily.
uint16_t DayOfWeekD(double d)
{
    return static_cast<uint16_t>(DayOfWeek(d));
}
uint16_t CurrentYearW()
{
    return CurrentYear();
}
std::string FormatDateTimeS(const std::string& format, double d)
{
    return FormatDateTime(format, d);
}
std::string ExtractFilePathS(const std::string& s)
{
    return ExtractFilePath(s);
}
std::string ExtractFileDirS(const std::string& s)
{
    return ExtractFileDir(s);
}
std::string ExtractFileNameS(const std::string& s)
{
    return ExtractFileName(s);
}
std::string ExtractFileExtS(const std::string& s)
{
    return ExtractFileExt(s);
}
std::string ChangeFileExtS(const std::string& s, const std::string& e)
{
    return ChangeFileExt(s, e);
}
std::string ChangeFilePathS(const std::string& s, const std::string& p)
{
    return ChangeFilePath(s, p);
}
bool FileExistsS(const std::string& s)
{
    return FileExists(s);
}
bool DirectoryExistsS(const std::string& s)
{
    return DirectoryExists(s);
}
void AbortP()
{
    Abort();
}

void RegisterGlobalRoutines(TKrellDefinitionList& list)
{
    // This signature is filled in by hand because the thunk takes the interface as a raw pointer.
    // IsMethod is not set here, as the routine has no receiver.
    TKrellNativeRoutine intfRefCount;
    intfRefCount.Thunk = IntfRefCountThunk;
    intfRefCount.Signature.ParamTypes = {typeINTERFACE};
    intfRefCount.Signature.ParamShapes = {0};
    intfRefCount.Signature.ByRef = {0};
    intfRefCount.Signature.ResultType = typeINTEGER;
    // The text and the wrapped function must agree in parameter order, types and result: Extended
    // goes with long double, Word with uint16_t, and an out parameter with a non-const reference.
    // The compiler cannot check the text against the function.
    const struct {
        const char* Declaration;
        TKrellNativeRoutine Routine;
    } routines[] = {
        {"procedure Abort;", KrellNative<&AbortP>()},
        {"function Format(const Format:string; const Args:array of const):string;", KrellNative<&FormatArgs>()},
        {"function IntfRefCount(const I:IUnknown):Integer;", intfRefCount},
        {"function IntToStr(Value:Integer):string;", KrellNative<&IntToStr32>()},
        {"function StrToInt(const S:string):Integer;", KrellNative<&StrToIntS>()},
        {"function IntToHex(Value:Integer; Digits:Integer):string;", KrellNative<&IntToHex32>()},
        {"function UpperCase(const S:string):string;", KrellNative<&UpperCaseS>()},
        {"function LowerCase(const S:string):string;", KrellNative<&LowerCaseS>()},
        {"function CompareStr(const S1,S2:string):Integer;", KrellNative<&CompareStrS>()},
        {"function SameStr(const S1,S2:string):Boolean;", KrellNative<&SameStrS>()},
        {"function CompareText(const S1,S2:string):Integer;", KrellNative<&CompareTextS>()},
        {"function SameText(const S1,S2:string):Boolean;", KrellNative<&SameTextS>()},
        {"function Trim(const S:string):string;", KrellNative<&TrimS>()},
        {"function TimeToStr(const DateTime: TDateTime): string;", KrellNative<&TimeToStrD>()},
        {"function DateToStr(const DateTime: TDateTime): string;", KrellNative<&DateToStrD>()},
        {"function DateTimeToStr(const DateTime: TDateTime): string;", KrellNative<&DateTimeToStrD>()},
        {"function FloatToDateTime(const Value: Extended): TDateTime;", KrellNative<&FloatToDateTimeE>()},
        {"function TryFloatToDateTime(const Value: Extended; out AResult: TDateTime): Boolean;",
         KrellNative<&TryFloatToDateTimeE>()},
        {"function TryStrToDate(const S: string; out Value: TDateTime): Boolean;", KrellNative<&TryStrToDateS>()},
        {"function StrToDateTime(const S: string): TDateTime;", KrellNative<&StrToDateTimeS>()},
        {"function StrToDate(const S: string): TDateTime;", KrellNative<&StrToDateS>()},
        {"function StrToTime(const S: string): TDateTime;", KrellNative<&StrToTimeS>()},
        {"function Date: TDateTime;", KrellNative<&DateD>()},
        {"function Time: TDateTime;", KrellNative<&TimeD>()},
        {"function Now: TDateTime;", KrellNative<&NowD>()},
        {"function DayOfWeek(const DateTime: TDateTime): Word;", KrellNative<&DayOfWeekD>()},
        {"function CurrentYear: Word;", KrellNative<&CurrentYearW>()},
        {"function FormatDateTime(const Format:string; DateTime:TDateTime):string;", KrellNative<&FormatDateTimeS>()},
        {"function ExtractFilePath(const FileName: string): string;", KrellNative<&ExtractFilePathS>()},
        {"function ExtractFileDir(const FileName: string): string;", KrellNative<&ExtractFileDirS>()},
        {"function ExtractFileName(const FileName: string): string;", KrellNative<&ExtractFileNameS>()},
        {"function ExtractFileExt(const FileName: string): string;", KrellNative<&ExtractFileExtS>()},
        {"function ChangeFileExt(const FileName, Extension: string):string;", KrellNative<&ChangeFileExtS>()},
        {"function ChangeFilePath(const FileName, Path: string): string;", KrellNative<&ChangeFilePathS>()},
        {"function FileExists(const FileName: string): Boolean;", KrellNative<&FileExistsS>()},
        {"function DirectoryExists(const Directory: string): Boolean;", KrellNative<&DirectoryExistsS>()},
    };
    for (const auto& r : routines)
        list.AddMethodDecl(r.Declaration, &r.Routine, true, nullptr);
}

// ---- the array class: the script constructor makes Variant elements ------------------------------------------

TObject* NewKrellArray(const std::vector<int32_t>& bounds)
{
    // Ownership passes to the caller as a raw pointer, in the form a script constructor returns.
    // The bounds alone define the array, and the elements are Variants.
    return std::make_unique<TKrellArray>(bounds).release();
}

void RegisterTKrellArray(TKrellDefinitionList& list)
{
    const TClass arrayClass = TKrellArray::StaticClass();
    // The kind ckStaticArray sets this class apart from the engine's other two classes, which are
    // registered as ckClass.
    list.AddClassEx(arrayClass, nullptr, ckStaticArray);
    TKrellNativeRoutine create = KrellNative<&NewKrellArray>();
    // NewKrellArray is a free function but serves as the constructor, so it is marked as a method
    // by hand. This must happen before the table below copies the record.
    create.Signature.IsMethod = true;
    // The casts on Get, Put and _Get pick one overload each; without them the member's address
    // would be ambiguous as a template argument.
    const struct {
        const char* Declaration;
        TKrellNativeRoutine Routine;
    } methods[] = {
        {"constructor Create(Bounds: array of Integer);", create},
        {"function Get(const Indexes: array of Integer): Variant;",
         KrellNative<static_cast<Variant (TKrellArray::*)(const std::vector<int32_t>&)>(&TKrellArray::Get)>()},
        {"procedure Put(const Indexes: array of Integer; const Value: Variant);",
         KrellNative<static_cast<void (TKrellArray::*)(const std::vector<int32_t>&, const Variant&)>(
             &TKrellArray::Put)>()},
        {"procedure ClearIndexes;", KrellNative<&TKrellArray::ClearIndexes>()},
        {"function AddIndex(I: Integer): Integer;", KrellNative<&TKrellArray::AddIndex>()},
        {"function _Get: Variant;", KrellNative<static_cast<Variant (TKrellArray::*)()>(&TKrellArray::_Get)>()},
        {"procedure _Put(const Value: Variant);", KrellNative<&TKrellArray::_Put>()},
    };
    for (const auto& m : methods)
        list.AddMethodOfClass(arrayClass, m.Declaration, m.Routine);
}

const TTypeInfo* HResultTypeInfo()
{
    // A type already registered as HRESULT is reused, so running the start-up again does not
    // register a second one.
    if (const TTypeInfo* t = FindTypeInfo("HRESULT"))
        return t;
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkInteger;
    t->Name = "HRESULT";
    t->OrdType = otSLong;
    // The range is signed, so failure codes, which have the top bit set, are negative numbers to a
    // script.
    t->MinValue = INT32_MIN;
    t->MaxValue = INT32_MAX;
    return RegisterTypeInfo(std::move(t));
}

} // namespace

// The identity of IUnknown in the list: it registers the interface and then names it as the owner
// of each method added to it.
const TKrellGUID IUnknownGUID = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

// Types go in first because the declarations that follow mention them: TObject's and IUnknown's
// methods already use HResult and TGUID. The count is taken last, when everything else is in
// place.
void RegisterStartupDefinitions(TKrellDefinitionList& list)
{
    // 1-4: types.
    list.AddDynArrayType("DynArrayVariant", "Variant", nullptr);
    list.AddRTTIType(HResultTypeInfo());
    // A base may itself be an alias: UInt leads to DWord, then to LongWord, then to Cardinal.
    // TCLSID names TGUID, whose record is added just after this table.
    const std::pair<const char*, const char*> aliases[] = {
        {"Longint", "Integer"},
        {"LongWord", "Cardinal"},
        {"DWord", "LongWord"},
        {"UInt", "DWord"},
        {"ULong", "Cardinal"},
        {"THandle", "Cardinal"},
        {"TDateTime", "Double"},
        {"Real", "Double"},
        {"TCLSID", "TGUID"},
        // The platform's 32-bit flag and colour, named by host declarations before any binding defines them.
        {"Bool", "LongBool"},
        {"TColor", "Integer"},
    };
    for (const auto& [alias, base] : aliases)
        AddTypeAlias(alias, base);
    // The field offsets must fill the 16 bytes without gaps: 4 for D1, 2 each for D2 and D3, then
    // eight single bytes from offset 8.
    TKrellClassDefinition* guid = list.AddRecordType("TGUID", 16, nullptr);
    list.AddRecordField(guid, "D1", 0, "Cardinal");
    list.AddRecordField(guid, "D2", 4, "Word");
    list.AddRecordField(guid, "D3", 6, "Word");
    // Makes the fields D40 to D47, one for each byte; the last has i = 7 and lies at offset 15,
    // the end of the record.
    for (int32_t i = 0; i < 8; ++i)
        list.AddRecordField(guid, "D4" + std::to_string(i), 8 + i, "byte");
    // 5-6: TObject and IUnknown.
    RegisterTObject(list);
    // The interface has to be in the list before its methods, since the loop below finds it by its
    // GUID.
    list.AddInterfaceType("IUnknown", IUnknownGUID, nullptr, TKrellGUID{}, {});
    for (const char* decl : {"function QueryInterface(const IID: TGUID; out Obj): HResult; stdcall;",
                             "function _AddRef: Integer; stdcall;", "function _Release: Integer; stdcall;"})
        list.AddInterfaceMethod(IUnknownGUID, decl, -1);
    // 7: the standard routines.
    for (const TKrellBuiltIn& b : KrellBuiltIns())
        list.AddStdRoutine(b.Name, b.Callback, b.ParamCount, nullptr, true);
    // 8: the engine's own classes.
    list.AddClassEx(TKrellDelegate::StaticClass(), nullptr, ckClass);
    // TKrellEngineCore::ErrorObjectValue needs this class to wrap the error object; without it, a
    // script gets only the message text as the error value.
    list.AddClassEx(TKrellError::StaticClass(), nullptr, ckClass);
    RegisterTKrellArray(list);
    // 9: constants.
    const std::pair<const char*, Variant> constants[] = {
        {"null", Unassigned},
        {"MaxInt", Variant(int32_t{2147483647})},
        {"DEFAULT_CHARSET", Variant::FromByte(1)},
        {"S_OK", Variant::FromByte(0)},
        {"S_FALSE", Variant::FromByte(1)},
        {"E_NOINTERFACE", Variant(static_cast<int32_t>(0x80004002u))},
        {"E_UNEXPECTED", Variant(static_cast<int32_t>(0x8000FFFFu))},
        {"E_NOTIMPL", Variant(static_cast<int32_t>(0x80004001u))},
    };
    // The script's null is the unassigned Variant, not the one holding Null. The E_ codes are
    // converted to signed 32-bit integers, so E_NOINTERFACE, 0x80004002, reads as -2147467262, in
    // line with the signed HRESULT type.
    for (const auto& [name, value] : constants)
        list.AddConstant(name, value, nullptr, 0, true, nullptr);
    // The position in this table is the constant's value: varEmpty is 0, varDispatch 9 and
    // varUnknown 13. Inserting or reordering a name would change the value of those after it.
    const char* varNames[] = {"varEmpty",  "varNull",     "varSmallInt", "varInteger", "varSingle",
                              "varDouble", "varCurrency", "varDate",     "varOleStr",  "varDispatch",
                              "varError",  "varBoolean",  "varVariant",  "varUnknown"};
    // The bound has to equal the length of the table above.
    for (uint8_t i = 0; i < 14; ++i)
        list.AddConstant(varNames[i], Variant::FromByte(i), nullptr, 0, true, nullptr);
    const char* moreVarNames[] = {"varShortInt", "varByte", "varWord", "varLongWord", "varInt64"};
    // These values start at 16, so varShortInt is 16 and varInt64 is 20; no names are registered
    // for 14 and 15.
    for (uint8_t i = 0; i < 5; ++i)
        list.AddConstant(moreVarNames[i], Variant::FromByte(static_cast<uint8_t>(16 + i)), nullptr, 0, true, nullptr);
    // 10-11.
    RegisterGlobalRoutines(list);
    // Must stay the last step, or definitions added after it would not count as built in.
    BuiltInDefinitionCount = list.Count();
}

} // namespace vx
