// The output device's operations besides creation, start and stop: the one source (the manager's
// rate converter), its format, the default voice level, the listener, wave registration, the
// layer's update and a few answers. The manager reaches them only through the device's class
// table, by slot, with mutex B held. docs/sound-output-device.md lists the slots.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The device's class table slots (g_sound_output_thread_table).
inline constexpr uint32_t kSoundOutputSlotAddSource = 0;       // (source) -> 0, -1 refused
inline constexpr uint32_t kSoundOutputSlotReplaceSource = 1;   // (source, id) -> 1 or 0
inline constexpr uint32_t kSoundOutputSlotRemoveSource = 2;    // (id) -> 1 or 0
inline constexpr uint32_t kSoundOutputSlotSetFormat = 3;       // (format) -> 1 or 0
inline constexpr uint32_t kSoundOutputSlotFormatEquals = 4;    // (format) -> 1 or 0
inline constexpr uint32_t kSoundOutputSlotSpeakerMode = 6;     // () -> the manager's speaker mode
inline constexpr uint32_t kSoundOutputSlotQuery = 7;           // (...) -> one word
inline constexpr uint32_t kSoundOutputSlotClock = 8;           // () -> 16.16 seconds played
inline constexpr uint32_t kSoundOutputSlotInfo = 9;            // (out word, out pair)
inline constexpr uint32_t kSoundOutputSlotPairAnswer = 10;     // (out word, out pair) -> one word
inline constexpr uint32_t kSoundOutputSlotStreamReady = 13;    // (stream) -> 1 or 0
inline constexpr uint32_t kSoundOutputSlotStreamCreate = 15;   // (source, word, priority) -> item or 0xFFFF
inline constexpr uint32_t kSoundOutputSlotStreamSetParams = 18;  // (stream, params, element)
inline constexpr uint32_t kSoundOutputSlotSetDefaultLevel = 20;  // (level)
inline constexpr uint32_t kSoundOutputSlotSetListener = 21;    // (engine object or 0)
inline constexpr uint32_t kSoundOutputSlotUpdate = 22;         // ()
inline constexpr uint32_t kSoundOutputSlotActivateStep = 23;   // (argument, 0 to deactivate)
inline constexpr uint32_t kSoundOutputSlotActivate = 24;       // (argument)
inline constexpr uint32_t kSoundOutputSlotDeactivate = 25;     // ()
inline constexpr uint32_t kSoundOutputSlotIsStarted = 26;      // () -> the layer's started word
inline constexpr uint32_t kSoundOutputSlotDescribeWave = 30;   // (entry, node, data base, header base, their sizes)
inline constexpr uint32_t kSoundOutputSlotForwardStep = 31;    // (...)
inline constexpr uint32_t kSoundOutputSlotStreamRelease = 32;  // (stream) -> 1 found, 0 not
inline constexpr uint32_t kSoundOutputSlotDrop = 33;           // (block)
inline constexpr uint32_t kSoundOutputSlotRegister = 34;       // (entry, node, data base, header base, their sizes) -> id or -1
inline constexpr uint32_t kSoundOutputSlotForward = 35;        // (...) -> 1

inline constexpr uint32_t kSoundOutputConstA = 95;
inline constexpr uint32_t kSoundOutputConstB = 3;
inline constexpr int32_t kSoundOutputRefused = -1;

// Fills the device's operations into its class table; part of the table's static initialiser.
void SoundOutputOpsFill();

uint32_t SoundOutputSetFormat(uint32_t device, uint32_t format);
int32_t SoundOutputAddSource(uint32_t device, uint32_t source);
uint32_t SoundOutputRemoveSource(uint32_t device, uint32_t id);
uint32_t SoundOutputReplaceSource(uint32_t device, uint32_t source, uint32_t id);
uint32_t SoundOutputFormatEquals(uint32_t device, uint32_t format);
uint32_t SoundOutputConstA(uint32_t device);
uint32_t SoundOutputConstB(uint32_t device);
void SoundOutputNop1(uint32_t device);
void SoundOutputNop2(uint32_t device);
void SoundOutputNop3(uint32_t device);
// Default voice level = level x the engine's level constant.
void SoundOutputSetDefaultLevel(uint32_t device, int32_t level);
float SoundOutputDefaultLevel();
void SoundOutputActivate(uint32_t device, uint32_t arg);
void SoundOutputDeactivate(uint32_t device);
// object: position +0, velocity +12, front +24, side +36 (three floats each), or 0 for the
// default listener.
void SoundOutputSetListener(uint32_t device, uint32_t object);
// The bank's two blocks come with their sizes, against which the description checks the wave.
int32_t SoundOutputRegister(uint32_t device, uint32_t entry, uint32_t node, uint32_t data_base, uint32_t header_base,
                            uint32_t data_bytes, uint32_t header_bytes);
uint32_t SoundOutputForward31(uint32_t device, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
uint32_t SoundOutputIsStarted(uint32_t device);
void SoundOutputInfo(uint32_t device, uint32_t out_word, uint32_t out_pair);
// The release list, the send bus fades and the stream list, as the output thread runs them.
void SoundOutputUpdate(uint32_t device);
// The output clock: the sample frames the thread has filled since the device started, in 16.16
// seconds of the device rate (wraps as every engine counter does).
int32_t SoundOutputClock(uint32_t device);

// The output layer's two setting words.
void SoundOutputSetWordA(uint32_t value);
void SoundOutputSetWordB(uint32_t value);
uint32_t SoundOutputWordA();
uint32_t SoundOutputWordB();

}  // namespace tarn::sound
