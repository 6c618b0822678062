// The segment node: the single-source node through which the players pull their current voice.
// Frames pass through unchanged; the node counts the frames played, turns its source's segment
// statuses into four notifications to its owner (segment end, stop, prepare, finish), can stop
// itself after a timed length, and delays the played count and the finish by the output device's
// latency so that the owner hears about an end when it is heard.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// The source statuses the node reacts to besides the common ones.
inline constexpr int32_t kSoundOutPullSegmentEnd = 4;
inline constexpr int32_t kSoundOutPullSegmentEndB = 7;
inline constexpr int32_t kSoundOutPullWantsNext = 5;
inline constexpr int32_t kSoundOutPullWantsNextB = 8;
inline constexpr int32_t kSoundOutPullStop = 6;

struct SoundOutSegmentNode {
  SoundOutNode node;
  be<uint32_t> delay_off;         // non-zero: no delays, the time query answers the first special time
  be<uint32_t> source;
  be<uint32_t> on_end;            // routines, each called with its context; 0 = none
  be<uint32_t> on_stop;
  be<uint32_t> on_prepare;
  be<uint32_t> on_finish;
  be<uint32_t> on_end_context;
  be<uint32_t> on_stop_context;
  be<uint32_t> on_prepare_context;
  be<uint32_t> on_finish_context;
  be<uint32_t> timed_running;
  be<int32_t> timed_length;       // frames
  be<uint32_t> start_argument;    // kept for the owner
  be<int32_t> timed_requested;    // frames asked for since the timed play started
  be<uint32_t> source_ended;
  be<uint32_t> end_pending;       // between a segment end at the source and its finish
  be<uint32_t> prepare_after_finish;
  be<int32_t> frames_to_end;      // until the pending end is heard
  be<uint32_t> prepare_done;      // for the coming segment end
  be<int32_t> mark;
  be<uint32_t> frame_bytes;
  be<int32_t> frames_played;
  be<int32_t> lead_in;            // frames still to pass before frames count as played
  be<uint32_t> lead_in_pending;
  be<int32_t> device_time;        // the device's latency at construction, 16.16 seconds
};
static_assert(offsetof(SoundOutSegmentNode, delay_off) == 32 && offsetof(SoundOutSegmentNode, source) == 36);
static_assert(offsetof(SoundOutSegmentNode, on_end) == 40 && offsetof(SoundOutSegmentNode, on_finish) == 52);
static_assert(offsetof(SoundOutSegmentNode, on_end_context) == 56 && offsetof(SoundOutSegmentNode, on_finish_context) == 68);
static_assert(offsetof(SoundOutSegmentNode, timed_running) == 72 && offsetof(SoundOutSegmentNode, start_argument) == 80);
static_assert(offsetof(SoundOutSegmentNode, timed_requested) == 84 && offsetof(SoundOutSegmentNode, source_ended) == 88);
static_assert(offsetof(SoundOutSegmentNode, end_pending) == 92 && offsetof(SoundOutSegmentNode, frames_to_end) == 100);
static_assert(offsetof(SoundOutSegmentNode, prepare_done) == 104 && offsetof(SoundOutSegmentNode, mark) == 108);
static_assert(offsetof(SoundOutSegmentNode, frame_bytes) == 112 && offsetof(SoundOutSegmentNode, frames_played) == 116);
static_assert(offsetof(SoundOutSegmentNode, lead_in) == 120 && offsetof(SoundOutSegmentNode, lead_in_pending) == 124);
static_assert(offsetof(SoundOutSegmentNode, device_time) == 128 && sizeof(SoundOutSegmentNode) == 132);

// The reset slot clears the node (its owners reset it before attaching the next voice); the
// format comparison is the node's own slot.
inline constexpr uint32_t kSoundOutSegmentSlotClear = kSoundOutSlotReset;
inline constexpr uint32_t kSoundOutSegmentSlotSameFormat = 17;

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_segment_node_table;
// Fills the class table; a start-up initialiser.
void SoundOutSegmentNodeTableStaticInit();

// Made into the slot and initialised with the format: 0; -1 with the slot untouched.
int32_t SoundOutSegmentNodeCreate(uint32_t slot, uint32_t format);
void SoundOutSegmentNodeCtor(uint32_t node);
// Slot 16; the source is not owned.
uint32_t SoundOutSegmentNodeDelete(uint32_t node, uint32_t flags);
// Slot 5: the format taken; non-zero only for 16-bit samples.
uint32_t SoundOutSegmentNodeInit(uint32_t node, uint32_t format);
// Slot 0: a PCM source of the node's own format replaces the old one (0); anything else -1.
int32_t SoundOutSegmentNodeAttach(uint32_t node, uint32_t source);
// Slot 2: 1 when a source was there.
uint32_t SoundOutSegmentNodeDetach(uint32_t node, uint32_t id);
void SoundOutSegmentNodeClear(uint32_t node);
uint32_t SoundOutSegmentNodeSameFormat(uint32_t node, uint32_t format);
// Slot 10: seconds played, or a special time.
float SoundOutSegmentNodeTime(uint32_t node);
void SoundOutSegmentNodeSetOnEnd(uint32_t node, uint32_t routine, uint32_t context);
void SoundOutSegmentNodeSetOnStop(uint32_t node, uint32_t routine, uint32_t context);
void SoundOutSegmentNodeSetOnPrepare(uint32_t node, uint32_t routine, uint32_t context);
void SoundOutSegmentNodeSetOnFinish(uint32_t node, uint32_t routine, uint32_t context);
// A timed play of the length (16.16 seconds); the argument is kept.
void SoundOutSegmentNodeStart(uint32_t node, int32_t length, uint32_t argument);
// Slot 14.
int32_t SoundOutSegmentNodePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t requester);

}  // namespace tarn::sound
