#include "game/sound/ambient/path_search.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/corner_search.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_list_insert.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_word_array.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

// The slot-flag channel of a search step without a node below the unreached cost.
constexpr uint32_t kPathSearchReport = 8;

PathSearch& Search(uint32_t search) { return GuestRef<PathSearch>(search); }
uint32_t OpenList(uint32_t search) { return search + uint32_t(offsetof(PathSearch, open)); }
uint32_t ClosedList(uint32_t search) { return search + uint32_t(offsetof(PathSearch, closed)); }
const PathSearchNode& Item(uint32_t node) { return GuestRef<PathSearchNode>(node); }
uint32_t Payload(uint32_t list_node) { return GuestRef<SoundListNode>(list_node).payload; }
uint32_t Next(uint32_t list_node) { return GuestRef<SoundListNode>(list_node).next; }

// A new search node at the open list's tail; nothing is linked when either block cannot be had.
void OpenAppend(uint32_t search, uint32_t parent, uint32_t vertex, float step) {
  const uint32_t node = SoundHeapAlloc(sizeof(PathSearchNode));
  if (node == 0) return;
  PathSearchNodeInit(node, parent, vertex, step);
  if (SoundListAppendB(OpenList(search), node) == 0) SoundHeapFree(node);
}

void Relax(uint32_t search, uint32_t current, const SoundWordArray& a) {
  const PathSearchNode& cur = Item(current);
  for (uint32_t j = 0; j < a.count; ++j) {
    const uint32_t v = GuestRef<be<uint32_t>>(a.data + 4 * j);
    const float step = SoundPointDistance(v, cur.vertex);
    const float total = float(cur.cost) + step;
    bool skip = total == kPathZero || step == kPathZero;
    for (uint32_t n = Search(search).closed.head; n != 0 && !skip; n = Next(n)) {
      skip = PathSearchNodeIs(Payload(n), v) != 0;
    }
    bool dropped = false;
    for (uint32_t n = Search(search).open.head; n != 0 && !dropped;) {
      const uint32_t next = Next(n);
      const uint32_t item = Payload(n);
      if (PathSearchNodeIs(item, v) != 0) {
        if (float(Item(item).cost) <= total) {
          dropped = true;
        } else {
          SoundListUnlink(OpenList(search), n);
          SoundHeapFree(item);
        }
      }
      n = next;
    }
    if (!dropped && !skip) OpenAppend(search, current, v, step);
  }
}

// Frees the closed nodes and their search nodes.
void CloseAll(uint32_t search) {
  for (uint32_t n = Search(search).closed.head; n != 0; n = Next(n)) SoundHeapFree(Payload(n));
  SoundListFreeAll(ClosedList(search));
}

}  // namespace

void PathSearchNodeInit(uint32_t node, uint32_t parent, uint32_t vertex, float step) {
  PathSearchNode& n = GuestRef<PathSearchNode>(node);
  n.parent = parent;
  n.vertex = vertex;
  n.cost = parent != 0 ? float(Item(parent).cost) + step : step;
}

uint32_t PathSearchNodeIs(uint32_t node, uint32_t vertex) { return Item(node).vertex == vertex ? 1 : 0; }

void PathSearchRelaxB(uint32_t search, uint32_t current, uint32_t neighbours) {
  Relax(search, current, GuestRef<SoundWordArray>(neighbours));
  GuestRef<SoundWordArray>(neighbours).count = 0;
}

void PathSearchStepB(uint32_t search, uint32_t geometry) {
  uint32_t chosen = 0;
  float least = kSoundUnreached;
  for (uint32_t n = Search(search).open.head; n != 0; n = Next(n)) {
    const float cost = Item(Payload(n)).cost;
    if (cost < least) {
      least = cost;
      chosen = n;
    }
  }
  if (chosen == 0) {
    chosen = Search(search).open.head;
    const PathSearchNode& item = Item(Payload(chosen));
    ORVIX_LOG_DEBUG(orvix::log::core(), "path search: no open corner below the unreached cost; {:08X} from {:08X}",
                    uint32_t(item.vertex), item.parent != 0 ? uint32_t(Item(item.parent).vertex) : 0u);
    SoundSlotFlagSettle(kPathSearchReport);
  }
  const uint32_t item = Payload(chosen);
  SoundListUnlink(OpenList(search), chosen);
  if (SoundListAppendB(ClosedList(search), item) == 0) {
    // Kept nowhere it would be lost: a node that cannot be closed is dropped.
    SoundHeapFree(item);
    return;
  }
  bridge::GuestStackFrame frame;
  const uint32_t neighbours = frame.Allocate(sizeof(SoundWordArray));
  GuestRef<SoundWordArray>(neighbours) = SoundWordArray{0, 0, 0};
  SoundCornerNeighbours(geometry, Item(item).vertex, neighbours);
  PathSearchRelaxB(search, item, neighbours);
  SoundHeapFree(GuestRef<SoundWordArray>(neighbours).data);
}

void PathDistancesFrom(uint32_t search, uint32_t start, uint32_t geometry) {
  bridge::GuestStackFrame frame;
  const uint32_t neighbours = frame.Allocate(sizeof(SoundWordArray));
  GuestRef<SoundWordArray>(neighbours) = SoundWordArray{0, 0, 0};
  const uint32_t first = SoundHeapAlloc(sizeof(PathSearchNode));
  if (first == 0) return;
  PathSearchNodeInit(first, 0, start, kPathZero);
  if (SoundListPrepend(OpenList(search), first) == 0) {
    SoundHeapFree(first);
    return;
  }
  SoundCornerNeighbours(geometry, start, neighbours);
  PathSearchRelaxB(search, first, neighbours);
  while (Search(search).open.count != 0) PathSearchStepB(search, geometry);

  const uint32_t table = geometry + uint32_t(offsetof(PathRegion, pair_table));
  const uint32_t from = uint32_t(GuestRef<PathNode>(start).index);
  for (uint32_t n = Search(search).closed.head; n != 0; n = Next(n)) {
    const uint32_t item = Payload(n);
    if (Item(item).parent == 0) continue;
    uint32_t hop = item;
    while (Item(Item(hop).parent).parent != 0) hop = Item(hop).parent;
    const uint32_t to = uint32_t(GuestRef<PathNode>(Item(item).vertex).index);
    SoundPairTableLookup(table, from, to, uint32_t(GuestRef<PathNode>(Item(hop).vertex).index));
    const uint32_t at = SoundPairTableAt(table, from, to);
    if (at != 0) GuestRef<SoundPairElement>(at).distance = to == from ? kPathZero : float(Item(item).cost);
  }
  CloseAll(search);
  SoundHeapFree(GuestRef<SoundWordArray>(neighbours).data);
}

}  // namespace tarn::sound
