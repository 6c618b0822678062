/*
 * Advances a graph's phases in one recursive walk, parents before children. A node pushes its
 * value on the work record's phase stack, its children read it as their parent phase, and it is
 * popped after them. kNoPhase on top means that nothing above sets the phase, so a playing clip or
 * synchronized node advances by its own duration. AnimPhaseAdvance stores the phase wrapped but
 * returns it unwrapped, which lets ChainMoves count how many whole phases a clip has passed.
 */
#include "game/characters/playback/phase_advance.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/entry_walks.h"
#include "game/characters/playback/node_durations.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "orvix/log.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

constexpr uint8_t kClearPlayState = 0x3F;  // playing and continues cleared
constexpr uint8_t kClearPlaying = 0x7F;

// More clips than any bank holds: a chain that moves this often in one step loops among its
// clips, and a phase too large to count down by whole clips (infinite, or past float precision)
// ends there too.
constexpr uint32_t kChainMovesPerStep = 256;

// One bit per entry slot whose graph was found deeper than the phase stack; both halves may log.
constexpr uint32_t kEntrySlots = 0x10000;
std::array<std::atomic<uint32_t>, kEntrySlots / 32> g_deep_slots_logged{};

AnimPassWork& Work(uint32_t work) { return GuestRef<AnimPassWork>(work); }

bool BelowSmallThreshold(float value) {
  return std::bit_cast<uint32_t>(std::fabs(value)) < std::bit_cast<uint32_t>(kPassSmallThreshold);
}

// x past an end comes back by its whole part; exactly 0 and 1 stay.
float WrapPhase(float x) {
  // 2.25 gives 0.25 and -0.25 gives 0.75. A NaN fails both tests and comes back as it is.
  if (x > kAnimK1) return x - std::trunc(x);
  if (x < kAnimK0) return kAnimK1 - (-x - std::trunc(-x));
  return x;
}

float PhaseTop(const AnimPhaseStack& stack) {
  const uint32_t count = stack.count;
  if (count == 0 || count > kPassPhaseStackRoom) return kNoPhase;
  return stack.values[count - 1];
}

void LogDeepEntry(uint32_t playback, uint8_t position) {
  const uint16_t slot = GuestRef<AnimPlaybackRecord>(playback).entry_slot;
  const uint32_t bit = 1u << (slot & 31);
  // fetch_or returns the word before the change, so of two threads just one finds the bit clear
  // and logs. Slot 70 is bit 6 of word 2.
  if ((g_deep_slots_logged[slot >> 5].fetch_or(bit) & bit) != 0) return;
  ORVIX_LOG_WARN(core::CoreLog(), "entry slot {}: the graph below position {} is deeper than {} phases; it keeps "
                                  "its phases", slot, position, kPassPhaseStackRoom);
}

// Moves the clip along its chain once per whole phase past its end.
void ChainMoves(uint32_t node_state, uint32_t anim_record, float x) {
  AnimNodeState& s = GuestRef<AnimNodeState>(node_state);
  // x is the unwrapped phase: 2.25 makes two moves and leaves 0.25, the phase that
  // AnimPhaseAdvance stored. A phase at the end or before it, or one that ran backwards, makes no
  // move.
  for (uint32_t moves = 0; x > kAnimK1; ++moves, x = x - kAnimK1) {
    if (s.clip_id == s.next_clip_id) return;  // chained to itself: it loops
    if (moves == kChainMovesPerStep) {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "clip {} moved {} times along its chain in one step",
                              uint16_t(s.clip_id), kChainMovesPerStep);
      return;
    }
    uint16_t following = kNoClipId;
    // When the lookup for the next clip fails, the node is held at its end, stopped, and keeps its
    // clip.
    if (!AnimClipFollowing(anim_record, s.next_clip_id, &following)) {
      s.phase = kAnimK1;
      s.flags = uint8_t(s.flags & kClearPlayState);
      return;
    }
    s.clip_id = uint16_t(s.next_clip_id);
    s.next_clip_id = following;
    // The flag is cleared on the last clip, so that a later advance by its own duration clamps at
    // the end and stops.
    AnimNodeSetContinues(node_state, following != kNoClipId);
  }
}

}  // namespace

