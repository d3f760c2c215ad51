// libFuzzer target of INI files: each input is read as a file is (its lines, a UTF-8 mark dropped) into an INI file
// in memory, and every value is then read back as a string, an integer, a number and a boolean, sections below
// sections too. What a file reads as must write and read back as the same: the lines of the content must read
// into the same content. Crashes, sanitizer reports and content that changes on the way are faults.
#include "rtl/IniFiles.h"
#include "rtl/RtlUnits.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <cstdlib>

namespace vx::fuzz {
void IniFileStart(std::string_view variant);
int IniFileInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::IniFileStart(std::string_view)
{
    vx::fuzz::StartLibraries<vx::InitializeRtlUnits, vx::FinalizeRtlUnits>();
}

int vx::fuzz::IniFileInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    vx::TStringList lines;
    lines.LoadFromStream(stream);
    vx::TMemIniFile ini("");
    ini.SetStrings(&lines);

    vx::TStringList sections, keys, below, values;
    ini.ReadSections(&sections);
    for (int s = 0; s < sections.Count(); ++s) {
        const std::string section = sections[s];
        ini.ReadSection(section, &keys);
        ini.ReadSections(section, &below);
        ini.ReadSectionValues(section, &values);
        for (int k = 0; k < keys.Count(); ++k) {
            const std::string key = keys[k];
            (void)ini.ReadString(section, key, "");
            (void)ini.ReadInteger(section, key, -1);
            (void)ini.ReadFloat(section, key, -1.5);
            (void)ini.ReadBool(section, key, true);
            (void)ini.ValueExists(section, key);
        }
        (void)ini.SectionExists(section);
    }

    // Written out and read again, through the text a file would hold.
    vx::TStringList written;
    ini.GetStrings(&written);
    vx::TStringList reread;
    reread.SetText(written.Text());
    vx::TMemIniFile again("");
    again.SetStrings(&reread);
    vx::TStringList rewritten;
    again.GetStrings(&rewritten);
    if (rewritten.Text() != written.Text())
        std::abort();
    return 0;
}
