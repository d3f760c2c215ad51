// Kernel messages, the INI store with its colours, and the program settings written to and read from it.
#include "kernel/KernelMessages.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SuperMemINI.h"
#include "rtl/SysUtilsFiles.h"
#include "support/SafeSaveCases.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// FilesLibraryTest.cpp
void SaveTruncatedFilesLibraryItem(const std::string& fileName);

namespace {

// ---- Kernel messages ----

struct TMessageLog : TObject {
    struct TEntry {
        // Messages may come without a sender, so this can be null.
        TComponent* Sender;
        std::string Text;
        int32_t Kind;
    };
    std::vector<TEntry> Entries;
    void Received(TComponent* sender, const std::string& text, int32_t kind)
    {
        Entries.push_back({sender, text, kind});
    }
};

TEST(KernelMessages, TheListenerGetsEachMessageInOrder)
{
    TMessageLog log;
    TComponent sender(nullptr);
    vOnKernelMessage = MakeMethod<&TMessageLog::Received>(&log);
    SendKernelMessage(&sender, "Project Load from file : a.vpr", 0);
    SendKernelMessage(nullptr, "Error: No Sound Device Found.", 1);
    SendKernelMessage(&sender, "Execute Time Event with name :T1", 2);
    // The kind is handed on as given, even a value as far from the others as 1000.
    SendKernelMessage(&sender, "forwarded", 1000);
    // Needed for the last step of the test, and also because the hook is global and the log is a
    // local.
    vOnKernelMessage = TKernelMessageEvent();

    ASSERT_EQ(log.Entries.size(), 4u);
    const int32_t kinds[] = {0, 1, 2, 1000};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(log.Entries[i].Kind, kinds[i]) << i;
    EXPECT_EQ(log.Entries[0].Sender, &sender);
    EXPECT_EQ(log.Entries[0].Text, "Project Load from file : a.vpr");
    EXPECT_EQ(log.Entries[1].Sender, nullptr);
    EXPECT_EQ(log.Entries[1].Text, "Error: No Sound Device Found.");

    // Without a listener the text is dropped, silently.
    SendKernelMessage(&sender, "nobody listens", 0);
    EXPECT_EQ(log.Entries.size(), 4u);
}

// ---- The INI store ----

TEST(SuperMemINI, ColoursAreWrittenAsEightHexDigitsAndReadBack)
{
    TSuperMemINI ini;
    // The value is padded to eight digits, so 0x00725E54 keeps its leading zeros. A system colour
    // such as clBtnFace has its high byte set and has to survive the trip with all 32 bits.
    ini.WriteColor("General", "A", 0x00725E54);
    ini.WriteColor("General", "B", clBtnFace);
    EXPECT_EQ(ini.ReadString("General", "A", ""), "$00725E54");
    EXPECT_EQ(ini.ReadString("General", "B", ""), "$FF00000F");
    EXPECT_EQ(ini.ReadColor("General", "A", 0), 0x00725E54);
    EXPECT_EQ(ini.ReadColor("General", "B", 0), clBtnFace);

    struct TCase {
        const char* Text;
        TColor Expected;
    };
    // A missing key, colour names, decimal and hexadecimal numbers; anything else reads as the default.
    for (TCase c : {TCase{"clRed", clRed}, TCase{"255", 255}, TCase{"$00FF00", 0x00FF00}, TCase{"bluish", 77},
                    TCase{"", 77}, TCase{"$", 77}}) {
        // The same key is overwritten on each pass. The default of 77 equals none of the valid
        // results, so a fallback cannot be mistaken for a parsed colour.
        ini.WriteString("Colours", "C", c.Text);
        EXPECT_EQ(ini.ReadColor("Colours", "C", 77), c.Expected) << c.Text;
    }
    EXPECT_EQ(ini.ReadColor("Colours", "Missing", 0x123456), 0x123456);
}

TEST(SuperMemINI, LoadFromFileReloadsAndSaveToFileKeepsTheContent)
{
    TTempFolder folder("vx_supermemini");
    const std::string path = (folder.Path() / "a.ini").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path, std::ios::binary) << "[S]\r\nK=file\r\n";

