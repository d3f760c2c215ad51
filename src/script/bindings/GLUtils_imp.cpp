/*
 * Exposes number, text, colour and file helpers to scripts as free routines. Those whose
 * parameters already suit the binding are registered directly; the others go through wrappers that
 * adapt streams, components, moving text pointers and raw memory. Memory a script passes in is
 * resolved with ScriptBlock before use, and memory handed out is registered with an owner.
 */
#include "script/bindings/GLUtils_imp.h"

#include "engine/base/GLUtils.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace glutils_imp {

class EGLUtilsException : public TObject {
    VX_CLASS(EGLUtilsException, TObject)
};

} // namespace glutils_imp

namespace {

// The stream routines take the stream by reference; scripts pass the object.
std::string ReadCRLFStringOf(TStream* aStream)
{
    return ReadCRLFString(Referenced(aStream));
}

void WriteCRLFStringOf(TStream* aStream, const std::string& aString)
{
    WriteCRLFString(Referenced(aStream), aString);
}

// The parsers move the script's PChar past what they read.
int32_t ParseIntegerOf(char*& p)
{
    // ParseInteger advances a const char pointer by reference, and a char*& cannot bind to that.
    // The position is therefore copied, advanced and written back: with p at "12 34", the value is
    // 12 and p ends behind the characters the parser consumed.
    const char* at = p;
    const int32_t value = ParseInteger(at);
    p = const_cast<char*>(at);
    return value;
}

Extended ParseFloatOf(char*& p)
{
    // The same copy, advance and write back as for integers; without the write back a script loop
    // over a list of numbers would read the first one for ever.
    const char* at = p;
    const Extended value = ParseFloat(at);
    p = const_cast<char*>(at);
    return value;
}

// The conversion reads Count Words and writes Count Integers: script arrays of those types or memory the engine
// handed out that holds them.
void WordToIntegerArrayOf(void* Source, void* Dest, uint32_t Count)
{
    // Nil is an error only when there is something to convert; a count of 0 passes this test
    // whatever the pointers are.
    if (Count > 0 && (Source == nullptr || Dest == nullptr))
        throw EInvalidPointer();
    // Each side is resolved for its full extent before the conversion starts. A count of 3 asks
    // for 6 readable bytes of Words and 12 bytes of Integers. Count is widened to size_t before
    // the multiplication, so with 64-bit sizes a large count cannot wrap to a small extent. The
    // source is asked for as read-only; the destination is not, since it is written.
    WordToIntegerArray(static_cast<const uint16_t*>(
                           ScriptBlock(Source, size_t{Count} * sizeof(uint16_t), typeWORD, TBoundAccess::ReadOnly)),
                       static_cast<int32_t*>(ScriptBlock(Dest, size_t{Count} * sizeof(int32_t), typeINTEGER)), Count);
}

// The table lives as long as the program: handed out as a block whose owner never goes.
void* Sqrt255ArrayOf()
{
    // A function-local static is built on the first call and lasts until the program ends, so the
    // owner named in the registration does not go away while scripts run.
    static const TObject tableOwner;
    PSqrt255Array table = GetSqrt255Array();
    // The address is registered with its exact size before it is returned, which ties the pointer
    // a script receives to a block of known length.
    RegisterBoundMemory(table, sizeof(TSqrt255Array), &tableOwner);
    return table;
}

void SaveComponentToFileOf(TComponent* component, const std::string& fileName, bool asText)
{
    // The engine takes the component as a pointer; the file name and the text flag pass through
    // unchanged.
    SaveComponentToFile(&Referenced(component), fileName, asText);
}

void LoadComponentFromFileOf(TComponent* component, const std::string& fileName, bool asText)
{
    LoadComponentFromFile(&Referenced(component), fileName, asText);
}

} // namespace

void RegisterGLUtils(TBindingUnit& u)
{
    u.ArrayType("TSqrt255Array", "Byte", 0, 255);
    u.PointerType("PWordArray");
    u.PointerType("PSqrt255Array");

    // The class is registered without members, so scripts can name it but find no declarations of
    // its own here.
    u.Class<glutils_imp::EGLUtilsException>();

    u.Routine<&WordToIntegerArrayOf>(
        "procedure WordToIntegerArray(Source : PWordArray; Dest : PIntegerArray; Count : Cardinal);");
    u.Routine<&RoundUpToPowerOf2>("function RoundUpToPowerOf2(value : Integer) : Integer;");
    u.Routine<&RoundDownToPowerOf2>("function RoundDownToPowerOf2(value : Integer) : Integer;");
    u.Routine<&IsPowerOf2>("function IsPowerOf2(value : Integer) : Boolean;");
    u.Routine<&ReadCRLFStringOf>("function ReadCRLFString(aStream : TStream) : String;");
    u.Routine<&WriteCRLFStringOf>("procedure WriteCRLFString(aStream : TStream; const aString : String);");
    // The casts choose one overload by its full signature; the Extended forms are wanted because
    // the script declarations use Extended.
    u.Routine<static_cast<bool (*)(const std::string&, Extended&)>(&TryStrToFloat)>(
        "function TryStrToFloat(const strValue : String; var val : Extended) : Boolean;");
    u.Routine<static_cast<Extended (*)(const std::string&, Extended)>(&StrToFloatDef)>(
        "function StrToFloatDef(const strValue : String; defValue : Extended = 0) : Extended;");
    u.Routine<&StringToColorAdvancedSafe>(
        "function StringToColorAdvancedSafe(const Str: string; const Default: TColor): TColor;");
    u.Routine<&TryStringToColorAdvanced>(
        "function TryStringToColorAdvanced(const Str: string; var OutColor: TColor): Boolean;");
    u.Routine<&StringToColorAdvanced>("function StringToColorAdvanced(const Str: string): TColor;");
    u.Routine<&ParseIntegerOf>("function ParseInteger(var p : PChar) : Integer;");
    u.Routine<&ParseFloatOf>("function ParseFloat(var p : PChar) : Extended;");
    u.Routine<&SaveAnsiStringToFile>("procedure SaveAnsiStringToFile(const fileName, data : String);");
    u.Routine<&LoadAnsiStringFromFile>("function LoadAnsiStringFromFile(const fileName : String) : String;");
    // The default of True for AsText exists only in the declaration text. The wrapper has no
    // default of its own and receives the flag as an ordinary argument.
    u.Routine<&SaveComponentToFileOf>(
        "procedure SaveComponentToFile(const Component: TComponent; const FileName: string; const AsText: Boolean = "
        "True);");
    u.Routine<&LoadComponentFromFileOf>(
        "procedure LoadComponentFromFile(const Component: TComponent; const FileName: string; const AsText: Boolean = "
        "True);");
    u.Routine<&SizeOfFile>("function SizeOfFile(const fileName : String) : Int64;");
    u.Routine<&Sqrt255ArrayOf>("function GetSqrt255Array : PSqrt255Array;");
}

void GLUtils_impInitialization()
{
    RunBindingUnit("GLUtils_imp", RegisterGLUtils);
}

void GLUtils_impFinalization()
{
    FinishBindingUnit("GLUtils_imp");
}

} // namespace vx
