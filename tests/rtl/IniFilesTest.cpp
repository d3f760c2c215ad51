/*
 * Covers reading, changing and writing INI files through two classes. TMemIniFile loads its file
 * when constructed, works in memory and writes only on UpdateFile, while TIniFile puts each change
 * into the file at once and sees what others wrote. Tests compare the exact bytes on disk, since
 * writing brings the text into a uniform shape. The fixture gives them one path and removes the
 * file after each test, so a test that stores nothing starts without a file.
 */
#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

class IniFiles : public ::testing::Test {
protected:
    // The process id keeps test processes that run side by side from sharing a file.
    std::string path =
        (std::filesystem::temp_directory_path() / ("vx_ini_" + std::to_string(::getpid()) + ".ini")).string();

    void TearDown() override { std::filesystem::remove(path); }

    // The temporary stream closes at the end of the statement, so an INI object built next sees
    // the full content. Binary mode keeps the line ends as written.
    void Store(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
    std::string Stored() const
    {
        std::ifstream in(path, std::ios::binary);
        // The empty braces stand for the end-of-stream iterator. A missing file yields an empty
        // string too.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// An empty last element shows up as a trailing "|".
std::string Joined(const TStrings& list)
{
    std::string s;
    for (int i = 0; i < list.Count(); ++i)
        s += (i ? "|" : "") + list[i];
    return s;
}

// Mixes the awkward cases on purpose: a key before the first section, two kinds of line end, stray
// spaces, comments, one section under two spellings, a line without "=", a section without lines
// and several number notations.
const char* const Fixture = "orphan=1\r\n"
                            "; settings of the main window\r\n"
                            "[Window]\r\n"
                            "  Left = 10\r\n"
                            "Top=0x1F\n"
                            "\tFlag =  1  \r\n"
                            "\r\n"
                            "   ; a comment in between\r\n"
                            "[window]\r\n"
                            "Width=$20\r\n"
                            "loose line\r\n"
                            "[Empty]\r\n"
                            "[Paths]\r\n"
                            "Home =  /home/u  \r\n"
                            "Scale=1.5\r\n"
                            "Bad=x12\r\n";

TEST_F(IniFiles, FixtureReadsAsStated)
{
    Store(Fixture);
    TMemIniFile ini(path);
    EXPECT_EQ(ini.FileName(), path);
    EXPECT_EQ(ini.ReadInteger("WINDOW", "left", 0), 10);
    EXPECT_EQ(ini.ReadInteger("Window", "Top", 0), 31);
    EXPECT_EQ(ini.ReadInteger("Window", "Width", 0), 32);
    EXPECT_EQ(ini.ReadInteger("Paths", "Bad", -7), 0x12); // "x" marks hexadecimal as "$" does
    // Text that is not a number gives the caller's default.
    EXPECT_EQ(ini.ReadInteger("Paths", "Home", -7), -7);
    EXPECT_TRUE(ini.ReadBool("Window", "Flag", false));
    EXPECT_TRUE(ini.ReadBool("Window", "Missing", true));
    EXPECT_EQ(ini.ReadString("paths", "HOME", ""), "/home/u");
    // A key that stands before the first section belongs to none and cannot be read.
    EXPECT_EQ(ini.ReadString("Paths", "orphan", "none"), "none");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Paths", "Scale", 0), 1.5);
    // The "x" notation counts for integers only, so the same text read as a float gives the
    // default.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Paths", "Bad", 2.5), 2.5);
    EXPECT_TRUE(ini.SectionExists("paths"));
    // A section exists only if it holds at least one line, yet ReadSections below still lists
    // "Empty".
    EXPECT_FALSE(ini.SectionExists("Empty"));
    EXPECT_TRUE(ini.ValueExists("Window", "WIDTH"));
    EXPECT_FALSE(ini.ValueExists("Window", "loose line"));

    TStringList list;
    ini.ReadSections(&list);
    // "[Window]" and "[window]" are merged under the spelling that came first.
    EXPECT_EQ(Joined(list), "Window|Empty|Paths");
    ini.ReadSection("window", &list);
    EXPECT_EQ(Joined(list), "Left|Top|Flag|Width|"); // the loose line has an empty name
    ini.ReadSectionValues("Window", &list);
    EXPECT_EQ(Joined(list), "Left=10|Top=0x1F|Flag=1|Width=$20|loose line");
    ini.ReadSection("none", &list);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(IniFiles, ReadSectionNamesEveryStoredLine)
{
    // A line without "=" is listed with an empty name, and so is " = v". In the fourth row "[A]"
    // and "[a]" form one section, so the result is an empty name and then "z", without the "y"
    // from "[B]".
    const struct {
        const char* content;
        std::vector<std::string> names;
    } cases[] = {
        {"[A]\r\nk=1\r\nloose\r\nj = 2\r\n", {"k", "", "j"}},
        {"[A]\r\nonly a loose line\r\n", {""}},
        {"[A]\r\n = v\r\nk=\r\n", {"", "k"}},
        {"[A]\r\nx\r\n[B]\r\ny=1\r\n[a]\r\nz=2\r\n", {"", "z"}},
        {"[A]\r\n; comment\r\n\r\n[B]\r\nk=1\r\n", {}},
        {"k=1\r\n[B]\r\nk=1\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        Store(c.content);
        TMemIniFile ini(path);
        TStringList names;
        // The stale entry shows that ReadSection empties the list before filling it, even when the
        // section has no lines.
        names.Add("stale");
        ini.ReadSection("a", &names);
        std::vector<std::string> listed;
        for (int i = 0; i < names.Count(); ++i)
            listed.push_back(names[i]);
        EXPECT_EQ(listed, c.names);
        EXPECT_EQ(ini.SectionExists("A"), !c.names.empty());
    }
}

TEST_F(IniFiles, FixtureWritesBackAsStated)
{
    Store(Fixture);
    TMemIniFile ini(path);
    // Writing back without a change still reshapes the text: comments and the orphan key
    // disappear, spaces around names and values are trimmed, lines end in CRLF and a blank line
    // closes each section.
    ini.UpdateFile();
    EXPECT_EQ(Stored(), "[Window]\r\nLeft=10\r\nTop=0x1F\r\nFlag=1\r\nWidth=$20\r\nloose line\r\n\r\n"
                        "[Empty]\r\n\r\n"
                        "[Paths]\r\nHome=/home/u\r\nScale=1.5\r\nBad=x12\r\n\r\n");

    // The line stays in its place but takes the new spelling of the key.
    ini.WriteInteger("window", "LEFT", -3);
    ini.WriteBool("Window", "Flag", false);
    ini.WriteFloat("Paths", "Scale", 0.25);
    ini.DeleteKey("Paths", "bad");
    // Deleting a key that is not there changes nothing.
    ini.DeleteKey("Paths", "absent");
    ini.EraseSection("EMPTY");
    ini.WriteString("New", "Key", "a value");
    // Nothing reaches the file before UpdateFile.
    EXPECT_EQ(Stored().find("New"), std::string::npos);
    ini.UpdateFile();
    EXPECT_EQ(Stored(), "[Window]\r\nLEFT=-3\r\nTop=0x1F\r\nFlag=0\r\nWidth=$20\r\nloose line\r\n\r\n"
                        "[Paths]\r\nHome=/home/u\r\nScale=0.25\r\n\r\n"
                        "[New]\r\nKey=a value\r\n\r\n");
}

TEST_F(IniFiles, MissingFileIsEmpty)
{
    TMemIniFile ini(path);
    TStringList sections;
    ini.ReadSections(&sections);
    EXPECT_EQ(sections.Count(), 0);
    EXPECT_EQ(ini.ReadString("A", "B", "default"), "default");
    // Reading alone does not create the file.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(IniFiles, IniFilePersistsEachWriteAndSeesOtherWriters)
{
    TIniFile first(path);
    // Both objects exist before anything is written. If either kept its own copy, the write of B
    // below would lose A.
    TIniFile second(path);
    first.WriteString("Main", "A", "1");
    EXPECT_EQ(Stored(), "[Main]\r\nA=1\r\n\r\n");
    second.WriteInteger("Main", "B", 2);
    EXPECT_EQ(Stored(), "[Main]\r\nA=1\r\nB=2\r\n\r\n");
    EXPECT_EQ(first.ReadInteger("main", "b", 0), 2);
    first.DeleteKey("Main", "A");
    EXPECT_EQ(Stored(), "[Main]\r\nB=2\r\n\r\n");
    second.EraseSection("Main");
    EXPECT_EQ(Stored(), "");
    EXPECT_FALSE(first.SectionExists("Main"));
}

TEST_F(IniFiles, RenameWithAndWithoutReload)
{
    Store("[S]\r\nK=from file\r\n");
    TMemIniFile ini("");
    ini.WriteString("S", "K", "in memory");
    // With false only the name changes; with true the content in memory is dropped and read again
    // from the new file.
    ini.Rename(path, false);
    EXPECT_EQ(ini.FileName(), path);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "in memory") << "renaming alone keeps the content";
    ini.Rename(path, true);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "from file");
    ini.Rename(path + ".missing", true);
    EXPECT_EQ(ini.ReadString("S", "K", "none"), "none") << "a missing file reloads as empty";
    ini.WriteString("T", "A", "1");
    // Going back to the first path without a reload means its "[S]" section is never read, so
    // UpdateFile replaces it with "[T]" alone.
    ini.Rename(path, false);
    ini.UpdateFile();
    EXPECT_EQ(Stored(), "[T]\r\nA=1\r\n\r\n");
}

TEST_F(IniFiles, GetAndSetStringsRoundTripAndClear)
{
    Store(Fixture);
    TMemIniFile ini(path);
    TStringList lines;
    ini.GetStrings(&lines);
    // The blank line after each section is part of the list, hence the doubled "|" and the one at
    // the end.
    EXPECT_EQ(Joined(lines), "[Window]|Left=10|Top=0x1F|Flag=1|Width=$20|loose line||[Empty]||[Paths]|Home=/home/u|"
                             "Scale=1.5|Bad=x12|");
    TMemIniFile other("");
    other.SetStrings(&lines);
    TStringList again;
    other.GetStrings(&again);
    EXPECT_EQ(Joined(again), Joined(lines));
    EXPECT_EQ(other.ReadInteger("window", "WIDTH", 0), 32);

    other.Clear();
    other.GetStrings(&again);
    EXPECT_EQ(again.Count(), 0);
    EXPECT_EQ(other.ReadString("Window", "Left", "gone"), "gone");
}

TEST_F(IniFiles, CaseSensitiveKeysAndSections)
{
    TMemIniFile ini("");
    EXPECT_FALSE(ini.CaseSensitive());
    ini.WriteString("Sec", "Key", "1");
    // Overwrites the first entry: the key becomes "KEY", while the section keeps its spelling
    // "Sec".
    ini.WriteString("SEC", "KEY", "2");
    EXPECT_EQ(ini.ReadString("sec", "key", ""), "2") << "one key when case is ignored";
    TStringList keys;
    ini.ReadSection("Sec", &keys);
    EXPECT_EQ(Joined(keys), "KEY") << "the key takes the spelling of its last write";

    // Turning case on keeps what is stored, so "KEY" with value 2 stays in "Sec". The next two
    // writes then add a second key to it and a separate section "sec".
    ini.SetCaseSensitive(true);
    ini.WriteString("Sec", "key", "3");
    ini.WriteString("sec", "Key", "4");
    EXPECT_EQ(ini.ReadString("Sec", "KEY", ""), "2");
    EXPECT_EQ(ini.ReadString("Sec", "Key", "none"), "none");
    EXPECT_EQ(ini.ReadString("Sec", "key", ""), "3");
    EXPECT_EQ(ini.ReadString("sec", "Key", ""), "4");
    EXPECT_EQ(ini.ReadString("SEC", "KEY", "none"), "none");
    TStringList sections;
    ini.ReadSections(&sections);
    EXPECT_EQ(Joined(sections), "Sec|sec");

    // "Sec" and "sec" are equal again, and so are "KEY" and "key" within "Sec"; the earlier one
    // wins in both cases.
    ini.SetCaseSensitive(false);
    EXPECT_EQ(ini.ReadString("SEC", "KEY", ""), "2") << "the first of the equal keys is found";
}

TEST_F(IniFiles, ReadSectionsBelowASection)
{
    TMemIniFile ini("");
    for (const char* name : {"Forms", "Forms\\Main", "forms\\Tools", "FormsX", "Other\\Main", "Forms\\"})
        ini.WriteString(name, "A", "1");
    TStringList below;
    below.Add("stale");
    ini.ReadSections("Forms", &below);
    // A match needs "Forms\" in any case with something after it. "FormsX" lacks the backslash,
    // and "Forms\" has nothing behind it.
    EXPECT_EQ(Joined(below), "Forms\\Main|forms\\Tools");
}

TEST(StringsValueFromIndex, ReadsAndWritesTheValuePart)
{
    TStringList list;
    // The value starts after the first "=", so "b=x=y" has the value "x=y".
    list.SetText("a=1\nb=x=y\nplain\nc=");
    struct TCase {
        int Index;
        const char* Value;
    };
    for (TCase c : {TCase{0, "1"}, TCase{1, "x=y"}, TCase{2, ""}, TCase{3, ""}, TCase{-1, ""}})
        EXPECT_EQ(list.ValueFromIndex(c.Index), c.Value) << c.Index;

    list.SetValueFromIndex(0, "9");
    // The line "plain" has no name part, so its text is replaced by "=v".
    list.SetValueFromIndex(2, "v");
    // An index of -1 appends a line with an empty name.
    list.SetValueFromIndex(-1, "new");
    EXPECT_EQ(Joined(list), "a=9|b=x=y|=v|c=|=new");
    // Setting an empty value deletes the line, so the later ones move up by one. The line "c="
    // stays because it was not set.
    list.SetValueFromIndex(1, "");
    EXPECT_EQ(Joined(list), "a=9|=v|c=|=new");
}

} // namespace
} // namespace vx
