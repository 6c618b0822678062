// The start-up sequence and its second stage: core services, script runtime, engine, render
// system and main view, the data archive, render engine, then the world controller and world
// object from the archive, the sound front end and the first update of the game layer.
#include <cstring>
#include <string_view>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/engine_startup.h"
#include "game/core/step_order_log.h"
#include "game/app/script_runtime.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_controller.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/app/world_views.h"
#include "game/objects/world_loaders.h"
#include "game/physics/entry_handle_table.h"
#include "game/core/archive_open.h"
#include "game/core/core_startup.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/core/start_data_block.h"
#include "game/objects/game_frame_update.h"
#include "game/render/render_engine.h"
#include "game/render/render_system.h"
#include "game/render/renderer.h"
#include "game/render/cache/container_files.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/sound_startup.h"
#include "orvix/console/audio.h"
#include "orvix/console/threads.h"
#include "orvix/console/title_routines.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

bridge::PlacedGuestGlobal<GameModeRecord> g_game_mode{"app.game_mode"};

namespace {

using orvix::be;

inline constexpr uint32_t kStartDataId = 4096;
// The bit pattern of kNoStartId: int32 -1 cast to uint32 is 0xFFFFFFFF, so a start id read from
// the command-line global can be compared with it directly.
inline constexpr uint32_t kNoId = 0xFFFFFFFF;
inline constexpr uint32_t kTextureSlotModeBit = 0x10;  // of the controller's record_word_b
// The sound data wait: at most this many steps of one millisecond.
inline constexpr uint32_t kSoundWaitSteps = 5000;
inline constexpr uint32_t kSoundWaitStepMs = 1;

inline constexpr uint32_t kAudioTableBytes = 16;
struct AudioTable {
  uint8_t bytes[kAudioTableBytes];
};
bridge::PlacedGuestGlobal<AudioTable> g_audio_table{"app.audio_table"};

// Acquires id, a record of kinds, from the resource registry and completes the load; the object,
// or 0.
uint32_t AcquireNow(uint32_t id, core::RecordKinds kinds) {
  // The registry delivers through a guest address, so the result slot has to live in guest memory,
  // not in a C++ local. The frame must outlast RegistryRunPending, which may still write the slot;
  // it is read only after that call, and the zero stored first is what a failed request leaves
  // behind.
  bridge::GuestStackFrame frame;
  auto slot = frame.Local<be<uint32_t>>();
  *slot = 0;
  core::RegistryAcquireByIdOfKind(id, kinds, 0, 0, slot.address());
  core::RegistryRunPending(*core::g_resource_registry);
  return *slot;
}

// The result becomes the loop mode, so both a missing name and a failed open end in render-only
// passes instead of stopping the start-up. The object directory is loaded only once the file is
// open.
bool ArchiveOpen(uint32_t app) {
  AppObject& a = core::GuestRef<AppObject>(app);
  if (a.archive_name[0] == 0) {
    ORVIX_LOG_INFO(orvix::log::core(), "AppStartup: no archive named; render-only passes (loop mode 1)");
    return false;
  }
  // The loader takes a guest address, so the name is passed as its place inside the application
  // object: app + 12.
  const uint32_t name = app + uint32_t(offsetof(AppObject, archive_name));
  if (core::StartupFileLoad(*core::g_object_directory, name, 1) == 0) {
    // strnlen bounds the text to the 128-byte field, so logging stays inside it even when no
    // terminator is found.
    ORVIX_LOG_WARN(orvix::log::core(), "AppStartup: archive {} did not open; render-only passes (loop mode 1)",
                   std::string_view(a.archive_name, strnlen(a.archive_name, kAppTextBytes)));
    return false;
  }
  core::ObjectDirectoryLoad();
  ORVIX_LOG_INFO(orvix::log::core(), "AppStartup: archive {} opened; job and world passes (loop mode 0)",
                 std::string_view(a.archive_name, strnlen(a.archive_name, kAppTextBytes)));
  return true;
}

// Replaces the start data block when the directory lists its id. The new block is acquired before
// the old one is released, so each early return leaves the present block in place and the global
// never names a released one.
void StartDataBlockLoad() {
  const uint32_t directory = *core::g_object_directory;
  if (directory == 0 || core::DirectoryFindId(directory, kStartDataId) < 0) return;
  const uint32_t block = AcquireNow(kStartDataId, core::kAnyRecordKind);
  if (block == 0) return;
  if (const uint32_t old = *core::g_start_data_block; old != 0) core::DataBlockRelease(old, 1);
  *core::g_start_data_block = block;
}

// The controller's reader must be in the registry before the archive's first entry is acquired.
void ControllerReaderRegister() {
  const uint32_t handlers = *core::g_resource_registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  core::ResourceHandlerRegister(handlers, kWorldControllerKind, TARN_GUEST_ADDRESS(WorldControllerLoad));
}

// Gives the later stage a controller to fall back on; ControllerFromArchive overwrites the global
// only after its own acquire succeeded. When creation fails the global is not written, which is
// why the code after it checks the controller for 0.
void PlaceholderControllerCreate() {
  const uint32_t controller = WorldControllerCreate();
  if (controller == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "AppStartup: no room for the world controller; the game runs without one");
    return;
  }
  *kWorldController = controller;
}

