/*
 * Turns a class and a field offset into a guest address by climbing the chain of bases.
 */
#include "game/script/chained_field_address.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/script/component_descriptor.h"

namespace tarn::script {

uint32_t ChainedFieldAddress(uint32_t descriptor, uint32_t offset) {
  uint32_t at = descriptor;
  for (uint32_t step = 0; step <= kClassTableCapacity; ++step) {
    const uint32_t base = core::GuestRef<ComponentDescriptor>(at).base;
    // With a base whose class_data_size is 16, offset 20 stays with the derived class, while
    // offset 8 moves on to the base.
    if (base == 0 || offset >= core::GuestRef<ComponentDescriptor>(base).class_data_size) {
      const uint32_t data = core::GuestRef<ComponentDescriptor>(at).class_data;
      return data == 0 ? 0 : data + offset;
    }
    at = base;
  }
  ORVIX_LOG_ERROR(core::CoreLog(), "ChainedFieldAddress: the bases of class {:#x} form a loop", descriptor);
  return 0;
}

}  // namespace tarn::script
