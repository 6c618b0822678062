/*
 * Plays silence of a given length by accounting time instead of writing samples. A node turns its
 * description's length into frames at its own format rate and creates one voice, which keeps the
 * length and the elapsed time in engine time. Each read moves the elapsed time on, counts down an
 * optional mark, and reports running, near the end or ended through its status. The node's time,
 * pause, resume and mark calls go straight to that voice, and do nothing or give a neutral result
 * when there is none. The class tables must be filled before the first node or voice is created.
 */
#include "game/sound/voices/sound_silence.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestFieldAddress;
using core::GuestRecordOrNull;
using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_silence_voice_table{"sound.silence_voice_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_silence_node_table{"sound.silence_node_table"};

TARN_GUEST_FUNCTION(SoundSilenceVoiceSetPosition);
TARN_GUEST_FUNCTION(SoundSilenceVoiceGetTime);
TARN_GUEST_FUNCTION(SoundSilenceVoiceRead);
TARN_GUEST_FUNCTION(SoundSilenceVoiceDestroy);
TARN_GUEST_FUNCTION(SoundSilenceVoicePauseUnlessEnded);
TARN_GUEST_FUNCTION(SoundSilenceVoiceResumeUnlessEnded);
TARN_GUEST_FUNCTION(SoundSilenceVoiceSetMark);
TARN_GUEST_FUNCTION(SoundSilenceVoiceClearMark);
TARN_GUEST_FUNCTION(SoundSilenceNodeDestroy);
TARN_GUEST_FUNCTION(SoundSilenceNodeSwitch);
TARN_GUEST_FUNCTION(SoundSilenceNodeReportsOne);
TARN_GUEST_FUNCTION(SoundSilenceNodeGetTime);
TARN_GUEST_FUNCTION(SoundSilenceNodeForwardToVoice);
TARN_GUEST_FUNCTION(SoundSilenceNodeGainPair);
TARN_GUEST_FUNCTION(SoundSilenceNodeSetMark);
TARN_GUEST_FUNCTION(SoundSilenceNodeClearMark);
TARN_GUEST_FUNCTION(SoundSilenceNodePause);
TARN_GUEST_FUNCTION(SoundSilenceNodeResume);
TARN_GUEST_FUNCTION(SoundSilenceNodeTrackOutput);

// Each table starts as a full copy of its base table and then has slots replaced, so the base
// tables must be filled first; otherwise the slots not named here would keep whatever the base
// held at the time. The copy must also come before the replacements, or it would overwrite them.
void SoundSilenceTablesStaticInit() {
  SoundOutClassTable& v = *g_sound_silence_voice_table;
  v = *g_sound_out_node_table;
  v.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  v.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  v.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundStageInitialise);
  v.slots[kSoundOutSlotSetPosition] = TARN_GUEST_ADDRESS(SoundSilenceVoiceSetPosition);
  v.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundSilenceVoiceGetTime);
  v.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundSilenceVoiceRead);
  // The owner's end poll asks every stream's last stage; silence ends when its length is used up.
  v.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundOutNodeIsEnded);
  v.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundSilenceVoiceDestroy);
  v.slots[kSoundSilenceSlotPauseUnlessEnded] = TARN_GUEST_ADDRESS(SoundSilenceVoicePauseUnlessEnded);
  v.slots[kSoundSilenceSlotResumeUnlessEnded] = TARN_GUEST_ADDRESS(SoundSilenceVoiceResumeUnlessEnded);
  v.slots[kSoundSilenceSlotSetMark] = TARN_GUEST_ADDRESS(SoundSilenceVoiceSetMark);
  v.slots[kSoundSilenceSlotClearMark] = TARN_GUEST_ADDRESS(SoundSilenceVoiceClearMark);

  SoundOutClassTable& n = *g_sound_silence_node_table;
  n = *g_sound_out_segment_voice_table;
  n.slots[kSoundNodeSlotDestroy] = TARN_GUEST_ADDRESS(SoundSilenceNodeDestroy);
  n.slots[kSoundNodeSlotSupportsFormat] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  n.slots[kSoundNodeSlotAcceptsFormat] = TARN_GUEST_ADDRESS(SoundOutVoiceBaseSetFormat);
  n.slots[kSoundNodeSlotPause] = TARN_GUEST_ADDRESS(SoundSilenceNodePause);
  n.slots[kSoundNodeSlotResume] = TARN_GUEST_ADDRESS(SoundSilenceNodeResume);
  n.slots[kSoundNodeSlotGetTime] = TARN_GUEST_ADDRESS(SoundSilenceNodeGetTime);
  n.slots[kSoundNodeSlotGainPair] = TARN_GUEST_ADDRESS(SoundSilenceNodeGainPair);
  n.slots[kSoundNodeSlotTrackOutput] = TARN_GUEST_ADDRESS(SoundSilenceNodeTrackOutput);
  n.slots[kSoundNodeSlotSwitch] = TARN_GUEST_ADDRESS(SoundSilenceNodeSwitch);
  n.slots[kSoundNodeSlotForwardToVoice] = TARN_GUEST_ADDRESS(SoundSilenceNodeForwardToVoice);
  n.slots[kSoundNodeSlotReportsOne] = TARN_GUEST_ADDRESS(SoundSilenceNodeReportsOne);
  n.slots[kSoundNodeSlotSetMark] = TARN_GUEST_ADDRESS(SoundSilenceNodeSetMark);
  n.slots[kSoundNodeSlotClearMark] = TARN_GUEST_ADDRESS(SoundSilenceNodeClearMark);
}
TARN_GUEST_FUNCTION(SoundSilenceTablesStaticInit);

