// INI files: sections of "Key=Value" lines. TMemIniFile holds the file in memory and writes it back on
// UpdateFile; TIniFile works on the file itself, reading it before each access and saving it after each change.
#pragma once

#include "rtl/ClassesStrings.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

// The common interface. Sections and keys ignore ASCII case. Integers may be written in hexadecimal with "$", "x"
// or "0x"; booleans are stored as "1" and "0"; a value that does not convert reads as the default.
class TCustomIniFile : public TObject {
    VX_CLASS(TCustomIniFile, TObject)

    explicit TCustomIniFile(const std::string& fileName) : fileName_(fileName) {}

    const std::string& FileName() const { return fileName_; }

    virtual std::string ReadString(const std::string& section, const std::string& ident,
                                   const std::string& defaultValue) = 0;
    virtual void WriteString(const std::string& section, const std::string& ident, const std::string& value) = 0;
    virtual int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t defaultValue);
    virtual void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
    virtual bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue);
    virtual void WriteBool(const std::string& section, const std::string& ident, bool value);
    virtual double ReadFloat(const std::string& section, const std::string& ident, double defaultValue);
    virtual void WriteFloat(const std::string& section, const std::string& ident, double value);

    // Fill strings (cleared first) with the keys of a section (an empty name for a line without "="), the
    // section names, or a section's lines.
    virtual void ReadSection(const std::string& section, TStrings* strings) = 0;
    virtual void ReadSections(TStrings* strings) = 0;
    // The sections below section: those whose names begin with section and a backslash, listed with their full names.
    virtual void ReadSections(const std::string& section, TStrings* strings);
    virtual void ReadSectionValues(const std::string& section, TStrings* strings) = 0;
    virtual void EraseSection(const std::string& section) = 0;
    virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
    virtual void UpdateFile() = 0;

    // True when ReadSection lists at least one name.
    virtual bool SectionExists(const std::string& section);
    virtual bool ValueExists(const std::string& section, const std::string& ident);

protected:
    void SetFileName(const std::string& fileName) { fileName_ = fileName; }

private:
    std::string fileName_;
};

// Loading trims every line, skips blank lines and lines starting with ";", and removes the blanks around the
// first "="; lines before the first section are dropped; a section that appears twice is one section. A missing
// file reads as empty. Writing gives "[Section]", its "Key=Value" lines and one empty line after each section,
// with CR LF line breaks, through a temporary file renamed over the target. Sections and keys ignore ASCII case
// unless CaseSensitive.
class TMemIniFile : public TCustomIniFile {
    VX_CLASS(TMemIniFile, TCustomIniFile)

    explicit TMemIniFile(const std::string& fileName);

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) override;
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
    void ReadSection(const std::string& section, TStrings* strings) override;
    void ReadSections(TStrings* strings) override;
    using TCustomIniFile::ReadSections;
    void ReadSectionValues(const std::string& section, TStrings* strings) override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& ident) override;
    // Writes the whole content to FileName.
    void UpdateFile() override;

    // Empties the content (the file is untouched until UpdateFile).
    void Clear();
    // The content as the lines UpdateFile writes; and the content replaced by such lines, read as a file is.
    void GetStrings(TStrings* list);
    void SetStrings(TStrings* list);
    // Takes another file name; with reload the content is replaced by that file's (empty when it is missing).
    void Rename(const std::string& fileName, bool reload);

    bool CaseSensitive() const { return caseSensitive_; }
    // Sections or keys that become equal under the new rule stay apart; lookups find the first of them.
    void SetCaseSensitive(bool value);

protected:
    // Hooks around every access: a file-backed descendant reloads before and saves after a change.
    virtual void BeforeAccess() {}
    virtual void AfterChange() {}
    // Replaces the content with the file's, or with nothing when the file does not exist.
    void LoadValues();

private:
    struct TEntry {
        std::string Key;
        std::string Value;
        // False for a line without "=", which is kept as it stands in Key.
        bool IsPair = true;
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
        // Folded key -> index of its first entry.
        std::unordered_map<std::string, size_t> Keys;
    };

    std::string Fold(const std::string& name) const;
    TSection* FindSection(const std::string& name);
    TSection& AddSection(const std::string& name);
    TEntry* FindEntry(TSection& section, const std::string& ident);
    void AddEntry(TSection& section, TEntry entry);
    void IndexKeys(TSection& section);
    void Reindex();
    void ParseLines(TStrings& lines);
    void ContentLines(TStrings* list) const;

    std::vector<TSection> sections_;
    // Folded section name -> index in sections_.
    std::unordered_map<std::string, size_t> sectionIndex_;
    bool caseSensitive_ = false;
};

// An INI file that is read before every access and saved after every change, so that each write persists at once
// and changes made by others to the file are seen.
class TIniFile : public TMemIniFile {
    VX_CLASS(TIniFile, TMemIniFile)

    explicit TIniFile(const std::string& fileName) : TMemIniFile(fileName) {}

protected:
    void BeforeAccess() override { LoadValues(); }
    void AfterChange() override { UpdateFile(); }
};

} // namespace vx
