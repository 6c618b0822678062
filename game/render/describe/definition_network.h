// The fixed network of definition objects that one typed field handler has processed into its
// work block: sixteen objects (and an optional seventeenth) joined by the values of a definition
// record, turned into shader source twice, and deleted again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The caller's work block: the regions that the two processing steps write, and the word that
// holds the optional object while it lives.
struct NetworkWorkBlock {
  uint8_t head[0x20008];
  char vertex_first[0xC0000];
  char vertex_second[0x40000];
  char pixel_first[0xC0000];
  char pixel_second[0x20000];
  orvix::be<uint32_t> extra_node;
};
static_assert(offsetof(NetworkWorkBlock, vertex_first) == 0x20008);
static_assert(offsetof(NetworkWorkBlock, vertex_second) == 0xE0008);
static_assert(offsetof(NetworkWorkBlock, pixel_first) == 0x120008);
static_assert(offsetof(NetworkWorkBlock, pixel_second) == 0x1E0008);
static_assert(offsetof(NetworkWorkBlock, extra_node) == 0x200008);

// The definition record's words that the network reads: triples are (source, source output,
// selector), as an input record begins.
inline constexpr uint32_t kNetworkRecordBytes = 252;

// Builds the network over the record reached from source (word +4, then its word +12: a material
// graph's root and its input links), runs ShaderSourceGenerate twice with the further words
// (variant slots 1 and 7 of the work block) and deletes the objects. 1 only when both generations
// succeeded; 0 (logged) also when the record cannot be read or the heap has no room.
uint32_t DefinitionNetworkBuild(uint32_t source, uint32_t block, uint32_t w5, uint32_t w6, uint32_t w7, uint32_t w8,
                                uint32_t w9);

}  // namespace tarn::render
