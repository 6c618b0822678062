/*
 * Runs one Dijkstra loop for two kinds of graph, portals and the corners within one geometry; the
 * two differ in the gather and distance functions handed to the templates. Explore opens the
 * start, and a Step moves the cheapest node from the open list to the closed list, gathers its
 * neighbours and relaxes them. When the open list is empty, the drivers read the routes off the
 * closed list and then free it. Search nodes point to their parents, so the closed ones must stay
 * allocated until the routes have been filed.
 */
#include "game/sound/ambient/path_search.h"

#include <bit>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/corner_search.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/outline_queries.h"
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

template <typename Distance>
void Relax(uint32_t search, uint32_t current, const SoundWordArray& a, Distance distance) {
  const PathSearchNode& cur = Item(current);
  for (uint32_t j = 0; j < a.count; ++j) {
    const uint32_t v = GuestRef<be<uint32_t>>(a.data + 4 * j);
    const float step = distance(v, uint32_t(cur.vertex));
    const float total = float(cur.cost) + step;
    bool skip = total == kPathZero || step == kPathZero;
    // Steps are lengths and the cheapest open node is closed first, so a closed vertex already has
    // its least cost and is not entered again.
    for (uint32_t n = Search(search).closed.head; n != 0 && !skip; n = Next(n)) {
      skip = PathSearchNodeIs(Payload(n), v) != 0;
    }
    bool dropped = false;
    // Keeps one open node per vertex. If v is open at 9 and the current node costs 4 with a step
    // of 3, the total of 7 wins: the node at 9 is removed here and one at 7 is appended below.
    // With a total of 9 or more the open node stays and nothing is added.
    for (uint32_t n = Search(search).open.head; n != 0 && !dropped;) {
      // Read now, because n may be unlinked below.
      const uint32_t next = Next(n);
      const uint32_t item = Payload(n);
      if (PathSearchNodeIs(item, v) != 0) {
        if (float(Item(item).cost) <= total) {
          dropped = true;
        } else {
          SoundListUnlink(OpenList(search), n);
          // Only a node passed as current becomes a parent, and Step closes it before that, so no
          // child points to this open one. The start, which Explore relaxes while it is still
          // open, has cost 0 and is kept by the test above.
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
  // The search nodes are reached through the list nodes, so they must be freed before the list is.
  for (uint32_t n = Search(search).closed.head; n != 0; n = Next(n)) SoundHeapFree(Payload(n));
  SoundListFreeAll(ClosedList(search));
}

// Closes the cheapest open node and relaxes the vertices that gather finds one step from it.
template <typename Gather, typename RelaxFn>
void Step(uint32_t search, Gather gather, RelaxFn relax) {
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
    // Taking the head still shortens the open list by one, so the loop in Explore comes to an end.
    chosen = Search(search).open.head;
    const PathSearchNode& item = Item(Payload(chosen));
    ORVIX_LOG_DEBUG(orvix::log::core(), "path search: no open vertex below the unreached cost; {:08X} from {:08X}",
                    uint32_t(item.vertex), item.parent != 0 ? uint32_t(Item(item.parent).vertex) : 0u);
    SoundSlotFlagSettle(kPathSearchReport);
  }
  const uint32_t item = Payload(chosen);
  SoundListUnlink(OpenList(search), chosen);
  // Closed before its neighbours are relaxed, so that Relax finds it on the closed list if the
  // gathered vertices lead back to it.
  if (SoundListAppendB(ClosedList(search), item) == 0) {
    // A node that cannot be closed is dropped rather than lost.
    SoundHeapFree(item);
    return;
  }
  bridge::GuestStackFrame frame;
  const uint32_t neighbours = frame.Allocate(sizeof(SoundWordArray));
  GuestRef<SoundWordArray>(neighbours) = SoundWordArray{0, 0, 0};
  gather(item, neighbours);
  relax(search, item, neighbours);
  // The frame holds only the array's three words; the storage that gather gave it is on the sound
  // heap and has to be freed here. The relax functions set the count to 0 but leave the storage.
  SoundHeapFree(GuestRef<SoundWordArray>(neighbours).data);
}

// Opens the start at cost 0, relaxes its neighbours and steps until the open list is empty; false
// when the start's node cannot be had.
template <typename Gather, typename StepFn>
bool Explore(uint32_t search, uint32_t start, Gather gather, void (*relax)(uint32_t, uint32_t, uint32_t), StepFn step) {
  bridge::GuestStackFrame frame;
  const uint32_t neighbours = frame.Allocate(sizeof(SoundWordArray));
  GuestRef<SoundWordArray>(neighbours) = SoundWordArray{0, 0, 0};
  const uint32_t first = SoundHeapAlloc(sizeof(PathSearchNode));
  if (first == 0) return false;
  PathSearchNodeInit(first, 0, start, kPathZero);
  if (SoundListPrepend(OpenList(search), first) == 0) {
    SoundHeapFree(first);
    return false;
  }
  // The start stays on the open list while its neighbours are entered. The first step then picks
  // it for its cost of 0, closes it and relaxes the same neighbours again; their equal totals
  // leave the open nodes as they are.
  gather(first, neighbours);
  relax(search, first, neighbours);
  SoundHeapFree(GuestRef<SoundWordArray>(neighbours).data);
  while (Search(search).open.count != 0) step();
  return true;
}

// The ancestor whose parent is the start: the first vertex after it on the node's route.
uint32_t FirstHop(uint32_t item) {
  // The item must not be the start, since its parent is read without a test. On a route S, A, B, C
  // the walk from C goes to B and then to A, and stops there because A's parent S has no parent.
  uint32_t hop = item;
  while (Item(Item(hop).parent).parent != 0) hop = Item(hop).parent;
  return hop;
}

uint32_t Portal(uint32_t item) { return Item(item).vertex; }

// The start's neighbours have no parent to leave out.
void GatherPortals(uint32_t item, uint32_t out) {
  const uint32_t parent = Item(item).parent;
  SoundNeighbourGather(Portal(item), out, parent != 0 ? Portal(parent) : 0);
}

// The route table entry of the pair of portals, or 0 outside the table or in a missing row.
uint32_t RouteEntry(uint32_t engine, uint32_t from, uint32_t to) {
  const SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  const uint32_t i = GuestRef<SoundPortal>(from).route_index, j = GuestRef<SoundPortal>(to).route_index;
  if (e.route_table == 0 || i >= e.route_table_count) return 0;
  const uint32_t row = GuestRef<be<uint32_t>>(e.route_table + 4 * i);
  // The word just before a row's first entry holds the row's entry count, so a row of 5 entries
  // takes j from 0 to 4.
  if (row == 0 || j >= uint32_t(GuestRef<be<uint32_t>>(row - 4))) return 0;
  return row + j * uint32_t(sizeof(SoundWorkRecord));
}

// The corners around the walls from one portal to the next, then the next one's midpoint.
void HopCorners(uint32_t from, uint32_t to, uint32_t out) {
  const uint32_t geometry = SoundPortalHopGeometry(from, to);
  // When this gives 0, no walls are looked at and the hop consists of the midpoint alone.
  if (geometry != 0) {
    bridge::GuestStackFrame frame;
    const uint32_t crossings = frame.Allocate(sizeof(SoundWordArray));
    GuestRef<SoundWordArray>(crossings) = SoundWordArray{0, 0, 0};
    SoundRouteBlocked(geometry, from + uint32_t(offsetof(SoundPlaced, position)),
                      to + uint32_t(offsetof(SoundPlaced, position)), crossings);
    // The crossings only tell whether the straight way between the two positions is blocked;
    // without one, no corners are needed. Their contents are released before the corner search,
    // and the array's storage after it on both branches.
    if (GuestRef<SoundWordArray>(crossings).count != 0) {
      SoundWordArrayDeleteAll(crossings);
      SoundGeometryPathFind(geometry, from, to, out, 0, 0);
    }
    SoundHeapFree(GuestRef<SoundWordArray>(crossings).data);
  }
  bridge::GuestStackFrame frame;
  const uint32_t word = frame.Allocate(4);
  // SoundWordArrayPush takes the address of the word to push, hence the stack slot. The word is
  // itself the address of the midpoint inside the portal, not its coordinates, so the route is
  // usable only while that portal exists.
  GuestRef<be<uint32_t>>(word) = to + uint32_t(offsetof(SoundPortal, midpoint));
  SoundWordArrayPush(out, word);
}

}  // namespace

void PathSearchNodeInit(uint32_t node, uint32_t parent, uint32_t vertex, float step) {
  PathSearchNode& n = GuestRef<PathSearchNode>(node);
  n.parent = parent;
  n.vertex = vertex;
  // The cost is fixed here. A cheaper way to a vertex makes a new node instead of changing this
  // one, so costs already derived from a parent stay right.
  n.cost = parent != 0 ? float(Item(parent).cost) + step : step;
}

// Vertices are compared by address, so two corners at the same place still count as different.
uint32_t PathSearchNodeIs(uint32_t node, uint32_t vertex) { return Item(node).vertex == vertex ? 1 : 0; }

void PathSearchRelax(uint32_t search, uint32_t current, uint32_t neighbours) {
  Relax(search, current, GuestRef<SoundWordArray>(neighbours), SoundPortalDistance);
  GuestRef<SoundWordArray>(neighbours).count = 0;
}

void PathSearchRelaxB(uint32_t search, uint32_t current, uint32_t neighbours) {
  Relax(search, current, GuestRef<SoundWordArray>(neighbours), SoundPointDistance);
  GuestRef<SoundWordArray>(neighbours).count = 0;
}

void PathSearchStep(uint32_t search) { Step(search, GatherPortals, PathSearchRelax); }

void PathSearchStepB(uint32_t search, uint32_t geometry) {
  Step(
      search, [geometry](uint32_t item, uint32_t out) { SoundCornerNeighbours(geometry, Item(item).vertex, out); },
      PathSearchRelaxB);
}

void PathSearchRun(uint32_t search, uint32_t start, uint32_t engine) {
  // On failure the start has not been linked, so there is nothing to free and the route table is
  // untouched.
  if (!Explore(search, start, GatherPortals, PathSearchRelax, [search] { PathSearchStep(search); })) return;
  for (uint32_t n = Search(search).closed.head; n != 0; n = Next(n)) {
    const uint32_t item = Payload(n);
    const uint32_t entry = RouteEntry(engine, start, Portal(item));
    if (entry == 0) continue;
    SoundWorkRecord& r = GuestRef<SoundWorkRecord>(entry);
    // The start is its own first portal at length 0. It must be handled before FirstHop, which
    // reads through the parent.
    if (Item(item).parent == 0) {
      r.word0 = std::bit_cast<uint32_t>(kPathZero);
      r.word68 = start;
      continue;
    }
    const uint32_t hop = Portal(FirstHop(item));
    // word0 is a plain word, so the length goes in as the bits of a float.
    r.word0 = std::bit_cast<uint32_t>(float(Item(item).cost));
    r.word68 = hop;
    HopCorners(start, hop, entry + uint32_t(offsetof(SoundWorkRecord, arrays)) + 2 * uint32_t(sizeof(SoundWordArray)));
  }
  CloseAll(search);
}

void PathDistancesFrom(uint32_t search, uint32_t start, uint32_t geometry) {
  const auto gather = [geometry](uint32_t item, uint32_t out) {
    SoundCornerNeighbours(geometry, Item(item).vertex, out);
  };
  if (!Explore(search, start, gather, PathSearchRelaxB, [search, geometry] { PathSearchStepB(search, geometry); })) {
    return;
  }
  const uint32_t table = geometry + uint32_t(offsetof(PathRegion, pair_table));
  const uint32_t from = uint32_t(GuestRef<PathNode>(start).index);
  for (uint32_t n = Search(search).closed.head; n != 0; n = Next(n)) {
    const uint32_t item = Payload(n);
    // The start has no parent, so FirstHop cannot be asked about it.
    if (Item(item).parent == 0) continue;
    const uint32_t to = uint32_t(GuestRef<PathNode>(Item(item).vertex).index);
    SoundPairTableLookup(table, from, to, uint32_t(GuestRef<PathNode>(Item(FirstHop(item)).vertex).index));
    // The call above is given the first corner of the route; the entry is then fetched by the same
    // pair to set its length, and skipped if there is none.
    const uint32_t at = SoundPairTableAt(table, from, to);
    if (at != 0) GuestRef<SoundPairElement>(at).distance = to == from ? kPathZero : float(Item(item).cost);
  }
  CloseAll(search);
}

}  // namespace tarn::sound
