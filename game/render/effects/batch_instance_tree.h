// The effect system's walks over an instance tree that the bindings call: the child bindings kept
// in line with the source's child emitters. The slot operations and the tree's status tests are
// declared with the slot records (batch_instance_slots.h).
#pragma once

#include <cstdint>

namespace tarn::render {

// Makes the instance's sixteen child bindings match its source's child emitters (creating,
// re-sourcing or deleting them) and refreshes every child binding that remains.
void BatchBindingsUpdate(uint32_t instance);
// The same, depth levels below where a tree walk began.
void BatchBindingsUpdateAt(uint32_t instance, uint32_t depth);

}  // namespace tarn::render
