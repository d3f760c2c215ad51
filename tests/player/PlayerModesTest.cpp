// The player's modes: the mode a player file's trailer names, the project appended to it, and the forms each mode
// makes.
#include "player/VelmaraxPlayer.h"

#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelMessages.h"
#include "kernel/SBaseScriptEngine.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/STEForScripter.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "player/EVelmaraxFormForPlayer.h"
#include "player/EVelmaraxFormForPres.h"
#include "player/EVelmaraxFormForScr.h"
#include "player/EVelmaraxPlayerAbout.h"
#include "player/EVelmaraxPlayerModule.h"
#include "player/EVelmaraxPlayerProjectInfo.h"
#include "rtl/SysUtilsFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// Overwrites four bytes in place, in the machine's own byte order; memcpy serves because the
// offset need not be aligned for an int32_t. The caller keeps at + 4 within bytes.size().
void SetIntAt(TBytes& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

void WriteFile(const std::string& path, const TBytes& bytes)
{
    // Truncation drops whatever an earlier file of that path held; the stream closes as the
    // function returns, so the caller can open the path at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stands in for the player behind the two global kernel hooks, keeping what they report so that a
// test can tell a real load from one that left the project alone.
class TLoadListener : public TObject {
public:
    void Message(TComponent*, const std::string& text, int32_t) { Log.push_back(text); }
    void Changed(TObject* sender)
    {
        ++Changes;
        LastSender = sender;
    }
    bool Logged(const std::string& prefix) const
    {
        // rfind from position 0 can match at the start of the line and nowhere else, which makes
        // this a prefix test: text after the prefix is ignored.
        for (const std::string& line : Log)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    std::vector<std::string> Log;
    int Changes = 0;
    TObject* LastSender = nullptr;
};

class PlayerModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The version is a process-wide global: it is pinned here for the save and the loads, and
        // TearDown puts the old value back for the tests that follow.
        savedVersion = vProgramVersion;
        vProgramVersion = "3.200";
        viewer = new TGLStageViewer(&owner);
        // A player copy: arbitrary bytes, then a project of two worlds whose first runs a first script and has a
        // time event.
        auto* source = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
        source->Project()->aTitle = "Appended Show";
        source->AddNewWorld();
        source->World()->World()->Information()->WorldName = "Second";
        source->SwitchToWorld(0);
        TVelmarWorld* world = source->World();
        world->World()->Information()->WorldName = "First";
        // The script's effect is its evidence: nothing else here sets the author name, so "Script
        // ran" in a loaded world means the script was executed, and an empty name means it was
        // not.
        world->ScriptEngine()->FirstScript = "begin\n  World.Information.WorldAuthorName := 'Script ran';\nend.";
        auto* event = new TTERunScript(world->TimeEventsEngine()->TimeEvents());
        event->SetName("Later");
        event->StartTime = 1000;
        TMemoryStream stream;
        for (int i = 0; i < 1500; ++i) {
            const auto b = static_cast<uint8_t>(i * 13 + 1);
            stream.WriteBuffer(&b, 1);
        }
        // The stream stands at 1500 after the filler, so the project image begins there and its
        // length is the total size less 1500.
        source->SaveToStream(&stream);
        player = TBytes(stream.Memory(), stream.Memory() + stream.Size());
        delete source;
        // The header is a global too; resetting it after the save means a title found there later
        // was put there by a load.
        vProjectFileHeader.SetDefaults();
    }
    void TearDown() override
    {
        // The hooks point at a listener local to a test. Should an exception leave the test before
        // it unhooks them, they would outlive that listener.
        vOnKernelMessage = {};
        vOnProjectChange = {};
        vProgramVersion = savedVersion;
        vProjectFileHeader.SetDefaults();
    }
    // The player copy with its trailer's Mode, and TotalLength when given.
    TBytes WithTrailer(int32_t mode, std::optional<int32_t> totalLength = std::nullopt) const
    {
        TBytes bytes = player;
        // The trailer is the last 80 bytes, with the mode at offset 68 and the total length in the
        // final four. In a copy of 5000 bytes they lie at 4920, 4988 and 4996.
        SetIntAt(bytes, bytes.size() - 80 + 68, mode);
        if (totalLength)
            SetIntAt(bytes, bytes.size() - 4, *totalLength);
        return bytes;
    }
    std::string File(const TBytes& bytes)
    {
        // The counter gives every call a new name (player1, player2), so no case reads another's
        // bytes.
        const std::string path = (folder.Path() / ("player" + std::to_string(++files))).string();
        WriteFile(path, bytes);
        return path;
    }

    TTempFolder folder{"vx_player_modes"};
    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TBytes player;
    std::string savedVersion;
    int files = 0;
};

TEST_F(PlayerModes, TheTrailerNamesTheModeAndLocatesTheProject)
{
    const int32_t size = static_cast<int32_t>(player.size());
    // The length counts back from the end of the file to the project's start: with 5000 bytes,
    // 3500 leads to 1500, 5000 leads to 0, and 5001 would fall before the file.
    const int32_t image = size - 1500;
    TBytes noMagic = player;
    SetIntAt(noMagic, noMagic.size() - 80, 31114);
    // Nothing means the load returns quietly with the project untouched; Raises means it throws.
    enum TLoad { Nothing, Loads, Raises };
    struct Case {
        const char* name;
        TBytes bytes;
        int32_t mode;
        TLoad load;
    };
    // Mode and length are judged apart: an unusable length still yields mode 1010, while a missing
    // or unrecognised trailer yields 1000.
    const Case cases[] = {
        {"79 bytes", TBytes(player.begin(), player.begin() + 79), 1000, Nothing},
        {"empty", TBytes{}, 1000, Nothing},
        {"another magic", noMagic, 1000, Nothing},
        // Any mode stands as it is; the starters run the plain player for all but their three.
        {"mode 1000", WithTrailer(1000), 1000, Loads},
        {"mode 1005", WithTrailer(1005), 1005, Loads},
        {"runner", WithTrailer(1010), 1010, Loads},
        {"screen saver", WithTrailer(1020), 1020, Loads},
        {"presentation", WithTrailer(1030), 1030, Loads},
        {"length 0", WithTrailer(1010, 0), 1010, Nothing},
        {"length -1", WithTrailer(1010, -1), 1010, Nothing},
        {"length 10", WithTrailer(1010, 10), 1010, Nothing},
        {"length 895", WithTrailer(1010, 895), 1010, Nothing},
        {"length beyond the file", WithTrailer(1010, size + 1), 1010, Nothing},
        // Inside the file but not at an image: the bytes there are no project header.
        {"length of the whole file", WithTrailer(1010, size), 1010, Raises},
        {"exact", WithTrailer(1010, image), 1010, Loads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File(c.bytes);
        EXPECT_EQ(PlayerModeOfFile(path), c.mode);

        TLoadListener listener;
        auto* project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
        // Hooked after the project is made, so messages from its construction cannot reach the log
        // that the Nothing cases expect to be empty.
        vOnKernelMessage = MakeMethod<&TLoadListener::Message>(&listener);
        vOnProjectChange = MakeMethod<&TLoadListener::Changed>(&listener);
        try {
            project->LoadFromExecutable(path);
            EXPECT_NE(c.load, Raises);
            if (c.load == Loads) {
                EXPECT_EQ(project->WorldsCount(), 2);
                EXPECT_EQ(vProjectFileHeader.Title, "Appended Show");
                // The executable's path does not become the project's file name.
                EXPECT_EQ(project->FileName(), "Untitled");
                TVelmarWorld* world = project->World();
                EXPECT_EQ(world->World()->Information()->WorldName, "First");
                EXPECT_EQ(world->World()->Information()->WorldAuthorName, "Script ran") << "the first script ran";
                EXPECT_TRUE(listener.Logged("Execute \"First Script\" --> OK"));
                EXPECT_TRUE(world->TimeEventsEngine()->Enabled()) << "its time events run";
                EXPECT_EQ(listener.Changes, 1);
                EXPECT_EQ(listener.LastSender, project);
                EXPECT_TRUE(listener.Logged("Project Clear"));
                EXPECT_FALSE(listener.Logged("Project Load from file")) << "no load line";
            } else {
                EXPECT_EQ(project->WorldsCount(), 1);
                EXPECT_EQ(project->World()->World()->Information()->WorldName, "");
                EXPECT_EQ(listener.Changes, 0);
                EXPECT_TRUE(listener.Log.empty());
            }
        } catch (const Exception& e) {
            EXPECT_EQ(c.load, Raises) << e.Message();
            EXPECT_EQ(e.Message(), "Error: Can NOT load Project World info Rec No: 1");
            // A failed load leaves one world and announces no change.
            EXPECT_EQ(project->WorldsCount(), 1);
            EXPECT_EQ(listener.Changes, 0);
        }
        vOnKernelMessage = {};
        vOnProjectChange = {};
        delete project;
        // Otherwise the title from one case could satisfy the check in the next.
        vProjectFileHeader.SetDefaults();
    }
    EXPECT_EQ(PlayerModeOfFile((folder.Path() / "missing").string()), 1000) << "an unreadable file is a bare player";
}

TEST_F(PlayerModes, AStreamPartIsCheckedBeforeTheProjectChanges)
{
    auto* project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
    project->World()->World()->Information()->WorldName = "Kept";
    TMemoryStream source;
    source.WriteBuffer(player.data(), static_cast<int64_t>(player.size()));
    const int32_t image = static_cast<int32_t>(player.size()) - 1500;
    // Two lengths that are not positive, one a byte longer than what remains after position 1500,
    // and one that fits the stream but is too short for a project.
    for (const int32_t length : {0, -5, image + 1, 100}) {
        SCOPED_TRACE(length);
        // The part starts at the stream's current position, so it is set again for each attempt.
        source.SetPosition(1500);
        EXPECT_THROW(project->LoadFromStreamPart(&source, length, 0), Exception);
        EXPECT_EQ(project->World()->World()->Information()->WorldName, "Kept");
        EXPECT_EQ(project->WorldsCount(), 1);
    }
    EXPECT_THROW(project->LoadFromStreamPart(nullptr, image, 0), Exception);
    // Run option 3: neither the first script nor the time events.
    source.SetPosition(1500);
    project->LoadFromStreamPart(&source, image, 3);
    EXPECT_EQ(project->WorldsCount(), 2);
    EXPECT_EQ(project->World()->World()->Information()->WorldAuthorName, "");
    EXPECT_FALSE(project->World()->TimeEventsEngine()->Enabled());
    // The load consumes exactly its part: 1500 plus the image length is the end of the stream.
    EXPECT_EQ(source.Position(), static_cast<int64_t>(player.size()));
    delete project;
}

} // namespace
} // namespace vx
