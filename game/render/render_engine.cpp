/*
 * Builds, resets and tears down the render side's long-lived objects, which are reached through
 * globals that hold guest addresses, with 0 for absent. EngineInit fills those globals;
 * EngineShutdown releases what the objects hold before it frees the objects themselves. Between
 * the two, EngineWorldReset empties per-world state but keeps the managers, and RenderEngineTick
 * runs the texture jobs. Much of the order follows from two locks: the playback thread takes the
 * device lock inside the movie list lock, so this code must not wait for the movie side while it
 * holds the device lock.
 */
#include "game/render/render_engine.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_threads.h"
#include "game/core/shape_manager.h"
#include "game/render/builtin_shaders.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/interface_startup.h"
#include "game/render/marks/mark_pool.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_files.h"
#include "game/render/cache/container_load.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/engine_services.h"
#include "game/render/frame_hooks.h"
#include "game/render/material_set.h"
#include "game/render/movie_frame.h"
#include "game/render/particle_rings.h"
#include "game/render/render_core_setup.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_utilities.h"
#include "game/render/renderer.h"
#include "game/render/resources/engine_container.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_records.h"
#include "game/render/text_mesh_state.h"
#include "game/render/texture_residency.h"
#include "game/render/texture_slot.h"
#include "game/scene/query_channels.h"
#include "game/scene/scene_pass_material.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_manager_stop.h"
#include "game/types/render_shared_records.h"
#include "game/ui/natives/interface_resources.h"
#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_engine{"render.engine"};
bridge::PlacedGuestGlobal<EngineResourceSources> g_engine_resource_sources{"render.engine_resource_sources"};

namespace {

using core::GuestRef;

// The resource entry that each of the five render globals fills.
constexpr uint32_t kSourceEntries[kEngineResourceSources] = {0, 9, 1, 2, 6};
// The fill sets these entries to 0. Entries 7 and 8 are in neither list, so they keep what they
// held before the fill.
constexpr uint32_t kClearedEntries[] = {3, 4, 5};
// Used only by the check below: the build stops if the core's movie thread processor is changed
// without this one.
constexpr uint32_t kMovieProcessor = 3;
static_assert(kMovieProcessor == core::kMovieThreadProcessor);

// The scope holds the heap lock until the allocation has returned. The result is 0 when the heap
// has no room, and callers initialise the block before they store its address in a global.
uint32_t NewUnderHeapLock(uint32_t size) {
  core::HeapLockScope lock;
  return core::HeapNew(size);
}

// Frees the block only, so whatever it refers to must be released first. The global is set to 0,
// which makes a second call do nothing.
void FreeAndClear(orvix::be<uint32_t>& global) {
  if (global == 0u) return;
  core::HeapFreeLocked(global);
  global = 0;
}

// Needs a non-zero engine. Word i goes to the entry that kSourceEntries names, so word 1 lands in
// entry 9, not in entry 1; only the first member of an entry is written.
void EngineResourcesFill(uint32_t engine) {
  EngineObject& e = GuestRef<EngineObject>(engine);
  for (uint32_t i = 0; i < kEngineResourceSources; ++i) {
    e.resources[kSourceEntries[i]].first = g_engine_resource_sources->words[i];
  }
  for (const uint32_t i : kClearedEntries) e.resources[i].first = 0;
}

// The queue comes from the console's allocator, not the game heap, and so has to go back through
// GuestFree. When there is no room the global stays 0, which MovieQueueEnd takes as nothing to
// end.
void MovieQueueCreate() {
  const uint32_t queue = orvix::console::GuestMalloc(sizeof(core::MovieThreadContext));
  if (queue == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineInit: no room for the movie queue; no movies play");
    return;
  }
  // Without a device record the queue and its threads are still made, but no movie device is set
  // and no movie shaders are created.
  if (const uint32_t record = *g_device_record_pointer; record != 0) {
    DeviceLockEnter();
    *g_movie_device = GuestRef<DeviceRecord>(record).device;
    MovieShadersCreate();
    DeviceLockLeave();
  }
  // The clearing has to come before the start: from then on the threads work on this record, and a
  // later memset would wipe state they use.
  orvix::console::GuestMemset(queue, 0, sizeof(core::MovieThreadContext));
  core::MovieThreadsStart(queue);
  *core::g_movie_context = queue;
}

// The threads are stopped first, with the caller's device lock left for the wait: the playback
// thread takes the device lock (inside the list lock) to release an ended slot, and the drain takes
// the list lock. Only then is the queue drained and freed.
void MovieQueueEnd() {
  const uint32_t queue = *core::g_movie_context;
  if (queue == 0) return;
  const uint32_t entries = DeviceLockSuspend();
  const bool stopped = core::MovieThreadsStop(queue);
  // The caller's lock entries are taken back whether or not the threads ended, so the caller's own
  // leaves still balance.
  DeviceLockResume(entries);
  *core::g_movie_context = 0;
  // Threads that are still running go on using the record, its semaphore and the shaders, so none
  // of them is released here. The global is already 0, so a later EngineInit makes a fresh queue.
  if (!stopped) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineShutdown: the movie threads did not end; their queue {:#010x} is kept",
                    queue);
    return;
  }
  core::MovieThreadsClear(queue);
  // The handle is read out of the queue record, so the record must be freed last.
  orvix::console::GuestCloseHandle(GuestRef<core::MovieThreadContext>(queue).semaphore);
  MovieShadersRelease();
  orvix::console::GuestFree(queue);
}

