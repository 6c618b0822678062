/*
 * Builds and tears down the small base objects that the output layer's voices, callback nodes and
 * device extend, and writes the layer's trace messages. Constructors run the parent's constructor
 * first and then store their own table; destructors put that table back before the parent's part
 * is undone. The deleting destructors are reached through the tables, so
 * SoundOutBaseTablesStaticInit has to run before an object is deleted that way. The device base
 * only keeps a checked copy of a format.
 */
#include "game/sound/output/sound_out_bases.h"

#include <cstdarg>
#include <cstdio>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "orvix/log.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_segment_voice_table{"sound.out_segment_voice_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_callback_node_table{"sound.out_callback_node_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_device_base_table{"sound.out_device_base_table"};

TARN_GUEST_FUNCTION(SoundOutSegmentVoiceDelete);
TARN_GUEST_FUNCTION(SoundOutCallbackNodeDelete);

// Fills only the deleting destructors; the other slots and the device base's table are not written
// here.
void SoundOutBaseTablesStaticInit() {
  g_sound_out_segment_voice_table->slots[kSoundOutVoiceSlotDelete] = TARN_GUEST_ADDRESS(SoundOutSegmentVoiceDelete);
  g_sound_out_callback_node_table->slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutCallbackNodeDelete);
}
TARN_GUEST_FUNCTION(SoundOutBaseTablesStaticInit);

// The table is stored after the base constructor, so it replaces whatever that one put there. The
// words between the base and state are not set here.
void SoundOutSegmentVoiceCtor(uint32_t voice, uint32_t stream_count) {
  SoundOutVoiceBaseCtor(voice, stream_count);
  SoundOutSegmentVoice& v = GuestRef<SoundOutSegmentVoice>(voice);
  v.state = 0;
  v.base.vtable = g_sound_out_segment_voice_table.address();
}

// Putting this class's table back first means that a call through the table during teardown no
// longer reaches a derived class.
void SoundOutSegmentVoiceDtor(uint32_t voice) {
  GuestRef<SoundOutSegmentVoice>(voice).base.vtable = g_sound_out_segment_voice_table.address();
  SoundOutVoiceBaseDtor(voice);
}

// The flag decides whether the memory goes back to the sound heap, so an object embedded in
// another can be destroyed without it. After a free the returned address is only a value and must
// not be read through.
uint32_t SoundOutSegmentVoiceDelete(uint32_t voice, uint32_t flags) {
  SoundOutSegmentVoiceDtor(voice);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(voice);
  return voice;
}

void SoundOutCallbackNodeCtor(uint32_t node) {
  SoundOutObjCtor(node);
  SoundOutCallbackNode& n = GuestRef<SoundOutCallbackNode>(node);
  n.routine = 0;
  n.base.vtable = g_sound_out_callback_node_table.address();
}

void SoundOutCallbackNodeDtor(uint32_t node) {
  GuestRef<SoundOutCallbackNode>(node).base.vtable = g_sound_out_callback_node_table.address();
  SoundOutObjInitVtable(node);
}

uint32_t SoundOutCallbackNodeDelete(uint32_t node, uint32_t flags) {
  SoundOutCallbackNodeDtor(node);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(node);
  return node;
}

void SoundOutDeviceBaseCtor(uint32_t device) {
  SoundOutDeviceBase& d = GuestRef<SoundOutDeviceBase>(device);
  d.vtable = g_sound_out_device_base_table.address();
  d.word8 = 0;
  d.word28 = 0;
}

void SoundOutDeviceBaseDtor(uint32_t device) {
  GuestRef<SoundOutDeviceBase>(device).vtable = g_sound_out_device_base_table.address();
}

uint32_t SoundOutDeviceSetFormat(uint32_t device, uint32_t format) {
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  // All tests come before the copy, so a refusal leaves the stored format whole. The rate is not
  // tested.
  if (f.code == 0 || f.bits != kSoundOutSampleBits16 || (f.channels != 1 && f.channels != 2)) return 0;
  GuestRef<SoundOutDeviceBase>(device).format = f;
  return 1;
}

// The constructor does not set the format, so the answer has meaning only after a successful
// SoundOutDeviceSetFormat.
void SoundOutDeviceGetFormat(uint32_t device, uint32_t destination) {
  GuestRef<SoundOutFormat>(destination) = GuestRef<SoundOutDeviceBase>(device).format;
}

void SoundOutTrace(const char* format, ...) {
  char text[kSoundOutTraceBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text is passed as an argument, not as the format, so braces in a message are
  // printed as they are.
  ORVIX_LOG_DEBUG(orvix::log::core(), "sound output: {}", text);
}

void SoundOutTraceChannel(uint32_t channel, const char* format, ...) {
  char text[kSoundOutTraceBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Ends the text at the last byte whatever the call above left there; a message that was cut is
  // already terminated by vsnprintf.
  text[kSoundOutTraceBytes - 1] = 0;
  ORVIX_LOG_DEBUG(orvix::log::core(), "sound output [{}]: {}", channel, text);
}

}  // namespace tarn::sound
