// The mesh set of a render object, as far as game code outside the scene renderer reads it: its
// first mesh part's resource and the corners that give its size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct MeshSet {
  uint8_t head[20];
  orvix::be<uint32_t> first_resource;  // MeshResource of the first mesh part
};
static_assert(offsetof(MeshSet, first_resource) == 20);

struct MeshResource {
  uint8_t head[8];
  orvix::be<float> low_x;
  uint8_t unknown12[4];
  orvix::be<float> low_z;
  orvix::be<float> high_x;
  uint8_t unknown24[4];
  orvix::be<float> high_z;
};
static_assert(offsetof(MeshResource, low_x) == 8 && offsetof(MeshResource, low_z) == 16);
static_assert(offsetof(MeshResource, high_x) == 20 && offsetof(MeshResource, high_z) == 28);

}  // namespace tarn::scene
