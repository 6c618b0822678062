/*
 * Both functions start at the controller and go through its physics_record word to one list: the
 * lookup scans the slots for an id, and the collector's step relocates the word and marks the list
 * behind it.
 */
#include "game/objects/world_entry_lookup.h"

#include <algorithm>

#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/physics/pointer_list_mark.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

// Values below the limit are plain numbers: no controller, no list.
bool IsPointer(uint32_t value) { return value >= core::kGcPlainNumberLimit; }

constexpr uint32_t kPointerListMode = 0;

}  // namespace

uint32_t FindGlobalEntryById16(uint32_t /*ignored*/, uint32_t id) {
  const uint32_t controller = *app::kWorldController;
  if (!IsPointer(controller)) return 0;
  const uint32_t list = GuestRef<app::WorldController>(controller).physics_record;
  if (!IsPointer(list)) return 0;
  const core::ShortArray& entries = GuestRef<core::ShortArray>(list);
  if (entries.count == 0 || entries.data == 0) return 0;
  // Only the low half is compared, so an id of 0x10005 finds the entry whose id is 5.
  const uint16_t wanted = uint16_t(id);
  const uint32_t n = std::min<uint32_t>(entries.count, entries.capacity);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = GuestRef<orvix::be<uint32_t>>(entries.data + 4 * i);
    // The pointer test comes first because a slot may be empty, and reading an id through it would
    // follow a plain number.
    if (IsPointer(entry) && GuestRef<WorldEntryHead>(entry).id == wanted) return entry;
  }
  return 0;
}

void GcMarkWorldEntryList(uint32_t controller) {
  if (!core::GcVisitObject(controller)) return;
  auto& list_word = GuestRef<app::WorldController>(controller).physics_record;
  if (!IsPointer(list_word)) return;
  // From here on the list is used at the address the relocation returns, not at the one the word
  // held before.
  const uint32_t list = core::GcRelocateField(list_word);
  if (core::GcVisitObject(list)) physics::GcMarkPointerList(list, kPointerListMode);
}

}  // namespace tarn::objects
