// The stored form of a geometry: a little-endian image of its nodes, outlines, links and pair
// table behind a 72-byte header, written into a buffer the game provides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::sound {

// A word of the image, least significant byte first, at any alignment.
struct SoundImageWord {
  uint8_t bytes[4];
  operator uint32_t() const {  // NOLINT: reads like the field
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  }
  SoundImageWord& operator=(uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) bytes[i] = uint8_t(v >> (8 * i));
    return *this;
  }
};
static_assert(sizeof(SoundImageWord) == 4 && alignof(SoundImageWord) == 1);

inline constexpr uint32_t kSoundImageNoGeometry = 0xFFFFFFFFu;
inline constexpr uint8_t kSoundImageMagic[4] = {'J', 'F', 'G', 0};

struct SoundGeometryImageHeader {
  SoundImageWord magic;
  SoundImageWord id;
  SoundImageWord version[3];
  SoundImageWord node_count;
  SoundImageWord node_offset;
  SoundImageWord anchor_count;
  SoundImageWord anchor_offset;
  SoundImageWord link_count;
  SoundImageWord link_offset;
  SoundImageWord pair_count;
  SoundImageWord pair_offset;
  SoundImageWord stacked;
  SoundImageWord floor;
  SoundImageWord ceiling;
  SoundImageWord above;  // the id of the geometry above, or kSoundImageNoGeometry
  SoundImageWord below;
};
static_assert(offsetof(SoundGeometryImageHeader, node_count) == 20 && offsetof(SoundGeometryImageHeader, node_offset) == 24);
static_assert(offsetof(SoundGeometryImageHeader, anchor_count) == 28 && offsetof(SoundGeometryImageHeader, link_count) == 36);
static_assert(offsetof(SoundGeometryImageHeader, pair_count) == 44 && offsetof(SoundGeometryImageHeader, pair_offset) == 48);
static_assert(offsetof(SoundGeometryImageHeader, stacked) == 52 && offsetof(SoundGeometryImageHeader, above) == 64);
static_assert(sizeof(SoundGeometryImageHeader) == 72);

struct SoundImageNode {
  SoundImageWord x, y, word, value;
};
struct SoundImageAnchor {
  SoundImageWord closed, first_node, node_count;
};
struct SoundImageLink {
  SoundImageWord value, id, last, node_b, node_a;
};
struct SoundImagePair {
  SoundImageWord words[3];
};
static_assert(sizeof(SoundImageNode) == 16 && sizeof(SoundImageAnchor) == 12);
static_assert(sizeof(SoundImageLink) == 20 && sizeof(SoundImagePair) == 12);

// The image's bytes for these counts and pair table order, in 64 bits.
uint64_t SoundGeometryImageBytes(uint32_t nodes, uint32_t anchors, uint32_t links, uint32_t order);
// The image size of the geometry; 0 for geometry 0 and for a geometry too large for a 32-bit size.
uint32_t SoundGeometryImageSize(uint32_t engine, uint32_t geometry);
// Writes the geometry's image into a buffer of exactly its image size: 1, or 0 (logged) with the
// buffer untouched.
uint32_t SoundGeometryWrite(uint32_t engine, uint32_t geometry, uint32_t buffer, uint32_t size);

}  // namespace tarn::sound

namespace tarn::sound {

// Builds a geometry from an image of exactly size bytes and lists it on the engine's geometries:
// the geometry, or 0 (logged) for an image that is refused or a geometry that cannot be built.
// The node, outline and link sections are decoded in place in the caller's buffer; its header
// and pair section are left as they are.
uint32_t SoundGeometryLoad(uint32_t engine, uint32_t image, uint32_t size);

}  // namespace tarn::sound
