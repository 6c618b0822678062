#include "game/sound/ambient/geometry_routes.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_array.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/corner_search.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/path_search.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<PathClassTable> g_sound_portal_table{"sound.portal_table"};

namespace {

using core::GuestRef;
using orvix::be;

// The slot-flag channel of a route search from a record without corners.
constexpr uint32_t kSoundNoCornersReport = 8;

uint32_t Table(uint32_t geometry) { return geometry + uint32_t(offsetof(PathRegion, pair_table)); }
uint32_t Id(uint32_t node) { return uint32_t(GuestRef<PathNode>(node).index); }
uint32_t WordAt(const SoundWordArray& a, uint32_t i) { return GuestRef<be<uint32_t>>(a.data + 4 * i); }
float FloatAt(const SoundFloatArray& a, uint32_t i) { return GuestRef<be<float>>(a.data + 4 * i); }

// The route lengths between the corner pairs of one search, the table's order and storage read
// once and its elements through one host pointer where they lie in one span: each the element
// SoundPairTableAt finds (unreached for a pair outside the table), and Finish leaves the row and
// index words as the search's last look-up would have.
class PairRun {
 public:
  explicit PairRun(uint32_t table)
      : table_(table),
        order_(GuestRef<SoundPairTable>(table).order),
        storage_(GuestRef<SoundPairTable>(table).storage),
        elements_(ElementsOf(storage_, order_)) {}
  float Distance(uint32_t a, uint32_t b) { return Element(a, SoundPairTableIndex(order_, a, b)); }
  // The same with both keys' row starts (RowStart) found once for all their pairs.
  float Distance(uint32_t a, uint32_t a_row, uint32_t b, uint32_t b_row) {
    if (a >= order_ || b >= order_) return kSoundUnreached;
    return Element(a, a < b ? a_row + b : b_row + a);
  }
  uint32_t RowStart(uint32_t key) const { return SoundPairTableRowStart(order_, key); }
  void Finish() const {
    if (!looked_up_) return;
    SoundPairTable& t = GuestRef<SoundPairTable>(table_);
    t.row = row_;
    t.index = index_;
  }

 private:
  float Element(uint32_t a, uint32_t i) {
    if (storage_ == 0 || i == kSoundPairNone) return kSoundUnreached;
    looked_up_ = true;
    row_ = a;
    index_ = i;
    if (elements_ != nullptr) return elements_[i].distance;
    const uint32_t at = storage_ + i * kSoundPairElementBytes;
    return at == 0 ? kSoundUnreached : float(GuestRef<SoundPairElement>(at).distance);
  }
  // Null without storage or for a table past one host span: each element is then translated.
  static const SoundPairElement* ElementsOf(uint32_t storage, uint32_t order) {
    const uint64_t count = SoundPairTableElements(order);
    if (storage == 0 || count > UINT32_MAX / kSoundPairElementBytes) return nullptr;
    return core::GuestArrayInOneSpan<const SoundPairElement>(storage, uint32_t(count));
  }

  uint32_t table_, order_, storage_;
  const SoundPairElement* elements_;
  bool looked_up_ = false;
  uint32_t row_ = 0, index_ = 0;
};

// A corner of a set as the pair loop reads it: its id, its row start in the pair table and its
// distance from the set's point.
struct SetCorner {
  uint32_t id;
  uint32_t row;
  float distance;
};

// The first n corners of the set, read once for every row of the pair loop.
void ReadCorners(const SoundCornerSet& set, uint32_t n, const PairRun& table, std::vector<SetCorner>& out) {
  out.clear();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = Id(WordAt(set.corners, i));
    out.push_back({id, table.RowStart(id), FloatAt(set.distances, i)});
  }
}

// The best and runner-up of the pairs (i, j) by their totals; equal totals keep the earlier.
struct Pairs {
  uint32_t best_i = kSoundNoRoute, best_j = kSoundNoRoute, second_i = kSoundNoRoute, second_j = kSoundNoRoute;
  float best = kSoundUnreached, second = kSoundUnreached;
  void Offer(uint32_t i, uint32_t j, float total) {
    if (total < best) {
      second = best;
      second_i = best_i;
      second_j = best_j;
      best = total;
      best_i = i;
      best_j = j;
    } else if (total < second) {
      second = total;
      second_i = i;
      second_j = j;
    }
  }
};

