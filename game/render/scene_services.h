// What the scene passes use of the scene render entry: the node matrix table, the node pool that
// group members' handles resolve in, the readiness of a group for a proxy draw, and the scene's
// draw of one pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The node matrix table is the record matrix table (g_record_matrix_table), indexed by a pass
// record's slot: the address of its Matrix44 at index; 0 past its count.
uint32_t NodeMatrixAt(uint16_t index);

// Handles: the record's offset from the pool base in the low 20 bits, its generation above.
inline constexpr uint32_t kNodeHandleOffsetMask = 0x000FFFFF;
inline constexpr uint32_t kNodeHandleGenerationShift = 20;
inline constexpr uint32_t kNodeGenerationMask = 0x7FF;

struct NodePoolRecord {
  orvix::be<uint32_t> tls_slot;  // KeTlsGetValue of it: the calling thread's pool context
  orvix::be<uint32_t> base;
  orvix::be<uint16_t> generation;  // 11 bits
  uint8_t padding10[2];
};
static_assert(offsetof(NodePoolRecord, base) == 4 && offsetof(NodePoolRecord, generation) == 8);
extern bridge::PlacedGuestGlobal<NodePoolRecord> g_node_pool;

// The calling thread's node pool context.
uint32_t NodePoolContext();
// A group member's record (member: a GroupMember): its direct pointer without a context, else the
// record its handle names in the pool (0 for kNoNodeHandle). A handle of another generation is
// logged and resolved all the same.
uint32_t ResolveNodeRecord(uint32_t member, uint32_t context);

// The stamp a group's update_stamp is compared with.
extern bridge::PlacedGuestGlobal<uint32_t> g_node_group_stamp;
// 1 when the group may be drawn as one proxy: with an up-to-date stamp exactly when the group is
// not stale; otherwise when every member resolves and none is culled (object flag 0x100).
uint8_t NodeGroupReady(uint32_t group, uint32_t context);
inline constexpr uint32_t kMemberCulledFlag = 0x100;
// Clears the group-member mark of every member that resolves.
void NodeGroupClearMemberMarks(uint32_t group, uint32_t context);

// Stores the squared distance from point (a Vec3) to the scene object's bounds, 0 inside, as its
// distance key. A least form of the object lists' update: the size class derived from it is
// theirs; records the object.
void ObjectCameraDistanceUpdate(uint32_t object, uint32_t point);
// Sorts list (a ShortArray of SceneObject pointers) ascending by the objects' distance keys,
// stably; flag does not change the order.
void PrepareStreamTransforms(uint32_t list, uint32_t flag);

// Draws the scene's view for pass (a LoadedRecord; 0: the main pass). A least form that
// records its call.
void SceneDrawPass(uint32_t scene, uint32_t pass);

}  // namespace tarn::render
