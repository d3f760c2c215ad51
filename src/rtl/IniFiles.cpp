/*
 * Keeps INI content as ordered sections of ordered entries, with hash maps from folded names to
 * positions for lookup. The typed readers and writers of TCustomIniFile convert to and from text
 * and go through ReadString and WriteString. In TMemIniFile, keyed reads and edits call
 * BeforeAccess first, and changes end with AfterChange; TIniFile turns these hooks into a reload
 * and a save. The maps hold vector indexes, so whatever removes an element or changes the folding
 * must rebuild them.
 */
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
    // Any non-zero integer is true, so "2" reads as true, while "yes" does not convert and gives
    // the default.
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
    // Returns defaultValue rather than value, so the result does not depend on what a failed
    // conversion leaves in value.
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
    // A section that has a header but no entries therefore counts as absent.
    ReadSection(section, &keys);
    return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident)
{
    TStringList keys;
    ReadSection(section, &keys);
    return keys.IndexOf(ident) >= 0;
}

void TCustomIniFile::ReadSections(const std::string& section, TStrings* strings)
{
    TStringList all;
    ReadSections(&all);
    const std::string prefix = section + "\\";
    strings->BeginUpdate();
    try {
        strings->Clear();
        // For section "A" the prefix is "A\": "A\B" and "a\B\C" are listed, while "A", "AB" and a
        // bare "A\" are not.
        for (int i = 0; i < all.Count(); ++i)
            if (all[i].size() > prefix.size() && SameText(all[i].substr(0, prefix.size()), prefix))
                strings->Add(all[i]);
    } catch (...) {
        // Ends the update on the failing path as well, so that BeginUpdate and EndUpdate stay
        // paired.
        strings->EndUpdate();
        throw;
    }
    strings->EndUpdate();
}

// ---- TMemIniFile

TMemIniFile::TMemIniFile(const std::string& fileName) : TCustomIniFile(fileName)
{
    LoadValues();
}

std::string TMemIniFile::Fold(const std::string& name) const
{
    return caseSensitive_ ? name : UpperCase(name);
}

void TMemIniFile::IndexKeys(TSection& section)
{
    section.Keys.clear();
    // emplace does not overwrite, so the first of several equal keys wins: with "k=1" and then
    // "K=2", ignoring case, K maps to entry 0 and reads give 1.
    for (size_t i = 0; i < section.Entries.size(); ++i)
        if (section.Entries[i].IsPair)
            section.Keys.emplace(Fold(section.Entries[i].Key), i);
}

void TMemIniFile::Reindex()
{
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) {
        sectionIndex_.emplace(Fold(sections_[i].Name), i);
        IndexKeys(sections_[i]);
    }
}

TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& name)
{
    // The pointer returned goes into sections_, so adding or erasing a section, or a reload, can
    // invalidate it.
    auto found = sectionIndex_.find(Fold(name));
    return found != sectionIndex_.end() ? &sections_[found->second] : nullptr;
}

TMemIniFile::TSection& TMemIniFile::AddSection(const std::string& name)
{
    // The size before the append is the index the new section is about to get, so this must come
    // first.
    sectionIndex_.emplace(Fold(name), sections_.size());
    return sections_.emplace_back(TSection{name, {}, {}});
}

TMemIniFile::TEntry* TMemIniFile::FindEntry(TSection& section, const std::string& ident)
{
    auto found = section.Keys.find(Fold(ident));
    return found != section.Keys.end() ? &section.Entries[found->second] : nullptr;
}

void TMemIniFile::AddEntry(TSection& section, TEntry entry)
{
    // A line without "=" takes a position in Entries but gets no key, so lookups by name never
    // find it.
    if (entry.IsPair)
        section.Keys.emplace(Fold(entry.Key), section.Entries.size());
    section.Entries.push_back(std::move(entry));
}