namespace {

SoundSilenceVoice& Voice(uint32_t voice) { return GuestRef<SoundSilenceVoice>(voice); }
SoundSilenceNode& Node(uint32_t node) { return GuestRef<SoundSilenceNode>(node); }

// Engine time sums in 64 bits, held to 32: a request (or a mark) far past the end must not wrap
// into time still left.
int32_t Held(int64_t t) {
  return int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

}  // namespace

// Builds the voice completely before publishing it: slot is written only on the last step, and
// each failure after the allocation destroys the voice and returns -1. The mark, elapsed time and
// near-end flag start at zero, so reading begins at the start of the silence.
int32_t SoundSilenceVoiceCreate(uint32_t slot, uint32_t format, uint32_t length, uint32_t sample_rate) {
  const uint32_t voice = SoundHeapAlloc(sizeof(SoundSilenceVoice));
  if (voice == 0) return -1;
  SoundOutObjCtor(voice);
  SoundSilenceVoice& v = Voice(voice);
  v.stage.vtable = g_sound_silence_voice_table.address();
  v.mark_active = 0;
  v.near_end_reported = 0;
  v.mark_left = 0;
  v.length_time = 0;
  v.elapsed = 0;
  v.sample_rate = 0;
  v.near_end_threshold = kSoundSilenceNearEndThreshold;
  if (SoundOutCallInit(voice, format) == 0) {
    SoundSilenceVoiceDestroy(voice, kSoundOutDeleteFree);
    return -1;
  }
  // SoundSilenceVoiceSetLength converts frames to time with this rate, so it has to be stored
  // first.
  v.sample_rate = sample_rate;
  if (SoundSilenceVoiceSetLength(voice, length) != 1) {
    SoundSilenceVoiceDestroy(voice, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = voice;
  return 0;
}

// Converts the frame count to engine time, where 0x10000 is one second: 24000 frames at a rate of
// 48000 give 0x8000. Only the length changes; elapsed time, state and mark stay as they were. With
// 0 frames the old length is kept.
uint32_t SoundSilenceVoiceSetLength(uint32_t voice, uint32_t length) {
  const int32_t frames = GuestRef<SoundSilenceLength>(length).frames;
  if (frames == 0) return 0;
  SoundSilenceVoice& v = Voice(voice);
  v.length_time = SoundScaledRatioToInt(frames, int32_t(uint32_t(v.sample_rate)));
  return 1;
}

// Moves only the clock. The value is not checked against the length, so a position past the end
// makes the next running read end with 0 frames. An ended voice stays ended, and a near-end report
// already given is not armed again by moving back.
void SoundSilenceVoiceSetPosition(uint32_t voice, int32_t time) { Voice(voice).elapsed = time; }

float SoundSilenceVoiceGetTime(uint32_t voice) {
  const SoundSilenceVoice& v = Voice(voice);
  // The state is tested rather than elapsed, because a later SetPosition can overwrite the ended
  // value stored there.
  if (v.stage.hold_state == kSoundOutEnded) return kSoundEndMarker;
  return SoundTimeToFloat(v.elapsed);
}

// Advances the clock by the time the requested frames last and answers with a status; frames_out
// is written on each path. A voice that is not running reports 0 frames and its clock and mark
// stand still.
int32_t SoundSilenceVoiceRead(uint32_t voice, uint32_t request, uint32_t frames_out, uint32_t) {
  SoundSilenceVoice& v = Voice(voice);
  be<uint32_t>& out = GuestRef<be<uint32_t>>(frames_out);
  const uint32_t state = v.stage.hold_state;
  if (state != kSoundOutFlowing) {
    out = 0;
    return state == kSoundOutHeld ? kSoundOutPullHeld : state == kSoundOutEnded ? kSoundOutPullEnded
                                                                                 : kSoundOutPullError;
  }
  const uint32_t frames = GuestRef<SoundOutPullRequest>(request).frames;
  // The request is converted at the stage's format rate but the length was converted at
  // sample_rate. The two must agree for the end to fall on the right frame;
  // SoundSilenceNodeCreateVoice passes one rate for both.
  const int32_t rate = int32_t(uint32_t(v.stage.format.rate));
  const int32_t step = SoundScaledRatioToInt(int32_t(frames), rate);
  const int32_t length = v.length_time;
  const int64_t reached = int64_t(int32_t(v.elapsed)) + step;
  // The test is strict, so a request that lands exactly on the end still counts as running and the
  // next non-empty one ends the voice with 0 frames. Example at rate 48000: length 0x10000,
  // elapsed 0xC000 and 24000 frames asked give a step of 0x8000 and reach 0x14000, past the end.
  // The 0x4000 left is 12000 frames.
  if (int64_t(length) < reached) {
    // What was left, in frames; never more than asked nor below none, whatever the position.
    const int32_t left = FixedMul16(Held(int64_t(length) - int32_t(v.elapsed)), rate);
    out = uint32_t(std::clamp<int64_t>(left, 0, frames));
    v.stage.hold_state = kSoundOutEnded;
    v.elapsed = kSoundSilenceEndedTime;
    v.near_end_reported = 0;
    return kSoundSilenceLengthEnded;
  }
  v.elapsed = Held(reached);
  if (v.mark_active != 0) {
    // The mark holds the time still to go, not a position, so it shrinks by the same step as the
    // clock grows. It switches itself off at zero or below. The read that ends the voice returns
    // earlier and does not count it down.
    v.mark_left = Held(int64_t(int32_t(v.mark_left)) - step);
    if (v.mark_left <= 0) v.mark_active = 0;
  }
  out = frames;
  // Uses the clock after this request. With length 0x10000 and the threshold 0x8000, reaching
  // 0x8000 leaves exactly the threshold and reports nothing; the next step forward does. The flag
  // keeps the report to one, and the request is still answered in full.
  if (int64_t(length) - int32_t(v.elapsed) < int32_t(v.near_end_threshold) && v.near_end_reported == 0) {
    v.near_end_reported = 1;
    return kSoundSilenceNearEnd;
  }
  return kSoundOutPullSilence;
}

// Memory is freed only when the flag asks for it. The address is returned in both cases, so after
// a free it must not be used to reach the object.
uint32_t SoundSilenceVoiceDestroy(uint32_t voice, uint32_t flags) {
  SoundOutObjInitVtable(voice);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(voice);
  return voice;
}

// Holding the state is enough to stop time, because SoundSilenceVoiceRead leaves before touching
// the clock. Ended is final for both pause and resume: they return 0 and change nothing.
uint32_t SoundSilenceVoicePauseUnlessEnded(uint32_t voice) {
  SoundSilenceVoice& v = Voice(voice);
  if (v.stage.hold_state == kSoundOutEnded) return 0;
  v.stage.hold_state = kSoundOutHeld;
  return 1;
}

uint32_t SoundSilenceVoiceResumeUnlessEnded(uint32_t voice) {
  SoundSilenceVoice& v = Voice(voice);
  if (v.stage.hold_state == kSoundOutEnded) return 0;
  v.stage.hold_state = kSoundOutFlowing;
  return 1;
}

// value is the engine time from now until the mark, replacing any mark still running. A value of
// zero or less is dropped by the next running read that stays within the length.
void SoundSilenceVoiceSetMark(uint32_t voice, int32_t value) {
  SoundSilenceVoice& v = Voice(voice);
  v.mark_left = value;
  v.mark_active = 1;
}

void SoundSilenceVoiceClearMark(uint32_t voice) { Voice(voice).mark_active = 0; }

// The description is checked before anything is allocated. After that each failure goes through
// SoundSilenceNodeDestroy, and slot is written only when the node has both its format and its
// voice.
int32_t SoundSilenceNodeCreate(uint32_t slot, uint32_t format, uint32_t description_slot, uint32_t) {
  const be<uint32_t>* held = GuestRecordOrNull<be<uint32_t>>(description_slot);
  if (held == nullptr || *held == 0) return -1;
  const uint32_t node = SoundHeapAlloc(sizeof(SoundSilenceNode));
  if (node == 0) return -1;
  SoundOutSegmentVoiceCtor(node, 1);
  SoundSilenceNode& n = Node(node);
  n.node.base.vtable = g_sound_silence_node_table.address();
  // SoundSilenceNodeDestroy releases any nonzero voice, so this must be cleared before the first
  // failure path can reach it.
  n.voice = 0;
  if (SoundOutVoiceBaseSetFormat(node, format) == 0) {
    SoundSilenceNodeDestroy(node, kSoundOutDeleteFree);
    return -1;
  }
  // SoundSilenceNodeCreateVoice reads the description from here and the rate and channels from the
  // format taken above, so both must be in place before it runs.
  n.node.base.sound_ref = uint32_t(*held);
  if (SoundSilenceNodeCreateVoice(node) == 0) {
    SoundSilenceNodeDestroy(node, kSoundOutDeleteFree);
    return -1;
  }
  // The node family's ApplyParams, which this node inherits, has nothing to apply to silence.
  GuestRef<be<uint32_t>>(slot) = node;
  return 0;
}
TARN_GUEST_FUNCTION(SoundSilenceNodeCreate);

// Success is judged by the voice field, not by the status of SoundSilenceVoiceCreate. The field
// must therefore be 0 on entry: a failed creation leaves it untouched, and an old value would pass
// for a new voice.
uint32_t SoundSilenceNodeCreateVoice(uint32_t node) {
  SoundSilenceNode& n = Node(node);
  const SoundMgrNodeType8* d = GuestRecordOrNull<SoundMgrNodeType8>(n.node.base.sound_ref);
  if (d == nullptr) return 0;
  const uint32_t rate = n.node.base.format.rate;
  // The callee takes guest addresses, so the format and length records are built in a guest stack
  // frame.
  bridge::GuestStackFrame frame;
  auto format = frame.Local<SoundOutFormat>();
  format->code = kSoundOutFormatPcm16;
  format->bits = kSoundOutSampleBits16;
  format->channels = uint32_t(n.node.base.format.channels);
  format->rate = rate;
  auto length = frame.Local<SoundSilenceLength>();
  // Single precision, truncated to 64 bits with saturation; the low 32 bits are the count.
  const float frames = float(d->length) * float(rate);
  length->frames = int32_t(uint32_t(uint64_t(math::TruncateToInt64Saturated(double(frames)))));
  SoundSilenceVoiceCreate(GuestFieldAddress<SoundSilenceNode>(node, n.voice), format.address(), length.address(),
                          rate);
  return n.voice != 0 ? 1 : 0;
}

// Also serves as the way back out of a half-made node, which is why a node without a voice is
// accepted. The voice is released before the base destructor runs.
uint32_t SoundSilenceNodeDestroy(uint32_t node, uint32_t flags) {
  SoundSilenceNode& n = Node(node);
  n.node.base.vtable = g_sound_silence_node_table.address();
  if (n.voice != 0) SoundReleaseObjectRef(GuestFieldAddress<SoundSilenceNode>(node, n.voice));
  SoundOutSegmentVoiceDtor(node);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(node);
  return node;
}

// The old voice goes before the new description is known to be usable, so a failed switch leaves a
// node with no voice rather than the previous silence. The new voice starts from zero; the old
// one's elapsed time and mark are not carried over.
uint32_t SoundSilenceNodeSwitch(uint32_t node, uint32_t, uint32_t description_slot) {
  SoundSilenceNode& n = Node(node);
  if (n.voice != 0) SoundReleaseObjectRef(GuestFieldAddress<SoundSilenceNode>(node, n.voice));
  const be<uint32_t>* held = GuestRecordOrNull<be<uint32_t>>(description_slot);
  n.node.base.sound_ref = held == nullptr ? 0u : uint32_t(*held);
  return SoundSilenceNodeCreateVoice(node);
}

uint32_t SoundSilenceNodeReportsOne(uint32_t) { return 1; }

// Gives one of three results: the unset marker without a voice, the end marker once the voice has
// ended, otherwise the elapsed time.
float SoundSilenceNodeGetTime(uint32_t node) {
  const uint32_t voice = Node(node).voice;
  return voice == 0 ? kSoundUnsetMarker : SoundSilenceVoiceGetTime(voice);
}

// Calls the voice's query slot through its class table. Both a node without a voice and an empty
// slot give 0, so 0 does not tell them apart from a query that answered 0.
uint32_t SoundSilenceNodeForwardToVoice(uint32_t node, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t voice = Node(node).voice;
  if (voice == 0) return 0;
  const uint32_t target = SoundOutSlotTarget(voice, kSoundOutSlotQuery);
  return target ? bridge::GuestInvoke<uint32_t>(target, voice, a, b, c) : 0;
}

// Both outputs get the same fixed value whether or not there is a voice.
void SoundSilenceNodeGainPair(uint32_t, uint32_t first, uint32_t second) {
  GuestRef<be<uint32_t>>(first) = 0x10000u;
  GuestRef<be<uint32_t>>(second) = 0x10000u;
}

// The owner does not mark, pause or resume a node left without a voice; such calls do nothing.
void SoundSilenceNodeSetMark(uint32_t node, int32_t value) {
  const uint32_t voice = Node(node).voice;
  if (voice != 0) SoundSilenceVoiceSetMark(voice, value);
}

void SoundSilenceNodeClearMark(uint32_t node) {
  const uint32_t voice = Node(node).voice;
  if (voice != 0) SoundSilenceVoiceClearMark(voice);
}

// 0 means either that there is no voice or that it has already ended.
uint32_t SoundSilenceNodePause(uint32_t node) {
  const uint32_t voice = Node(node).voice;
  return voice == 0 ? 0u : SoundSilenceVoicePauseUnlessEnded(voice);
}

uint32_t SoundSilenceNodeResume(uint32_t node) {
  const uint32_t voice = Node(node).voice;
  return voice == 0 ? 0u : SoundSilenceVoiceResumeUnlessEnded(voice);
}

// There is a single output, so the track number is ignored; the result is 0 without a voice.
uint32_t SoundSilenceNodeTrackOutput(uint32_t node, uint32_t) { return Node(node).voice; }

}  // namespace tarn::sound
