/*
 * Collects the world's objects that carry a given component into query lists and keeps those lists
 * valid as objects go away or move. Built queries take records from the bottom and append their
 * runs to one shared word array; clones take records from the top and copy a list into a heap
 * block of their own. Two marks, built_count and clone_mark, bound the two groups, and freeing a
 * record pulls its mark back over free neighbours. Dropping a component set zeroes list words in
 * place, and the collector step relocates both kinds of list.
 */
#include "game/script/component_queries.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<be<uint32_t>> g_component_query_table{"script.component_query_table"};

namespace {

using core::GuestRef;

// The zero test comes first because list words of dropped objects are 0 and have no set to look
// up.
bool OfSet(uint32_t object, uint32_t set) { return object != 0 && objects::GameObjectComponentSet(object) == set; }

bool IsClone(const ComponentQuery& q) { return (q.flags & ComponentQuery::kClone) != 0; }

// Position 3 lies at table + 4004 + 3 * 20, which is table + 4064.
uint32_t QueryAddress(uint32_t table, uint16_t position) {
  return table + uint32_t(offsetof(ComponentQueryTable, queries)) + position * uint32_t(sizeof(ComponentQuery));
}

// The element at i of a query's list.
uint32_t ListWord(const ComponentQueryTable& t, const ComponentQuery& q, uint32_t i) {
  // Covers both kinds of query, so a clone can itself be cloned.
  if (q.private_words != 0) return GuestRef<be<uint32_t>>(q.private_words + 4 * i);
  const uint32_t at = uint32_t(q.start) + i;
  return at < kQueryObjectWords ? uint32_t(t.object_words[at]) : 0;
}

// Offers every live entry of a world list (entries of stride bytes, the object word first).
void OfferList(uint32_t table, uint32_t query, const app::WorldListRecord& list, uint32_t stride,
               uint32_t descriptor, uint32_t kind_mask) {
  const uint32_t data = list.data;
  const uint32_t count = list.count;
  if (data == 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<be<uint32_t>>(data + stride * i);
    // A tagged word is passed over before anything reads it as an object address.
    if (object == 0 || (object & app::kWorldListTag) != 0) continue;
    ComponentQueryAddObject(table, query, object, descriptor, kind_mask);
  }
}

}  // namespace

uint32_t ComponentQueryTableCreate() {
  const uint32_t table = core::NewLocked(sizeof(ComponentQueryTable));
  if (table == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "ComponentQueryTableCreate: no {} bytes for the component query table",
                    sizeof(ComponentQueryTable));
    return 0;
  }
  ComponentQueryTableClear(table);
  return table;
}

void ComponentQueryTableClear(uint32_t table) {
  orvix::console::GuestMemset(table, 0, sizeof(ComponentQueryTable));
  // The mark at the last position says that no clone exists; left at 0 it would make the walks
  // over clones start at the first record.
  GuestRef<ComponentQueryTable>(table).clone_mark = kLastQueryPosition;
}

// Appends behind the query's current end without moving object_word_count, so it suits only the
// query whose run is the last in the array; for an earlier one it would write over the next run.
// Objects already listed are not looked for, so one offered twice is listed twice.
void ComponentQueryAddObject(uint32_t table, uint32_t query, uint32_t object, uint32_t descriptor,
                             uint32_t kind_mask) {
  const uint32_t type = GuestRef<objects::GameObject>(object).type;
  if ((type & objects::ObjectTypeBits::kComponentSet) == 0) return;
  // One matching bit of the mask is enough, and a mask of 0 admits every kind.
  if (kind_mask != 0 && (type & kind_mask) == 0) return;
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (set == 0 || ByteListIndexOf(set, descriptor) == kNoComponent) return;
  ComponentQuery& q = GuestRef<ComponentQuery>(query);
  const uint32_t at = uint32_t(q.start) + q.count;
  if (at >= kQueryObjectWords) {
    ORVIX_LOG_WARN(ScriptLog(), "component query: the {} object words are full; object {:08X} is not listed",
                      kQueryObjectWords, object);
    return;
  }
  GuestRef<ComponentQueryTable>(table).object_words[at] = object;
  q.count = uint16_t(q.count + 1);
}
TARN_GUEST_FUNCTION(ComponentQueryAddObject);

