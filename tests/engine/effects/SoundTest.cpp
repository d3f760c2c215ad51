/*
 * Exercises the sound manager, its sources and the sound libraries without audio hardware, through
 * a manager subclass that logs each device call as a string, so that a test can compare the order
 * of the calls. Time is fed in by hand through DoProgress. Storage is checked by writing a
 * component to a stream and then either converting it to text or reading it into a second
 * component. The active manager and the lookup of libraries by name are shared by the whole
 * process, so a test must not leave an active manager or a named library behind.
 */
#include "engine/effects/GLSound.h"

#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A manager whose device layer records what it is asked and answers as told.
class TRecordingManager : public TGLSoundManager {
    VX_CLASS(TRecordingManager, TGLSoundManager)
public:
    explicit TRecordingManager(TComponent* owner) : TGLSoundManager(owner) {}
    // Deactivation has to happen here. Once the base destructor runs, virtual calls no longer
    // reach the overrides below, and log is already destroyed.
    ~TRecordingManager() override { SetActive(false); }

    void UpdateSources() override
    {
        // The base call still runs after the count, because it is what takes the pending changes
        // from the sources.
        ++updates;
        TGLSoundManager::UpdateSources();
    }
    void SetSourceMute(TGLBaseSoundSource* source, bool mute) override
    {
        log.push_back((mute ? "mute " : "unmute ") + source->SoundName());
    }
    // The name is read from the source, so the manager must call this while the source still
    // exists.
    void ReleaseSource(TGLBaseSoundSource* source) override { log.push_back("release " + source->SoundName()); }

    std::vector<std::string> log;
    int updates = 0;
    // When false, both ActivateDevice and PauseDevice refuse.
    bool deviceAnswers = true;

protected:
    bool ActivateDevice() override
    {
        // Logged before the answer is given, so a refused activation leaves an entry too.
        log.push_back("activate");
        return deviceAnswers;
    }
    void DeactivateDevice() override
    {
        log.push_back("deactivate");
        TGLSoundManager::DeactivateDevice();
    }
    bool PauseDevice() override { return deviceAnswers && TGLSoundManager::PauseDevice(); }
};

// Returns the stored text form of a component, so a test can search it for property names and
// values.
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end; without the rewind the conversion would find nothing
    // to read.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    // The buffer has no terminating zero, so the length comes from Size(). Memory() gives the
    // start of the buffer, so text needs no rewind.
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(SoundManager, SettersKeepTheirValuesInRange)
{
    TGLSoundManager manager(nullptr);
    EXPECT_EQ(manager.MaxChannels(), 8);
    EXPECT_EQ(manager.OutputFrequency(), 44100);
    EXPECT_EQ(manager.UpdateFrequency(), 10.0f);
    EXPECT_EQ(manager.MasterVolume(), 1.0f);
    EXPECT_EQ(manager.Environment(), seDefault);
    // One input goes to all five setters. The distance column serves the roll-off factor too,
    // since both follow the same rule.
    struct TCase {
        float in, updateFrequency, masterVolume, doppler, distance;
    };
    // 100 meets the upper limits 60, 1 and 10, while the distance factor keeps it. 0.5 is raised
    // only for the update frequency. For the distance factor, zero and negative input both become
    // 1, so it stays above zero.
    for (const TCase& c :
         {TCase{100, 60, 1, 10, 100}, TCase{0.5f, 1, 0.5f, 0.5f, 0.5f}, TCase{-3, 1, 0, 0, 1}, TCase{0, 1, 0, 0, 1}}) {
        manager.SetUpdateFrequency(c.in);
        manager.SetMasterVolume(c.in);
        manager.SetDopplerFactor(c.in);
        manager.SetDistanceFactor(c.in);
        manager.SetRollOffFactor(c.in);
        EXPECT_EQ(manager.UpdateFrequency(), c.updateFrequency) << c.in;
        EXPECT_EQ(manager.MasterVolume(), c.masterVolume) << c.in;
        EXPECT_EQ(manager.DopplerFactor(), c.doppler) << c.in;
        EXPECT_EQ(manager.DistanceFactor(), c.distance) << c.in;
        EXPECT_EQ(manager.RollOffFactor(), c.distance) << c.in;
    }
    // Values that are too low are raised to the smallest accepted one, not ignored; otherwise the
    // defaults 8 and 44100 would still be there.
    manager.SetMaxChannels(0);
    manager.SetOutputFrequency(8000);
    EXPECT_EQ(manager.MaxChannels(), 1);
    EXPECT_EQ(manager.OutputFrequency(), 11025);
}

