/*
 * Manages the life of batch bindings: creation, change of source, refresh, loading, garbage
 * collector marking and teardown. A binding holds a counted source and owns an instance, and each
 * change of source has to be followed by a build of that instance. The instance in turn holds
 * child bindings, so refresh and teardown carry a depth down the tree. A loaded source is written
 * into the binding by the registry, which is why loading arranges the build separately.
 */
#include "game/scene/particles/batch_binding.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/scene_bindings.h"

namespace tarn::scene {

namespace {

using core::GuestRef;

constexpr uint32_t kNoSourceId = 0xFFFFFFFF;
constexpr uint32_t kAcquireAddRef = 2;        // the registry takes a reference on the source
constexpr uint32_t kRebuildCountdown = 1;     // the rebuild runs once the source is there

BatchBinding& Binding(uint32_t binding) { return GuestRef<BatchBinding>(binding); }
render::BatchInstance& Instance(uint32_t instance) { return GuestRef<render::BatchInstance>(instance); }

void FreeBlock(uint32_t block) { core::HeapFreeLocked(block); }

}  // namespace

uint32_t BatchBindingCreate(uint32_t root_instance) {
  const uint32_t binding = core::NewLocked(sizeof(BatchBinding));
  if (binding == 0) return 0;
  // Has to be 0 from the start, because BatchBindingSetSource releases any other value it finds
  // here.
  Binding(binding).source = 0;
  Binding(binding).word8 = 0;
  const uint32_t instance = render::BatchInstanceCreate(binding);
  Binding(binding).instance = instance;
  // A binding whose instance could not be made is still counted and returned;
  // BatchBindingRefreshAt tries to make the instance again.
  if (instance != 0) Instance(instance).root_instance = root_instance;
  *kBatchBindingCount = *kBatchBindingCount + 1;
  return binding;
}

void BatchBindingSetSource(uint32_t binding, uint32_t source) {
  if (binding == 0 || Binding(binding).source == source) return;
  // Taken first so that releasing the old source cannot free the new one, should the old one hold
  // its last reference.
  if (source != 0) render::BatchSourceAddRef(source);
  if (const uint32_t old = Binding(binding).source; old != 0) {
    render::BatchSourceRelease(old);
    Binding(binding).source = 0;
  }
  Binding(binding).source = source;
  if (const uint32_t instance = Binding(binding).instance; instance != 0) render::BatchInstanceBuild(instance, source);
}

void BatchBindingRefreshAt(uint32_t binding, uint32_t depth) {
  if (Binding(binding).instance == 0) Binding(binding).instance = render::BatchInstanceCreate(binding);
  const uint32_t instance = Binding(binding).instance;
  if (instance == 0) return;
  // The build comes before the child update, which works on the instance as built for the current
  // source.
  render::BatchInstanceBuild(instance, Binding(binding).source);
  render::BatchBindingsUpdateAt(instance, depth);
}

void BatchBindingRefresh(uint32_t binding) { BatchBindingRefreshAt(binding, 0); }

void BatchBindingDestroyAt(uint32_t binding, uint32_t depth) {
  // Runs before the test for 0, so the scene is asked to remove the binding even then.
  render::SceneRemoveBinding(0, binding);
  if (binding == 0) return;
  if (const uint32_t source = Binding(binding).source; source != 0) {
    render::BatchSourceRelease(source);
    Binding(binding).source = 0;
    // The instance is rebuilt for no source before its children and slots are taken down.
    if (const uint32_t instance = Binding(binding).instance; instance != 0) render::BatchInstanceBuild(instance, 0);
  }
  const uint32_t instance = Binding(binding).instance;
  if (instance == 0) return;
  // A walk begun at depth 0 enters children down to depth 16. There 16 < 16 fails, so a further
  // child is logged and unlinked but neither entered nor freed.
  const bool descend = depth < kBindingTreeDepthLimit;
  for (uint32_t k = 0; k < render::kBatchChildBindings; ++k) {
    const uint32_t child = Instance(instance).child_bindings[k];
    if (child != 0) {
      if (descend) {
        BatchBindingDestroyAt(child, depth + 1);
        // The recursive call releases what the child owns but leaves its block, which is freed
        // here.
        FreeBlock(child);
      } else {
        BindingTreeTooDeep("BatchBindingDestroy", child);
      }
    }
    Instance(instance).child_bindings[k] = 0;
  }
  Instance(instance).root_binding = 0;
  render::ProcessDirtySlots(instance);
  render::BatchInstanceFreeSlots(instance);
  // The instance has a source reference of its own, apart from the one the binding released above.
  if (const uint32_t own = Instance(instance).source; own != 0) {
    render::BatchSourceRelease(own);
    Instance(instance).source = 0;
  }
  FreeBlock(instance);
  // Lets a second destroy stop at the instance test, and a later refresh make a new instance.
  Binding(binding).instance = 0;
}

void BatchBindingDestroy(uint32_t binding) { BatchBindingDestroyAt(binding, 0); }

void BatchBindingDelete(uint32_t binding) {
  BatchBindingDestroy(binding);
  if (binding != 0) FreeBlock(binding);
}

void GcMarkBatchBinding(uint32_t binding) {
  if (!core::GcVisitObject(binding)) return;
  BatchBinding& b = Binding(binding);
  if (b.source >= core::kGcPlainNumberLimit) {
    // The field is relocated first, and baked_block is then read through the new address.
    const uint32_t source = core::GcRelocateField(b.source);
    render::GcMarkBatchSource(source, GuestRef<render::BatchSource>(source).baked_block);
  }
  if (b.instance >= core::kGcPlainNumberLimit) render::GcMarkBatchInstance(core::GcRelocateField(b.instance));
}

void BatchBindingRebuild(uint32_t binding) {
  if (binding == 0) return;
  const BatchBinding& b = Binding(binding);
  // Does nothing while the source or the instance is absent, so a call that comes too early is
  // harmless.
  if (b.source != 0 && b.instance != 0) render::BatchInstanceBuild(b.instance, b.source);
}
TARN_GUEST_FUNCTION(BatchBindingRebuild);

uint32_t BatchBindingReadSource(uint32_t binding) {
  core::LoadStream s = core::LoadStream::Open();
  s.Skip(sizeof(uint32_t));  // where the game keeps the reference once it is bound
  const uint32_t id = s.Id();
  // Committed before the early return, so the stream moves past both words even when there is
  // nothing to bind.
  s.Commit();
  const uint32_t registry = *core::g_resource_registry;
  if (id == kNoSourceId || registry == 0) return 1;
  // With no deferred call to be had, the binding is rebuilt at once after the acquire instead.
  const bool deferred = core::GuestRef<core::ResourceRegistry>(registry).deferred_free != 0;
  if (deferred) {
    core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(BatchBindingRebuild), kRebuildCountdown, binding,
                              0, 0, 0);
  }
  // The registry stores the source straight into the binding's field, bypassing
  // BatchBindingSetSource. Nothing builds the instance for it until BatchBindingRebuild runs,
  // either from the call posted above or directly below.
  core::RegistryAcquireByIdOfKind(id, render::kBatchSourceTypeId, kAcquireAddRef, 0,
                                  binding + uint32_t(offsetof(BatchBinding, source)));
  if (!deferred) BatchBindingRebuild(binding);
  return 1;
}

}  // namespace tarn::scene
