// The batch binding: joins a batch source to the instance it owns. Only its collector mark is
// built here; the binding's lifecycle comes with the bindings of the particle code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct BatchBinding {
  orvix::be<uint32_t> source;    // BatchSource holding one reference, 0 = none
  orvix::be<uint32_t> instance;  // the owned BatchInstance, 0 = none
  orvix::be<uint32_t> word8;     // 0 at creation
};
static_assert(sizeof(BatchBinding) == 12 && offsetof(BatchBinding, instance) == 4);

// Marks the binding, its source and its instance.
void GcMarkBatchBinding(uint32_t binding);

}  // namespace tarn::scene