TEST(SoundManager, DopplerIsStoredUnderItsOwnNameOnlyWhenNotOne)
{
    TGLSoundManager manager(nullptr);
    manager.SetName("SoundManager1");
    const std::string defaults = AsText(&manager);
    // These are plain substring searches over the whole text, so the component's name must not
    // contain one of the words either.
    for (const char* absent :
         {"Doppler", "UpdateFrequency", "DistanceFactor", "RollOffFactor", "MaxChannels", "Active", "Environment"})
        EXPECT_EQ(defaults.find(absent), std::string::npos) << absent << " in\n" << defaults;
    // The master volume is written even at its default of 1, unlike the properties above.
    EXPECT_NE(defaults.find("MasterVolume = 1.0"), std::string::npos) << defaults;

    manager.SetDopplerFactor(2.5f);
    manager.SetUpdateFrequency(30);
    manager.SetEnvironment(seCave);
    const std::string changed = AsText(&manager);
    EXPECT_NE(changed.find("Doppler = 2.5"), std::string::npos) << changed;
    EXPECT_EQ(changed.find("DopplerFactor"), std::string::npos) << changed;
    EXPECT_NE(changed.find("UpdateFrequency = 3E1"), std::string::npos) << changed;

    TMemoryStream binary;
    WriteComponentToStream(binary, &manager);
    binary.SetPosition(0);
    // A fresh manager starts from the defaults, so 2.5, 30 and seCave can only have come from the
    // stream. This also shows that the reader accepts the stored name Doppler.
    TGLSoundManager copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(copy.DopplerFactor(), 2.5f);
    EXPECT_EQ(copy.UpdateFrequency(), 30.0f);
    EXPECT_EQ(copy.Environment(), seCave);
}

TEST(SoundManager, OneManagerIsActiveAtATime)
{
    TRecordingManager first(nullptr);
    TRecordingManager second(nullptr);
    first.SetActive(true);
    EXPECT_EQ(ActiveSoundManager(), &first);
    first.Sources()->Add()->SetSoundName("a.wav");
    second.SetActive(true);
    EXPECT_FALSE(first.Active());
    EXPECT_EQ(first.Sources()->Count(), 0) << "deactivating stops every source";
    // The source is released before the device goes down, so the device layer can still act on it.
    EXPECT_EQ(first.log, (std::vector<std::string>{"activate", "release a.wav", "deactivate"}));
    EXPECT_EQ(ActiveSoundManager(), &second);

    // When the new manager's device refuses, the earlier manager is not switched back on, and the
    // process ends up with no active manager.
    TRecordingManager refusing(nullptr);
    refusing.deviceAnswers = false;
    refusing.SetActive(true);
    EXPECT_FALSE(refusing.Active());
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(ActiveSoundManager(), nullptr);
}

TEST(SoundManager, MuteSkipsSourcesMutedOnTheirOwnAndARefusedPauseStaysOff)
{
    TRecordingManager manager(nullptr);
    manager.Sources()->Add()->SetSoundName("loud");
    TGLSoundSource* quiet = manager.Sources()->Add();
    quiet->SetSoundName("quiet");
    quiet->SetMute(true);
    // Drops whatever the setup logged, so the comparison below sees only the manager's own muting.
    manager.log.clear();
    manager.SetMute(true);
    EXPECT_TRUE(manager.Mute());
    manager.SetMute(false);
    EXPECT_FALSE(manager.Mute());
    // The quiet source gets neither call: an unmute sent to it would make it audible against its
    // own setting. The manager was not activated, yet the calls still go out.
    EXPECT_EQ(manager.log, (std::vector<std::string>{"mute loud", "unmute loud"}));
    EXPECT_TRUE(quiet->Mute());

    manager.deviceAnswers = false;
    manager.SetPause(true);
    EXPECT_FALSE(manager.Pause());
}

TEST(SoundManager, UpdatesAtMostUpdateFrequencyTimesASecondOfCadencerTime)
{
    TRecordingManager manager(nullptr);
    for (int step = 1; step <= 3; ++step)
        manager.DoProgress(TProgressTimes{0.04, 0.04 * step});
    EXPECT_EQ(manager.updates, 0) << "inactive";
    manager.SetActive(true);
    std::vector<int> updatedAt;
    // At 10 updates a second, the time since the update at step 1 is 0.04, 0.08 and then 0.12 s,
    // so step 4 is the next to update and step 7 follows. Times start again at 0.04 here, so step
    // 1 can update only if the inactive steps above left no later update time behind.
    for (int step = 1; step <= 9; ++step) {
        const int before = manager.updates;
        manager.DoProgress(TProgressTimes{0.04, 0.04 * step});
        if (manager.updates != before)
            updatedAt.push_back(step);
    }
    // The first step updates (nothing happened before); then d must exceed 0.1 s.
    EXPECT_EQ(updatedAt, (std::vector<int>{1, 4, 7}));
}

