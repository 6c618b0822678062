/*
 * Keeps a fixed-point level for each owner and for each key linked to an owner, and lets either
 * glide to a new value over time. Starting a ramp stores its start, target, length, curve and
 * timer. Nothing here advances on its own: an advancing read works out the value from the timer
 * and ends a ramp that has run out. Owners are elements of a shared handle map, and their links
 * hang off the element in a list. The float level functions at the end take lock A around the
 * fixed-point ones, which take no lock themselves. Owner callbacks can also fill the distance
 * records of a play block.
 */
#include "game/sound/core/sound_levels.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/console/guest_range.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportNoLink = 10;
constexpr int32_t kRampNone = 0;
constexpr int32_t kRampRising = 1;
constexpr int32_t kRampFalling = 2;
constexpr int32_t kDefaultTime = -0x10000;
// A link list longer than this loops; its walk is cut.
constexpr uint32_t kLinkWalkLimit = 4 * kSoundInstanceLimit;

// The owner's element, added with the defaults when missing; 0 when no node can be had.
uint32_t Element(int32_t owner) { return SoundHandleMapFindOrAddHandle(SoundHandleMapHeader(), owner); }

SoundObjectEntry& Entry(uint32_t element) { return GuestRef<SoundObjectEntry>(element); }
SoundLinkRecord& Link(uint32_t record) { return GuestRef<SoundLinkRecord>(record); }

void FreeTimer(be<uint32_t>& timer) {
  SoundHandleFree(timer);
  timer = kSoundNoTimer;
}

// Leaves the level, ramp_start and the timer alone; callers free the timer first.
void ClearObjectRamp(SoundObjectEntry& e) {
  e.ramp_word = 0;
  e.ramp_curve = 0;
  e.ramp_length = 0;
  e.ramp_state = kRampNone;
  e.ramp_offset = 0;
}

// Overwrites the timer handle without freeing it, so a live timer must be freed before this.
void ClearLinkRamp(SoundLinkRecord& r) {
  r.ramp_word = 0;
  r.ramp_timer = kSoundNoTimer;
  r.ramp_curve = 0;
  r.ramp_length = 0;
  r.ramp_state = kRampNone;
  r.ramp_offset = 0;
}

// The first link record of the key in the element's list, 0 for none.
uint32_t FindLink(uint32_t element, int32_t key) {
  uint32_t walked = 0;
  for (uint32_t r = Entry(element).first_link; r != 0; r = Link(r).next) {
    if (++walked > kLinkWalkLimit) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound links: the list of {:08X} loops; its walk is cut", element);
      return 0;
    }
    if (Link(r).key == key) return r;
  }
  return 0;
}

// A new record of the key at the end of the element's list; 0 (reported) when none can be had.
uint32_t AppendLink(uint32_t element, int32_t key) {
  const uint32_t record = SoundHeapAlloc(sizeof(SoundLinkRecord));
  if (record == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound links: no room for the link of key {}", key);
    SoundSlotFlagSettle(kReportNoLink);
    return 0;
  }
  // The zero fill ends the list at this record, as next is 0, and leaves its value and ramp at
  // rest. The absence of a timer has its own marker, set below.
  SoundMemFill(record, 0, sizeof(SoundLinkRecord));
  SoundObjectEntry& e = Entry(element);
  SoundLinkRecord& r = Link(record);
  r.previous = e.last_link;
  r.list = element + uint32_t(offsetof(SoundObjectEntry, first_link));
  if (e.first_link == 0) {
    e.first_link = record;
  } else {
    Link(e.last_link).next = record;
  }
  e.last_link = record;
  e.link_count = e.link_count + 1;
  r.key = key;
  r.ramp_timer = kSoundNoTimer;
  return record;
}

// The value reached along a ramp, or false once it has run its length.
bool RampValue(uint32_t timer, int32_t offset, int32_t length, int32_t curve, int32_t start, int32_t target,
               int32_t& value) {
  // The sum is made unsigned so that it wraps instead of overflowing a signed int. With length
  // 1000 and offset 0, an elapsed 300 gives the curve the ratio of 300 to 1000; at 1000 the ramp
  // is over and value is left untouched.
  const int32_t t = int32_t(uint32_t(SoundTimerElapsedInt(timer)) + uint32_t(offset));
  if (t >= length) return false;
  value = SoundCurveInterpolate(SoundScaledRatioToInt(t, length), uint32_t(curve), start, target);
  return true;
}

int32_t NewTimer() {
  const uint32_t timer = SoundTimerCreate();
  // A failed creation becomes kSoundNoTimer, the marker that the link functions test before
  // freeing.
  return int32_t(timer == 0 ? kSoundNoTimer : timer);
}

