/*
 * Runs a constant table of argument-free functions in order and tells an optional hook after each
 * one. Ten entries come from the character side; the others register load handlers, create tables
 * and managers, or register the frame jobs. Steps return nothing, so one that fails cannot stop
 * those after it. Here a failed allocation leaves the global that should hold its address
 * unwritten.
 */
#include "game/app/engine_startup.h"

#include "bridge/guest_function.h"
#include "game/app/frame_jobs.h"
#include "game/areas/area_record_loader.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/registered_area_shape.h"
#include "game/characters/engine_setup.h"
#include "game/characters/frame_arena_setup.h"
#include "game/characters/object_services.h"
#include "game/core/entry_kind_loader.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/creation_routines.h"
#include "game/physics/body_layout_table.h"
#include "game/physics/slot_table.h"
#include "game/save/save_manager.h"
#include "game/sound/sound_front_end.h"
#include "orvix/console/memory_routines.h"

namespace tarn::app {

namespace {

EngineStartupStepHook g_step_hook = nullptr;

void LoadHandlerRegister(uint16_t kind, uint32_t handler) {
  core::ResourceHandlerRegister(core::HandlerTable::kLoad, kind, handler);
}

// The start-up's own work between the character side's parts.
void AreaRecordsPrepare() {
  // The handler is given as a guest address, a 32-bit word, not as a host function pointer.
  LoadHandlerRegister(areas::kAreaRecordKind, TARN_GUEST_ADDRESS(RegisteredAreaShapeCreate));
  if (const uint32_t table = core::NewLockedZeroed(sizeof(areas::AreaEngineTable)); table != 0) {
    *areas::g_area_engine_table = table;
  }
  areas::PathRequestQueueCreate();
}

void FurtherHandlersRegister() {
  objects::CreationRoutinesRegister();
  LoadHandlerRegister(core::kCoreEntryKind, TARN_GUEST_ADDRESS(CoreEntryLoad));
}

void SoundAndDrivenObjectsCreate() {
  sound::SoundManagerCreate();
  save::SaveManagerCreate();
  // Unlike the area table this one comes from NewLocked, and its starting contents are set by the
  // reset and the slot clearing below. At address 0 all of that is skipped, but the body layout
  // table is still created.
  if (const uint32_t table = core::NewLocked(sizeof(physics::SlotTable)); table != 0) {
    *physics::g_slot_table = table;
    physics::SlotTableReset(table);
    physics::SlotTableClearSlots(table);  // a fresh table has zeroed slots
  }
  physics::BodyLayoutTableCreate();
}

// The steps in their order; nothing runs between two of them but the hook.
constexpr void (*kEngineStartupSteps[kEngineStartupStepCount])() = {
    characters::RenderFrameArenaCreate,
    characters::JobSystemCreate,
    characters::ObjectLoadHandlersRegister,
    characters::PhysicsWorldSetup,
    characters::NativeSlotPoolCreate,
    characters::PlaybackManagerStartup,
    characters::ObjectServicesStartup,
    AreaRecordsPrepare,
    characters::TripleListStartup,
    FurtherHandlersRegister,
    characters::LookupNativesObjectCreate,
    SoundAndDrivenObjectsCreate,
    characters::IdVectorCreate,
    FrameJobsRegister,
};

}  // namespace

// The replaced hook is returned so that a caller can put it back afterwards; installing null turns
// the reports off.
EngineStartupStepHook EngineStartupStepHookInstall(EngineStartupStepHook hook) {
  const EngineStartupStepHook previous = g_step_hook;
  g_step_hook = hook;
  return previous;
}

void EngineStartup() {
  for (uint32_t step = 0; step < kEngineStartupStepCount; ++step) {
    kEngineStartupSteps[step]();
    // The index counts from 0 and the hook's numbers from 1: after JobSystemCreate, at index 1,
    // the hook gets 2.
    if (g_step_hook != nullptr) g_step_hook(step + 1);
  }
}

}  // namespace tarn::app
