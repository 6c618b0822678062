#include "game/sound/apib/sound_route_find.h"

#include <bit>
#include <cstddef>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_placement.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_route_table.h"
#include "game/sound/ambient/sound_source.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

uint32_t WordAt(const SoundWordArray& a, uint32_t i) { return GuestRef<be<uint32_t>>(a.data + 4 * i); }
uint32_t Position(uint32_t placed) { return placed + uint32_t(offsetof(SoundPlaced, position)); }
uint32_t RecordArray(uint32_t record, uint32_t i) {
  return record + uint32_t(offsetof(SoundWorkRecord, arrays)) + i * uint32_t(sizeof(SoundWordArray));
}
constexpr uint32_t kListenerCorners = 0, kSourceCorners = 1, kHopCorners = 2, kPortals = 3;

float Cost(uint32_t record) { return std::bit_cast<float>(uint32_t(GuestRef<SoundWorkRecord>(record).word0)); }
void SetCost(uint32_t record, float cost) { GuestRef<SoundWorkRecord>(record).word0 = std::bit_cast<uint32_t>(cost); }

std::vector<uint32_t> Words(uint32_t array) {
  const SoundWordArray& a = GuestRef<SoundWordArray>(array);
  std::vector<uint32_t> words;
  for (uint32_t i = 0; a.data != 0 && i < a.count; ++i) words.push_back(WordAt(a, i));
  return words;
}

void PushAll(uint32_t array, const std::vector<uint32_t>& words) {
  for (const uint32_t w : words) SoundWordArrayPushValue(array, w);
}

// A pair of portals with the corners of its two legs.
struct Pair {
  uint32_t from = 0, to = 0;
  std::vector<uint32_t> source_corners, listener_corners;
};

// The portals of one end's geometry (and of its stack), gathered into a scratch array.
class EndPortals {
 public:
  explicit EndPortals(uint32_t node) { SoundGeometryPortalsGather(0, node, array_.address()); }
  const SoundWordArray& get() const { return GuestRef<SoundWordArray>(array_.address()); }

 private:
  SoundWordArrayScratch array_;
};

// Fills the record's portals along the table from `from` to `to` and the corners of their hops.
// The table's next words are followed at most once per portal. An alternative route starts its
// hop corners with the first portal's own record and is refused (cost unreached, no hop corners)
// when a hop lies in either end's geometry.
void FillRoute(uint32_t engine, uint32_t record, uint32_t from, uint32_t to, bool alternative, uint32_t g1,
               uint32_t g2) {
  const uint32_t portals = RecordArray(record, kPortals);
  const auto in_an_end = [&](uint32_t a, uint32_t b) {
    const uint32_t common = SoundPortalCommonGeometry(a, b);
    return alternative && common != 0 && (common == g1 || common == g2);
  };
  SoundWordArrayPushValue(portals, from);
  uint32_t current = from;
  bool refused = false;
  const uint32_t steps = GuestRef<SoundProcEngine>(engine).route_table_count;
  for (uint32_t step = 0; current != to && step < steps; ++step) {
    const uint32_t entry = SoundRouteTableEntry(engine, current, to);
    const uint32_t next = entry == 0 ? 0 : uint32_t(GuestRef<SoundWorkRecord>(entry).word68);
    if (next == 0 || next == current) break;
    if (in_an_end(current, next)) {
      refused = true;
      break;
    }
    SoundWordArrayPushValue(portals, next);
    current = next;
  }
  if (!refused && current != to) {
    if (in_an_end(current, to)) {
      refused = true;
    } else {
      SoundWordArrayPushValue(portals, to);
    }
  }
  if (refused) {
    SetCost(record, kSoundUnreached);
    return;
  }
  const uint32_t hops = RecordArray(record, kHopCorners);
  if (alternative) SoundWordArrayPushValue(hops, from + uint32_t(offsetof(SoundPortal, midpoint)));
  const uint32_t first_hop = GuestRef<SoundWordArray>(hops).count;
  const std::vector<uint32_t> list = Words(portals);
  for (size_t k = 1; k < list.size(); ++k) {
    const uint32_t entry = SoundRouteTableEntry(engine, list[k - 1], list[k]);
    if (entry != 0) SoundWordArrayAppend(hops, entry + uint32_t(offsetof(SoundWorkRecord, arrays[kHopCorners])));
  }
  // The last hop ends on the last portal's own record, which the path places itself.
  SoundWordArray& h = GuestRef<SoundWordArray>(hops);
  if (h.count > first_hop) h.count = h.count - 1;
}

