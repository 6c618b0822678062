// The records of a material graph: the graph itself (four lie in each registered resource, one per
// channel), its variant table of compiled shader pairs, and the nodes' shapes that the graph code
// relies on. Nodes are definition objects (types::TypeDescriptor) whose input links are
// types::DefinitionInput records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/types/definition_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// One shader variant of a graph: its compiled pair (0 until built), its key and the graph that
// owns it. Entries are appended and never removed.
struct VariantEntry {
  orvix::be<uint32_t> pair;  // a BufferPairRecord
  orvix::be<uint32_t> key;
  orvix::be<uint32_t> owner;  // the MaterialGraph
};
static_assert(offsetof(VariantEntry, key) == 4 && offsetof(VariantEntry, owner) == 8);
static_assert(sizeof(VariantEntry) == 12);

// The variant table of a graph: a count, then the entries' address.
struct VariantTable {
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> entries;  // VariantEntry[count] in the game heap, or 0
};
static_assert(sizeof(VariantTable) == 8);

inline constexpr uint32_t kGraphColourCount = 3;

// A material graph. Its first 36 bytes are also a definition list (types::TypeDescriptorList) of
// its nodes, so the nodes of a graph register with it.
struct MaterialGraph {
  orvix::be<uint32_t> owner;  // the RegisteredResource whose channel this graph is
  orvix::be<uint32_t> root;   // the root node
  uint8_t build_lock;         // variants are built only while 0; 1 after a build that made nothing
  uint8_t unused9[3];
  orvix::be<uint32_t> cleared;  // set to 0 on release
  uint8_t unused16[4];
  orvix::be<uint32_t> options;  // non-zero: every input link of the stream names a source output
  orvix::be<uint32_t> stamp;    // also the registry key stored with shared programs built for it
  orvix::be<uint32_t> nodes;    // node_count node addresses and a 0 after them
  orvix::be<uint32_t> node_count;
  orvix::be<float> colours[kGraphColourCount][4];  // the batch draw's colours 1 to 3
  VariantTable variants;
};
static_assert(offsetof(MaterialGraph, root) == 4 && offsetof(MaterialGraph, build_lock) == 8);
static_assert(offsetof(MaterialGraph, cleared) == 12 && offsetof(MaterialGraph, options) == 20);
static_assert(offsetof(MaterialGraph, stamp) == 24 && offsetof(MaterialGraph, nodes) == 28);
static_assert(offsetof(MaterialGraph, node_count) == 32 && offsetof(MaterialGraph, colours) == 36);
static_assert(offsetof(MaterialGraph, variants) == 84);
static_assert(offsetof(MaterialGraph, nodes) == offsetof(types::TypeDescriptorList, objects));
static_assert(offsetof(MaterialGraph, node_count) == offsetof(types::TypeDescriptorList, count));
static_assert(sizeof(MaterialGraph) == 92);

inline constexpr uint32_t kMaterialGraphCount = 4;  // channels of a registered resource

inline uint32_t VariantTableAddress(uint32_t graph) { return graph + uint32_t(offsetof(MaterialGraph, variants)); }

// The nodes that the graph code makes or reads by class.
using types::ConstantNode;
using types::kConstantNodeClass;
using types::kConstantValueCount;
inline constexpr uint32_t kMaterialRootClass = 39;  // the root of a material's graph

// The graph load stream (little-endian words): version, the stamp past kGraphStampedVersion,
// options, the node count N, the 1-based root number, then N node records: name length L, the
// name with its NUL padded to (L + 4) & ~3 bytes, link count F, F links (source number, the source
// output only while the stored options are not 0, swizzle kind), then the node's own data.
inline constexpr uint32_t kGraphStampedVersion = 0x101;
// A loaded options value above this is stored as 0.
inline constexpr uint32_t kGraphOptionsLimit = 0x100;
// The longest node class name the stream may hold.
inline constexpr uint32_t kGraphNameLimit = 1023;
// The fewest bytes a node record takes: its length word, the padded empty name and its link count.
inline constexpr uint32_t kGraphNodeRecordMinimum = 12;
// The most nodes a path of links from the root may hold. The generator's passes recurse once a
// node along a path, so a graph deeper than this is refused at load; the game's graphs are a few
// dozen nodes deep.
inline constexpr uint32_t kGraphDepthLimit = 256;

}  // namespace tarn::render
