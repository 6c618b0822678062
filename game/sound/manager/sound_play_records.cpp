/*
 * Plays descriptions through a fixed pool of records in guest memory, each tying one description
 * to one output voice. SoundPlayRecordStart claims a free record, has the node factory make the
 * voice and returns the record's guest address, which the later calls turn back into a record with
 * SoundPlayRecordAt. Update, pause, resume, queueing and time queries reach the voice through its
 * node slots. A record ends by release, or by an update that finds it inactive or gets no
 * parameters; its voice is then deleted and the entry can be claimed again.
 */
#include "game/sound/manager/sound_play_records.h"

#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_node_types_2_5.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

// As a 16.16 value this is -96, the lowest level that FlooredSum returns.
constexpr int32_t kLevelFloor = -0x600000;
constexpr uint32_t kReportChannel = 29;

bridge::PlacedGuestGlobal<SoundPlayRecord[kSoundPlayRecordPoolSize]> g_sound_play_records{"sound.play_records"};
// The output format of every track of a play record's node: the manager's mixing format.
bridge::PlacedGuestGlobal<SoundOutFormat[kSoundMaxTracks]> g_sound_play_record_formats{"sound.play_record_formats"};

const SoundDescription* Head(uint32_t description) {
  return core::GuestRecordOrNull<SoundDescription>(description);
}

// These three types are the ones a voice can be started for or queued behind; a null description
// is simply not playable.
bool Playable(const SoundDescription* d) {
  return d != nullptr && (d->h.type == kSoundDescTypeStream || d->h.type == kSoundDescTypeMultiTrack ||
                          d->h.type == kSoundDescTypeSilence);
}

// The sum is taken in 64 bits so that it cannot wrap before it is clamped. For example -80 and -32
// in 16.16 give -112, which becomes -96.
int32_t FlooredSum(int32_t level, int32_t offset) {
  const int64_t sum = int64_t(level) + offset;
  return sum < kLevelFloor ? kLevelFloor : sum > INT32_MAX ? INT32_MAX : int32_t(sum);
}

// Null is accepted, so the result of SoundPlayRecordAt can be passed in directly. The active flag
// is set only once a voice exists.
bool Live(const SoundPlayRecord* r) { return r != nullptr && r->released == 0 && r->active != 0; }

// Guest code needs a 32-bit guest address, so the host pointer is turned into an index and scaled
// from the pool's guest base. r must point into the pool.
uint32_t RecordAddress(const SoundPlayRecord* r) {
  return g_sound_play_records.address() + uint32_t(r - &(*g_sound_play_records)[0]) * uint32_t(sizeof(SoundPlayRecord));
}

// word must be a field of *r: its byte distance from the record's start carries over to the guest
// address.
uint32_t WordAddress(const SoundPlayRecord* r, const be<uint32_t>& word) {
  return RecordAddress(r) + uint32_t(reinterpret_cast<const uint8_t*>(&word) - reinterpret_cast<const uint8_t*>(r));
}

// The format the manager took from its device at start; the engine's own output format while
// it has none.
uint32_t Formats() {
  // The device format counts only when the manager has started and the rate is non-zero. Otherwise
  // the engine's fixed output values fill the array.
  const SoundEngineManager& m = core::GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress());
  const SoundOutFormat mixing = m.started != 0 && m.output_format.rate != 0
                                    ? m.output_format
                                    : SoundOutFormat{kSoundOutFormatPcm16, kSoundMgrOutputBits,
                                                     kSoundMgrOutputChannels, kSoundMgrOutputRate};
  for (SoundOutFormat& f : *g_sound_play_record_formats) f = mixing;
  return g_sound_play_record_formats.address();
}

// The type whose nodes the instance registry plays.
constexpr uint32_t kRegistryNodeType = 9;

// A node operation by slot; a node whose class leaves the slot out answers R's zero.
template <typename R = void, typename... Args>
R NodeCall(uint32_t node, uint32_t slot, Args... args) {
  // A missing slot and a real zero look alike to the caller; where the difference matters, the
  // slot has to be probed first, as SoundPlayRecordTime does.
  const uint32_t target = SoundOutSlotProbe(node, slot);
  if (target == 0) return R();
  return bridge::GuestInvoke<R>(target, node, args...);
}

// The parameters with the level replaced, in a frame the caller keeps while the node reads them.
uint32_t LevelledParams(bridge::GuestStackFrame& frame, uint32_t params, int32_t level) {
  // The copy leaves the caller's parameters untouched. Writing the sum back into them would add
  // the description's level again at each update that reuses the same record.
  auto copy = frame.Local<SoundPlayParams>();
  orvix::console::GuestMemcpy(copy.address(), params, sizeof(SoundPlayParams));
  core::GuestRef<SoundPlayParams>(copy.address()).level = level;
  return copy.address();
}

// A zero voice is skipped, so this also serves a start that failed. released stays 1 until the
// entry is claimed again, which keeps Live false.
void FreeRecord(SoundPlayRecord* r) {
  if (r->voice != 0) SoundOutVoiceCallDelete(r->voice, kSoundOutDeleteFree);
  r->voice = 0;
  r->released = 1;
  r->in_use = 0;
}

