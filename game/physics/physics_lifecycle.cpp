// The physics system's teardown: the world reset empties the record for the next start-up, the
// exit releases the kit's SDK and foundation, the record and the command list as well.
#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/physics/controllers.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_side_record.h"
#include "game/physics/physics_system.h"
#include "orvix/console/heaps.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_controllers.h"

namespace tarn::physics {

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

// More managers than controllers can ever be: a chain this long is broken.
constexpr uint32_t kControllerManagerLimit = 4096;

// The controller table, then every manager of the add-on's list, each deleted through its class
// table (which takes its controller and proxy actor along).
void ReleaseControllers() {
  FreeWord(*g_controller_table);
  const uint32_t managers = kit::KitControllerManagers();
  if (managers == 0) return;
  kit::KitControllerManagerList& list = GuestRef<kit::KitControllerManagerList>(managers);
  for (uint32_t n = 0; list.first != 0u; ++n) {
    if (n == kControllerManagerLimit) {
      ORVIX_LOG_ERROR(PhysicsLog(), "PhysicsStateDestroy: the controller managers' chain runs past {}", n);
      break;
    }
    const uint32_t manager = list.first;
    kit::KitControllerManagerRecord& m = GuestRef<kit::KitControllerManagerRecord>(manager);
    const uint32_t next = m.next;
    m.next = 0;
    const uint32_t release = GuestRef<kit::KitControllerManagerClass>(m.class_table).release;
    if (release == 0) {
      ORVIX_LOG_ERROR(PhysicsLog(), "PhysicsStateDestroy: controller manager {:#010x} has no release", manager);
      break;
    }
    bridge::GuestInvoke(release, manager, uint32_t{1});
    list.first = next;
  }
  list.count = 0;
}

}  // namespace

void PhysicsStateDestroy(uint32_t system) {
  // Recorded commands name the scene's objects: they run before the scene goes.
  PhysicsCommandReplay(0);
  ReleaseControllers();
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
