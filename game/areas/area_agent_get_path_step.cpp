/*
 * Describes one step of an agent's path in a block supplied by the script. A corner step is first
 * placed on the outline of its area; then the step is compared with the one after it, if both are
 * of one kind, to find the edge or pairing that joins them. Vertex numbers count through all
 * contours of an outline, so contour data is reached by finding the contour and subtracting its
 * first vertex. The flags are cleared before the helpers run, and a tag or pair value whose flag
 * stays 0 is left unwritten.
 */
#include "game/areas/area_agent_get_path_step.h"

#include <algorithm>
#include <cmath>

#include "game/areas/area_agent.h"
#include "game/areas/area_reach.h"
#include "game/areas/link_tables.h"
#include "game/areas/outline_rebuild.h"
#include "game/areas/path_points.h"
#include "game/areas/record_geometry.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// The edge normal's height and squared length.
constexpr float kEdgeNormalHeight = 0.0f;
constexpr float kEdgeNormalLengthSquared = 1.0f;

// An array without storage counts as empty and a count beyond the capacity is cut to it, so an
// index below the result lies within the storage.
uint32_t ReadableCount(const AreaVector& v) { return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity); }
uint16_t ReadableCount(const core::ShortArray& a) {
  return a.data == 0 ? uint16_t(0) : std::min<uint16_t>(a.count, a.capacity);
}

uint32_t WordAt(uint32_t data, uint32_t i) { return GuestRef<be<uint32_t>>(data + 4u * i); }


// Entry i of the outline object's pair list, 0 past the list.
uint32_t PairEntry(uint32_t outline_object, uint16_t i) {
  const core::ShortArray& pairs = GuestRef<LinkTable>(outline_object).links;
  return i < ReadableCount(pairs) ? WordAt(pairs.data, i) : 0u;
}

// A corner entry of an outline object (objects::CountedRecord40Entry, read as a corner).
using CornerEntry = objects::CountedRecord40Entry;
const CornerEntry* Entry(uint32_t entry) { return core::GuestRecordOrNull<CornerEntry>(entry); }

// The area a step's outline object belongs to, 0 when none.
uint32_t StepArea(const PathStep& s) { return s.object != 0 ? objects::GetOwnerLink(s.object) : 0u; }

// Fills the corner fields; false, with corner 0, when the corner lies on no outline that can be
// described.
bool DescribeCorner(uint32_t area, const PathStep& s, PathStepInfo& out) {
  // Written before the first test, so a corner that turns out to have no area still reports its
  // outline object.
  out.area_object = s.object;
  if (area == 0) {
    out.corner = 0;
    return false;
  }
  const TableRecord& r = GuestRef<TableRecord>(area);
  be<uint32_t> first = 0;
  // With contours of 4 and 3 vertices, vertex 5 gives c = 1 and first = 4, and is reported as
  // vertex 1 of that contour.
  const uint32_t c = FindCumulativeIndex(ForwardOrSelf(area), s.second, &first);
  const uint32_t own = OwnContourCount(area);
  const uint32_t occupants = ReadableCount(r.change_entries);
  uint32_t occupant = 0;
  if (c == 0 || c < own) {
    out.contour = c;
  } else {
    // Contours after the own ones belong to the occupants, in the order of the change entries:
    // with 2 own contours, c = 3 is entry 1. Past the entries both occupant and the reported
    // contour are 0.
    const uint32_t k = c - own;
    if (k < occupants) occupant = GuestRef<AreaChangeEntry>(r.change_entries.data + k * uint32_t(sizeof(AreaChangeEntry))).object;
    out.contour = occupant;
  }
  out.vertex = uint16_t(s.second - first);
  if (c < own) {
    const uint32_t object = OutlineObjectOfContour(area, c);
    if (object == 0) {
      out.corner = 0;
      return false;
    }
    out.contour_byte = GuestRef<LinkTable>(object).current_byte;
  } else if (const uint32_t agent = occupant != 0 ? ObjectAreaAgent(occupant) : 0u; agent != 0) {
    out.contour_byte = GuestRef<AreaAgent>(agent).parameter_byte;
  }
  return true;
}

// The pairing of two corner entries: through the first's pair list entry, else the second's.
void PairCorners(uint32_t s_area, uint32_t s_vertex, const CornerEntry& cs, uint32_t t_area, uint32_t t_vertex,
                 const CornerEntry& ct, PathStepInfo& out) {
  be<uint32_t> first = 0;
  // entry_word is an index into the pair list of the corner's own outline object. The pair counts
  // only when its entry names the other corner's object; otherwise the second corner is tried the
  // same way.
  if (cs.entry_word != kNoPair) {
    const uint32_t own = FindCumulativeIndex(ForwardOrSelf(s_area), s_vertex, &first);
    // The outline object cannot be 0 here, because cs was itself read through it.
    const CornerEntry* p = Entry(PairEntry(OutlineObjectOfContour(s_area, own), cs.entry_word));
    if (p != nullptr && p->object == ct.object) {
      out.paired = 1;
      out.paired_side = 1;
      out.pair_value = p->default_state;
      return;
    }
  }
  if (ct.entry_word == kNoPair) return;
  const uint32_t own = FindCumulativeIndex(ForwardOrSelf(t_area), t_vertex, &first);
  const uint32_t object = OutlineObjectOfContour(t_area, own);
  const CornerEntry* p = object != 0 ? Entry(PairEntry(object, ct.entry_word)) : nullptr;
  if (p != nullptr && p->object == cs.object) {
    out.paired = 1;
    out.paired_side = 0;
    out.pair_value = p->default_state;
  }
}