void TextureSlotTableEnd() {
  const uint32_t table = *g_texture_slot_table;
  if (table == 0) return;
  TextureSlotTable& t = GuestRef<TextureSlotTable>(table);
  // Walks from the last entry down to 0. The test compares before it decrements, so the unsigned
  // index never passes below 0 inside the body.
  for (uint32_t i = kTextureSlotEntryCount; i-- > 0;) {
    if (const uint32_t texture = t.entries[i].texture; texture != 0) {
      TextureDropRef(texture);
      GuestRef<TextureSlotTable>(table).entries[i].texture = 0;
    }
  }
  FreeAndClear(*g_texture_slot_table);
}

// Drops the device record's references to the built-in shaders pair by pair and zeroes each entry,
// so a repeated call releases nothing twice. The device record itself stays.
void DeviceShaderWrappersRelease() {
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) return;
  DeviceRecord& d = GuestRef<DeviceRecord>(record);
  for (uint32_t i = 0; i < kShaderPairCount; ++i) {
    if (const uint32_t b = d.shader_b[i]; b != 0) {
      GpuBufferReleaseRefA(b);
      GuestRef<DeviceRecord>(record).shader_b[i] = 0;
    }
    if (const uint32_t a = GuestRef<DeviceRecord>(record).shader_a[i]; a != 0) {
      GpuBufferReleaseRefB(a);
      GuestRef<DeviceRecord>(record).shader_a[i] = 0;
    }
  }
  GuestRef<DeviceRecord>(record).shader_pairs_loaded = 0;
}

void SharedResourceRecordEnd() {
  const uint32_t record = *g_shared_resource_record;
  if (record == 0) return;
  if (const uint32_t resource = GuestRef<SharedResourceRecord>(record).resource; resource != 0) {
    RefCounted16ReleaseG(resource);
    // Zeroed before the clear below, so that the clear meets 0 here and not a reference already
    // given up.
    GuestRef<SharedResourceRecord>(record).resource = 0;
  }
  types::SharedResourceRecordClear(record);
  FreeAndClear(*g_shared_resource_record);
}

}  // namespace

// The text mesh state, effect pool, movie queue and cell draw manager are made only while their
// globals are 0; the other globals set here are written on every run. A failed allocation does not
// stop the rest: the global concerned is left at 0, and later code tests for that.
void EngineInit() {
  *g_shared_resource_record = SharedResourceRecordCreate();
  const uint32_t engine = cache::EngineObjectCreate();
  *g_engine = engine;
  if (engine != 0) {
    cache::ResourceFileOpen();
    EngineResourcesFill(*g_engine);
  }
  if (*g_text_mesh_state == 0) *g_text_mesh_state = TextMeshStateCreate();
  if (*g_effect_pool == 0) EffectRecordPoolCreate(0);
  ParticleRingsCreate();
  scene::ScenePassMaterialCreate(*g_renderer);
  *g_texture_slot_table = TextureSlotTableCreate();
  // The record is initialised before its address is stored, so a non-zero global names a record
  // that is ready for use.
  if (const uint32_t residency = NewUnderHeapLock(sizeof(TextureResidency)); residency != 0) {
    TextureResidencyInit(residency);
    *g_texture_residency = residency;
  } else {
    *g_texture_residency = 0;
  }
  const uint32_t shapes = NewUnderHeapLock(sizeof(core::ShapeManager));
  if (shapes != 0) {
    core::ShapeManagerInit(shapes);
  } else {
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineInit: no room for the shape-chain manager");
  }
  *core::g_shape_manager_instance = shapes;
  if (*core::g_movie_context == 0) MovieQueueCreate();
  if (*g_cell_draw_manager == 0) CellDrawManagerCreate();
}