uint32_t ComponentQueryBuild(uint32_t table, uint16_t position, uint32_t descriptor, uint32_t kind_mask) {
  ComponentQueryTable& t = GuestRef<ComponentQueryTable>(table);
  // The new run starts behind all earlier ones, also when this query was built before; its old run
  // is not reused.
  const uint16_t start = uint16_t(std::min<uint32_t>(t.object_word_count, kQueryObjectWords));
  if (position > kLastQueryPosition || IsClone(t.queries[position])) {
    ORVIX_LOG_ERROR(ScriptLog(), "component query {} is no claimed built query; nothing is built", position);
    // The start alone is returned, the same value as for an empty list.
    return start;
  }
  const uint32_t query = QueryAddress(table, position);
  ComponentQuery& q = t.queries[position];
  // Has to be 0 before the first offer, since ComponentQueryAddObject writes at start + count.
  q.count = 0;
  q.start = start;
  if (const uint32_t world = *app::kCurrentWorld; world != 0) {
    // The lists right before the per-kind lists, by entry form: the shown list's {object, type
    // word} pairs, the hidden list, then the three view bands.
    const app::WorldRecord& w = GuestRef<app::WorldRecord>(world);
    OfferList(table, query, w.shown_list, sizeof(app::WorldListPair), descriptor, kind_mask);
    OfferList(table, query, w.hidden_list, 4, descriptor, kind_mask);
    for (const app::WorldListRecord& list : w.view_bands) OfferList(table, query, list, 4, descriptor, kind_mask);
  }
  q.cursor = 0;  // a place in the list, not in objectWords
  // Claims the run only once it is complete. With start 40 and 3 objects found, the next query
  // starts at 43.
  t.object_word_count = uint16_t(start + q.count);
  return uint32_t(start) + q.count;
}
TARN_GUEST_FUNCTION(ComponentQueryBuild);

int32_t ComponentQueryClone(uint32_t table, uint32_t owner, uint16_t position) {
  ComponentQueryTable& t = GuestRef<ComponentQueryTable>(table);
  if (position > kLastQueryPosition) {
    ORVIX_LOG_ERROR(ScriptLog(), "component query {} does not exist; nothing is cloned", position);
    return -1;
  }
  // Clones take records from the top down to the built queries, never one of theirs.
  const uint32_t built = std::min<uint32_t>(t.built_count, kQueryRecords);
  // The first free record from the top is taken, so holes left by freed clones are filled first.
  // Such a record above clone_mark leaves the mark alone; one at or below it moves the mark to
  // just under the new clone, from 99 to 98 for the first.
  int32_t a = kLastQueryPosition;
  while (a >= int32_t(built) && t.queries[a].owner != 0) --a;
  if (a < int32_t(built)) {
    ORVIX_LOG_ERROR(ScriptLog(), "component query table: no free record for a clone of query {}", position);
    return -1;
  }
  const ComponentQuery& source = t.queries[position];
  const uint32_t count = source.count;
  uint32_t words = 0;
  // An empty list needs no block, and private_words stays 0. The record is written only after the
  // allocation, so a failure leaves the table as it was.
  if (count != 0) {
    words = core::NewLocked(4 * count);
    if (words == 0) {
      ORVIX_LOG_ERROR(ScriptLog(), "component query clone: no {} bytes for its list", 4 * count);
      return -1;
    }
    for (uint32_t i = 0; i < count; ++i) GuestRef<be<uint32_t>>(words + 4 * i) = ListWord(t, source, i);
  }
  // A clone at position 0 leaves the mark at 0: below it the mark would wrap past the top.
  if (t.clone_mark >= a) t.clone_mark = uint16_t(std::max(a - 1, 0));
  ComponentQuery& q = t.queries[a];
  // The owner must not be 0, as a record with owner 0 counts as free and would be handed out
  // again.
  q.owner = owner;
  q.flags = uint8_t(q.flags | ComponentQuery::kClone);
  q.count = uint16_t(count);
  q.private_words = words;
  return a;
}
TARN_GUEST_FUNCTION(ComponentQueryClone);

