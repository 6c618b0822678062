/*
 * Gives the physics natives their shared lookups: the current object's body, two global physics
 * pointers, address checks for script data and the pool arithmetic. The pointers are read afresh
 * on each call and handed on as they stand, 0 included.
 */
#include "game/natives/current_body.h"

#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/matrix_product_natives.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/objects/object_services.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_system.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<math::Vec3> g_global_zero_vec3{"natives.global_zero_vec3"};

uint32_t CurrentBody() {
  // The idle test reads the representation's kind byte as its busy byte: only a body passes.
  return objects::GetLinkedObjectIfIdle(CurrentObject());
}

uint32_t PhysicsState() { return *physics::g_physics_system; }

uint32_t CommandList() { return *physics::g_physics_command_list; }

bool ScriptVecReadable(uint32_t address) { return Vec3Readable(address); }
bool ScriptVecWritable(uint32_t address) { return Vec3Writable(address); }
bool ScriptMatrixReadable(uint32_t address) { return Matrix44Readable(address); }
bool ScriptMatrixWritable(uint32_t address) { return Matrix44Writable(address); }

uint32_t RecordKitActor(uint32_t record) {
  return record != 0 ? uint32_t(core::GuestRef<physics::PhysicsActorRecord>(record).actor) : 0;
}

int32_t PoolIndexOf(uint32_t pool, uint32_t slot_bytes, uint32_t element) {
  if (pool == 0 || element == 0) return -1;
  // With 32-byte slots, an element at pool + 76 gives 76 - 12 = 64 and so index 2. An element one
  // slot before the first gives -32, then -1, which narrows to 65535 and fails the count test for
  // a count up to 65535.
  const int32_t d = int32_t(element - pool - physics::kPoolElementOffset);
  const uint16_t index = uint16_t(d / int32_t(slot_bytes));
  return index < core::GuestRef<physics::FixedPool>(pool).slot_count ? int32_t(index) : -1;
}

}  // namespace tarn::natives