void Report(const char* what, uint32_t description) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound play record: {} (description {:08X})", what, description);
  SoundSlotFlagSettle(kReportChannel);
}

}  // namespace

SoundPlayRecord* SoundPlayRecordAt(uint32_t record) {
  const uint32_t base = g_sound_play_records.address();
  const uint32_t bytes = sizeof(SoundPlayRecord) * kSoundPlayRecordPoolSize;
  // An address inside the pool must also fall on a record's start. The test for record < base
  // comes first because the unsigned difference would wrap.
  if (base == 0 || record < base || record - base >= bytes || (record - base) % sizeof(SoundPlayRecord) != 0) {
    return nullptr;
  }
  SoundPlayRecord& r = (*g_sound_play_records)[(record - base) / sizeof(SoundPlayRecord)];
  // A freed record is no longer found, but its address becomes valid again when a later start
  // claims the entry, so callers must drop it on release.
  return r.in_use != 0 ? &r : nullptr;
}

uint32_t SoundPlayRecordsInUse() {
  uint32_t n = 0;
  for (const SoundPlayRecord& r : *g_sound_play_records) n += r.in_use != 0 ? 1 : 0;
  return n;
}

// Returns the length of a description, from a place that depends on its type. A null description,
// type 0 or a type past the last one is reported and gives 0, while known types that keep no
// length give the unset marker.
float SoundNodeTypeDispatchB(uint32_t description) {
  const SoundDescription* d = Head(description);
  if (d == nullptr || d->h.type == 0 || d->h.type > kSoundDescTypeLast) {
    Report("no length for this type", description);
    return 0.0f;
  }
  switch (uint32_t(d->h.type)) {
    // A type-5 object here is the manager's definition (a playlist node): its float property.
    case kSoundDescTypeSequence: return SoundMgrType5Float(description);
    case kSoundNodeTypeLayer: return SoundLayerLength(description);
    // Its copy moved the record's length float to the sixth word.
    case kSoundDescTypeSilence: return SoundReadTimeField(description);
    // These containers keep no length: their word at the length's place is a count or a switch.
    case kSoundNodeTypeSequence:
    case kSoundNodeTypeSwitch:
    case kSoundNodeTypeRandom:
    case kRegistryNodeType: return kSoundUnsetMarker;
    default: break;
  }
  // A type-6 sound whose tracks are present is measured from its first track.
  if (d->h.type == kSoundDescTypeMultiTrack && core::GuestRecordOrNull<SoundTrackEntry>(d->entries) != nullptr) {
    // Without a track array there is nothing to measure, and the sound falls through to its own
    // length field.
    return SoundNodeRatioType6(description);
  }
  return d->length;
}

// Byte 20 is word index 5. The record is read without a null test, so it must be a valid address;
// SoundNodeTypeDispatchB has tested it before calling.
float SoundReadTimeField(uint32_t record) { return core::GuestRef<be<float>>(record + 20); }

// Returns the new record's guest address, or kSoundNoPlayRecord when the description, the
// parameters, the pool or the factory fails. parent may be 0 and then adds no level; the unnamed
// arguments are ignored.
uint32_t SoundPlayRecordStart(uint32_t parent, uint32_t description, uint32_t, uint32_t params, uint32_t, uint32_t,
                              uint32_t user, uint32_t) {
  const SoundDescription* d = Head(description);
  if (!Playable(d) || d->h.payload == 0) {
    Report("no voice for a description that is not ready or not playable", description);
    return kSoundNoPlayRecord;
  }
  if (core::GuestRecordOrNull<SoundPlayParams>(params) == nullptr) return kSoundNoPlayRecord;
  const SoundDescription* p = Head(parent);
  int32_t level = core::GuestRef<SoundPlayParams>(params).level;
  // The floor applies after each addition, so the order matters: -80 with a parent at -80 stops at
  // -96, and a description at +10 then gives -86, not -150.
  if (p != nullptr) level = FlooredSum(level, p->h.level);
  level = FlooredSum(level, d->h.level);
  for (SoundPlayRecord& r : *g_sound_play_records) {
    if (r.in_use != 0) continue;
    // Wiping the entry also clears the released flag of its last use, which would otherwise keep
    // the new record from ever being live.
    r = SoundPlayRecord{};
    r.in_use = 1;
    r.description = description;
    r.user = user;
    // The node is given the address of this word and keeps reading it, so it must stay unchanged
    // while the voice exists.
    r.node_slot = description;
    bridge::GuestStackFrame frame;
    const uint32_t levelled = LevelledParams(frame, params, level);
    // The factory stores the voice through the address of r.voice. Both a non-zero result and a
    // voice of 0 count as failure.
    if (SoundOutVoiceCreateForNode(WordAddress(&r, r.voice), SoundMgrNodeSegment(description), Formats(),
                                   WordAddress(&r, r.node_slot), levelled) != 0 ||
        r.voice == 0) {
      // Cleared first so that FreeRecord does not try to delete a value left behind by a failed
      // factory call.
      r.voice = 0;
      FreeRecord(&r);
      Report("the node factory made no voice", description);
      return kSoundNoPlayRecord;
    }
    r.active = 1;
    return RecordAddress(&r);
  }
  Report("every play record is in use", description);
  return kSoundNoPlayRecord;
}

