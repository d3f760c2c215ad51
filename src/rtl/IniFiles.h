// INI files: sections of "Key=Value" lines. TMemIniFile holds the file in memory and writes it back on
// UpdateFile; TIniFile works on the file itself, reading it before each access and saving it after each change.
#pragma once

#include "rtl/ClassesStrings.h"

#include <cstdint>
#include <string>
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
    virtual void ReadSectionValues(const std::string& section, TStrings* strings) = 0;
    virtual void EraseSection(const std::string& section) = 0;
    virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
    virtual void UpdateFile() = 0;

    // True when ReadSection lists at least one name.
    virtual bool SectionExists(const std::string& section);
    virtual bool ValueExists(const std::string& section, const std::string& ident);

private:
    std::string fileName_;
};

// Loading trims every line, skips blank lines and lines starting with ";", and removes the blanks around the
// first "="; lines before the first section are dropped. A missing file reads as empty. Writing gives
// "[Section]", its "Key=Value" lines and one empty line after each section, with CR LF line breaks.
class TMemIniFile : public TCustomIniFile {
    VX_CLASS(TMemIniFile, TCustomIniFile)

    explicit TMemIniFile(const std::string& fileName);

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) override;
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
    void ReadSection(const std::string& section, TStrings* strings) override;
    void ReadSections(TStrings* strings) override;
    void ReadSectionValues(const std::string& section, TStrings* strings) override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& ident) override;
    // Writes the whole content to FileName.
    void UpdateFile() override;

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
    };

    TSection* FindSection(const std::string& name);
    static TEntry* FindEntry(TSection& section, const std::string& ident);

    std::vector<TSection> sections_;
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
