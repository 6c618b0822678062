/*
 * Finds the world record a thread should read, and searches the live world for uses of a record.
 * WorldReferencesObject scans the area list first and only then goes through the character slots,
 * putting each held object to ObjectReferencesRecord. That search reads the world global directly
 * and does not go through CurrentWorld, so it sees the live record even on a thread that works on
 * the arena copy. The vector resize is independent of both.
 */
#include "game/app/world_lookups.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/app/grow_vector.h"
#include "game/app/world_record.h"
#include "game/characters/object_sets.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/thread_local_storage.h"

namespace tarn::app {

using core::GuestRef;
using orvix::be;
using Bits = objects::ObjectTypeBits;

namespace {

// The object types whose definition holder names the records they use; with kChildTable through
// the reference table, else through one word.
inline constexpr uint32_t kReferencingType = Bits::kExtension;

// The first untagged entry of a one-word list equal to record; the count is held to the capacity.
bool ListHolds(const WorldListRecord& list, uint32_t record) {
  const uint32_t data = list.data;
  if (data == 0) return false;
  const uint32_t count = std::min<uint32_t>(list.count, list.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(data + 4 * i);
    if ((entry & kWorldListTag) == 0 && entry == record) return true;
  }
  return false;
}

bool TableHolds(uint32_t table, uint32_t record) {
  if (table == 0) return false;
  const ReferenceTable& t = GuestRef<ReferenceTable>(table);
  // The records follow the 8-byte head and the header words, so a header count of 3 puts the first
  // one at table + 20.
  const uint32_t first = table + uint32_t(sizeof(ReferenceTable)) + 4 * uint32_t(t.header_count);
  for (uint32_t i = 0; i < t.entry_count; ++i) {
    if (GuestRef<be<uint32_t>>(first + 4 * i) == record) return true;
  }
  return false;
}

}  // namespace

bool ObjectReferencesRecord(uint32_t object, uint32_t record) {
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  const uint32_t type = o.type;
  if ((type & kReferencingType) == 0 || o.ext == 0) return false;
  const objects::ObjectExtension& holder = GuestRef<objects::ObjectExtension>(o.ext);
  // Without a child table the holder has a single word to compare.
  if ((type & Bits::kChildTable) == 0) return holder.counted_record == record;
  return TableHolds(holder.child_table, record);
}

uint32_t CurrentWorld() {
  const uint32_t world = *kCurrentWorld;
  const uint32_t arena = *render::g_render_frame_arena;
  if (arena == 0) return world;
  const render::RenderFrameArena& a = GuestRef<render::RenderFrameArena>(arena);
  if (orvix::console::KeTlsGetValue(a.thread_slot) == 0) return world;
  // The shared reference is loaded once, so the tests and the address below work on the same
  // value.
  const uint32_t reference = orvix::load_shared_be(*render::g_world_copy_reference);
  if (reference == render::kNoArenaHandle) return world;  // no copy this frame
  if ((reference & render::kArenaGenerationMask) != a.generation) orvix::console::GuestDebugBreak();
  // The reference packs a generation and an offset; only the offset bits are added to the page.
  return a.page + (reference & render::kArenaOffsetMask);
}
TARN_GUEST_FUNCTION(CurrentWorld);

uint8_t WorldReferencesObject(uint32_t, uint32_t record) {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return 0;
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  if (ListHolds(w.area_list, record)) return 1;
  for (const uint32_t group : w.character_slots) {
    if (group == 0) continue;
    const uint32_t members = GuestRef<characters::ObjectSet>(group).entry_count;
    for (uint32_t i = 0; i < members; ++i) {
      const uint32_t object = GuestRef<be<uint32_t>>(characters::ObjectSetHeldAddress(group, i));
      if (object != 0 && ObjectReferencesRecord(object, record)) return 1;
    }
  }
  return 0;
}
TARN_GUEST_FUNCTION(WorldReferencesObject);

bool U16VectorSetCapacity(uint32_t vector, uint32_t capacity) {
  U16Vector& v = GuestRef<U16Vector>(vector);
  // The size is computed in 64 bits: 0x80000000 elements need 0x100000000 bytes, which would wrap
  // to 0 in 32 bits.
  const uint64_t bytes = uint64_t(capacity) * sizeof(uint16_t);
  const uint32_t data = bytes <= 0xFFFFFFFFu ? core::HeapReallocLocked(v.data, uint32_t(bytes)) : 0;
  if (data == 0) {
    ORVIX_LOG_WARN(WorldLog(), "U16VectorSetCapacity: no room for {} elements; vector {:#010x} is kept", capacity,
                   vector);
    return false;
  }
  // The fields change only after the heap has delivered. Shrinking a vector of 10 elements to 6
  // leaves a count of 6, while growing leaves the count alone.
  v.data = data;
  v.capacity = capacity;
  v.count = std::min<uint32_t>(v.count, capacity);
  return true;
}
TARN_GUEST_FUNCTION(U16VectorSetCapacity);

}  // namespace tarn::app
