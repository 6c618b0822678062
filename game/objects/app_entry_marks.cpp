#include "game/objects/app_entry_marks.h"

#include <algorithm>

#include "game/app/world_controller.h"
#include "game/characters/owner_link.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/objects/app_sub_entry.h"
#include "game/objects/object_marks.h"
#include "game/render/mesh_set.h"

namespace tarn::objects {

using core::GuestRef;
using orvix::be;

namespace {

bool IsPointer(uint32_t value) { return value >= core::kGcPlainNumberLimit; }

// The elements of element_size bytes that the array's heap block holds; a count past them is
// logged once.
uint32_t ElementRoom(uint32_t array, uint32_t count, uint32_t element_size, const char* what) {
  const uint32_t room = core::HeapPayloadBytes(array) / element_size;
  if (count > room) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: array {:#x} counts {} elements, room for {}", what, array, count, room);
  }
  return room;
}

// Relocates the array word and then each element that can be a pointer, handing it to mark. The
// count byte is read again after every element, as a mark may change it.
template <typename Mark>
void MarkPointerArray(be<uint32_t>& field, const uint8_t& count, Mark mark) {
  if (field == 0) return;
  const uint32_t array = core::GcRelocateField(field);
  if (!IsPointer(array)) return;
  const uint32_t room = ElementRoom(array, count, 4, "GcMarkAppEntry16");
  for (uint32_t i = 0; i < std::min<uint32_t>(count, room); ++i) {
    be<uint32_t>& element = GuestRef<be<uint32_t>>(array + 4 * i);
    if (IsPointer(element)) mark(core::GcRelocateField(element));
  }
}

// The sub-entries of the array: all but the embedded one of the count.
uint32_t FurtherSubEntries(const app::ControllerAliasEntry& e) {
  return e.sub_entry_count != 0 ? e.sub_entry_count - 1u : 0u;
}

}  // namespace

void GcMarkAppEntry32(uint32_t entry) {
  app::ControllerAliasEntry& e = GuestRef<app::ControllerAliasEntry>(entry);
  core::GcRelocateField(e.alias_key);
  if (IsPointer(e.target_key)) GcMarkChildren(core::GcRelocateField(e.target_key));
  GcMarkAppSubEntry(entry + uint32_t(offsetof(app::ControllerAliasEntry, first_sub_entry)));
  const uint32_t array = core::GcRelocateField(e.sub_entries);
  if (!IsPointer(array)) return;
  const uint32_t room = ElementRoom(array, FurtherSubEntries(e), kAppSubEntryBytes, "GcMarkAppEntry32");
  for (uint32_t i = 0; i < std::min(FurtherSubEntries(e), room); ++i) GcMarkAppSubEntry(array + kAppSubEntryBytes * i);
}

void GcMarkAppEntry16(uint32_t entry) {
  app::ControllerKeyedEntry& e = GuestRef<app::ControllerKeyedEntry>(entry);
  if (IsPointer(e.key)) GcMarkChildren(core::GcRelocateField(e.key));
  MarkPointerArray(e.mesh_sets, e.count, render::GcMarkMeshSet);
  MarkPointerArray(e.shared_records, e.count, characters::GcMarkLinkRecord);
}

}  // namespace tarn::objects
