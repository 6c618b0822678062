// The physics system's teardown: the world reset empties the record for the next start-up, the
// exit releases the kit's SDK and foundation, the record and the command list as well.
#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_side_record.h"
#include "game/physics/physics_system.h"
#include "orvix/console/heaps.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

// The command list's replay, defined with the list.
uint32_t PhysicsCommandReplay(uint32_t ignored);

namespace {

namespace kit = orvix::physics;
using core::GuestRef;

void FreeWord(be<uint32_t>& word) {
  if (word == 0u) return;
  core::HeapFreeLocked(word);
  word = 0;
}

void FreeVectorStorage(RecordVector& v) {
  if (v.data == 0u) return;
  core::HeapFreeLocked(v.data);
  v = RecordVector{};
}

}  // namespace

void PhysicsStateDestroy(uint32_t system) {
  // Recorded commands name the scene's objects: they run before the scene goes.
  PhysicsCommandReplay(0);
  PhysicsSystem& s = GuestRef<PhysicsSystem>(system);
  if (s.record_count != 0u) FreeWord(s.record_table);
  s.record_count = 0;
  if (s.scene != 0u) {
    kit::KitSdkReleaseScene(*g_kit_sdk, s.scene);
    s.scene = 0;
  }
  FreeWord(s.actor_pool);
  FreeWord(s.shape_pool);
  FreeWord(s.element_pool);
  FreeWord(s.small_pool);
  if (s.auxiliary != 0u) {
    U32VectorRecordFree(s.auxiliary);
    s.auxiliary = 0;
  }
  FreeVectorStorage(g_ray_report->hits);
  FreeVectorStorage(g_sphere_report->results);
}
TARN_GUEST_FUNCTION(PhysicsStateDestroy);

void PhysicsSystemDestroy() {
  if (const uint32_t system = *g_physics_system; system != 0) {
    if (*g_kit_foundation_live != 0) {
      *g_kit_foundation_live = 0;
      if (*g_kit_foundation != 0u) {
        kit::KitFoundationRelease(*g_kit_foundation);
        *g_kit_foundation = 0;
      }
    }
    PhysicsStateDestroy(system);
    kit::KitSdkRelease(*g_kit_sdk);
    *g_kit_sdk = 0;
    core::HeapFreeLocked(system);
    *g_physics_system = 0;
  }
  const uint32_t list = *g_physics_command_list;
  if (list == 0) return;
  PhysicsCommandList& l = GuestRef<PhysicsCommandList>(list);
  FreeVectorStorage(l.words);
  orvix::console::GuestOperatorDelete(list);
  *g_physics_command_list = 0;
}
TARN_GUEST_FUNCTION(PhysicsSystemDestroy);

}  // namespace tarn::physics
