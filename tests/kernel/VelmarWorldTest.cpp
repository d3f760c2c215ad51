// The world container: its parts, the world image's fixed fields worked out by hand, the round trip of a world
// through its image, the restore's notifications, run options and boxes, the checks on a damaged image, the parts
// that cannot be read and the entries no part claims, kept through later images, the files, and a world switch from
// inside a tick.
#include "kernel/VelmarWorld.h"

#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLMaterial.h"
#include "kernel/KernelMessages.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/STEForScene.h"
#include "kernel/VelmarProject.h"
#include "physics/XPhysicsEngine.h"
#include "rtl/Dialogs.h"
#include "rtl/MainLoop.h"
#include "support/TempFolder.h"
#include "kernel/WorldImageFixtures.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::Contains;
using test::ElementBytes;
using test::EntryAt;
using test::EntryClass;
using test::EntryCount;
using test::EntryStreamPos;
using test::IntAt;
using test::Patched;
using test::PutIntAt;
using test::TablePos;
using test::TBytes;
using test::WithEntry;

// Records the kernel log and the world notifications, in the order they come.
class TRestoreListener : public TObject {
public:
    // Order matters here: a test compares the whole list with the expected sequence, so a
    // notification that is missing, extra or out of place fails it. Kernel messages go to Messages
    // instead and leave no mark in this list.
    std::vector<std::string> Log;
    std::vector<std::pair<std::string, int32_t>> Messages;
    // Empty unless a test sets it. It lets a test run code, such as a load, from inside the
    // connect notification.
    std::function<void(int32_t)> OnConnect;
    void Message(TComponent*, const std::string& text, int32_t kind) { Messages.emplace_back(text, kind); }
    void Before(TObject*) { Log.push_back("before"); }
    void After(TObject*) { Log.push_back("after"); }
    void Camera(TObject*) { Log.push_back("camera"); }
    void Selected(TObject*) { Log.push_back("selected"); }
    void Navigation(TObject*) { Log.push_back("navigation"); }
    void Scene(TObject*) { Log.push_back("scene"); }
    void Connect(TObject*, int32_t conn, int32_t, int32_t&, std::string&)
    {
        // Calling an empty std::function throws std::bad_function_call, so the tests that set no
        // handler depend on this check.
        if (OnConnect)
            OnConnect(conn);
    }
    // Both the text and the kind must match exactly. Tests that expect a fixed set of messages
    // compare Messages directly instead, which also catches extra ones.
    bool Logged(const std::string& text, int32_t kind) const
    {
        for (const auto& [t, k] : Messages)
            if (t == text && k == kind)
                return true;
        return false;
    }
};

// A world container with its own viewer and project.
struct TWorldSet {
    explicit TWorldSet(TApplicationType appType = XVelmarax)
    {
        // The viewer and the project must exist before CreateEx, which takes both. All three get
        // the same owner.
        viewer = new TGLStageViewer(&owner);
        project = new TProject(&owner, appType);
        world = TVelmarWorld::CreateEx(&owner, project, viewer);
    }
    // The world goes first, while the viewer and project it was given still exist. Those two go
    // afterwards with the owner member, which is destroyed once this body has run.
    ~TWorldSet() { delete world; }
    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TProject* project = nullptr;
    TVelmarWorld* world = nullptr;
};

// The hooks are globals, so each container alive during a test reports to the one listener,
// including the extra TWorldSet objects that tests create. That is why tests call ResetRecords
// just before the load they want to observe.
class VelmarWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The version is a global that outlives the test, so it is saved here and put back in
        // TearDown. The fixed value "3.200" is what the image test expects in the header from byte
        // 518 on.
        savedVersion = vProgramVersion;
        vProgramVersion = "3.200";
        HeadlessUserInterface().Clear();
        vOnKernelMessage = MakeMethod<&TRestoreListener::Message>(&listener);
        vOnWorldBeforeChange = MakeMethod<&TRestoreListener::Before>(&listener);
        vOnWorldAfterChange = MakeMethod<&TRestoreListener::After>(&listener);
        vOnMainCameraChange = MakeMethod<&TRestoreListener::Camera>(&listener);
        vOnSelectedObjChange = MakeMethod<&TRestoreListener::Selected>(&listener);
        vOnWorldNavigationTypeChanged = MakeMethod<&TRestoreListener::Navigation>(&listener);
        vOnSceneChange = MakeMethod<&TRestoreListener::Scene>(&listener);
        vOnWorldConnectToProject = MakeMethod<&TRestoreListener::Connect>(&listener);
        // Created after the hooks are set, so anything its creation reports goes to this listener
        // and not to a stale one.
        set = std::make_unique<TWorldSet>();
        world = set->world;
    }
    void TearDown() override
    {
        // The world is destroyed while the hooks still point at a live listener. After this the
        // member pointer world dangles and must not be used.
        set.reset();
        // These six hooks share one type and can be cleared in a loop. The kernel message and
        // connect hooks have other signatures, so they are cleared one by one below.
        for (auto* hook : {&vOnWorldBeforeChange, &vOnWorldAfterChange, &vOnMainCameraChange, &vOnSelectedObjChange,
                           &vOnWorldNavigationTypeChanged, &vOnSceneChange})
            *hook = {};
        vOnKernelMessage = {};
        vOnWorldConnectToProject = {};
        HeadlessUserInterface().Clear();
        vProgramVersion = savedVersion;
    }

    // Drops what building the worlds and earlier loads have recorded. OnConnect is kept, so a
    // handler set by a test survives the reset.
    void ResetRecords()
    {
        listener.Log.clear();
        listener.Messages.clear();
        HeadlessUserInterface().Clear();
    }
    // Returns the texts of the boxes shown since the last clear, oldest first, and checks on the
    // way that each was an error box with OK as its single button. The requests are not consumed,
    // so a second call returns the same texts.
    static std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (const TDialogRequest& r : HeadlessUserInterface().Requests()) {
            EXPECT_EQ(r.DlgType, mtError);
            EXPECT_EQ(r.Buttons, TMsgDlgButtons{mbOK});
            texts.push_back(r.Text);
        }
        return texts;
    }

    // Declared before set, so it is destroyed after it, and a world that still reports while being
    // destroyed finds the listener alive.
    TRestoreListener listener;
    std::string savedVersion;
    std::unique_ptr<TWorldSet> set;
    // Shorthand for set->world. It is owned by the set, so a test must not delete it.
    TVelmarWorld* world = nullptr;
};

// The box texts are compared byte for byte, with their \r\n line ends and their spelling, so a
// change of wording in the container has to be made here too.
const std::string kNoTableBox = "Error: Can Not Load World Elements Rec.\r\nLoad World Cancel...";
const std::string kTooManyBox = "Error: VelmarWorld Elements Count>MaxElements. ReadElementsRec Canceled...";

// The classes of the 24 parts, in the order an image holds them.
const char* const kSaveOrder[] = {
    "TFilesLibrary",        "TActorsLibrary",  "TFreeFormsLibrary",
    "TGLMaterialLibrary",   "TGLStage",        "TGLStageViewer",
    "TGLSoundLibrary",      "TGLCadencer",     "TMouseDevice",
    "TJoyStickDevice",      "TKeyboardDevice", "TXSoundEngine",
    "TGLWindowsBitmapFont", "TXGLGuiLayout",   "TXPhysicsEngine",
    "TxTextToSpeechEngine", "TEffectsEngine",  "TVelmaraxWorldInfo",
    "TVclsLibraryStore",    "TMidiMakeEngine", "TCScriptEngine",
    "TTimeEventsEngine",    "TWorld",          "TVelmarWorldExtraStoreInfo",
};

// ---- Creation ----