// The block's table from the owner's parameter-table callback, when it has one that answers.
void OwnerTableRecords(uint32_t value, int32_t owner, uint32_t block) {
  const uint32_t element = Element(owner);
  const uint32_t callback = element != 0 ? uint32_t(Entry(element).parameter_table_callback) : 0;
  if (callback == 0) return;
  // The callback fills this layout: a count, then 20-byte entries with the quad first and its
  // index last.
  struct TableBuffer {
    be<uint32_t> count;
    struct {
      SoundParamQuad quad;
      be<uint32_t> index;
    } entries[kSoundSlotOverrideEntries];
  };
  static_assert(sizeof(TableBuffer) == 4 + 20 * kSoundSlotOverrideEntries);
  bridge::GuestStackFrame frame;
  const auto buffer = frame.Local<TableBuffer>();
  if (bridge::GuestInvoke<uint32_t>(callback, value, buffer.address()) == 0) return;
  uint32_t count = buffer->count;
  if (count > kSoundSlotOverrideEntries) {
    // The block holds eleven entries: a callback that claims more is held to them.
    ORVIX_LOG_WARN(orvix::log::core(), "sound owner {}: its parameter table claims {} entries; 11 are read", owner,
                   count);
    count = kSoundSlotOverrideEntries;
  }
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  p.distance_override_count = count;
  for (uint32_t j = 0; j < count; ++j) {
    p.distance_overrides[j].slot = uint32_t(buffer->entries[j].index);
    // Entry 2's quad starts at 4 + 40 = 44. In the block each 20-byte override has its slot word
    // first, so the record goes 4 bytes in and the index is copied on its own.
    const uint32_t quad = buffer.address() + uint32_t(offsetof(TableBuffer, entries)) + 20 * j;
    SoundParamQuadToRecord(quad, block + uint32_t(offsetof(SoundPlayParams, distance_overrides)) + 20 * j + 4);
  }
  p.flags = p.flags | kSoundParamsFromRecords;
}

}  // namespace

// While a ramp runs, level already holds its target, so the ramp must be dropped here or reads
// would go on interpolating.
void SoundObjectLevelSetNow(int32_t owner, int32_t level) {
  const uint32_t element = Element(owner);
  if (element == 0) return;
  SoundObjectEntry& e = Entry(element);
  if (e.ramp_state != kRampNone) {
    FreeTimer(e.ramp_timer);
    ClearObjectRamp(e);
    e.ramp_start = level;
  }
  e.level = level;
}

// An advance of 0 returns the stored level and leaves the ramp untouched. During a ramp that is
// the target: on the way from 0 to 100 it gives 100 from the start, while any other advance gives
// the value reached so far.
int32_t SoundObjectLevelNow(int32_t owner, uint32_t advance) {
  const uint32_t element = Element(owner);
  if (element == 0) return 0;
  SoundObjectEntry& e = Entry(element);
  if (e.ramp_state == kRampNone || advance == 0) return e.level;
  int32_t value = 0;
  if (RampValue(e.ramp_timer, e.ramp_offset, e.ramp_length, e.ramp_curve, e.ramp_start, e.level, value)) {
    return value;
  }
  FreeTimer(e.ramp_timer);
  ClearObjectRamp(e);
  e.ramp_start = int32_t(e.level);
  return e.level;
}

void SoundLinkValueSetNow(int32_t key, int32_t owner, int32_t value) {
  const uint32_t header = SoundHandleMapHeader();
  // The map is searched without adding, so an unknown owner is ignored; Element would create it.
  if (SoundTreeFindInt(header, owner) == header) return;
  // A value of 0 is held as no link at all, which matches the 0 that a read gives for a missing
  // link.
  if (value == 0) return SoundLinkCancel(key, owner);
  const uint32_t element = Element(owner);
  if (element == 0) return;
  uint32_t record = FindLink(element, key);
  if (record != 0) {
    if (Link(record).ramp_timer != kSoundNoTimer) FreeTimer(Link(record).ramp_timer);
  } else {
    record = AppendLink(element, key);
    if (record == 0) return;
  }
  SoundLinkRecord& r = Link(record);
  r.target = value;
  r.ramp_start = value;
  r.ramp_word = 0;
  r.ramp_state = kRampNone;
  r.ramp_curve = 0;
  r.ramp_length = 0;
  r.ramp_offset = 0;
}