// The outline edge between two corner steps at neighbouring vertices of one area, and the pairing
// of their corner entries.
void DescribeCornerPair(uint32_t s_area, const PathStep& s, const PathStep& t, PathStepInfo& out) {
  const uint32_t t_area = StepArea(t);
  const CornerEntry* cs = Entry(TableRecordCornerEntry(s_area, s.second));
  const CornerEntry* ct = t_area != 0 ? Entry(TableRecordCornerEntry(t_area, t.second)) : nullptr;
  // Vertex numbers compare only within one outline.
  if (t_area == s_area) {
    const uint32_t outline = ForwardOrSelf(s_area);
    be<uint32_t> previous = 0, next = 0;
    TableRecordAdjacentVertices(outline, s.second, &previous, &next);
    uint32_t from = 0, to = 0;
    bool along = false;
    // The edge is taken in contour order whichever way the path runs: s = 2 and t = 1 give the
    // edge from 1 to 2, tagged by the entry of vertex 1, where it starts. The second test excludes
    // a vertex that is its own neighbour.
    if (t.second == previous && t.second != s.second) {
      from = t.second, to = s.second, along = true;
      if (ct != nullptr) out.edge_flag = 1, out.edge_tag = ct->current_state;
    } else if (t.second == next && t.second != s.second) {
      from = s.second, to = t.second, along = true;
      if (cs != nullptr) out.edge_flag = 1, out.edge_tag = cs->current_state;
    }
    const AreaVector& vertices = GuestRef<AreaOutline>(outline).vertices;
    if (along && from < ReadableCount(vertices) && to < ReadableCount(vertices)) {
      const math::Vec3& a = GuestRef<math::Vec3>(vertices.data + from * uint32_t(sizeof(math::Vec3)));
      const math::Vec3& b = GuestRef<math::Vec3>(vertices.data + to * uint32_t(sizeof(math::Vec3)));
      const float dx = float(b.x) - float(a.x);
      const float dy = float(b.y) - float(a.y);
      const float length_squared = dx * dx + dy * dy;
      // Two corners at one place have no edge direction.
      if (length_squared > 0.0f) {
        // For an edge from (0, 0) to (4, 0), length_squared is 16 and scale 0.25, which makes the
        // normal (0, 1, 0).
        const float scale = std::sqrt(kEdgeNormalLengthSquared / length_squared);
        out.edge_normal = math::Vec3{-dy * scale, dx * scale, kEdgeNormalHeight * scale};
      }
    }
  }
  // This stands outside the same-area test, so corners of two different areas can be paired as
  // well.
  if (cs != nullptr && ct != nullptr) PairCorners(s_area, s.second, *cs, t_area, t.second, *ct, out);
}

// The area object of a link step's corner entry, 0 when any record on the way is missing.
uint32_t LinkStepAreaObject(const PathStep& s) {
  // In a link step second is the address of a corner entry, not a vertex number.
  const CornerEntry* e = Entry(s.second);
  const objects::GameObject* corner = e != nullptr ? core::GuestRecordOrNull<objects::GameObject>(e->object) : nullptr;
  if (corner == nullptr || corner->ext == 0) return 0;
  return GuestRef<objects::ObjectExtension>(corner->ext).counted_record;
}

void DescribeLinkPair(const PathStep& s, const PathStep& t, PathStepInfo& out) {
  const uint32_t a = LinkStepAreaObject(s);
  if (a == 0 || a != LinkStepAreaObject(t)) return;
  out.edge_flag = 1;
  // The lower tag decides, so both walking directions give the same edge tag: tags 3 and 4 read
  // the entry of 3. Both entries are known to exist, since each led to an area object above.
  const PathStep& lower = s.tag < t.tag ? s : t;
  out.edge_tag = GuestRef<CornerEntry>(lower.second).current_state;
}

}  // namespace

uint32_t TableRecordCornerEntry(uint32_t record, uint32_t vertex) {
  be<uint32_t> first = 0;
  const uint32_t c = FindCumulativeIndex(ForwardOrSelf(record), vertex, &first);
  const uint32_t object = OutlineObjectOfContour(record, c);
  if (object == 0) return 0;
  const core::ShortArray& corners = GuestRef<LinkTable>(object).edges;
  const uint32_t local = vertex - first;
  // A vertex beyond the listed entries yields 0, which callers treat as a corner without an entry.
  return local < ReadableCount(corners) ? WordAt(corners.data, local) : 0u;
}

void AreaAgentGetPathStep(uint32_t agent, uint32_t index, uint32_t info) {
  PathStepInfo& out = GuestRef<PathStepInfo>(info);
  const uint16_t count = agent != 0 ? ReadableCount(GuestRef<AreaAgent>(agent).steps) : uint16_t(0);
  if (index >= count) {
    out.valid = 0;
    return;
  }
  const uint32_t steps = GuestRef<AreaAgent>(agent).steps.data;
  const PathStep s = GuestRef<PathStep>(steps + index * uint32_t(sizeof(PathStep)));
  out.valid = 1;
  out.corner = s.kind == kPathCorner ? 1 : 0;
  out.edge_flag = 0;
  out.paired = 0;
  const uint32_t s_area = s.kind == kPathCorner ? StepArea(s) : 0u;
  if (s.kind == kPathCorner && !DescribeCorner(s_area, s, out)) return;
  // The last step has nothing after it to compare with. index + 1 cannot wrap, as index is below a
  // 16-bit count.
  if (index + 1 >= count) return;
  const PathStep t = GuestRef<PathStep>(steps + (index + 1) * uint32_t(sizeof(PathStep)));
  // The kinds use second differently, so only steps of one kind can be compared.
  if (t.kind != s.kind) return;
  if (s.kind == kPathCorner) DescribeCornerPair(s_area, s, t, out);
  if (s.kind == kPathLink) DescribeLinkPair(s, t, out);
}

}  // namespace tarn::areas