TEST_F(VelmarWorldTest, CreationOwnsTheScriptHostTheTimeLineAndTheWorldInThatOrder)
{
    // Asserted, not just expected, because the lines below index components 0 to 3.
    ASSERT_GE(world->ComponentCount(), 4);
    // The creation order is fixed by index: the extra store information at 0, then the script
    // engine, the time line and the world. The first has no name, so it is recognised by its
    // pointer.
    EXPECT_EQ(world->Components(0), world->ExtraStoreInfo());
    EXPECT_EQ(world->ExtraStoreInfo()->Name(), "");
    EXPECT_EQ(world->Components(1)->Name(), "ScriptEngine1");
    EXPECT_EQ(world->Components(2)->Name(), "TimeEventsEngine1");
    EXPECT_EQ(world->Components(3)->Name(), "World");
    // The parts must also be wired to each other: the time line knows the script engine and the
    // world, the script engine knows the world, and the world knows the project and the viewer
    // passed to CreateEx.
    EXPECT_EQ(world->TimeEventsEngine()->ScriptEngine(), world->ScriptEngine());
    EXPECT_EQ(world->TimeEventsEngine()->World(), world->World());
    EXPECT_EQ(world->ScriptEngine()->World(), world->World());
    EXPECT_EQ(world->World()->Project(), set->project);
    EXPECT_EQ(world->World()->SceneViewer(), set->viewer);
    EXPECT_EQ(world->FileName, "Untitled");

    // Timer threads unless the host is a player that ticks from window timers.
    const std::pair<TApplicationType, bool> cases[] = {{XVelmarax, true}, {XPlayer, true}, {XPlayerNP, false}};
    for (const auto& [appType, threaded] : cases) {
        TWorldSet other(appType);
        EXPECT_EQ(other.world->TimeEventsEngine()->UseThreadTimer(), threaded) << appType;
    }
    // With no project there is no application type to ask, and the container must then fall back
    // to timer threads. The missing viewer must not stop the creation either.
    TComponent owner(nullptr);
    TVelmarWorld* bare = TVelmarWorld::CreateEx(&owner, nullptr, nullptr);
    EXPECT_TRUE(bare->TimeEventsEngine()->UseThreadTimer());
    delete bare;
}

// ---- The image ----

TEST_F(VelmarWorldTest, AFreshWorldsImageHasItsFieldsAndTheTwentyFourElementsInTheSaveOrder)
{
    const TBytes image = test::ImageOf(*world);
    // The fixed offsets below index straight into the image, so a shorter one has to end the test
    // here. With 812 header bytes and 68 trailer bytes the image must be longer than 880.
    ASSERT_GT(image.size(), size_t{kWorldHeaderSize + kWorldTrailerSize});

    // Header.
    EXPECT_EQ(image[0], 19);
    // Strings are stored as a length byte followed by the characters: 19 at byte 0, the text in
    // bytes 1 to 19, and zeros up to the number at byte 52.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[1]), 19), "Velmarax World File");
    for (size_t i = 20; i < 52; ++i)
        EXPECT_EQ(image[i], 0) << i;
    EXPECT_EQ(IntAt(image, 52), 41114);
    EXPECT_EQ(IntAt(image, 56), 100011);
    // Just the single bytes at 60, 161 and 262 are checked here. What follows each of them is not
    // pinned down by this test.
    EXPECT_EQ(image[60], 0);
    EXPECT_EQ(image[161], 0);
    EXPECT_EQ(image[262], 0);
    // The program version set in SetUp, as a length byte and five characters: 518 + 1 + 5 = 524,
    // which is where the cadencer flag sits.
    EXPECT_EQ(image[518], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[519]), 5), "3.200");
    EXPECT_EQ(image[524], 0) << "the cadencer of a fresh world is off";
    for (size_t i = 525; i < 536; ++i)
        EXPECT_EQ(image[i], 0) << i;
    // Five 4-byte numbers, at 536, 540, 544, 548 and 552. The zeros after them run to byte 811,
    // the last one of the header.
    for (size_t at = 536; at < 556; at += 4)
        EXPECT_EQ(IntAt(image, at), 9999) << at;
    for (size_t i = 556; i < 812; ++i)
        EXPECT_EQ(image[i], 0) << i;

    // Trailer.
    const size_t t = image.size() - 68;
    // The trailer is found by counting 68 bytes back from the end of the image, and it starts with
    // the same number the header holds at byte 52.
    EXPECT_EQ(IntAt(image, t), 41114);
    // The table's position is known from the trailer alone, so a reader has to start at the end of
    // the image. The same position is stored again at t + 44.
    const size_t tablePos = static_cast<size_t>(IntAt(image, t + 4));
    EXPECT_EQ(IntAt(image, t + 8), 100011);
    for (size_t at = 12; at < 40; at += 4)
        EXPECT_EQ(IntAt(image, t + at), 9999) << at;
    // The first stream's position, equal to the header size because the streams start right after
    // the header.
    EXPECT_EQ(IntAt(image, t + 40), 812);
    EXPECT_EQ(static_cast<size_t>(IntAt(image, t + 44)), tablePos) << "the table follows the last stream";
    for (size_t at = 48; at < 60; at += 4)
        EXPECT_EQ(IntAt(image, t + at), 9999) << at;
    EXPECT_EQ(IntAt(image, t + 60), 100011);
    // The last field is the size of the whole image, trailer included.
    EXPECT_EQ(static_cast<size_t>(IntAt(image, t + 64)), image.size());

    // Element table.
    EXPECT_EQ(IntAt(image, tablePos), 100);
    EXPECT_EQ(IntAt(image, tablePos + 4), 24);
    EXPECT_EQ(IntAt(image, tablePos + 8), 24 * 56);
    EXPECT_EQ(tablePos + 12 + 24 * 56, t) << "the trailer follows the table";
    // One less than the first possible stream position, so that the strict comparison in the loop
    // accepts 812 for the first entry.
    size_t previous = 811;
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(image[EntryAt(image, i)], 1) << i;
        EXPECT_EQ(EntryClass(image, i), kSaveOrder[i]) << i;
        // Each stream must start after the one before it. Loading relies on positions in this
        // order, because a stream ends where the next one begins.
        const size_t pos = EntryStreamPos(image, i);
        EXPECT_GT(pos, previous) << i;
        // Asserted because the next check reads four bytes at this position, which must lie before
        // the table.
        ASSERT_LT(pos + 4, tablePos) << i;
        // TPF0 is the signature that opens a component written in the binary form of Delphi
        // streams.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[pos]), 4), "TPF0") << i;
        previous = pos;
    }
    EXPECT_EQ(EntryStreamPos(image, 0), 812u);

    // The image stream is handed back rewound and stays the container's.
    EXPECT_EQ(world->GetImageStream()->Position(), 0);
    EXPECT_EQ(world->GetImageStream(), world->ImageStream());
}

TEST_F(VelmarWorldTest, AWorldGoesThroughItsImageIntoAnotherContainerAndBackToTheSameBytes)
{
    test::FillSampleWorld(*world);
    // Taken before the reload, to be compared with the camera name the second container ends up
    // with.
    const std::string cameraName = set->viewer->GetCamera()->Name();
    const TBytes first = test::ImageOf(*world);
    EXPECT_EQ(first[524], 1) << "the cadencer was on";
    // A world made in place differs from a loaded one in ways no image records: the loaded scene's objects belong
    // to the world (the camera reference is named through it) and the viewer has the cleared world's colours.
    // From the first load on, the image is stable.
    test::LoadImage(*world, first, kRunNothing);
    // This image, made after one load, is the reference for the round trip. The first one would
    // not compare equal, for the reasons given above.
    const TBytes image = test::ImageOf(*world);

    TWorldSet other;
    ResetRecords();
    // The second container starts out empty, so everything checked below can have come from the
    // image alone.
    test::LoadImage(*other.world, image, kRunNothing);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(listener.Messages.empty());
    TWorld* w = other.world->World();
    auto* cube = dynamic_cast<TGLCube*>(w->Obj_FindByName("SampleCube"));
    ASSERT_NE(cube, nullptr);
    EXPECT_FLOAT_EQ(cube->Position()->Z(), 3);
    EXPECT_EQ(w->Information()->WorldName, "Sample");
    EXPECT_EQ(other.world->ScriptEngine()->FirstScript, "begin end.");
    ASSERT_EQ(other.world->TimeEventsEngine()->TimeEvents()->Count(), 1);
    EXPECT_DOUBLE_EQ(other.world->TimeEventsEngine()->TimeEvents()->GetItem(0)->StartTime, 1.5);
    EXPECT_TRUE(w->Cadencer()->Enabled());
    EXPECT_EQ(w->WorldNavigationType(), WNTFreeMove);
    ASSERT_NE(other.viewer->GetCamera(), nullptr);
    EXPECT_EQ(other.viewer->GetCamera()->Name(), cameraName);
    // The name alone would not be enough: a camera of the old scene could bear the same one, so
    // the scene it belongs to is compared as well.
    EXPECT_EQ(other.viewer->GetCamera()->Scene(), w->Scene()) << "the camera is the new scene's";
    EXPECT_TRUE(other.viewer->Enabled());

    // The four notifications come after the update lock is released, in this order, and nothing between.
    const std::vector<std::string> expected{"before", "after", "camera", "selected", "navigation"};
    EXPECT_EQ(listener.Log, expected);
    EXPECT_FALSE(w->Updating());

    // The strongest check of the round trip: state that was written but not restored, or restored
    // differently, shows up as a differing byte.
    EXPECT_EQ(test::FirstDifference(test::ImageOf(*other.world), image), "");
}

