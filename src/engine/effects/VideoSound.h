// The video plane's sound: a video's decoder plays its sound through the audio output's streaming voices.
#pragma once

namespace vx {

// Installs the streaming voices as the videos' sound output (done by the unit's start-up).
void InstallVideoSound();

} // namespace vx
