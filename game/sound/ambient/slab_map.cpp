/*
 * Builds a slab map in stages and takes it apart again. SlabMapBuild drives the work over a
 * temporary list of lines: SlabMapBuildLines files edge ends and verticals, SlabMapAddCrossings
 * fills in the lines between, SlabMapFlatten copies the result into one block and
 * SlabMapLinkEntries joins the entries of neighbouring lines. The order matters, since crossings
 * need all lines in place and the copy needs the final counts. Lines, list heads and the block
 * come from the sound heap, entry and vertical records from the general heap, and each must go
 * back to its own.
 */
#include "game/sound/ambient/slab_map.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_list_insert.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"

#include <cmath>

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundList& List(uint32_t list) { return GuestRef<SoundList>(list); }
const SoundListNode& Node(uint32_t node) { return GuestRef<SoundListNode>(node); }
SlabLine& Line(uint32_t line) { return GuestRef<SlabLine>(line); }
const OutlineEdge& Edge(const SlabMap& m, uint32_t index) {
  return GuestRef<OutlineEdge>(m.edges + index * uint32_t(sizeof(OutlineEdge)));
}

// Both owned marks start at 0, so SlabLineDelete leaves the entries and verticals alone: in the
// flat form they point into the block, and in the list form SlabMapFreeLines frees them itself.
void LineInit(uint32_t line) {
  GuestRef<SlabLine>(line) = SlabLine{g_slab_line_table.address(), kPathZero, kPathZero, 0, 0, 0, 0, 0, 0};
}

// Links the payload in front of the first node whose payload the predicate says it goes before, or
// at the tail; false when no node could be had.
template <typename Before>
bool InsertOrdered(uint32_t list, uint32_t payload, Before goes_before) {
  uint32_t at = 0;
  for (uint32_t n = List(list).head; n != 0; n = Node(n).next) {
    // The predicates used here are strict, so a payload with an equal key goes behind those
    // already listed.
    if (goes_before(uint32_t(Node(n).payload))) {
      at = n;
      break;
    }
  }
  return (at != 0 ? SoundListInsertBefore(list, at, payload) : SoundListAppendB(list, payload)) != 0;
}

// Lines whose x is not a number stay behind every line with one, so that the others keep their
// ascending order.
bool LineGoesBefore(float x, uint32_t line) {
  const float other = Line(line).x;
  return other > x || (std::isnan(other) && !std::isnan(x));
}

// The line of the list at x, or a new one put in its place; 0 when an allocation fails.
uint32_t LineAt(uint32_t lines, float x) {
  for (uint32_t n = List(lines).head; n != 0; n = Node(n).next) {
    // The match is exact, with no tolerance. An x that is not a number equals nothing, so it gets
    // a new line each time.
    if (Line(Node(n).payload).x == x) return Node(n).payload;
  }
  const uint32_t line = SoundHeapAlloc(sizeof(SlabLine));
  if (line == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "slab map: no line for x {}", x);
    return 0;
  }
  LineInit(line);
  SlabLine& l = Line(line);
  l.x = x;
  const uint32_t entries = SoundHeapAlloc(sizeof(SoundList));
  // Stays 0 when the entries list could not be had, so one test covers both allocations.
  const uint32_t verticals = entries == 0 ? 0 : SoundHeapAlloc(sizeof(SoundList));
  // A line that is not yet listed goes back whole, with the list it already had.
  if (verticals == 0) {
    SoundHeapFree(entries);
    SoundHeapFree(line);
    return 0;
  }
  List(entries) = SoundList{0, 0, 0};
  List(verticals) = SoundList{0, 0, 0};
  l.entries = entries;
  l.verticals = verticals;
  if (!InsertOrdered(lines, line, [x](uint32_t other) { return LineGoesBefore(x, other); })) {
    SoundHeapFree(verticals);
    SoundHeapFree(entries);
    SoundHeapFree(line);
    return 0;
  }
  return line;
}

// A record for a line's list from the general heap, linked in order; false when either fails.
template <typename Before>
bool AddOrdered(uint32_t list, uint32_t record, Before goes_before) {
  if (InsertOrdered(list, record, goes_before)) return true;
  // The record is given up here on failure, so callers must not free it again.
  orvix::console::GuestOperatorDelete(record);
  return false;
}

