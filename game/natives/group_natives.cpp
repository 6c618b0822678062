/*
 * Lets scripts walk groups of objects, search them by distance and ask about the current object's
 * place in its group. A group arrives as a guest address from the script and is first matched
 * against the current object's group and the world's list; only a match is read. Members are
 * reached through an array of record pointers, and each record names its object. Pairs are found
 * the other way round, from the current object to its member record and from there by index into
 * the group's link array. Missing pieces mostly end in 0, so callers cannot tell a missing group
 * from an empty answer.
 */
#include "game/natives/group_natives.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/counted_record40.h"
#include "game/objects/object_area.h"
#include "game/script/script_vm.h"

namespace tarn::natives {
namespace {

using objects::CountedRecord40;
using objects::CountedRecord40Entry;
using orvix::be;

// Title floats: the largest squared distance that counts as near.
inline constexpr bridge::GuestGlobal<be<float>> kNearestMemberLimit{0x8209ADB8};

// The group flag bits beyond the area ones (areas::LinkTableBits: kOwnArea, the group stands for
// itself; kSharedArea, for its owner-side record).
struct GroupFlags {
  static constexpr uint8_t kRing = 0x01;  // the walks wrap round
  static constexpr uint8_t kEndsSearchable = 0x08;
};

// The address of the object's position (+48 of a matrix transform), 0 without a transform.
uint32_t PositionAddress(uint32_t object) {
  const objects::GameObject& o = Object(object);
  const uint32_t transform = o.transform;
  if (transform == 0) return 0;
  // Only a full transform carries the matrix offset; for other objects the position stands at the
  // start of the transform.
  return transform + ((o.type & objects::ObjectTypeBits::kFullTransform) ? objects::kMatrixTranslationOffset : 0u);
}

CountedRecord40& Group(uint32_t group) { return core::GuestRef<CountedRecord40>(group); }
CountedRecord40Entry& Member(uint32_t member) { return core::GuestRef<CountedRecord40Entry>(member); }

// Follows object, extension and group word, and gives 0 as soon as one of them is missing.
uint32_t CurrentGroupOf(uint32_t object) {
  if (object == 0) return 0;
  const uint32_t ext = Object(object).ext;
  return ext != 0 ? uint32_t(core::GuestRef<objects::ObjectExtension>(ext).counted_record) : 0u;
}

uint32_t WorldGroupList() {
  const uint32_t world = *app::kCurrentWorld;
  // The list is embedded in the world record, so this is an address inside it, not a pointer read
  // from it.
  return world != 0 ? world + uint32_t(offsetof(app::WorldRecord, area_list)) : 0u;
}

uint32_t MemberCount(uint32_t group) {
  const core::ShortArray& m = Group(group).edges;
  // A null array counts as empty whatever its count says, so a loop below this count never reads
  // through a null pointer.
  return m.data != 0 ? uint32_t(m.count) : 0u;
}
// Member record i (below the count), or 0 for a null pointer.
uint32_t MemberAt(uint32_t group, uint32_t i) {
  return core::GuestRef<be<uint32_t>>(Group(group).edges.data + 4 * i);
}
// The object of member i, 0 for a null member.
uint32_t MemberObjectAt(uint32_t group, uint32_t i) {
  const uint32_t m = MemberAt(group, i);
  return m != 0 ? uint32_t(Member(m).object) : 0u;
}
uint32_t MemberIdAt(uint32_t group, uint32_t i) {
  const uint32_t m = MemberAt(group, i);
  // A 0 can come from a null member as well as from a stored 0.
  return m != 0 ? uint32_t(Member(m).current_state) : 0u;
}

// The squared distance from p to the object's position; false for an object without transform.
bool SquaredDistance(const math::Vec3f& p, uint32_t object, float& d) {
  const uint32_t at = PositionAddress(object);
  if (at == 0) return false;
  const math::Vec3f o = math::Load(VecAt(at));
  const float dx = p.x - o.x, dy = p.y - o.y, dz = p.z - o.z;
  // Kept squared, so callers that compare against a plain distance must take the root themselves.
  d = dy * dy + dx * dx + dz * dz;
  return true;
}

bool PointOf(uint32_t point, math::Vec3f& p) {
  if (!GuestReadable(point, sizeof(math::Vec3))) return false;
  p = math::Load(VecAt(point));
  return true;
}

// The current object's pair record, or 0 when it has no member record or no pair.
uint32_t CurrentPair(uint32_t& object) {
  // Set before the first early return, so the caller's variable holds the current object even when
  // the result is 0.
  object = CurrentObject();
  const uint32_t group = CurrentGroupOf(object);
  if (group == 0) return 0;
  const uint32_t own = objects::FindChildById(group, object);
  if (own == 0) return 0;
  // An index into the group's link array, not an address; kNoPair and indices at or past the count
  // are refused below.
  const uint32_t pair = Member(own).entry_word;
  const core::ShortArray& pairs = Group(group).links;
  if (pair == kNoPair || pairs.data == 0 || pair >= pairs.count) return 0;
  return core::GuestRef<be<uint32_t>>(pairs.data + 4 * pair);
}
areas::LinkRecord& Pair(uint32_t pair) { return core::GuestRef<areas::LinkRecord>(pair); }

// The index of group in the owner area's group list, 0 when it is not there.
uint32_t OwnerListIndex(uint32_t area, uint32_t group) {
  if (area == 0) return 0;
  const areas::AreaVector& list = core::GuestRef<areas::TableRecord>(area).link_tables;
  if (list.data == 0) return 0;
  // The smaller of count and capacity bounds the scan, so a count beyond the capacity does not
  // lead past the array.
  const uint32_t count = std::min<uint32_t>(list.count, list.capacity);
  for (uint32_t k = 0; k < count; ++k) {
    if (core::GuestRef<be<uint32_t>>(list.data + 4 * k) == group) return k;
  }
  return 0;
}

}  // namespace

uint32_t ScriptGroupResolve(uint32_t group) {
  // Zero has to be refused before the next test, because CurrentGroupOf also gives 0 for an object
  // without a group and the two would match. Words carrying the list tag are no group addresses.
  if (group == 0 || (group & app::kWorldListTag) != 0) return 0;
  if (group == CurrentGroupOf(CurrentObject())) return group;
  const uint32_t list = WorldGroupList();
  if (list == 0) return 0;
  uint32_t found = 0;
  // Compares addresses only and never reads through group, so a stale or made-up value just fails
  // to match. The walk goes on after a match.
  app::WorldListForEachWord(list, [&](uint32_t entry) {
    if (entry == group) found = group;
  });
  return found;
}

uint32_t NativeGetNextMemberId() {
  const uint32_t object = CurrentObject();
  const uint32_t g = CurrentGroupOf(object);
  if (g == 0) return 0;
  const uint32_t n = MemberCount(g);
  if (n == 0) return 0;
  // The last member is handled before the index search, as only here does the ring bit matter.
  // With three members, index 1 gives the id at 2, and index 2 gives the id at 0 in a ring, else
  // 0. The n == 0 return above keeps n - 1 from wrapping.
  if (object == MemberObjectAt(g, n - 1)) return (Group(g).flags & GroupFlags::kRing) ? MemberIdAt(g, 0) : 0u;
  const uint32_t i = objects::FindChildIndexById(g, object);
  if (i == objects::kNoChildIndex || i + 1 >= n) return 0;
  return MemberIdAt(g, i + 1);
}
TARN_GUEST_FUNCTION(NativeGetNextMemberId, 820FA3D8);

uint32_t NativeFindNearestMember(uint32_t group, uint32_t point) {
  math::Vec3f p;
  if (!PointOf(point, p)) return 0;
  // The search starts from the limit, and a member must be strictly nearer to replace it: one
  // exactly at the limit is not found, and on a tie the first one visited stays.
  float best = *kNearestMemberLimit;
  uint32_t result = 0;
  const auto visit = [&](uint32_t g) {
    const uint32_t n = MemberCount(g);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t object = MemberObjectAt(g, i);
      float d;
      if (object != 0 && SquaredDistance(p, object, d) && best > d) {
        best = d;
        result = object;
      }
    }
  };
  // A group that is given but does not resolve yields 0; only a group of 0 searches the whole
  // world list.
  if (group != 0) {
    if (const uint32_t g = ScriptGroupResolve(group)) visit(g);
  } else if (const uint32_t list = WorldGroupList()) {
    app::WorldListForEachWord(list, visit);
  }
  return result;
}
TARN_GUEST_FUNCTION(NativeFindNearestMember, 820FA4C8);