TEST(SoundManager, AStoredActiveManagerActivatesWhenLoadedAndFollowsItsCadencer)
{
    auto cadencer = std::make_unique<TGLCadencer>(nullptr);
    // Disabled because only the subscription matters here; no progress is wanted from it.
    cadencer->SetEnabled(false);
    TMemoryStream binary;
    {
        // The inner scope destroys this manager, and so deactivates it, before the copy is read.
        // The copy then meets no other active manager.
        TRecordingManager manager(nullptr);
        manager.SetName("xSoundEngine1");
        manager.SetActive(true);
        WriteComponentToStream(binary, &manager);
    }
    binary.SetPosition(0);
    TRecordingManager copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_TRUE(copy.Active());
    EXPECT_EQ(copy.log, (std::vector<std::string>{"activate"}));
    copy.SetCadencer(cadencer.get());
    EXPECT_EQ(cadencer->SubscriberCount(), 1);
    // The manager outlives its cadencer here, so it has to drop the pointer or it would keep one
    // to a destroyed object.
    cadencer.reset();
    EXPECT_EQ(copy.Cadencer(), nullptr);
}

TEST(SoundSource, ClampsOnChangeAndRecordsWhatChanged)
{
    TGLSoundManager manager(nullptr);
    TGLSoundSource* source = manager.Sources()->Add();
    // A new source starts with all three changes pending, so the first update hands its complete
    // state to the device layer.
    EXPECT_EQ(source->Changes(), (TGLSoundSourceChanges{sscTransformation, sscSample, sscStatus}));
    EXPECT_EQ(source->NbLoops(), 1);
    EXPECT_EQ(source->Frequency(), -1);
    EXPECT_EQ(source->MaxDistance(), 100.0f);
    manager.UpdateSources(); // the base device layer takes the changes
    EXPECT_EQ(source->Changes(), TGLSoundSourceChanges());
    source->SetVolume(1.5f);
    EXPECT_EQ(source->Volume(), 1.0f);
    EXPECT_EQ(source->Changes(), TGLSoundSourceChanges{sscStatus});
    source->SetChanges(TGLSoundSourceChanges());
    // 1.5 was stored as 1, so this call brings an equal value and must not raise a flag.
    source->SetVolume(1);
    EXPECT_EQ(source->Changes(), TGLSoundSourceChanges()) << "no change, nothing recorded";
    source->SetInsideConeAngle(400);
    source->SetConeOutsideVolume(-1);
    source->SetMinDistance(-5);
    EXPECT_EQ(source->InsideConeAngle(), 360.0f);
    EXPECT_EQ(source->ConeOutsideVolume(), 0.0f);
    EXPECT_EQ(source->MinDistance(), 0.0f);
    source->SetChanges(TGLSoundSourceChanges());
    source->SetSoundName("bell.wav");
    // Only the sample flag is raised, which lets a device layer tell a new sound from a change of
    // volume.
    EXPECT_EQ(source->Changes(), TGLSoundSourceChanges{sscSample});
}

TEST(SoundLibrary, SamplesAreFoundIgnoringCaseAndLibrariesByExactName)
{
    auto library = std::make_unique<TGLSoundLibrary>(nullptr);
    library->SetName("GLSoundLibrary1");
    TGLSoundSample* bell = library->Samples()->Add();
    bell->SetName("Bell.wav");
    EXPECT_EQ(library->Samples()->GetByName("BELL.WAV"), bell);
    EXPECT_EQ(library->Samples()->GetByName("gong.wav"), nullptr);
    EXPECT_EQ(bell->GetDisplayName(), "Bell.wav (empty)");
    EXPECT_EQ(GetSoundLibraryByName("GLSoundLibrary1"), library.get());
    EXPECT_EQ(GetSoundLibraryByName("glsoundlibrary1"), nullptr);

    TGLSoundManager manager(nullptr);
    TGLSoundSource* source = manager.Sources()->Add();
    source->SetSoundLibrary(library.get());
    source->SetSoundName("bell.WAV");
    EXPECT_EQ(source->SoundLibraryName(), "GLSoundLibrary1");
    EXPECT_EQ(source->Sample(), bell);
    // The source outlives the library and must return null instead of a dangling pointer, for the
    // library as well as for the sample found through it.
    library.reset();
    EXPECT_EQ(source->SoundLibrary(), nullptr) << "a freed library is not handed out";
    EXPECT_EQ(source->Sample(), nullptr);
    // SetSoundLibrary is not called again: the source kept the name, and the lookup finds
    // whichever library now bears it.
    TGLSoundLibrary again(nullptr);
    again.SetName("GLSoundLibrary1");
    EXPECT_EQ(source->SoundLibrary(), &again) << "found again by its stored name";
}