// Keeps the line's entries in ascending y. It leaves entry_count alone, and the link index stays 0
// until SlabMapLinkEntries sets it.
bool AddEntry(uint32_t line, uint32_t edge_index, uint32_t kind, float y) {
  const uint32_t entry = orvix::console::GuestOperatorNew(sizeof(SlabEntry));
  if (entry == 0) return false;
  GuestRef<SlabEntry>(entry) = SlabEntry{0, edge_index, kind, y};
  return AddOrdered(Line(line).entries, entry, [y](uint32_t other) { return GuestRef<SlabEntry>(other).y > y; });
}

// Tells SlabMapAddCrossings that an edge has reached the line where it ends.
bool HasEntryOf(uint32_t line, uint32_t edge_index) {
  for (uint32_t n = List(Line(line).entries).head; n != 0; n = Node(n).next) {
    if (GuestRef<SlabEntry>(Node(n).payload).edge_index == edge_index) return true;
  }
  return false;
}

// Frees a line list's nodes and the general heap records they carry.
void FreeRecords(uint32_t list) {
  // The payloads go first, while the nodes that lead to them still exist; the list head itself
  // stays with the caller.
  for (uint32_t n = List(list).head; n != 0; n = Node(n).next) orvix::console::GuestOperatorDelete(Node(n).payload);
  SoundListFreeAll(list);
}

// Copies count records of size bytes from a list to the cursor; the cursor after them.
uint32_t CopyRecords(uint32_t list, uint32_t count, uint32_t size, uint32_t cursor) {
  uint32_t n = List(list).head;
  for (uint32_t k = 0; k < count && n != 0; ++k, n = Node(n).next) {
    SoundMemCopy(cursor + k * size, Node(n).payload, size);
  }
  return cursor + count * size;
}

}  // namespace

// Here m counts edge ends, two per edge: m / 2 is the edge, an even m its first end. It is 64 bits
// wide because twice a 32-bit edge count can overflow. Edges must come with x1 not above x2, as
// the first end is filed as the start and crossings are sought only to its right.
uint32_t SlabMapBuildLines(uint32_t map, uint32_t lines) {
  for (uint64_t m = 0; m < 2 * uint64_t(GuestRef<SlabMap>(map).edge_count);) {
    const SlabMap& s = GuestRef<SlabMap>(map);
    const uint32_t e = uint32_t(m / 2);
    const OutlineEdge& edge = Edge(s, e);
    const bool even = m % 2 == 0;
    const float px = even ? edge.x1 : edge.x2;
    const float py = even ? edge.y1 : edge.y2;
    // Tested on the even step only, as a vertical edge is dealt with whole there and its odd step
    // is skipped.
    const bool vertical = even && edge.x1 == edge.x2;
    const uint32_t line = LineAt(lines, px);
    if (line == 0) return 0;
    if (!vertical) {
      if (!AddEntry(line, e, even ? kSlabEntryStart : kSlabEntryEnd, py)) return 0;
      // Counts starts and ends only; crossings added later show up in the list's own count, which
      // the flat form uses.
      Line(line).entry_count = Line(line).entry_count + 1;
      m += 1;
      continue;
    }
    const uint32_t vertical_record = orvix::console::GuestOperatorNew(sizeof(SlabVertical));
    if (vertical_record == 0) return 0;
    const float y1 = edge.y1, y2 = edge.y2;
    // Stores the ends bottom to top: an edge from y 3 down to y 1 becomes ymin 1, ymax 3.
    GuestRef<SlabVertical>(vertical_record) = y2 < y1 ? SlabVertical{e, y2, y1} : SlabVertical{e, y1, y2};
    const float ymin = GuestRef<SlabVertical>(vertical_record).ymin;
    if (!AddOrdered(Line(line).verticals, vertical_record,
                    [ymin](uint32_t other) { return GuestRef<SlabVertical>(other).ymin > ymin; })) {
      return 0;
    }
    Line(line).vertical_count = Line(line).vertical_count + 1;
    m += 2;
  }
  return 1;
}

