// Batch bindings: the record that joins a batch source to the batch instance it owns. A game
// object keeps one for its effect; every instance keeps up to sixteen child bindings, one per
// child emitter of its source, so that the bindings and instances of one effect form a tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct BatchBinding {
  orvix::be<uint32_t> source;    // BatchSource holding one reference for the binding, or 0
  orvix::be<uint32_t> instance;  // BatchInstance the binding owns, or 0
  orvix::be<uint32_t> word8;     // 0 at creation; not read by the binding code
};
static_assert(sizeof(BatchBinding) == 12 && offsetof(BatchBinding, instance) == 4);

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kBatchBindingCount{0x828F13A0};  // bindings created

// The walks over an effect's binding tree descend at most this many levels below where they
// start: a source that names itself as its child would otherwise build and walk an endless tree.
inline constexpr uint32_t kBindingTreeDepthLimit = 16;
// Logs (the first few times) that a walk stopped at the depth limit.
void BindingTreeTooDeep(const char* walk, uint32_t binding_or_instance);

// A binding without a source owning a fresh instance whose root is root_instance (0 for a
// top-level one); 0 when the heap has no room. The instance is 0 when only it could not be made.
uint32_t BatchBindingCreate(uint32_t root_instance);
// Binds source (0 allowed): the new reference is taken before the old one is released, and the
// instance is rebuilt for it. Nothing for binding 0 or the source it already has.
void BatchBindingSetSource(uint32_t binding, uint32_t source);
// Makes the instance when there is none, rebuilds it from the source and brings its child
// bindings in line with the source.
void BatchBindingRefresh(uint32_t binding);
// Releases what the binding owns, its instance tree depth first, but not the binding's block.
void BatchBindingDestroy(uint32_t binding);
// BatchBindingDestroy, then frees the binding's block.
void BatchBindingDelete(uint32_t binding);
void GcMarkBatchBinding(uint32_t binding);
// Reads a source reference from the object directory's load stream (a placeholder word, then the
// id) and binds the source once the registry has it. Always 1.
uint32_t BatchBindingReadSource(uint32_t binding);
// The deferred call of BatchBindingReadSource: rebuilds the instance for the source it now has.
void BatchBindingRebuild(uint32_t binding);

// The internal forms of the tree walks, at depth levels below where the walk began.
void BatchBindingRefreshAt(uint32_t binding, uint32_t depth);
void BatchBindingDestroyAt(uint32_t binding, uint32_t depth);

// Clears every parentSlot that names slot in the instances of the tree below binding (children
// first). A binding without a source or an instance is not entered.
void InstanceTreeClearParent(uint32_t binding, uint32_t slot);

}  // namespace tarn::scene