TEST_F(VelmarWorldTest, AnImageBeforeVersion100011LeavesTheWorldElementUnread)
{
    TBytes image = test::ImageOf(*world);
    // The world element's stream names the component; a renamed World shows whether it was read.
    const size_t from = EntryStreamPos(image, 22);
    const size_t to = EntryStreamPos(image, 23);
    // A component name is stored with its length first, so the pattern is the byte 5 and then
    // World. Here at + 1 is the W and at + 2 the o, which turns the name into Wxrld. The length
    // stays 5, so no position in the image moves.
    const std::string name = "\x05World";
    auto at = std::search(image.begin() + static_cast<std::ptrdiff_t>(from),
                          image.begin() + static_cast<std::ptrdiff_t>(to), name.begin(), name.end());
    ASSERT_NE(at, image.begin() + static_cast<std::ptrdiff_t>(to));
    *(at + 2) = 'x';

    // 100011 is the first version whose world element is read. With 100010 the new container keeps
    // its own name World, while with 100011 it takes Wxrld from the stream.
    for (const auto& [version, expectedName] :
         std::vector<std::pair<int32_t, std::string>>{{100010, "World"}, {100011, "Wxrld"}}) {
        TBytes versioned = image;
        // The header's version is the one changed. The copies in the trailer still say 100011, so
        // the outcome for 100010 shows that the header's value decides.
        PutIntAt(versioned, 56, version);
        TWorldSet other;
        test::LoadImage(*other.world, versioned, kRunNothing);
        EXPECT_EQ(other.world->World()->Name(), expectedName) << version;
        EXPECT_EQ(other.world->World()->Information()->WorldName, "") << version;
        EXPECT_NE(other.viewer->GetCamera(), nullptr) << version << ": the rest is read";
    }
}

TEST_F(VelmarWorldTest, AStoredCameraTheSceneNoLongerHasLeavesTheViewerWithoutACamera)
{
    TBytes image = test::ImageOf(*world);
    const std::string cameraName = set->viewer->GetCamera()->Name();
    // Only the camera-and-navigation record is changed: the scene keeps its camera under its name.
    const size_t from = EntryStreamPos(image, 23);
    auto at = std::search(image.begin() + static_cast<std::ptrdiff_t>(from), image.end(), cameraName.begin(),
                          cameraName.end());
    // The last letter is replaced, which keeps the length and with it all positions valid.
    ASSERT_NE(at, image.end());
    *(at + static_cast<std::ptrdiff_t>(cameraName.size()) - 1) = 'Z';

    test::LoadImage(*world, image, kRunNothing);
    // The camera itself has been loaded, so the viewer is left without one purely because the
    // stored name matches nothing.
    EXPECT_NE(world->World()->Obj_FindByName(cameraName), nullptr);
    EXPECT_EQ(set->viewer->GetCamera(), nullptr);
}

// ---- Run options ----

TEST_F(VelmarWorldTest, TheRunOptionDecidesTheFirstScriptAndTheTimeEventsWhileTheCadencerIsAsSaved)
{
    // One row per load: the option, the cadencer state saved in the image, and whether the script
    // and the events are expected to run. Option 3 comes with both cadencer states, to show that
    // the option does not touch it.
    struct TCase {
        int32_t RunOption;
        bool CadencerSaved;
        bool ScriptRuns;
        bool EventsRun;
    };
    const TCase cases[] = {
        {0, true, true, true},    {1, false, false, true}, {2, true, true, false},
        {3, false, false, false}, {3, true, false, false},
    };
    // A player without timer threads: an enabled engine ticks only when the main loop runs.
    TWorldSet source(XPlayerNP);
    test::FillSampleWorld(*source.world);
    for (const TCase& c : cases) {
        source.world->World()->Cadencer()->SetEnabled(c.CadencerSaved);
        const TBytes image = test::ImageOf(*source.world);
        TWorldSet target(XPlayerNP);
        // Set to the opposite of the saved state, so the check after the load can pass only if the
        // image's value was applied.
        target.world->World()->Cadencer()->SetEnabled(!c.CadencerSaved);
        ResetRecords();
        test::LoadImage(*target.world, image, c.RunOption);
        // The script's run is observed through the kernel message it leaves. For options 1 and 3
        // that message must be absent.
        EXPECT_EQ(listener.Logged("Execute \"First Script\" --> OK", 0), c.ScriptRuns) << c.RunOption;
        EXPECT_EQ(target.world->TimeEventsEngine()->Enabled(), c.EventsRun) << c.RunOption;
        EXPECT_EQ(target.world->World()->Cadencer()->Enabled(), c.CadencerSaved) << c.RunOption;
        // The engine may have been enabled by the load, so it is switched off before its world is
        // destroyed at the end of this pass.
        target.world->TimeEventsEngine()->SetEnabled(false);
    }

    // Without events the engine stays off whatever the option.
    TWorldSet empty(XPlayerNP);
    TWorldSet target(XPlayerNP);
    // The source world has no events at all, so enabling its time line would serve nothing, even
    // with the option that runs everything.
    test::LoadImage(*target.world, test::ImageOf(*empty.world), kRunAll);
    EXPECT_FALSE(target.world->TimeEventsEngine()->Enabled());
}

// ---- Damaged images ----

TEST_F(VelmarWorldTest, ADamagedImageShowsItsBoxesAndLeavesTheWorldAsItWas)
{
    // The damage is done to a filled world, while the fixture's world stays fresh. Finding
    // SampleCube in the fixture's world would therefore mean that part of a damaged image got
    // through.
    TWorldSet source;
    test::FillSampleWorld(*source.world);
    const TBytes good = test::ImageOf(*source.world);
    // Both offsets belong to the undamaged image. The damage functions work on copies of it with
    // the same layout, so they can use these offsets directly.
    const size_t tablePos = TablePos(good);
    const size_t trailer = good.size() - kWorldTrailerSize;

    // Damage changes a private copy of the good image in place. TooMany marks the rows that show
    // the box about the count before the general one.
    struct TCase {
        const char* Name;
        std::function<void(TBytes&)> Damage;
        bool TooMany;
    };
    // The rows sit close to the limits. 51 is one more than the 50 entries allowed, 811 is the
    // last header byte, and 812 + 68 - 1 = 879 bytes is one short of a header and trailer. A count
    // of 26 needs 2 * 56 = 112 bytes more than the table has, with just the 68 trailer bytes
    // behind it. Counts of 0 and -1 are refused without the box about too many.
    const TCase cases[] = {
        {"empty", [](TBytes& b) { b.clear(); }, false},
        {"shorter than header and trailer",
         [](TBytes& b) { b.erase(b.begin() + kWorldHeaderSize + kWorldTrailerSize - 1, b.end()); }, false},
        {"cut inside the table", [](TBytes& b) { b.erase(b.end() - 100, b.end()); }, false},
        {"count 51", [&](TBytes& b) { PutIntAt(b, tablePos + 4, 51); }, true},
        {"count 1000", [&](TBytes& b) { PutIntAt(b, tablePos + 4, 1000); }, true},
        {"count 5000", [&](TBytes& b) { PutIntAt(b, tablePos + 4, 5000); }, true},
        {"count -1", [&](TBytes& b) { PutIntAt(b, tablePos + 4, -1); }, false},
        {"count 0", [&](TBytes& b) { PutIntAt(b, tablePos + 4, 0); }, false},
        {"count running into the trailer", [&](TBytes& b) { PutIntAt(b, tablePos + 4, 26); }, false},
        {"table past the end", [&](TBytes& b) { PutIntAt(b, trailer + 4, static_cast<int32_t>(b.size())); }, false},
        {"table inside the header", [&](TBytes& b) { PutIntAt(b, trailer + 4, 100); }, false},
        {"table position negative", [&](TBytes& b) { PutIntAt(b, trailer + 4, -2000000000); }, false},
        {"stream past the table", [&](TBytes& b) { PutIntAt(b, EntryAt(b, 5) + 52, static_cast<int32_t>(trailer)); },
         false},
        {"stream inside the header", [&](TBytes& b) { PutIntAt(b, EntryAt(b, 0) + 52, 811); }, false},
    };
    for (const TCase& c : cases) {
        TBytes bad = good;
        c.Damage(bad);
        // Taken anew for each row, so a row that did change the world would not make the later
        // ones fail as well.
        const TBytes before = test::ImageOf(*world);
        ResetRecords();
        test::LoadImage(*world, bad, kRunAll);
        std::vector<std::string> expected;
        if (c.TooMany)
            expected.push_back(kTooManyBox);
        // The box about the missing table comes for each kind of damage. For an excessive count it
        // is the second of two.
        expected.push_back(kNoTableBox);
        EXPECT_EQ(Boxes(), expected) << c.Name;
        // The before-change notification has already gone out when the image is found to be
        // damaged. No after-change follows, so a handler must not count on getting them in pairs.
        EXPECT_EQ(listener.Log, std::vector<std::string>{"before"}) << c.Name;
        EXPECT_FALSE(world->World()->Updating()) << c.Name;
        EXPECT_EQ(world->World()->Obj_FindByName("SampleCube"), nullptr) << c.Name;
        EXPECT_EQ(test::ImageOf(*world), before) << c.Name;
    }
}