    TSuperMemINI ini;
    ini.WriteString("S", "K", "memory");
    // Loading replaces the content rather than merging into it: the value set in memory gives way
    // to the one in the file.
    ini.LoadFromFile(path);
    EXPECT_EQ(ini.FileName(), path);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "file");
    ini.LoadFromFile(path + ".missing");
    EXPECT_EQ(ini.ReadString("S", "K", "none"), "none") << "a missing file gives an empty store";

    ini.WriteString("T", "A", "1");
    const std::string other = (folder.Path() / "b.ini").string();
    ini.SaveToFile(other);
    // Saving under another name also makes that name the store's own.
    EXPECT_EQ(ini.FileName(), other);
    EXPECT_EQ(ini.ReadString("T", "A", ""), "1") << "saving does not reload";
    std::ifstream in(other, std::ios::binary);
    // Section S is absent because loading the missing file emptied the store before T was written.
    // A blank line closes the section.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[T]\r\nA=1\r\n\r\n");
}

using test::SafeSave;
using test::SafeSaveRaisingWriter;
using test::TSaveEntry;

// Each entry has a name, a function that saves to the given path, and the exact bytes the file
// must then hold. An entry may add a function that saves from truncated data, with the exception
// class and message this must raise.
const std::vector<TSaveEntry> SaveEntries = {
    {"TSuperMemINISaveToFile",
     [](const std::string& fileName) {
         TSuperMemINI ini;
         ini.WriteString("S", "K", "V");
         ini.SaveToFile(fileName);
     },
     "[S]\r\nK=V\r\n\r\n"},
    {"TxFileSaveToFile",
     [](const std::string& fileName) {
         TFilesLibrary lib(nullptr);
         TxFile* item = lib.Files()->Add();
         // The item is kept compressed in the library, yet the expected file holds the plain
         // bytes, so SaveToFile has to unpack them.
         item->SetStoreMode(smZipLow);
         TStringStream bytes("stored file bytes");
         item->LoadFromStream(bytes);
         item->SaveToFile(fileName);
     },
     "stored file bytes", SaveTruncatedFilesLibraryItem, "EReadError", "Stream read error"},
    {"TxTextToSpeechEngineSaveToFile",
     [](const std::string& fileName) {
         TxTextToSpeechEngine speech(nullptr);
         // The expected bytes include zeros, so those pieces are built with explicit lengths. From
         // a bare literal, std::string would stop at the first zero.
         speech.SaveToFile(fileName);
     },
     std::string("\x11TextToSpeech File") + std::string(54, '\0') + std::string("\xF3\xB1\0\0\x01\0\0\0", 8) +
         std::string(8, '\0') + std::string("\x02\x64\x02\0\x02\0\x12\0\0\0\0", 11)},
};
INSTANTIATE_TEST_SUITE_P(Kernel, SafeSave, testing::ValuesIn(SaveEntries), test::SaveEntryName);
// The second suite derives its cases from the same list, so a new entry above is covered by both.
INSTANTIATE_TEST_SUITE_P(Kernel, SafeSaveRaisingWriter, testing::ValuesIn(test::WithRaisingWriter(SaveEntries)),
                         test::SaveEntryName);

// ---- Program settings ----

class ProgramSettingsTest : public ::testing::Test {
protected:
    TTempFolder folder{"vx_settings"};
    // Ends with a slash because the settings append file and folder names directly to the program
    // folder.
    std::string Program() const { return folder.Path().string() + "/"; }
    void MakeFolder(const std::string& name) { std::filesystem::create_directories(folder.Path() / name); }
    // Settings whose program folder is the temporary one.
    std::unique_ptr<TProgramSettings> Settings()
    {
        auto settings = std::make_unique<TProgramSettings>();
        // The constructor has already worked out its paths from the real program folder. Replacing
        // the folder does not update them, so SetDefaultFolders has to follow.
        settings->ProgramFolder = Program();
        settings->SetDefaultFolders();
        return settings;
    }
};

