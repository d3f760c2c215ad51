// MIDI's library (see rtl/DynamicLibrary.h): the synthesiser and MIDI-file player routines the General MIDI synthesiser
// and the MIDI stream output call.
#pragma once

#include "rtl/DynamicLibrary.h"

#include <fluidsynth.h>

// The routines called, each once in the list.
// clang-format off
#define VX_FLUIDSYNTH_ROUTINES(X) \
    X(delete_fluid_player) \
    X(delete_fluid_settings) \
    X(delete_fluid_synth) \
    X(fluid_player_add_mem) \
    X(fluid_player_get_current_tick) \
    X(fluid_player_get_status) \
    X(fluid_player_get_total_ticks) \
    X(fluid_player_play) \
    X(fluid_player_set_loop) \
    X(fluid_player_stop) \
    X(fluid_set_log_function) \
    X(fluid_settings_setint) \
    X(fluid_settings_setnum) \
    X(fluid_settings_setstr) \
    X(fluid_synth_all_notes_off) \
    X(fluid_synth_cc) \
    X(fluid_synth_get_active_voice_count) \
    X(fluid_synth_get_internal_bufsize) \
    X(fluid_synth_noteoff) \
    X(fluid_synth_noteon) \
    X(fluid_synth_pitch_bend) \
    X(fluid_synth_program_change) \
    X(fluid_synth_set_sample_rate) \
    X(fluid_synth_sfload) \
    X(fluid_synth_system_reset) \
    X(fluid_synth_write_s16) \
    X(new_fluid_player) \
    X(new_fluid_settings) \
    X(new_fluid_synth)
// clang-format on

namespace vx {

// The sample-rate change is deprecated but still the one way to retune a synthesiser kept for reuse.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
struct TFluidSynthRoutines {
    VX_FLUIDSYNTH_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The library, opened on the first call of FluidSynthRoutines (tests point it at other sonames).
TDynamicLibrary& FluidSynthLibrary();
// Its routines, the library opened on the first call; nullptr when it cannot be (the reason in its Error).
const TFluidSynthRoutines* FluidSynthRoutines();

} // namespace vx
