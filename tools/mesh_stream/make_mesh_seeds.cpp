// Writes the seeds of the mesh resource fuzz target into a folder: the reader byte (bits 6-7: 0 a
// mesh resource, 1 a mesh part, 2 a texture reference list; bits 0-5 the number of ids), the ids
// little-endian, then the block's bytes.
//   make_mesh_seeds tools/fuzz/corpus/mesh_resource_fuzz
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mesh_stream/mesh_resource_writer.h"

namespace {

using namespace tarn::tools;

// Leaves the low six bits free for the number of ids that WriteStreamSeed adds: reader 1 with the
// part's three ids starts its file with 0x43.
constexpr uint8_t kReaderShift = 6;

bool WriteSeed(const std::string& folder, const std::string& name, uint8_t reader, const MaterialStream& s) {
  return WriteStreamSeed(folder + "/" + name, uint8_t(reader << kReaderShift), s);
}

// Builds a mesh with one sub-mesh of one primitive, whatever the number of indices. The flags
// decide how many fields a vertex has: 16 without kQuantised, 13 with it, and 12 when
// kLayoutAlternate is set as well.
MeshResourceDesc Mesh(uint32_t flags, uint32_t vertices, std::vector<uint16_t> indices) {
  MeshResourceDesc d;
  d.flags = flags;
  const size_t fields = MeshVertexFieldWidths(flags).size();
  if ((flags & MeshBlockFlags::kNoVertexData) == 0) {
    // These are the bits of 1.0f. In a two-byte field PutField keeps the low half, which is 0, so
    // in quantised seeds the four-byte fields alone are non-zero.
    d.vertices.assign(vertices, std::vector<uint32_t>(fields, 0x3F800000));
  }
  d.indices = std::move(indices);
  d.box = {-1, -1, -1, 1, 1, 1};
  d.sub_meshes = {{.vertex_count = uint16_t(vertices), .primitive_count = 1, .object_slot = 1, .blob = {1, 2}}};
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_mesh_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Both flags are needed: WriteBody stores the aux tables when kExtended is set and vertex data
  // is absent.
  MeshResourceDesc aux = Mesh(MeshBlockFlags::kNoVertexData | MeshBlockFlags::kExtended, 0, {0, 1, 2});
  aux.aux.shorts = {{1, 2, 3}};
  aux.aux.pairs = {{4, 5}};
  aux.aux.longs = {{{6, 7, 8, 9}, 10}};
  MeshResourceDesc streams = Mesh(MeshBlockFlags::kStreamSet | MeshBlockFlags::kBoxExtra, 2, {0, 1, 1});
  streams.stream_set = {.positions = 2, .streams = {{7, {1, 2, 3, 4, 5, 6}}}};
  MeshPartDesc part{.resource_id = 0x500, .part_byte = 3, .element_ids = {0x600, 0x601}};
  // The chain stops at the first seed that cannot be written, so a failed run may leave the
  // earlier ones in the folder.
  const bool ok =
      WriteSeed(folder, "mesh-64-byte-two-vertices", 0, WriteMeshResource(Mesh(0, 2, {0, 1, 0}))) &&
      WriteSeed(folder, "mesh-32-byte-packed",
                0, WriteMeshResource(Mesh(MeshBlockFlags::kPacked | MeshBlockFlags::kQuantised | MeshBlockFlags::kFlagExtra, 3, {0, 1, 2}))) &&
      WriteSeed(folder, "mesh-32-byte-halves-five-indices",
                0, WriteMeshResource(Mesh(MeshBlockFlags::kQuantised | MeshBlockFlags::kLayoutAlternate, 3, {0, 1, 2, 2, 1}))) &&
      WriteSeed(folder, "mesh-no-vertices-aux-tables", 0, WriteMeshResource(aux)) &&
      WriteSeed(folder, "mesh-stream-set-box-extra", 0, WriteMeshResource(streams)) &&
      WriteSeed(folder, "part-two-objects", 1, WriteMeshPart(part)) &&
      WriteSeed(folder, "ref-list-three", 2, WriteResourceRefList({0x10, 0x11, 0x10}));
  if (!ok) std::fprintf(stderr, "make_mesh_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