// The archive's first entry is the world controller. Without an archive (or with an empty one)
// the placeholder stays.
void ControllerFromArchive(uint32_t app) {
  // Relies on AppStartup having stored loop_mode already; in render-only mode no archive was
  // opened, so there is no entry to read.
  if (core::GuestRef<AppObject>(app).loop_mode == AppLoopMode::kRenderOnly) return;
  const uint32_t directory = *core::g_object_directory;
  const core::IdRegistry& d = core::GuestRef<core::IdRegistry>(directory);
  if (d.entries == 0 || d.entry_count == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "AppStartupLate: the archive has no entries; the placeholder controller stays");
    return;
  }
  const core::IdRegistryEntry& first = core::GuestRef<core::IdRegistryEntry>(d.entries);
  const uint32_t id = first.id;
  // The kind is checked before anything is acquired, so an archive that starts with another kind
  // of record costs a log line and leaves the placeholder untouched.
  if (first.type != kWorldControllerKind) {
    ORVIX_LOG_ERROR(orvix::log::core(),
                    "AppStartupLate: the archive's first entry {:#010x} is of kind {:#06x}, not a world controller "
                    "({:#06x}); the placeholder controller stays",
                    id, uint16_t(first.type), kWorldControllerKind);
    return;
  }
  const uint32_t controller = AcquireNow(id, kWorldControllerKind);
  if (controller == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "AppStartupLate: entry {:#010x} gave no world controller; the placeholder stays",
                   id);
    return;
  }
  *kWorldController = controller;
  ORVIX_LOG_INFO(orvix::log::core(), "AppStartupLate: world controller {:#010x} at {:#010x}", id, controller);
}

// Resets the texture creation mode even without a controller; the rest needs one. The slot mode is
// reduced to 0 or 1: a record_word_b of 0x30 has bit 0x10 set and gives 1, while 0x2F gives 0.
void ControllerSettingsApply(uint32_t controller) {
  *render::g_texture_creation_mode = 0;
  if (controller == 0) return;
  if (const uint32_t state = *render::g_render_state; state != 0) {
    core::GuestRef<render::RenderStateRecord>(state).texture_slot_mode =
        (core::GuestRef<WorldController>(controller).record_word_b & kTextureSlotModeBit) != 0 ? 1 : 0;
  }
  core::GuestRef<WorldController>(controller).keyed_tables_present = 0;
}

void PlatformKitsStartup() {
  bridge::GuestStackFrame frame;
  // The title's set-up record is all zero but for its second word, the library's table.
  auto parameters = frame.Local<orvix::console::AudioEngineInitRecord>();
  *parameters = {0, 0, {}, g_audio_table.address(), 0};
  orvix::console::AudioEngineInit(parameters.address(), 0);
  // The movies' sound has no console audio output here: the codec is handed the empty routine.
  orvix::console::MovieSoundOutputSelect(TARN_GUEST_ADDRESS(GuestEmptyFunction), 0);
}

uint32_t StartWorldIdOf(uint32_t controller) {
  return controller != 0 ? uint32_t(core::GuestRef<WorldController>(controller).start_world_id) : kNoId;
}

// The id the engine keeps the world's containers for: the command line's, else the controller's.
uint32_t EngineIdChoose(uint32_t controller) {
  // A command line that gives ffffffff as the start id counts as giving none, since both read as
  // kNoId.
  const uint32_t start = uint32_t(int32_t(*g_start_id));
  if (start != kNoId) return start;
  return StartWorldIdOf(controller);
}

// Requests the world straight into the kCurrentWorld global. The controller's start world is tried
// when the first request returns 0, as decided before the pending loads run; the global is tested
// only after RegistryRunPending, when a load has had its chance to fill it.
void WorldObjectAcquire(uint32_t controller) {
  const uint32_t registry = *core::g_resource_registry;
  const uint32_t start = uint32_t(int32_t(*g_start_id));
  const uint32_t fallback = StartWorldIdOf(controller);
  if (core::RegistryAcquireByIdOfKind(start, objects::kWorldHeaderKind, 0, 0, kCurrentWorld.address()) == 0) {
    core::RegistryAcquireByIdOfKind(fallback, objects::kWorldHeaderKind, 0, 0, kCurrentWorld.address());
  }
  core::RegistryRunPending(registry);
  if (*kCurrentWorld == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(),
                    "AppStartupLate: no world is started: neither the start id {:#010x} nor the controller's start "
                    "world {:#010x} names a world (kind {:#06x}) that loads; the game runs without a world",
                    start, fallback, objects::kWorldHeaderKind);
  }
}

