// Our audio output: one process-wide output device and context, opened on first use (the default device, or the
// loopback device that tests install and render from), and voices on it. A static voice plays a PCM block once,
// a number of times or until stopped; a streaming voice pulls its PCM from a callback. Voices are numbered (a
// number is never reused while the output is open), made and freed on the main thread; a voice's end is a flag
// that AudioPump sets. On a real device a worker pumps every 10 ms; on the loopback device AudioRenderLoopback
// pumps before each chunk it renders, so tests run on one thread.
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vx {

// Raised with the platform's device error number as decimal text: "32" for a format the output cannot take,
// "6" when there is no output device.
VX_DECLARE_EXCEPTION(EAudioOutputError, Exception, "")

inline constexpr int32_t cAudioErrorBadFormat = 32;
inline constexpr int32_t cAudioErrorNoDevice = 6;
// The loop count of a voice that plays until it is freed.
inline constexpr uint32_t cAudioLoopForever = 0xFFFFFFFFu;

// Fills buffer with up to bytes bytes of PCM and answers how many it wrote; 0 ends the stream. Called by
// AudioPump, on the pumping thread, with the output locked (a lock of the callback's own comes after the output's).
// One that raises ends its voice there; the error is posted to the main loop, whose exception handler reports it.
using TAudioPullProc = std::function<size_t(void* buffer, size_t bytes)>;

// A static voice over a copy of the bytes, started at once; loops is how many times it plays (0 as 1).
int32_t AudioCreateStaticVoice(const void* pcm, size_t bytes, int32_t frequency, int32_t bitsPerSample,
                               int32_t channels, uint32_t loops = 1);
int32_t AudioCreateStreamVoice(int32_t frequency, int32_t bitsPerSample, int32_t channels, TAudioPullProc pull);
// Stops and frees the voice; unknown numbers are ignored.
void AudioFreeVoice(int32_t voice);
// True once the voice has played to its end (an unknown voice reads as finished).
bool AudioVoiceFinished(int32_t voice);
int AudioVoiceCount();

void AudioSetVoicePaused(int32_t voice, bool paused);
void AudioSetVoiceGain(int32_t voice, float gain);
void AudioSetVoicePitch(int32_t voice, float pitch);
// relative: the position is relative to the listener (then (0, 0, 0) is the listener's own place).
void AudioSetVoicePlacement(int32_t voice, const float position[3], const float velocity[3], bool relative);
void AudioSetVoiceCone(int32_t voice, const float direction[3], float innerAngle, float outerAngle, float outerGain);
void AudioSetVoiceDistances(int32_t voice, float referenceDistance, float maxDistance, float rollOff);

void AudioSetListener(const float position[3], const float velocity[3], const float at[3], const float up[3]);
void AudioSetMasterGain(float gain);
void AudioSetDoppler(float factor);
void AudioSetSpeedOfSound(float speed);

// Refills streams and marks ended voices. Any thread.
void AudioPump();

// Tests: replaces the output by a loopback device rendering signed 16-bit stereo at frequency, closing the
// open output and its voices first. AudioRemoveLoopback closes it again.
void AudioInstallLoopback(int32_t frequency);
void AudioRemoveLoopback();
// Renders frames stereo frames (interleaved) into out, pumping before every chunk of at most 1,024 frames.
void AudioRenderLoopback(int16_t* out, int32_t frames);

// Closes the output and frees every voice.
void AudioCloseOutput();

// Opens the output now (raising as the voice makers do); what a mixer asks before it plays anything.
void AudioOpenOutput();
// Starts opening the default device on a thread of its own, for the AudioOpenOutput that comes later: that call
// takes the device (waiting for it if need be) and reports and raises as it would have opening it itself. A loopback
// or a simulated missing device asked for meanwhile wins, and AudioCloseOutput drops a device nobody took. Once the
// program no longer changes its environment (the device reads it).
void AudioPrepareOutput();
bool AudioOutputOpen();
// The open device's name, its output frequency and how many voices it mixes; empty and 0 when closed.
std::string AudioDeviceName();
int32_t AudioOutputFrequency();
int32_t AudioMaxVoices();
// False once the open device has been disconnected; True while closed.
bool AudioDeviceConnected();
// Called once, on the pumping thread with the output locked, when the voice has played to its end (at once when it
// has already); it must only hand the news on (post it), never call back into the output. An error it raises on the
// pumping thread is posted to the main loop.
void AudioSetVoiceEndHandler(int32_t voice, std::function<void()> handler);
// The libraries below the output write their own errors to the standard error output: a machine without a sound
// card gives dozens of lines before the first frame. Unless the user asks for OpenAL's log (ALSOFT_LOGLEVEL set),
// OpenAL's and ALSA's stay quiet. Once, while the program runs one thread (it sets an environment variable): the
// effects library's start-up calls it, and a program may call it earlier, first thing.
void AudioQuietLibraryLogs();
// Called once, on the thread that opens the output, the first time the default device cannot be opened: what a
// program tells its user instead of the libraries' lines.
void AudioSetNoDeviceReport(std::function<void()> report);
// Tests: while set, opening the output fails as on a machine without a sound device.
void AudioSimulateNoDevice(bool value);
// Tests: while set (until the output closes), the open device reads as disconnected.
void AudioSimulateDisconnect(bool value);

} // namespace vx
