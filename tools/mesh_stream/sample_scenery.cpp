#include "tools/mesh_stream/sample_scenery.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "game/scene/meshgroups/packed_direction.h"

namespace tarn::tools {

namespace {

// A quantised position is signed components about the centre of the mesh's box, each times the
// vertex's own scale and the box's largest half extent over 32767 squared: with the whole scale, a
// component of 32767 lies that half extent from the centre.
constexpr float kQuantisedFull = 32767.0f;

struct Corner {
  float p[3];
  float uv[2];
};
// A face: its four corners (counter-clockwise seen from outside), its outward normal.
struct Face {
  Corner c[4];
  float normal[3];
};

// The 64-byte vertex's fields (16 words): position, uv, a skinned vertex's blend (four words, 0 in
// the others), colour, normal, tangent.
constexpr size_t kFloatUvField = 3, kFloatColourField = 9, kFloatNormalField = 10;
// The 32-byte vertex's fields: four 16-bit position fields, the uv as two 16-bit floats and two
// unused halves, two more halves, then the colour word and the two direction words (the normal
// first).
constexpr size_t kQuantisedUvField = 4, kQuantisedColourField = 10, kQuantisedNormalField = 11;
constexpr uint32_t kWhiteVertex = 0xFFFFFFFF;

uint32_t QuantisedComponent(float p, float centre, float half_extent) {
  return uint32_t(uint16_t(int16_t(std::lround((p - centre) / half_extent * kQuantisedFull))));
}

// A unit direction in the packed direction word: each component times its field's largest value.
uint32_t PackedDirection(const float (&d)[3]) {
  uint32_t word = 0;
  for (int k = 0; k < 3; ++k) {
    const scene::PackedDirectionField f = scene::kPackedDirectionFields[k];
    const float largest = float((1 << (f.width - 1)) - 1);
    word |= (uint32_t(int32_t(std::lround(d[k] * largest))) & ((1u << f.width) - 1)) << f.shift;
  }
  return word;
}

// The IEEE half of a float in [0, 65504): rounded to the nearest, subnormals flushed to 0.
uint16_t HalfOf(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint32_t sign = (bits >> 16) & 0x8000;
  const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
  if (exponent <= 0) return uint16_t(sign);
  const uint32_t mantissa = bits & 0x7FFFFF;
  const uint32_t half = sign | uint32_t(exponent) << 10 | mantissa >> 13;
  return uint16_t(half + ((mantissa >> 12) & 1));
}

// The mesh of the faces, 4 vertices and 2 triangles a face, in the layout the flags choose.
MeshResourceDesc FacesMesh(const std::vector<Face>& faces, uint32_t flags, const std::array<float, 6>& box) {
  MeshResourceDesc mesh;
  mesh.flags = flags;
  const bool quantised = (flags & MeshBlockFlags::kQuantised) != 0;
  float centre[3], half_extent = 0.0f;
  for (int k = 0; k < 3; ++k) {
    centre[k] = 0.5f * (box[k] + box[3 + k]);
    half_extent = std::max(half_extent, 0.5f * (box[3 + k] - box[k]));
  }
  for (const Face& f : faces) {
    const auto first = uint16_t(mesh.vertices.size());
    for (const Corner& c : f.c) {
      std::vector<uint32_t> fields(MeshVertexFieldWidths(flags).size(), 0);
      if (quantised) {
        for (int k = 0; k < 3; ++k) fields[k] = QuantisedComponent(c.p[k], centre[k], half_extent);
        fields[3] = uint32_t(uint16_t(int16_t(kQuantisedFull)));  // the position's scale
        fields[kQuantisedUvField] = HalfOf(c.uv[0]);
        fields[kQuantisedUvField + 1] = HalfOf(c.uv[1]);
        fields[kQuantisedColourField] = kWhiteVertex;
        fields[kQuantisedNormalField] = PackedDirection(f.normal);
      } else {
        for (int k = 0; k < 3; ++k) fields[k] = std::bit_cast<uint32_t>(c.p[k]);
        for (int k = 0; k < 2; ++k) fields[kFloatUvField + k] = std::bit_cast<uint32_t>(c.uv[k]);
        fields[kFloatColourField] = kWhiteVertex;
        for (int k = 0; k < 3; ++k) fields[kFloatNormalField + k] = std::bit_cast<uint32_t>(f.normal[k]);
      }
      mesh.vertices.push_back(std::move(fields));
    }
    for (const int i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(uint16_t(first + i));
  }
  const auto vertices = uint16_t(mesh.vertices.size());
  mesh.sub_meshes = {{.first_vertex = 0, .vertex_count = vertices, .first_index = 0,
                      .primitive_count = uint16_t(mesh.indices.size() / 3), .primitive_code = 4, .object_slot = 0}};
  mesh.box = box;
  return mesh;
}

// A unit box from the origin, each face the whole texture. The faces a camera in front of the box
// and above it cannot see come first: drawn without a depth test, as the main view's world is
// today, the last face drawn over a pixel is the one it shows.
std::vector<Face> BoxFaces() {
  return {
      {{{{1, 1, 0}, {0, 0}}, {{0, 1, 0}, {1, 0}}, {{0, 1, 1}, {1, 1}}, {{1, 1, 1}, {0, 1}}}, {0, 1, 0}},   // back
      {{{{0, 1, 0}, {0, 0}}, {{1, 1, 0}, {1, 0}}, {{1, 0, 0}, {1, 1}}, {{0, 0, 0}, {0, 1}}}, {0, 0, -1}},  // bottom
      {{{{0, 1, 0}, {0, 0}}, {{0, 0, 0}, {1, 0}}, {{0, 0, 1}, {1, 1}}, {{0, 1, 1}, {0, 1}}}, {-1, 0, 0}},  // left
      {{{{1, 0, 0}, {0, 0}}, {{1, 1, 0}, {1, 0}}, {{1, 1, 1}, {1, 1}}, {{1, 0, 1}, {0, 1}}}, {1, 0, 0}},   // right
      {{{{0, 0, 0}, {0, 0}}, {{1, 0, 0}, {1, 0}}, {{1, 0, 1}, {1, 1}}, {{0, 0, 1}, {0, 1}}}, {0, -1, 0}},  // front
      {{{{0, 0, 1}, {0, 0}}, {{1, 0, 1}, {1, 0}}, {{1, 1, 1}, {1, 1}}, {{0, 1, 1}, {0, 1}}}, {0, 0, 1}},   // top
  };
}

// A rectangle seen from both sides: the face and its reverse.
std::vector<Face> TwoSided(const Face& f) {
  Face back{{f.c[3], f.c[2], f.c[1], f.c[0]}, {-f.normal[0], -f.normal[1], -f.normal[2]}};
  return {f, back};
}

}  // namespace

std::vector<MeshResourceDesc> SampleSceneryMeshes() {
  const std::array<float, 6> unit = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  return {FacesMesh(BoxFaces(), 0, unit), FacesMesh(BoxFaces(), MeshBlockFlags::kQuantised, unit)};
}

MeshResourceDesc SampleGroundMesh() {
  // Four quarters, each a face of half the tiles.
  constexpr float h = kSampleGroundMeshHalfSize, t = 0.5f * kSampleGroundTiles;
  std::vector<Face> quarters;
  for (const float x : {-h, 0.0f}) {
    for (const float y : {-h, 0.0f}) {
      quarters.push_back({{{{x, y, 0}, {0, 0}}, {{x + h, y, 0}, {t, 0}}, {{x + h, y + h, 0}, {t, t}}, {{x, y + h, 0}, {0, t}}},
                          {0, 0, 1}});
    }
  }
  return FacesMesh(quarters, 0, {-h, -h, 0.0f, h, h, 0.0f});
}

MeshResourceDesc SampleSkyMesh() {
  const float (&b)[4] = kSampleSkyRect;
  // Seen from the camera, looking along +y: the texture's first row at the top.
  const Face face{{{{b[0], 0, b[1]}, {0, 1}}, {{b[2], 0, b[1]}, {1, 1}}, {{b[2], 0, b[3]}, {1, 0}}, {{b[0], 0, b[3]}, {0, 0}}},
                  {0, -1, 0}};
  return FacesMesh(TwoSided(face), 0, {b[0], 0.0f, b[1], b[2], 0.0f, b[3]});
}

MeshResourceDesc SampleScreenMesh() {
  constexpr float w = kSampleScreenWidth, h = kSampleScreenHeight, z = kSampleScreenLift;
  // Upright, facing -y (the camera): the movie's first row at the top.
  const Face face{{{{0, 0, z}, {0, 1}}, {{w, 0, z}, {1, 1}}, {{w, 0, z + h}, {1, 0}}, {{0, 0, z + h}, {0, 0}}}, {0, -1, 0}};
  return FacesMesh(TwoSided(face), 0, {0.0f, 0.0f, z, w, 0.0f, z + h});
}

MeshResourceDesc SampleBoxMesh(const std::array<float, 6>& box) {
  std::vector<Face> faces = BoxFaces();
  for (Face& f : faces) {
    for (Corner& c : f.c) {
      for (int k = 0; k < 3; ++k) c.p[k] = box[k] + c.p[k] * (box[3 + k] - box[k]);
    }
  }
  return FacesMesh(faces, 0, box);
}

MeshResourceDesc SampleSkinnedBoxMesh(const std::array<float, 6>& box, const std::array<uint8_t, 2>& palette,
                                      float top_weight) {
  MeshResourceDesc mesh = SampleBoxMesh(box);
  for (std::vector<uint32_t>& v : mesh.vertices) {
    const bool top = std::bit_cast<float>(v[2]) == box[5];
    const float first = top ? top_weight : 0.0f;
    v[kSampleBlendWeightField] = std::bit_cast<uint32_t>(first);
    v[kSampleBlendWeightField + 1] = std::bit_cast<uint32_t>(1.0f - first);
    v[kSampleBlendSlotField] = std::bit_cast<uint32_t>(0.0f);
    v[kSampleBlendSlotField + 1] = std::bit_cast<uint32_t>(1.0f);
  }
  mesh.sub_meshes[0].blob = {palette[0], palette[1]};
  return mesh;
}

std::vector<SceneryPlacement> SampleSceneryPlacements() {
  return {
      {0, 10, 10}, {0, 14, 10}, {0, 10, 14}, {0, 15, 15},  // crates by the origin
      {1, 18, 6}, {1, 20.5f, 7}, {1, 19, 9.5f},            // stones, to the right
      {0, 800, 800},                                      // a crate on its own
  };
}

}  // namespace tarn::tools
