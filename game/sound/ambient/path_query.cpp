/*
 * Finds the way between two points, then reports its length, a bend figure and the links it
 * crosses. PathQuery drives the work: within one region it takes the straight line or the region's
 * own route, and between regions it finds a route through portals, which PathRouteBuild turns into
 * a list of node addresses. A path of two nodes is tested directly against the region's links; a
 * longer one goes to PathEvaluate, which gathers links in a list without repeats and sums the
 * bends. The path refers to end nodes in PathQuery's stack frame, so it cannot outlive that call.
 */
#include "game/sound/ambient/path_query.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/guest_view.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_line_query.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_lookups.h"
#include "game/sound/apib/path_node_equals.h"
#include "game/sound/apib/sound_route_find.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/memory_routines.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

uint32_t WordAt(const SoundWordArray& a, uint32_t i) { return GuestRef<be<uint32_t>>(a.data + 4 * i); }


// Links lie back to back, 20 bytes each. The index is not checked here, so callers keep it below
// link_count.
uint32_t LinkAt(uint32_t region, uint32_t i) { return GuestRef<PathRegion>(region).links + i * uint32_t(sizeof(SoundLink)); }

// Links are told apart by address, so two links with equal contents count as different ones. The
// search is linear in the links listed so far.
bool Listed(uint32_t list, uint32_t edge) {
  for (uint32_t n = GuestRef<SoundList>(list).head; n != 0; n = GuestRef<SoundListNode>(n).next) {
    if (GuestRef<SoundListNode>(n).payload == edge) return true;
  }
  return false;
}

void ListOnce(uint32_t list, uint32_t edge) {
  if (!Listed(list, edge)) SoundListAppendB(list, edge);
}

// The owner word can hold two values that are not addresses, 0 and the portal mark; this must be
// asked before it is used as a region.
bool RealRegion(uint32_t owner) { return owner != 0 && owner != kPathNodePortalOwner; }

// PathEvaluate asks this before it evaluates scratch.First(), so a region without links does not
// cause a frame to be taken. The region must be a real one.
bool HasLinks(const core::GuestView& guest, uint32_t region) {
  const PathRegion& r = guest.At<PathRegion>(region);
  return r.links != 0 && r.link_count != 0;
}

// Every link of the region but the excluded one that the leg from a to b meets, listed once; the
// leg goes into the scratch segment.
void ListCrossed(uint32_t region, uint32_t segment, uint32_t a, uint32_t b, int32_t excluded, uint32_t list) {
  const PathRegion& r = GuestRef<PathRegion>(region);
  GuestRef<PathSegment>(segment) = PathSegment{a, b};
  for (uint32_t i = 0; i < r.link_count; ++i) {
    if (int32_t(i) == excluded) continue;
    if (PathSegmentsIntersect(LinkAt(region, i), segment) != 0) ListOnce(list, LinkAt(region, i));
  }
}

// The two legs and the region word of a path's evaluation, in one block of a frame taken at the
// first corner on a link or region with links: most paths have neither.
class LegScratch {
 public:
  uint32_t First() { return Block(); }
  uint32_t Second() { return Block() + uint32_t(sizeof(PathSegment)); }
  uint32_t RegionWord() { return Block() + 2 * uint32_t(sizeof(PathSegment)); }

 private:
  // Every call returns the same 20-byte block: the first leg at 0, the second at 8 and the region
  // word at 16. The frame lives as long as this object, so the addresses hold until PathEvaluate
  // returns.
  uint32_t Block() {
    if (!frame_) {
      frame_.emplace();
      block_ = frame_->Allocate(2 * sizeof(PathSegment) + 4);
    }
    return block_;
  }
  std::optional<bridge::GuestStackFrame> frame_;
  uint32_t block_ = 0;
};

float Distance(uint32_t a, uint32_t b) {
  return SoundRoot(SoundPointDistanceSquared(a, b));
}

// The way between two nodes of one region inside it, its corners appended to the path.
float RegionRoute(uint32_t region, uint32_t from, uint32_t to, uint32_t path) {
  return SoundRouteLength(region, from, to, path, 0, 0);
}

// PathSegmentsDot over the nodes the caller holds.
float SegmentsDot(const PathNode& a, const PathNode& b, const PathNode& c) {
  // Stores the direction unscaled and returns its length, so that the zero checks can come before
  // any division.
  const auto direction = [](const PathNode& f, const PathNode& t, float& x, float& y) {
    x = float(t.x) - float(f.x);
    y = float(t.y) - float(f.y);
    return SoundRoot(x * x + y * y);
  };
  float x1, y1, x2, y2;
  const float l1 = direction(a, b, x1, y1);
  const float l2 = direction(b, c, x2, y2);
  // The second leg is checked first, so it decides when both are empty. PathEvaluate relies on d2,
  // here 0, to scale the resulting difference away in its short-leg case.
  if (l2 == kPathZero) return kPathZero;
  if (l1 == kPathZero) return kPathBendUnit;
  const float u1 = kPathBendUnit / l1, u2 = kPathBendUnit / l2;
  // A right-angle turn, such as (0,0), (1,0), (1,1), gives 0, and a turn straight back gives a
  // negative value.
  return (x1 * u1) * (x2 * u2) + (y1 * u1) * (y2 * u2);
}

}  // namespace

