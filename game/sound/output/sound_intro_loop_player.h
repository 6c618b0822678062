// The intro and loop player: one node played as an intro once, then its loop part without end,
// through one inner voice that is re-aimed at the loop segment whenever a pass ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_records.h"

namespace tarn::sound {

struct SoundOutLoopPlayer {
  SoundOutVoiceBase base;  // +4 the node slot of the inner voice; stream count 1
  SoundOutSegmentRecord intro;
  SoundOutSegmentRecord loop;
  be<uint32_t> inner;         // the inner voice, 0 = none
  be<uint32_t> segment_node;  // 0 = none
  be<int32_t> source_id;      // the inner voice's id at the segment node, -1 = none
  be<uint32_t> looped;        // 1 once the first pass has ended
  be<float> intro_seconds;
  be<uint32_t> loop_queued;   // of the current pass
  SoundOutSettingsBlock settings;
  be<uint32_t> memory_word;   // type 1 nodes: the record's memory address before the move
};
static_assert(offsetof(SoundOutLoopPlayer, intro) == 48 && offsetof(SoundOutLoopPlayer, loop) == 72);
static_assert(offsetof(SoundOutLoopPlayer, inner) == 96 && offsetof(SoundOutLoopPlayer, segment_node) == 100);
static_assert(offsetof(SoundOutLoopPlayer, source_id) == 104 && offsetof(SoundOutLoopPlayer, looped) == 108);
static_assert(offsetof(SoundOutLoopPlayer, intro_seconds) == 112 && offsetof(SoundOutLoopPlayer, loop_queued) == 116);
static_assert(offsetof(SoundOutLoopPlayer, settings) == 120 && offsetof(SoundOutLoopPlayer, memory_word) == 2012);
static_assert(sizeof(SoundOutLoopPlayer) == 2016);

// The player for the node held in the slot, built on the format and given the settings block,
// stored into the result slot: 0; -1 with the result slot untouched.
int32_t SoundOutLargeCreate(uint32_t result_slot, uint32_t format, uint32_t node_slot, uint32_t settings);

}  // namespace tarn::sound
