// The interface resource cache: each named resource exists once. The first request for a name
// creates the resource through the game's entry factory and lets it load itself from under the
// cache's base path; later requests in any letter case get the same object. Entries nobody else
// references are purged when a document lets go of its resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

struct ElementResourceCache {
  ElementPtrVector entries;  // ElementResource, one reference each, in load order
  be<uint32_t> factory;      // ElementResourceFactory, owned, freed without a destructor call
  ElementNarrowString base_path;
};
static_assert(offsetof(ElementResourceCache, factory) == 12 && offsetof(ElementResourceCache, base_path) == 16);
static_assert(sizeof(ElementResourceCache) == 44);

// A resource: counted (class table, count), its name stored inside it after the count.
struct ElementResource {
  be<uint32_t> class_table;
  be<uint32_t> count;
  char name[4];  // zero-terminated, as long as the class makes it
};
inline constexpr uint32_t kResourceNameOffset = offsetof(ElementResource, name);
// The longest stored name a comparison reads.
inline constexpr uint32_t kResourceNameBound = 4096;
// Resource class slots: 0 delete, 1 Load(folder, file name, ...) -> bool, 7 ReadRecord(reader).
enum ElementResourceSlot : uint32_t { kResourceSlotDelete = 0, kResourceSlotLoad = 1, kResourceSlotReadRecord = 7 };
// The entry factory's slot 0: CreateResource(type, ...) -> a new resource or 0.
inline constexpr uint32_t kResourceFactorySlotCreate = 0;

// The arguments a load passes on after the type (the document reader's: the document, the word
// count, the word array and the record's name text).
struct ElementResourceArgs {
  uint32_t a = 0, b = 0, c = 0, d = 0;
};

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_element_resource_cache;  // ElementResourceCache, or 0

void ElementResourceCacheCreate(uint32_t factory);
uint32_t ElementResourceCacheGet();
void ElementResourceCacheDestroy();
void ElementNameAppend(uint32_t cache, std::string_view text);
// The factory's new resource (not cached), or 0.
uint32_t ElementResourceCacheCreateEntry(uint32_t cache, int32_t type, const ElementResourceArgs& args = {});
// A new counted reference to the first entry of that name ignoring ASCII case, or 0.
uint32_t ElementResourceCacheFind(uint32_t cache, uint32_t name_text);
// The entry of that name, else a new one created and loaded; a new counted reference, or 0.
uint32_t ElementResourceCacheAcquire(uint32_t cache, uint32_t name_text, int32_t type, const ElementResourceArgs& args);
uint32_t ElementResourceCacheLoad(uint32_t cache, uint32_t name_text, int32_t type, const ElementResourceArgs& args);
// Removes every entry that only the cache references, keeping the others' order.
void ElementResourceCachePurge(uint32_t cache);

}  // namespace tarn::ui
