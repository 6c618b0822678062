/*
 * Flattens a geometry held in guest memory into one contiguous image that SoundGeometryLoad can
 * read back. The size is computed first, and the write accepts only a buffer of exactly that size;
 * the sections then follow one another behind the header as nodes, outlines, links and pairs.
 * Guest addresses are replaced by array indices or geometry ids, since addresses mean nothing once
 * the image is stored. One running offset places each section and is recorded in the header.
 */
#include "game/sound/apib/sound_geometry_image.h"

#include <bit>
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/api_a/sound_version.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

// Floats travel as their raw bits, so a value comes back from the image unchanged.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// A node's place in the geometry's node array.
uint32_t NodeIndex(const PathRegion& g, uint32_t node) { return (node - uint32_t(g.nodes)) / uint32_t(sizeof(PathNode)); }

uint32_t LinkedId(uint32_t geometry) {
  return geometry == 0 ? kSoundImageNoGeometry : uint32_t(GuestRef<PathRegion>(geometry).id);
}

template <typename Record>
Record& ImageRecord(uint32_t buffer, uint32_t offset, uint32_t i) {
  return GuestRef<Record>(buffer + offset + i * uint32_t(sizeof(Record)));
}

void WriteHeader(const PathRegion& g, uint32_t header) {
  SoundGeometryImageHeader& h = GuestRef<SoundGeometryImageHeader>(header);
  std::memcpy(h.magic.bytes, kSoundImageMagic, sizeof(kSoundImageMagic));
  h.id = g.id;
  {
    // SoundVersionGet writes through guest addresses, so the three words need guest memory; the
    // frame gives it back at the end of the block.
    bridge::GuestStackFrame frame;
    const uint32_t version = frame.Allocate(12);
    SoundVersionGet(version, version + 4, version + 8);
    for (uint32_t i = 0; i < 3; ++i) h.version[i] = uint32_t(GuestRef<be<uint32_t>>(version + 4 * i));
  }
  h.stacked = g.stacked;
  h.floor = Bits(g.floor);
  h.ceiling = Bits(g.ceiling);
  h.above = LinkedId(g.above);
  h.below = LinkedId(g.below);
}

}  // namespace

// The products are taken in 64 bits because large counts would wrap in 32. Four nodes, one outline
// and four links take 72 + 64 + 12 + 80 = 228 bytes before the pair table.
uint64_t SoundGeometryImageBytes(uint32_t nodes, uint32_t anchors, uint32_t links, uint32_t order) {
  return sizeof(SoundGeometryImageHeader) + uint64_t(nodes) * sizeof(SoundImageNode) +
         uint64_t(anchors) * sizeof(SoundImageAnchor) + uint64_t(links) * sizeof(SoundImageLink) +
         SoundPairTableElements(order) * sizeof(SoundImagePair);
}

uint32_t SoundGeometryImageSize(uint32_t, uint32_t geometry) {
  if (geometry == 0) return 0;
  const PathRegion& g = GuestRef<PathRegion>(geometry);
  const uint64_t bytes = SoundGeometryImageBytes(g.node_count, g.polygons.count, g.link_count, g.pair_table.order);
  return bytes > UINT32_MAX ? 0 : uint32_t(bytes);
}

uint32_t SoundGeometryWrite(uint32_t engine, uint32_t geometry, uint32_t buffer, uint32_t size) {
  if (geometry == 0 || buffer == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "geometry image: no geometry or no buffer");
    return 0;
  }
  const uint32_t expected = SoundGeometryImageSize(engine, geometry);
  // The exact match also bounds the writes below, which advance by the same counts and record
  // sizes.
  if (expected == 0 || size != expected) {
    ORVIX_LOG_WARN(orvix::log::core(), "geometry image of {:08X}: {} bytes given, {} needed", geometry, size, expected);
    return 0;
  }
  const PathRegion& g = GuestRef<PathRegion>(geometry);
  orvix::console::GuestMemset(buffer, 0, size);
  bridge::GuestStackFrame frame;
  const uint32_t header = frame.Allocate(sizeof(SoundGeometryImageHeader));
  orvix::console::GuestMemset(header, 0, sizeof(SoundGeometryImageHeader));
  WriteHeader(g, header);
  SoundGeometryImageHeader& h = GuestRef<SoundGeometryImageHeader>(header);

  uint32_t offset = sizeof(SoundGeometryImageHeader);
  const uint32_t nodes = g.node_count;
  h.node_count = nodes;
  h.node_offset = offset;
  for (uint32_t i = 0; i < nodes; ++i) {
    const PathNode& n = GuestRef<PathNode>(g.nodes + i * uint32_t(sizeof(PathNode)));
    SoundImageNode& r = ImageRecord<SoundImageNode>(buffer, offset, i);
    r.x = Bits(n.x);
    r.y = Bits(n.y);
    r.word = n.description_word;
    r.value = Bits(n.description_float);
  }
  // With four nodes the outlines start at 72 + 4 * 16 = 136; the loader refuses an image whose
  // sections are not packed this way.
  offset += nodes * uint32_t(sizeof(SoundImageNode));

  const uint32_t anchors = g.polygons.count;
  h.anchor_count = anchors;
  h.anchor_offset = offset;
  for (uint32_t i = 0; i < anchors; ++i) {
    const PathPolygon& p = GuestRef<PathPolygon>(GuestRef<be<uint32_t>>(g.polygons.data + 4 * i));
    SoundImageAnchor& r = ImageRecord<SoundImageAnchor>(buffer, offset, i);
    r.closed = p.closed;
    // The corner's address becomes its index: the third node of the array is stored as 2.
    r.first_node = NodeIndex(g, p.first_corner);
    r.node_count = p.corner_count;
  }
  offset += anchors * uint32_t(sizeof(SoundImageAnchor));

  const uint32_t links = g.link_count;
  h.link_count = links;
  h.link_offset = offset;
  for (uint32_t i = 0; i < links; ++i) {
    const SoundLink& l = GuestRef<SoundLink>(g.links + i * uint32_t(sizeof(SoundLink)));
    SoundImageLink& r = ImageRecord<SoundImageLink>(buffer, offset, i);
    r.value = Bits(l.value);
    r.id = uint32_t(int32_t(l.id));
    r.last = l.last;
    r.node_b = NodeIndex(g, l.b);
    r.node_a = NodeIndex(g, l.a);
  }
  offset += links * uint32_t(sizeof(SoundImageLink));

  const uint32_t pairs = uint32_t(SoundPairTableElements(g.pair_table.order));
  h.pair_count = pairs;
  h.pair_offset = offset;
  const uint32_t storage = g.pair_table.storage;
  // Without storage the section keeps its counted length and the zeros from the clearing above.
  for (uint32_t i = 0; storage != 0 && i < pairs; ++i) {
    SoundImagePair& r = ImageRecord<SoundImagePair>(buffer, offset, i);
    for (uint32_t k = 0; k < 3; ++k) r.words[k] = uint32_t(GuestRef<be<uint32_t>>(storage + 12 * i + 4 * k));
  }

  // The header is built in the frame and copied last, so until every section is written the buffer
  // starts with zeros, which the loader's magic check refuses.
  GuestRef<SoundGeometryImageHeader>(buffer) = SoundGeometryImageHeader(h);
  return 1;
}

}  // namespace tarn::sound