void FillLegs(uint32_t record, const Pair& pair) {
  PushAll(RecordArray(record, kListenerCorners), pair.listener_corners);
  PushAll(RecordArray(record, kSourceCorners), pair.source_corners);
}

uint32_t HasPortals(uint32_t record) { return GuestRef<SoundWorkRecord>(record).arrays[kPortals].count != 0 ? 1 : 0; }

// A pair that meets only in the start's own geometry is no way out of it.
bool Skipped(uint32_t from, uint32_t to, uint32_t start_geometry) {
  return from != to && SoundPortalCommonGeometry(from, to) == start_geometry;
}

// Whether the gather finds nothing for a record of this owner, known without gathering: no
// geometry, or one without portals of its own and without a stack.
bool NoPortals(uint32_t owner) {
  if (owner == 0 || owner == kPathNodePortalOwner) return true;
  const PathRegion& g = GuestRef<PathRegion>(owner);
  return (g.portals.data == 0 || g.portals.count == 0) && g.stacked == 0;
}

}  // namespace

bool SoundRouteEndsHavePortals(uint32_t source, uint32_t listener) {
  return !NoPortals(GuestRef<PathNode>(Position(source)).owner) &&
         !NoPortals(GuestRef<PathNode>(Position(listener)).owner);
}

void SoundGeometryPortalsGather(uint32_t, uint32_t record, uint32_t out) {
  const uint32_t g = GuestRef<PathNode>(record).owner;
  if (g == 0 || g == kPathNodePortalOwner) return;
  SoundWordArrayAppend(out, g + uint32_t(offsetof(PathRegion, portals)));
  if (GuestRef<PathRegion>(g).stacked == 0) return;
  SoundGeometryStackPortals(g, out);
  SoundWordArrayUnique(out);
}

uint32_t SoundRouteFind(uint32_t engine, uint32_t source, uint32_t listener, uint32_t best, uint32_t alternative) {
  const uint32_t gs = GuestRef<PathNode>(Position(source)).owner;
  const uint32_t gl = GuestRef<PathNode>(Position(listener)).owner;
  SetCost(best, 0.0f);
  if (alternative != 0) SetCost(alternative, kSoundUnreached);
  float b = kSoundUnreached, r = kSoundUnreached;
  bool found = false;
  // Without a portal at either end there is no pair to try: the common case of a source in a
  // room of its own, which gathers nothing and takes no leg arrays.
  const auto no_route = [best] {
    SetCost(best, kSoundUnreached);
    return 0u;
  };
  if (!SoundRouteEndsHavePortals(source, listener)) return no_route();
  Pair best_pair, runner_up;
  const EndPortals sa(Position(source)), la(Position(listener));
  const auto none = [](const EndPortals& e) { return e.get().data == 0 || e.get().count == 0; };
  if (none(sa) || none(la)) return no_route();
  SoundWordArrayScratch source_legs, listener_legs;
  // The length of the leg from the party to the portal inside its geometry, its corners into legs.
  const auto leg = [](uint32_t geometry, uint32_t party, uint32_t portal, SoundWordArrayScratch& legs) {
    legs.Empty();
    if (PathPlacementLineClear(party, portal) == 0) {
      return SoundGeometryPathFind(geometry, party, portal, legs.address(), 0, 0);
    }
    return SoundPointDistance(Position(party), Position(portal));
  };
  for (uint32_t i = 0; i < sa.get().count; ++i) {
    const uint32_t cs = WordAt(sa.get(), i);
    const float ds = leg(gs, source, cs, source_legs);
    for (uint32_t k = 0; k < la.get().count; ++k) {
      const uint32_t cl = WordAt(la.get(), k);
      const float dl = leg(gl, listener, cl, listener_legs);
      const uint32_t entry = SoundRouteTableEntry(engine, cs, cl);
      if (entry == 0) continue;
      const float c = Cost(entry);
      const float t = (dl + c) + ds;
      if (!(t < b) || Skipped(cs, cl, gs)) continue;
      if (found) {
        r = b;
        runner_up = best_pair;
      }
      b = (c + dl) + ds;
      best_pair = {cs, cl, Words(source_legs.address()), Words(listener_legs.address())};
      found = true;
    }
  }
  SetCost(best, b);
  if (b == kSoundUnreached) return 0;
  FillLegs(best, best_pair);
  FillRoute(engine, best, best_pair.from, best_pair.to, false, gs, gl);
  if (alternative != 0 && r < kSoundUnreached && r * kSoundAlternativeFactor < b) {
    SetCost(alternative, r);
    FillLegs(alternative, runner_up);
    FillRoute(engine, alternative, runner_up.from, runner_up.to, true, gs, gl);
  }
  return HasPortals(best);
}

