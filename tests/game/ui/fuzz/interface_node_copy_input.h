// Any bytes as an interface resource payload whose block claims n table words (n: the input's
// first word, little-endian): the copy keeps the payload's bytes but for its last 4n and refuses
// an n that does not fit; the copy never reads or writes outside the payload and its block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/ui/natives/interface_resources.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {

inline constexpr size_t kInterfaceNodeLimit = 1u << 16;

// Copies and checks one node; guest memory and the heap must be set up.
inline void InterfaceNodeCopyCheck(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size > kInterfaceNodeLimit) return;
  const uint32_t length = uint32_t(size);
  // Exactly the node's bytes, so that a read past it leaves the block.
  const uint32_t node = core::NewLocked(length);
  if (node == 0) return;
  for (uint32_t i = 0; i < length; ++i) GuestRef<uint8_t>(node + i) = data[i];
  uint32_t n = 0;
  for (uint32_t i = 0; i < 4 && i < length; ++i) n |= uint32_t(data[i]) << (8 * i);
  const uint32_t block = ui::InterfaceNodeCopy(node, length, n);
  if (block != 0) {
    const bool fits = n <= length / 4;
    const uint32_t kept = fits ? length - 4 * n : 0;
    for (uint32_t i = 0; i < length; ++i) {
      if (GuestRef<uint8_t>(block + i) != (i < kept ? data[i] : 0)) std::abort();
    }
    core::HeapFreeLocked(block);
  }
  core::HeapFreeLocked(node);
}

inline void InterfaceNodeCopyInputRun(const uint8_t* data, size_t size) {
  if (size > kInterfaceNodeLimit) return;
  DataArchiveEnvironment env;
  InterfaceNodeCopyCheck(data, size);
}

}  // namespace tarn::test
