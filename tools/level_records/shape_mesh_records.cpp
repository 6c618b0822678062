/*
 * Serialises shape and mesh descriptions field by field into a new stream. Optional parts are
 * announced by flag bits written before them, so the flags and the parts that follow must agree.
 * Mesh counts come from the vectors unless set by hand, and the items are written from the vectors
 * in both cases.
 */
#include "tools/level_records/shape_mesh_records.h"

namespace tarn::tools {

namespace {

constexpr uint8_t kMeshSkippedFlag = 0x01;
constexpr uint8_t kMeshByte3Flag = 0x02;
constexpr uint32_t kMeshGap = 2;
constexpr uint32_t kSkippedHead = 24;

void Zeros(MaterialStream& s, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) s.U8(0);
}

void U64(MaterialStream& s, uint64_t v) { s.U32(uint32_t(v)).U32(uint32_t(v >> 32)); }

void Vectors(MaterialStream& s, const std::vector<std::array<float, 3>>& vs) {
  for (const auto& v : vs) s.F32(v[0]).F32(v[1]).F32(v[2]);
}

}  // namespace

// Kinds from 6 up give 0 instead of reading past the table. WriteShapeDesc does not check its
// words against this number.
uint32_t ShapeDescKindWords(uint8_t kind) {
  constexpr uint32_t kWords[] = {3, 6, 4, 6, 19, 7};
  return kind < std::size(kWords) ? kWords[kind] : 0;
}

MaterialStream WriteShapeDesc(const ShapeDescRecord& d) {
  MaterialStream s;
  s.U16(d.flags).U8(d.kind).U8(d.variant);
  for (const float w : d.words) s.F32(w);
  s.U8(d.node);
  if ((d.flags & kShapeDescSweptFlag) != 0) s.U8(d.node2);
  s.U16(d.mass).U16(d.density);
  for (const uint16_t id : d.ids) s.U16(id);
  return s;
}

MaterialStream WriteMeshDesc(const MeshDescRecord& d) {
  MaterialStream s;
  s.U16(d.vertex_count ? *d.vertex_count : uint16_t(d.vertices.size()));
  Vectors(s, d.vertices);
  s.U16(d.face_count ? *d.face_count : uint16_t(d.faces.size()));
  for (const auto& f : d.faces) s.U16(f[0]).U16(f[1]).U16(f[2]).U16(f[3]);
  // The face vectors have no count of their own; they share the one written before the faces.
  Vectors(s, d.face_vectors);
  uint8_t flags = d.flags;
  if (d.skipped) flags |= kMeshSkippedFlag;
  if (d.byte3) flags |= kMeshByte3Flag;
  s.U8(flags).U8(d.byte2);
  Zeros(s, kMeshGap);
  if (d.skipped) {
    s.U32(d.skipped->k).U32(d.skipped->j);
    // With k = 2 and j = 3 this is 24 + 16 + 6 = 46 zero bytes. The 64-bit factors keep large
    // counts from wrapping.
    Zeros(s, kSkippedHead + 8ull * d.skipped->k + 2ull * d.skipped->j);
  }
  if (d.byte3) s.U8(*d.byte3);
  s.U16(d.record_count ? *d.record_count : uint16_t(d.records.size()));
  for (const auto& r : d.records) {
    for (const uint16_t v : r) s.U16(v);
  }
  U64(s, d.value_a);
  U64(s, d.value_b);
  s.words.push_back(d.object_id);
  return s;
}

}  // namespace tarn::tools