// Follows each edge from its start entry over the lines to the right until the one holding its
// end. An edge of slope 0.5 and intercept 2 from x 1 to x 7, with another line at x 3, gets a
// crossing there at y 3.5. Afterwards the edge has an entry on every line it spans, which
// SlabMapLinkEntries needs.
uint32_t SlabMapAddCrossings(uint32_t map, uint32_t lines) {
  const SlabMap& s = GuestRef<SlabMap>(map);
  for (uint32_t ln = List(lines).head; ln != 0; ln = Node(ln).next) {
    const uint32_t line = Node(ln).payload;
    for (uint32_t en = List(Line(line).entries).head; en != 0; en = Node(en).next) {
      const SlabEntry& entry = GuestRef<SlabEntry>(Node(en).payload);
      // Skips end entries, and also the crossings this loop has itself put on later lines.
      if (entry.kind != kSlabEntryStart) continue;
      const uint32_t e = entry.edge_index;
      const OutlineEdge& edge = Edge(s, e);
      for (uint32_t mn = Node(ln).next; mn != 0; mn = Node(mn).next) {
        const uint32_t next = Node(mn).payload;
        // Must come before the insertion, or the end line would get a second entry for the edge.
        if (HasEntryOf(next, e)) break;
        const float y = std::fma(float(Line(next).x), float(edge.slope), float(edge.intercept));
        if (!AddEntry(next, e, kSlabEntryCross, y)) return 0;
      }
    }
  }
  return 1;
}

uint32_t SlabMapAllocate(uint32_t map, uint32_t lines) {
  SlabMap& s = GuestRef<SlabMap>(map);
  const uint32_t n = List(lines).count;
  s.line_count = n;
  // No lines gives -1, the same value SlabMapReset leaves.
  s.slab_count = int32_t(n - 1);
  // A map without edges therefore fails to build.
  if (n == 0) return 0;
  uint64_t size = uint64_t(n) * sizeof(SlabLine);
  for (uint32_t ln = List(lines).head; ln != 0; ln = Node(ln).next) {
    const SlabLine& l = Line(Node(ln).payload);
    // Takes the lists' own counts, since entry_count lacks the crossings. One edge over two lines
    // needs 2 * 36 + 2 * 16 = 104 bytes.
    size += uint64_t(List(l.entries).count) * sizeof(SlabEntry) + uint64_t(List(l.verticals).count) * sizeof(SlabVertical);
  }
  // The sum is kept in 64 bits so that it cannot wrap before this test, and the limit makes the
  // narrowing below exact.
  if (size > kSlabMapBlockMaxBytes) {
    ORVIX_LOG_ERROR(orvix::log::core(), "slab map: {} lines need {} bytes, more than {}; the region is refused", n,
                    size, kSlabMapBlockMaxBytes);
    return 0;
  }
  s.block_size = uint32_t(size);
  s.block = SoundHeapAlloc(uint32_t(size));
  if (s.block == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "slab map: no block of {} bytes", size);
    return 0;
  }
  SoundMemFill(s.block, 0, uint32_t(size));
  return 1;
}

// Lays out the block as the line array, then for each line its verticals followed by its entries.
// With two lines the records start at byte 72. The cursor stays inside the block because
// SlabMapAllocate summed the same list counts.
uint32_t SlabMapFlatten(uint32_t map, uint32_t lines) {
  if (SlabMapAllocate(map, lines) == 0) return 0;
  SlabMap& s = GuestRef<SlabMap>(map);
  const uint32_t flat = s.block;
  const uint32_t n = s.line_count;
  s.lines = flat;
  for (uint32_t i = 0; i < n; ++i) LineInit(flat + i * uint32_t(sizeof(SlabLine)));
  uint32_t cursor = flat + n * uint32_t(sizeof(SlabLine));
  uint32_t i = 0;
  for (uint32_t ln = List(lines).head; ln != 0 && i < n; ln = Node(ln).next, ++i) {
    const SlabLine& from = Line(Node(ln).payload);
    SlabLine& to = Line(flat + i * uint32_t(sizeof(SlabLine)));
    to.x = from.x;
    const uint32_t entries = List(from.entries).count;
    const uint32_t verticals = List(from.verticals).count;
    to.entry_count = entries;
    to.vertical_count = verticals;
    // An empty array gets address 0 and not the cursor, which would point at the next array's
    // records.
    to.verticals = verticals != 0 ? cursor : 0;
    cursor = CopyRecords(from.verticals, verticals, sizeof(SlabVertical), cursor);
    to.entries = entries != 0 ? cursor : 0;
    cursor = CopyRecords(from.entries, entries, sizeof(SlabEntry), cursor);
  }
  return 1;
}

