// Starting a tube instance from its own settings and its owner's pose: the points laid out along
// the owner's axes, their flags and links, a body chain with one body per point, and each body
// placed at its point.
#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_posting.h"
#include "game/physics/slot_table.h"
#include "game/physics/tube_step.h"

namespace tarn::physics {

namespace {

using core::GuestRef;
using math::Vec3f;

constexpr float kRest = kTubeRestValue;

// The owner's transform record: rows 0 to 2 its axes, row 3 its position.
const math::Matrix44& OwnerTransform(uint32_t owner) {
  return GuestRef<math::Matrix44>(GuestRef<objects::GameObject>(owner).transform);
}
Vec3f Row(const math::Matrix44& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

TubePoint& Point(const TubeInstance& t, uint32_t i) { return GuestRef<TubePoint>(TubePointAddress(t, i)); }
uint8_t& Flags(const TubeInstance& t, uint32_t i) { return GuestRef<uint8_t>(uint32_t(t.point_flags) + i); }
TubeLink& Link(const TubeInstance& t, uint32_t i, uint32_t k) { return GuestRef<TubeLink>(TubeLinkAddress(t, i, k)); }
TubeBodyChain& Chain(uint32_t table, uint16_t id) { return GuestRef<TubeBodyChain>(BodyChainAddress(table, id)); }

// Both buffers receive the same position, so the first TubeIntegrate finds no difference between
// current and previous, and the point starts without velocity.
void PlacePoint(const TubeInstance& t, uint32_t i, Vec3f p) {
  math::Store(Point(t, i).buffer[0], p);
  math::Store(Point(t, i).buffer[1], p);
}
// Bits under kKept survive a restart, while the others are replaced by those of value.
void SetFlags(const TubeInstance& t, uint32_t i, uint8_t value) {
  uint8_t& f = Flags(t, i);
  f = uint8_t((f & TubePointFlags::kKept) | value);
}

// Link rows of the start routines. A hold or a none writes only its kind.
void SetKind(TubeLink& link, TubeLinkKind kind) { link.kind = uint8_t(kind); }
// SolveDistanceLink moves the link's own point by share of the correction and other_point by the
// remainder, so a share of kRest leaves all the movement to the far end. The index is stored in
// one byte, so other has to stay below 256.
void SetLink(TubeLink& link, float rest, uint32_t other, TubeLinkKind kind, float share) {
  link.rest_length = rest;
  link.other_point = uint8_t(other);
  link.kind = uint8_t(kind);
  link.share = share;
}

// The instance's own slot index into the chain's owner byte and the first id-list entry.
void RecordChain(uint32_t table, const TubeInstance& t, uint16_t id, uint8_t own_index) {
  // The id is listed whatever its value, even when no chain could be acquired. Only an id below
  // kBodyChainCount may address a chain record.
  if (t.chain_ids != 0 && t.id_count != 0) GuestRef<be<uint16_t>>(t.chain_ids) = id;
  if (id < kBodyChainCount) Chain(table, id).instance = int8_t(own_index);
}

// Puts each point's body at the point's buffer-0 position, at rest.
void PlaceBodies(uint32_t table, const TubeInstance& t, uint16_t id) {
  if (id >= kBodyChainCount) return;
  const TubeBodyChain& chain = Chain(table, id);
  if (chain.kind != uint8_t(TubeBodyChainKind::kBodies) || chain.bodies == 0) return;
  // The post calls take guest addresses, so the shared zero vector has to live in guest stack
  // memory, and the frame must outlive the loop.
  bridge::GuestStackFrame frame;
  auto zero = frame.Local<math::Vec3>();
  math::Store(*zero, {kRest, kRest, kRest});
  // Stopping at the smaller count keeps both the point array and the body list within their ends.
  for (uint32_t i = 0; i < t.point_count && i < chain.body_count; ++i) {
    const uint32_t body = GuestRef<be<uint32_t>>(uint32_t(chain.bodies) + 4 * i);
    if (body == 0 || GuestRef<PhysicsActorRecord>(body).actor == 0) continue;
    // Buffer 0 serves whichever buffer is current, because PlacePoint wrote the same position into
    // both.
    PhysicsPostPositionCommand(body, TubePointAddress(t, i) + uint32_t(offsetof(TubePoint, buffer)));
    PhysicsPostVectorCommand48(body, zero.address());
    PhysicsPostVectorCommand(body, zero.address());
  }
}

// Flags and links of grid point i at strand r, column c: the first matching pin rule wins.
void GridPointRule(const TubeInstance& t, uint32_t i, uint32_t r, uint32_t c, uint32_t strands, uint32_t columns) {
  const uint8_t pins = t.pin_mask;
  const float across = t.spacing_across, along = t.spacing_along;
  const bool first_column = c == 0, last_column = c == columns - 1;
  const bool first_strand = r == 0, last_strand = r == strands - 1;
  TubeLink& along_link = Link(t, i, 0);
  TubeLink& across_link = Link(t, i, 1);
  const auto along_held = [&] { SetLink(along_link, along, i + 1, TubeLinkKind::kDeadBandDistance, kRest); };
  const auto across_held = [&] { SetLink(across_link, across, i + columns, TubeLinkKind::kDeadBandDistance, kRest); };

  bool held = true;
  // Whole-edge pins are tested before corner pins, so a corner lying on a pinned edge takes the
  // edge's rule. With 3 strands of 4 columns and only kFirstStrandLastColumn set, point 3 alone is
  // pinned: its along link holds it and its across link leads to point 7.
  if (first_column && (pins & TubePinMask::kFirstColumn)) {
    along_held();
    SetKind(across_link, TubeLinkKind::kHold);
  } else if (last_column && (pins & TubePinMask::kLastColumn)) {
    // There is no next column here, and i + 1 would be the first point of the next strand. The
    // hold on the other link matters because links lead to higher indices and TubeSolveLinks walks
    // points in ascending order: it undoes, within the same pass, what earlier points' links did
    // to this one.
    SetKind(along_link, TubeLinkKind::kNone);
    SetKind(across_link, TubeLinkKind::kHold);
  } else if (first_strand && (pins & TubePinMask::kFirstStrand)) {
    SetKind(along_link, TubeLinkKind::kHold);
    across_held();
  } else if (last_strand && (pins & TubePinMask::kLastStrand)) {
    SetKind(along_link, TubeLinkKind::kHold);
    SetKind(across_link, TubeLinkKind::kNone);
  } else if (first_strand && first_column && (pins & TubePinMask::kFirstStrandFirstColumn)) {
    // Point 0 needs no hold link: no grid link leads to it, and its own two links carry share
    // kRest, so solving leaves it where it was placed.
    along_held();
    across_held();
  } else if (first_strand && last_column && (pins & TubePinMask::kFirstStrandLastColumn)) {
    SetKind(along_link, TubeLinkKind::kHold);
    across_held();
  } else if (last_strand && first_column && (pins & TubePinMask::kLastStrandFirstColumn)) {
    along_held();
    SetKind(across_link, TubeLinkKind::kHold);
  } else if (last_strand && last_column && (pins & TubePinMask::kLastStrandLastColumn)) {
    SetKind(along_link, TubeLinkKind::kHold);
    SetKind(across_link, TubeLinkKind::kHold);
  } else {
    held = false;
    // The far edges get kNone because i + 1 would cross into the next strand and i + columns would
    // lie past the last point.
    if (!last_column) {
      SetLink(along_link, along, i + 1, TubeLinkKind::kDeadBandDistance, kTubeGridShare);
    } else {
      SetKind(along_link, TubeLinkKind::kNone);
    }
    if (!last_strand) {
      SetLink(across_link, across, i + columns, TubeLinkKind::kDeadBandDistance, kTubeGridShare);
    } else {
      SetKind(across_link, TubeLinkKind::kNone);
    }
  }
  SetFlags(t, i, held ? TubePointFlags::kHeldStart : TubePointFlags::kFreeGridStart);
}

uint8_t TubeGridStart(uint32_t table, uint32_t instance) {
  TubeInstance& t = GuestRef<TubeInstance>(instance);
  // Index and owner are read before the reset, so the steps below don't depend on what the reset
  // leaves in those fields.
  const uint8_t own_index = t.own_index;
  const uint32_t owner = t.owner;
  TubeInstanceReset(instance, 2);
  if (t.point_count == 0) return own_index;  // refused counts: nothing to lay out or to carry

  // An id already in start_chain_id has its chain rebuilt in place; kTubeNoChain asks for a new
  // record. Storing the result back also records a failed attempt as kTubeNoChain.
  const uint16_t id = TubeBodyChainAcquire(table, owner, t.point_count, t.start_chain_id);
  RecordChain(table, t, id, own_index);
  t.start_chain_id = id;

  const float across = t.spacing_across, along = t.spacing_along;
  const math::Matrix44& pose = OwnerTransform(owner);
  const Vec3f x = Row(pose, 0), z = Row(pose, 2), origin = Row(pose, 3);
  for (uint32_t r = 0; r < t.strand_count; ++r) {
    for (uint32_t c = 0; c < t.points_per_strand; ++c) {
      const uint32_t i = uint8_t(r * t.points_per_strand + c);
      const float ar = across * float(r), sc = along * float(c);
      // Strands are spaced along the owner's x axis and columns run against its z axis. With
      // spacing_across 0.5, spacing_along 0.25 and unrotated unit axes, strand 2, column 1 lands
      // at origin + (1.0, 0, -0.25).
      PlacePoint(t, i, {origin.x + x.x * ar - z.x * sc, origin.y + x.y * ar - z.y * sc, origin.z + x.z * ar - z.z * sc});
      GridPointRule(t, i, r, c, t.strand_count, t.points_per_strand);
    }
  }
  TubeMeshUpdate(instance);
  // This has to follow both the chain build, which supplies the bodies, and the layout loop, which
  // fills the positions they are sent to.
  PlaceBodies(table, t, id);
  return own_index;
}

}  // namespace

uint16_t TubeBodyChainAcquire(uint32_t table, uint32_t owner, uint8_t point_count, uint16_t id) {
  // A new id is the current chain count, which then grows by one: a count of 5 yields id 5 and
  // leaves 6. A full table or an id out of range yields kTubeNoChain with nothing built.
  if (id == kTubeNoChain) {
    SlotTable& s = GuestRef<SlotTable>(table);
    // The heads follow the last record: an id past it would build a chain over them.
    if (s.chain_count >= kBodyChainCount) return kTubeNoChain;
    id = s.chain_count;
    s.chain_count = uint16_t(id + 1);
  } else if (id >= kBodyChainCount) {
    return kTubeNoChain;
  }
  // A reused record is built again too, so it matches the present owner and point count.
  TubeBodyChainBuild(BodyChainAddress(table, id), owner, point_count);
  return id;
}

uint8_t TubeInstanceStart(uint32_t table, uint32_t instance) {
  if (GuestRef<TubeInstance>(instance).strand_count == 1) return TubeStrandStart(table, instance);
  return TubeGridStart(table, instance);
}

uint8_t TubeStrandStart(uint32_t table, uint32_t instance) {
  TubeInstance& t = GuestRef<TubeInstance>(instance);
  const uint8_t own_index = t.own_index;
  const uint32_t owner = t.owner;
  TubeInstanceReset(instance, 1);
  if (t.point_count == 0) return own_index;

  // Only the owner's position is used, not its axes: the strand is laid out along negative z
  // however the owner is turned. From z = 10 with a spacing of 0.5, the points sit at 10, 9.5 and
  // 9.
  const Vec3f origin = Row(OwnerTransform(owner), 3);
  const float along = t.spacing_along;
  const uint32_t last = uint32_t(t.points_per_strand) - 1;
  for (uint32_t i = 0; i < t.point_count; ++i) {
    PlacePoint(t, i, {origin.x, origin.y, origin.z - float(i) * along});
    TubeLink& next = Link(t, i, 0);
    SetKind(Link(t, i, 1), TubeLinkKind::kNone);
    if (i == 0) {
      SetFlags(t, i, TubePointFlags::kHeldStart);
      if (t.point_count > 1) {
        // With share kRest the first point stays put and point 1 takes the whole correction.
        SetLink(next, along, 1, TubeLinkKind::kDistance, kRest);
      } else {
        SetKind(next, TubeLinkKind::kNone);
      }
      continue;
    }
    // Free strand points keep bits 0 and 1 as they were.
    uint8_t& f = Flags(t, i);
    f = uint8_t((f & (TubePointFlags::kKept | TubePointFlags::kHeld)) | TubePointFlags::kFreeStrandStart);
    if (i < last) {
      // The share stays as the reset cleared it: the far point takes the whole correction.
      next.rest_length = along;
      next.other_point = uint8_t(i + 1);
      SetKind(next, TubeLinkKind::kDistance);
    } else {
      SetKind(next, TubeLinkKind::kNone);
    }
  }
  // Without a mesh resource this returns at once, so a strand can start before its mesh is built.
  TubeStrandMeshRefresh(instance);

  // Unlike the grid start, this passes kTubeNoChain, so each strand start takes a new record. If
  // none is left, the points are still laid out but no bodies are placed, and the return value
  // doesn't show it.
  const uint16_t id = TubeBodyChainAcquire(table, owner, t.point_count, kTubeNoChain);
  RecordChain(table, t, id, own_index);
  PlaceBodies(table, t, id);
  return own_index;
}

}  // namespace tarn::physics