// The corners of both routes, from the corner lists the pairs index.
void TracePairs(uint32_t geometry, const Pairs& p, const SoundWordArray& ca, const SoundWordArray& cb, uint32_t best,
                uint32_t second, uint32_t second_length) {
  if (p.best == kSoundUnreached) return;
  SoundRouteTrace(geometry, WordAt(ca, p.best_i), WordAt(cb, p.best_j), best);
  if (second == 0 || p.second == kSoundUnreached) return;
  SoundRouteTrace(geometry, WordAt(ca, p.second_i), WordAt(cb, p.second_j), second);
  GuestRef<be<float>>(second_length) = p.second;
}

// Empties the corner set, searches it from the point and fills its distances.
void FillCornerSet(uint32_t set, uint32_t geometry, uint32_t point, float radius_squared) {
  SoundCornerSet& s = GuestRef<SoundCornerSet>(set);
  s.corners.count = 0;
  SoundCornersVisible(geometry, point, radius_squared, set + uint32_t(offsetof(SoundCornerSet, corners)));
  const uint32_t distances = set + uint32_t(offsetof(SoundCornerSet, distances));
  SoundWordArrayReserve(distances, s.corners.count);
  s.distances.count = 0;
  for (uint32_t i = 0; i < s.corners.count; ++i) {
    SoundWordArrayPushValue(distances, std::bit_cast<uint32_t>(SoundPointDistance(point, WordAt(s.corners, i))));
    // A distance that could not be stored ends the set there, so that both arrays stay aligned.
    if (s.distances.count == i) {
      s.corners.count = i;
      break;
    }
  }
}

uint32_t CornerSetOf(uint32_t record, uint32_t geometry) {
  const uint32_t table = GuestRef<be<uint32_t>>(record);
  return bridge::GuestInvoke<uint32_t>(GuestRef<PathClassTable>(table).slots[kSoundCornerSetSlot], record, geometry);
}

uint32_t Position(uint32_t placed) { return placed + uint32_t(offsetof(SoundPlaced, position)); }

}  // namespace

void SoundPairTableFill(uint32_t geometry) {
  const PathRegion& g = GuestRef<PathRegion>(geometry);
  const uint32_t table = Table(geometry);
  const uint32_t n = g.node_count;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      SoundPairTableLookup(table, i, j, kSoundNoRoute);
      const uint32_t at = SoundPairTableAt(table, i, j);
      if (at != 0) GuestRef<SoundPairElement>(at).distance = i == j ? kPathZero : kSoundUnreached;
    }
  }
  bridge::GuestStackFrame frame;
  const uint32_t search = frame.Allocate(sizeof(PathSearch));
  GuestRef<PathSearch>(search) = PathSearch{};
  const SoundWordArray& anchors = g.polygons;
  for (uint32_t i = 0; anchors.data != 0 && i < anchors.count; ++i) {
    const uint32_t anchor = WordAt(anchors, i);
    if (anchor == 0) continue;
    const PathPolygon& p = GuestRef<PathPolygon>(anchor);
    for (uint32_t j = 0; j < p.corner_count; ++j) {
      PathDistancesFrom(search, p.first_corner + j * uint32_t(sizeof(PathNode)), geometry);
    }
  }
  SoundListFreeAll(search + uint32_t(offsetof(PathSearch, open)));
  SoundListFreeAll(search + uint32_t(offsetof(PathSearch, closed)));
}

void SoundRouteTrace(uint32_t geometry, uint32_t a, uint32_t b, uint32_t out) {
  const PathRegion& g = GuestRef<PathRegion>(geometry);
  const uint32_t to = Id(b);
  SoundWordArrayPushValue(out, a);
  uint32_t last = a;
  uint32_t m = SoundPairTableNext(Table(geometry), Id(a), to);
  for (uint32_t steps = g.node_count; m != to && steps-- > 0;) {
    if (m >= g.node_count) break;
    last = g.nodes + m * uint32_t(sizeof(PathNode));
    SoundWordArrayPushValue(out, last);
    m = SoundPairTableNext(Table(geometry), m, to);
  }
  if (Id(last) != to) SoundWordArrayPushValue(out, b);
}