float PathSegmentsDot(uint32_t a, uint32_t b, uint32_t c) {
  return SegmentsDot(GuestRef<PathNode>(a), GuestRef<PathNode>(b), GuestRef<PathNode>(c));
}

// Tells whether the link running from corner p2 to far_end reaches the straight line from p1 to
// p3. With p1 (0,0), p2 (2,2) and p3 (4,0), a far end at (2,-1) crosses that line at (2,0) and
// gives 1, while one at (2,5) points away and gives 0.
uint32_t PathCornerTest(uint32_t far_end, uint32_t p1, uint32_t p2, uint32_t p3) {
  bridge::GuestStackFrame frame;
  const uint32_t chord = frame.Allocate(sizeof(PathSegment));
  const uint32_t arm = frame.Allocate(sizeof(PathSegment));
  const uint32_t meet = frame.Allocate(sizeof(PathNode));
  GuestRef<PathSegment>(chord) = PathSegment{p1, p3};
  GuestRef<PathSegment>(arm) = PathSegment{p2, far_end};
  // The intersection writes x, y and owner only, so construction gives index and edge id defined
  // values.
  PathNodeCtor(meet);
  if (PathSegmentIntersectionPoint(chord, arm, meet) != 0) return 1;
  // After a 0 the node still holds the crossing of the two lines, or p1 for a parallel pair.
  // Comparing it with far_end accepts a link that ends at the line but fell outside the range
  // tests.
  return PathNodeEquals(meet, far_end);
}

float PathEvaluate(uint32_t engine, uint32_t path, uint32_t list) {
  // The path's words and nodes through one view: guest memory's base read once, not at every node.
  const core::GuestView guest;
  const SoundWordArray& p = guest.At<SoundWordArray>(path);
  const uint32_t n = p.count;
  // Without an inner corner there is no bend, and nothing is listed either; this is why PathQuery
  // handles the two-node path itself.
  if (n < 3 || p.data == 0) return kPathZero;
  const auto word = [&](uint32_t i) -> uint32_t { return guest.At<be<uint32_t>>(p.data + 4 * i); };
  LegScratch scratch;
  float sum = kPathZero;
  uint32_t a = word(0), b = word(1);
  // The window a, b, c slides by one node, with b as the corner: four nodes give (0,1,2) and
  // (1,2,3). Each pass lists the crossings of the leg from a to b, and the last pass adds the
  // closing leg.
  for (uint32_t k = 2; k < n; ++k) {
    const uint32_t c = word(k);
    const bool last = k + 1 == n;
    int32_t excluded = kPathEdgeNotFound;
    const PathNode& corner = guest.At<PathNode>(b);
    // Only a corner on a link reads the legs and the region word before the crossings are listed.
    int32_t i = kPathEdgeNotFound;
    // An edge id marks a corner that is the end of a link. The lookup gives the link's index and
    // writes its region to the region word, which LinkAt needs below.
    if (corner.edge_id != kPathNodeNoEdge) {
      GuestRef<PathSegment>(scratch.First()) = PathSegment{a, b};
      GuestRef<PathSegment>(scratch.Second()) = PathSegment{b, c};
      GuestRef<be<uint32_t>>(scratch.RegionWord()) = 0;
      i = PathEdgeFind(engine, corner.edge_id, scratch.RegionWord());
    }
    if (i != kPathEdgeNotFound) {
      const uint32_t edge = LinkAt(GuestRef<be<uint32_t>>(scratch.RegionWord()), uint32_t(i));
      // A sum near zero means the link runs along the path, so the corner neither lists nor
      // excludes it; ListCrossed can still list it. The magnitudes are added so that opposite
      // signs cannot cancel. The negated test lets a sum that is not a number into the branch.
      float cross = std::fabs(PathSegmentCross(scratch.First(), edge));
      if (!last) cross += std::fabs(PathSegmentCross(edge, scratch.Second()));
      if (!(kPathNegativeDenominatorMax <= cross && cross <= kPathDenominatorMin)) {
        const SoundLink& e = GuestRef<SoundLink>(edge);
        // The far end is whichever end of the link is not the corner itself.
        const uint32_t far_end = PathNodeEquals(b, e.a) != 0 ? uint32_t(e.b) : uint32_t(e.a);
        // When the link reaches the chord from a to c, the path bends round the link's tip instead
        // of passing it. It is then excluded, because PathSegmentsIntersect counts the shared end
        // at b as a meeting and ListCrossed would list it for this leg. Otherwise it is listed
        // here at once.
        if (corner.owner != kPathNodePortalOwner && PathCornerTest(far_end, a, b, c) != 0) {
          excluded = i;
        } else {
          ListOnce(list, edge);
        }
      }
    }
    const PathNode& na = guest.At<PathNode>(a);
    // A portal's node carries the mark instead of a region, so the leg's region comes from a, or
    // from the corner when a has none.
    uint32_t region = RealRegion(na.owner) ? uint32_t(na.owner) : RealRegion(corner.owner) ? uint32_t(corner.owner) : 0;
    // Between two portal nodes: the geometry the two portals share (nodes without portals have none).
    if (region == 0 && na.owner == kPathNodePortalOwner && corner.owner == kPathNodePortalOwner &&
        na.owner_object != 0 && corner.owner_object != 0) {
      region = SoundPortalCommonGeometry(na.owner_object, corner.owner_object);
    }
    if (region != 0 && HasLinks(guest, region)) ListCrossed(region, scratch.First(), a, b, excluded, list);
    const PathNode& nc = guest.At<PathNode>(c);
    const float t = SegmentsDot(na, corner, nc);
    const float d2 = SoundNodeDistanceSquared(corner, nc);
    // Going straight on adds least and a right angle adds a full kPathBendUnit. A short leg is
    // weighted by its squared length, so its share fades to nothing as c nears the corner.
    sum += d2 < kPathShortLegSquared ? std::fabs(t - kPathBendUnit) * (d2 * kSoundProcPositionTolerance)
                                     : std::fabs(t - kPathBendUnit);
    a = b;
    b = c;
    // No later pass has this leg as its a to b, so the crossings from the last corner to the end
    // are listed here. Only the end node's owner picks the region.
    if (last) {
      const uint32_t owner = nc.owner;
      if (RealRegion(owner) && HasLinks(guest, owner)) ListCrossed(owner, scratch.First(), a, b, excluded, list);
    }
  }
  // Capped at U; a sum that is no number (a node without coordinates) counts as the cap too.
  const float bend = sum / float(guest.At<SoundProcEngine>(engine).bend_scale);
  return bend < kPathBendUnit ? bend : kPathBendUnit;
}