TEST_F(VelmarWorldTest, AWorldThatCannotBeClearedIsNotLoaded)
{
    // Taken while the container is still complete. The image itself is sound, so the failure below
    // comes from the container.
    const TBytes image = test::ImageOf(*world);
    // Without its time line the world cannot be cleared.
    delete world->TimeEventsEngine();
    // The container must notice that its part was deleted and drop the pointer. A stale one would
    // make ClearWorld work on freed memory instead of returning false.
    ASSERT_EQ(world->TimeEventsEngine(), nullptr);
    EXPECT_FALSE(world->ClearWorld());
    ResetRecords();
    test::LoadImage(*world, image, kRunAll);
    // The message has to be this text exactly, in one single box. The load stops there, and the
    // box about the elements table does not appear.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"ERROR:Can NOT Initialaze World\r\n"
                                                "TimeEventsEngine or World or SceneViewer  are nil)\r\n"
                                                "Load World Cancel..."});
    EXPECT_EQ(listener.Log, std::vector<std::string>{"before"});
    // The update lock must be released on this early way out too, or the world would stay locked
    // after a load that did nothing.
    EXPECT_FALSE(world->World()->Updating());
}

TEST_F(VelmarWorldTest, AnElementWhoseStreamCannotBeReadIsSkippedAndLoggedAndTheRestLoads)
{
    TWorldSet source;
    test::FillSampleWorld(*source.world);
    TBytes image = test::ImageOf(*source.world);
    // Guards the index: if the save order changed, the byte below would damage another part and
    // the test would check the wrong thing.
    ASSERT_EQ(EntryClass(image, 17), "TVelmaraxWorldInfo");
    // Overwrites the T of the TPF0 signature, so the reader refuses this stream at its first byte
    // while the table stays intact.
    image[EntryStreamPos(image, 17)] = 'X';
    // A value that must disappear. If the name is empty afterwards, the world was cleared before
    // the read failed.
    world->World()->Information()->WorldName = "Kept until the clear";

    ResetRecords();
    test::LoadImage(*world, image, kRunNothing);
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(listener.Messages.size(), 1u);
    EXPECT_EQ(listener.Messages[0].second, 1);
    // rfind with start 0 is a prefix test. The reason after the colon is left open here, and other
    // tests pin it down.
    EXPECT_EQ(listener.Messages[0].first.rfind("Error: Can not load world element TVelmaraxWorldInfo : ", 0), 0u)
        << listener.Messages[0].first;
    EXPECT_EQ(world->World()->Information()->WorldName, "") << "cleared, not read";
    EXPECT_NE(world->World()->Obj_FindByName("SampleCube"), nullptr);
    EXPECT_EQ(world->ScriptEngine()->FirstScript, "begin end.");
}

// ---- Parts that cannot be read ----

// The written form of one part, to compare one world's part with another's.
TBytes PartBytes(TComponent* part)
{
    // Comparing written forms covers all that a part stores, without listing its properties. What
    // a part does not write needs a check of its own, as the tests below do for the component
    // count and the load stage. The bytes are copied because the stream ends with this function.
    TMemoryStream stream;
    WriteComponentToStream(stream, part);
    return TBytes(stream.Memory(), stream.Memory() + stream.Size());
}

TEST_F(VelmarWorldTest, PartsThatCannotBeReadAreLeftAsClearedAndTheirStreamsAreWrittenBackAsStored)
{
    const TBytes source = test::SampleWithUnreadableParts();
    const TBytes scene = ElementBytes(source, "TGLStage");
    const TBytes information = ElementBytes(source, "TVelmaraxWorldInfo");
    // The sample really must hold the two faults this test relies on. In the scene the cube has a
    // class name that no one registered. In the world information the byte 0x1F stands where the
    // type of the WorldName value is expected, and the load reports that as an invalid stream
    // format.
    ASSERT_TRUE(Contains(scene, "\x07TXXCube\x0ASampleCube"));
    ASSERT_TRUE(Contains(information, "\x09WorldName\x1F"));
    world->World()->Information()->WorldName = "Before";

    ResetRecords();
    test::LoadImage(*world, source, kRunNothing);
    EXPECT_TRUE(Boxes().empty());
    const std::vector<std::pair<std::string, int32_t>> logged{
        {"Error: Can not load world element TGLStage : Class TXXCube not found", 1},
        {"Error: Can not load world element TVelmaraxWorldInfo : Invalid stream format", 1},
    };
    // Compares the complete list, so one more failed part, or these two in another order, fails
    // the test.
    EXPECT_EQ(listener.Messages, logged);
    // The two parts are as the clear left them; the scene's objects read before the cube are not there either.
    TWorld* w = world->World();
    EXPECT_EQ(w->Scene()->Objects()->Count(), 0);
    EXPECT_EQ(w->Scene()->Cameras()->Count(), 0);
    // This object comes before the cube in the scene's stream and can be read. It must be gone as
    // well, since a scene counts as read completely or not at all.
    EXPECT_EQ(w->FindComponent("GLDummyCube1"), nullptr);
    EXPECT_EQ(w->Information()->WorldName, "");
    // The navigation element was read, but the camera it names went with the scene, so the viewer
    // has none.
    EXPECT_EQ(set->viewer->GetCamera(), nullptr);
    // The others are read.
    EXPECT_EQ(world->ScriptEngine()->FirstScript, "begin end.");
    EXPECT_EQ(world->TimeEventsEngine()->TimeEvents()->Count(), 1);
    EXPECT_EQ(w->WorldNavigationType(), WNTFreeMove);
    EXPECT_TRUE(w->Cadencer()->Enabled());

    // Each image written from here on holds the two streams as they were stored, under their entries, in the
    // parts' places.
    TBytes image = test::ImageOf(*world);
    // Round 0 checks the image written by the first world. Round 1 checks the one written by a
    // second world that loaded it, so the kept streams must survive being passed on and not just
    // the first save.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(EntryCount(image), 24) << round;
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(EntryClass(image, i), kSaveOrder[i]) << round << " " << i;
        // Entries 4 and 17 are TGLStage and TVelmaraxWorldInfo in the save order. Their streams
        // must equal the bytes of the source, including the faults.
        EXPECT_EQ(ElementBytes(image, 4), scene) << round;
        EXPECT_EQ(ElementBytes(image, 17), information) << round;
        EXPECT_EQ(IntAt(image, EntryAt(image, 5) + 52), IntAt(image, EntryAt(image, 4) + 52) + scene.size())
            << round << ": the viewer's stream follows the scene's";
        // Loading that image again fails the same two parts, and nothing else.
        TWorldSet other;
        ResetRecords();
        test::LoadImage(*other.world, image, kRunNothing);
        EXPECT_EQ(listener.Messages, logged) << round;
        EXPECT_EQ(other.world->ScriptEngine()->FirstScript, "begin end.") << round;
        // The next round works on what the second container writes, not on the image it was given.
        image = test::ImageOf(*other.world);
    }
}

