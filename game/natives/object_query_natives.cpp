/*
 * Builds, copies, releases and walks component query lists that live in one shared table and are
 * known to scripts by index. Each native that takes an index resolves it through ListOf, so a
 * stale or failed index acts as an empty list. A walk reads NativeQueryCurrent, steps with
 * NativeQueryNext and stops when NativeQueryAtEnd gives 1.
 */
#include "game/natives/object_query_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/script/component_queries.h"
#include "game/script/script_vm.h"

namespace tarn::natives {

namespace {

using script::ComponentQuery;
using script::ComponentQueryTable;

ComponentQueryTable* Table() {
  const uint32_t table = *script::g_component_query_table;
  return table != 0 ? &core::GuestRef<ComponentQueryTable>(table) : nullptr;
}

// The list in use that a script's index names, or null: the index is the low 16 bits, and only
// the table's 100 entries, and of them those with an owner, are lists.
ComponentQuery* ListOf(uint32_t list) {
  // A failed query's -1 becomes index 0xFFFF here, well past the table, and so names no list.
  ComponentQueryTable* t = Table();
  const uint16_t index = uint16_t(list);
  if (t == nullptr || index >= script::kQueryRecords || t->queries[index].owner == 0) return nullptr;
  return &t->queries[index];
}

// Word i (below the count) of a list.
uint32_t WordAt(const ComponentQueryTable& t, const ComponentQuery& q, uint32_t i) {
  // A clone owns its words, while a built list is a window into the table's shared words: start 10
  // and i 3 read shared word 13.
  if ((q.flags & ComponentQuery::kClone) != 0) {
    return q.private_words != 0 ? uint32_t(core::GuestRef<orvix::be<uint32_t>>(q.private_words + 4 * i)) : 0;
  }
  const uint32_t at = uint32_t(q.start) + i;
  return at < script::kQueryObjectWords ? uint32_t(t.object_words[at]) : 0;
}

}  // namespace

int32_t NativeQueryObjects(uint32_t tag, uint32_t mask) {
  ComponentQueryTable* t = Table();
  const uint32_t object = CurrentObject();
  if (t == nullptr || object == 0) return -1;
  // The number of lists built so far is also the index of the next one.
  const uint16_t c = t->built_count;
  // The entries handed out from the bottom may meet the copies taken from the top.
  if (c >= script::kQueryRecords || t->queries[c].owner != 0) {
    ORVIX_LOG_ERROR(script::ScriptLog(), "NativeQueryObjects: no free query entry at {}; refused", c);
    return -1;
  }
  t->built_count = uint16_t(c + 1);
  ComponentQuery& q = t->queries[c];
  // A non-zero owner is what marks the entry as in use for ListOf. The two lines after it drop
  // what an earlier clone may have left, so that WordAt reads the shared words.
  q.owner = object;
  q.private_words = 0;
  q.flags = uint8_t(q.flags & ~ComponentQuery::kClone);
  script::ComponentQueryBuild(*script::g_component_query_table, c, tag, mask);
  return c;
}
TARN_GUEST_FUNCTION(NativeQueryObjects);

int32_t NativeCopyQuery(uint32_t list) {
  if (ListOf(list) == nullptr) return -1;
  return script::ComponentQueryClone(*script::g_component_query_table, CurrentObject(), uint16_t(list));
}
TARN_GUEST_FUNCTION(NativeCopyQuery);

void NativeReleaseQuery(uint32_t list) {
  if (ListOf(list) != nullptr) script::ComponentQueryFree(*script::g_component_query_table, uint16_t(list));
}
TARN_GUEST_FUNCTION(NativeReleaseQuery);

void NativeQueryRewind(uint32_t list) {
  if (ComponentQuery* q = ListOf(list)) q->cursor = 0;
}
TARN_GUEST_FUNCTION(NativeQueryRewind);

void NativeQueryNext(uint32_t list) {
  ComponentQuery* q = ListOf(list);
  if (q == nullptr) return;
  const uint32_t count = q->count;
  // Counted in 32 bits, so a cursor of 0xFFFF cannot wrap to 0. With the words A, 0, 0, B and the
  // cursor at 0, the walk stops at 3, and the next call stops at the count, 4.
  uint32_t cursor = uint32_t(q->cursor) + 1;
  while (cursor < count && WordAt(*Table(), *q, cursor) == 0) ++cursor;
  q->cursor = uint16_t(cursor < count ? cursor : count);
}
TARN_GUEST_FUNCTION(NativeQueryNext);

uint32_t NativeQueryCurrent(uint32_t list) {
  const ComponentQuery* q = ListOf(list);
  if (q == nullptr || q->cursor >= q->count) return 0;
  return WordAt(*Table(), *q, q->cursor);
}
TARN_GUEST_FUNCTION(NativeQueryCurrent);

uint32_t NativeQueryAtEnd(uint32_t list) {
  const ComponentQuery* q = ListOf(list);
  return q == nullptr || q->cursor >= q->count ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeQueryAtEnd);

}  // namespace tarn::natives
