// Registered resources: reference-counted records of four layers, each a list of the
// class-definition objects that make one level of the resource.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// One layer: a material graph of definition objects. Its first 36 bytes are a definition list
// (types::TypeDescriptorList) of its objects.
struct ResourceLayer {
  orvix::be<uint32_t> owner;  // the RegisteredResource
  orvix::be<uint32_t> root;   // the graph's root node
  uint8_t build_lock;         // variants are built only while 0
  uint8_t unused9[3];
  orvix::be<uint32_t> cleared;
  uint8_t unused16[4];
  orvix::be<uint32_t> options;  // non-zero: every input link of the stream names a source output
  orvix::be<uint32_t> stamp;
  orvix::be<uint32_t> objects;  // the node array: object_count nodes and a 0 after them
  orvix::be<uint32_t> object_count;
  orvix::be<float> colours[3][4];  // the batch draw's colours 1 to 3
  orvix::be<uint32_t> variant_count;    // the graph's shader variants, 0 for none
  orvix::be<uint32_t> variant_entries;  // VariantEntry[variant_count]; room for one at creation
};
static_assert(offsetof(ResourceLayer, root) == 4 && offsetof(ResourceLayer, build_lock) == 8);
static_assert(offsetof(ResourceLayer, cleared) == 12 && offsetof(ResourceLayer, options) == 20);
static_assert(offsetof(ResourceLayer, stamp) == 24 && offsetof(ResourceLayer, objects) == 28 && offsetof(ResourceLayer, object_count) == 32);
static_assert(offsetof(ResourceLayer, colours) == 36 && offsetof(ResourceLayer, variant_count) == 84);
static_assert(offsetof(ResourceLayer, variant_entries) == 88);
static_assert(sizeof(ResourceLayer) == 92);
inline constexpr uint32_t kResourceLayerCount = 4;

struct RegisteredResource {
  orvix::be<uint16_t> ref_count;
  uint8_t unused2[2];
  orvix::be<uint32_t> entry_word;
  orvix::be<uint32_t> header_word;
  ResourceLayer layers[kResourceLayerCount];
  orvix::be<float> parameters[4];  // the level-of-detail distance thresholds
};
static_assert(offsetof(RegisteredResource, layers) == 12 && offsetof(RegisteredResource, parameters) == 380);
static_assert(sizeof(RegisteredResource) == 396);

// A new resource with its four layers and default parameters, count 0; 0 (logged) when the heap
// has no room. The arguments are not read.
uint32_t RegisteredResourceCreate(uint32_t size, uint32_t unused);
// Reads the resource from the size bytes of data at the byte offset at cursor (a u32 that is
// advanced): the header word, the parameters and the four layers' graphs. 0 when the data is
// damaged or runs out; the graphs read so far stay for the release.
uint8_t RegisteredResourceRead(uint32_t resource, uint32_t data, uint32_t size, uint32_t cursor);
// Builds the resource of registry element id from its block; 0 (logged) when there is no block or
// it does not read, with what was made given back.
uint32_t RegisteredResourceLoad(uint32_t id);
// Drops one reference; the last releases the layers, the registry entry and the record. A release
// at count 0 is refused (logged).
void RegisteredResourceRelease(uint32_t resource);

// Address of layer i of the resource.
inline uint32_t ResourceLayerAddress(uint32_t resource, uint32_t i) {
  return resource + uint32_t(offsetof(RegisteredResource, layers) + i * sizeof(ResourceLayer));
}

}  // namespace tarn::render
