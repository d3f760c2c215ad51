#include "kernel/GMSynth.h"

#include "kernel/KernelUnitSections.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

namespace vx {

namespace {

// Longest a file's last notes may ring on after it has played, in seconds.
constexpr size_t cMaxTailSeconds = 10;

struct TSharedSettings {
    std::mutex lock;
    fluid_settings_t* settings = nullptr;
    bool looked = false;
    std::string soundFont;
    std::vector<std::string> folders;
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
            fluid_set_log_function(level, QuietLog, nullptr);
        shared.settings = new_fluid_settings();
        if (shared.settings == nullptr)
            throw EGMSynthError("no synthesiser settings");
        // The player advances with the rendered samples, not with the wall clock.
        fluid_settings_setstr(shared.settings, "player.timing-source", "sample");
        fluid_settings_setint(shared.settings, "synth.threadsafe-api", 0);
    }
    return shared.settings;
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
    std::lock_guard lock(shared.lock);
    shared.folders = std::move(dataFolders);
    shared.looked = false;
}

TGMSynthesizer::TGMSynthesizer(int32_t frequency) : frequency_(frequency)
{
    const std::string soundFont = GMSoundFontFile();
    {
        std::lock_guard lock(Shared().lock);
        fluid_settings_t* settings = Settings();
        fluid_settings_setnum(settings, "synth.sample-rate", frequency > 0 ? frequency : 44100);
        synth_ = new_fluid_synth(settings);
    }
    if (synth_ == nullptr)
        throw EGMSynthError("no synthesiser");
    if (soundFont.empty() || fluid_synth_sfload(synth_, soundFont.c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(synth_);
        synth_ = nullptr;
        throw EGMSynthError("no SoundFont");
    }
}

TGMSynthesizer::~TGMSynthesizer()
{
    if (player_ != nullptr) {
        fluid_player_stop(player_);
        delete_fluid_player(player_);
    }
    if (synth_ != nullptr)
        delete_fluid_synth(synth_);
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
        fluid_player_stop(player_);
        delete_fluid_player(player_);
        player_ = nullptr;
    }
    fluid_synth_system_reset(synth_);
    player_ = new_fluid_player(synth_);
    if (player_ == nullptr || fluid_player_add_mem(player_, data, size) != FLUID_OK)
        throw EGMSynthError("the MIDI player cannot take the file");
    playsLeft_ = std::max(loops, 1);
    lastTick_ = 0;
    fluid_player_set_loop(player_, playsLeft_);
    if (fluid_player_play(player_) != FLUID_OK)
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
    const int tick = fluid_player_get_current_tick(player_);
    if (tick < lastTick_)
        --playsLeft_;
    lastTick_ = tick;
    // Until the player has read the file (at its first rendering) it knows no ticks.
    const int total = fluid_player_get_total_ticks(player_);
    const bool played =
        fluid_player_get_status(player_) == FLUID_PLAYER_DONE || (playsLeft_ <= 1 && total > 0 && tick >= total);
    if (played && (fluid_synth_get_active_voice_count(synth_) == 0 ||
                   tailFrames_ >= cMaxTailSeconds * static_cast<size_t>(frequency_))) {
        finished_ = true;
        return 0;
    }
    const int n = static_cast<int>(std::min<size_t>(frames, 4096));
    fluid_synth_write_s16(synth_, n, out, 0, 2, out, 1, 2);
    if (played)
        tailFrames_ += static_cast<size_t>(n);
    return static_cast<size_t>(n);
}

void GMSynthInitialization() {}

void GMSynthFinalization()
{
    TSharedSettings& shared = Shared();
    std::lock_guard lock(shared.lock);
    if (shared.settings != nullptr)
        delete_fluid_settings(shared.settings);
    shared.settings = nullptr;
    shared.looked = false;
    shared.soundFont.clear();
}

} // namespace vx
