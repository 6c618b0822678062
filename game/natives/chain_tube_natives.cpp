/*
 * Builds a tube whose points follow a line of an object's nodes. Everything that can be refused
 * beforehand is worked out first: the node table, the nodes and their world matrices. Only then is
 * a slot claimed, its two chain ids filled in, and its points and links written from the matrices.
 */
#include "game/natives/chain_tube_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/tube_natives.h"
#include "game/physics/tube_body_chain.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/render_object.h"

namespace tarn::natives {

using core::GuestRecordOrNull;
using core::GuestRef;
using orvix::be;
using physics::kSlotListEnd;
using physics::TubeBodyChain;
using physics::TubeInstance;
using physics::TubeLinkKind;
using physics::TubePointFlags;

namespace {

// The object's node table, or 0 when a record on the way is missing.
uint32_t NodeTableOf(uint32_t object) {
  // The object is a script argument, so its whole record is tested before the first field is read;
  // the later steps go through null when a pointer is missing.
  if (!GuestReadable(object, sizeof(objects::GameObject))) return 0;
  const render::RenderObject* r = GuestRecordOrNull<render::RenderObject>(Object(object).render);
  const render::MeshSet* m = r != nullptr ? GuestRecordOrNull<render::MeshSet>(r->mesh_set) : nullptr;
  return m != nullptr ? uint32_t(m->node_table) : 0;
}

// The first node after parent whose parent it is, or parent itself when it has none.
uint8_t FirstChild(uint32_t node_table, uint8_t parent) {
  // The search runs forward only, so it finds children stored after their parent.
  const uint32_t count = GuestRef<render::NodeTable>(node_table).node_count;
  for (uint32_t m = uint32_t(parent) + 1; m < count; ++m) {
    const render::NodeRecord& node = GuestRef<render::NodeRecord>(render::NodeRecordAddress(node_table, m));
    if (node.node_bytes[render::kNodeParentByte] == parent) return uint8_t(m);
  }
  return parent;
}

// The chain's nodes and their world matrices; false when a node has no world matrix.
bool ChainWorlds(uint32_t object, uint32_t node_table, uint8_t start, uint32_t points, uint8_t* nodes,
                 math::Matrix44* worlds) {
  uint8_t h = start;
  // With start 5, whose first child is 7, a leaf, four points get the nodes 5, 7, 7, 7. On false
  // the buffers are only partly filled and must not be used.
  for (uint32_t i = 0; i < points; ++i) {
    if (i > 0) h = FirstChild(node_table, h);
    nodes[i] = h;
    if (!physics::TubeBodyChainBoneWorld(object, h, worlds[i])) return false;
  }
  return true;
}

// The translation is in row 3 of the matrix.
math::Vec3f Translation(const math::Matrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// The next chain id, made a kind-1 chain of object's nodes for slot with point 0 pinned.
uint16_t NodeChainAdd(uint32_t table, uint8_t slot, uint32_t object, const uint8_t* nodes, uint32_t points) {
  physics::SlotTable& s = GuestRef<physics::SlotTable>(table);
  // The old count is the new id: with four chains in use this one gets id 4 and the count becomes
  // 5. The caller must have checked that there is room.
  const uint16_t id = s.chain_count;
  s.chain_count = uint16_t(id + 1);
  TubeBodyChain& c = GuestRef<TubeBodyChain>(physics::BodyChainAddress(table, id));
  c.bodies = object;  // not referenced: the object's own release takes the tube
  c.pinned_count = 1;
  c.pinned = core::NewLocked(1);
  c.bone_table = core::NewLocked(points);
  c.kind = uint8_t(physics::TubeBodyChainKind::kBoneChain);
  // The chain drives its own slot's points (a fresh record would name slot 0).
  c.instance = int8_t(slot);
  // Each list holds one byte per entry. The single pinned entry is point 0, and each block is
  // written only if its allocation succeeded.
  if (c.pinned != 0) GuestRef<uint8_t>(c.pinned) = 0;
  if (c.bone_table != 0) {
    for (uint32_t i = 0; i < points; ++i) GuestRef<uint8_t>(c.bone_table + i) = nodes[i];
  }
  return id;
}

}  // namespace

uint32_t NativeCreateChainTube(uint32_t object, uint32_t segments, uint32_t start_node) {
  const uint32_t table = *physics::g_slot_table;
  // A tube has one point more than segments: 9 segments make 10 points and just fit, 10 are
  // refused. Cut to a byte, 256 segments become 0 and leave a single point.
  const uint32_t n = uint8_t(segments), points = n + 1;
  const uint32_t node_table = NodeTableOf(object);
  if (table == 0 || points > kChainTubeMaxPoints || node_table == 0 || !TubeChainsFree(table, 2)) {
    return kSlotListEnd;
  }
  uint8_t nodes[kChainTubeMaxPoints];
  math::Matrix44 worlds[kChainTubeMaxPoints];
  // Done before the slot is claimed, so a failure here has nothing to give back.
  if (!ChainWorlds(object, node_table, uint8_t(start_node), points, nodes, worlds)) return kSlotListEnd;

  const uint8_t s = physics::SlotTableAcquire(table, 0, 1, uint8_t(points), 2, 2, 2);
  if ((s & physics::kSlotNoneBit) != 0) return kSlotListEnd;
  const TubeInstance& t = GuestRef<TubeInstance>(physics::SlotAddress(table, s));
  // The writes below need the slot's blocks and two places for chain ids. Without them the claimed
  // slot's index is returned with no chain or point written.
  if (!TubeSlotLaidOut(t) || t.id_count < 2) return s;
  GuestRef<be<uint16_t>>(t.chain_ids) = NodeChainAdd(table, s, object, nodes, points);
  // Ids are two bytes wide, so the second lies at +2.
  GuestRef<be<uint16_t>>(t.chain_ids + 2) = TubeSlotReferenceAdd(table, s);

  for (uint32_t i = 0; i < points; ++i) {
    const math::Vec3f p = Translation(worlds[i]);
    TubePlacePoint(t, i, p);
    physics::TubeLink& next = TubeLinkOf(t, i, 0);
    if (i == 0) {
      TubeSetPointFlags(t, i, TubePointFlags::kHeldStart, TubePointFlags::kKept);
    } else {
      TubeSetPointFlags(t, i, TubePointFlags::kFreeStrandStart, TubePointFlags::kKept | TubePointFlags::kHeld);
    }
    // Link 0 joins each point to the next, so three segments give 0-1, 1-2 and 2-3. The last point
    // has no next one, and the test also keeps worlds[i + 1] within the filled matrices.
    if (i < n) {
      const math::Vec3f q = Translation(worlds[i + 1]);
      // The rest length is the distance in the present pose; where a node repeats it is 0.
      TubeSetLink(next, FusedLength(q.x - p.x, q.y - p.y, q.z - p.z), i + 1, TubeLinkKind::kDistance);
      // Only the first link touches the pinned point, so only it gets this share.
      if (i == 0) next.share = kTubePinnedShare;
    } else {
      next.kind = uint8_t(TubeLinkKind::kNone);
    }
    TubeLinkOf(t, i, 1).kind = uint8_t(TubeLinkKind::kNone);
  }
  return s;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeCreateChainTube);

}  // namespace tarn::natives