float SoundRouteLength(uint32_t geometry, uint32_t a, uint32_t b, uint32_t best, uint32_t second,
                       uint32_t second_length) {
  bridge::GuestStackFrame frame;
  const uint32_t ca = frame.Allocate(sizeof(SoundWordArray));
  const uint32_t cb = frame.Allocate(sizeof(SoundWordArray));
  GuestRef<SoundWordArray>(ca) = SoundWordArray{0, 0, 0};
  GuestRef<SoundWordArray>(cb) = SoundWordArray{0, 0, 0};
  SoundCornersVisible(geometry, a, kSoundUnreached, ca);
  SoundCornersVisible(geometry, b, kSoundUnreached, cb);
  const SoundWordArray& wa = GuestRef<SoundWordArray>(ca);
  const SoundWordArray& wb = GuestRef<SoundWordArray>(cb);
  PairRun table(Table(geometry));
  Pairs p;
  for (uint32_t i = 0; i < wa.count; ++i) {
    const uint32_t from = Id(WordAt(wa, i));
    const float da = SoundPointDistance(a, WordAt(wa, i));
    for (uint32_t j = 0; j < wb.count; ++j) {
      p.Offer(i, j, da + table.Distance(from, Id(WordAt(wb, j))) + SoundPointDistance(b, WordAt(wb, j)));
    }
  }
  table.Finish();
  TracePairs(geometry, p, wa, wb, best, second, second_length);
  SoundHeapFree(wa.data);
  SoundHeapFree(wb.data);
  return p.best;
}

uint32_t SoundPlacedCorners(uint32_t placed, uint32_t geometry) {
  SoundPlaced& p = GuestRef<SoundPlaced>(placed);
  const uint32_t set = placed + uint32_t(offsetof(SoundPlaced, array1));
  // Kept for the geometry it was made for, so long as the record lies in it.
  if (p.state[0] != 0 && p.state[3] != 0 && p.extra_word == geometry && p.position.owner == geometry) return set;
  FillCornerSet(set, geometry, Position(placed), p.range);
  p.extra_word = geometry;
  p.state[3] = 1;
  p.state[0] = 1;
  return set;
}

float SoundGeometryPathFind(uint32_t geometry, uint32_t a, uint32_t b, uint32_t best, uint32_t second,
                            uint32_t second_length) {
  const uint32_t sa = CornerSetOf(a, geometry);
  const uint32_t sb = CornerSetOf(b, geometry);
  const SoundCornerSet& ca = GuestRef<SoundCornerSet>(sa);
  const SoundCornerSet& cb = GuestRef<SoundCornerSet>(sb);
  if (ca.corners.count == 0) {
    SoundSlotFlagSettle(kSoundNoCornersReport);
    return kSoundUnreached;
  }
  // A set whose distances could not all be stored offers only the corners that have one.
  const uint32_t na = std::min<uint32_t>(ca.corners.count, ca.distances.count);
  const uint32_t nb = std::min<uint32_t>(cb.corners.count, cb.distances.count);
  // Kept by each thread between searches, so that a search allocates nothing once it has grown.
  thread_local std::vector<SetCorner> to;
  PairRun table(Table(geometry));
  if (na != 0) ReadCorners(cb, nb, table, to);
  Pairs found;
  // Taken once: the thread's vector is not read again through its thread-local slot at every pair.
  const SetCorner* const far = to.data();
  for (uint32_t i = 0; i < na; ++i) {
    const uint32_t from = Id(WordAt(ca.corners, i));
    const uint32_t row = table.RowStart(from);
    const float da = FloatAt(ca.distances, i);
    for (uint32_t j = 0; j < nb; ++j) {
      found.Offer(i, j, da + (table.Distance(from, row, far[j].id, far[j].row) + far[j].distance));
    }
  }
  table.Finish();
  // Copied out of the loop's pairs, which no reference reaches, so that the loop keeps them in registers.
  const Pairs p = found;
  TracePairs(geometry, p, ca.corners, cb.corners, best, second, second_length);
  return p.best;
}

uint32_t SoundPortalInit(uint32_t portal) {
  SoundPlacedInit(portal);
  SoundPortal& s = GuestRef<SoundPortal>(portal);
  s.placed.class_table = g_sound_portal_table.address();
  s.home_corners = SoundCornerSet{};
  s.linked_corners = SoundCornerSet{};
  s.cached_corners = SoundCornerSet{};
  for (const size_t at :
       {offsetof(SoundPortal, midpoint), offsetof(SoundPortal, first_end), offsetof(SoundPortal, second_end)}) {
    PathNodeCtor(portal + uint32_t(at));
  }
  return portal;
}

