// The lookup lists record that the object services keep for the run: a list of its own, a word,
// and the binding lists that every binding pass dispatches. Its first half (the first list and the
// word) is touched under the lookup lock, the lock of the entry handle table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

struct LookupListsRecord {
  core::ShortArray first;  // its elements are the lookup side's own; only the storage is known here
  orvix::be<uint32_t> word;
  core::ShortArray binding_lists;  // u32 pointers to binding lists (objects::ParamDef)
};
static_assert(offsetof(LookupListsRecord, word) == 8 && offsetof(LookupListsRecord, binding_lists) == 12);
static_assert(sizeof(LookupListsRecord) == 20);

// The lookup lock (the entry handle table's lock).
uint32_t LookupLock();

class LookupLockScope {
 public:
  LookupLockScope();
  ~LookupLockScope();
  LookupLockScope(const LookupLockScope&) = delete;
  LookupLockScope& operator=(const LookupLockScope&) = delete;
};

// Brings the record up to date before it is walked or freed. Nothing defers changes to the lists
// yet, so a caller may rely on the record being unchanged.
void LookupListsFlush(uint32_t record);

// The collector's mark of the record: its block once, both lists' storage relocated and visited,
// and each binding-list word relocated (the lists are marked through their own roots).
void LookupListsGcMark(uint32_t record);

}  // namespace tarn::physics
