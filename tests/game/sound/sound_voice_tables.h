// The class tables of the nodes that the node factory makes (types 1, 6 and 8) and of the stages
// they build, as the start-up initialisers fill them, for tests that play through real nodes.
#pragma once

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_ima_adpcm.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_track_demux.h"
#include "game/sound/voices/sound_track_mix_node.h"
#include "game/sound/voices/sound_track_output_node.h"
#include "game/sound/voices/sound_vorbis_voice.h"

namespace tarn::sound::test {

// Fills the class tables of nodes, stages, voices, data sources and buffers by calling their
// static initialisers one after another, so that objects a test creates later find their slots
// filled. It creates no object and returns nothing. The calls write shared engine state, so a test
// makes this call in its set-up, before it creates a first node. A node type added to the factory
// needs its initialiser added to this list too.
inline void SoundVoiceTablesInit() {
  SoundReportTablesInit();
  SoundOutNodeTablesStaticInit();
  SoundOutBaseTablesStaticInit();
  SoundOutMixerTableStaticInit();
  SoundOutConverterTablesStaticInit();
  SoundOutPanTableStaticInit();
  SoundChannelGainTableStaticInit();
  SoundOutStageTableStaticInit();
  SoundCodecStageTableStaticInit();
  SoundPcm16LeStageTableStaticInit();
  SoundAdpcmVoiceTableStaticInit();
  SoundVorbisVoiceTableStaticInit();
  SoundAdpcmStageTableStaticInit();
  SoundDataSourceTablesStaticInit();
  SoundMemBufferTableStaticInit();
  SoundBufferPoolTablesStaticInit();
  SoundPacketQueueTableStaticInit();
  SoundTrackDemuxTableStaticInit();
  SoundSingleVoiceTableStaticInit();
  SoundMultiTrackMixNodeTableStaticInit();
  SoundMultiTrackOutTableStaticInit();
  SoundSilenceTablesStaticInit();
  // This is the one line that fills no table: it clears a field of the engine manager's shared
  // record. A value set there earlier in the same process would otherwise carry over into the test
  // that runs next.
  core::GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).speaker_mode_aux = 0;
}

}  // namespace tarn::sound::test
