// A geometry's construction and its initialisation from a description: its nodes, links and
// outlines, its place in a stack of listed geometries, its pair table and its slab map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundGeometryNoId = 0xFFFFFFFFu;
// The most nodes and links a geometry takes: its pair table grows with the square of its nodes
// (12·T(n) bytes, 6.3 MB at this bound), and a count from an image or a description is refused
// above them before anything is sized from it.
inline constexpr uint32_t kSoundGeometryMaxNodes = 1024;
inline constexpr uint32_t kSoundGeometryMaxLinks = 4096;

// Records of a description, in the image's order of words.
struct SoundGeometryDescNode {
  orvix::be<float> x, y;
  orvix::be<uint32_t> word;
  orvix::be<float> value;
};
struct SoundGeometryDescAnchor {
  orvix::be<uint32_t> closed, first_node, node_count;
};
struct SoundGeometryDescLink {
  orvix::be<uint32_t> node_a, node_b;
  orvix::be<float> value;
  orvix::be<uint32_t> id;
  orvix::be<uint32_t> last;
};
static_assert(sizeof(SoundGeometryDescNode) == 16 && sizeof(SoundGeometryDescAnchor) == 12);
static_assert(sizeof(SoundGeometryDescLink) == 20);

struct SoundGeometryDesc {
  orvix::be<uint32_t> id;
  orvix::be<uint32_t> node_count;
  orvix::be<uint32_t> nodes;  // SoundGeometryDescNode[node_count]
  orvix::be<uint32_t> anchor_count;
  orvix::be<uint32_t> anchors;
  orvix::be<uint32_t> link_count;
  orvix::be<uint32_t> links;
  orvix::be<uint32_t> stacked;
  orvix::be<float> floor;
  orvix::be<float> ceiling;
  orvix::be<uint32_t> above;  // ids, kSoundGeometryNoId for none
  orvix::be<uint32_t> below;
};
static_assert(offsetof(SoundGeometryDesc, anchors) == 16 && offsetof(SoundGeometryDesc, stacked) == 28);
static_assert(offsetof(SoundGeometryDesc, above) == 40 && sizeof(SoundGeometryDesc) == 48);

// A counted array of n records of size bytes from the engine heap (the count in the word in
// front): its first record, or 0 when it cannot be had or its size does not fit 32 bits.
uint32_t SoundCountedArrayNew(uint32_t n, uint32_t size);

// An empty geometry in the 196-byte block: no nodes, links or outlines, valid, a map without lines.
uint32_t SoundGeometryCreate(uint32_t block);
// Fills the geometry from the description against the list of listed geometries: 1, or 0
// (logged) with what was built left for SoundGeometryDestroy. Refused: no id or an id in use,
// more nodes or links than the bounds,
// a link or outline naming a node outside the nodes, an outline without nodes, a stack link that
// would close a ring, and storage that cannot be had.
uint32_t SoundGeometryInit(uint32_t geometry, uint32_t desc, uint32_t list);

// The preparation passes the initialiser runs before the wall index is built.
// 1 when every link has both nodes and they carry different indices, else 0; the number that
// do goes to good when it is given.
uint32_t SoundLinksCheck(uint32_t geometry, uint32_t* good);
// The links that pass the check, good of them in their order, in a new array in place of the
// old: 1, or 0 with the links unchanged when no array can be had.
uint32_t SoundLinksCompact(uint32_t geometry, uint32_t good);
// Compacts the links when some fail the check, then moves every outline vertex at which the
// outline runs straight on one nudge step sideways (a closed outline's first vertex too, an open
// one's ends never) and refreshes the moved outline's box. 0 when the compaction failed.
uint32_t SoundGeometryPrepare(uint32_t geometry);

}  // namespace tarn::sound
