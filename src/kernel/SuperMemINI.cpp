/*
 * Loads and saves an in-memory INI file by changing its name, with or without a reload, and turns
 * colours to text and back.
 */
#include "kernel/SuperMemINI.h"

#include "kernel/CommonWinFunctions.h"

namespace vx {

void TSuperMemINI::LoadFromFile(const std::string& fileName)
{
    Rename(fileName, true);
}

void TSuperMemINI::SaveToFile(const std::string& fileName)
{
    Rename(fileName, false);
    UpdateFile();
}

TColor TSuperMemINI::ReadColor(const std::string& section, const std::string& ident, TColor defaultValue)
{
    // The default goes in as text too, so a missing key takes the same conversion as a stored one.
    const std::string text = ReadString(section, ident, UniColorToString(static_cast<uint32_t>(defaultValue)));
    try {
        return static_cast<TColor>(UniStringToColor(text));
    } catch (const EConvertError&) {
        // One bad key must not stop whoever reads the settings.
        return defaultValue;
    }
}

void TSuperMemINI::WriteColor(const std::string& section, const std::string& ident, TColor value)
{
    WriteString(section, ident, UniColorToString(static_cast<uint32_t>(value)));
}

} // namespace vx
