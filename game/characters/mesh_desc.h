// The mesh description of the character side's physics set-up (116 bytes, game heap): a vertex
// array, a face array with one vector per face, a list of 16-byte records (physics::List16), two
// 64-bit values and one bound object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

struct MeshVertex {
  be<uint32_t> words[3];  // floats
};
static_assert(sizeof(MeshVertex) == 12);

struct MeshFace {
  be<uint16_t> values[4];
};
static_assert(sizeof(MeshFace) == 8);

inline constexpr uint8_t kMeshNoByte3 = 0xFF;
inline constexpr uint64_t kMeshValueBUnset = ~uint64_t(0);

struct MeshDesc {
  be<uint16_t> word0;
  uint8_t byte2;
  uint8_t byte3;  // kMeshNoByte3 when the data has none
  be<uint16_t> vertex_count;
  be<uint16_t> face_count;
  uint8_t flag_a;  // 0 or 1
  uint8_t flag_b;  // 0 or 1
  uint8_t pad10[2];
  be<uint32_t> vertices;      // vertex_count MeshVertex
  be<uint32_t> faces;         // face_count MeshFace
  be<uint32_t> face_vectors;  // face_count MeshVertex
  be<uint32_t> word24;
  be<uint32_t> list;    // physics::List16
  be<uint32_t> object;  // bound by id
  uint8_t bytes36[64];
  be<uint64_t> value_a;
  be<uint64_t> value_b;  // kMeshValueBUnset at reset
};
static_assert(offsetof(MeshDesc, vertex_count) == 4 && offsetof(MeshDesc, flag_a) == 8);
static_assert(offsetof(MeshDesc, vertices) == 12 && offsetof(MeshDesc, face_vectors) == 20);
static_assert(offsetof(MeshDesc, list) == 28 && offsetof(MeshDesc, object) == 32);
static_assert(offsetof(MeshDesc, value_a) == 100 && offsetof(MeshDesc, value_b) == 108 && sizeof(MeshDesc) == 116);

// Clears the counts, bytes, arrays (without freeing them) and the object, sets byte3 and value_b
// to their unset values, and gives the description a fresh empty list, freeing the one it held.
// False when the heap has no room for the list (list 0).
bool MeshDescReset(uint32_t desc);

// Binds the object word by id with the description
// as the binding's argument: true when bound (or pending), else the word is 0. A description that
// holds an object already is refused (logged): its release is its owner's.
bool MeshDescBindObject(uint32_t desc, uint32_t id);

// Frees the arrays, the list and the description; the bound object is not released.
void MeshDescFree(uint32_t desc);

}  // namespace tarn::characters
