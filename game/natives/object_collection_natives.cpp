/*
 * Builds script arrays from lists held by the world, by an area record and by the current agent.
 * Each native works out an element count, makes an array with CreateArray, appends through Push
 * and returns the handle, which is also the answer when the array could not be made. Counts are
 * bounded by capacity or checked against readable memory before any element is read.
 */
#include "game/natives/object_collection_natives.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/area_queries.h"
#include "game/app/world_record.h"
#include "game/areas/area_agent.h"
#include "game/areas/path_points.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/agent_group_natives.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"

namespace tarn::natives {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint8_t kAnyGroup = 255;
constexpr uint32_t kWordBytes = 4;

// A new array of capacity elements and its record; the record is 0 when it could not be made.
struct NewArray {
  uint32_t handle;
  uint32_t array;
};
// The failure handle is returned before the lookup, so HandleToEntry only sees handles that were
// really created. Callers test array before pushing and may return handle in either case.
NewArray CreateArray(uint16_t element_size, uint32_t capacity) {
  const uint32_t handle = script::ScriptArrayCreate(element_size, capacity, 0, 0);
  if (handle == script::kScriptHandleNone) return {handle, 0};
  return {handle, script::HandleToEntry(handle)};
}

// Inserts at the current count, which is read anew on each call, so elements keep the order in
// which they are pushed.
void Push(uint32_t array, uint32_t value) {
  script::ArrayPush(array, script::ArrayRecord(array).count, value);
}

// Frees the collection's vector: its storage when it has some, then the record.
void FreeCollection(uint32_t vector) {
  app::WorldListRecord& v = GuestRef<app::WorldListRecord>(vector);
  // The capacity decides whether there is storage to free. The storage goes first, because its
  // address is in the record that is freed last.
  if (v.capacity != 0) {
    core::HeapFreeLocked(v.data);
    v.capacity = 0;
  }
  core::HeapFreeLocked(vector);
}

// Whether object's agent passes the group and mask tests.
bool MemberPasses(uint32_t object, uint8_t group, uint32_t mask) {
  const uint32_t agent = object != 0 ? objects::AreaSideRecord(object) : 0;
  if (agent == 0) return false;
  const uint32_t word = GuestRef<areas::AreaAgent>(agent).parameter_word;
  // Group 255 skips only this test. The mask below still applies, so a mask with no bit inside
  // kAgentMaskBits rejects every object.
  if (group != kAnyGroup && ((word & kAgentGroupBits) >> kAgentGroupShift) != group) return false;
  return (word & mask & kAgentMaskBits) != 0;
}

}  // namespace

uint32_t NativeCollectWorldObjects(uint16_t mask_1, uint16_t value_1, uint16_t mask_2, uint16_t value_2,
                                   uint16_t mask_3, uint16_t value_3) {
  const uint32_t vector =
      app::AreaObjectsMatchingFlags(*app::kCurrentWorld, mask_1, value_1, mask_2, value_2, mask_3, value_3);
  if (vector == 0) return script::kScriptHandleNone;
  const app::WorldListRecord& v = GuestRef<app::WorldListRecord>(vector);
  // Reads no further than the storage reaches, even if the count says more.
  const uint32_t held = std::min<uint32_t>(v.count, v.capacity);
  // Leaves out as many elements as are tagged: count 10, tagged 3 and capacity 8 give 7. Should
  // tagged exceed count, the 16-bit difference wraps to a large number and held limits it.
  const uint32_t n = std::min<uint32_t>(uint16_t(v.count - v.tagged_count), held);
  const NewArray a = CreateArray(kCollectedObjectBytes, n);
  if (a.array != 0) {
    for (uint32_t i = 0; i < n; ++i) Push(a.array, GuestRef<be<uint32_t>>(v.data + i * kWordBytes));
  }
  // Runs whether or not the array was made, as this native has to release the collected vector
  // itself.
  FreeCollection(vector);
  return a.handle;
}
TARN_GUEST_FUNCTION(NativeCollectWorldObjects);

uint32_t NativeListLinkMembers(uint32_t object, uint8_t group, uint32_t mask) {
  const uint32_t record = objects::GetOwnerLinkChecked(object);
  // An unreadable area record counts as one with no members, which leads to an empty array and not
  // to the failure handle.
  const bool linked = GuestReadable(record, sizeof(areas::TableRecord));
  const uint32_t n = linked ? uint32_t(GuestRef<areas::TableRecord>(record).object_count) : 0u;
  // Asks for room for at least one element, so that an object without members still gets a real
  // array.
  const NewArray a = CreateArray(kCollectedObjectBytes, std::max<uint32_t>(n, 1));
  if (a.array == 0 || n == 0) return a.handle;
  const uint32_t members = GuestRef<areas::TableRecord>(record).objects;
  // The array exists by now, so an unreadable member list returns it empty.
  if (!GuestReadable(members, n * kWordBytes)) return a.handle;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t member = GuestRef<be<uint32_t>>(members + i * kWordBytes);
    if (MemberPasses(member, group, mask)) Push(a.array, member);
  }
  return a.handle;
}
TARN_GUEST_FUNCTION(NativeListLinkMembers);

uint32_t NativeListAgentEntries() {
  const uint32_t agent = CurrentAgent();
  if (agent == 0) return script::kScriptHandleNone;
  const core::ShortArray& steps = GuestRef<areas::AreaAgent>(agent).steps;
  const uint32_t n = std::min<uint32_t>(steps.count, steps.capacity);
  // Checked before the array is made, so an agent without steps leaves no handle behind.
  if (n == 0 || steps.data == 0) return script::kScriptHandleNone;
  const NewArray a = CreateArray(kListedEntryBytes, n);
  if (a.array == 0) return a.handle;
  // The value pushed is the address of the step's position part, not a word to store as in the two
  // natives above. The element size kListedEntryBytes runs from that offset to the end of the
  // step.
  for (uint32_t i = 0; i < n; ++i) Push(a.array, steps.data + i * uint32_t(sizeof(areas::PathStep)) + uint32_t(offsetof(areas::PathStep, position)));
  return a.handle;
}
TARN_GUEST_FUNCTION(NativeListAgentEntries);

}  // namespace tarn::natives