void TMemIniFile::ParseLines(TStrings& lines)
{
    sections_.clear();
    sectionIndex_.clear();
    TSection* current = nullptr;
    for (int i = 0; i < lines.Count(); ++i) {
        std::string line = Trim(lines[i]);
        // Comment lines are not stored, so saving the content afterwards writes the file without
        // them.
        if (line.empty() || line[0] == ';')
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string name = line.substr(1, line.size() - 2);
            // A repeated header continues the section found earlier. AddSection may move the
            // vector's elements, which is harmless here because current is set anew from its
            // result.
            current = FindSection(name);
            if (current == nullptr)
                current = &AddSection(name);
            continue;
        }
        if (current == nullptr)
            continue;
        // Splits at the first "=": "path = a=b" gives key "path" and value "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            AddEntry(*current, TEntry{line, {}, false});
        else
            AddEntry(*current, TEntry{TrimRight(line.substr(0, eq)), TrimLeft(line.substr(eq + 1)), true});
    }
}

void TMemIniFile::LoadValues()
{
    TStringList lines;
    std::error_code error;
    // The error_code overload reports a missing or unreachable path as false instead of throwing;
    // the empty list then clears the content.
    if (!FileName().empty() && std::filesystem::is_regular_file(FileName(), error))
        lines.LoadFromFile(FileName());
    ParseLines(lines);
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue)
{
    // Must come before any lookup: in TIniFile it reloads the content, which would leave earlier
    // section and entry pointers dangling.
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
        s = &AddSection(section);
    if (TEntry* entry = FindEntry(*s, ident)) {
        // The key takes the caller's spelling. Its folded form is the one just looked up, so the
        // index stays valid.
        entry->Key = ident;
        entry->Value = value;
    } else {
        AddEntry(*s, TEntry{ident, value, true});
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
    TSection* s = FindSection(section);
    if (s == nullptr)
        return;
    // The pointer difference is the section's index. Later sections move down by one, so the
    // section map is rebuilt; the Keys maps move with their sections and still fit.
    sections_.erase(sections_.begin() + (s - sections_.data()));
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i)
        sectionIndex_.emplace(Fold(sections_[i].Name), i);
    AfterChange();
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    BeforeAccess();
    TSection* s = FindSection(section);
    TEntry* entry = s ? FindEntry(*s, ident) : nullptr;
    // Nothing was deleted, so AfterChange is skipped and TIniFile does not rewrite the file.
    if (entry == nullptr)
        return;
    s->Entries.erase(s->Entries.begin() + (entry - s->Entries.data()));
    // Rebuilding also brings up a later duplicate: after "k=1" and "k=2", deleting k once makes
    // reads give 2.
    IndexKeys(*s);
    AfterChange();
}

void TMemIniFile::ContentLines(TStrings* list) const
{
    list->BeginUpdate();
    try {
        list->Clear();
        for (const TSection& s : sections_) {
            list->Add("[" + s.Name + "]");
            for (const TEntry& entry : s.Entries)
                list->Add(entry.IsPair ? entry.Key + "=" + entry.Value : entry.Key);
            list->Add("");
        }
    } catch (...) {
        list->EndUpdate();
        throw;
    }
    list->EndUpdate();
}

void TMemIniFile::GetStrings(TStrings* list)
{
    BeforeAccess();
    ContentLines(list);
}

void TMemIniFile::SetStrings(TStrings* list)
{
    // No BeforeAccess here, since the old content is replaced as a whole.
    ParseLines(*list);
    AfterChange();
}

void TMemIniFile::Clear()
{
    sections_.clear();
    sectionIndex_.clear();
    AfterChange();
}

void TMemIniFile::Rename(const std::string& fileName, bool reload)
{
    // Without reload the content stays and UpdateFile would write it under the new name; a
    // TIniFile still reads the new file at its next keyed access.
    SetFileName(fileName);
    if (reload)
        LoadValues();
}

void TMemIniFile::SetCaseSensitive(bool value)
{
    if (caseSensitive_ == value)
        return;
    caseSensitive_ = value;
    // The maps were built with the old folding, so lookups would miss names until they are
    // rebuilt.
    Reindex();
}

void TMemIniFile::UpdateFile()
{
    TStringList lines;
    // Calls ContentLines and not GetStrings, whose BeforeAccess would make TIniFile reload the
    // file and lose the change about to be saved.
    ContentLines(&lines);
    lines.SaveToFile(FileName());
}

} // namespace vx
