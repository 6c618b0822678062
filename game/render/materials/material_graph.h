// Material graphs: the node graphs of a registered resource's four channels, read from the
// resource's load stream, released with it and visited for the collector.
#pragma once

#include <cstdint>
#include <span>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "game/render/materials/material_graph_records.h"
#include "game/types/node_data.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Little-endian words of a registered resource's block, read at a guest cursor word (the offset
// into the block) through the nodes' one bounded reader, so nothing passes the block's end. The
// block's record lives in a guest stack frame for the stream's life; block() is what the nodes'
// own reads are handed.
class GraphStream {
 public:
  GraphStream(uint32_t data, uint32_t size, uint32_t cursor);
  uint32_t offset() const { return core::GuestRef<orvix::be<uint32_t>>(cursor_); }
  bool Fits(uint32_t bytes) const { return offset() <= size_ && bytes <= size_ - offset(); }
  bool Skip(uint32_t bytes);
  bool Read(uint32_t& value) { return types::NodeDataReadLe32(block_.address(), cursor_, value); }
  uint32_t here() const { return data_ + offset(); }
  uint32_t block() const { return block_.address(); }
  uint32_t cursor() const { return cursor_; }
  uint32_t left() const { return size_ - offset(); }

 private:
  uint32_t data_, size_, cursor_;
  bridge::GuestStackFrame frame_;
  bridge::GuestLocal<types::NodeDataBlock> block_;
};

// Reads the graph from the size bytes of data at the byte offset at cursor (a u32 that is
// advanced); flags go to every node's own read, which is handed a types::NodeDataBlock of the
// stream. 0 (logged) when the stream is damaged or runs out, when a link count passes its node's
// inputs, and when the graph reached from the root has a cycle or a path of more than
// kGraphDepthLimit nodes: the nodes made so far stay in the node array for MaterialGraphRelease.
uint8_t MaterialGraphRead(uint32_t graph, uint32_t data, uint32_t size, uint32_t cursor, uint8_t flags);
// The default graph: a root (class 39) fed by a constant node (0, 0, 0, 0, 1) at input 4, a class 70
// node at input 5 and a class 91 node at input 15 (splatting its x), all owned by the graph. The
// node array stays empty. A node the factory cannot make leaves the graph without a root, the
// nodes made deleted (logged).
void MaterialGraphCreateDefault(uint32_t graph);
// Deletes the nodes of made (0 entries skipped) that were created with owner, taking them out of
// its node list: what a graph builder made before its factory failed.
void GraphNodesDiscard(uint32_t owner, std::span<const uint32_t> made);
// Destroys and frees the nodes, the node array and the variant table.
void MaterialGraphRelease(uint32_t graph);
// The collector's step for one graph: its owner, root, node array, nodes and variants.
void MaterialGraphGcVisit(uint32_t graph);
// Releases every entry's compiled pair, frees the entries and empties the table (a table without
// entries changes nothing).
void ProgramTableRelease(uint32_t table);
// Relocates the entry's compiled pair, marks it and relocates and marks its two shader records.
void VariantEntryGcVisit(uint32_t entry, uint32_t interior, uint32_t mark);

// Marks the samplers and texture coordinate sets that node and everything it reads use in the
// generator context's tables, with the nodes' emitted marks as the visited marks (the caller
// clears them again). graph is passed down only.
void MaterialGraphMarkUsage(uint32_t graph, uint32_t context, uint32_t node);

}  // namespace tarn::render