// The order is: from, the corners to the first portal, that portal, the nodes of arrays[2], the
// last portal, the corners from it, to. The portal array must not be empty, since its first word
// is read and count - 1 would wrap; PathQuery checks this beforehand.
void PathRouteBuild(uint32_t route, uint32_t from_region, uint32_t from, uint32_t to_region, uint32_t to,
                    uint32_t path) {
  const SoundWorkRecord& r = GuestRef<SoundWorkRecord>(route);
  const SoundWordArray& portals = r.arrays[3];
  SoundWordArrayPushValue(path, from);
  const uint32_t first = WordAt(portals, 0) + uint32_t(offsetof(SoundPortal, placed.position));
  // The call is made for the corners it appends, so it must come before the portal's own push. Its
  // length is dropped because PathQuery takes the total from the route record.
  if (LineQueryIsClear(from_region, from, first) == 0) RegionRoute(from_region, from, first, path);
  SoundWordArrayPushValue(path, first);
  SoundWordArrayAppend(path, route + uint32_t(offsetof(SoundWorkRecord, arrays[2])));
  const uint32_t last = WordAt(portals, portals.count - 1) + uint32_t(offsetof(SoundPortal, placed.position));
  // With one portal, first and last are the same node, which must go in only once.
  if (portals.count > 1) SoundWordArrayPushValue(path, last);
  if (LineQueryIsClear(to_region, last, to) == 0) RegionRoute(to_region, last, to, path);
  SoundWordArrayPushValue(path, to);
}