TEST_F(VelmarWorldTest, AStreamThatRunsIntoTheNextOneIsNotRead)
{
    // The store's entry points one byte early, at the last byte of the world information's stream.
    const TBytes sample = test::LoadedSampleImage();
    // The patch and the expected messages below depend on these two entries being neighbours in
    // this order.
    ASSERT_EQ(EntryClass(sample, 17), "TVelmaraxWorldInfo");
    ASSERT_EQ(EntryClass(sample, 18), "TVclsLibraryStore");
    const size_t information = EntryStreamPos(sample, 17);
    const size_t store = EntryStreamPos(sample, 18);
    const size_t midi = EntryStreamPos(sample, 19);
    TBytes image = sample;
    // Just the position in the table changes, not a byte of the streams. The store now starts with
    // a byte that is not its signature, and the world information, which ends where the next
    // stream begins, comes out one byte short.
    PutIntAt(image, EntryAt(image, 18) + 52, static_cast<int32_t>(store - 1));

    ResetRecords();
    test::LoadImage(*world, image, kRunNothing);
    // The store's message comes first although its entry follows that of the world information, so
    // parts are not read in the order of the table.
    const std::vector<std::pair<std::string, int32_t>> logged{
        {"Error: Can not load world element TVclsLibraryStore : Invalid stream format", 1},
        {"Error: Can not load world element TVelmaraxWorldInfo : Stream read error", 1},
    };
    EXPECT_EQ(listener.Messages, logged);
    EXPECT_EQ(world->World()->Information()->WorldName, "");
    EXPECT_NE(world->World()->Obj_FindByName("SampleCube"), nullptr);
    const TBytes written = test::ImageOf(*world);
    // Copies from the undamaged sample. That is correct for the expected bytes because the patch
    // touched the table alone.
    auto slice = [&](size_t from, size_t to) {
        return TBytes(sample.begin() + static_cast<std::ptrdiff_t>(from),
                      sample.begin() + static_cast<std::ptrdiff_t>(to));
    };
    // Both streams are kept with the bounds the table gave them: the first without its last byte,
    // the second with that byte in front. Put together they are still the original bytes.
    EXPECT_EQ(ElementBytes(written, 17), slice(information, store - 1));
    EXPECT_EQ(ElementBytes(written, 18), slice(store - 1, midi));
}