uint32_t PathPortalInit(uint32_t portal, uint32_t desc) {
  SoundPortal& s = GuestRef<SoundPortal>(portal);
  const PathPortalDesc& d = GuestRef<PathPortalDesc>(desc);
  s.home = uint32_t(d.home);
  s.linked = uint32_t(d.linked);
  if (s.home == 0 || s.linked == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "portal {:08X} refused: a geometry is missing", portal);
    return 0;
  }
  if (GuestRef<PathRegion>(s.home).id == GuestRef<PathRegion>(s.linked).id) {
    ORVIX_LOG_WARN(orvix::log::core(), "portal {:08X} refused: both sides are one geometry", portal);
    return 0;
  }
  s.first_end.x = float(d.x1);
  s.first_end.y = float(d.y1);
  s.second_end.x = float(d.x2);
  s.second_end.y = float(d.y2);
  s.midpoint.x = (float(d.x2) + float(d.x1)) * kPathMidpointFactor;
  s.midpoint.y = (float(d.y2) + float(d.y1)) * kPathMidpointFactor;
  s.portal_word = uint32_t(d.portal_word);
  for (PathNode* n : {&s.midpoint, &s.first_end, &s.second_end}) {
    n->owner = kPathNodePortalOwner;
    n->owner_object = portal;
    n->edge_id = int32_t(uint32_t(d.portal_word));
  }
  PathNodeAssign(Position(portal), portal + uint32_t(offsetof(SoundPortal, midpoint)));
  s.value1 = float(d.value1);
  s.value2 = float(d.value2);
  FillCornerSet(portal + uint32_t(offsetof(SoundPortal, home_corners)), s.home, Position(portal), s.placed.range);
  FillCornerSet(portal + uint32_t(offsetof(SoundPortal, linked_corners)), s.linked, Position(portal),
                s.placed.range);
  s.cached_corners.corners.count = 0;
  s.cached_corners.distances.count = 0;
  s.cached_geometry = 0;
  return 1;
}

void PathPortalDtor(uint32_t portal) {
  SoundPortal& s = GuestRef<SoundPortal>(portal);
  s.placed.class_table = g_sound_portal_table.address();
  for (PathNode* n : {&s.midpoint, &s.first_end, &s.second_end}) n->class_table = g_path_node_table.address();
  for (SoundCornerSet* c : {&s.cached_corners, &s.linked_corners, &s.home_corners}) {
    for (SoundWordArray* a : {&c->corners, &c->distances}) {
      SoundHeapFree(a->data);
      *a = SoundWordArray{0, 0, 0};
    }
  }
  SoundPlacedRelease(portal);
}

uint32_t SoundPortalCorners(uint32_t portal, uint32_t geometry) {
  SoundPortal& s = GuestRef<SoundPortal>(portal);
  if (s.home == 0) return portal + uint32_t(offsetof(SoundPortal, home_corners));
  if (s.linked == 0) return portal + uint32_t(offsetof(SoundPortal, linked_corners));
  const uint32_t cached = portal + uint32_t(offsetof(SoundPortal, cached_corners));
  if (s.cached_geometry == geometry) return cached;
  FillCornerSet(cached, geometry, Position(portal), s.placed.range);
  s.cached_geometry = geometry;
  return cached;
}

uint32_t SoundPortalHopGeometry(uint32_t a, uint32_t b) {
  const SoundPortal& pa = GuestRef<SoundPortal>(a);
  const SoundPortal& pb = GuestRef<SoundPortal>(b);
  return pa.home != pb.home && pb.linked != pa.home ? uint32_t(pa.linked) : uint32_t(pa.home);
}

float SoundPortalDistance(uint32_t a, uint32_t b) {
  const uint32_t geometry = SoundPortalHopGeometry(a, b);
  // Without a geometry nothing stands between them.
  if (geometry == 0) return SoundPointDistance(Position(a), Position(b));
  bridge::GuestStackFrame frame;
  const uint32_t crossings = frame.Allocate(sizeof(SoundWordArray));
  GuestRef<SoundWordArray>(crossings) = SoundWordArray{0, 0, 0};
  SoundRouteBlocked(geometry, Position(a), Position(b), crossings);
  float length = 0;
  if (GuestRef<SoundWordArray>(crossings).count == 0) {
    length = SoundPointDistance(Position(a), Position(b));
  } else {
    SoundWordArrayDeleteAll(crossings);
    length = SoundGeometryPathFind(geometry, a, b, crossings, 0, 0);
  }
  SoundHeapFree(GuestRef<SoundWordArray>(crossings).data);
  return length;
}

}  // namespace tarn::sound