uint32_t PathQuery(uint32_t engine, float start_x, float start_y, uint32_t start_region, float end_x, float end_y,
                   uint32_t end_region, uint32_t length_out, uint32_t bend_out, uint32_t pairs, uint32_t max_pairs) {
  // The caller's outputs are written only where guest memory takes them.
  const uint32_t rw = orvix::memory::kProtectReadWrite;
  // The checks come before any write, so a refused call leaves all outputs as they were. The size
  // of pairs is computed in 64 bits, so a large max_pairs cannot wrap to a small range.
  if (!orvix::console::GuestRangeInMemory("PathQuery", length_out, 4, rw) ||
      !orvix::console::GuestRangeInMemory("PathQuery", bend_out, 4, rw) ||
      !orvix::console::GuestRangeInMemory("PathQuery", pairs, uint64_t{8} * max_pairs, rw)) {
    return 0;
  }
  const SoundProcInnerScope inner(engine);
  bridge::GuestStackFrame frame;
  const uint32_t ns = frame.Allocate(sizeof(PathNode));
  const uint32_t ne = frame.Allocate(sizeof(PathNode));
  const uint32_t path = frame.Allocate(sizeof(SoundWordArray));
  const uint32_t list = frame.Allocate(sizeof(SoundList));
  const uint32_t route = frame.Allocate(sizeof(SoundWorkRecord));
  PathNodeCtorXY(ns, start_x, start_y);
  GuestRef<PathNode>(ns).owner = start_region;
  PathNodeCtorXY(ne, end_x, end_y);
  GuestRef<PathNode>(ne).owner = end_region;
  be<float>& length = GuestRef<be<float>>(length_out);
  GuestRef<be<float>>(bend_out) = kPathZero;
  GuestRef<SoundWordArray>(path) = SoundWordArray{0, 0, 0};
  GuestRef<SoundList>(list) = SoundList{0, 0, 0};
  // The record is zeroed even when both points share a region and no route is sought, because
  // SoundWorkRecordDestroy runs on it at either later return.
  orvix::console::GuestMemset(route, 0, sizeof(SoundWorkRecord));
  if (start_region == end_region) {
    SoundWordArrayPushValue(path, ns);
    // The route appends its corners to the path, so ns must already be in and ne must follow.
    length = LineQueryIsClear(start_region, ns, ne) != 0 ? Distance(ns, ne) : RegionRoute(start_region, ns, ne, path);
    SoundWordArrayPushValue(path, ne);
  } else {
    const SoundWordArray& portals = GuestRef<SoundWorkRecord>(route).arrays[3];
    // A route without a portal has no way through: it is no route.
    if (SoundPointRouteFind(engine, ns, ne, route, 0) == 0 || portals.count == 0 || portals.data == 0) {
      length = kSoundUnreached;
      // Only this failure clears all max_pairs words. On success the entries after the last one
      // written stay untouched, and their number is not returned. Nothing has been pushed to the
      // path yet, so it has no data to free here.
      for (uint32_t i = 0; i < max_pairs; ++i) GuestRef<PathEdgePair>(pairs + 8 * i).word = 0;
      SoundWorkRecordDestroy(route);
      return 0;
    }
    // The word holds the bits of a float, so it is reinterpreted rather than converted: 0x3F800000
    // is 1.0.
    length = std::bit_cast<float>(uint32_t(GuestRef<SoundWorkRecord>(route).word0));
    PathRouteBuild(route, start_region, ns, end_region, ne, path);
  }
  const SoundWordArray& p = GuestRef<SoundWordArray>(path);
  // Two nodes can only come from the same-region branch, as PathRouteBuild pushes at least from,
  // one portal and to. That makes start_region the right region here, and the bend keeps its zero.
  if (p.count == 2) {
    const uint32_t segment = frame.Allocate(sizeof(PathSegment));
    GuestRef<PathSegment>(segment) = PathSegment{ns, ne};
    const PathRegion& r = GuestRef<PathRegion>(start_region);
    uint32_t written = 0;
    // Each link is visited once by index, so no list is needed against repeats. Links beyond
    // max_pairs are dropped.
    for (uint32_t i = 0; r.links != 0 && i < r.link_count && written < max_pairs; ++i) {
      const uint32_t edge = LinkAt(start_region, i);
      if (PathSegmentsIntersect(edge, segment) == 0) continue;
      GuestRef<PathEdgePair>(pairs + 8 * written++) = {GuestRef<SoundLink>(edge).last, GuestRef<SoundLink>(edge).value};
    }
  } else {
    GuestRef<be<float>>(bend_out) = PathEvaluate(engine, path, list);
    uint32_t written = 0;
    // Pairs come out in list order and stop at max_pairs; the bend above still covers the whole
    // path.
    for (uint32_t n = GuestRef<SoundList>(list).head; n != 0 && written < max_pairs;
         n = GuestRef<SoundListNode>(n).next) {
      const SoundLink& e = GuestRef<SoundLink>(GuestRef<SoundListNode>(n).payload);
      GuestRef<PathEdgePair>(pairs + 8 * written++) = {e.last, e.value};
    }
  }
  SoundListFreeAll(list);
  SoundWorkRecordDestroy(route);
  // The array header sits in the stack frame, so only its data is freed, and only after the
  // evaluation has read the nodes through it.
  SoundHeapFree(p.data);
  return 1;
}

}  // namespace tarn::sound