// Reads only the flat block, so the line list may already be gone. The stored index is a position
// within the next line's entries, not an edge number.
void SlabMapLinkEntries(uint32_t map) {
  const SlabMap& s = GuestRef<SlabMap>(map);
  const uint32_t n = s.line_count;
  // The last line has no next line to link to.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const SlabLine& line = Line(s.lines + i * uint32_t(sizeof(SlabLine)));
    const SlabLine& next = Line(s.lines + (i + 1) * uint32_t(sizeof(SlabLine)));
    for (uint32_t k = 0; k < line.entry_count; ++k) {
      SlabEntry& e = GuestRef<SlabEntry>(line.entries + k * uint32_t(sizeof(SlabEntry)));
      // An edge has no entry beyond its end, so the index there keeps its 0 and means nothing.
      if (e.kind == kSlabEntryEnd) continue;
      for (uint32_t j = 0; j < next.entry_count; ++j) {
        if (GuestRef<SlabEntry>(next.entries + j * uint32_t(sizeof(SlabEntry))).edge_index == e.edge_index) {
          e.next_line_index = j;
          break;
        }
      }
    }
  }
}

// Takes lines off the head until none is left, so a second call on an emptied list does nothing.
void SlabMapFreeLines(uint32_t, uint32_t lines) {
  while (List(lines).head != 0) {
    const uint32_t node = List(lines).head;
    const uint32_t line = Node(node).payload;
    SoundListUnlink(lines, node);
    SlabLine& l = Line(line);
    FreeRecords(l.entries);
    FreeRecords(l.verticals);
    SoundHeapFree(l.entries);
    SoundHeapFree(l.verticals);
    // Cleared before the delete call so that the line no longer holds addresses of freed lists.
    l.entries = 0;
    l.verticals = 0;
    PathCallDelete(line, kPathFreeFlag);
  }
}

// Leaves the edge array's address and count as they are. Clearing lines and line_count is what
// lets SlabMapBuild accept the map again.
void SlabMapReset(uint32_t map) {
  SlabMap& s = GuestRef<SlabMap>(map);
  if (s.block != 0) SoundHeapFree(s.block);
  s.block = 0;
  s.block_size = 0;
  s.lines = 0;
  s.line_count = 0;
  s.slab_count = -1;
}

// Storage is released only when its address and its owned mark are both set. The returned address
// is no longer usable when the flag had the line freed.
uint32_t SlabLineDelete(uint32_t line, uint32_t flags) {
  SlabLine& l = Line(line);
  l.class_table = g_slab_line_table.address();
  if (l.verticals != 0 && l.verticals_owned != 0) orvix::console::GuestOperatorDelete(l.verticals);
  if (l.entries != 0 && l.entries_owned != 0) orvix::console::GuestOperatorDelete(l.entries);
  if (flags & kPathFreeFlag) SoundHeapFree(line);
  return line;
}

uint32_t SlabMapBuild(uint32_t map, uint32_t edges, uint32_t edge_count) {
  SlabMap& s = GuestRef<SlabMap>(map);
  // A map that already holds lines is refused, not rebuilt; SlabMapReset has to come first.
  if (s.lines != 0 || int32_t(uint32_t(s.line_count)) > 0) return 0;
  if (edges == 0 && edge_count != 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "slab map {:08X}: {} edges without an array", map, edge_count);
    return 0;
  }
  // The array is kept by address and entries name edges by index, so it must stay in place and in
  // order while the map is used.
  s.edges = edges;
  s.edge_count = edge_count;
  bridge::GuestStackFrame frame;
  const uint32_t lines = frame.Allocate(sizeof(SoundList));
  uint32_t result = 0;
  if (SlabMapBuildLines(map, lines) != 0 && SlabMapAddCrossings(map, lines) != 0) {
    if (SlabMapFlatten(map, lines) != 0) {
      SlabMapFreeLines(map, lines);
      SlabMapLinkEntries(map);
      result = 1;
    } else {
      // SlabMapAllocate sets line_count before it can fail, and a count left behind would make the
      // next build refuse the map.
      SlabMapReset(map);
    }
  }
  // Finds nothing to do after a success; after a failed stage it frees whatever had been listed.
  SlabMapFreeLines(map, lines);
  SoundListFreeAll(lines);
  return result;
}

}  // namespace tarn::sound
