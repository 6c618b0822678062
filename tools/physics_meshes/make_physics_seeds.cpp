// Writes the fuzz seeds of the cooked mesh reader (cooked_mesh_fuzz: a type byte, bit 0 convex,
// then the stream), of the material loaders (material_loaders_fuzz: the selector byte, the id
// count, the ids, the block) and of the shape list loader (shape_list_load_fuzz: the block) into
// the corpus folder given.
//   make_physics_seeds tools/fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/physics_meshes/cooked_mesh_writer.h"
#include "tools/level_records/param_record_writer.h"
#include "tools/physics_meshes/material_entry_writer.h"

namespace {

using namespace tarn::tools;

// Makes the folder on every call, since opening the file would not create it. The first byte is
// passed apart from the rest because the mesh and material seeds put a selector there that is not
// part of the stream.
bool Write(const std::filesystem::path& folder, const std::string& name, uint8_t first,
           const std::vector<uint8_t>& rest) {
  std::filesystem::create_directories(folder);
  std::ofstream f(folder / name, std::ios::binary);
  f.put(char(first));
  f.write(reinterpret_cast<const char*>(rest.data()), std::streamsize(rest.size()));
  return bool(f);
}

// The count is one byte, so at most 255 ids fit. Without ids the payload simply follows a 0 byte.
std::vector<uint8_t> Ids(const std::vector<uint32_t>& ids, const std::vector<uint8_t>& payload) {
  StoredBytes b;
  b.U8(uint8_t(ids.size()));
  for (uint32_t id : ids) b.U32(id);
  b.bytes.insert(b.bytes.end(), payload.begin(), payload.end());
  return b.bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_physics_seeds <corpus folder>\n");
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  const std::filesystem::path meshes = corpus / "cooked_mesh_fuzz";
  CookedTriangleMesh le = CookedSquare(0.5f, 0.0f);
  // Neither width flag is set, so the indices take four bytes each, and both optional per-triangle
  // tables are present.
  le.flags = CookedMeshFlag::kMaterials | CookedMeshFlag::kFaceRemap;
  CookedTriangleMesh be = CookedSquare(0.5f, 0.0f);
  be.little = false;
  // The nested model has the opposite order to the stream around it, so a reader must switch at
  // the inner tag.
  be.model_little = true;
  be.flags = CookedMeshFlag::kWordIndices;
  be.convex_parts = 2;
  // Above 255, which makes the flat part entries two bytes wide instead of one.
  be.flat_parts = 300;
  be.mass = 3.0f;
  CookedConvexMesh hull = CookedUnitCube();
  CookedConvexMesh mapped = CookedUnitCube();
  // Brings the cube to 34 vertices; the added ones all lie at its centre and leave its hull
  // unchanged.
  for (int i = 0; i < 26; ++i) mapped.vertices.insert(mapped.vertices.end(), {0.5f, 0.5f, 0.5f});
  mapped.support_map = true;
  // What the kit refuses: a square far past its range, a hull of one point repeated.
  const CookedTriangleMesh huge = CookedSquare(1.0e10f, 0.0f);
  CookedConvexMesh point;
  for (int i = 0; i < 8; ++i) point.vertices.insert(point.vertices.end(), {0.5f, 0.5f, 0.5f});
  // The byte after each name must match the writer used, 0 for triangles and 1 for convex. The
  // chain stops at the first write that fails, and the later groups are then skipped too through
  // ok.
  bool ok = Write(meshes, "triangle_mesh_le", 0, WriteCookedTriangleMesh(le)) &&
            Write(meshes, "triangle_mesh_be_words", 0, WriteCookedTriangleMesh(be)) &&
            Write(meshes, "convex_mesh_v2", 1, WriteCookedConvexMesh(hull)) &&
            Write(meshes, "convex_mesh_support_map", 1, WriteCookedConvexMesh(mapped)) &&
            Write(meshes, "triangle_mesh_past_the_range", 0, WriteCookedTriangleMesh(huge)) &&
            Write(meshes, "convex_mesh_of_one_point", 1, WriteCookedConvexMesh(point));

  const std::filesystem::path materials = corpus / "material_loaders_fuzz";
  StoredBytes physical;
  for (float f : {0.6f, 0.7f}) physical.F32(f);
  physical.U16(0x3800);
  physical.U16(0);
  for (float f : {5.0f, 1.0f}) physical.F32(f);
  // Sets the payload to the stored size for index 0, the same number that WriteMaterialEntry gets
  // for this entry below, and fills what the fields leave with zeros.
  physical.bytes.resize(kStoredMaterialPayload[0], 0);
  StoredBytes filter;
  filter.U64(0x0000000A0000000Bull);
  filter.U64(0xFFFFFFFF00000001ull);
  // Seeds with selector 0 have an id count of 0 and one entry block. Those with selector 1 are the
  // reverse, ids and no block; the first list names 0x10 twice and has 0xFFFFFFFF as its hole.
  ok = ok && Write(materials, "physical_entry", 0, Ids({}, WriteMaterialEntry(0x1234, 0, physical.bytes))) &&
       Write(materials, "filter_entry", 0, Ids({}, WriteMaterialEntry(5, 3, filter.bytes))) &&
       Write(materials, "block_entry", 0, Ids({}, WriteMaterialEntry(9, 5, std::vector<uint8_t>(48, 2)))) &&
       Write(materials, "list_with_hole", 1, Ids({0x10, 0xFFFFFFFF, 0x13, 0x11, 0x10}, {})) &&
       Write(materials, "list_of_unknown_ids", 1, Ids({0x55, 0x17, 0x100}, {}));

  const std::filesystem::path shapes = corpus / "shape_list_load_fuzz";
  ShapeListEntryDesc sphere;
  sphere.kind = 2;
  sphere.flags = 0x0004 | 0x0008;  // per instance, on a node
  sphere.node = 2;
  sphere.volume[3] = 0.5f;
  ShapeListEntryDesc capsule;
  capsule.kind = 5;
  capsule.flags = 0x0001;  // swept between two nodes
  capsule.node2 = 1;
  capsule.volume[5] = 2.0f;
  capsule.volume[6] = 0.25f;
  ShapeListDesc boxes;
  // The empty optional is the hole, placed between filled slots so that entries follow it.
  boxes.slots = {BoxShapeEntry({-1, -1, -1}, {1, 1, 1}), std::nullopt, sphere, capsule};
  ShapeListDesc packed;
  packed.slots = {sphere, BoxShapeEntry({0, 0, 0}, {2, 1, 1})};
  packed.packed_count = 0xFF;  // claims more slots than the list has
  ShapeListDesc none;
  // This loader's input has no selector, so the block's own first byte is handed to Write as the
  // leading one and the file equals the block.
  const auto write_list = [&](const std::string& name, const ShapeListDesc& d) {
    const MaterialStream s = WriteShapeList(d);
    // Guards the access to byte 0 and the range that starts after it; an empty stream counts as a
    // failed seed.
    if (s.bytes.empty()) return false;
    return Write(shapes, name, s.bytes[0], std::vector<uint8_t>(s.bytes.begin() + 1, s.bytes.end()));
  };
  ok = ok && write_list("kinds_and_a_hole", boxes) && write_list("packed_past_the_slots", packed) &&
       write_list("empty", none);
  // Seeds written before the failure stay in the folder.
  if (!ok) {
    std::fprintf(stderr, "make_physics_seeds: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