uint32_t NativeGetNextMember(uint32_t group, uint32_t current) {
  const uint32_t g = ScriptGroupResolve(group);
  if (g == 0) return 0;
  const uint32_t n = MemberCount(g);
  if (n == 0) return 0;
  // A current of 0 starts the walk, so a script can pass each result back in until it gets 0. In a
  // ring the last member leads back to the first, so the caller must watch for its starting
  // member.
  if (current == 0) return MemberObjectAt(g, 0);
  if (current == MemberObjectAt(g, n - 1)) return (Group(g).flags & GroupFlags::kRing) ? MemberObjectAt(g, 0) : 0u;
  const uint32_t i = objects::FindChildIndexById(g, current);
  if (i == objects::kNoChildIndex || i + 1 >= n) return 0;
  return MemberObjectAt(g, i + 1);
}
TARN_GUEST_FUNCTION(NativeGetNextMember, 820FA658);

uint32_t NativeGetPreviousMember(uint32_t group, uint32_t current) {
  const uint32_t g = ScriptGroupResolve(group);
  if (g == 0) return 0;
  const uint32_t n = MemberCount(g);
  if (n == 0) return 0;
  // The mirror of NativeGetNextMember: 0 starts at the last member, and the first one wraps only
  // in a ring.
  if (current == 0) return MemberObjectAt(g, n - 1);
  if (current == MemberObjectAt(g, 0)) return (Group(g).flags & GroupFlags::kRing) ? MemberObjectAt(g, n - 1) : 0u;
  const uint32_t i = objects::FindChildIndexById(g, current);
  // Index 0 must return here, as i - 1 would wrap round.
  if (i == objects::kNoChildIndex || i == 0) return 0;
  return MemberObjectAt(g, i - 1);
}
TARN_GUEST_FUNCTION(NativeGetPreviousMember, 820FA790);