void ComponentQueryFree(uint32_t table, uint16_t position) {
  if (position > kLastQueryPosition) return;
  ComponentQueryTable& t = GuestRef<ComponentQueryTable>(table);
  ComponentQuery& q = t.queries[position];
  // Cleared before the scans below, which recognise a free record by its owner.
  q.owner = 0;
  if (!IsClone(q)) {
    // The count shrinks only over free records at its end. With 5 built, freeing position 3 leaves
    // 5 while 4 is in use; freeing 4 then brings it to 3.
    uint32_t built = std::min<uint32_t>(t.built_count, kQueryRecords);
    while (built != 0 && t.queries[built - 1].owner == 0) --built;
    t.built_count = uint16_t(built);
    return;
  }
  if (q.private_words != 0) {
    core::HeapLockScope lock;
    core::HeapFree(q.private_words);
  }
  q.private_words = 0;
  // Moves up to the first record in use and settles one below it. With clones at 97 to 99 and the
  // mark at 96, freeing 97 gives 97, while freeing 98 first leaves 96. With none left the scan
  // ends at 100 and the mark is 99.
  uint32_t mark = t.clone_mark;
  while (mark <= kLastQueryPosition && t.queries[mark].owner == 0) ++mark;
  t.clone_mark = uint16_t(mark != 0 ? mark - 1 : 0);
}

// Has to run while the objects still name this set, since membership is read from each object.
void ComponentQueriesDropSet(uint32_t set) {
  const uint32_t table = *g_component_query_table;
  if (table == 0) return;
  ComponentQueryTable& t = GuestRef<ComponentQueryTable>(table);
  const uint32_t words = std::min<uint32_t>(t.object_word_count, kQueryObjectWords);
  for (uint32_t i = 0; i < words; ++i) {
    // Zeroed in place, not closed up, so the starts, counts and cursors of the queries stay right.
    if (OfSet(t.object_words[i], set)) t.object_words[i] = 0;
  }
  // p is a copy of the mark, so the mark may move in ComponentQueryFree without disturbing the
  // walk.
  for (uint32_t p = t.clone_mark; p <= kLastQueryPosition; ++p) {
    ComponentQuery& q = t.queries[p];
    if (q.owner == 0 || !IsClone(q)) continue;
    if (const uint32_t list = q.private_words; list != 0) {
      for (uint32_t i = 0; i < q.count; ++i) {
        be<uint32_t>& word = GuestRef<be<uint32_t>>(list + 4 * i);
        if (OfSet(word, set)) word = 0;
      }
    }
    if (OfSet(q.owner, set)) ComponentQueryFree(table, uint16_t(p));
  }
}
TARN_GUEST_FUNCTION(ComponentQueriesDropSet);

void GcMarkComponentQueryTable(uint32_t table) {
  // A value below the limit is not taken for an address, which also covers a table that was never
  // created.
  if (table < core::kGcPlainNumberLimit || !core::GcVisitObject(table)) return;
  ComponentQueryTable& t = GuestRef<ComponentQueryTable>(table);
  const uint32_t words = std::min<uint32_t>(t.object_word_count, kQueryObjectWords);
  // The shared array is relocated as a whole, so the runs need no walk per query.
  for (uint32_t i = 0; i < words; ++i) core::GcRelocateField(t.object_words[i]);
  const uint32_t built = std::min<uint32_t>(t.built_count, kQueryRecords);
  // Each record once, by its own kind: a word relocated twice could land in another block.
  for (uint32_t p = 0; p < built; ++p) {
    if (!IsClone(t.queries[p])) core::GcRelocateField(t.queries[p].owner);
  }
  // The mark may sit on a free or a built record, hence the test of owner and kind.
  for (uint32_t p = t.clone_mark; p <= kLastQueryPosition; ++p) {
    ComponentQuery& q = t.queries[p];
    if (q.owner == 0 || !IsClone(q)) continue;
    core::GcRelocateField(q.owner);
    // The words are reached through the address that the relocation returns, not through the old
    // one.
    if (const uint32_t list = core::GcRelocateField(q.private_words); list != 0) {
      for (uint32_t i = 0; i < q.count; ++i) core::GcRelocateField(GuestRef<be<uint32_t>>(list + 4 * i));
    }
  }
}
TARN_GUEST_FUNCTION(GcMarkComponentQueryTable);

}  // namespace tarn::script