void EngineShutdown() {
  // Comes first, so that the movie threads have been told to stop before the shaders, textures and
  // device wrappers they may touch go away.
  MovieQueueEnd();
  if (const uint32_t manager = *sound::g_sound_manager; manager != 0) {
    sound::SoundManagerGlobalsSet(manager, kDeviceConstantA, 0);
    sound::SoundManagerStop(manager);
  }
  ui::MediaManagerClear(1);
  InterfaceListsFree();
  ParticleRingsRelease();
  TextMeshStateDestroy(*g_text_mesh_state);
  *g_text_mesh_state = 0;
  // The usual pair for a manager: first release what it holds, then free its block and zero the
  // global. In the other order the release would read freed memory.
  if (const uint32_t shapes = *core::g_shape_manager_instance; shapes != 0) {
    core::ShapeManagerRelease(shapes);
    FreeAndClear(*core::g_shape_manager_instance);
  }
  if (*g_texture_residency != 0) {
    TextureResidencyDestroy();
    *g_texture_residency = 0;
  }
  TextureSlotTableEnd();
  if (const uint32_t cells = *g_cell_draw_manager; cells != 0) {
    CellDrawManagerFree(cells);
    FreeAndClear(*g_cell_draw_manager);
  }
  if (const uint32_t manager = *g_render_list_manager; manager != 0) {
    RenderListManagerClear(manager);
    FreeAndClear(*g_render_list_manager);
  }
  // The renderer outlives this call. Only its two material references are dropped, and the fields
  // are zeroed so that they do not name released objects.
  if (const uint32_t renderer = *g_renderer; renderer != 0) {
    if (const uint32_t set = GuestRef<SceneRenderer>(renderer).material_set; set != 0) {
      RefObjectRelease(set);
      GuestRef<SceneRenderer>(renderer).material_set = 0;
    }
    if (const uint32_t pass = GuestRef<SceneRenderer>(renderer).pass_material; pass != 0) {
      RefObjectRelease(pass);
      GuestRef<SceneRenderer>(renderer).pass_material = 0;
    }
  }
  DeviceShaderWrappersRelease();
  cache::ContainerReleaseObjects();
  cache::EngineObjectDestroy();
  FreeAndClear(*g_effect_pool);
  // Empties the table but does not free it, so g_layer_table keeps its address.
  RenderLayerTableFree(*g_layer_table);
  SharedResourceRecordEnd();
}

void EngineRegisterId(uint32_t id) {
  const uint32_t engine = *g_engine;
  if (engine == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineRegisterId: no engine object for {:#010x}", id);
    return;
  }
  EngineObject& e = GuestRef<EngineObject>(engine);
  // The search ends at the first free slot or at the same id, whichever comes first. That finds
  // duplicates because ids are filled in from the front here without leaving gaps.
  uint32_t slot = 0;
  for (; slot < kEngineObjectIdCapacity; ++slot) {
    if (e.ids[slot] == kEngineObjectFreeId) {
      e.ids[slot] = id;
      break;
    }
    if (e.ids[slot] == id) break;
  }
  // An id in slot 5 gives 1 << 5 = 0x20. A full table leaves slot at the capacity of 32, and
  // shifting a 32-bit value that far is undefined, hence the separate 0.
  e.id_mask = slot < kEngineObjectIdCapacity ? uint32_t(1) << slot : 0u;
  if (const uint32_t record = *g_device_record_pointer; record != 0) ShaderPairsLoad(record);
}

void EngineFlushContainerState() {
  const uint32_t engine = *g_engine;
  if (engine == 0) return;
  // One dirty byte covers both files, so they are written together or not at all.
  if (GuestRef<EngineObject>(engine).dirty != 0) {
    cache::SatxFileSave(engine, 0);
    cache::ListFileWrite(engine);
  }
  GuestRef<EngineObject>(engine).dirty = 0;
}

void EngineWorldReset() {
  const uint32_t renderer = *g_renderer;
  DeviceLockEnter();
  RenderLayerRecycle(*g_layer_table);
  FrameEntry(renderer);
  // The lock is left before the movie queue is drained. The drain takes the list lock, inside
  // which the playback thread takes the device lock, so holding the device lock across it could
  // deadlock. A caller should not hold the device lock either, since its entry would remain.
  DeviceLockLeave();
  scene::ChannelTableResetAll(renderer);
  if (const uint32_t queue = *core::g_movie_context; queue != 0) core::MovieThreadsClear(queue);
  DeviceLockEnter();
  if (const uint32_t shapes = *core::g_shape_manager_instance; shapes != 0) {
    // The bound is read once, before any node is removed. A high_water of 3 visits nodes 0, 1 and
    // 2, whether or not they are in use.
    const int32_t nodes = int32_t(uint32_t(GuestRef<core::ShapeManager>(shapes).high_water));
    for (int32_t i = 0; i < nodes; ++i) ChainNodeRemove(shapes, i);
    GuestRef<core::ShapeManager>(shapes).live_count = 0;
    GuestRef<core::ShapeManager>(shapes).clip_requests.count = 0;  // their marks are gone
  }
  DeviceLockLeave();
  if (const uint32_t pool = *g_effect_pool; pool != 0) EffectRecordPoolReset(pool);
}

void RenderEngineTick(uint32_t) {
  TextureResidencyJob(0);
  TextureDeferredReleaseJob(0);
}
TARN_GUEST_FUNCTION(RenderEngineTick);

}  // namespace tarn::render