float AnimPhaseAdvance(uint32_t node_state, uint32_t work, uint16_t, uint8_t position, float parent_phase,
                       float step) {
  AnimNodeState& s = GuestRef<AnimNodeState>(node_state);
  const float phase = s.phase;
  if ((s.flags & kNodePlaying) == 0) return phase;
  // A stopped node has already returned, whatever its parent's phase. A playing one takes the
  // parent's value as it is: the clamp at the ends applies only to a node that advances by itself.
  float x = parent_phase;
  if (parent_phase == kNoPhase) {
    const float duration = AnimSlotDuration(work, position);
    // Rate 1, duration 2, step 0.5 and phase 0.5 give 0.75. A duration near zero would make the
    // quotient huge, so the phase stays put.
    x = BelowSmallThreshold(duration) ? phase : std::fma(float(Work(work).rate) / duration, step, phase);
    if ((s.flags & kNodeContinues) == 0) {
      // Clamping x itself, not just the stored phase, keeps ChainMoves from moving on, as it needs
      // x above 1.
      if (x >= kAnimK1) {
        x = kAnimK1;
        s.flags = uint8_t(s.flags & kClearPlaying);
      } else if (x <= kAnimK0) {
        x = kAnimK0;
        s.flags = uint8_t(s.flags & kClearPlaying);
      }
    }
  }
  s.phase = WrapPhase(x);
  return x;
}
TARN_GUEST_FUNCTION(AnimPhaseAdvance);

float AnimClipPhaseAdvance(uint32_t node_state, uint32_t work, uint16_t node, uint8_t position,
                           float parent_phase, float step) {
  const float x = AnimPhaseAdvance(node_state, work, node, position, parent_phase, step);
  ChainMoves(node_state, Work(work).anim_record, x);
  return x;
}
TARN_GUEST_FUNCTION(AnimClipPhaseAdvance);

uint8_t AnimNodePhase(uint32_t walk, uint16_t node, uint8_t position) {
  const AnimEntryWalk& w = GuestRef<AnimEntryWalk>(walk);
  const uint32_t work = w.work;
  AnimPhaseStack& stack = Work(work).phases;
  const float top = PhaseTop(stack);
  const float step = w.step;
  float value = kAnimK0;
  if (const uint32_t state = AnimNodeStateAtPosition(w.playback_record, position); state != 0) {
    AnimNodeState& s = GuestRef<AnimNodeState>(state);
    switch (uint32_t(s.kind)) {
      case kAnimClipNode:
        value = AnimClipPhaseAdvance(state, work, node, position, top, step);
        break;
      case kAnimBlendNode:
      case kAnimCrossFadeNode:
        // These blends pass on what lies on top, kNoPhase included, so clips below them can still
        // advance by themselves. When stopped, they hand down their stored phase instead.
        if ((s.flags & kNodePlaying) != 0) s.phase = top;
        value = s.phase;
        break;
      case kAnimSyncBlendNode:
      case kAnimLayeredBlendNode:
        value = AnimPhaseAdvance(state, work, node, position, top, step);
        break;
      case kAnimMotionNode:
        s.phase = kNoPhase;
        value = kNoPhase;
        break;
      default:
        break;
    }
  }
  const uint32_t count = stack.count;
  if (count >= kPassPhaseStackRoom) {
    // No room to hand the value down: the children are not walked and nothing is popped.
    LogDeepEntry(w.playback_record, position);
    return 0;
  }
  // A node without a state pushes K0, so each node that returns 1 has one value to pop.
  stack.values[count] = value;
  stack.count = uint16_t(count + 1);
  return 1;
}
TARN_GUEST_FUNCTION(AnimNodePhase);

void AnimStagePhases(uint32_t walk, uint8_t position) {
  AnimEntryWalkShape(
      walk, position, AnimWalkOrder::kNodeFirst, [walk](uint8_t child) { AnimStagePhases(walk, child); },
      [walk](uint16_t node, uint8_t p) { return AnimNodePhase(walk, node, p); },
      [walk](uint8_t) {
        AnimPhaseStack& stack = Work(GuestRef<AnimEntryWalk>(walk).work).phases;
        // At 0 the subtraction would wrap to 65535.
        if (stack.count != 0) stack.count = uint16_t(stack.count - 1);
      });
}
TARN_GUEST_FUNCTION(AnimStagePhases);

}  // namespace tarn::characters