// Drives the load as well as waiting for it: each step sleeps, then calls SoundDataLoad again. The
// manager is read afresh every time, and having none ends the wait at once.
void SoundDataWait() {
  for (uint32_t step = 0;; ++step) {
    const uint32_t manager = *sound::g_sound_manager;
    if (manager == 0 || core::GuestRef<sound::SoundManager>(manager).pending_load == 0) return;
    // Tested after the pending check and before the sleep: steps 0 to 4999 sleep 1 ms each, so the
    // limit is reached after 5000 ms of requested sleep, and a load finished by the last step
    // still returns without the warning.
    if (step == kSoundWaitSteps) {
      ORVIX_LOG_WARN(orvix::log::core(), "AppStartupLate: sound data still loading after {} ms; going on",
                     kSoundWaitSteps * kSoundWaitStepMs);
      return;
    }
    orvix::console::GuestSleep(kSoundWaitStepMs);
    sound::SoundDataLoad(manager, 0);
  }
}

void WorldStart(uint32_t app) {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return;  // WorldObjectAcquire said why
  ORVIX_LOG_INFO(orvix::log::core(), "AppStartupLate: world object at {:#010x}", world);
  // The view is attached and made active before the first update, so that update already runs with
  // the world's view in place.
  if (const uint32_t view = core::GuestRef<AppObject>(app).main_view; view != 0) {
    WorldViewSlotAdd(world, view);
    render::ViewRecord& v = core::GuestRef<render::ViewRecord>(view);
    v.flags = uint8_t(v.flags | render::ViewFlagBits::kActive);
  }
  {
    bridge::GuestStackFrame frame;
    auto record = frame.Local<TimeStampTable>();
    objects::GameFrameUpdate(world, record.address());
  }
  // The update ends with a collection that may have moved the world: the global names it still.
  WorldRecord& w = core::GuestRef<WorldRecord>(*kCurrentWorld);
  // Takes the start-up's own reference, which WorldReferenceDrop gives back at shutdown; the world
  // is destroyed there if the count then reaches 0.
  w.ref_count = uint16_t(w.ref_count + 1);
  w.entered = 1;
}

}  // namespace

// The order carries dependencies: the controller reader is registered before any archive entry is
// acquired, loop_mode is stored before AppStartupLate reads it, and the placeholder exists before
// the archive's controller may take its place.
void AppStartup(uint32_t app) {
  core::CoreStartup();
  ScriptRuntimeCreate();
  EngineStartup();
  ControllerReaderRegister();
  AppSetUpMainView(app);
  const bool opened = ArchiveOpen(app);
  orvix::store_shared<uint8_t>(&core::GuestRef<AppObject>(app).loop_mode,
                               opened ? AppLoopMode::kJobs : AppLoopMode::kRenderOnly);
  StartDataBlockLoad();
  core::StepOrderLogStep("EngineInit");
  render::EngineInit();
  PlaceholderControllerCreate();
  physics::EntryHandleTableReset();
  GameModeRecordClear();
  AppStartupLate(app);
}

// Runs once the placeholder is set. The controller global is read after ControllerFromArchive, so
// it is the archive's, the placeholder or 0, and every step below accepts 0. The engine learns the
// world's id before the world is acquired, and the world starts last, after the sound wait.
void AppStartupLate(uint32_t app) {
  ControllerFromArchive(app);
  const uint32_t controller = *kWorldController;
  ControllerSettingsApply(controller);
  // Without a controller the sound front end is started with description 0.
  const uint32_t description = controller != 0 ? uint32_t(core::GuestRef<WorldController>(controller).aux_record) : 0;
  sound::SoundFrontEndStartup(*sound::g_sound_manager, description);
  PlatformKitsStartup();
  const uint32_t engine_id = EngineIdChoose(controller);
  if (engine_id != kNoId) {
    core::StepOrderLogStep("EngineRegisterId", engine_id);
    render::EngineRegisterId(engine_id);
    render::cache::ContainerFileRotate();
  }
  WorldObjectAcquire(controller);
  SoundDataWait();
  // Same condition as the registration above, so the container state is flushed only when an id
  // was registered, and after the world's loads and the sound wait.
  if (engine_id != kNoId) {
    core::StepOrderLogStep("EngineFlushContainerState");
    render::EngineFlushContainerState();
  }
  WorldStart(app);
}

}  // namespace tarn::app
