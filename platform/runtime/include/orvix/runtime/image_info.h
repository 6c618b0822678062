// The recompiled module's description of its image and of the host function at each guest address.
#pragma once

#include <cstdint>

#include "orvix/ppc/context.h"

namespace orvix::kernel {
class KernelState;
}

struct FuncMappingEntry {
  uint64_t guest;  // a 32-bit guest address, zero-extended; 0 ends the table
  RecompiledFunction host;
};

struct PPCImageInfo {
  uint32_t code_base;
  uint32_t code_size;
  uint32_t image_base;
  uint32_t image_size;
  const FuncMappingEntry* func_mappings;
  uint8_t guest_heap;  // 1: create the guest runtime library's heap after loading the image
  void (*kernel_ready)(orvix::kernel::KernelState* kernel_state);
};
