/*
 * Passes 16-bit frames from one attached source to a requester while keeping a clock of what has
 * been heard, not merely pulled. Each pull loops over the source, turns its statuses into owner
 * callbacks, then moves the played count and any timed play forward. A segment end is handled
 * twice: on_end runs when the source reports it, on_finish once the device latency has been pulled
 * through, with end_pending set in between. The format has to be taken before a source is
 * attached, because attaching compares formats and converts the latency with the node's rate.
 */
#include "game/sound/output/sound_segment_node.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_segment_node_table{"sound.out_segment_node_table"};

TARN_GUEST_FUNCTION(SoundOutSegmentNodeDelete);
TARN_GUEST_FUNCTION(SoundOutSegmentNodeInit);
TARN_GUEST_FUNCTION(SoundOutSegmentNodeAttach);
TARN_GUEST_FUNCTION(SoundOutSegmentNodeDetach);
TARN_GUEST_FUNCTION(SoundOutSegmentNodeClear);
TARN_GUEST_FUNCTION(SoundOutSegmentNodeSameFormat);
TARN_GUEST_FUNCTION(SoundOutSegmentNodeTime);
TARN_GUEST_FUNCTION(SoundOutSegmentNodePull);

// The common node table is copied first and the node's own slots are put over it, so that table
// must already be filled when this runs; slots not named here keep the common routines.
void SoundOutSegmentNodeTableStaticInit() {
  SoundOutClassTable& t = *g_sound_out_segment_node_table;
  t = *g_sound_out_node_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundOutSegmentNodeAttach);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundOutSegmentNodeDetach);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutSegmentNodeInit);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundOutSegmentNodeTime);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutSegmentNodePull);
  // A player's stream is its segment node: the manager's poll sees the player end through it.
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundOutNodeIsEnded);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutSegmentNodeDelete);
  t.slots[kSoundOutSegmentSlotClear] = TARN_GUEST_ADDRESS(SoundOutSegmentNodeClear);
  t.slots[kSoundOutSegmentSlotSameFormat] = TARN_GUEST_ADDRESS(SoundOutSegmentNodeSameFormat);
}
TARN_GUEST_FUNCTION(SoundOutSegmentNodeTableStaticInit);

namespace {

SoundOutSegmentNode& Seg(uint32_t node) { return GuestRef<SoundOutSegmentNode>(node); }

void CallRoutine(uint32_t routine, uint32_t context) {
  if (routine != 0) bridge::GuestInvoke<void>(routine, context);
}

// The output latency in frames, or 0 with the delays off.
int32_t DelayFrames(const SoundOutSegmentNode& n) {
  // The latency is in 16.16 seconds: 4096 (1/16 s) at a rate of 48000 makes 3000 frames.
  if (n.delay_off != 0) return 0;
  return FixedMul16(n.device_time, int32_t(uint32_t(n.node.format.rate)));
}

// Runs after each pull of the source and may change the status, which the pull loop goes on to
// test and finally returns.
void ReactToStatus(SoundOutSegmentNode& n, int32_t& status) {
  switch (status) {
    case kSoundOutPullSegmentEnd:
    case kSoundOutPullSegmentEndB:
      // A wants-next status may already have run on_prepare for this end; if not, it runs now,
      // ahead of on_end. The mark is then cleared so that the next segment gets a prepare of its
      // own.
      if (n.prepare_done == 0) CallRoutine(n.on_prepare, n.on_prepare_context);
      n.prepare_done = 0;
      CallRoutine(n.on_end, n.on_end_context);
      n.end_pending = 1;
      n.frames_to_end = DelayFrames(n);
      break;
    case kSoundOutPullWantsNext:
    case kSoundOutPullWantsNextB:
      // With the delays off there is no latency to wait out, so a pending end is dropped and the
      // request goes straight to on_prepare.
      if (n.delay_off != 0 && n.end_pending != 0) n.end_pending = 0;
      if (n.end_pending != 0) {
        // The next segment is asked for only once the pending end is heard.
        status = kSoundOutPullData;
        n.prepare_after_finish = 1;
      } else if (n.on_prepare != 0) {
        CallRoutine(n.on_prepare, n.on_prepare_context);
        n.prepare_done = 1;
      }
      break;
    case kSoundOutPullEnded:
      n.source_ended = 1;
      // While an end is pending the node must keep taking pulls, since they count down to
      // on_finish. Marking it ended now would make the next pull return at once, so CountPlayed
      // sets the state later.
      if (n.end_pending == 0) n.node.hold_state = kSoundOutEnded;
      break;
    default:
      break;
  }
}

// A pull falls into one of three phases: the lead-in before anything is heard, normal play, or the
// wait for a pending end. The lead-in goes first, and a pending end is not counted down during it.
void CountPlayed(SoundOutSegmentNode& n, int32_t total, int32_t requested) {
  if (n.lead_in_pending != 0) {
    // With a lead-in of 300 and pulls of 200 delivered frames, the first leaves 100 and the second
    // -100; the overshoot becomes 100 frames played.
    n.lead_in = n.lead_in - total;
    if (n.lead_in > 0) return;
    n.lead_in_pending = 0;
    n.frames_played = -n.lead_in;
    return;
  }
  if (n.end_pending == 0) {
    n.frames_played = n.frames_played + total;
    return;
  }
  // The source may have nothing left to deliver while the device plays on, so requested frames
  // count here. From 480, pulls of 256 leave 224 and then -32: the end is heard, and the count
  // restarts at 32, already inside what follows.
  n.frames_to_end = n.frames_to_end - requested;
  if (n.frames_to_end > 0) {
    n.frames_played = n.frames_played + requested;
    return;
  }
  CallRoutine(n.on_finish, n.on_finish_context);
  if (n.prepare_after_finish != 0) {
    n.prepare_after_finish = 0;
    CallRoutine(n.on_prepare, n.on_prepare_context);
    n.prepare_done = 1;
  }
  if (n.source_ended != 0 || n.source == 0) n.node.hold_state = kSoundOutEnded;
  n.end_pending = 0;
  n.frames_played = -n.frames_to_end;
}

// Time is measured in requested frames and tested once per pull, so the stop falls at the end of
// the pull that reaches the length. A missing source stops the play early.
void AdvanceTimedPlay(SoundOutSegmentNode& n, int32_t requested) {
  if (n.timed_running == 0) return;
  n.timed_requested = n.timed_requested + requested;
  if (n.timed_requested < n.timed_length && n.source != 0) return;
  // on_stop runs before the fields are reset, so a timed play started from inside it does not
  // survive. The source stays attached, and a new lead-in makes the next play count from its first
  // audible frame.
  CallRoutine(n.on_stop, n.on_stop_context);
  n.timed_running = 0;
  n.end_pending = 0;
  n.source_ended = 0;
  n.frames_played = 0;
  n.lead_in = DelayFrames(n);
  n.lead_in_pending = 1;
}

}  // namespace

