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
    std::string path =
        (std::filesystem::temp_directory_path() / ("vx_ini_" + std::to_string(::getpid()) + ".ini")).string();

    void TearDown() override { std::filesystem::remove(path); }

    void Store(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
    std::string Stored() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

std::string Joined(const TStrings& list)
{
    std::string s;
    for (int i = 0; i < list.Count(); ++i)
        s += (i ? "|" : "") + list[i];
    return s;
}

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
    EXPECT_EQ(ini.ReadInteger("Paths", "Home", -7), -7);
    EXPECT_TRUE(ini.ReadBool("Window", "Flag", false));
    EXPECT_TRUE(ini.ReadBool("Window", "Missing", true));
    EXPECT_EQ(ini.ReadString("paths", "HOME", ""), "/home/u");
    EXPECT_EQ(ini.ReadString("Paths", "orphan", "none"), "none");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Paths", "Scale", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Paths", "Bad", 2.5), 2.5);
    EXPECT_TRUE(ini.SectionExists("paths"));
    EXPECT_FALSE(ini.SectionExists("Empty"));
    EXPECT_TRUE(ini.ValueExists("Window", "WIDTH"));
    EXPECT_FALSE(ini.ValueExists("Window", "loose line"));

    TStringList list;
    ini.ReadSections(&list);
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
    ini.UpdateFile();
    EXPECT_EQ(Stored(), "[Window]\r\nLeft=10\r\nTop=0x1F\r\nFlag=1\r\nWidth=$20\r\nloose line\r\n\r\n"
                        "[Empty]\r\n\r\n"
                        "[Paths]\r\nHome=/home/u\r\nScale=1.5\r\nBad=x12\r\n\r\n");

    ini.WriteInteger("window", "LEFT", -3);
    ini.WriteBool("Window", "Flag", false);
    ini.WriteFloat("Paths", "Scale", 0.25);
    ini.DeleteKey("Paths", "bad");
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
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(IniFiles, IniFilePersistsEachWriteAndSeesOtherWriters)
{
    TIniFile first(path);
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

} // namespace
} // namespace vx
