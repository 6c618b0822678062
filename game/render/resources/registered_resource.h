// Registered resources: reference-counted records of four layers, each a list of the
// class-definition objects that make one level of the resource.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// One layer; its first 36 bytes are a definition list (types::TypeDescriptorList) of its objects.
struct ResourceLayer {
  orvix::be<uint32_t> owner;  // the RegisteredResource
  orvix::be<uint32_t> word4;
  uint8_t byte8;
  uint8_t unused9[3];
  orvix::be<uint32_t> word12;
  uint8_t unused16[4];
  orvix::be<uint32_t> word20;
  orvix::be<uint32_t> word24;
  orvix::be<uint32_t> objects;  // the definition objects, in creation order
  orvix::be<uint32_t> object_count;
  orvix::be<float> colours[3][4];  // the batch draw's colours 1 to 3
  orvix::be<uint32_t> variants;    // the level's shader-variant table, 0 for none
  orvix::be<uint32_t> block;  // a 12-byte block of the layer's
};
static_assert(offsetof(ResourceLayer, objects) == 28 && offsetof(ResourceLayer, object_count) == 32);
static_assert(offsetof(ResourceLayer, colours) == 36 && offsetof(ResourceLayer, variants) == 84);
static_assert(offsetof(ResourceLayer, block) == 88);
static_assert(sizeof(ResourceLayer) == 92);
inline constexpr uint32_t kResourceLayerCount = 4;
inline constexpr uint32_t kResourceLayerBlockSize = 12;

struct RegisteredResource {
  orvix::be<uint16_t> ref_count;
  uint8_t unused2[2];
  orvix::be<uint32_t> entry_word;
  orvix::be<uint32_t> header_word;
  ResourceLayer layers[kResourceLayerCount];
  orvix::be<float> parameters[4];
};
static_assert(offsetof(RegisteredResource, layers) == 12 && offsetof(RegisteredResource, parameters) == 380);
static_assert(sizeof(RegisteredResource) == 396);

// A new resource with its four layers and default parameters, count 0; 0 (logged) when the heap
// has no room. The arguments are not read.
uint32_t RegisteredResourceCreate(uint32_t size, uint32_t unused);
// Drops one reference; the last releases the layers, the registry entry and the record. A release
// at count 0 is refused (logged).
void RegisteredResourceRelease(uint32_t resource);

// The level (0 to 3) to draw object at, with the blend factor towards the next level written to
// blend (an f32). Until the level distances are built: level 0, blend device constant A.
uint32_t ResourceLevelSelect(uint32_t resource, uint32_t object, uint32_t blend);

// Address of layer i of the resource.
inline uint32_t ResourceLayerAddress(uint32_t resource, uint32_t i) {
  return resource + uint32_t(offsetof(RegisteredResource, layers) + i * sizeof(ResourceLayer));
}

}  // namespace tarn::render