int32_t SoundOutSegmentNodeCreate(uint32_t slot, uint32_t format) {
  const uint32_t node = SoundHeapAlloc(sizeof(SoundOutSegmentNode));
  if (node == 0) return -1;
  SoundOutSegmentNodeCtor(node);
  return SoundOutNodeInitInto(slot, node, format);
}

// The callback contexts and frames_to_end are left unset here: a context is written along with its
// routine and read only when that routine is non-zero, and frames_to_end is set whenever
// end_pending is.
void SoundOutSegmentNodeCtor(uint32_t node) {
  SoundOutObjCtor(node);
  SoundOutSegmentNode& n = Seg(node);
  n.node.vtable = g_sound_out_segment_node_table.address();
  n.delay_off = 0;
  n.source = 0;
  n.on_end = 0;
  n.on_stop = 0;
  n.on_prepare = 0;
  n.on_finish = 0;
  n.timed_running = 0;
  n.timed_length = 0;
  n.start_argument = 0;
  n.timed_requested = 0;
  n.source_ended = 0;
  n.end_pending = 0;
  n.prepare_after_finish = 0;
  n.prepare_done = 0;
  n.mark = -1;
  n.frame_bytes = 0;
  n.frames_played = 0;
  n.lead_in = 0;
  n.lead_in_pending = 1;
  n.device_time = math::TruncateToInt32Saturated(double(SoundMgrDeviceSeconds() * kSoundFixedScale));
}

uint32_t SoundOutSegmentNodeDelete(uint32_t node, uint32_t flags) {
  Seg(node).node.vtable = g_sound_out_segment_node_table.address();
  SoundOutObjInitVtable(node);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(node);
  return node;
}

uint32_t SoundOutSegmentNodeInit(uint32_t node, uint32_t format) {
  const uint32_t taken = SoundOutObjAcceptFormat(node, format);
  if (taken == 0) return 0;
  SoundOutSegmentNode& n = Seg(node);
  // The common step has already accepted the format when the sample size is checked, so a refusal
  // here leaves frame_bytes unset by this call. A stereo frame takes 2 * 2 = 4 bytes.
  if (n.node.format.bits != kSoundOutSampleBits16) return 0;
  n.frame_bytes = uint32_t(n.node.format.channels) * 2;
  return taken;
}

int32_t SoundOutSegmentNodeAttach(uint32_t node, uint32_t source) {
  bridge::GuestStackFrame frame;
  auto format = frame.Local<SoundOutFormat>();
  SoundOutNodeGetFormat(source, format.address());
  SoundOutSegmentNode& n = Seg(node);
  const SoundOutFormat& own = n.node.format;
  if (format->code != kSoundOutFormatPcm16 || format->bits != own.bits || format->channels != own.channels ||
      format->rate != own.rate) {
    return -1;
  }
  n.source = source;
  // This matters only while lead_in_pending is set. A source attached in mid-play finds it clear,
  // so the played count runs on without a second latency wait.
  n.lead_in = DelayFrames(n);
  return 0;
}

