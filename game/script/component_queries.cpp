#include "game/script/component_queries.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<be<uint32_t>> g_component_query_table{"script.component_query_table"};

namespace {

using core::GuestRef;

bool OfSet(uint32_t object, uint32_t set) { return object != 0 && objects::GameObjectComponentSet(object) == set; }

}  // namespace

void ComponentQueryFree(uint32_t table, uint16_t position) {
  if (position > kLastQueryPosition) return;
  ComponentQueryTable& t = GuestRef<ComponentQueryTable>(table);
  ComponentQuery& q = t.queries[position];
  q.owner = 0;
  if ((q.flags & ComponentQuery::kClone) == 0) {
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
  uint32_t mark = t.clone_mark;
  while (mark <= kLastQueryPosition && t.queries[mark].owner == 0) ++mark;
  t.clone_mark = uint16_t(mark - 1);
}

void ComponentQueriesDropSet(uint32_t set) {
  const uint32_t table = *g_component_query_table;
  if (table == 0) return;
  ComponentQueryTable& t = GuestRef<ComponentQueryTable>(table);
  const uint32_t words = std::min<uint32_t>(t.object_word_count, kQueryObjectWords);
  for (uint32_t i = 0; i < words; ++i) {
    if (OfSet(t.object_words[i], set)) t.object_words[i] = 0;
  }
  for (uint32_t p = t.clone_mark; p <= kLastQueryPosition; ++p) {
    ComponentQuery& q = t.queries[p];
    if (q.owner == 0) continue;
    if (const uint32_t list = q.private_words; list != 0) {
      for (uint32_t i = 0; i < q.count; ++i) {
        be<uint32_t>& word = GuestRef<be<uint32_t>>(list + 4 * i);
        if (OfSet(word, set)) word = 0;
      }
    }
    if (OfSet(q.owner, set)) ComponentQueryFree(table, uint16_t(p));
  }
}

}  // namespace tarn::script
