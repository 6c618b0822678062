/*
 * Stores a mesh in two stages: a plain head with the sub-mesh count, first word and flags, then a
 * body that is either appended as it is or compressed with zlib. The flags steer both stages and
 * the vertex layout; the stream and the big-endian vertex image take their fields from the same
 * width table, so they agree. Part records and reference lists do not depend on the mesh flags.
 */
#include "tools/mesh_stream/mesh_resource_writer.h"

#include "tools/data_archive/data_archive_writer.h"

namespace tarn::tools {
namespace {

constexpr uint32_t kFlagExtraBytes = 2;
constexpr uint32_t kBoxExtraBytes = 28;
constexpr uint8_t kAuxSkippedByte = 0;

// Keeps the low bytes of value, so 0x12345 in a two-byte field is stored as 0x2345. A width other
// than 1, 2 or 4 writes nothing.
void PutField(MaterialStream& s, uint32_t value, uint8_t width) {
  if (width == 1) s.U8(uint8_t(value));
  if (width == 2) s.U16(uint16_t(value));
  if (width == 4) s.U32(value);
}

void WriteSubMesh(MaterialStream& s, const MeshSubMeshDesc& m) {
  s.U16(m.first_vertex).U16(m.vertex_count).U16(m.first_index).U16(m.primitive_count);
  s.U8(m.primitive_code).U8(m.object_slot).U8(m.blob_length.value_or(uint8_t(m.blob.size())));
  for (const uint8_t b : m.blob) s.U8(b);
}

void WriteAux(MaterialStream& s, const MeshAuxDesc& a) {
  s.U8(kAuxSkippedByte);
  s.U32(a.count6.value_or(uint32_t(a.shorts.size())));
  s.U8(a.count8.value_or(uint8_t(a.pairs.size())));
  s.U8(a.count20.value_or(uint8_t(a.longs.size())));
  for (const auto& e : a.shorts) s.U16(e.first).U16(e.second).U8(e.byte4);
  for (const auto& e : a.pairs) s.U32(e.first).U32(e.second);
  // The indices exchange each pair: shorts {6, 7, 8, 9} are stored as 7, 6, 9, 8.
  for (const auto& e : a.longs) s.U16(e.shorts[1]).U16(e.shorts[0]).U16(e.shorts[3]).U16(e.shorts[2]).U32(e.word8);
}

// Everything after the flag word (and its extra bytes): what a packed block packs.
MaterialStream WriteBody(const MeshResourceDesc& m) {
  MaterialStream s;
  for (const MeshSubMeshDesc& sub : m.sub_meshes) WriteSubMesh(s, sub);
  // Governs the stride and vertex count, the vertices, the aux tables and the stream set. The
  // index count lies between the first two, which is why the condition is tested again after it.
  const bool vertices = (m.flags & MeshBlockFlags::kNoVertexData) == 0;
  if (vertices) {
    s.U8(m.stride.value_or(MeshVertexSize(m.flags)));
    s.U16(m.vertex_count.value_or(uint16_t(m.vertices.size())));
  }
  s.U32(m.index_count.value_or(uint32_t(m.indices.size())));
  if (vertices) {
    const std::vector<uint8_t> widths = MeshVertexFieldWidths(m.flags);
    for (const auto& v : m.vertices) {
      for (size_t i = 0; i < widths.size(); ++i) PutField(s, i < v.size() ? v[i] : 0, widths[i]);
    }
  }
  for (const uint16_t i : m.indices) s.U16(i);
  for (const float f : m.box) s.F32(f);
  if ((m.flags & MeshBlockFlags::kExtended) != 0 && !vertices) WriteAux(s, m.aux);
  if ((m.flags & MeshBlockFlags::kBoxExtra) != 0) {
    for (uint32_t i = 0; i < kBoxExtraBytes; ++i) s.U8(uint8_t(0xB0 + i));
  }
  if ((m.flags & MeshBlockFlags::kStreamSet) != 0 && vertices) {
    for (const uint8_t b : WriteVertexStreamSet(m.stream_set)) s.U8(b);
  }
  s.U8(m.mesh_byte);
  return s;
}

}  // namespace

// The widths add up to MeshVertexSize: 16 * 4 = 64, or 8 * 2 + 4 + 3 * 4 = 32, where the middle 4
// is one field or two. That split matters to MeshVerticesBigEndian, which reverses the bytes
// within each field.
std::vector<uint8_t> MeshVertexFieldWidths(uint32_t flags) {
  const bool alternate = (flags & MeshBlockFlags::kLayoutAlternate) != 0;
  if ((flags & MeshBlockFlags::kQuantised) == 0) return std::vector<uint8_t>(16, 4);
  std::vector<uint8_t> widths(8, 2);
  if (alternate) {
    widths.push_back(4);
  } else {
    widths.push_back(2);
    widths.push_back(2);
  }
  widths.insert(widths.end(), {4, 4, 4});
  return widths;
}

uint8_t MeshVertexSize(uint32_t flags) { return (flags & MeshBlockFlags::kQuantised) != 0 ? 32 : 64; }

MaterialStream WriteMeshResource(const MeshResourceDesc& m) {
  MaterialStream s;
  s.U8(m.sub_mesh_count.value_or(uint8_t(m.sub_meshes.size())));
  s.U32(m.first_word).U32(m.flags);
  if ((m.flags & MeshBlockFlags::kFlagExtra) != 0) {
    for (uint32_t i = 0; i < kFlagExtraBytes; ++i) s.U8(uint8_t(0xE0 + i));
  }
  // Built before the rest is written, as its size precedes the compressed bytes. The head stays
  // uncompressed because its flags say whether the body is packed.
  const MaterialStream body = WriteBody(m);
  if ((m.flags & MeshBlockFlags::kPacked) == 0) return s.Append(body);
  s.U32(m.unpacked_size.value_or(uint32_t(body.bytes.size())));
  for (const uint8_t b : ZlibCompress(body.bytes)) s.U8(b);
  return s;
}

std::vector<uint8_t> MeshVerticesBigEndian(const MeshResourceDesc& m) {
  const std::vector<uint8_t> widths = MeshVertexFieldWidths(m.flags);
  std::vector<uint8_t> out;
  for (const auto& v : m.vertices) {
    for (size_t i = 0; i < widths.size(); ++i) {
      const uint32_t value = i < v.size() ? v[i] : 0;
      for (int b = widths[i] - 1; b >= 0; --b) out.push_back(uint8_t(value >> (8 * b)));
    }
  }
  return out;
}

MaterialStream WriteMeshPart(const MeshPartDesc& p) {
  MaterialStream s;
  s.words.push_back(p.resource_id);
  s.U8(p.element_count.value_or(uint8_t(p.element_ids.size()))).U8(p.part_byte);
  s.words.insert(s.words.end(), p.element_ids.begin(), p.element_ids.end());
  return s;
}

MaterialStream WriteResourceRefList(const std::vector<uint32_t>& ids) {
  constexpr uint32_t kHeaderBytes = 8, kElementBytes = 4;
  MaterialStream s;
  // No count is stored; the length grows with the list, so three ids give 8 + 3 * 4 = 20 zero
  // bytes and three words.
  for (uint32_t i = 0; i < kHeaderBytes; ++i) s.U8(0);
  for (const uint32_t id : ids) {
    s.words.push_back(id);
    for (uint32_t i = 0; i < kElementBytes; ++i) s.U8(0);
  }
  return s;
}

}  // namespace tarn::tools
