// Records whose first field is a 16-bit reference count: the release that finds the count at 1
// ends the record (its registry entry under its own address goes, its block is freed under the
// heap lock); a release at count 0 wraps the count to 0xFFFF and frees nothing.
#pragma once

#include <cstdint>

namespace tarn::core {

// Drops one reference; true when it was the last.
bool RefCounted16Drop(uint32_t record);
// The end of a record whose last reference went: unregistered by address, then freed.
void RefCounted16End(uint32_t record);
inline void RefCounted16Release(uint32_t record) {
  if (RefCounted16Drop(record)) RefCounted16End(record);
}

}  // namespace tarn::core
