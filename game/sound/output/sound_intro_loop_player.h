// The intro and loop player: one node played as an intro once, then its loop part without end,
// through one inner voice that is re-aimed at the loop segment whenever a pass ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_invoke.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_chain.h"

namespace tarn::sound {

// The voice slots the players call on their inner voices and offer themselves, past the ones
// the voice chain names (format 2, hold 3, unhold 4, two-word query 9, settings 12).
inline constexpr uint32_t kSoundOutVoiceSlotSeek = 5;      // (position, three words passed on)
inline constexpr uint32_t kSoundOutVoiceSlotPosition = 8;  // () -> float seconds
inline constexpr uint32_t kSoundOutVoiceSlotFinished = 11;  // the players' finished query
inline constexpr uint32_t kSoundOutVoiceSlotType6A = 13;  // five words
inline constexpr uint32_t kSoundOutVoiceSlotType6B = 14;
inline constexpr uint32_t kSoundOutVoiceSlotQueueSegment = 17;   // (segment record, node slot)
inline constexpr uint32_t kSoundOutVoiceSlotSwitchSegment = 18;  // (segment record, node slot)

// The engine's read-only constants of the players: the intro length of a node without one, and
// position units per second of the inner voices' seek.
inline constexpr float kSoundOutDefaultIntroSeconds = 0.0f;
inline constexpr float kSoundOutSecondsToPosition = 1000.0f;
// What a type 1 node whose record has neither a stream nor a memory address makes the player report.
inline constexpr uint32_t kSoundOutLoopNoData = 0x80004005;
// The report channel of a frequency ratio held to 1.0.
inline constexpr uint32_t kSoundOutRatioWarningChannel = 29;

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
  SoundPlayParams settings;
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

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_loop_player_table;
void SoundOutLoopPlayerTableStaticInit();

// The ratio of the settings block held to 1.0 for a node with a non-zero limit word, reported on
// the warning channel with the node's identity: 1 when it was changed. above_only: only a ratio
// above 1.0 is changed, else any other than 1.0.
uint32_t SoundOutRatioCheck(uint32_t node, uint32_t block, bool above_only, const char* format);

void SoundOutLoopCtor(uint32_t player, uint32_t node_slot, uint32_t status);
// The loop record at +72 from the node: 0, or kSoundOutLoopNoData.
uint32_t SoundOutLoopLoopSegment(uint32_t player, uint32_t node_slot);
// The intro record into the destination: 0.
uint32_t SoundOutLoopIntroSegment(uint32_t destination, uint32_t node_slot);
// Segment node, routines, inner voice and its registration: 1; 0 with all of them released.
uint32_t SoundOutLoopInit(uint32_t player);
void SoundOutLoopReleaseParts(uint32_t player);
// The intro length in the inner voice's position units, truncated and saturated.
int32_t SoundOutLoopIntroPositionUnits(float intro_seconds);

uint32_t SoundOutLoopDelete(uint32_t player, uint32_t flags);
uint32_t SoundOutLoopIsFormatSupported(uint32_t player, uint32_t format);
void SoundOutLoopHold(uint32_t player);
void SoundOutLoopUnhold(uint32_t player);
void SoundOutLoopSeek(uint32_t player, int32_t position, uint32_t a, uint32_t b, uint32_t c);
// Seconds of the sound, the intro counted once; the inner voice's sentinels unchanged.
float SoundOutLoopPosition(uint32_t player);
uint32_t SoundOutLoopGetSource(uint32_t player, uint32_t index);
uint32_t SoundOutLoopNodeFinished(uint32_t player, uint32_t a, uint32_t b);
void SoundOutLoopApplySettings(uint32_t player, uint32_t block, uint32_t index);
// Passed to the inner voice for type 6 nodes only.
void SoundOutLoopFwd13(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void SoundOutLoopFwd14(uint32_t player, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
// The segment node's prepare and segment-end routines (context: the player).
void SoundOutLoopOnPrepare(uint32_t player);
void SoundOutLoopOnSegmentEnd(uint32_t player);

}  // namespace tarn::sound
