// The multi-stream loop player: a type 6 node with two or more streams looped together by one
// inner multi-stream voice, with a segment node, settings block and registration per stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_records.h"

namespace tarn::sound {

struct SoundOutMultiLoopPlayer {
  SoundOutVoiceBase base;      // +4 the node slot of the inner voice
  SoundOutSegmentRecord intro;  // the node's record with byte and frame length 0
  SoundOutSegmentRecord loop;   // the node's record
  be<uint32_t> inner;           // the inner voice, 0 = none
  be<uint32_t> segment_nodes;   // stream count addresses
  be<int32_t> source_id;        // of the most recent registration, -1 at start
  be<uint32_t> looped;          // stream count u32 flags
  be<float> intro_seconds;
  be<uint32_t> settings;        // stream count settings blocks
  be<uint32_t> contexts;        // stream count SoundOutMultiContext
  be<uint32_t> stream_count;
  be<uint32_t> formats;         // stream count SoundOutFormat
  be<uint32_t> prepared;        // stream count u32 flags
  be<uint32_t> loop_queued;
  be<uint32_t> word140;
};
static_assert(offsetof(SoundOutMultiLoopPlayer, intro) == 48 && offsetof(SoundOutMultiLoopPlayer, loop) == 72);
static_assert(offsetof(SoundOutMultiLoopPlayer, inner) == 96 && offsetof(SoundOutMultiLoopPlayer, segment_nodes) == 100);
static_assert(offsetof(SoundOutMultiLoopPlayer, source_id) == 104 && offsetof(SoundOutMultiLoopPlayer, looped) == 108);
static_assert(offsetof(SoundOutMultiLoopPlayer, intro_seconds) == 112 && offsetof(SoundOutMultiLoopPlayer, settings) == 116);
static_assert(offsetof(SoundOutMultiLoopPlayer, contexts) == 120 && offsetof(SoundOutMultiLoopPlayer, stream_count) == 124);
static_assert(offsetof(SoundOutMultiLoopPlayer, formats) == 128 && offsetof(SoundOutMultiLoopPlayer, prepared) == 132);
static_assert(offsetof(SoundOutMultiLoopPlayer, loop_queued) == 136 && sizeof(SoundOutMultiLoopPlayer) == 144);

// The context a stream's segment routines receive.
struct SoundOutMultiContext {
  be<uint32_t> stream;
  be<uint32_t> player;
};
static_assert(offsetof(SoundOutMultiContext, player) == 4 && sizeof(SoundOutMultiContext) == 8);

// The player for the type 6 node held in the slot, from stream count formats and settings
// blocks, stored into the result slot: 0; -1 with the result slot untouched (also for a node of
// fewer than two streams).
int32_t SoundOutMultiCreate(uint32_t result_slot, uint32_t formats, uint32_t node_slot, uint32_t settings);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_multi_player_table;
void SoundOutMultiPlayerTableStaticInit();

void SoundOutMultiCtor(uint32_t player, uint32_t node_slot);
void SoundOutMultiDtor(uint32_t player);
// Every stream's format checked (slot 1) and copied: 1; 0 at the first refusal.
uint32_t SoundOutMultiSetFormats(uint32_t player, uint32_t formats);
// Inner voice, then per stream a segment node with its routines and registration: 1; 0 at the
// first failure, the parts built so far left for the destructor.
uint32_t SoundOutMultiInit(uint32_t player);
void SoundOutMultiReleaseParts(uint32_t player);

uint32_t SoundOutMultiDelete(uint32_t player, uint32_t flags);
uint32_t SoundOutMultiIsFormatSupported(uint32_t player, uint32_t format);
void SoundOutMultiHold(uint32_t player);
void SoundOutMultiUnhold(uint32_t player);
// The inner voice's seconds, the intro added once every stream has ended a pass.
float SoundOutMultiPosition(uint32_t player);
void SoundOutMultiFwd9(uint32_t player, uint32_t first, uint32_t second);
// The segment node of the stream, 0 past the streams.
uint32_t SoundOutMultiGetSource(uint32_t player, uint32_t index);
// The block copied into the stream's settings (its ratio held to 1.0 for a limited node); the
// inner voice gets the caller's block unchanged.
void SoundOutMultiApplySettings(uint32_t player, uint32_t block, uint32_t index);
// A stream's segment routines (context: its SoundOutMultiContext).
void SoundOutMultiOnPrepare(uint32_t context);
void SoundOutMultiOnSegmentEnd(uint32_t context);

}  // namespace tarn::sound
