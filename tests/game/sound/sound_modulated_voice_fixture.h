// What the modulated voice tests share: the class tables an inner voice needs, sounds registered
// under ids (type 1 nodes of 16-bit PCM in memory, looped whole), and a bare voice as a failed
// inner re-creation leaves it (no inner voice, no id) for tests where only the voice's own state
// matters.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_data_header.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_node.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_modulated_voice.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "game/sound/voices/sound_voice_least.h"
#include "tools/sound_streams/sound_stream_writer.h"

namespace tarn::sound {

// Lets voice tests play sounds by id without any sound files. TablesInit fills the class tables
// and must run before a voice is created; Install then builds the id table and hangs a
// memory-backed PCM node on each entry. Every block made on the way is kept in blocks_ and stays
// in use until Release, which a test has to call while the heap still exists, since there is no
// destructor to do it. MakeBareModulatedVoice stands apart and needs the tables but no installed
// sounds.
class ModulatedVoiceSounds {
 public:
  struct Id {
    int32_t id;
    std::vector<int16_t> samples;  // empty: the entry has no description
    float ref;
  };
  static void TablesInit() {
    SoundReportTablesInit();
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundSingleVoiceTableStaticInit();
    SoundDecoderDescriptionStaticInit();
    SoundOutSegmentNodeTableStaticInit();
    SoundOutLoopPlayerTableStaticInit();
    SoundModulatedVoiceTableStaticInit();
    core::GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).speaker_mode_aux = 0;
  }
  // The id table holds exactly these entries.
  void Install(const std::vector<Id>& ids, uint32_t rate) {
    g_sound_settings->enabled = 1;
    // One block holds the table pair in its first 8 bytes and the source entries behind it, so
    // entry i lies at source + 8 + i * sizeof(SoundIdSource20).
    const uint32_t source = Block(8 + uint32_t(ids.size() * sizeof(SoundIdSource20)));
    for (size_t i = 0; i < ids.size(); ++i) {
      core::GuestRef<SoundIdSource20>(source + 8 + uint32_t(i * sizeof(SoundIdSource20))) =
          SoundIdSource20{uint32_t(ids[i].id), 0, ids[i].ref, 0.0f};
    }
    core::GuestRef<SoundTablePair>(source) = SoundTablePair{source + 8, uint32_t(ids.size())};
    SoundIdTableReplace20(source);
    for (const Id& i : ids) {
      // The source entries carry no resolved node, so it is set on the table's own entry after the
      // replacement. The entry is found by id, so the ids given to Install should differ.
      const uint32_t entry = SoundFindEntry20(uint32_t(i.id));
      core::GuestRef<SoundIdEntry20>(entry).resolved = i.samples.empty() ? 0u : Type1(i.samples, rate);
    }
  }
  void Release() {
    // The table goes first, because its entries hold addresses of nodes in the blocks freed below.
    SoundIdTableReplace20(0);
    g_sound_settings->enabled = 0;
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    // Emptied so that a second Release frees nothing twice and Install can be used again.
    blocks_.clear();
  }

 private:
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) core::GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Type1(const std::vector<int16_t>& samples, uint32_t rate) {
    const std::vector<uint8_t> data = tools::WritePcm16LeStream(samples);
    // One zero byte follows the stream; the segment's length, taken from data.size(), does not
    // include it.
    const uint32_t bytes = Block(uint32_t(data.size()) + 1);
    for (size_t i = 0; i < data.size(); ++i) core::GuestRef<uint8_t>(bytes + uint32_t(i)) = data[i];
    const uint32_t d = Block(sizeof(SoundMgrNodeType1));
    SoundMgrNodeType1& n = core::GuestRef<SoundMgrNodeType1>(d);
    // All nodes carry the same id: a sound is found through its id table entry, not through this
    // field.
    n.h.id = 0x7101;
    n.h.type = kSoundMgrNodeSegmentType1;
    n.h.payload = 1;
    n.setting = kSoundDecoderPcm16Le;
    n.channels = 1;
    n.frame_rate = rate;
    // The segment covers the stream from its start, with the length in bytes and then in samples.
    // With one channel the sample count is also the frame count.
    n.segment = SoundOutSegmentRecord{0, bytes, 0, 0, uint32_t(data.size()), uint32_t(samples.size())};
    return d;
  }
  std::vector<uint32_t> blocks_;
};

// The caller gets ownership through the slot and has to destroy the voice; nothing here keeps
// track of it.
inline void MakeBareModulatedVoice(uint32_t slot, uint32_t format) {
  const uint32_t voice = SoundHeapAlloc(sizeof(SoundModulatedVoice));
  SoundOutObjCtor(voice);
  SoundModulatedVoice& v = core::GuestRef<SoundModulatedVoice>(voice);
  // Written after the base constructor, which sets up the node, and before SoundOutCallInit, which
  // needs the finished voice with its own table.
  v.node.vtable = g_sound_modulated_voice_table.address();
  v.culled = 0;
  v.active = 0;
  v.elapsed = 0;
  v.inner = 0;
  v.reader = 0;
  v.sound_id = kSoundModulatedNoId;
  v.rate_factor = 1.0f;
  v.max_control = 1.0f;
  SoundOutCallInit(voice, format);
  core::GuestRef<be<uint32_t>>(slot) = voice;
}

}  // namespace tarn::sound
