// What the scene draws draw: entries (render objects) with their mesh sets and weight records,
// meshes with vertex and index buffers and blend streams, the materials of their elements, the
// renderer's pass material and the device record's vertex-declaration table. Everything is made
// through the render core's and the mesh code's own routines, on whatever fixture supplies the
// game heap and the console library (the render device fixture, or the Metal plug-in's).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/math/types.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/pose_record.h"
#include "game/render/shader_records.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/draw_key.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/mesh_set.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "game/scene/weight_record.h"
#include "game/types/vertex_stream_set.h"
#include "orvix/console/graphics.h"

namespace tarn::scene::test {

struct ElementDesc {
  uint16_t first_index = 0;
  uint16_t primitive_count = 1;
  uint8_t primitive_type = PrimitiveType::kTriangleList;
  uint8_t material = 0;                // the part's material slot
  std::vector<uint8_t> palette = {};   // slot bytes of the palette list
  bool has_palette = false;
};

// Consecutive elements from index 0 of the given primitive counts, as the mesh loader lays them.
inline std::vector<ElementDesc> Contiguous(const std::vector<uint16_t>& counts, uint8_t material = 0) {
  std::vector<ElementDesc> out;
  uint16_t first = 0;
  for (uint16_t n : counts) {
    out.push_back({.first_index = first, .primitive_count = n, .material = material});
    first = uint16_t(first + 3 * n);
  }
  return out;
}

struct MaterialDesc {
  uint8_t flags_byte = 0;                // kAlphaTested / kBlended of the draw code
  std::optional<uint32_t> state56 = std::nullopt;   // the first binding (state 56) and its value
  std::optional<uint32_t> state100 = std::nullopt;  // a later binding of state 100
  uint32_t resource = 0;                 // registered resource, or 0
};

class SceneDrawBuilder {
 public:
  template <typename T>
  static T& At(uint32_t address) {
    return core::GuestRef<T>(address);
  }
  static uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  static uint32_t Buffer(uint32_t record) { return record == 0 ? 0 : uint32_t(At<render::GpuBufferRecord>(record).resource); }
  static MeshResource& R(uint32_t mesh) { return At<MeshResource>(mesh); }
  static SubMesh& Sub(uint32_t mesh, uint32_t i) { return At<SubMesh>(SubMeshAddress(mesh, i)); }

  // A mesh of the elements, with a vertex buffer of vertex_count vertices of the stride and an
  // index buffer big enough for every element's indices.
  static uint32_t NewMesh(const std::vector<ElementDesc>& elements, uint32_t flags = 0, uint8_t format = 0,
                          uint8_t stride = kFloatVertexStride, uint16_t vertex_count = 4) {
    const uint32_t mesh = AllocZeroedBlock(uint8_t(elements.size()));
    EXPECT_NE(mesh, 0u);
    uint32_t indices = 3;
    for (uint32_t i = 0; i < elements.size(); ++i) {
      const ElementDesc& e = elements[i];
      SubMesh& s = Sub(mesh, i);
      s.first_index = e.first_index;
      s.primitive_count = e.primitive_count;
      s.primitive_type = e.primitive_type;
      s.object_slot = e.material;
      s.vertex_count = vertex_count;
      indices = std::max(indices, uint32_t(e.first_index) + 3u * e.primitive_count);
      if (e.has_palette) {
        const uint32_t blob = Zeroed(uint32_t(kSubMeshBlobHeaderSize + e.palette.size()));
        At<SubMeshBlob>(blob).length = uint8_t(e.palette.size());
        for (uint32_t b = 0; b < e.palette.size(); ++b) At<uint8_t>(blob + kSubMeshBlobHeaderSize + b) = e.palette[b];
        SubMeshBlobAssign(SubMeshAddress(mesh, i), blob);
      }
    }
    R(mesh).flags = flags;
    R(mesh).vertex_format = format;
    R(mesh).vertex_stride = stride;
    MeshVertexBufferAssign(mesh, MeshVertexBufferCreate(uint32_t(vertex_count) * stride), vertex_count);
    MeshResourceSetIndexBuffer(mesh, MeshIndexBufferCreate(indices));
    // Index i is i: a draw's first index value is where it starts.
    const uint32_t buffer = Buffer(R(mesh).index_buffer);
    const uint32_t data = orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0);
    if (data != 0) {
      for (uint32_t i = 0; i < indices; ++i) At<orvix::be<uint16_t>>(data + 2 * i) = uint16_t(i);
      orvix::console::GpuIndexBufferUnlock(buffer);
    }
    R(mesh).ref_count = 1;  // the test's own
    return mesh;
  }
  // Gives the mesh blend data: n blocks of v positions, block k at byte offset k × v × 12.
  static uint32_t AddBlendStreams(uint32_t mesh, uint8_t n, uint16_t v = 4) {
    const uint32_t set = types::VertexStreamSetCreate(n, v);
    EXPECT_NE(set, 0u);
    for (uint32_t k = 0; k < n; ++k) {
      At<types::VertexStream>(set + types::kVertexStreamSetHeader + 8 * k).offset = k * v * types::kStreamPositionBytes;
    }
    R(mesh).stream_set = set;
    R(mesh).flags = R(mesh).flags | MeshResourceFlags::kStreamSet;
    return set;
  }

