// The multi-track mix node: a type-6 sound whose tracks have no outputs of their own. One data
// source feeds one demultiplexer; every track runs through its own track item and ramp stage into
// one mixer, and the mix goes on through a pitch stage, a gain stage and an output ramp stage,
// which the owner connects. Switching to a new description of the same type rebuilds the chain on
// the objects the node already holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_description.h"
#include "game/sound/voices/sound_track_output_node.h"

namespace tarn::sound {

struct SoundMultiTrackMixNode {
  SoundComponentNode base;
  SoundSourceRequest request;  // what the data source is made from
  be<uint32_t> source;
  be<uint32_t> pending_source;  // made by QueueRequest for a request of the other kind
  be<uint32_t> demux;
  be<uint32_t> pitch_stage;
  be<uint32_t> mixer;
  be<uint32_t> gain_stage;
  be<uint32_t> output_stage;
  be<uint32_t> connections;  // track_count ramp stages in front of the mixer
  be<uint32_t> items;        // track_count track items
  be<int32_t> source_connection;
  be<int32_t> pitch_connection;
  be<int32_t> gain_connection;
  be<int32_t> output_connection;
  be<uint32_t> mixer_inputs;     // track_count i32
  be<uint32_t> connect_results;  // track_count i32
  be<uint32_t> start_results;    // track_count i32
  be<uint32_t> track_count;
  be<uint32_t> highest_rate;
  be<uint32_t> pending;  // track_count u32: 1 until the track's mix-table target is set
  be<uint32_t> mix_table_id;
  SoundMixRecord mix;
};
static_assert(offsetof(SoundMultiTrackMixNode, request) == 56 && offsetof(SoundMultiTrackMixNode, source) == 80);
static_assert(offsetof(SoundMultiTrackMixNode, demux) == 88 && offsetof(SoundMultiTrackMixNode, output_stage) == 104);
static_assert(offsetof(SoundMultiTrackMixNode, items) == 112 && offsetof(SoundMultiTrackMixNode, output_connection) == 128);
static_assert(offsetof(SoundMultiTrackMixNode, start_results) == 140 && offsetof(SoundMultiTrackMixNode, track_count) == 144);
static_assert(offsetof(SoundMultiTrackMixNode, pending) == 152 && offsetof(SoundMultiTrackMixNode, mix) == 160);
static_assert(sizeof(SoundMultiTrackMixNode) == 176);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_track_mix_node_table;
// Fills the class table from the node interface's defaults; a start-up initialiser.
void SoundMultiTrackMixNodeTableStaticInit();

// The node made for *description_slot into out_slot: 0; -1 with out_slot untouched when the slot
// holds no description, its track count lies outside 2..11 or differs from its entry count, the
// output format is not 16-bit PCM of one or two channels, or any part of the chain fails.
int32_t SoundMultiTrackMixNodeCreate(uint32_t out_slot, uint32_t request, uint32_t format, uint32_t description_slot,
                                     uint32_t params);
void SoundMultiTrackMixNodeCtor(uint32_t node);

// Creation and switching share these steps: each keeps what exists and makes what is missing.
uint32_t SoundMultiTrackMixNodeInitialiseTracks(uint32_t node, uint32_t description_slot);
uint32_t SoundMultiTrackMixNodeOpenSource(uint32_t node, uint32_t description_slot);
uint32_t SoundMultiTrackMixNodeCreateTrackItems(uint32_t node);
uint32_t SoundMultiTrackMixNodeConnectTrackOutputs(uint32_t node);
uint32_t SoundMultiTrackMixNodeOpenMixer(uint32_t node);
uint32_t SoundMultiTrackMixNodeOpenPitchStage(uint32_t node);
uint32_t SoundMultiTrackMixNodeOpenGainStage(uint32_t node);
uint32_t SoundMultiTrackMixNodeOpenOutputStage(uint32_t node);
uint32_t SoundMultiTrackMixNodeClaimTracks(uint32_t node);
void SoundMultiTrackMixNodeFinishInitialise(uint32_t node);
// The per-track arrays follow the description's track count: 1, or 0 with every array and the
// track count as they were when storage cannot be had. Tracks dropped by a smaller count release
// their item and ramp stage first.
uint32_t SoundMultiTrackMixNodeResizeTrackArrays(uint32_t node);
void SoundMultiTrackMixNodeNoteHighestRate(uint32_t node, uint32_t description_slot);
// Everything the node holds, released; the counts, ids and mix record stay.
void SoundMultiTrackMixNodeReleaseAll(uint32_t node);
uint32_t SoundMultiTrackMixNodeDestroy(uint32_t node, uint32_t flags);

// Parameters and levels.
void SoundMultiTrackMixNodeComputeParams(uint32_t node, uint32_t params);
void SoundMultiTrackMixNodeApplyParams(uint32_t node, uint32_t params, uint32_t track);
void SoundMultiTrackMixNodeApplyLevels(uint32_t node);
void SoundMultiTrackMixNodeRefreshTrackLevels(uint32_t node);
void SoundMultiTrackMixNodeGainPair(uint32_t node, uint32_t out_first, uint32_t out_second, uint32_t track);
float SoundMultiTrackMixNodeGetTime(uint32_t node);

// Running operations.
uint32_t SoundMultiTrackMixNodeSwitch(uint32_t node, uint32_t request, uint32_t description_slot);
uint32_t SoundMultiTrackMixNodeReleaseTrackClaims(uint32_t node);
uint32_t SoundMultiTrackMixNodeQueueRequest(uint32_t node, uint32_t request, uint32_t description_slot);
void SoundMultiTrackMixNodeRampLevel(uint32_t node, int32_t duration, int32_t curve, int32_t target);
void SoundMultiTrackMixNodeSetLevel(uint32_t node, int32_t value);
void SoundMultiTrackMixNodeGetRampState(uint32_t node, uint32_t out);
void SoundMultiTrackMixNodeSetRampState(uint32_t node, uint32_t in);
void SoundMultiTrackMixNodeRampTrackStage(uint32_t node, int32_t target, int32_t duration, int32_t curve,
                                          int32_t track, uint32_t id);
void SoundMultiTrackMixNodeRampTrackOutput(uint32_t node, int32_t target, int32_t duration, int32_t curve,
                                           int32_t track, uint32_t id);
void SoundMultiTrackMixNodePause(uint32_t node);
void SoundMultiTrackMixNodeResume(uint32_t node);
uint32_t SoundMultiTrackMixNodeTrackOutput(uint32_t node, uint32_t track);

}  // namespace tarn::sound