uint32_t NativeGetCurrentGroup() {
  const uint32_t object = CurrentObject();
  if (object == 0 || Object(object).kind != objects::GameObjectKind::kCountedEntry) return 0;
  return CurrentGroupOf(object);
}
TARN_GUEST_FUNCTION(NativeGetCurrentGroup, 820FA8D0);

uint32_t NativeIsInGroup() {
  const uint32_t object = CurrentObject();
  // Looks at the kind only. NativeGetCurrentGroup can still give 0 for such an object when its
  // extension or group word is missing.
  return object != 0 && Object(object).kind == objects::GameObjectKind::kCountedEntry ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeIsInGroup, 820FA910);

uint32_t NativeTestGroupFlags(uint32_t group, uint32_t mask) {
  const uint32_t g = ScriptGroupResolve(group);
  // Only the low byte of mask takes part: 0x100 alone gives 0.
  return g != 0 && (Group(g).flags & mask & 0xFFu) != 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeTestGroupFlags, 820FA938);

void NativeSetGroupFlags(uint32_t group, uint32_t set, uint32_t clear) {
  const uint32_t g = ScriptGroupResolve(group);
  if (g == 0) return;
  // Set first, then clear, so a bit in both ends up clear, the reverse of NativeExtSetFlags: 0x05
  // with set 0x02 and clear 0x03 gives 0x04.
  Group(g).current_byte = uint8_t((Group(g).current_byte | set) & ~clear);
}
TARN_GUEST_FUNCTION(NativeSetGroupFlags, 820FA988);

uint32_t NativeGetMemberCount(uint32_t group) {
  const uint32_t g = ScriptGroupResolve(group);
  return g != 0 ? uint32_t(Group(g).edges.count) : 0u;
}
TARN_GUEST_FUNCTION(NativeGetMemberCount, 820FA9A8);