uint32_t SoundPointRouteFind(uint32_t engine, uint32_t a, uint32_t b_point, uint32_t best, uint32_t alternative) {
  const uint32_t ga = GuestRef<PathNode>(a).owner, gb = GuestRef<PathNode>(b_point).owner;
  SetCost(best, 0.0f);
  if (alternative != 0) SetCost(alternative, kSoundUnreached);
  float b = kSoundUnreached, r = kSoundUnreached;
  Pair best_pair, runner_up;
  const EndPortals aa(a), ba(b_point);
  // The corners the legs pass are the geometries' own vertex records: the array is emptied, never
  // deleted.
  SoundWordArrayScratch corners;
  const auto leg = [&corners](uint32_t geometry, uint32_t point, uint32_t portal) {
    const uint32_t at = Position(portal);
    if (SoundGeometryLineClear(geometry, point, at) != 0) return SoundPointDistance(point, at);
    corners.Empty();
    return SoundRouteLength(geometry, point, at, corners.address(), 0, 0);
  };
  const bool ends = ga != 0 && gb != 0 && ga != kPathNodePortalOwner && gb != kPathNodePortalOwner;
  for (uint32_t i = 0; ends && aa.get().data != 0 && i < aa.get().count; ++i) {
    const uint32_t ca = WordAt(aa.get(), i);
    const float da = leg(ga, a, ca);
    for (uint32_t k = 0; ba.get().data != 0 && k < ba.get().count; ++k) {
      const uint32_t cb = WordAt(ba.get(), k);
      const float db = leg(gb, b_point, cb);
      const uint32_t entry = SoundRouteTableEntry(engine, ca, cb);
      if (entry == 0 || Skipped(ca, cb, ga)) continue;
      const float c = Cost(entry);
      const float total = (db + c) + da;
      if (total < b) {
        r = b;
        runner_up = best_pair;
        b = (c + db) + da;
        best_pair = {ca, cb, {}, {}};
      } else if (total < r) {
        r = (c + db) + da;
        runner_up = {ca, cb, {}, {}};
      }
    }
  }
  SetCost(best, b);
  if (b == kSoundUnreached) return 0;
  FillRoute(engine, best, best_pair.from, best_pair.to, false, ga, gb);
  if (alternative != 0 && r < kSoundUnreached && r * kSoundAlternativeFactor < b) {
    SetCost(alternative, r);
    FillRoute(engine, alternative, runner_up.from, runner_up.to, true, ga, gb);
  }
  return HasPortals(best);
}

}  // namespace tarn::sound