  static uint32_t NewMaterial(const MaterialDesc& d = {}) {
    const uint32_t set = render::MaterialSetCreate(1);
    EXPECT_NE(set, 0u);
    render::MaterialSet& m = At<render::MaterialSet>(set);
    m.flags_byte = d.flags_byte;
    m.count = 1;  // the test's own
    m.resource = d.resource;
    const uint32_t record = render::MaterialSetRecord(set, 0);
    const uint8_t bindings = uint8_t(d.state56.has_value()) + uint8_t(d.state100.has_value());
    if (bindings != 0) render::MaterialBindingsResize(record, bindings);
    auto* b = &At<render::RenderStateBinding>(At<render::MaterialRecord>(record).bindings);
    if (d.state56) *b++ = {render::kRenderState56, *d.state56};
    if (d.state100) *b = {100, *d.state100};
    return set;
  }
  // Adds a stage of the sampler, addressing set, filter and extra bytes to the material's record 0.
  static render::MaterialStage& AddStage(uint32_t material, uint8_t sampler, uint8_t addressing, uint8_t filter = 0,
                                         uint8_t extra = 0) {
    const uint32_t record = render::MaterialSetRecord(material, 0);
    const uint8_t n = At<render::MaterialRecord>(record).stage_count;
    render::MaterialStagesResize(record, uint8_t(n + 1));
    render::MaterialStage& s = At<render::MaterialStage>(At<render::MaterialRecord>(record).stages + 28u * n);
    s.sampler = sampler;
    s.addressing = addressing;
    s.filter = filter;
    s.extra = extra;
    return s;
  }