// Works like the object read, with 0 for a missing link. Even this read adds an owner the map
// lacks.
int32_t SoundLinkValueNow(int32_t key, int32_t owner, uint32_t advance) {
  const uint32_t element = Element(owner);
  if (element == 0) return 0;
  const uint32_t record = FindLink(element, key);
  if (record == 0) return 0;
  SoundLinkRecord& r = Link(record);
  if (r.ramp_state == kRampNone || advance == 0) return r.target;
  int32_t value = 0;
  if (RampValue(r.ramp_timer, r.ramp_offset, r.ramp_length, r.ramp_curve, r.ramp_start, r.target, value)) {
    return value;
  }
  SoundHandleFree(r.ramp_timer);
  ClearLinkRamp(r);
  r.ramp_start = int32_t(r.target);
  // A link whose ramp has ended at 0 is removed. The target is tested first, and the record is not
  // touched after the cancel.
  if (r.target != 0) return r.target;
  SoundLinkCancel(key, owner);
  return 0;
}

// Starts from a full table, slots 0 to 10 with every word -1, and sets the distance to four words
// of -2; the callbacks overwrite what they answer for. The flag is cleared first, so it ends up
// set only when at least one callback answered.
void SoundOwnerParamRecords(uint32_t value, int32_t owner, uint32_t block) {
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  p.distance_override_count = kSoundSlotOverrideEntries;
  for (uint32_t i = 0; i < kSoundSlotOverrideEntries; ++i) p.distance_overrides[i] = SoundDistanceOverride{i, {{-1, -1, -1, -1}}};
  p.flags = p.flags & ~kSoundParamsFromRecords;
  OwnerTableRecords(value, owner, block);
  p.distance = SoundParamRecord{{-2, -2, -2, -2}};
  // The table callback may have changed the map: the element is looked up again.
  const uint32_t element = Element(owner);
  const uint32_t current_callback = element != 0 ? uint32_t(Entry(element).current_parameter_callback) : 0;
  if (current_callback == 0) return;
  bridge::GuestStackFrame frame;
  const auto quad = frame.Local<SoundParamQuad>();
  if (bridge::GuestInvoke<uint32_t>(current_callback, value, quad.address()) != 0) {
    SoundParamQuadToRecord(quad.address(), block + uint32_t(offsetof(SoundPlayParams, distance)));
    p.flags = p.flags | kSoundParamsFromRecords;
  }
}

}  // namespace tarn::sound

namespace tarn::sound {

void SoundObjectRampStart(int32_t owner, int32_t level, float seconds, uint32_t curve) {
  if (seconds == kSoundZero) return SoundObjectLevelSetNow(owner, level);
  // Reading with advance 1 first settles a ramp that has ended, so a state still set below means
  // one is running. The new ramp then leaves from the value reached: at 40 on the way to 100, a
  // ramp to 10 starts at 40 and falls.
  const int32_t current = SoundObjectLevelNow(owner, 1);
  const uint32_t element = Element(owner);
  if (element == 0) return;
  SoundObjectEntry& e = Entry(element);
  int32_t start = e.level;
  if (e.ramp_state != kRampNone) {
    FreeTimer(e.ramp_timer);
    start = current;
  }
  e.ramp_start = start;
  e.level = level;
  e.ramp_word = 0;
  e.ramp_length = SoundFixedFromFloat(seconds);
  e.ramp_state = start < level ? kRampRising : kRampFalling;
  e.ramp_curve = int32_t(curve);
  e.ramp_offset = 0;
  e.ramp_timer = uint32_t(NewTimer());
}

void SoundLinkRampStart(int32_t key, int32_t owner, int32_t target, float seconds, uint32_t curve) {
  if (seconds == kSoundZero) return SoundLinkValueSetNow(key, owner, target);
  // This read can cancel a link whose ramp ended at 0, so the record is looked up only afterwards.
  // A key without a link reads 0, and its new record ramps from there.
  const int32_t current = SoundLinkValueNow(key, owner, 1);
  const uint32_t element = Element(owner);
  if (element == 0) return;
  uint32_t record = FindLink(element, key);
  if (record != 0) {
    // A link whose target is already this value is set to it at once, which ends a ramp still on
    // its way there.
    if (Link(record).target == target) return SoundLinkValueSetNow(key, owner, target);
    if (Link(record).ramp_timer != kSoundNoTimer) FreeTimer(Link(record).ramp_timer);
  } else {
    record = AppendLink(element, key);
    if (record == 0) return;
  }
  SoundLinkRecord& r = Link(record);
  r.target = target;
  r.ramp_start = current;
  r.ramp_word = 0;
  r.ramp_state = current < target ? kRampRising : kRampFalling;
  r.ramp_curve = int32_t(curve);
  r.ramp_offset = 0;
  r.ramp_length = SoundFixedFromFloat(seconds);
  r.ramp_timer = uint32_t(NewTimer());
}

// slot holds the address of the action record, not the record itself. Parameter -1 selects a
// level: scope 0 ramps the key's link to the owner, another scope ramps the owner. Any other
// parameter goes to the manager. The result is 1 on every path, even without a record.
uint32_t SoundActionLevel(int32_t key, int32_t owner, uint32_t slot) {
  struct LevelAction {
    be<uint32_t> id;
    be<uint32_t> type;
    be<int32_t> scope;
    be<int32_t> target;
    be<int32_t> time;
    be<int32_t> curve;
    be<int32_t> parameter;
    be<uint32_t> extra;
  };
  static_assert(offsetof(LevelAction, time) == 16 && offsetof(LevelAction, extra) == 28);
  const LevelAction* action = core::GuestRecordOrNull<LevelAction>(GuestRef<be<uint32_t>>(slot));
  if (action == nullptr) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound level action: the slot {:08X} holds no record", slot);
    return 1;
  }
  int32_t time = action->time;
  int32_t curve = action->curve;
  if (time == kDefaultTime) {
    time = SoundDefaultLevelTime();
    curve = SoundDefaultLevelCurve();
  }
  if (action->parameter == -1) {
    // The stored time is fixed-point. The ramps take float seconds and convert back, while the
    // manager call gets the time unconverted.
    const float seconds = float(time) * kSoundReverseFactor;
    if (action->scope == 0) {
      SoundLinkRampStart(key, owner, action->target, seconds, uint32_t(curve));
    } else {
      SoundObjectRampStart(owner, action->target, seconds, uint32_t(curve));
    }
  } else {
    SoundManagerParamChange(action->target, time, uint32_t(curve), action->parameter, action->extra);
  }
  return 1;
}

