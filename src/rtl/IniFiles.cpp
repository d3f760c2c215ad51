#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <filesystem>

namespace vx {

// ---- TCustomIniFile

int32_t TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t defaultValue)
{
    return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value)
{
    WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue)
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& ident, double defaultValue)
{
    double value = defaultValue;
    std::string text = ReadString(section, ident, "");
    if (text.empty() || !TryStrToFloat(text, value))
        return defaultValue;
    return value;
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& ident, double value)
{
    WriteString(section, ident, FloatToStr(value));
}

bool TCustomIniFile::SectionExists(const std::string& section)
{
    TStringList keys;
    ReadSection(section, &keys);
    return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident)
{
    TStringList keys;
    ReadSection(section, &keys);
    return keys.IndexOf(ident) >= 0;
}

// ---- TMemIniFile

TMemIniFile::TMemIniFile(const std::string& fileName) : TCustomIniFile(fileName)
{
    LoadValues();
}

void TMemIniFile::LoadValues()
{
    std::vector<TSection> sections;
    std::error_code error;
    if (!FileName().empty() && std::filesystem::is_regular_file(FileName(), error)) {
        TStringList lines;
        lines.LoadFromFile(FileName());
        TSection* current = nullptr;
        for (int i = 0; i < lines.Count(); ++i) {
            std::string line = Trim(lines[i]);
            if (line.empty() || line[0] == ';')
                continue;
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
                std::string name = line.substr(1, line.size() - 2);
                auto same = [&](const TSection& s) { return SameText(s.Name, name); };
                auto found = std::find_if(sections.begin(), sections.end(), same);
                // A section that appears twice is one section.
                current = found != sections.end() ? &*found : &sections.emplace_back(TSection{name, {}});
                continue;
            }
            if (current == nullptr)
                continue;
            size_t eq = line.find('=');
            if (eq == std::string::npos)
                current->Entries.push_back(TEntry{line, {}, false});
            else
                current->Entries.push_back(TEntry{TrimRight(line.substr(0, eq)), TrimLeft(line.substr(eq + 1)), true});
        }
    }
    sections_ = std::move(sections);
}

TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& name)
{
    for (TSection& section : sections_)
        if (SameText(section.Name, name))
            return &section;
    return nullptr;
}

TMemIniFile::TEntry* TMemIniFile::FindEntry(TSection& section, const std::string& ident)
{
    for (TEntry& entry : section.Entries)
        if (entry.IsPair && SameText(entry.Key, ident))
            return &entry;
    return nullptr;
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue)
{
    BeforeAccess();
    TSection* s = FindSection(section);
    TEntry* entry = s ? FindEntry(*s, ident) : nullptr;
    return entry ? entry->Value : defaultValue;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    BeforeAccess();
    TSection* s = FindSection(section);
    if (s == nullptr)
        s = &sections_.emplace_back(TSection{section, {}});
    if (TEntry* entry = FindEntry(*s, ident)) {
        entry->Key = ident;
        entry->Value = value;
    } else {
        s->Entries.push_back(TEntry{ident, value, true});
    }
    AfterChange();
}

void TMemIniFile::ReadSection(const std::string& section, TStrings* strings)
{
    BeforeAccess();
    strings->BeginUpdate();
    try {
        strings->Clear();
        if (TSection* s = FindSection(section))
            for (const TEntry& entry : s->Entries)
                strings->Add(entry.IsPair ? entry.Key : std::string());
    } catch (...) {
        strings->EndUpdate();
        throw;
    }
    strings->EndUpdate();
}

void TMemIniFile::ReadSections(TStrings* strings)
{
    BeforeAccess();
    strings->BeginUpdate();
    try {
        strings->Clear();
        for (const TSection& s : sections_)
            strings->Add(s.Name);
    } catch (...) {
        strings->EndUpdate();
        throw;
    }
    strings->EndUpdate();
}

void TMemIniFile::ReadSectionValues(const std::string& section, TStrings* strings)
{
    BeforeAccess();
    strings->BeginUpdate();
    try {
        strings->Clear();
        if (TSection* s = FindSection(section))
            for (const TEntry& entry : s->Entries)
                strings->Add(entry.IsPair ? entry.Key + "=" + entry.Value : entry.Key);
    } catch (...) {
        strings->EndUpdate();
        throw;
    }
    strings->EndUpdate();
}

void TMemIniFile::EraseSection(const std::string& section)
{
    BeforeAccess();
    auto same = [&](const TSection& s) { return SameText(s.Name, section); };
    auto found = std::find_if(sections_.begin(), sections_.end(), same);
    if (found == sections_.end())
        return;
    sections_.erase(found);
    AfterChange();
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    BeforeAccess();
    TSection* s = FindSection(section);
    TEntry* entry = s ? FindEntry(*s, ident) : nullptr;
    if (entry == nullptr)
        return;
    s->Entries.erase(s->Entries.begin() + (entry - s->Entries.data()));
    AfterChange();
}

void TMemIniFile::UpdateFile()
{
    TStringList lines;
    for (const TSection& s : sections_) {
        lines.Add("[" + s.Name + "]");
        for (const TEntry& entry : s.Entries)
            lines.Add(entry.IsPair ? entry.Key + "=" + entry.Value : entry.Key);
        lines.Add("");
    }
    lines.SaveToFile(FileName());
}

} // namespace vx
