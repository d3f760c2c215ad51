#include "kernel/GMSynth.h"

#include "kernel/KernelUnitSections.h"
#include "kernel/FluidSynthLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

namespace vx {

namespace {

// The synthesiser's routines; everything below runs once a synthesiser has been made, which finds them first.
const TFluidSynthRoutines& Fluid()
{
    return *FluidSynthRoutines();
}

// Longest a file's last notes may ring on after it has played, in seconds.
constexpr size_t cMaxTailSeconds = 10;
// The synthesisers' gain: a full General MIDI arrangement (drums, bass, chords and melody) plays about as loud as
// the other sounds and does not clip; the synthesiser's own default (0.2) plays half as loud.
constexpr double cGain = 0.4;
// Most blocks rendered for the voices of a synthesiser given back to end.
constexpr int cMaxClearBlocks = 16;
// Synthesisers with the SoundFont loaded kept for the next plays (loading it takes a tenth of a second).
constexpr size_t cMaxIdleSynthesizers = 8;

struct TIdleSynthesizer {
    int32_t frequency;
    fluid_synth_t* synth;
};

struct TSharedSettings {
    std::mutex lock;
    fluid_settings_t* settings = nullptr;
    bool looked = false;
    std::string soundFont;
    std::vector<std::string> folders;
    // Synthesisers of the SoundFont above, reset, each made for its frequency; the last returned is taken first.
    std::vector<TIdleSynthesizer> idle;
    // Counts the changes of the folders: a synthesiser made before one may hold another SoundFont.
    uint64_t generation = 0;
};

TSharedSettings& Shared()
{
    static TSharedSettings shared;
    return shared;
}

void QuietLog(int, const char*, void*) {}

std::vector<std::string> DataFolders()
{
    std::vector<std::string> folders;
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dataDirs != nullptr && *dataDirs != 0 ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty())
            folders.push_back(folder);
    if (std::find(folders.begin(), folders.end(), "/usr/share") == folders.end())
        folders.push_back("/usr/share");
    return folders;
}

// With the shared lock held.
fluid_settings_t* Settings()
{
    TSharedSettings& shared = Shared();
    if (shared.settings == nullptr) {
        // The synthesiser's chatter would only reach stderr; failures are reported through our own errors.
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            Fluid().fluid_set_log_function(level, QuietLog, nullptr);
        shared.settings = Fluid().new_fluid_settings();
        if (shared.settings == nullptr)
            throw EGMSynthError("no synthesiser settings");
        // The player advances with the rendered samples, not with the wall clock.
        Fluid().fluid_settings_setstr(shared.settings, "player.timing-source", "sample");
        Fluid().fluid_settings_setint(shared.settings, "synth.threadsafe-api", 0);
        Fluid().fluid_settings_setnum(shared.settings, "synth.gain", cGain);
    }
    return shared.settings;
}

// With the shared lock held: the idle synthesisers leave the pool, to be freed by the caller without the lock.
std::vector<TIdleSynthesizer> TakeIdle()
{
    std::vector<TIdleSynthesizer> taken;
    taken.swap(Shared().idle);
    return taken;
}

void FreeIdle(const std::vector<TIdleSynthesizer>& idle)
{
    for (const TIdleSynthesizer& s : idle)
        Fluid().delete_fluid_synth(s.synth);
}

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

std::string GMSoundFontFile()
{
    TSharedSettings& shared = Shared();
    std::lock_guard lock(shared.lock);
    if (!shared.looked) {
        shared.soundFont = FindGMSoundFont(shared.folders.empty() ? DataFolders() : shared.folders);
        shared.looked = true;
    }
    return shared.soundFont;
}

std::string FindGMSoundFont(const std::vector<std::string>& dataFolders)
{
    for (const char* name : {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"})
        for (const std::string& folder : dataFolders) {
            std::error_code error;
            const std::filesystem::path file = std::filesystem::path(folder) / "sounds" / "sf2" / name;
            if (std::filesystem::is_regular_file(file, error))
                return file.string();
        }
    return {};
}

void SetGMSoundFontFolders(std::vector<std::string> dataFolders)
{
    TSharedSettings& shared = Shared();
    std::vector<TIdleSynthesizer> idle;
    {
        std::lock_guard lock(shared.lock);
        shared.folders = std::move(dataFolders);
        shared.looked = false;
        ++shared.generation;
        // Their SoundFont may not be the one found from now on.
        idle = TakeIdle();
    }
    FreeIdle(idle);
}

TGMSynthesizer::TGMSynthesizer(int32_t frequency) : frequency_(frequency)
{
    // The library is opened with the first synthesiser; without it there is none.
    if (FluidSynthRoutines() == nullptr)
        throw EGMSynthError("no synthesiser");
    const std::string soundFont = GMSoundFontFile();
    TSharedSettings& shared = Shared();
    {
        std::lock_guard lock(shared.lock);
        generation_ = shared.generation;
        // One left by an earlier play has the SoundFont loaded already.
        for (size_t i = shared.idle.size(); i-- > 0;)
            if (shared.idle[i].frequency == frequency) {
                synth_ = shared.idle[i].synth;
                shared.idle.erase(shared.idle.begin() + static_cast<ptrdiff_t>(i));
                return;
            }
        fluid_settings_t* settings = Settings();
        Fluid().fluid_settings_setnum(settings, "synth.sample-rate", frequency > 0 ? frequency : 44100);
        synth_ = Fluid().new_fluid_synth(settings);
    }
    if (synth_ == nullptr)
        throw EGMSynthError("no synthesiser");
    if (soundFont.empty() || Fluid().fluid_synth_sfload(synth_, soundFont.c_str(), 1) == FLUID_FAILED) {
        Fluid().delete_fluid_synth(synth_);
        synth_ = nullptr;
        throw EGMSynthError("no SoundFont");
    }
}

TGMSynthesizer::~TGMSynthesizer()
{
    if (player_ != nullptr) {
        Fluid().fluid_player_stop(player_);
        Fluid().delete_fluid_player(player_);
    }
    if (synth_ == nullptr)
        return;
    // Back at its start-up state (programs, controllers, bends) and silent, it waits for the next play, which then
    // sounds as on a new synthesiser: the effects lose what still rings of the last notes (setting the frequency
    // again clears them, which is its one use here), and the last block is rendered out. The synthesiser queues the
    // reset and the change of frequency and carries them out when it next renders a block of its own: at least one
    // is rendered here, or a synthesiser handed on unplayed again and again would pile them up until its queue
    // overflowed and dropped the first events of the next play (its first notes silent).
    Fluid().fluid_synth_system_reset(synth_);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    Fluid().fluid_synth_set_sample_rate(synth_, static_cast<float>(frequency_ > 0 ? frequency_ : 44100));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    const auto block = static_cast<size_t>(std::max(Fluid().fluid_synth_get_internal_bufsize(synth_), 1));
    std::vector<int16_t> scratch(2 * block);
    const auto write = [&](size_t frames) {
        Fluid().fluid_synth_write_s16(synth_, static_cast<int>(frames), scratch.data(), 0, 2, scratch.data(), 1, 2);
    };
    if (const auto rest = static_cast<size_t>((block - framesRendered_ % block) % block); rest > 0)
        write(rest);
    for (int blocks = 0; blocks < cMaxClearBlocks; ++blocks) {
        write(block);
        if (Fluid().fluid_synth_get_active_voice_count(synth_) == 0)
            break;
    }
    TSharedSettings& shared = Shared();
    {
        std::lock_guard lock(shared.lock);
        // One that still sounds after the clearing (a voice that never dies away) is not handed on.
        if (shared.settings != nullptr && shared.generation == generation_ &&
            shared.idle.size() < cMaxIdleSynthesizers && Fluid().fluid_synth_get_active_voice_count(synth_) == 0) {
            shared.idle.push_back({frequency_, synth_});
            return;
        }
    }
    Fluid().delete_fluid_synth(synth_);
}

void TGMSynthesizer::PlayMidiFile(const uint8_t* data, size_t size, int32_t loops)
{
    // The header chunk: "MThd", its length (at least 6) within the bytes, then at least one track chunk's tag.
    if (data == nullptr || size < 14 || std::string_view(reinterpret_cast<const char*>(data), 4) != "MThd")
        throw EGMSynthError("not a standard MIDI file");
    const uint32_t headerLength = BigEndian32(data + 4);
    if (headerLength < 6 || headerLength > size - 8)
        throw EGMSynthError("not a standard MIDI file");
    if (player_ != nullptr) {
        Fluid().fluid_player_stop(player_);
        Fluid().delete_fluid_player(player_);
        player_ = nullptr;
    }
    Fluid().fluid_synth_system_reset(synth_);
    player_ = Fluid().new_fluid_player(synth_);
    if (player_ == nullptr || Fluid().fluid_player_add_mem(player_, data, size) != FLUID_OK)
        throw EGMSynthError("the MIDI player cannot take the file");
    playsLeft_ = std::max(loops, 1);
    lastTick_ = 0;
    Fluid().fluid_player_set_loop(player_, playsLeft_);
    if (Fluid().fluid_player_play(player_) != FLUID_OK)
        throw EGMSynthError("the MIDI player cannot start");
    finished_ = false;
    tailFrames_ = 0;
}

size_t TGMSynthesizer::Render(int16_t* out, size_t frames)
{
    if (finished_ || player_ == nullptr)
        return 0;
    // The player reports being done only a while after the last event: the file has played once the last pass
    // has reached its last tick.
    const int tick = Fluid().fluid_player_get_current_tick(player_);
    if (tick < lastTick_)
        --playsLeft_;
    lastTick_ = tick;
    // Until the player has read the file (at its first rendering) it knows no ticks.
    const int total = Fluid().fluid_player_get_total_ticks(player_);
    const bool played = Fluid().fluid_player_get_status(player_) == FLUID_PLAYER_DONE ||
                        (playsLeft_ <= 1 && total > 0 && tick >= total);
    if (played && (Fluid().fluid_synth_get_active_voice_count(synth_) == 0 ||
                   tailFrames_ >= cMaxTailSeconds * static_cast<size_t>(frequency_))) {
        finished_ = true;
        return 0;
    }
    const int n = static_cast<int>(std::min<size_t>(frames, 4096));
    Write(out, static_cast<size_t>(n));
    if (played)
        tailFrames_ += static_cast<size_t>(n);
    return static_cast<size_t>(n);
}

void TGMSynthesizer::Write(int16_t* out, size_t frames)
{
    Fluid().fluid_synth_write_s16(synth_, static_cast<int>(frames), out, 0, 2, out, 1, 2);
    framesRendered_ += frames;
}

void GMSynthInitialization() {}

void GMSynthFinalization()
{
    TSharedSettings& shared = Shared();
    std::vector<TIdleSynthesizer> idle;
    {
        std::lock_guard lock(shared.lock);
        idle = TakeIdle();
    }
    FreeIdle(idle);
    std::lock_guard lock(shared.lock);
    if (shared.settings != nullptr)
        Fluid().delete_fluid_settings(shared.settings);
    shared.settings = nullptr;
    shared.looked = false;
    shared.soundFont.clear();
}

} // namespace vx
