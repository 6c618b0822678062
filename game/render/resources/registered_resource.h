// Registered resources: RefCounted16 records known to the object directory.
#pragma once

#include <cstdint>

namespace tarn::render {

// Drops one reference; the last one removes its registry entry and frees it.
void RegisteredResourceRelease(uint32_t resource);

}  // namespace tarn::render
