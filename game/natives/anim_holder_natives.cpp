/*
 * Scripts use these calls to read, change and query the animation record of the current object,
 * which is resolved afresh at each call and never kept between calls. Clip queries narrow the id
 * to 16 bits, turn it into a clip address with RangeTableLookup and, where needed, walk the clip's
 * entries down to the tracks of their segments. Setters on packed bytes read the old byte and
 * write it back merged, so that neighbouring bits survive.
 */
#include "game/natives/anim_holder_natives.h"

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/node_durations.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/range_table_lookup.h"
#include "game/objects/anim_sets.h"
#include "game/objects/game_object.h"
#include "orvix/console/crt_random.h"

namespace tarn::natives {

using characters::AnimRecord;
using characters::kAnimK0;
using core::GuestRef;

namespace {

// The image's factor that takes GuestRand's range onto the unit range.
constexpr float kRandMaxInverse = 1.0f / float(orvix::console::kGuestRandMax);
constexpr int32_t kNoEndId = -1;
// The option bit and the level share skeleton_flags: the option is bit 4, the level is bits 6 and
// 7, and kLevelKeep covers everything below the level.
constexpr uint8_t kOptionBit = 0x10;
constexpr uint8_t kLevelShift = 6;
constexpr uint8_t kLevelKeep = 0x3F;

AnimRecord& Holder(uint32_t holder) { return GuestRef<AnimRecord>(holder); }

void CopyVector(const char* native, uint32_t out, const math::Vec3& v) {
  math::Vec3* o = ScriptRecordOrRefused<math::Vec3>(native, out);
  if (o == nullptr) return;
  o->x = float(v.x);
  o->y = float(v.y);
  o->z = float(v.z);
}

bool SegmentHasTrackKind(uint32_t segment, uint8_t kind) {
  const characters::AnimSegment& s = GuestRef<characters::AnimSegment>(segment);
  // The tracks are a run of 4-byte guest pointers that starts at the field's offset in the
  // segment. Null slots are passed over and do not end the search.
  for (uint32_t k = 0; k < s.track_count; ++k) {
    const uint32_t track = GuestRef<orvix::be<uint32_t>>(segment + uint32_t(offsetof(characters::AnimSegment, tracks)) + 4 * k);
    if (track != 0 && GuestRef<characters::AnimTrack>(track).kind == kind) return true;
  }
  return false;
}

}  // namespace

uint32_t CurrentAnimHolder() {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0;
  const objects::GameObject& o = Object(object);
  // The type bit is tested before the anim word is used, so an object without it gives no record
  // whatever that word holds.
  if (!(o.type & objects::ObjectTypeBits::kAnimation)) return 0;
  // The word may have been rewritten by a script's store into the object.
  return ScriptRecordOrRefused<AnimRecord>("CurrentAnimHolder", o.anim) != nullptr ? uint32_t(o.anim) : 0u;
}

uint32_t NativeAnimChainExists(uint32_t id) {
  const uint32_t holder = CurrentAnimHolder();
  // Only the low 16 bits of id count: 0x10005 asks for clip 5.
  return holder != 0 && RangeTableLookup(holder, uint16_t(id)) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeAnimChainExists);

uint32_t NativeAnimChainHasTrackKind5(uint32_t id) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return 0;
  const uint32_t chain = RangeTableLookup(holder, uint16_t(id));
  if (chain == 0) return 0;
  const uint32_t entries = GuestRef<characters::AnimChain>(chain).entry_count;
  for (uint32_t i = 0; i < entries; ++i) {
    // An entry may have no segment, and such an entry is skipped. The first matching track settles
    // the answer.
    const uint32_t segment = GuestRef<characters::AnimChainEntry>(characters::AnimChainEntryAt(chain, i)).resource;
    if (segment != 0 && SegmentHasTrackKind(segment, characters::AnimTrackKind::kWeightGroup)) return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeAnimChainHasTrackKind5);

float NativeAnimChainDuration(uint32_t id, uint32_t scale) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return kAnimK0;
  const uint32_t chain = RangeTableLookup(holder, uint16_t(id));
  float d = chain != 0 ? characters::AnimClipLength(chain) : kAnimK0;
  // A clip of 2 seconds at rate 0.5 gives 4. Only the low byte of scale is tested, so 0x100 leaves
  // the length undivided. The division also runs when the clip was not found.
  if (uint8_t(scale) != 0) d = d / float(Holder(holder).rate);
  return d;
}
TARN_GUEST_FUNCTION(NativeAnimChainDuration);

int32_t NativeAnimChainTableEndId() {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return 0;
  // A single bank takes precedence over a bank set. The sum is cut to 16 bits and then widened
  // without sign, so base 512 and part 12 give 524, and 0xFFFF comes back as 65535, distinct from
  // the -1 for a record with neither.
  if (const uint32_t bank = Holder(holder).bank; bank != 0) {
    const objects::AnimSequence& b = GuestRef<objects::AnimSequence>(bank);
    return int32_t(uint16_t(b.base_index + b.default_part));
  }
  if (const uint32_t set = Holder(holder).bank_set; set != 0) return int32_t(uint16_t(GuestRef<objects::AnimSet>(set).value));
  return kNoEndId;
}
TARN_GUEST_FUNCTION(NativeAnimChainTableEndId);

