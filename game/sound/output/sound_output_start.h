// The output device: the end of the output graph. One engine heap record on the device base that
// owns the output thread and one looping 50 ms ring voice of the console audio library; the
// layer's state (ring, frame buffer, fill position, lists) is one static record shared with the
// output thread. The manager creates the device under mutex B and stops it with SoundOutputStop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

struct SoundOutputThread {
  SoundOutDeviceBase base;   // +28 is the thread callback: (processor, tag, phase), 0 = none
  be<uint16_t> processor;    // the output thread's hardware thread; the callback's first argument
  be<uint16_t> callback_tag;
  be<uint32_t> ring_voice;   // SoundOutPlatformVoice, 0 = none
  uint8_t cleared40[88];
  be<uint32_t> source;       // pulled through slot 14, 0 = none
  be<uint32_t> thread_id;
  be<uint32_t> thread;       // handle, 0 = none
  be<uint32_t> started;      // the start/stop operations' flag
  be<uint32_t> stop_event;   // manual reset, 0 = none
  be<uint32_t> word148;
  be<uint32_t> voice_mark;   // kSoundOutputVoiceMark once the ring voice is opened
};
static_assert(offsetof(SoundOutputThread, processor) == 32 && offsetof(SoundOutputThread, callback_tag) == 34);
static_assert(offsetof(SoundOutputThread, ring_voice) == 36 && offsetof(SoundOutputThread, source) == 128);
static_assert(offsetof(SoundOutputThread, thread) == 136 && offsetof(SoundOutputThread, stop_event) == 144);
static_assert(offsetof(SoundOutputThread, voice_mark) == 152 && sizeof(SoundOutputThread) == 156);

// The layer's state record. The send bus word (+36) is g_sound_out_send_bus, which the platform
// voices read; the thread slots and the id registry (+68 on) are their own globals.
struct SoundOutputGlobals {
  be<uint32_t> slot10_answer;
  be<uint32_t> query_answer;
  be<uint32_t> device;        // the current SoundOutputThread, 0 = none
  be<uint32_t> ring;
  be<uint32_t> frame_buffer;
  be<uint32_t> frame_size;    // bytes
  be<uint32_t> ring_size;     // bytes
  be<uint32_t> fill;          // where the next frame goes in the ring
  be<uint32_t> frame_bytes;   // bytes per sample frame of the device format
  be<uint32_t> reserved36;
  be<uint32_t> id_counter;
  SoundList release_list;     // payload: SoundOutPlatformVoice
  SoundList stream_list;      // payload: SoundOutPcmStream
};
static_assert(offsetof(SoundOutputGlobals, device) == 8 && offsetof(SoundOutputGlobals, ring) == 12);
static_assert(offsetof(SoundOutputGlobals, fill) == 28 && offsetof(SoundOutputGlobals, frame_bytes) == 32);
static_assert(offsetof(SoundOutputGlobals, release_list) == 44 && offsetof(SoundOutputGlobals, stream_list) == 56);
static_assert(sizeof(SoundOutputGlobals) == 68);

// What SoundOutputCreate reads of its parameter record.
struct SoundOutputParams {
  be<uint32_t> word0;
  be<uint32_t> callback;
  be<uint16_t> processor;
  be<uint16_t> callback_tag;
};
static_assert(offsetof(SoundOutputParams, callback) == 4 && offsetof(SoundOutputParams, processor) == 8);
static_assert(offsetof(SoundOutputParams, callback_tag) == 10 && sizeof(SoundOutputParams) == 12);

extern bridge::PlacedGuestGlobal<SoundOutputGlobals> g_sound_output_globals;
// Set to 1 by a successful start and never cleared.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_output_started;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_output_thread_table;

inline constexpr uint32_t kSoundOutputDeviceSlotInit = 36;  // (argument) -> non-zero accepted
inline constexpr uint32_t kSoundOutputVoiceMark = 3276;
inline constexpr uint32_t kSoundOutputStackBytes = 65536;
inline constexpr int32_t kSoundOutputThreadPriority = 1;
inline constexpr uint32_t kSoundOutputRingMs = 50;  // the frame is half of it
inline constexpr uint32_t kSoundOutputSpeakerMask = 0x3F;

void SoundOutputThreadTablesStaticInit();

// 0 with the device in *slot and in the globals, or -1 with *slot unchanged.
int32_t SoundOutputCreate(uint32_t slot, uint32_t init_arg, uint32_t params);
uint32_t SoundOutputThreadCtor(uint32_t device);
uint32_t SoundOutputThreadDelete(uint32_t device, uint32_t flags);
// The device's slot 36: takes the device format (the base's acceptance).
uint32_t SoundOutputThreadInit(uint32_t device, uint32_t format);
// 0, or -1 with no thread left running on the device.
int32_t SoundOutputStart(uint32_t device, uint32_t format);
// 1 with the ring voice playing, 0 with nothing of it left.
uint32_t SoundOutputOpenVoice(uint32_t device, uint32_t format);

}  // namespace tarn::sound