TEST_F(ProgramSettingsTest, ConstructionNamesTheProgramAndRecordsTheObject)
{
    // Holds only if no earlier test has left a settings object alive, since the record is global.
    EXPECT_EQ(GetProgramSettings(), nullptr);
    {
        TProgramSettings settings;
        EXPECT_EQ(GetProgramSettings(), &settings);
        EXPECT_EQ(settings.ProgramName, "Velmarax");
        EXPECT_EQ(settings.ProgramVersion, "3.200");
        EXPECT_EQ(settings.SettingsFileName, "Velmarax_Settings.log");
        EXPECT_EQ(settings.ProgramFolder, ExtractFilePath(ParamStr(0)));
        EXPECT_EQ(settings.SettingsFile, settings.ProgramFolder + "Velmarax_Settings.log");
        EXPECT_EQ(settings.LastProjectFile, "");
        EXPECT_FALSE(settings.LoadLastProject);
        EXPECT_EQ(settings.EditorsSceneColor, 0x00725E54);
        EXPECT_EQ(settings.MainSceneBackgroundColor, 0);
        EXPECT_EQ(settings.TimeEventEditorBackgroundColor, 0x00E4C9C9);
        EXPECT_EQ(settings.TimeEventEditorEventColor, 0x00B8FEFC);
        EXPECT_EQ(settings.InspectorValuesColor, clNavy);
        EXPECT_EQ(settings.InspectorSplitterPos, 100);
    }
    // The destructor withdraws the object from the global record, so GetProgramSettings does not
    // return a dangling pointer.
    EXPECT_EQ(GetProgramSettings(), nullptr);

    // The class's virtual constructor makes the same object.
    std::unique_ptr<TObject> made(TProgramSettings::StaticClass()->Create());
    auto* settings = dynamic_cast<TProgramSettings*>(made.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->ProgramName, "Velmarax");
}

TEST_F(ProgramSettingsTest, EachFolderFallsBackToTheProgramFolder)
{
    MakeFolder("Textures");
    MakeFolder("3D Files");
    MakeFolder("Scripts");
    auto settings = Settings();
    EXPECT_EQ(settings->DirForTextures, Program() + "Textures/");
    EXPECT_EQ(settings->DirFor3DFiles, Program() + "3D Files/");
    EXPECT_EQ(settings->DirForScripts, Program() + "Scripts/");
    // Pointers to the fields let one loop check them all. None of their folders was created, so
    // each must name the program folder itself.
    for (const std::string* folderField :
         {&settings->ScenesFolder, &settings->WorldsFolder, &settings->ObjectsFolder, &settings->DirForSounds,
          &settings->DirForExecutables, &settings->DirForExtensions, &settings->DirForLibraries,
          &settings->DirForProjects, &settings->DirForWorlds})
        EXPECT_EQ(*folderField, Program());
    EXPECT_EQ(settings->SettingsFile, Program() + "Velmarax_Settings.log");
}