uint32_t NativeIsFirstOfPair() {
  uint32_t object;
  const uint32_t pair = CurrentPair(object);
  return pair != 0 && Pair(pair).end_a == object ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeIsFirstOfPair, 820FA9B0);

uint32_t NativeIsSecondOfPair() {
  uint32_t object;
  const uint32_t pair = CurrentPair(object);
  return pair != 0 && Pair(pair).end_b == object ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeIsSecondOfPair, 820FAA48);

uint32_t NativeGetPairPartner() {
  uint32_t object;
  const uint32_t pair = CurrentPair(object);
  if (pair == 0) return 0;
  if (Pair(pair).end_a == object) return Pair(pair).end_b;
  if (Pair(pair).end_b == object) return Pair(pair).end_a;
  // The pair names the current object at neither end, so there is no partner to give.
  return 0;
}
TARN_GUEST_FUNCTION(NativeGetPairPartner, 820FAAE0);

uint32_t NativeGetGroupPlacement() {
  const uint32_t vm = *script::kGameSingleton;
  if (vm == 0) return 0;
  bridge::GuestStackFrame frame;
  // The record is built in guest memory because the push takes a guest address. It belongs to
  // frame, so it has to be pushed before this function returns.
  const uint32_t record = frame.Allocate(sizeof(GroupPlacement));
  GroupPlacement& r = core::GuestRef<GroupPlacement>(record);
  r = {};
  // Zero is a valid member index, so an object without a group needs its own marker after the
  // record is zeroed.
  r.member_index = kNoMemberIndex;
  const uint32_t object = CurrentObject();
  if (const uint32_t g = CurrentGroupOf(object)) {
    const uint32_t i = objects::FindChildIndexById(g, object);
    r.member_index = i == objects::kNoChildIndex ? kNoMemberIndex : i;
    const uint8_t flags = Group(g).flags;
    // The own-area bit wins when both are set, and owner_index then stays 0.
    if (flags & areas::LinkTableBits::kOwnArea) {
      r.link = g;
    } else if (flags & areas::LinkTableBits::kSharedArea) {
      const uint32_t link = Group(g).area_link;
      r.link = link;
      r.owner_index = link != 0 ? OwnerListIndex(objects::GetOwnerLinkChecked(link), g) : 0u;
    }
  }
  if (object != 0) {
    if (const uint32_t at = PositionAddress(object)) {
      const math::Vec3& p = VecAt(at);
      r.position[0] = p.x;
      r.position[1] = p.y;
      r.position[2] = p.z;
    }
  }
  // The push counts in 32-bit words but the result is in bytes; a failed push gives 0.
  return script::VmPushWords(vm, record, sizeof(GroupPlacement) / 4) ? uint32_t(sizeof(GroupPlacement)) : 0u;
}
TARN_GUEST_FUNCTION(NativeGetGroupPlacement, 820FAB80);

uint32_t NativeFindNearestGroupEnd(uint32_t point, float max_distance) {
  math::Vec3f p;
  const uint32_t list = WorldGroupList();
  if (list == 0 || !PointOf(point, p)) return 0;
  // Unlike the squared limit in NativeFindNearestMember, this is a plain distance, hence the root
  // below. The test is strict, so a max_distance of 0 finds nothing.
  float best = max_distance;
  uint32_t result = 0;
  app::WorldListForEachWord(list, [&](uint32_t g) {
    if (!(Group(g).flags & GroupFlags::kEndsSearchable)) return;
    const uint32_t n = MemberCount(g);
    if (n == 0) return;
    // Only the first and last members are measured; in a group of one both are the same member,
    // which changes nothing.
    for (const uint32_t i : {0u, n - 1}) {
      const uint32_t object = MemberObjectAt(g, i);
      float d;
      if (object == 0 || !SquaredDistance(p, object, d)) continue;
      d = std::sqrt(d);
      if (best > d) {
        best = d;
        // The result is the group, not the member at its end.
        result = g;
      }
    }
  });
  return result;
}
TARN_GUEST_FUNCTION(NativeFindNearestGroupEnd, 820FAD48);

}  // namespace tarn::natives
