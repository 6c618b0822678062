/*
 * Walks the tree of effect instances, whose edges run from an instance through its child bindings
 * to the instance each binding holds. The status tests recurse over these edges, while the binding
 * update first brings an instance's own bindings in line with its source and then refreshes them
 * one level deeper. Depth is passed down and checked against one limit, so a cyclic tree still
 * ends. Killing slots touches a single instance's array, but cuts links through its root binding.
 */
#include "game/render/effects/batch_instance_slots.h"

#include "game/core/guest_ref.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"

namespace tarn::render {

namespace {

using core::GuestRef;

constexpr uint32_t kSourceBurstOnly = 0x1;  // BatchSource::flags: no rate emission of its own

BatchInstance& Instance(uint32_t instance) { return GuestRef<BatchInstance>(instance); }
scene::BatchBinding& Binding(uint32_t binding) { return GuestRef<scene::BatchBinding>(binding); }

// The instance of child binding k, or 0.
uint32_t ChildInstance(uint32_t instance, uint32_t k) {
  const uint32_t binding = Instance(instance).child_bindings[k];
  return binding != 0 ? uint32_t(Binding(binding).instance) : 0;
}

bool LiveBit(uint32_t words, uint32_t i) {
  const uint32_t word = GuestRef<orvix::be<uint32_t>>(words + (i >> 5) * 4);
  return ((word >> (i & 31)) & 1u) != 0;
}
void ClearLiveBit(uint32_t words, uint32_t i) {
  orvix::be<uint32_t>& word = GuestRef<orvix::be<uint32_t>>(words + (i >> 5) * 4);
  word = uint32_t(word) & ~(1u << (i & 31));
}

// The first running emitter ends the walk with 0. A stopped instance still has its children
// tested, whereas one without a source counts as finished along with whatever hangs below it. Past
// the depth limit the answer is 1, so a cycle cannot keep a tree unfinished.
uint8_t TreeFinishedAt(uint32_t instance, uint32_t depth) {
  const BatchInstance& in = Instance(instance);
  if (in.source == 0) return 1;
  const BatchSource& s = GuestRef<BatchSource>(in.source);
  if ((s.flags & kSourceBurstOnly) == 0 && s.slot_count != 0 && in.stopped == 0) return 0;
  if (depth >= scene::kBindingTreeDepthLimit) {
    scene::BindingTreeTooDeep("BatchInstanceTreeFinished", instance);
    return 1;
  }
  for (uint32_t k = 0; k < kBatchChildBindings; ++k) {
    const uint32_t child = ChildInstance(instance, k);
    if (child != 0 && TreeFinishedAt(child, depth + 1) == 0) return 0;
  }
  return 1;
}

// An instance without a source still adds its own live slots, but its children are not visited.
uint32_t LiveCountAt(uint32_t instance, uint32_t depth) {
  const BatchInstance& in = Instance(instance);
  uint32_t count = in.slots != 0 ? uint32_t(int32_t(in.live_count)) : 0;
  if (in.source == 0) return count;
  if (depth >= scene::kBindingTreeDepthLimit) {
    scene::BindingTreeTooDeep("BatchInstanceLiveCount", instance);
    return count;
  }
  for (uint32_t k = 0; k < kBatchChildBindings; ++k) {
    if (const uint32_t child = ChildInstance(instance, k); child != 0) count += LiveCountAt(child, depth + 1);
  }
  return count;
}

}  // namespace

void ProcessDirtySlots(uint32_t instance) {
  const uint32_t slots = Instance(instance).slots;
  if (slots == 0 || Instance(instance).live_count == 0) {
    Instance(instance).live_count = 0;
    return;
  }
  const uint32_t words = Instance(instance).live_bits;
  for (int32_t i = 0; i < Instance(instance).slot_count; ++i) {
    if (words == 0 || !LiveBit(words, uint32_t(i))) continue;
    const uint32_t slot = slots + uint32_t(i) * uint32_t(sizeof(scene::BatchSlot));
    const uint32_t own = Instance(instance).root_binding;
    // The links are cut while the slot's flags still stand. A slot whose bit is set but whose live
    // flag is clear, or an instance without a root binding, skips this and is only cleared.
    if ((GuestRef<scene::BatchSlot>(slot).flags & scene::kSlotLive) != 0 && own != 0) {
      scene::InstanceTreeClearParent(own, slot);
    }
    GuestRef<scene::BatchSlot>(slot).flags = 0;
    ClearLiveBit(words, uint32_t(i));
  }
  Instance(instance).live_count = 0;
}

uint8_t BatchInstanceTreeFinished(uint32_t instance) { return TreeFinishedAt(instance, 0); }

uint32_t BatchInstanceLiveCount(uint32_t instance) { return LiveCountAt(instance, 0); }

void BatchBindingsUpdateAt(uint32_t instance, uint32_t depth) {
  if (instance == 0) return;
  // An instance that has no source yet is built from the one its own binding names; the source is
  // read again afterwards because the build may have set it.
  if (Instance(instance).source == 0) {
    const uint32_t own = Instance(instance).root_binding;
    if (own != 0 && Binding(own).source != 0) BatchInstanceBuild(instance, Binding(own).source);
  }
  const uint32_t source = Instance(instance).source;
  if (source == 0) return;
  if (depth >= scene::kBindingTreeDepthLimit) {
    scene::BindingTreeTooDeep("BatchBindingsUpdate", instance);
    return;
  }
  for (uint32_t k = 0; k < kBatchChildBindings; ++k) {
    const uint32_t child_source = GuestRef<BatchSource>(source).child_emitters[k].source;
    uint32_t binding = Instance(instance).child_bindings[k];
    if (child_source != 0) {
      if (binding == 0) {
        const uint32_t root = Instance(instance).root_instance;
        // A new binding is created on the root instance; an instance that names no root serves as
        // the root itself.
        binding = scene::BatchBindingCreate(root != 0 ? root : instance);
        Instance(instance).child_bindings[k] = binding;
        if (binding != 0) scene::BatchBindingSetSource(binding, child_source);
      } else if (Binding(binding).source != child_source) {
        scene::BatchBindingSetSource(binding, child_source);
      }
      // The refresh gets depth + 1 so that the limit keeps counting across the bindings.
      if (binding != 0) scene::BatchBindingRefreshAt(binding, depth + 1);
    } else if (binding != 0) {
      scene::BatchBindingDelete(binding);
      // The entry is zeroed so that the next update does not take the deleted binding for a
      // present one.
      Instance(instance).child_bindings[k] = 0;
    }
  }
}

void BatchBindingsUpdate(uint32_t instance) { BatchBindingsUpdateAt(instance, 0); }

}  // namespace tarn::render
