/*
 * Keeps loaded interface resources in one list and hands them out by name as counted references.
 * An acquire searches the list first and on a miss has the factory create a resource, which then
 * loads itself from the base path and the name. ElementResourceCacheCreate has to run before the
 * other operations, and the base path has to be complete before the first load. A resource
 * returned by a find, load or acquire carries a reference that the caller must release, and a
 * purge removes those that only the cache still holds.
 */
#include "game/ui/element_resource_cache.h"

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_owner.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_element_resource_cache{"ui.element_resource_cache"};

namespace {

ElementResourceCache& Cache(uint32_t cache) { return GuestRef<ElementResourceCache>(cache); }
uint32_t Entries(uint32_t cache) { return cache + uint32_t(offsetof(ElementResourceCache, entries)); }
uint32_t BasePath(uint32_t cache) { return cache + uint32_t(offsetof(ElementResourceCache, base_path)); }
// Entries are 4-byte guest addresses, so a begin of 0x1000 and an end of 0x100C make 3. A vector
// without storage counts as empty.
uint32_t Count(uint32_t cache) {
  const ElementPtrVector& v = Cache(cache).entries;
  return v.begin != 0 && v.end >= v.begin ? (v.end - v.begin) / 4 : 0;
}
// There is no bounds check, so `i` must be below Count.
uint32_t EntryAt(uint32_t cache, uint32_t i) { return GuestRef<be<uint32_t>>(Cache(cache).entries.begin + 4 * i); }

// The guest address of the string's text, zero-terminated.
uint32_t StringText(uint32_t string) {
  const ElementNarrowString& s = GuestRef<ElementNarrowString>(string);
  // Short text lies in the string itself from offset 4; beyond the in-place capacity the same spot
  // holds the address of heap text.
  return s.capacity > kNarrowStringInPlaceCapacity ? uint32_t(GuestRef<be<uint32_t>>(string + 4)) : string + 4;
}

}  // namespace

void ElementResourceCacheCreate(uint32_t factory) {
  const uint32_t cache = MallocThunk(sizeof(ElementResourceCache));
  if (cache != 0) {
    ElementResourceCache& c = Cache(cache);
    c.entries = ElementPtrVector{};
    // The cache takes ownership of the factory, and ElementResourceCacheDestroy frees it.
    c.factory = factory;
    c.base_path = ElementNarrowString{};
    c.base_path.capacity = kNarrowStringInPlaceCapacity;
  }
  *g_element_resource_cache = cache;
}

uint32_t ElementResourceCacheGet() { return *g_element_resource_cache; }

void ElementResourceCacheDestroy() {
  const uint32_t cache = *g_element_resource_cache;
  if (cache == 0) return;
  if (const uint32_t factory = Cache(cache).factory; factory != 0) orvix::console::GuestOperatorDelete(factory);
  Cache(cache).factory = 0;
  // The path and the entries lie inside the cache block, so they are released before the block is.
  ElementNarrowStringRelease(BasePath(cache));
  ElementRefVectorRelease(Entries(cache));
  orvix::console::GuestOperatorDelete(cache);
  *g_element_resource_cache = 0;
}

void ElementNameAppend(uint32_t cache, std::string_view text) { ElementNarrowStringAppend(BasePath(cache), text); }

uint32_t ElementResourceCacheCreateEntry(uint32_t cache, int32_t type, const ElementResourceArgs& args) {
  const uint32_t factory = Cache(cache).factory;
  if (factory == 0) return 0;
  return ElementCallSlot<uint32_t>(factory, kResourceFactorySlotCreate, uint32_t(type), args.a, args.b, args.c, args.d);
}

// The first entry whose name matches, ignoring case, wins, and it gains a reference for the
// caller.
uint32_t ElementResourceCacheFind(uint32_t cache, uint32_t name_text) {
  const auto name = orvix::console::ReadGuestText(name_text);
  if (!name) return 0;
  for (uint32_t i = 0; i < Count(cache); ++i) {
    const uint32_t entry = EntryAt(cache, i);
    if (entry == 0) continue;
    const auto stored = orvix::console::ReadGuestText(entry + kResourceNameOffset, kResourceNameBound);
    if (stored && ElementTextEqualsIgnoringCase(*stored, *name)) {
      ElementRefAdd(entry);
      return entry;
    }
  }
  return 0;
}

// The type and arguments matter only on a miss; a resource found by name is returned whatever its
// type.
uint32_t ElementResourceCacheAcquire(uint32_t cache, uint32_t name_text, int32_t type, const ElementResourceArgs& args) {
  if (const uint32_t found = ElementResourceCacheFind(cache, name_text); found != 0) return found;
  return ElementResourceCacheLoad(cache, name_text, type, args);
}

uint32_t ElementResourceCacheLoad(uint32_t cache, uint32_t name_text, int32_t type, const ElementResourceArgs& args) {
  const uint32_t resource = ElementResourceCacheCreateEntry(cache, type, args);
  if (resource == 0) return 0;
  ElementRefAdd(resource);  // the operation's own reference
  const uint32_t loaded = ElementCallSlot<uint32_t>(resource, kResourceSlotLoad, StringText(BasePath(cache)), name_text,
                                                    args.a, args.b, args.c, args.d);
  uint32_t result = 0;
  // Only the low byte of the load's answer counts as its result.
  if ((loaded & 0xFF) != 0) {
    ElementRefAdd(resource);
    // The cache's reference: when the vector cannot grow it is released and the caller's stays.
    ElementRefVectorPush(Entries(cache), resource);
    ElementRefAdd(resource);
    result = resource;
  }
  // After a successful load two references remain, the cache's and the caller's. After a failed
  // one this gives back the only reference added here.
  ElementRefRelease(resource);
  return result;
}

void ElementResourceCachePurge(uint32_t cache) {
  uint32_t i = 0;
  while (i < Count(cache)) {
    const uint32_t entry = EntryAt(cache, i);
    // A count of 1 means only the cache holds the entry. With counts 1, 2, 1 the first goes, the
    // second stays and the third goes; the index stands still after a removal because the next
    // entry has moved into its place.
    if (entry != 0 && GuestRef<ElementResource>(entry).count > 1u) {
      ++i;
      continue;
    }
    ElementPtrVector& v = Cache(cache).entries;
    const uint32_t at = v.begin + 4 * i;
    orvix::console::GuestMemmove(at, at + 4, v.end - at - 4);
    v.end = v.end - 4;
    // Released only once the list is closed up, so the list no longer names the entry if this was
    // its last reference.
    ElementRefRelease(entry);
  }
}

}  // namespace tarn::ui
