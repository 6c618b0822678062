// The sound nodes that the output layer creates for a playing sound, and the multi-track output
// node: a type-6 sound whose tracks are split from one stream, each track run through its own
// track item and ended in its own ramp stage, which the owner connects to one mixer input per
// track.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_description.h"

namespace tarn::sound {

// The root of the node family (the stage family's root is SoundOutNode): class table, the
// description played, the node's format, how many outputs TrackOutput serves, the pan angle that
// the multi-track mix node moves (degrees 0..719). Its first 48 bytes are laid out as the output
// layer's voice base (SoundOutVoiceBase), through which the platform voice reads a node.
struct SoundComponentNode {
  be<uint32_t> vtable;
  be<uint32_t> description;
  SoundOutFormat format;
  be<uint32_t> words24_40[5];  // the output layer's
  be<uint32_t> output_count;   // where the voice family keeps its stream count
  be<uint32_t> pan_angle;
  be<uint32_t> word52;
};
static_assert(offsetof(SoundComponentNode, description) == 4 && offsetof(SoundComponentNode, format) == 8);
static_assert(offsetof(SoundComponentNode, output_count) == 44 && offsetof(SoundComponentNode, pan_angle) == 48);
static_assert(sizeof(SoundComponentNode) == 56);

// The node interface's slots are the output layer's (sound_node_calls.h).

struct SoundMultiTrackOutNode {
  SoundComponentNode node;
  SoundSourceRequest request;   // the data source's creation request
  be<uint32_t> source;          // SoundSourceObj
  be<uint32_t> spare_source;    // always empty here
  be<uint32_t> demux;           // SoundTrackDemux
  be<uint32_t> connections;     // track_count ramp stages
  be<uint32_t> items;           // track_count track items
  be<int32_t> source_connection;  // -1: not connected
  be<uint32_t> connect_results;   // track_count i32, -1 = none
  be<uint32_t> start_results;     // track_count i32, -1 = none
  be<uint32_t> track_count;       // 2..11
  be<uint32_t> highest_rate;
  be<uint32_t> pending;           // track_count flags: mix-table target not applied yet
  be<uint32_t> mix_table_id;      // also what the ramp operations must match
  be<uint32_t> mix_records;       // track_count SoundMixRecord
  be<uint32_t> levels;            // track_count i32 (16.16): last applied mix record level
  be<uint32_t> level_offsets;     // track_count i32 (16.16), from the entries
  be<uint32_t> formats;           // track_count SoundOutFormat
};
static_assert(offsetof(SoundMultiTrackOutNode, request) == 56 && offsetof(SoundMultiTrackOutNode, source) == 80);
static_assert(offsetof(SoundMultiTrackOutNode, source_connection) == 100);
static_assert(offsetof(SoundMultiTrackOutNode, track_count) == 112 && offsetof(SoundMultiTrackOutNode, mix_table_id) == 124);
static_assert(offsetof(SoundMultiTrackOutNode, formats) == 140 && sizeof(SoundMultiTrackOutNode) == 144);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_multi_track_out_table;
void SoundMultiTrackOutTableStaticInit();

// The node for a type-6 description with separate track outputs into *out_slot: 0; -1 with
// *out_slot = 0 when the description is missing or malformed (track count outside 2..11 or an
// entry count that differs), a format record is refused or any part cannot be made.
int32_t SoundMultiTrackOutNodeCreate(uint32_t out_slot, uint32_t request, uint32_t formats, uint32_t description_slot,
                                     uint32_t track_params);
uint32_t SoundMultiTrackOutNodeDestroy(uint32_t node, uint32_t flags);

// Running operations.
float SoundMultiTrackOutNodeGetTime(uint32_t node);
void SoundMultiTrackOutNodeGainPair(uint32_t node, uint32_t first, uint32_t second, uint32_t track);
void SoundMultiTrackOutNodePause(uint32_t node);
void SoundMultiTrackOutNodeResume(uint32_t node);
uint32_t SoundMultiTrackOutNodeTrackOutput(uint32_t node, uint32_t track);
void SoundMultiTrackOutNodeRampTrackStage(uint32_t node, uint32_t target, int32_t duration, uint32_t curve,
                                          uint32_t track, uint32_t id);
void SoundMultiTrackOutNodeRampTrackOutput(uint32_t node, uint32_t target, int32_t duration, uint32_t curve,
                                           uint32_t track, uint32_t id);
void SoundMultiTrackOutNodeApplyParams(uint32_t node, uint32_t track_params, uint32_t track);
// The owner's restart: PrepareRestart once, then per track Restart (while pending), the owner's
// input reset, RebuildTrack and TrackOutput again. A failed rebuild releases every part.
int32_t SoundMultiTrackOutNodePrepareRestart(uint32_t node);
int32_t SoundMultiTrackOutNodeRestart(uint32_t node);
uint32_t SoundMultiTrackOutNodeRebuildTrack(uint32_t node, uint32_t track);

// The level a track plays at: level + offset held to -96.0 .. 0.0 (16.16).
int32_t SoundMultiTrackLevelClamp(int32_t level, int32_t offset);

}  // namespace tarn::sound
