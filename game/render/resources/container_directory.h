// The resource container's key directory, in its least form: objects stored under 16-byte keys
// per container, found again by the same key. Container files (reading, writing, the stored
// microcode) are not part of it yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kContainerKeySize = 16;

struct ContainerKey {
  orvix::be<uint32_t> kind;
  orvix::be<uint32_t> id;
  orvix::be<uint32_t> zero;
  uint8_t one;  // 1
  uint8_t unused[3];
};
static_assert(offsetof(ContainerKey, one) == 12 && sizeof(ContainerKey) == kContainerKeySize);

// A directory entry (runtime heap, never moved by the collector).
struct ContainerEntry {
  uint8_t key[kContainerKeySize];
  orvix::be<uint32_t> object;
};
static_assert(offsetof(ContainerEntry, object) == 16 && sizeof(ContainerEntry) == 20);

// The entry of key (a guest address of 16 bytes), or 0; index_out (when not 0) gets the u16
// position at which the key is or would be.
uint32_t ContainerFindEntry(uint32_t container, uint32_t key, uint32_t index_out);
// Stores object under key unless the key already holds an object.
void SdfxFileLoad(uint32_t container, uint32_t key, uint32_t object, uint32_t flag);
// Forgets every entry of the container (its engine object ends).
void ContainerDirectoryClear(uint32_t container);

}  // namespace tarn::render
