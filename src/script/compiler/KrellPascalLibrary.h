// The routine library of the Pascal script language: numeric functions, string editing, text and untyped files,
// console input and output and Variant arrays. Most routines live in the namespace "KrellPascalNamespace", which
// every Pascal module opens; a few constants, classes and routines are global. The compiler's start-up registers
// the library once, after the definition list has been made.
#pragma once

#include "rtl/SystemFiles.h"
#include "rtl/SystemObject.h"
#include "rtl/Variants.h"

#include <cstdint>

namespace vx {

class TKrellMethodBody;

// The host object behind a script file variable after AssignFile.
class TFileWrapper : public TObject {
    VX_CLASS(TFileWrapper, TObject)
public:
    TFileWrapper() = default;
    // 0 text file, 1 untyped file.
    explicit TFileWrapper(uint8_t kind) : Kind(kind) {}

    TTextRec TextState;
    TFileRec FileState;
    const uint8_t Kind = 0;
};

// Registered only so that scripts can name it as a type.
class TextFile : public TObject {
    VX_CLASS(TextFile, TObject)
};

inline constexpr const char* KrellPascalNamespaceName = "KrellPascalNamespace";

// The file wrapper that a value names: a script object of the class named exactly "TFileWrapper". The plain
// exception "Incompatible types" for anything else.
TFileWrapper* GetFileWrapper(const Variant& value);
// The same test, but nil instead of the exception, and nil for an untyped file.
TFileWrapper* FindTextFileWrapper(const Variant& value);

// The unit's initialisation and finalisation.
void RegisterKrellPascalLibrary();
void UnregisterKrellPascalLibrary();

} // namespace vx