TEST_F(ProgramSettingsTest, SettingsRoundTripThroughTheStore)
{
    MakeFolder("Sounds");
    MakeFolder("Textures");
    MakeFolder("Executables");
    // This folder has to exist on disk, since loading replaces a stored folder that is gone with
    // the default.
    MakeFolder("elsewhere/3d");
    auto settings = Settings();
    settings->LastProjectFile = "/p/last.vpr";
    settings->LoadLastProject = true;
    settings->ToolPosX = 12;
    settings->ToolPosY = -3;
    settings->MainSceneBackgroundColor = 0x00102030;
    settings->InspectorGridColor = clRed;
    settings->InspectorGutterVisible = true;
    settings->InspectorCategoryFontBold = false;
    settings->InspectorSplitterPos = 140;
    settings->TimeEventEditorBackgroundColor = clYellow;
    settings->TimeEventEditorEventColor = 0x00ABCDEF;
    settings->DirFor3DFiles = Program() + "elsewhere/3d/";

    TSuperMemINI ini;
    settings->SaveToIni(&ini);
    // The key is matched exactly as spelt here. Correcting the spelling in the program would make
    // it miss the value in files already saved.
    EXPECT_EQ(ini.ReadString("General", "ColorForEditosScene", ""), "$00725E54");
    EXPECT_EQ(ini.ReadString("General", "MainSceneBackgroundColor", ""), "$00102030");
    EXPECT_EQ(ini.ReadString("General", "LoadLastProject", ""), "1");
    EXPECT_EQ(ini.ReadString("ObjectInspector", "BackgroundColor", ""), "$FF00000F");
    EXPECT_EQ(ini.ReadString("ObjectInspector", "GridColor", ""), "$000000FF");
    EXPECT_EQ(ini.ReadString("ObjectInspector", "SplitterPos", ""), "140");
    // This section writes a colour by name when it has one and in hexadecimal otherwise. The
    // inspector's section writes digits even for clRed, which appears above as $000000FF.
    EXPECT_EQ(ini.ReadString("TimeEventEditor", "BackgroundColor", ""), "clYellow");
    EXPECT_EQ(ini.ReadString("TimeEventEditor", "EventColor", ""), "$00ABCDEF");
    EXPECT_EQ(ini.ReadString("Directories", "DirForSounds", ""), Program() + "Sounds/");
    TStringList sections;
    ini.ReadSections(&sections);
    // The sections come out in the order in which they were first written.
    ASSERT_EQ(sections.Count(), 4);
    EXPECT_EQ(sections[0], "General");
    EXPECT_EQ(sections[1], "ObjectInspector");
    EXPECT_EQ(sections[2], "TimeEventEditor");
    EXPECT_EQ(sections[3], "Directories");
    TStringList inspectorKeys;
    ini.ReadSection("ObjectInspector", &inspectorKeys);
    EXPECT_EQ(inspectorKeys.Count(), 20);

    // The colour saved so far is the default, which a load that read nothing would give as well.
    // Changing it in the store before saving proves that the value really comes from the file.
    ini.WriteString("General", "ColorForEditosScene", "$00010203");
    const std::string path = Program() + "Velmarax_Settings.log";
    ini.SaveToFile(path);

    // A new object with default values, so whatever differs from them below was read from the
    // store.
    auto loaded = Settings();
    TSuperMemINI back;
    back.LoadFromFile(path);
    loaded->LoadFromIni(&back);
    EXPECT_EQ(loaded->EditorsSceneColor, 0x00010203);
    EXPECT_EQ(loaded->MainSceneBackgroundColor, 0x00102030);
    EXPECT_EQ(loaded->LastProjectFile, "/p/last.vpr");
    EXPECT_TRUE(loaded->LoadLastProject);
    EXPECT_EQ(loaded->ToolPosX, 12);
    EXPECT_EQ(loaded->ToolPosY, -3);
    EXPECT_EQ(loaded->InspectorGridColor, clRed);
    EXPECT_TRUE(loaded->InspectorGutterVisible);
    EXPECT_FALSE(loaded->InspectorCategoryFontBold);
    EXPECT_EQ(loaded->InspectorSplitterPos, 140);
    EXPECT_EQ(loaded->TimeEventEditorBackgroundColor, clYellow);
    EXPECT_EQ(loaded->TimeEventEditorEventColor, 0x00ABCDEF);
    EXPECT_EQ(loaded->DirFor3DFiles, Program() + "elsewhere/3d/");
    EXPECT_EQ(loaded->DirForSounds, Program() + "Sounds/");
    EXPECT_EQ(loaded->DirForExecutables, Program() + "Executables/");
}

TEST_F(ProgramSettingsTest, StoredFoldersThatAreGoneAndBadColoursReadAsDefaults)
{
    auto settings = Settings();
    TSuperMemINI ini;
    // None of these folders was ever created. A stored folder is checked on loading, and one that
    // is missing yields the program folder.
    ini.WriteString("Directories", "DirForExecutables", Program() + "deleted/");
    ini.WriteString("Directories", "DirFor3DFiles", Program() + "deleted/");
    ini.WriteString("Directories", "DirForTextures", "/no/such/folder/");
    ini.WriteString("General", "ColorForEditosScene", "not a colour");
    ini.WriteString("ObjectInspector", "ValuesColor", "$zz");
    ini.WriteString("TimeEventEditor", "EventColor", "clNoSuchColour");
    settings->LoadFromIni(&ini);
    EXPECT_EQ(settings->DirForExecutables, Program());
    EXPECT_EQ(settings->DirFor3DFiles, Program());
    EXPECT_EQ(settings->DirForTextures, Program());
    // The unreadable colours leave the values that the constructor set, and each of the three
    // sections has one such case.
    EXPECT_EQ(settings->EditorsSceneColor, 0x00725E54);
    EXPECT_EQ(settings->InspectorValuesColor, clNavy);
    EXPECT_EQ(settings->TimeEventEditorEventColor, 0x00B8FEFC);
}

} // namespace
} // namespace vx