  // A render object of passes records whose programs are ready for every key: each of its passes
  // is let through by the batch code (DrawObjectBatches answers 1). The programs' shader records
  // are the given ones, or empty.
  static uint32_t ReadyObject(uint8_t passes, uint32_t shader_b = 0, uint32_t shader_a = 0) {
    const uint32_t set = render::MaterialSetCreate(passes);
    const uint32_t resource = render::RegisteredResourceCreate(0, 0);
    const uint32_t pair = render::BufferPairCreate();
    EXPECT_TRUE(set != 0 && resource != 0 && pair != 0);
    At<render::MaterialSet>(set).count = 1;
    At<render::MaterialSet>(set).resource = resource;
    At<render::BufferPairRecord>(pair).ref_count = 1;
    At<render::BufferPairRecord>(pair).shader_b = shader_b != 0 ? shader_b : Zeroed(sizeof(render::GpuBufferRecord));
    At<render::BufferPairRecord>(pair).shader_a = shader_a != 0 ? shader_a : Zeroed(sizeof(render::GpuBufferRecord));
    for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
      const uint32_t graph = render::MaterialGraphAddress(resource, level);
      At<render::MaterialGraph>(graph).build_lock = 1;
      for (uint32_t key = 0; key < render::kTransformClasses * 16 * render::kLightingKinds; ++key) {
        const uint32_t entry = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
        EXPECT_NE(entry, 0u);
        At<render::VariantEntry>(entry).pair = pair;
        At<render::BufferPairRecord>(pair).ref_count = uint16_t(At<render::BufferPairRecord>(pair).ref_count + 1);
      }
    }
    return set;
  }

  // A mesh set of parts_per_variant parts in each of variants variants, all empty.
  static uint32_t NewMeshSet(uint8_t parts_per_variant, uint16_t variants = 1) {
    const uint32_t set = render::MeshSetCreate(parts_per_variant, variants);
    EXPECT_NE(set, 0u);
    At<MeshSet>(set).ref_count = 1;  // the test's own
    return set;
  }
  // Puts the mesh and its materials into part index of the set.
  static uint32_t SetPart(uint32_t set, uint32_t index, uint32_t mesh, const std::vector<uint32_t>& materials,
                          uint8_t part_flags = 0) {
    const uint32_t part = MeshPartAddress(set, index);
    At<MeshPart>(part).resource = mesh;
    if (mesh != 0) core::RefCounted16Add(mesh);
    RefObjectArraySetSize(part, uint8_t(materials.size()));
    for (uint32_t j = 0; j < materials.size(); ++j) {
      At<orvix::be<uint32_t>>(At<MeshPart>(part).elements + 4 * j) = materials[j];
      core::RefCounted16Add(materials[j]);
    }
    At<MeshPart>(part).part_flags = part_flags;
    return part;
  }

  // A render object drawing the set with the flags and its own matrix (or, with kPositionOnly,
  // the matrix's translation).
  static uint32_t NewEntry(uint32_t set, uint32_t flags = 0, const math::Matrix44* m = nullptr) {
    const uint32_t entry = render::RenderObjectCreate();
    EXPECT_NE(entry, 0u);
    SceneEntry& e = At<SceneEntry>(entry);
    e.mesh_set = set;
    if (set != 0) core::RefCounted16Add(set);
    e.flags = flags;
    math::Matrix44 identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    const math::Matrix44& t = m != nullptr ? *m : identity;
    if ((flags & render::RenderObjectFlags::kPositionOnly) != 0) {
      const uint32_t p = Zeroed(12);
      for (uint32_t i = 0; i < 3; ++i) At<orvix::be<float>>(p + 4 * i) = float(t.m[3][i]);
      e.transform = p;
    } else {
      const uint32_t p = Zeroed(sizeof(math::Matrix44));
      At<math::Matrix44>(p) = t;
      e.transform = p;
    }
    return entry;
  }
  // The entry's weight record with palette_count palette matrices (element i of matrix k holds
  // 100 + k + i / 100), node_count node matrices (200 + k + i / 100) and node weights (weight k
  // the given one, else 0), and the units given (blend records or slot runs).
  static uint32_t NewWeightRecord(uint32_t entry, uint8_t palette_count, uint8_t node_count,
                                  const std::vector<BlendRecord>& units = {},
                                  const std::vector<uint16_t>& weights = {}) {
    const uint32_t record = Zeroed(sizeof(WeightRecord));
    render::PoseNodeMatricesResize(record, palette_count);
    render::PosePartMatricesResize(record, node_count);
    render::PosePartWeightsResize(record, node_count);
    if (!units.empty()) render::PoseUnitsReserve(record, uint8_t(units.size()));
    WeightRecord& w = At<WeightRecord>(record);
    w.unit_count = uint8_t(units.size());
    for (uint32_t i = 0; i < units.size(); ++i) At<BlendRecord>(w.units + render::kPoseUnitSize * i) = units[i];
    FillMatrices(w.node_matrices, palette_count, 100.0f);
    FillMatrices(w.part_matrices, node_count, 200.0f);
    for (uint32_t k = 0; k < weights.size() && k < node_count; ++k) {
      At<render::WeightEntry>(w.part_weights + 4 * k).weight_product = weights[k];
    }
    At<SceneEntry>(entry).pose = record;
    return record;
  }
  static void FillMatrices(uint32_t at, uint8_t count, float base) {
    for (uint32_t k = 0; k < count && at != 0; ++k) {
      for (uint32_t i = 0; i < 16; ++i) At<orvix::be<float>>(at + 64 * k + 4 * i) = base + float(k) + float(i) / 100.0f;
    }
  }

  // A renderer record with a pass material of one record and identity view matrices.
  static uint32_t NewRenderer() {
    const uint32_t r = Zeroed(sizeof(render::SceneRenderer));
    render::SceneRenderer& s = At<render::SceneRenderer>(r);
    for (int i = 0; i < 4; ++i) {
      s.view_matrix.m[i][i] = 1.0f;
      s.camera_to_world.m[i][i] = 1.0f;
      s.projection_t.m[i][i] = 1.0f;
    }
    s.aspect = 1.0f;
    s.cur_opacity = 1.0f;
    s.pass_material = NewMaterial();
    return r;
  }

  // count vertex declarations of one position element in the device record's table.
  static void NewDeclarationTable(uint32_t record, uint16_t count) {
    const uint32_t table = Zeroed(4u * count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t elements = Zeroed(2 * sizeof(orvix::console::GpuVertexElement));
      At<orvix::console::GpuVertexElement>(elements + sizeof(orvix::console::GpuVertexElement)).stream =
          orvix::console::kGpuDeclarationEnd;
      At<orvix::be<uint32_t>>(table + 4 * i) = orvix::console::GpuCreateVertexDeclaration(elements);
      EXPECT_NE(uint32_t(At<orvix::be<uint32_t>>(table + 4 * i)), 0u);
    }
    At<render::DeviceRecord>(record).vertex_declarations = table;
    At<render::DeviceRecord>(record).vertex_declaration_count = count;
  }
  static uint32_t Declaration(uint32_t record, uint32_t i) {
    return At<orvix::be<uint32_t>>(At<render::DeviceRecord>(record).vertex_declarations + 4 * i);
  }
};

}  // namespace tarn::scene::test
