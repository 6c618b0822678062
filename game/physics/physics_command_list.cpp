#include "game/physics/physics_command_list.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/physics/physics_log.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_command_list{"physics.command_list"};

namespace {

uint32_t Word(uint32_t payload, uint32_t i) { return core::GuestRef<be<uint32_t>>(payload + 4 * i); }

// Room for n more words, doubling; false when the heap has none, the count would wrap or the
// storage that the list names would run past the end of guest memory.
bool ReserveWords(PhysicsCommandList& l, uint32_t n) {
  const uint32_t need = l.count + n;
  if (need < l.count || need > (1u << 28)) return false;
  if (need <= l.capacity) return uint64_t(l.words) + 4 * uint64_t(need) <= (uint64_t(1) << 32);
  uint32_t capacity = l.capacity != 0 ? uint32_t(l.capacity) : 64u;
  while (capacity < need) capacity *= 2;
  const uint32_t words = core::HeapReallocLocked(l.words, 4 * capacity);
  if (words == 0) return false;
  l.words = words;
  l.capacity = capacity;
  return true;
}

}  // namespace

uint32_t PhysicsCommandPost(uint32_t list, uint32_t id, uint32_t payload, uint32_t bytes) {
  if (bytes > kPhysicsPayloadMaxBytes || (bytes != 0 && payload == 0)) {
    ORVIX_LOG_ERROR(PhysicsLog(), "physics command {} refused: a payload of {} bytes at {:#x}", id, bytes, payload);
    return 0;
  }
  if (list == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "physics command {} posted before the command list exists", id);
    return 0;
  }
  PhysicsCommandList& l = core::GuestRef<PhysicsCommandList>(list);
  if (l.recording == 0) return PhysicsCommandExecute(list, id, payload, bytes);
  const uint32_t n = bytes / 4;
  if (!ReserveWords(l, 1 + n)) {
    ORVIX_LOG_ERROR(PhysicsLog(), "physics command {} not recorded: no room for {} more words", id, 1 + n);
    return 0;
  }
  auto* words = &core::GuestRef<be<uint32_t>>(l.words);
  words[l.count] = id;
  for (uint32_t i = 0; i < n; ++i) words[l.count + 1 + i] = Word(payload, i);
  l.count = l.count + 1 + n;
  return n;
}
TARN_GUEST_FUNCTION(PhysicsCommandPost);

namespace {

// The kit's pose: the rotation by columns (the transpose of the game's rows), then the position.
struct PosePayload {
  be<uint32_t> actor;
  be<float> columns[3][3];
  math::Vec3 position;
};
static_assert(offsetof(PosePayload, columns) == 4 && offsetof(PosePayload, position) == 40);
static_assert(sizeof(PosePayload) == 52 && sizeof(PosePayload) <= kPhysicsPayloadMaxBytes);

}  // namespace

void PhysicsCommandPostComputed(uint32_t actor_record, uint32_t matrix) {
  const math::Matrix44& m = core::GuestRef<math::Matrix44>(matrix);
  bridge::GuestStackFrame frame;
  auto payload = frame.Local<PosePayload>();
  payload->actor = core::GuestRef<be<uint32_t>>(actor_record);
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) payload->columns[column][row] = m.m[row][column];
  }
  payload->position = {m.m[3][0], m.m[3][1], m.m[3][2]};
  PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kActorPose, payload.address(), sizeof(PosePayload));
}
TARN_GUEST_FUNCTION(PhysicsCommandPostComputed);

}  // namespace tarn::physics
