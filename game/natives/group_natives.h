// The script natives on object groups (the counted records whose entries are the members): walks
// forwards and backwards, the current object's membership and pair, nearest member and nearest
// group end, the group's flag bytes and the placement record. The test of the second flag byte is
// the shared MaterialFlagTest (flags_test.h).
//
// A group that a script names counts only when it is the current object's own group or a live
// entry of the world's group list; any other word, and an unreadable point, gives the neutral
// result (0, or 0xFFFF for a member index) and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// What NativeGetGroupPlacement pushes onto the script value stack.
struct GroupPlacement {
  orvix::be<uint32_t> link;        // the group itself, or the group's owner-side record
  orvix::be<uint32_t> owner_index;  // the group's place in its owner area's group list
  orvix::be<uint32_t> member_index;  // kNoMemberIndex when the object is not a member
  orvix::be<float> position[3];
};
static_assert(offsetof(GroupPlacement, owner_index) == 4 && offsetof(GroupPlacement, member_index) == 8);
static_assert(offsetof(GroupPlacement, position) == 12 && sizeof(GroupPlacement) == 24);

inline constexpr uint32_t kNoMemberIndex = 0xFFFF;
inline constexpr uint32_t kNoPair = 0xFFFF;

// The group that the script word names: the current object's own group, or a live entry of the
// current world's group list; 0 for anything else.
uint32_t ScriptGroupResolve(uint32_t group);

uint32_t NativeGetNextMemberId();
uint32_t NativeFindNearestMember(uint32_t group, uint32_t point);
uint32_t NativeGetNextMember(uint32_t group, uint32_t current);
uint32_t NativeGetPreviousMember(uint32_t group, uint32_t current);
uint32_t NativeGetCurrentGroup();
uint32_t NativeIsInGroup();
uint32_t NativeTestGroupFlags(uint32_t group, uint32_t mask);
void NativeSetGroupFlags(uint32_t group, uint32_t set, uint32_t clear);
uint32_t NativeGetMemberCount(uint32_t group);
uint32_t NativeIsFirstOfPair();
uint32_t NativeIsSecondOfPair();
uint32_t NativeGetPairPartner();
// Pushes a GroupPlacement and answers its byte count; 0 when the stack has no room for it.
uint32_t NativeGetGroupPlacement();
uint32_t NativeFindNearestGroupEnd(uint32_t point, float max_distance);

}  // namespace tarn::natives