TEST(SoundManager, SourcesAreStoredWithTheirLibraryAndTheListenerIsForgottenWhenFreed)
{
    TComponent root(nullptr);
    root.SetName("World1");
    // The root owns the library and the manager and frees both, so neither is deleted here.
    auto* library = new TGLSoundLibrary(&root);
    library->SetName("GLSoundLibrary1");
    library->Samples()->Add()->SetName("bell.wav");
    auto* manager = new TGLSoundManager(&root);
    manager->SetName("SoundManager1");
    TGLSoundSource* source = manager->Sources()->Add();
    source->SetSoundLibrary(library);
    source->SetSoundName("bell.wav");
    source->SetNbLoops(3);
    source->SetVolume(0.5f);
    const std::string text = AsText(manager);
    // "Volume = 0.5" can only come from the source, because the manager writes MasterVolume with
    // the value 1.0.
    for (const char* line : {"GLSoundLibrary1", "SoundName = 'bell.wav'", "NbLoops = 3", "Volume = 0.5"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // "Frequency" also matches the manager's UpdateFrequency and OutputFrequency, so those must be
    // left out at their defaults as well.
    for (const char* absent : {"Mute", "Pause", "Priority", "Frequency"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;

    auto listener = std::make_unique<TGLBaseSceneObject>(nullptr);
    manager->SetListener(listener.get());
    EXPECT_EQ(manager->Listener(), listener.get());
    listener.reset();
    EXPECT_EQ(manager->Listener(), nullptr);
}

TEST(SoundManager, TheListenerStateFollowsItsObjectOrItsCamerasTarget)
{
    TGLSoundManager manager(nullptr);
    // The nines show whether the velocity was written: they turn to zero without a listener, but
    // stay when there is a listener and no time base yet.
    TVector position{}, velocity{9, 9, 9, 9}, direction{}, up{};
    manager.GetListenerState(position, velocity, direction, up);
    EXPECT_EQ(position, (TVector{0, 0, 0, 1}));
    EXPECT_EQ(velocity, (TVector{0, 0, 0, 0}));
    EXPECT_EQ(direction, (TVector{0, 0, 1, 0}));
    EXPECT_EQ(up, (TVector{0, 1, 0, 0}));

    TGLBaseSceneObject ear(nullptr);
    ear.Position()->SetPoint(1, 2, 3);
    manager.SetListener(&ear);
    velocity = TVector{9, 9, 9, 9};
    manager.GetListenerState(position, velocity, direction, up);
    EXPECT_EQ(position, (TVector{1, 2, 3, 1}));
    EXPECT_EQ(velocity, (TVector{9, 9, 9, 9})) << "no time between updates yet: left as passed";
    EXPECT_EQ(direction, ear.AbsoluteDirection());
    EXPECT_EQ(up, ear.AbsoluteUp());
    manager.SetActive(true);
    // Both steps are 0.5 s apart, more than the 0.1 s between updates at the default rate, so each
    // one updates and the second sets the time base for the velocity.
    manager.DoProgress(TProgressTimes{0.5, 0.5});
    manager.DoProgress(TProgressTimes{0.5, 1.0}); // 0.5 s between the last two updates
    ear.Position()->SetPoint(2, 2, 3);
    manager.GetListenerState(position, velocity, direction, up);
    // The listener moved from x = 1 to x = 2 since the last update: 1 / 0.5 s = 2.
    EXPECT_EQ(velocity, (TVector{2, 0, 0, 0}));
    manager.SetActive(false);

    TGLCamera camera(nullptr);
    TGLBaseSceneObject target(nullptr);
    target.Position()->SetPoint(0, 0, -5);
    camera.SetTargetObject(&target);
    manager.SetListener(&camera);
    manager.GetListenerState(position, velocity, direction, up);
    EXPECT_NEAR(direction[2], -1.0f, 1e-6f);
    EXPECT_NEAR(direction[0], 0.0f, 1e-6f);
    // (direction x up) x direction with up +Y: +Y again.
    EXPECT_NEAR(up[0], 0.0f, 1e-6f);
    // Here direction x up is (1, 0, 0), and (1, 0, 0) x (0, 0, -1) gives (0, 1, 0).
    EXPECT_NEAR(up[1], 1.0f, 1e-6f);
    EXPECT_NEAR(up[2], 0.0f, 1e-6f);
    // Locals are destroyed in reverse order, the target first and the manager last, so both links
    // are cut while their objects still exist.
    manager.SetListener(nullptr);
    camera.SetTargetObject(nullptr);
}

} // namespace
} // namespace vx