TEST_F(VelmarWorldTest, APartWhoseReadFailsHalfWayIsPutBackAsTheClearLeftIt)
{
    struct TCase {
        const char* Name;
        const char* ClassName;
        // Gives the sample world what the read is to change before it fails.
        std::function<void(TVelmarWorld&)> Prepare;
        // From is looked for in the stream of ClassName and replaced by To. The start of each
        // pattern is a length byte or a full class name, so that a match falls on a whole name and
        // not on part of another.
        std::string From;
        std::string To;
        // The reason that must follow the class name in the log. It differs from row to row, which
        // shows that the read failed at the intended place.
        std::string Message;
        // Finds the same part in whichever container it is given, so the row can be used on both
        // the loaded and the cleared world.
        std::function<TComponent*(TVelmarWorld&)> Part;
    };
    // The replacements keep the length of the text, so the stream fails at the patched spot and
    // not because later bytes have moved. For the physics part, type 2 with the value 5 becomes
    // type 6, a string, with length 0. Texts holding a zero byte are built with an explicit
    // length, since a plain literal would end at the zero.
    const TCase cases[] = {
        {"scene: the last object names a property its class lacks", "TGLStage",
         [](TVelmarWorld& c) {
             // Three settings of the scene itself, apart from its objects. Putting the scene back
             // has to undo these as well as remove the objects.
             c.World()->Scene()->SetObjectsSorting(osNone);
             c.World()->Scene()->SetVisibilityCulling(vcObjectBased);
             c.World()->Scene()->SetDesignInfo(0x00050007);
         },
         "\x19SpotDirection.Coordinates", "\x19SpotDirxction.Coordinates",
         "Property SpotDirxction.Coordinates does not exist",
         [](TVelmarWorld& c) -> TComponent* { return c.World()->Scene(); }},
        {"midi engine: a note no scale has", "TMidiMakeEngine",
         [](TVelmarWorld& c) {
             // Values other than those of a cleared world, so that a volume or pan left over from
             // the failed read would show in the comparison.
             c.World()->MidiMakeEngine()->SetVolume(55);
             c.World()->MidiMakeEngine()->SetPan(20);
         },
         "\x04Note\x07\x03mgC", "\x04Note\x07\x03mgQ", "Invalid property value",
         [](TVelmarWorld& c) -> TComponent* { return c.World()->MidiMakeEngine(); }},
        {"physics: a count given as text", "TXPhysicsEngine",
         [](TVelmarWorld& c) {
             c.World()->PhysicsEngine()->WorldGravity()->SetVector(1, 2, 3);
             c.World()->PhysicsEngine()->SetAllowFreezing(false);
         },
         "\x16IterationsForCollision\x02\x05", std::string("\x16IterationsForCollision\x06\x00", 25),
         "Invalid property value", [](TVelmarWorld& c) -> TComponent* { return c.World()->PhysicsEngine(); }},
        {"files library: its second file names a property files lack", "TFilesLibrary",
         [](TVelmarWorld& c) {
             // The first file can be read completely and the second fails, so the first must be
             // taken out again. In the pattern below the literal is split before b.txt because a b
             // right after \x05 would be read as another hex digit.
             for (const char* name : {"a.txt", "b.txt"}) {
                 TMemoryStream content;
                 // One byte of content, the first letter of the file's name, so that the two files
                 // differ.
                 content.WriteBuffer(name, 1);
                 TxFile* file = c.World()->FilesLibrary()->Files()->Add();
                 file->SetName(name);
                 file->LoadFromStream(content);
             }
         },
         "\x04Name\x06\x05"
         "b.txt",
         "\x04Nxme\x06\x05"
         "b.txt",
         "Property Nxme does not exist", [](TVelmarWorld& c) -> TComponent* { return c.World()->FilesLibrary(); }},
        {"gui layout: its components given as text, after its texture's colour", "TXGLGuiLayout",
         [](TVelmarWorld& c) {
             c.World()->GuiLayout()->Material()->Texture()->EnvColor()->SetColor(0.25f, 0.5f, 1, 1);
         },
         std::string("\x0DGuiComponents\x0E\x00", 15), std::string("\x0DGuiComponents\x06\x00", 15),
         "Invalid property value", [](TVelmarWorld& c) -> TComponent* { return c.World()->GuiLayout(); }},
        {"time line: an event after the first of a class no one registered", "TTimeEventsEngine",
         [](TVelmarWorld& c) {
             c.TimeEventsEngine()->SetVMaxTime(30);
             c.TimeEventsEngine()->SetDesignInfo(0x00050007);
             // Added behind the event the sample world already has. The first event is thus read
             // before the unknown class stops the rest.
             auto* go = new TTESceneGoToNextWorld(c.TimeEventsEngine()->TimeEvents());
             go->Engine = c.TimeEventsEngine();
         },
         "TTESceneGoToNextWorld", "TTESceneGoToNextWxrld", "Class TTESceneGoToNextWxrld unknown.",
         [](TVelmarWorld& c) -> TComponent* { return c.TimeEventsEngine(); }},
        {"store: a component of a class no one registered", "TVclsLibraryStore",
         [](TVelmarWorld& c) {
             // Two timers, of which the row damages the second, found by its name Timer2. The
             // first has been read by then and must not stay in the store.
             c.World()->VclsLibraryStore()->VclAdd(new TTimer(nullptr));
             c.World()->VclsLibraryStore()->VclAdd(new TTimer(nullptr));
         },
         "\x06TTimer\x06Timer2", "\x06TTimxr\x06Timer2", "Class TTimxr not found",
         [](TVelmarWorld& c) -> TComponent* { return c.World()->VclsLibraryStore(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorldSet source;
        test::FillSampleWorld(*source.world);
        c.Prepare(*source.world);
        // Loads the world's own image once, so the bytes that are patched come from a loaded
        // world, whose image is stable.
        test::LoadImage(*source.world, test::ImageOf(*source.world), kRunNothing);
        const TBytes damaged = Patched(test::ImageOf(*source.world), c.ClassName, c.From, c.To);

        TWorldSet target;
        // The reference: a world that was cleared and never loaded. After the failed read the part
        // in question must be written exactly like the one here.
        TWorldSet cleared;
        ASSERT_TRUE(cleared.world->ClearWorld());
        ResetRecords();
        test::LoadImage(*target.world, damaged, kRunNothing);
        ASSERT_EQ(listener.Messages.size(), 1u);
        EXPECT_EQ(listener.Messages[0].second, 1);
        const std::string message = std::string("Error: Can not load world element ") + c.ClassName + " : " + c.Message;
        // Compares the beginning only, so the message may go on after the expected reason.
        EXPECT_EQ(listener.Messages[0].first.substr(0, message.size()), message);
        EXPECT_EQ(PartBytes(c.Part(*target.world)), PartBytes(c.Part(*cleared.world)));
        // The world owns the scene's objects: none that the read made is left.
        if (c.Part(*target.world) == target.world->World()->Scene()) {
            // Objects left behind could still belong to the world without being in the scene, and
            // the scene's written form would not show them. The component count does.
            EXPECT_EQ(target.world->World()->ComponentCount(), cleared.world->World()->ComponentCount());
        } else {
            EXPECT_NE(target.world->World()->Obj_FindByName("SampleCube"), nullptr);
        }
        // Checked for each row, not just for the store's: a load stage that stayed set after a
        // failed read would affect later use of the store.
        EXPECT_EQ(target.world->World()->VclsLibraryStore()->LoadStage, 0);
        EXPECT_EQ(target.world->ScriptEngine()->FirstScript, "begin end.");
        // Putting the part back does not lose its data. The stream that failed is kept and written
        // again with the damage in it.
        EXPECT_EQ(ElementBytes(test::ImageOf(*target.world), c.ClassName), ElementBytes(damaged, c.ClassName));
    }
}

TEST_F(VelmarWorldTest, EntriesNoPartClaimsAreWrittenBackAfterTheParts)
{
    // A part of a later version, stored by hand: "TPF0", class and name, one property (Tag = 7), the two ends.
    const std::string later("TPF0\x0ATLaterPart\x0ALaterPart1\x03Tag\x02\x07\x00\x00", 34);
    // The explicit length is needed because the text holds zero bytes: 4 for TPF0, 11 for the
    // class, 11 for the name, 4 for the property name, 2 for its value and 2 ends make 34.
    const TBytes stream(later.begin(), later.end());
    // One pass through its own image first, so that the sizes and positions in fresh can be
    // compared with those of an image written after a load.
    test::LoadImage(*world, test::ImageOf(*world), kRunNothing);
    const TBytes fresh = test::ImageOf(*world);
    // The new stream takes the place where the table was, and the table moves behind it. The
    // second entry brings no bytes of its own and is pointed at this same position.
    const size_t laterPos = TablePos(fresh);
    const TBytes withLater = WithEntry(WithEntry(fresh, "TLaterPart", stream), "TLaterPartAlias", {}, laterPos);
    ASSERT_EQ(EntryCount(withLater), 26);

    ResetRecords();
    test::LoadImage(*world, withLater, kRunNothing);
    EXPECT_TRUE(Boxes().empty());
    // An entry that no part claims is not an error: no box and no kernel message, unlike a part
    // whose stream fails.
    EXPECT_TRUE(listener.Messages.empty());
    const TBytes image = test::ImageOf(*world);
    ASSERT_EQ(EntryCount(image), 26);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(EntryClass(image, i), kSaveOrder[i]) << i;
    EXPECT_EQ(EntryClass(image, 24), "TLaterPart");
    EXPECT_EQ(EntryClass(image, 25), "TLaterPartAlias");
    EXPECT_EQ(image[EntryAt(image, 24)], 1);
    // The stream is written once, where the last part's ends, and both entries point at it.
    EXPECT_EQ(EntryStreamPos(image, 24), TablePos(fresh));
    // Two entries may share a stream, and the sharing must survive the save rather than turn into
    // two copies.
    EXPECT_EQ(EntryStreamPos(image, 25), EntryStreamPos(image, 24));
    EXPECT_EQ(ElementBytes(image, 24), stream);
    // The table moves by the 34 bytes of one stream, which shows that it was written once. With
    // two 56-byte entries the image grows by 34 + 112 = 146 bytes.
    EXPECT_EQ(TablePos(image), TablePos(fresh) + stream.size());
    EXPECT_EQ(image.size(), fresh.size() + stream.size() + 2 * kWorldElementRecSize);
}

// An image without the element that stores how the world navigates (an older one, or one whose element no part
// claims) leaves the navigation as it was, set afresh so that the loaded camera follows it: navigation around a target
// that went with the scene before becomes free movement, and free movement lets go of the target the scene gave the
// camera. Either way the image written then loads back to the same bytes.
TEST_F(VelmarWorldTest, AnImageWithoutItsNavigationElementNavigatesAsBeforeWithTheLoadedCamera)
{
    test::FillSampleWorld(*world);
    // This pointer is used across all loads below. A load fills the same World object and does not
    // replace it.
    TWorld* w = world->World();
    w->SetWorldNavigationType(WNTTargetObject);
    ASSERT_NE(w->MainCamera(), nullptr);
    // The sample must give its camera a target, or the Target column of the cases would have
    // nothing to test.
    ASSERT_NE(w->MainCamera()->TargetObject(), nullptr);
    // Entries renamed so that no part claims them: the navigation's, and the scene's as well.
    auto unclaimed = [](TBytes image, std::initializer_list<int> entries) {
        // Byte 2 of an entry is the first letter of its class name, so TGLStage becomes XGLStage.
        // The stream stays where it is, but no part looks for that name.
        for (int entry : entries)
            image[EntryAt(image, entry) + 2] = 'X';
        return image;
    };
    const TBytes sample = test::ImageOf(*world);
    ASSERT_EQ(EntryClass(sample, 4), "TGLStage");
    ASSERT_EQ(EntryClass(sample, 23), "TVelmarWorldExtraStoreInfo");
    const TBytes aroundTheCube = unclaimed(sample, {23});
    const TBytes noScene = unclaimed(sample, {4, 23});

    // The first row loses the scene and with it the target, so navigation falls back to free
    // movement. In the second the loaded cube serves as target again. In the third the loaded
    // camera comes with a target, which free movement has to release.
    struct TCase {
        TWorldNavigationType Before;
        TBytes Image;
        TWorldNavigationType After;
        bool Target;
    } cases[] = {
        {WNTTargetObject, noScene, WNTFreeMove, false},
        {WNTTargetObject, aroundTheCube, WNTTargetObject, true},
        {WNTFreeMove, aroundTheCube, WNTFreeMove, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Before << " " << c.After);
        // Each row starts from the complete sample, so the result of the row before has no
        // influence on it.
        test::LoadImage(*world, sample, kRunNothing);
        w->SetWorldNavigationType(c.Before);
        test::LoadImage(*world, c.Image, kRunNothing);
        EXPECT_EQ(w->WorldNavigationType(), c.After);
        // Without a scene there may be no main camera. It is tested first, and its absence counts
        // as having no target.
        EXPECT_EQ(w->MainCamera() != nullptr && w->MainCamera()->TargetObject() != nullptr, c.Target);
        const TBytes first = test::ImageOf(*world);
        test::LoadImage(*world, first, kRunNothing);
        EXPECT_EQ(test::FirstDifference(test::ImageOf(*world), first), "");
    }
}

TEST_F(VelmarWorldTest, AtMostFiftyEntriesAreWrittenAndTheUnclaimedBeyondThemAreDropped)
{
    // Every part's entry renamed so that none is claimed, and 26 more: 50 entries that no part claims.
    TBytes image = test::ImageOf(*world);
    // Changes the first letter of each class name, which leaves all 24 parts without an entry.
    // They are still written from the container, and the renamed entries come on top.
    for (int i = 0; i < 24; ++i)
        image[EntryAt(image, i) + 2] = 'X';
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i)
        names.push_back(EntryClass(image, i));
    for (int i = 0; i < 26; ++i) {
        const std::string name = "TLater" + std::to_string(i);
        // The smallest component stream: the signature, the class name with its length, an empty
        // component name and two list ends. For TLater0 that is 4 + 1 + 7 + 3 = 15 bytes.
        const std::string bytes = "TPF0" + std::string(1, static_cast<char>(name.size())) + name + std::string(3, '\0');
        image = WithEntry(image, name, TBytes(bytes.begin(), bytes.end()));
        names.push_back(name);
    }
    // 24 + 26 = 50, the most a table may have, so this image still loads. It is the save that has
    // too many, with 24 parts and 50 unclaimed entries.
    ASSERT_EQ(EntryCount(image), 50);

    test::LoadImage(*world, image, kRunNothing);
    const TBytes written = test::ImageOf(*world);
    ASSERT_EQ(EntryCount(written), 50);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(EntryClass(written, i), kSaveOrder[i]) << i;
    // 50 - 24 leaves room for 26 unclaimed entries, taken in their old order: the 24 renamed ones,
    // then TLater0 and TLater1. Entry 49 is names[25], and TLater2 to TLater25 are dropped.
    for (int i = 24; i < 50; ++i) {
        EXPECT_EQ(EntryClass(written, i), names[static_cast<size_t>(i - 24)]) << i;
        EXPECT_EQ(ElementBytes(written, i), ElementBytes(image, i - 24)) << i;
    }
}

TEST_F(VelmarWorldTest, AClearedWorldOrOneRestoredFromAnotherImageWritesNoKeptStream)
{
    TWorldSet empty;
    ASSERT_TRUE(empty.world->ClearWorld());
    // The scene stream a cleared world writes, used below to tell a cleared scene from one that
    // was kept.
    const TBytes emptyScene = ElementBytes(test::ImageOf(*empty.world), "TGLStage");
    TWorldSet sample;
    test::FillSampleWorld(*sample.world);
    test::LoadImage(*sample.world, test::ImageOf(*sample.world), kRunNothing);
    const TBytes sampleImage = test::ImageOf(*sample.world);

    // Three ways for the container to forget what it kept. Each must drop the unreadable streams
    // and the unclaimed entry, or parts of an old world would turn up in a new one.
    const std::pair<const char*, std::function<void()>> forgets[] = {
        {"ClearWorld", [&] { EXPECT_TRUE(world->ClearWorld()); }},
        {"Clear", [&] { world->Clear(); }},
        {"another image", [&] { test::LoadImage(*world, sampleImage, kRunNothing); }},
    };
    const TBytes source = WithEntry(test::SampleWithUnreadableParts(), "TLaterPart", TBytes{'T', 'P', 'F', '0'});
    for (const auto& [name, forget] : forgets) {
        test::LoadImage(*world, source, kRunNothing);
        // Makes sure there is something to forget: the 24 parts and the one unclaimed entry.
        ASSERT_EQ(EntryCount(test::ImageOf(*world)), 25) << name;
        forget();
        const TBytes image = test::ImageOf(*world);
        EXPECT_EQ(EntryCount(image), 24) << name;
        EXPECT_FALSE(Contains(image, test::kUnregisteredCubeClass)) << name;
        EXPECT_FALSE(Contains(image, "\x09WorldName\x1F")) << name;
        if (std::string(name) == "another image") {
            // After another image is loaded, the result must be that image to the byte, with
            // nothing left of the one before.
            EXPECT_EQ(test::FirstDifference(image, sampleImage), "");
        } else {
            EXPECT_EQ(ElementBytes(image, "TGLStage"), emptyScene) << name;
        }
    }
}

TEST_F(VelmarWorldTest, AWorldFileOrStreamThatCannotBeReadLeavesTheLoadedWorldAsItWas)
{
    TTempFolder folder("velmar_world_unreadable");
    auto write = [&](const std::string& name, const TBytes& bytes) {
        const std::string path = (folder.Path() / name).string();
        // The stream is closed when the lambda returns, so the bytes are in the file before the
        // caller loads it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    // The loaded world has kept streams too: a part that cannot be read and an entry that no part claims.
    const std::string later("TPF0\x0ATLaterPart\x0ALaterPart1\x00\x00", 27);
    const TBytes good = WithEntry(test::WithUnreadableInformation(test::LoadedSampleImage()), "TLaterPart",
                                  TBytes(later.begin(), later.end()));
    const std::string goodPath = write("Good.VWF", good);
    world->LoadFromFile(goodPath, kRunNothing);
    ASSERT_EQ(world->FileName, goodPath);
    // The state that each failed load below must leave untouched. It holds the 24 parts, one of
    // them with a kept stream, and the unclaimed entry.
    const TBytes saved = test::ImageOf(*world);
    ASSERT_EQ(EntryCount(saved), 25);
    const auto header = world->Header().ToBytes();

    TBytes tooMany = saved;
    PutIntAt(tooMany, TablePos(tooMany) + 4, 51);
    // Half of the image has no trailer at its end, so the last 68 bytes read as one do not lead to
    // a valid table.
    const TBytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(saved.size() / 2));
    // A socket: it exists, and no file can be read from it.
    const std::string socketPath = (folder.Path() / "Socket.VWF").string();
    const int socketHandle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketHandle, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array, and the path needs room for its terminating zero as well. A very
    // long temporary folder path ends the test here instead of overrunning the array in the copy.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Binding creates the socket's entry in the folder, and it remains after the handle is closed.
    // The load therefore finds an existing path that it cannot open.
    ASSERT_EQ(::bind(socketHandle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(socketHandle);

    // Boxes and Log are the exact records expected from one load. Empty lists mean that it must
    // show and announce nothing.
    struct TCase {
        const char* Name;
        std::function<void()> Load;
        std::vector<std::string> Boxes;
        std::vector<std::string> Log;
    };
    const std::vector<std::string> before{"before"};
    // A file that is missing or cannot be opened fails before the before-change notification, the
    // first silently and the second with an exception. In the other rows the bytes can be had but
    // hold no valid table, so the notification has gone out and a box follows.
    const TCase cases[] = {
        {"missing file", [&] { world->LoadFromFile((folder.Path() / "Missing.VWF").string(), kRunAll); }, {}, {}},
        {"file that cannot be opened",
         [&] { EXPECT_THROW(world->LoadFromFile(socketPath, kRunAll), EFOpenError); },
         {},
         {}},
        {"empty file", [&] { world->LoadFromFile(write("Empty.VWF", {}), kRunAll); }, {kNoTableBox}, before},
        {"file with too many entries",
         [&] { world->LoadFromFile(write("TooMany.VWF", tooMany), kRunAll); },
         {kTooManyBox, kNoTableBox},
         before},
        {"cut file", [&] { world->LoadFromFile(write("Cut.VWF", cut), kRunAll); }, {kNoTableBox}, before},
        {"cut stream", [&] { test::LoadImage(*world, cut, kRunAll); }, {kNoTableBox}, before},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetRecords();
        c.Load();
        EXPECT_EQ(Boxes(), c.Boxes);
        EXPECT_EQ(listener.Log, c.Log);
        // Reads the container's stored stream directly. A failed load must not have put the
        // rejected bytes into it.
        EXPECT_EQ(TBytes(world->ImageStream()->Memory(), world->ImageStream()->Memory() + world->ImageStream()->Size()),
                  saved);
        // The same goes for the header: the fields of a rejected image must not replace those of
        // the loaded world.
        EXPECT_EQ(world->Header().ToBytes(), header);
        EXPECT_EQ(world->FileName, goodPath);
        EXPECT_NE(world->World()->Obj_FindByName("SampleCube"), nullptr);
        EXPECT_EQ(world->ScriptEngine()->FirstScript, "begin end.");
        EXPECT_EQ(test::FirstDifference(test::ImageOf(*world), saved), "");
    }
}

// ---- Parts found by name ----

TEST_F(VelmarWorldTest, ReferencesTheReaderCannotResolveAreFoundByTheirLastNamePart)
{
    // The part is given to the library store and not to the world, which checks that the search by
    // name looks there too.
    auto* stored = new TComponent(nullptr);
    stored->SetName("StoredPart1");
    world->World()->VclsLibraryStore()->VclAdd(stored);
    TMemoryStream empty;
    // The reader is there because the call takes one. Its stream is empty, and the search goes by
    // the name alone.
    TReader reader(empty);
    // The text after the last dot is what counts: Form1.World.GLCadencer1 is looked up as
    // GLCadencer1, and a name without a dot is used whole. A name found nowhere leaves the
    // instance null.
    const std::pair<std::string, TComponent*> cases[] = {
        {"Form1.World.GLCadencer1", world->World()->Cadencer()},
        {"ScriptEngine1", world->ScriptEngine()},
        {"Other.StoredPart1", stored},
        {"Nowhere.Missing1", nullptr},
    };
    for (const auto& [name, expected] : cases) {
        TComponent* instance = nullptr;
        world->ReaderFindComponentInstance(reader, name, instance);
        EXPECT_EQ(instance, expected) << name;
    }
}

// ---- Files ----

class TFailingPart : public TComponent {
    VX_CLASS(TFailingPart, TComponent)
public:
    explicit TFailingPart(TComponent* owner) : TComponent(owner) {}

protected:
    void DefineProperties(TFiler* filer) override
    {
        // Adds a binary property whose write throws, with the last argument true so that the
        // writer does call it. Saving any world that holds this component then fails in the middle
        // of writing, which the file test below needs.
        TComponent::DefineProperties(filer);
        filer->DefineBinaryProperty(
            "Data", [](TStream&) {}, [](TStream&) { throw EWriteError("The part cannot be written"); }, true);
    }
};

TEST_F(VelmarWorldTest, FilesAreSavedWholeAndAMissingFileChangesNothing)
{
    TTempFolder folder("velmar_world");
    const std::string path = (folder.Path() / "Sample.VWF").string();
    test::FillSampleWorld(*world);
    world->SaveToFile(path);
    EXPECT_EQ(world->FileName, path);
    std::ifstream in(path, std::ios::binary);
    const TBytes saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file is the image and nothing else, with no header or conversion of its own.
    EXPECT_EQ(saved, test::ImageOf(*world));

    TWorldSet other;
    other.world->LoadFromFile(path, kRunNothing);
    EXPECT_EQ(other.world->FileName, path);
    EXPECT_NE(other.world->World()->Obj_FindByName("SampleCube"), nullptr);

    // A missing file: nothing happens, not even the before-change notification.
    ResetRecords();
    // The container holds a world at this point, so unchanged bytes mean that the missing file did
    // not even clear it.
    const TBytes before = test::ImageOf(*other.world);
    other.world->LoadFromFile((folder.Path() / "Missing.VWF").string(), kRunAll);
    EXPECT_TRUE(listener.Log.empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(other.world->FileName, path);
    EXPECT_EQ(test::ImageOf(*other.world), before);

    // A part that cannot be written: the save raises and the previous file stays, with no file left beside it.
    world->World()->VclsLibraryStore()->VclAdd(new TFailingPart(nullptr));
    EXPECT_THROW(world->SaveToFile(path), EWriteError);
    std::ifstream again(path, std::ios::binary);
    // The old file must be intact to the byte, so a save must not write over it before the new
    // image is complete.
    EXPECT_EQ(TBytes(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), saved);
    // Counts the entries in the folder. More than one would mean that the failed save left an
    // unfinished file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
    TMemoryStream stream;
    EXPECT_THROW(world->SaveToStream(stream), EWriteError);

    // The extension is compared without regard to case and must be the last one: e.VWF.bak is
    // refused, and so is VWF, which has no dot.
    const std::pair<const char*, bool> names[] = {
        {"a.VWF", true}, {"b.vwf", true}, {"/x/c.Vwf", true}, {"d.VPJ", false}, {"VWF", false}, {"e.VWF.bak", false},
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(IsWorldFileFormat(name), expected) << name;
}

// ---- Clearing ----

TEST_F(VelmarWorldTest, ClearingTheWorldEmptiesItsScriptTimeLineAndSceneAndReleasesTheUpdateLock)
{
    test::FillSampleWorld(*world);
    // Takes the update lock on purpose. ClearWorld has to leave the world unlocked even when the
    // caller had locked it before.
    world->World()->StartUpDate();
    EXPECT_TRUE(world->ClearWorld());
    EXPECT_FALSE(world->World()->Updating());
    EXPECT_EQ(world->ScriptEngine()->FirstScript, "");
    EXPECT_EQ(world->TimeEventsEngine()->TimeEvents()->Count(), 0);
    EXPECT_EQ(world->World()->Obj_FindByName("SampleCube"), nullptr);
    EXPECT_EQ(world->World()->Information()->WorldName, "");

    // The container's own image, handed back, is restored as it stands.
    test::FillSampleWorld(*world);
    ResetRecords();
    // Here the source is the container's own image stream. A load that emptied that stream before
    // reading from it would find nothing.
    world->LoadFromStream(*world->GetImageStream(), kRunNothing);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_NE(world->World()->Obj_FindByName("SampleCube"), nullptr);

    // Clear goes further than ClearWorld: it also empties the image, the file name and the element
    // count. The header keeps its fixed number, so it remains a valid header.
    world->Clear();
    EXPECT_EQ(world->ImageStream()->Size(), 0);
    EXPECT_EQ(world->FileName, "Untitled");
    EXPECT_EQ(world->Header().Magic, 41114);
    EXPECT_EQ(world->ElementsCount(), 0);
}

// ---- A world switch from inside a tick ----

TEST_F(VelmarWorldTest, AWorldSwitchFromInsideATickReplacesTheEventsUnderTheRunningPass)
{
    TWorldSet next;
    test::FillSampleWorld(*next.world);
    next.world->World()->Information()->WorldName = "Next";
    // Three events on top of the sample's one give the next world four, the count checked at the
    // end.
    for (int i = 0; i < 3; ++i) {
        auto* later = new TTETimeEngineStart(next.world->TimeEventsEngine()->TimeEvents());
        later->Engine = next.world->TimeEventsEngine();
    }
    const TBytes nextImage = test::ImageOf(*next.world);

    // A player without timer threads: the events are run here, by hand.
    TWorldSet current(XPlayerNP);
    // Hides the fixture's member of the same name, so everything below works on the player's
    // world.
    TVelmarWorld* world = current.world;
    // Held across the switch. The load replaces the events but keeps the engine object, which has
    // to be so, because its ProcessEvents is still running.
    TBaseTimeEventsEngine* engine = world->TimeEventsEngine();
    // First in the list, so the switch happens while the pass still has the three events added
    // below ahead of it.
    auto* go = new TTESceneGoToNextWorld(engine->TimeEvents());
    go->Engine = engine;
    for (int i = 0; i < 3; ++i) {
        auto* after = new TTETimeEngineStart(engine->TimeEvents());
        after->Engine = engine;
    }
    int switches = 0;
    // Runs inside the go event, which is itself inside ProcessEvents. The load destroys the events
    // of the pass in progress, including the one that is executing, so neither may touch them
    // afterwards.
    listener.OnConnect = [&](int32_t) {
        ++switches;
        test::LoadImage(*world, nextImage, kRunAll);
    };
    // At this time the go event is due, while the sample's event in the next world, which starts
    // at 1.5, is not.
    engine->ProcessEvents(0.01);
    // Exactly one: the pass must not go on with the old list or run the switch a second time.
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(world->World()->Information()->WorldName, "Next");
    // The four events of the next world. The old list also had four, so the world's name above is
    // what tells the two apart.
    EXPECT_EQ(engine->TimeEvents()->Count(), 4);
    EXPECT_TRUE(engine->Enabled()) << "the new world's events run";
    // Switched off before the worlds are destroyed at the end of the test.
    engine->SetEnabled(false);
}

} // namespace
} // namespace vx
