// Small base classes of the output layer: the single-segment voice (a voice base with a state
// word) and the callback node (a node with a routine word), which the voice layer derives from;
// the output device's base, which holds the device's format; and the layer's two failure traces,
// which format their message and keep it to the debug log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

struct SoundOutSegmentVoice {
  SoundOutVoiceBase base;
  be<uint32_t> words48_72[7];  // the derived voices'
  be<uint32_t> state;          // handed on from an old voice to the standby voice that replaces it
};
static_assert(offsetof(SoundOutSegmentVoice, state) == 76 && sizeof(SoundOutSegmentVoice) == 80);

struct SoundOutCallbackNode {
  SoundOutNode base;
  be<uint32_t> routine;  // a guest code address the derived class stores
};
static_assert(offsetof(SoundOutCallbackNode, routine) == 32 && sizeof(SoundOutCallbackNode) == 36);

// The output device's base; the device class appends its own words after +32.
struct SoundOutDeviceBase {
  be<uint32_t> vtable;
  be<uint32_t> word4;   // the device class's
  be<uint32_t> word8;   // 0 at construction
  SoundOutFormat format;
  be<uint32_t> word28;  // 0 at construction
};
static_assert(offsetof(SoundOutDeviceBase, word8) == 8 && offsetof(SoundOutDeviceBase, format) == 12);
static_assert(offsetof(SoundOutDeviceBase, word28) == 28 && sizeof(SoundOutDeviceBase) == 32);

// Slot 0 (voice) and slot 16 (node) are the deleting destructors; the other slots are the derived
// classes'. The device base has no operations of its own: its table only marks the class while
// the device is built and torn down.
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_segment_voice_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_callback_node_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_device_base_table;
void SoundOutBaseTablesStaticInit();

void SoundOutSegmentVoiceCtor(uint32_t voice, uint32_t stream_count);
void SoundOutSegmentVoiceDtor(uint32_t voice);
uint32_t SoundOutSegmentVoiceDelete(uint32_t voice, uint32_t flags);

void SoundOutCallbackNodeCtor(uint32_t node);
void SoundOutCallbackNodeDtor(uint32_t node);
uint32_t SoundOutCallbackNodeDelete(uint32_t node, uint32_t flags);

// The format is left for SoundOutDeviceSetFormat.
void SoundOutDeviceBaseCtor(uint32_t device);
void SoundOutDeviceBaseDtor(uint32_t device);
// A non-zero code (any encoding), 16 bits and 1 or 2 channels: copied to +12 (1); any other
// format leaves +12 as it was (0).
uint32_t SoundOutDeviceSetFormat(uint32_t device, uint32_t format);
void SoundOutDeviceGetFormat(uint32_t device, uint32_t destination);

// The message is cut at 2047 characters.
inline constexpr size_t kSoundOutTraceBytes = 2048;
void SoundOutTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SoundOutTraceChannel(uint32_t channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tarn::sound
