// TSuperMemINI: the in-memory INI file in which the IDE keeps its settings and window layouts, with colours
// stored as "$" and eight upper-case hexadecimal digits.
#pragma once

#include "rtl/IniFiles.h"
#include "rtl/TypInfo.h"

#include <string>

namespace vx {

class TSuperMemINI : public TMemIniFile {
    VX_CLASS(TSuperMemINI, TMemIniFile)
public:
    explicit TSuperMemINI(const std::string& fileName = "") : TMemIniFile(fileName) {}

    // Takes the name and reloads the whole content from that file (empty when it is missing).
    void LoadFromFile(const std::string& fileName);
    // Takes the name without reloading and writes the whole content there, through a temporary file renamed
    // over the target.
    void SaveToFile(const std::string& fileName);

    // A text that is neither a colour name nor a number reads as defaultValue.
    TColor ReadColor(const std::string& section, const std::string& ident, TColor defaultValue);
    void WriteColor(const std::string& section, const std::string& ident, TColor value);
};

} // namespace vx
