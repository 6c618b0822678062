#include "game/sound/manager/sound_play_records.h"

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_node_types_2_5.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

constexpr int32_t kLevelFloor = -0x600000;
constexpr uint32_t kReportChannel = 29;

bridge::PlacedGuestGlobal<SoundPlayRecord[kSoundPlayRecordPoolSize]> g_sound_play_records{"sound.play_records"};

const SoundDescription* Head(uint32_t description) {
  return core::GuestRecordOrNull<SoundDescription>(description);
}

bool Playable(const SoundDescription* d) {
  return d != nullptr && (d->type == kSoundDescTypeStream || d->type == kSoundDescTypeMultiTrack ||
                          d->type == kSoundDescTypeSilence);
}

int32_t FlooredSum(int32_t level, int32_t offset) {
  const int64_t sum = int64_t(level) + offset;
  return sum < kLevelFloor ? kLevelFloor : sum > INT32_MAX ? INT32_MAX : int32_t(sum);
}

bool Live(const SoundPlayRecord* r) { return r != nullptr && r->released == 0 && r->active != 0; }

void Report(const char* what, uint32_t description) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound play record: {} (description {:08X})", what, description);
  SoundSlotFlagSettle(kReportChannel);
}

}  // namespace

SoundPlayRecord* SoundPlayRecordAt(uint32_t record) {
  const uint32_t base = g_sound_play_records.address();
  const uint32_t bytes = sizeof(SoundPlayRecord) * kSoundPlayRecordPoolSize;
  if (base == 0 || record < base || record - base >= bytes || (record - base) % sizeof(SoundPlayRecord) != 0) {
    return nullptr;
  }
  SoundPlayRecord& r = (*g_sound_play_records)[(record - base) / sizeof(SoundPlayRecord)];
  return r.in_use != 0 ? &r : nullptr;
}

uint32_t SoundPlayRecordsInUse() {
  uint32_t n = 0;
  for (const SoundPlayRecord& r : *g_sound_play_records) n += r.in_use != 0 ? 1 : 0;
  return n;
}

float SoundNodeTypeDispatchB(uint32_t description) {
  const SoundDescription* d = Head(description);
  if (d == nullptr || d->type == 0 || d->type > kSoundDescTypeLast) {
    Report("no length for this type", description);
    return 0.0f;
  }
  // A type-5 object here is the manager's definition (a playlist node): its float property.
  if (d->type == kSoundDescTypeSequence) return SoundMgrType5Float(description);
  // A type-6 sound whose tracks are present is measured from its first track.
  if (d->type == kSoundDescTypeMultiTrack && core::GuestRecordOrNull<SoundTrackEntry>(d->entries) != nullptr) {
    return SoundNodeRatioType6(description);
  }
  return d->length;
}

float SoundReadTimeField(uint32_t record) { return core::GuestRef<be<float>>(record + 20); }

uint32_t SoundPlayRecordStart(uint32_t parent, uint32_t description, uint32_t, uint32_t params, uint32_t, uint32_t,
                              uint32_t user, uint32_t) {
  const SoundDescription* d = Head(description);
  if (!Playable(d) || d->ready == 0) {
    Report("no voice for a description that is not ready or not playable", description);
    return kSoundNoPlayRecord;
  }
  const SoundDescription* p = Head(parent);
  int32_t level = core::GuestRef<SoundOutSettingsBlock>(params).level;
  if (p != nullptr) level = FlooredSum(level, p->level_offset);
  level = FlooredSum(level, d->level_offset);
  for (uint32_t i = 0; i < kSoundPlayRecordPoolSize; ++i) {
    SoundPlayRecord& r = (*g_sound_play_records)[i];
    if (r.in_use != 0) continue;
    r = SoundPlayRecord{};
    r.in_use = 1;
    r.active = 1;
    r.description = description;
    r.user = user;
    const uint32_t address = g_sound_play_records.address() + i * uint32_t(sizeof(SoundPlayRecord));
    core::LeastFormCallRecord("SoundPlayRecordStart", description, uint32_t(level), user);
    return address;
  }
  Report("every play record is in use", description);
  return kSoundNoPlayRecord;
}

uint32_t SoundPlayRecordUpdate(uint32_t record, uint32_t params, uint32_t) {
  SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (r == nullptr || r->released != 0) return 0;
  if (r->active == 0) {
    r->released = 1;
    r->in_use = 0;
    return 0;
  }
  const SoundDescription* d = Head(r->description);
  const int32_t offset = d != nullptr ? int32_t(d->level_offset) : 0;
  const int32_t level = FlooredSum(core::GuestRef<SoundOutSettingsBlock>(params).level, offset);
  core::LeastFormCallRecord("SoundPlayRecordUpdate", record, uint32_t(level));
  return 1;
}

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
  if (next == nullptr || next->ready == 0) {
    Report("the next description is not ready", description);
    return 0;
  }
  if (now->type == kSoundDescTypeMultiTrack && next->type == kSoundDescTypeMultiTrack &&
      core::GuestRef<SoundDescription>(current).mix_table_id !=
          core::GuestRef<SoundDescription>(description).mix_table_id) {
    Report("the next description has another mix table", description);
  }
  core::LeastFormCallRecord("SoundPlayRecordQueueNext", record, description);
  return 1;
}

void SoundPlayRecordRelease(uint32_t record) {
  SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (r == nullptr || r->released != 0) return;
  core::LeastFormCallRecord("SoundPlayRecordRelease", record);
  r->released = 1;
  r->in_use = 0;
}

void SoundPlayRecordPause(uint32_t record) {
  SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (!Live(r)) return;
  r->paused = 1;
  core::LeastFormCallRecord("SoundPlayRecordPause", record);
}

void SoundPlayRecordResume(uint32_t record) {
  SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (!Live(r)) return;
  r->paused = 0;
  core::LeastFormCallRecord("SoundPlayRecordResume", record);
}

float SoundPlayRecordTime(uint32_t record) {
  const SoundPlayRecord* r = SoundPlayRecordAt(record);
  return Live(r) ? float(r->time) : kSoundUnsetMarker;
}

// The node types' command handlers come with the manager's voices; a live record accepts.
int32_t SoundPlayRecordCommand(uint32_t record, uint32_t argument) {
  const SoundPlayRecord* r = SoundPlayRecordAt(record);
  core::LeastFormCallRecord("SoundPlayRecordCommand", record, core::GuestRef<be<uint32_t>>(argument));
  return Live(r) ? 1 : 0;
}

int32_t SoundPlayRecordEntryDone(uint32_t record, uint32_t info) {
  const SoundPlayRecord* r = SoundPlayRecordAt(record);
  if (!Live(r)) return 0;
  core::LeastFormCallRecord("SoundPlayRecordEntryDone", record, core::GuestRef<be<uint32_t>>(info),
                            core::GuestRef<be<uint32_t>>(info + 4));
  return 1;
}

// The manager's outputs reach their nodes' ramps once output nodes are listed with it; each
// broadcast is recorded as (target, duration, curve) and (track, id).
void SoundStemBroadcast(int32_t target, int32_t duration, int32_t curve, uint32_t track, uint32_t id) {
  const SoundLockBScope held;
  if (!held) return;
  core::LeastFormCallRecord("SoundStemBroadcast", uint32_t(target), uint32_t(duration), uint32_t(curve));
  core::LeastFormCallRecord("SoundStemBroadcastTrack", track, id);
}

}  // namespace tarn::sound
