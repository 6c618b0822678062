/*
 * Layouts are built in steps: claiming marks a free one as used and returns its index, selecting
 * stores an index in a global, and the entry natives write into the layout that global names.
 * Claiming does not select, so the returned index must be passed to NativeSelectBodyLayout before
 * entries are filled. The table and index are read again on each call, and the index is
 * range-checked then, not when it is selected.
 */
#include "game/natives/body_layout_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/physics/body_layout_table.h"

namespace tarn::natives {

using core::GuestRef;
using physics::ElementKindRecord;
using physics::JointEntry;
using physics::BodyLayoutTable;

namespace {

// The selected layout, or none.
ElementKindRecord* CurrentLayout() {
  const uint32_t table = *physics::g_element_kind_table;
  const uint8_t index = *physics::g_current_body_layout;
  // Deselection has no test of its own: kNoBodyLayout must fail this range test like any other
  // index past the table.
  if (table == 0 || index >= physics::kBodyLayoutCount) return nullptr;
  return &GuestRef<BodyLayoutTable>(table).layouts[index];
}

JointEntry* Entry(uint32_t entry) {
  ElementKindRecord* layout = CurrentLayout();
  const uint32_t e = uint8_t(entry);
  return layout != nullptr && e < physics::kElementKindJointCount ? &layout->joints[e] : nullptr;
}

bool ReadableVec(uint32_t v) { return GuestReadable(v, sizeof(math::Vec3)); }

}  // namespace

uint32_t NativeClaimBodyLayout(uint32_t value) {
  const uint32_t table = *physics::g_element_kind_table;
  if (table == 0) return physics::kNoBodyLayout;
  BodyLayoutTable& t = GuestRef<BodyLayoutTable>(table);
  const uint16_t used = t.used_mask;
  for (uint32_t i = 0; i < physics::kBodyLayoutCount; ++i) {
    if ((used & (1u << i)) != 0) continue;
    // With a used mask of 0b0011, i stops at 2, the mask becomes 0b0111 and 2 is returned.
    t.used_mask = uint16_t(used | (1u << i));
    t.layouts[i].joint_count = uint8_t(value);  // the entries stay as they were
    return i;
  }
  t.overflow_value = uint8_t(value);
  return physics::kNoBodyLayout;
}
TARN_GUEST_FUNCTION(NativeClaimBodyLayout);

void NativeSelectBodyLayout(uint32_t index) { *physics::g_current_body_layout = uint8_t(index); }
TARN_GUEST_FUNCTION(NativeSelectBodyLayout);

void NativeDeselectBodyLayout() { *physics::g_current_body_layout = physics::kNoBodyLayout; }
TARN_GUEST_FUNCTION(NativeDeselectBodyLayout);

void NativeSetLayoutEntry(uint32_t entry, uint32_t a, uint32_t b, uint32_t c, uint32_t position) {
  JointEntry* e = Entry(entry);
  if (e == nullptr || !ReadableVec(position)) return;
  e->first_element_id = uint8_t(b);
  e->second_element_id = uint8_t(c);
  e->joint_kind = uint8_t(a);
  e->axis = GuestRef<math::Vec3>(position);
  // Can be dereferenced without a test, as Entry succeeded only because a layout is selected.
  ElementKindRecord& layout = *CurrentLayout();
  // The other two entry natives leave the mask alone, so the entry's bit is set here. Entry 3
  // turns 0b0001 into 0b1001.
  layout.enable_mask = uint16_t(layout.enable_mask | (1u << uint8_t(entry)));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetLayoutEntry);

void NativeSetLayoutEntryParams(uint32_t entry, float p0, float p1, float p2) {
  JointEntry* e = Entry(entry);
  if (e == nullptr) return;
  e->value1 = p0;
  e->value2 = p1;
  e->value3 = p2;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetLayoutEntryParams);

void NativeSetLayoutEntryFull(uint32_t entry, uint32_t vector, float f0, float f1, float f2, float f3) {
  JointEntry* e = Entry(entry);
  // Tested before the first write, so a bad vector never leaves the entry half changed.
  if (e == nullptr || !ReadableVec(vector)) return;
  e->second_axis = GuestRef<math::Vec3>(vector);
  e->value1 = f1;
  e->value2 = f0;
  e->value3 = f2;
  e->value4 = f3;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetLayoutEntryFull);

}  // namespace tarn::natives