void SoundObjectSetLevel(int32_t owner, float level) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundObjectLevelSetNow(owner, SoundFixedFromFloat(level));
}

// Gives the stored level, so during a ramp the caller sees the target. Without the lock or an
// element the result is kSoundZero.
float SoundObjectGetLevel(int32_t owner) {
  SoundLockAScope lock;
  if (!lock) return kSoundZero;
  const uint32_t element = Element(owner);
  if (element == 0) return kSoundZero;
  return float(int32_t(Entry(element).level)) * kSoundReverseFactor;
}

float SoundObjectFloatQuery(uint32_t handle_address) {
  if (!orvix::console::GuestRangeInMemory("SoundObjectFloatQuery", handle_address, 4)) return kSoundZero;
  return SoundObjectGetLevel(int32_t(uint32_t(GuestRef<be<uint32_t>>(handle_address))));
}

void SoundObjectKeyLevelApply(int32_t key, int32_t owner, float level) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundLinkValueSetNow(key, owner, SoundFixedFromFloat(level));
}

void SoundObjectRampB(int32_t key, int32_t owner, float level, float seconds, uint32_t curve) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundLinkRampStart(key, owner, SoundFixedFromFloat(level), seconds, curve);
}

// With advance 0 the read returns the link's target rather than the value reached, and it does not
// end a ramp.
float SoundObjectGetLevelB(int32_t key, int32_t owner) {
  SoundLockAScope lock;
  if (!lock) return kSoundZero;
  return float(SoundLinkValueNow(key, owner, 0)) * kSoundReverseFactor;
}

TARN_GUEST_FUNCTION(SoundObjectLevelSetNow, 8237F408);
TARN_GUEST_FUNCTION(SoundObjectLevelNow, 8237F6B0);
TARN_GUEST_FUNCTION(SoundLinkValueSetNow, 8237F4F8);
TARN_GUEST_FUNCTION(SoundLinkValueNow, 8237F860);
TARN_GUEST_FUNCTION(SoundOwnerParamRecords, 8237F970);
TARN_GUEST_FUNCTION_POSITIONAL(SoundObjectRampStart, 82382840);
TARN_GUEST_FUNCTION_POSITIONAL(SoundLinkRampStart, 823829E8);
TARN_GUEST_FUNCTION(SoundActionLevel, 82383348);
TARN_GUEST_FUNCTION_POSITIONAL(SoundObjectSetLevel, 823821B0);
TARN_GUEST_FUNCTION(SoundObjectGetLevel, 82382210);
TARN_GUEST_FUNCTION(SoundObjectKeyLevelApply);
TARN_GUEST_FUNCTION_POSITIONAL(SoundObjectRampB);
TARN_GUEST_FUNCTION(SoundObjectGetLevelB);

}  // namespace tarn::sound
