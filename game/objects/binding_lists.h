// The binding list record of the object services: sixteen binding entries with a pointer word
// each, and the list that a binding pass empties before it dispatches each binding list. Its
// entries are released under the binding entry lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

inline constexpr uint32_t kBindingEntryCount = 16;

// Only the fields that start-up clears are known here; the entry's users own the rest.
struct BindingEntry {
  orvix::be<uint32_t> first;
  orvix::be<uint32_t> words[5];
  orvix::be<uint16_t> count_a;
  orvix::be<uint16_t> count_b;
};
static_assert(offsetof(BindingEntry, words) == 4 && offsetof(BindingEntry, count_a) == 24);
static_assert(sizeof(BindingEntry) == 28);

struct BindingListRecord {
  orvix::be<uint32_t> entry_pointers[kBindingEntryCount];
  BindingEntry entries[kBindingEntryCount];
  core::ShortArray list;
};
static_assert(offsetof(BindingListRecord, entries) == 64 && offsetof(BindingListRecord, list) == 512);
static_assert(sizeof(BindingListRecord) == 520);

extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_binding_entry_lock;

// Static initialiser of the binding entry lock; registers the lock exit routine.
void BindingEntryLockStaticInit();

// Releases one entry. Nothing here fills an entry, so there is nothing to release: the entry is
// left as it is.
void BindingEntryRelease(uint32_t entry);

// The collector's mark of the record: its block once, each entry pointer relocated, the list's
// storage relocated and visited.
void BindingListRecordGcMark(uint32_t record);

}  // namespace tarn::objects
