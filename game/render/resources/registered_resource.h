// Registered resources: reference-counted records of four layers, each a list of the
// class-definition objects that make one level of the resource.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/materials/material_graph_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The archive's type code of a registered resource: the render side's reader table takes it with
// the other render types, so that a material set can name the graphs it is drawn through.
inline constexpr uint16_t kRegisteredResourceType = 0x6A5D;

struct RegisteredResource {
  orvix::be<uint16_t> ref_count;
  uint8_t unused2[2];
  orvix::be<uint32_t> entry_word;
  orvix::be<uint32_t> header_word;
  MaterialGraph graphs[kMaterialGraphCount];  // channels 0 to 3
  orvix::be<float> parameters[4];  // the level-of-detail distance thresholds
};
static_assert(offsetof(RegisteredResource, graphs) == 12 && offsetof(RegisteredResource, parameters) == 380);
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

// Address of the resource's graph of channel i.
inline uint32_t MaterialGraphAddress(uint32_t resource, uint32_t i) {
  return resource + uint32_t(offsetof(RegisteredResource, graphs) + i * sizeof(MaterialGraph));
}

}  // namespace tarn::render