uint32_t SoundOutSegmentNodeDetach(uint32_t node, uint32_t) {
  SoundOutSegmentNode& n = Seg(node);
  if (n.source == 0) return 0;
  n.source = 0;
  return 1;
}

// Only the source and the mark go; the callbacks, the counters and a pending end are kept.
void SoundOutSegmentNodeClear(uint32_t node) {
  SoundOutSegmentNode& n = Seg(node);
  n.source = 0;
  n.mark = -1;
}

uint32_t SoundOutSegmentNodeSameFormat(uint32_t node, uint32_t format) {
  const SoundOutFormat* f = core::GuestRecordOrNull<SoundOutFormat>(format);
  const SoundOutFormat& own = Seg(node).node.format;
  return f != nullptr && f->code == own.code && f->bits == own.bits && f->channels == own.channels &&
                 f->rate == own.rate
             ? 1
             : 0;
}

float SoundOutSegmentNodeTime(uint32_t node) {
  const SoundOutSegmentNode& n = Seg(node);
  if (n.delay_off != 0) return SoundTimeToFloat(kSoundFirstSpecialTime);
  if (n.node.hold_state == kSoundOutEnded) return kSoundEndMarker;
  return float(n.frames_played) / float(uint32_t(n.node.format.rate));
}

void SoundOutSegmentNodeSetOnEnd(uint32_t node, uint32_t routine, uint32_t context) {
  Seg(node).on_end = routine;
  Seg(node).on_end_context = context;
}
void SoundOutSegmentNodeSetOnStop(uint32_t node, uint32_t routine, uint32_t context) {
  Seg(node).on_stop = routine;
  Seg(node).on_stop_context = context;
}
void SoundOutSegmentNodeSetOnPrepare(uint32_t node, uint32_t routine, uint32_t context) {
  Seg(node).on_prepare = routine;
  Seg(node).on_prepare_context = context;
}
void SoundOutSegmentNodeSetOnFinish(uint32_t node, uint32_t routine, uint32_t context) {
  Seg(node).on_finish = routine;
  Seg(node).on_finish_context = context;
}

void SoundOutSegmentNodeStart(uint32_t node, int32_t length, uint32_t argument) {
  SoundOutSegmentNode& n = Seg(node);
  n.timed_running = 1;
  n.timed_requested = 0;
  n.start_argument = argument;
  // A length of 0x8000 (half a second) at 48000 gives 24000 frames.
  n.timed_length = FixedMul16(int32_t(uint32_t(n.node.format.rate)), length);
}

int32_t SoundOutSegmentNodePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  SoundOutSegmentNode& n = Seg(node);
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  if (n.node.hold_state == kSoundOutEnded) {
    out = 0;
    return kSoundOutPullEnded;
  }
  if (n.node.hold_state == kSoundOutHeld) {
    out = 0;
    return kSoundOutPullHeld;
  }
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t asked = r.frames;
  const uint32_t destination = r.destination;
  uint32_t total = 0;
  uint32_t remaining = asked;
  int32_t status = kSoundOutPullEnded;
  bridge::GuestStackFrame frame;
  auto local = frame.Local<SoundOutPullRequest>();
  auto delivered = frame.Local<be<uint32_t>>();
  *delivered = 0;
  bool last_empty = false;
  while (remaining != 0) {
    // Checked on every turn because the callbacks run inside the loop and may detach or replace
    // the source.
    if (n.source_ended != 0 || n.source == 0) break;
    local->frames = remaining;
    // Later turns write behind the frames already delivered: after 100 stereo frames the address
    // is 400 bytes further on.
    local->destination = destination + total * uint32_t(n.frame_bytes);
    status = SoundOutCallPull(n.source, local.address(), delivered.address(), node);
    ReactToStatus(n, status);
    // A source may not claim more than it was asked for.
    const uint32_t got = std::min<uint32_t>(*delivered, remaining);
    total += got;
    remaining -= got;
    if (status == kSoundOutPullError || status == kSoundOutPullStop) break;
    // A source that delivers nothing would be asked again for ever with lock B held: an empty pull
    // is a short delivery. The one exception is the first empty pull at a segment end, after which
    // the source plays the next segment.
    if (got == 0) {
      const bool segment_end = status == kSoundOutPullSegmentEnd || status == kSoundOutPullSegmentEndB;
      if (!segment_end || last_empty) break;
    }
    last_empty = got == 0;
  }
  // Counting comes before the timed play's check, which resets the counters; the other way round,
  // this pull's frames would be taken off the fresh lead-in.
  CountPlayed(n, int32_t(total), int32_t(asked));
  out = total;
  AdvanceTimedPlay(n, int32_t(asked));
  // The source has run out but its end is not yet heard, so the requester gets the stop status in
  // place of the ended one.
  return status == kSoundOutPullEnded && n.end_pending != 0 ? kSoundOutPullStop : status;
}

}  // namespace tarn::sound
