// Material graphs: the node graphs of a registered resource's four channels, read from the
// resource's load stream, released with it and visited for the collector.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "game/render/materials/material_graph_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Little-endian words of a registered resource's block, read at a guest cursor word (the offset
// into the block) that never passes the block's end.
class GraphStream {
 public:
  GraphStream(uint32_t data, uint32_t size, uint32_t cursor) : data_(data), size_(size), cursor_(cursor) {}
  uint32_t offset() const { return core::GuestRef<orvix::be<uint32_t>>(cursor_); }
  bool Fits(uint32_t bytes) const { return offset() <= size_ && bytes <= size_ - offset(); }
  bool Skip(uint32_t bytes) {
    if (!Fits(bytes)) return false;
    core::GuestRef<orvix::be<uint32_t>>(cursor_) = offset() + bytes;
    return true;
  }
  bool Read(uint32_t& value) {
    if (!Fits(4)) return false;
    value = core::GuestLe32(data_ + offset());
    core::GuestRef<orvix::be<uint32_t>>(cursor_) = offset() + 4;
    return true;
  }
  uint32_t here() const { return data_ + offset(); }

 private:
  uint32_t data_, size_, cursor_;
};

// Reads the graph of layer graph from the size bytes of data at the byte offset at cursor (a u32
// that is advanced); flags go to every node's own read. 0 when the stream is damaged or runs out:
// the nodes made so far stay in the node array for MaterialGraphRelease.
uint8_t MaterialGraphRead(uint32_t graph, uint32_t data, uint32_t size, uint32_t cursor, uint8_t flags);
// Destroys and frees the nodes, the node array and the variant table.
void MaterialGraphRelease(uint32_t graph);
// The collector's step for one graph: its owner, root, node array, nodes and variants.
void MaterialGraphGcVisit(uint32_t graph);
// Releases every entry's compiled pair, frees the entries and empties the table.
void VariantTableRelease(uint32_t table);
// Relocates the entry's compiled pair, marks it and relocates and marks its two shader records.
void VariantEntryGcVisit(uint32_t entry, uint32_t interior, uint32_t mark);

// Marks the samplers and texture coordinate sets that node and everything it reads use in the
// generator context's tables, with the nodes' emitted marks as the visited marks (the caller
// clears them again). graph is passed down only.
void MaterialGraphMarkUsage(uint32_t graph, uint32_t context, uint32_t node);

// The post-load step of a layer with a root and two or more nodes: prepares the graph's shader
// variants for registry element id. Until the variant preparation is built it only records its call.
void GraphVariantPrepare(uint32_t graph, uint32_t id);

}  // namespace tarn::render
