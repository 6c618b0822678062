// What a guest-kernel test sets up before the manager can start on the output device: the layer's
// state and the class tables of the device, its ring voice and the manager's output objects.
#pragma once

#include <cstdint>

#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_output_stop.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_segment_node.h"
#include "game/sound/output/sound_seq_player.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/voices/sound_voice_least.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

inline void SoundOutputDeviceTablesInit() {
  *g_sound_output_globals = SoundOutputGlobals{};
  *g_sound_out_send_bus = 0;
  g_sound_out_voice_count->count = 0;
  SoundOutNodeTablesStaticInit();
  SoundOutBaseTablesStaticInit();
  SoundEffectChainTableStaticInit();
  SoundDecoderDescriptionStaticInit();
  SoundOutputThreadTablesStaticInit();
  SoundOutMixerTableStaticInit();
  SoundOutConverterTablesStaticInit();
  // Type-8 sounds play through the silence node, a codec stage.
  SoundCodecStageTableStaticInit();
  SoundSilenceTablesStaticInit();
  // Sequences play through the sequence player's segment node, type-9 sounds through a voice chain.
  SoundOutSegmentNodeTableStaticInit();
  SoundOutSeqTableStaticInit();
  SoundOutPanTableStaticInit();
  SoundChannelGainTableStaticInit();
  SoundOutStageTableStaticInit();
  SoundOutBusTableStaticInit();
  SoundSendNodeTablesStaticInit();
  SoundOutVoiceChainTableStaticInit();
}

// The device's parameter record: no thread callback, processor 0.
inline uint32_t SoundOutputParamsNew() {
  const uint32_t params = SoundHeapAlloc(sizeof(SoundOutputParams));
  if (params != 0) core::GuestRef<SoundOutputParams>(params) = SoundOutputParams{0, 0, 0, 0};
  return params;
}

// Makes the device's own allocation fail: a real failure of the device's creation.
inline bool SoundOutputDeviceAllocation(uint32_t size) { return size == sizeof(SoundOutputThread); }

// Starts a device in the manager's device slot in the engine's format: 0, or -1 with the slot 0.
inline int32_t SoundOutputDeviceStartForTest() {
  SoundOutputDeviceTablesInit();
  const uint32_t format = SoundHeapAlloc(sizeof(SoundOutFormat));
  const uint32_t params = SoundOutputParamsNew();
  int32_t result = -1;
  if (format != 0 && params != 0) {
    core::GuestRef<SoundOutFormat>(format) = SoundOutFormat{1, 16, 2, 48000};
    core::GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
    // Under mutex B, as the manager starts it: the thread's first pass waits for the ring voice.
    const SoundLockBScope hold;
    result = SoundOutputCreate(SoundOutputDeviceSlotAddress(), format, params);
  }
  SoundHeapFree(format);
  SoundHeapFree(params);
  return result;
}

inline void SoundOutputDeviceStopForTest() {
  SoundOutputStop(SoundOutputDeviceSlotAddress());
  core::GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
}

}  // namespace tarn::sound
