// The destruction of a world record once nothing references it: every object, list, resource
// and sub-record it owns released in timed sections, its child worlds first, then the record.
#pragma once

#include <cstdint>

namespace tarn::app {

// timing is the caller's TimeStampTable (0 for none); final_destroy 0 skips the shared-state
// section (a child world's destruction).
void WorldDestroy(uint32_t world, uint32_t timing, uint8_t final_destroy);
// Every object of both band sets released; the lists' storage is kept for WorldDestroy to free.
void WorldObjectsRelease(uint32_t world);

}  // namespace tarn::app
