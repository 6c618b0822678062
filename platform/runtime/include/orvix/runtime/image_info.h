// The recompiled module's description of its image and of the host function at each guest address.
#pragma once

#include <cstdint>

#include "orvix/ppc/context.h"

namespace orvix::kernel {
class KernelState;
}

// The typed side of a registered adapter: the adapter it belongs to, a tag of the C++ signature
// and argument layout that the adapter reads, and the address of an object holding the typed
// function's pointer. A host call of the same signature calls the function straight instead of
// going through the registers, while the address runs that very adapter (a body defined in its
// place, under the adapter's alias, has no typed side).
struct TypedRoutine {
  RecompiledFunction adapter;
  const void* signature;
  const void* host;
};

struct FuncMappingEntry {
  uint64_t guest;  // a 32-bit guest address, zero-extended; 0 ends the table
  RecompiledFunction host;
  const TypedRoutine* typed = nullptr;  // null for a routine without a typed side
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
