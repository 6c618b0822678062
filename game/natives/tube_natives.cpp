/*
 * Lays out strands and sheets of linked points in the slot table and ties them to physics bodies.
 * Both natives check counts, the frame and free chains before claiming anything, then claim a slot
 * and fill in a position, a flag byte and two links for each point. Links run forward only, to the
 * next point of a strand or to the same point of the next strand. Each call takes one chain for
 * the bodies and one that names the slot, and the bodies are placed last because they read the
 * finished points.
 */
#include "game/natives/tube_natives.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/physics/physics_posting.h"
#include "game/physics/tube_step.h"

namespace tarn::natives {

using core::GuestRef;
using orvix::be;
using physics::kSlotListEnd;
using physics::TubeBodyChain;
using physics::TubeBodyChainKind;
using physics::TubeInstance;
using physics::TubeLinkKind;
using physics::TubePointFlags;

namespace {

// The inner links of a sheet share their correction between both ends.
constexpr float kTubeSheetShare = physics::kTubeGridShare;

TubeBodyChain& Chain(uint32_t table, uint16_t id) { return GuestRef<TubeBodyChain>(physics::BodyChainAddress(table, id)); }
TubeInstance& Slot(uint32_t table, uint8_t s) { return GuestRef<TubeInstance>(physics::SlotAddress(table, s)); }
void SetChainId(const TubeInstance& t, uint32_t j, uint16_t id) {
  // The list holds 16-bit ids, two bytes apart. An index past its length is dropped, so a slot
  // with a short list is not written beyond its end.
  if (j < t.id_count) GuestRef<be<uint16_t>>(t.chain_ids + 2 * j) = id;
}
math::Vec3f Row(const math::Matrix44& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

// The bodies' chain for the slot's points, owned by the current object.
uint16_t TubeBodiesAdd(uint32_t table, uint8_t s) {
  const TubeInstance& t = Slot(table, s);
  const uint16_t id = physics::TubeBodyChainAcquire(table, CurrentObject(), t.point_count, physics::kTubeNoChain);
  // An id outside the table means that no chain was acquired, so there is no record to write to.
  // The id is still returned, and TubeBodiesPlace tests it again.
  if (id < physics::kBodyChainCount) Chain(table, id).instance = int8_t(s);
  return id;
}

// Each body to its point's first position, then (with a kit actor) to rest.
void TubeBodiesPlace(uint32_t table, uint8_t s, uint16_t id) {
  const TubeInstance& t = Slot(table, s);
  if (id >= physics::kBodyChainCount) return;
  const TubeBodyChain& chain = Chain(table, id);
  // Only a chain of kind kBodies is read as a list of body addresses; a slot reference has none to
  // place.
  if (chain.kind != uint8_t(TubeBodyChainKind::kBodies) || chain.bodies == 0) return;
  bridge::GuestStackFrame frame;
  auto rest = frame.Local<math::Vec3>();
  math::Store(*rest, {kTubePinnedShare, kTubePinnedShare, kTubePinnedShare});
  // Both limits are needed, since the chain's body count is kept apart from the slot's point
  // count.
  for (uint32_t k = 0; k < t.point_count && k < chain.body_count; ++k) {
    const uint32_t body = GuestRef<be<uint32_t>>(chain.bodies + 4 * k);
    if (body == 0) continue;
    // Posted also for a body without a kit actor; the other two are guarded.
    physics::PhysicsPostPositionCommand(body, physics::TubePointAddress(t, k));
    physics::PhysicsPostVectorCommand48(body, rest.address());
    physics::PhysicsPostVectorCommand(body, rest.address());
  }
}

}  // namespace

bool TubeChainsFree(uint32_t table, uint32_t count) {
  // With count 2 this holds while at most kBodyChainCount - 2 chains are in use. The subtraction
  // needs a count no larger than the table.
  return GuestRef<physics::SlotTable>(table).chain_count <= physics::kBodyChainCount - count;
}

uint16_t TubeSlotReferenceAdd(uint32_t table, uint8_t slot) {
  physics::SlotTable& s = GuestRef<physics::SlotTable>(table);
  // The chain count doubles as the next id, so ids are handed out in sequence. A full table is
  // left unchanged.
  const uint16_t id = s.chain_count;
  if (id >= physics::kBodyChainCount) return physics::kTubeNoChain;
  s.chain_count = uint16_t(id + 1);
  TubeBodyChain& c = Chain(table, id);
  c.kind = uint8_t(TubeBodyChainKind::kSlotReference);
  c.instance = int8_t(slot);
  return id;
}

bool TubeSlotLaidOut(const TubeInstance& t) {
  // Two links per point are the least that will do, because the natives write links 0 and 1 of
  // each point.
  return t.point_count != 0 && t.points != 0 && t.point_flags != 0 && t.links != 0 && t.chain_ids != 0 &&
         physics::TubeLinksPerPoint(t) >= 2;
}

void TubeSetPointFlags(const TubeInstance& t, uint32_t i, uint8_t value, uint8_t keep) {
  uint8_t& f = GuestRef<uint8_t>(t.point_flags + i);
  // Bits outside keep are cleared unless value sets them: 0x07 with keep 0x03 and value 0x10
  // becomes 0x13.
  f = uint8_t((f & keep) | value);
}

physics::TubeLink& TubeLinkOf(const TubeInstance& t, uint32_t i, uint32_t k) {
  return GuestRef<physics::TubeLink>(physics::TubeLinkAddress(t, i, k));
}

void TubeSetLink(physics::TubeLink& link, float rest, uint32_t other, TubeLinkKind kind) {
  link.rest_length = rest;
  // The index is stored in one byte, which the limit of 128 points respects. The link's share is
  // not touched here; a caller that needs one sets it.
  link.other_point = uint8_t(other);
  link.kind = uint8_t(kind);
}

void TubePlacePoint(const TubeInstance& t, uint32_t i, math::Vec3f p) {
  physics::TubePoint& point = GuestRef<physics::TubePoint>(physics::TubePointAddress(t, i));
  // Both buffers get the same position, so the point starts out the same whichever of them is
  // read.
  math::Store(point.buffer[0], p);
  math::Store(point.buffer[1], p);
}

uint32_t NativeCreateHangingTube(uint32_t segments, float spacing, uint32_t block_count, uint32_t anchor) {
  const uint32_t table = *physics::g_slot_table;
  // Only the low byte counts, so 256 segments become 0 and are refused. A strand of n segments has
  // n + 1 points: 127 segments just fit in 128 points.
  const uint32_t n = uint8_t(segments);
  if (table == 0 || n == 0 || n + 1 > kTubeMaxNativePoints || !GuestReadable(anchor, sizeof(math::Matrix44)) ||
      !TubeChainsFree(table, 2)) {
    return kSlotListEnd;
  }
  const uint8_t s = physics::SlotTableAcquire(table, 0, 1, uint8_t(n + 1), uint8_t(block_count), 2, 1);
  if ((s & physics::kSlotNoneBit) != 0) return kSlotListEnd;
  const TubeInstance& t = Slot(table, s);
  // Without its arrays the slot stays claimed and its index is returned before any point or chain
  // is written.
  if (!TubeSlotLaidOut(t)) return s;

  const math::Vec3f o = Row(GuestRef<math::Matrix44>(anchor), 3);
  for (uint32_t i = 0; i < t.point_count; ++i) {
    // Points go straight down the z axis whatever the anchor's rotation: with spacing 0.5, point 3
    // lies 1.5 below the anchor.
    TubePlacePoint(t, i, {o.x, o.y, o.z - float(i) * spacing});
    physics::TubeLink& next = TubeLinkOf(t, i, 0);
    if (i == 0) {
      TubeSetPointFlags(t, i, TubePointFlags::kHeldStart, TubePointFlags::kKept);
      TubeSetLink(next, spacing, 1, TubeLinkKind::kDistance);
      next.share = kTubePinnedShare;
    } else {
      // A held bit that is already set survives here, unlike on point 0, where just the kKept bits
      // are carried over.
      TubeSetPointFlags(t, i, TubePointFlags::kFreeStrandStart, TubePointFlags::kKept | TubePointFlags::kHeld);
      if (i < n) {
        TubeSetLink(next, spacing, i + 1, TubeLinkKind::kDistance);
      } else {
        // The last point has no successor. With 2 segments the links run 0 to 1 and 1 to 2, and
        // point 2 gets none. Only the kind is written, so the link's other fields mean nothing.
        next.kind = uint8_t(TubeLinkKind::kNone);
      }
    }
    TubeLinkOf(t, i, 1).kind = uint8_t(TubeLinkKind::kNone);
  }

  const uint16_t bodies = TubeBodiesAdd(table, s);
  SetChainId(t, 0, bodies);
  // One id fits: the slot reference takes the bodies' place in the list, as the release expects.
  SetChainId(t, 0, TubeSlotReferenceAdd(table, s));
  // The slot's list no longer names the bodies' chain, so the local id is what finds it.
  TubeBodiesPlace(table, s, bodies);
  return s;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeCreateHangingTube);

uint32_t NativeCreateTubeSheet(uint32_t strands, uint32_t points_per_strand, float width, float height,
                               uint32_t block_count, uint32_t frame) {
  const uint32_t table = *physics::g_slot_table;
  const uint32_t object = CurrentObject();
  const uint32_t rows = uint8_t(strands), columns = uint8_t(points_per_strand);
  // A strand needs two points because its held point links to the next one. The product is limited
  // as well: 16 strands of 8 points make 128 and pass, 12 of 11 make 132 and do not.
  if (table == 0 || object == 0 || rows == 0 || columns < 2 || rows * columns > kTubeMaxNativePoints ||
      !GuestReadable(frame, sizeof(math::Matrix44)) || !TubeChainsFree(table, 2)) {
    return kSlotListEnd;
  }
  const uint8_t s = physics::SlotTableAcquire(table, Object(object).render, uint8_t(rows), uint8_t(columns),
                                              uint8_t(block_count), 2, 2);
  if ((s & physics::kSlotNoneBit) != 0) return kSlotListEnd;
  TubeInstance& t = Slot(table, s);
  if (!TubeSlotLaidOut(t)) return s;
  t.strand_count = uint8_t(rows);
  t.points_per_strand = uint8_t(columns);

  const uint16_t bodies = TubeBodiesAdd(table, s);
  SetChainId(t, 0, bodies);
  SetChainId(t, 1, TubeSlotReferenceAdd(table, s));

  // Steps over the counts, not the counts less one: the far edges stay one step short.
  const float cw = width / float(rows), ch = height / float(columns);
  const math::Matrix44& m = GuestRef<math::Matrix44>(frame);
  const math::Vec3f x = Row(m, 0), z = Row(m, 2), o = Row(m, 3);
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < columns; ++j) {
      // Points are numbered strand by strand. With 5 points per strand, point 2 of strand 1 is 7;
      // its link along goes to 8 and its link across to 12.
      const uint32_t k = i * columns + j;
      const float a = cw * float(i), c = ch * float(j);
      // Strands are spread along the frame's x row and run down against its z row. The rows are
      // used at their own length, so a scaled frame stretches the positions but not the rest
      // lengths cw and ch.
      TubePlacePoint(t, k, {o.x + a * x.x - c * z.x, o.y + a * x.y - c * z.y, o.z + a * x.z - c * z.z});
      physics::TubeLink& along = TubeLinkOf(t, k, 0);
      physics::TubeLink& across = TubeLinkOf(t, k, 1);
      if (j == 0) {
        TubeSetPointFlags(t, k, TubePointFlags::kHeldStart, TubePointFlags::kKept);
        TubeSetLink(along, ch, k + 1, TubeLinkKind::kDeadBandDistance);
        along.share = kTubePinnedShare;
        // The first point of each strand is held, and its second link carries the hold where the
        // other points have their link across.
        across.kind = uint8_t(TubeLinkKind::kHold);
        continue;
      }
      TubeSetPointFlags(t, k, TubePointFlags::kFreeGridStart, TubePointFlags::kKept);
      // Without this test the end of a strand would link to the start of the next: with 5 points
      // per strand, point 4 would name point 5.
      if (j + 1 < columns) {
        TubeSetLink(along, ch, k + 1, TubeLinkKind::kDeadBandDistance);
        along.share = kTubeSheetShare;
      } else {
        along.kind = uint8_t(TubeLinkKind::kNone);
      }
      // The last strand has no neighbour, and k + columns would name a point past the end of the
      // sheet.
      if (i + 1 < rows) {
        TubeSetLink(across, cw, k + columns, TubeLinkKind::kDeadBandDistance);
        across.share = kTubeSheetShare;
      } else {
        across.kind = uint8_t(TubeLinkKind::kNone);
      }
    }
  }
  TubeBodiesPlace(table, s, bodies);
  return s;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeCreateTubeSheet);

}  // namespace tarn::natives