// Returns 1 while the record goes on playing. 0 means that it is gone, possibly freed by this very
// call, and its address must no longer be used.
uint32_t SoundPlayRecordUpdate(uint32_t record, uint32_t params, uint32_t) {
  SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (r == nullptr || r->released != 0) return 0;
  if (r->active == 0 || core::GuestRecordOrNull<SoundPlayParams>(params) == nullptr) {
    FreeRecord(r);
    return 0;
  }
  const SoundDescription* d = Head(r->description);
  const int32_t offset = d != nullptr ? int32_t(d->h.level) : 0;
  // The description's level is added afresh at each update, so params must hold the level without
  // it. No parent level is added here, unlike at start.
  const int32_t level = FlooredSum(core::GuestRef<SoundPlayParams>(params).level, offset);
  bridge::GuestStackFrame frame;
  NodeCall(r->voice, kSoundNodeSlotApplyParams, LevelledParams(frame, params, level), 0u);
  return 1;
}

// The new description is stored before any check, so later updates take their level from it even
// when the result is 0.
uint32_t SoundPlayRecordQueueNext(uint32_t record, uint32_t description) {
  SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (r == nullptr) return 0;
  const uint32_t current = r->description;
  r->description = description;
  const SoundDescription* now = Head(current);
  const SoundDescription* next = Head(description);
  if (!Playable(now)) {
    Report("the playing description takes no follower", current);
    return 0;
  }
  if (next == nullptr || next->h.payload == 0) {
    Report("the next description is not ready", description);
    return 0;
  }
  if (now->h.type == kSoundDescTypeMultiTrack && next->h.type == kSoundDescTypeMultiTrack &&
      now->mix_table_id != next->mix_table_id) {
    // Different mix tables are only reported; the request is still queued.
    Report("the next description has another mix table", description);
  }
  if (!Live(r)) return 0;
  // A node reads only requests of its own type; silence has none to read.
  const SoundDescription* made = Head(r->node_slot);
  const uint32_t request = SoundMgrNodeSegment(description);
  // The type is compared with that of node_slot, the description the voice was made for, because
  // r->description may by now hold one that was refused earlier.
  if (made == nullptr || made->h.type != next->h.type || request == 0) {
    Report("the voice takes no description of another type", description);
    return 0;
  }
  // The node keeps reading its own slot; the queued description goes in a slot of its own.
  r->queued_slot = description;
  // A node without the queue slot yields 0 through NodeCall, which reads as a refusal.
  return NodeCall<int32_t>(r->voice, kSoundNodeSlotQueueRequest, request, WordAddress(r, r->queued_slot)) != 0 ? 1u
                                                                                                             : 0u;
}

// A second release does nothing, because SoundPlayRecordAt no longer finds the freed record.
void SoundPlayRecordRelease(uint32_t record) {
  SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (r == nullptr || r->released != 0) return;
  FreeRecord(r);
}

void SoundPlayRecordPause(uint32_t record) {
  SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (!Live(r)) return;
  // The flag is set even when the node has no pause slot, in which case NodeCall does nothing.
  r->paused = 1;
  NodeCall(r->voice, kSoundNodeSlotPause);
}

void SoundPlayRecordResume(uint32_t record) {
  SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (!Live(r)) return;
  r->paused = 0;
  NodeCall(r->voice, kSoundNodeSlotResume);
}

float SoundPlayRecordTime(uint32_t record) {
  const SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (!Live(r)) return kSoundUnsetMarker;
  // NodeCall would return 0.0 for a missing slot, which could pass for the start of the sound; the
  // probe lets the unset marker be returned instead.
  return SoundOutSlotProbe(r->voice, kSoundNodeSlotGetTime) != 0 ? NodeCall<float>(r->voice, kSoundNodeSlotGetTime)
                                                                 : kSoundUnsetMarker;
}

// No node type of the voices carries a command handler: a live record accepts every command.
int32_t SoundPlayRecordCommand(uint32_t record, uint32_t) { return Live(SoundPlayRecordAt(record)) ? 1 : 0; }

// The manager takes an entry's advance words without a routine of its own: a live record accepts.
int32_t SoundPlayRecordEntryDone(uint32_t record, uint32_t) { return Live(SoundPlayRecordAt(record)) ? 1 : 0; }

void SoundStemBroadcast(int32_t target, int32_t duration, int32_t curve, uint32_t track, uint32_t id) {
  // The lock is held until the function returns and so covers the whole walk; if it cannot be had,
  // no voice gets the ramp.
  const SoundLockBScope held;
  if (!held) return;
  for (const SoundPlayRecord& r : *g_sound_play_records) {
    if (r.in_use == 0 || !Live(&r) || r.voice == 0) continue;
    // Every live voice receives the ramp. track and id are handed on unchanged and no record is
    // filtered by them here.
    NodeCall(r.voice, kSoundNodeSlotRampTrackOutput, target, duration, curve, track, id);
  }
}

}  // namespace tarn::sound