void NativeAnimHolderGetVectorA(uint32_t out) {
  if (const uint32_t holder = CurrentAnimHolder()) CopyVector("NativeAnimHolderGetVectorA", out, Holder(holder).root_velocity);
}
TARN_GUEST_FUNCTION(NativeAnimHolderGetVectorA);

void NativeAnimHolderGetVectorB(uint32_t out) {
  if (const uint32_t holder = CurrentAnimHolder()) CopyVector("NativeAnimHolderGetVectorB", out, Holder(holder).root_rotation_rate);
}
TARN_GUEST_FUNCTION(NativeAnimHolderGetVectorB);

uint32_t NativeAnimHolderGetTag() {
  const uint32_t holder = CurrentAnimHolder();
  return holder != 0 ? Holder(holder).motion_mode : 0;
}
TARN_GUEST_FUNCTION(NativeAnimHolderGetTag);

void NativeAnimHolderSetTag(uint32_t value) {
  if (const uint32_t holder = CurrentAnimHolder()) Holder(holder).motion_mode = uint8_t(value);
}
TARN_GUEST_FUNCTION(NativeAnimHolderSetTag);

uint32_t NativeAnimHolderTestFlags(uint32_t mask) {
  const uint32_t holder = CurrentAnimHolder();
  // One shared bit is enough: flags 0x02 against mask 0x06 give 1. A mask whose low byte is 0
  // gives 0.
  return holder != 0 && (Holder(holder).state_flags & uint8_t(mask)) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeAnimHolderTestFlags);

void NativeAnimHolderChangeFlags(uint32_t set, uint32_t clear) {
  if (const uint32_t holder = CurrentAnimHolder()) {
    uint8_t& f = Holder(holder).state_flags;
    // Clearing comes before setting, so a bit named in both masks ends up set: flags 0x0F with set
    // 0x10 and clear 0x13 become 0x1C.
    f = uint8_t(uint8_t(set) | (f & ~uint8_t(clear)));
  }
}
TARN_GUEST_FUNCTION(NativeAnimHolderChangeFlags);

float NativeAnimHolderGetSpeed() {
  const uint32_t holder = CurrentAnimHolder();
  return holder != 0 ? float(Holder(holder).rate) : kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimHolderGetSpeed);

void NativeAnimHolderSetSpeed(float speed) {
  if (const uint32_t holder = CurrentAnimHolder()) Holder(holder).rate = speed;
}
TARN_GUEST_FUNCTION(NativeAnimHolderSetSpeed);

void NativeAnimHolderTakeSignal() {
  if (const uint32_t holder = CurrentAnimHolder()) {
    AnimRecord& r = Holder(holder);
    // The flags must be saved before they are zeroed. The copy replaces state80 instead of merging
    // into it, so a second call with no new events in between leaves state80 at 0.
    r.state80 = r.event_flags;
    r.event_flags = 0;
  }
}
TARN_GUEST_FUNCTION(NativeAnimHolderTakeSignal);

// The script's period is what the character update multiplies its clock by (update_rate, +92);
// its reciprocal is the update's interval (update_period, +88).
void NativeAnimHolderSetPeriod(float period) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  AnimRecord& r = Holder(holder);
  // A script value of 4 stores 4 in update_rate and 0.25 in update_period, and the clock then
  // starts at a random point between 0 and 0.25. Records given the same value thus need not start
  // in step. Each call that finds a record also draws one number from GuestRand.
  const float rate = characters::kAnimK1 / period;
  r.update_rate = period;
  r.update_period = rate;
  const float x = float(orvix::console::GuestRand()) * kRandMaxInverse;
  r.update_clock = float(double(rate) * double(x));
}
TARN_GUEST_FUNCTION(NativeAnimHolderSetPeriod);

float NativeAnimHolderGetPeriod() {
  const uint32_t holder = CurrentAnimHolder();
  // This is the word in which NativeAnimHolderSetPeriod keeps the script's own value, so a script
  // reads back what it set.
  return holder != 0 ? float(Holder(holder).update_rate) : kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimHolderGetPeriod);

void NativeAnimHolderSetLevel(uint32_t level) {
  if (const uint32_t holder = CurrentAnimHolder()) {
    uint8_t& b = Holder(holder).skeleton_flags;
    // The cast drops level bits above the lowest two: level 2 on byte 0x15 gives 0x95, and level 5
    // stores the same as level 1.
    b = uint8_t((level << kLevelShift) | (b & kLevelKeep));
  }
}
TARN_GUEST_FUNCTION(NativeAnimHolderSetLevel);

void NativeAnimHolderSetOption(uint32_t flag) {
  if (const uint32_t holder = CurrentAnimHolder()) {
    uint8_t& b = Holder(holder).skeleton_flags;
    b = uint8_t(uint8_t(flag) != 0 ? b | kOptionBit : b & ~kOptionBit);
  }
}
TARN_GUEST_FUNCTION(NativeAnimHolderSetOption);

void NativeAnimHolderSetFactor(float factor) {
  if (const uint32_t holder = CurrentAnimHolder()) Holder(holder).update_distance = factor;
}
TARN_GUEST_FUNCTION(NativeAnimHolderSetFactor);

}  // namespace tarn::natives
