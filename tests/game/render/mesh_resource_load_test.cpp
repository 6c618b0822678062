// Mesh resources written by the tool and loaded through the resource registry: the four layouts'
// vertex bytes and the indices in the graphics library's buffers as the tool's input made
// big-endian, the blocks without vertices (with and without auxiliary tables), skipped indices,
// packed payloads, stream sets, no sub-meshes, and the release that gives back the registry entry
// and the GPU memory; then the blocks that are refused and leave nothing behind, and every cut of
// four blocks and random changes to them.
#include "game/render/resources/mesh_resource_load.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "game/types/vertex_stream_set.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/mesh_stream/mesh_resource_writer.h"

namespace tarn::render {
namespace {

using tools::MeshBlockFlags;
using tools::MeshResourceDesc;
using tools::MeshSubMeshDesc;

constexpr uint32_t kMeshId = 0x500;  // of the first block

// Makes count vertices with one word per field of the layout that the flags choose. Field f of
// vertex v is 0x01020304 * (v + 1) + 0x11111111 * f, so field 2 of vertex 1 is 0x02040608 +
// 0x22222222 = 0x2426282A. The four bytes of that word differ, so a wrong byte order shows in the
// comparison.
std::vector<std::vector<uint32_t>> Vertices(uint32_t flags, uint32_t count) {
  const size_t fields = tools::MeshVertexFieldWidths(flags).size();
  std::vector<std::vector<uint32_t>> out(count);
  for (uint32_t v = 0; v < count; ++v) {
    for (size_t f = 0; f < fields; ++f) out[v].push_back(0x01020304u * (v + 1) + 0x11111111u * uint32_t(f));
  }
  return out;
}

class MeshResourceLoadTest : public tarn::test::DataArchiveTest {
 protected:
  // The base set-up has to come first because the handler table is reached through registry(). The
  // GPU memory count is shared state, so it is zeroed to make the later checks for exactly 0
  // independent of what ran before.
  void SetUp() override {
    DataArchiveTest::SetUp();
    DeviceLockStaticInit();
    *g_gpu_memory_count = 0;
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    // Ties the type that OpenStreams gives its entries to the loader under test. The handler is
    // passed as a guest address because the registry calls it from a table in guest memory.
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kMeshResourceType, TARN_GUEST_ADDRESS(MeshResourceLoadFromStream)));
  }
  // One archive of the blocks, the i-th under id kMeshId + i.
  bool OpenStreams(const std::vector<tools::MaterialStream>& streams) {
    tools::DataArchiveWriter w;
    for (uint32_t i = 0; i < streams.size(); ++i) {
      w.Add(kMeshId + i, kMeshResourceType, std::span<const uint32_t>(streams[i].words), streams[i].bytes);
    }
    return Open(w);
  }
  // Returns the guest address of the i-th mesh, or 0 both when the acquire is turned down and when
  // the load leaves the slot empty. The acquire only files the request; the slot may be read once
  // RegistryRunPending has carried it out. Load(2) asks for id 0x502.
  uint32_t Load(uint32_t i) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), kMeshId + i, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  // The summary record is itself a heap block, allocated before the measurement and freed after
  // the value has been read from it. Two results are therefore taken under the same conditions and
  // can be compared.
  uint32_t HeapUsed() {
    const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }
  scene::MeshResource& M(uint32_t mesh) { return At<scene::MeshResource>(mesh); }
  // Copies size bytes out of the graphics library's buffer behind a counted record. The flag picks
  // the lock and the matching unlock, and the copy must be finished before the unlock. Bytes are
  // returned in memory order, without any swap, so that callers can check the byte order
  // themselves.
  std::vector<uint8_t> BufferBytes(uint32_t record, uint32_t size, bool vertices) {
    const uint32_t buffer = At<GpuBufferRecord>(record).resource;
    const uint32_t data = vertices ? orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0)
                                   : orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0);
    std::vector<uint8_t> out(size);
    for (uint32_t i = 0; i < size; ++i) out[i] = At<uint8_t>(data + i);
    vertices ? orvix::console::GpuVertexBufferUnlock(buffer) : orvix::console::GpuIndexBufferUnlock(buffer);
    return out;
  }
  // The lookup gives an index, so 0 is a hit and only a negative result means that the mesh is
  // absent. The address is just searched for, which allows the call after the mesh has been
  // released.
  bool Registered(uint32_t mesh) { return core::DirectoryFindObject(dir(), mesh) >= 0; }
};

struct LoadCase {
  const char* name;
  MeshResourceDesc desc;
};

// Common description that the cases vary. With kNoVertexData no vertices are made and the count
// reaches only the first sub-mesh. That sub-mesh has a three-byte blob and the second names none,
// so both outcomes of the blob check are met.
MeshResourceDesc Mesh(uint32_t flags, uint32_t vertices, std::vector<uint16_t> indices) {
  MeshResourceDesc d;
  d.first_word = 0xC0FFEE01;
  d.flags = flags;
  if ((flags & MeshBlockFlags::kNoVertexData) == 0) d.vertices = Vertices(flags, vertices);
  d.indices = std::move(indices);
  d.box = {-1.0f, -2.0f, -3.0f, 4.0f, 5.0f, 6.5f};
  d.mesh_byte = 0x5A;
  d.sub_meshes = {{.first_vertex = 0, .vertex_count = uint16_t(vertices), .first_index = 0, .primitive_count = 1,
                   .primitive_code = 5, .object_slot = 2, .blob = {9, 8, 7}},
                  {.first_vertex = 1, .vertex_count = 1, .first_index = 3, .primitive_count = 0}};
  return d;
}

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases = {
      {"64-byte words", Mesh(0, 2, {0, 1, 2})},
      {"64-byte words, last one not read", Mesh(MeshBlockFlags::kLayoutAlternate, 2, {0, 1, 2})},
      {"32-byte layout of three vertices", Mesh(MeshBlockFlags::kQuantised, 3, {0, 1, 2})},
      {"32-byte layout, halves at 16", Mesh(MeshBlockFlags::kQuantised | MeshBlockFlags::kLayoutAlternate, 3, {2, 1, 0})},
      {"five indices", Mesh(MeshBlockFlags::kQuantised, 3, {4, 3, 0xFFFF, 1, 0x1234})},
      {"no vertex data", Mesh(MeshBlockFlags::kNoVertexData | MeshBlockFlags::kQuantised, 0, {7, 8, 9})},
      {"no vertex data with auxiliary tables",
       Mesh(MeshBlockFlags::kNoVertexData | MeshBlockFlags::kExtended, 0, {1, 2, 3})},
      {"indices skipped", Mesh(MeshBlockFlags::kExtended, 2, {0, 1, 2, 3, 4, 5})},
      {"packed", Mesh(MeshBlockFlags::kPacked | MeshBlockFlags::kQuantised | MeshBlockFlags::kFlagExtra, 3, {0, 2, 1, 0, 1})},
      {"packed stream set", Mesh(MeshBlockFlags::kPacked | MeshBlockFlags::kStreamSet, 2, {0, 1, 1})},
      {"stream set and box extra", Mesh(MeshBlockFlags::kStreamSet | MeshBlockFlags::kBoxExtra, 2, {0, 1, 1})},
      {"no sub-meshes", Mesh(MeshBlockFlags::kQuantised, 1, {})},
      {"no vertices", Mesh(MeshBlockFlags::kQuantised, 0, {})},
  };
  // The entries changed from here on are picked by position: 6 is the case with auxiliary tables,
  // 11 the one without sub-meshes and 12 the one without vertices. A case inserted ahead of them
  // shifts these numbers.
  cases[6].desc.aux.shorts = {{1, 2, 3}, {4, 5, 6}};
  cases[6].desc.aux.pairs = {{0x11, 0x22}};
  cases[6].desc.aux.longs = {{{1, 2, 3, 4}, 0x55}};
  for (LoadCase& c : cases) {
    if ((c.desc.flags & MeshBlockFlags::kStreamSet) != 0) {
      // Two positions go with six values in each stream, three per position, as DamageBlocks has
      // three values for its single position.
      c.desc.stream_set = {.positions = 2, .streams = {{0x7A, {1, 2, 3, 4, 5, 6}}, {0x7B, {7, 8, 9, 10, 11, 12}}}};
    }
  }
  cases[11].desc.sub_meshes.clear();
  // Keeps the first sub-mesh, whose vertex count is 0 here; the second one would name a vertex in
  // a mesh that has none.
  cases[12].desc.sub_meshes.resize(1);
  return cases;
}

TEST_F(MeshResourceLoadTest, StoredMeshesLoadAsTheToolWroteThem) {
  const std::vector<LoadCase> cases = LoadCases();
  std::vector<tools::MaterialStream> streams;
  for (const LoadCase& c : cases) streams.push_back(tools::WriteMeshResource(c.desc));
  ASSERT_TRUE(OpenStreams(streams));
  for (uint32_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const MeshResourceDesc& d = cases[i].desc;
    // Measured for each case, before its load, because the cases share one heap and one registry
    // and each mesh is released before the next is loaded.
    const uint32_t heap_before = HeapUsed();
    const uint32_t mesh = Load(i);
    ASSERT_NE(mesh, 0u);
    const scene::MeshResource& m = M(mesh);
    const bool vertices = (d.flags & MeshBlockFlags::kNoVertexData) == 0;
    EXPECT_EQ(m.ref_count, 1u) << "the acquirer's reference";
    // Two flags describe the stored block and are not kept in the loaded record. The "packed"
    // case, stored with kPacked, kQuantised and kFlagExtra, must come out with kQuantised alone.
    EXPECT_EQ(m.flags, d.flags & ~(MeshBlockFlags::kPacked | MeshBlockFlags::kFlagExtra));
    EXPECT_EQ(m.extra_word, d.first_word);
    EXPECT_EQ(m.aux_byte, d.mesh_byte);
    EXPECT_EQ(std::vector<float>({m.low_x, m.low_y, m.low_z, m.high_x, m.high_y, m.high_z}),
              std::vector<float>(d.box.begin(), d.box.end()));
    EXPECT_EQ(m.vertex_format, scene::VertexFormatOfFlags(d.flags));
    EXPECT_EQ(m.vertex_stride, tools::MeshVertexSize(d.flags));

    ASSERT_EQ(m.sub_mesh_count, d.sub_meshes.size());
    // This i hides the case number inside the loop only; the id check on the unpacked block
    // further down uses the outer one.
    for (uint32_t i = 0; i < d.sub_meshes.size(); ++i) {
      const scene::SubMesh& s = At<scene::SubMesh>(scene::SubMeshAddress(mesh, i));
      EXPECT_EQ(s.first_vertex, d.sub_meshes[i].first_vertex);
      EXPECT_EQ(s.vertex_count, d.sub_meshes[i].vertex_count);
      EXPECT_EQ(s.first_index, d.sub_meshes[i].first_index);
      EXPECT_EQ(s.object_slot, d.sub_meshes[i].object_slot);
      EXPECT_EQ(s.blob != 0u, !d.sub_meshes[i].blob.empty());
    }

    // Three situations are told apart: vertices present, vertex data switched off by the flag, and
    // a vertex section that is merely empty. The last, the "no vertices" case, falls through both
    // branches, so nothing is demanded of its vertex buffer.
    if (vertices && !d.vertices.empty()) {
      ASSERT_NE(m.vertex_buffer, 0u);
      EXPECT_EQ(m.vertex_count, d.vertices.size());
      const uint32_t size = m.vertex_stride * uint32_t(d.vertices.size());
      const std::vector<uint8_t> got = BufferBytes(m.vertex_buffer, size, true);
      const std::vector<uint8_t> want = tools::MeshVerticesBigEndian(d);
      ASSERT_EQ(got.size(), want.size());
      // The alternate 64-byte reader leaves each vertex's last word as it was.
      const uint32_t compared = d.flags == MeshBlockFlags::kLayoutAlternate ? 60 : m.vertex_stride;
      // The remainder is the offset inside a vertex. With a stride of 64 and 60 compared bytes,
      // offsets 60 to 63 of each vertex are passed over. The test for the alternate layout is an
      // exact match of the flags, so the 32-byte alternate layout is still compared in full.
      for (uint32_t i = 0; i < size; ++i) {
        if (i % m.vertex_stride < compared) {
          EXPECT_EQ(got[i], want[i]) << "byte " << i;
        }
      }
    } else if (!vertices) {
      EXPECT_EQ(m.vertex_buffer, 0u);
    }

    // kExtended acts differently with and without vertices. With them the indices are skipped, so
    // the case with six indices must end without an index buffer; without them the indices are
    // loaded and auxiliary tables follow.
    const bool indices_skipped = (d.flags & MeshBlockFlags::kExtended) != 0 && vertices;
    if (d.indices.empty() || indices_skipped) {
      EXPECT_EQ(m.index_buffer, 0u);
    } else {
      ASSERT_NE(m.index_buffer, 0u);
      const std::vector<uint8_t> got = BufferBytes(m.index_buffer, 2 * uint32_t(d.indices.size()), false);
      for (uint32_t i = 0; i < d.indices.size(); ++i) {
        // Rebuilds each index from two bytes, high byte first: 0x1234 must lie in the buffer as
        // 0x12, 0x34. An index such as 4 would read as 0x0400 if the bytes were the wrong way
        // round.
        EXPECT_EQ(got[2 * i] << 8 | got[2 * i + 1], d.indices[i]) << "index " << i;
      }
    }

    const bool aux = (d.flags & MeshBlockFlags::kExtended) != 0 && !vertices;
    EXPECT_EQ(m.aux_tables != 0u, aux);
    if (aux) {
      const scene::MeshAuxTables& t = At<scene::MeshAuxTables>(m.aux_tables);
      EXPECT_EQ(t.count6, d.aux.shorts.size());
      EXPECT_EQ(t.count8, d.aux.pairs.size());
      EXPECT_EQ(t.count20, d.aux.longs.size());
      EXPECT_EQ(t.value, kMeshAuxDefaultValue);
    }
    const bool stream_set = (d.flags & MeshBlockFlags::kStreamSet) != 0 && vertices;
    EXPECT_EQ(m.stream_set != 0u, stream_set);
    if (stream_set) {
      const types::VertexStreamSet& set = At<types::VertexStreamSet>(m.stream_set);
      EXPECT_EQ(set.stream_count, 2);
      EXPECT_EQ(set.positions, 2);
    }
    // Checked for unpacked blocks as well, where the field must simply have stayed 0.
    EXPECT_EQ(directory().unpacked_block, 0u) << "the unpacked payload is freed";
    if ((d.flags & MeshBlockFlags::kPacked) != 0) {
      EXPECT_EQ(g_last_unpacked_block->id, kMeshId + i);
    }
    // The case with neither vertices nor indices is left out, since it need not take any GPU
    // memory. For the others this shows that the later check for 0 has something to prove.
    if (!d.vertices.empty() || !d.indices.empty()) {
      EXPECT_NE(*g_gpu_memory_count, 0u);
    }

    EXPECT_TRUE(Registered(mesh));
    // The acquirer's reference is the only one, so this single release destroys the mesh. The
    // reference m points into the freed record and must not be read after this line.
    scene::MeshResourceRelease(mesh);
    EXPECT_FALSE(Registered(mesh)) << "the last release gives back the registry entry";
    EXPECT_EQ(*g_gpu_memory_count, 0u) << "and the GPU memory";
    EXPECT_LE(HeapUsed(), heap_before + 64) << "and the heap blocks (the registry keeps its own)";
  }
}

TEST_F(MeshResourceLoadTest, BlocksThatCannotBeReadWholeGiveNoMeshAndLeaveNothing) {
  // Takes its argument by value, so base stays unpacked and can be reused for the later cases.
  auto packed = [](MeshResourceDesc d) {
    d.flags |= MeshBlockFlags::kPacked;
    return d;
  };
  std::vector<std::pair<const char*, tools::MaterialStream>> cases;
  const MeshResourceDesc base = Mesh(MeshBlockFlags::kQuantised, 3, {0, 1, 2});
  {
    MeshResourceDesc d = packed(base);
    // The announced size is that of the whole unpacked block, which exceeds what the payload
    // yields, so unpacking ends before the promised length is reached.
    d.unpacked_size = uint32_t(tools::WriteMeshResource(base).bytes.size());  // more than the payload
    cases.push_back({"unpacks short", tools::WriteMeshResource(d)});
    // Only the announced size changes, to almost 2 GiB, so the refusal has to come from failing to
    // get the memory.
    d.unpacked_size = 0x7FFFFFF0;
    cases.push_back({"no room to unpack", tools::WriteMeshResource(d)});
    tools::MaterialStream broken = tools::WriteMeshResource(packed(base));
    // Flips bits in the last eight bytes without changing the length, so the block fails on its
    // content and not because it is short.
    for (size_t i = broken.bytes.size() - 8; i < broken.bytes.size(); ++i) broken.bytes[i] ^= 0x5C;
    cases.push_back({"corrupt packed payload", broken});
  }
  {
    MeshResourceDesc d = base;
    d.stride = 64;
    cases.push_back({"stride byte of another layout", tools::WriteMeshResource(d)});
    d = base;
    // At 32 bytes a vertex this announces 1,920,000 bytes, while the block stores three vertices.
    d.vertex_count = 60000;
    cases.push_back({"more vertices than the block holds", tools::WriteMeshResource(d)});
    d = base;
    // Two bytes an index give 0x100000004, which is 4 in 32 bits. That is less than the 6 bytes
    // really stored, so a check on the wrapped size would let the count pass.
    d.index_count = 0x80000002;
    cases.push_back({"an index count whose bytes wrap", tools::WriteMeshResource(d)});
    d = Mesh(MeshBlockFlags::kNoVertexData, 0, {1});
    // Doubled in 32 bits this is 0xFFFFFFFE, which is still far beyond the block even after
    // wrapping.
    d.index_count = 0xFFFFFFFF;
    cases.push_back({"an index count past the block without vertices", tools::WriteMeshResource(d)});
    d = base;
    d.sub_mesh_count = 200;
    cases.push_back({"more sub-meshes than the block holds", tools::WriteMeshResource(d)});
    d = base;
    d.sub_meshes[0].object_slot = 255;
    cases.push_back({"a sub-mesh naming object slot 255", tools::WriteMeshResource(d)});
    d = Mesh(MeshBlockFlags::kNoVertexData | MeshBlockFlags::kExtended, 0, {1});
    d.aux.count6 = 0x40000000;  // × 6 wraps to 0
    cases.push_back({"a short-entry count whose bytes wrap", tools::WriteMeshResource(d)});
    d = Mesh(MeshBlockFlags::kStreamSet, 2, {0});
    d.stream_set = {.positions = 1000, .streams = {{1, {1, 2, 3}}}};
    cases.push_back({"a stream set past the block", tools::WriteMeshResource(d)});
    tools::MaterialStream cut = tools::WriteMeshResource(base);
    // The mesh byte is the last one of the block, so dropping one byte leaves everything before it
    // intact and fails at the very end of the load, when the buffers may already exist.
    cut.bytes.pop_back();
    cases.push_back({"no mesh byte", cut});
  }
  std::vector<tools::MaterialStream> streams;
  for (const auto& c : cases) streams.push_back(c.second);
  ASSERT_TRUE(OpenStreams(streams));
  for (uint32_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    const uint32_t heap_before = HeapUsed();
    // A new capture for each case keeps a message from an earlier refusal from satisfying the
    // check for this one.
    orvix::test::LogCapture log;
    EXPECT_EQ(Load(i), 0u);
    EXPECT_GE(log.Count("MeshResourceLoad"), 1u);
    EXPECT_EQ(*g_gpu_memory_count, 0u);
    EXPECT_EQ(directory().unpacked_block, 0u);
    EXPECT_LE(HeapUsed(), heap_before + 64);
  }
}

}  // namespace
}  // namespace tarn::render

namespace tarn::render {
namespace {

// Feeds blocks straight to MeshResourceReadStream, without archive or registry. The meshes it
// returns therefore have to be destroyed and freed by hand.
class MeshBlockCutTest : public test::MaterialTest {};

// Mesh is still in scope because reopening an unnamed namespace in the same file continues the
// same one. The cut test loads each block once per byte of its length, so a larger block makes it
// slower in proportion.
std::vector<std::pair<const char*, tools::MeshResourceDesc>> DamageBlocks() {
  tools::MeshResourceDesc with_tables = Mesh(MeshBlockFlags::kNoVertexData | MeshBlockFlags::kExtended, 0, {1, 2, 3});
  with_tables.aux.shorts = {{1, 2, 3}};
  with_tables.aux.pairs = {{4, 5}};
  with_tables.aux.longs = {{{6, 7, 8, 9}, 10}};
  tools::MeshResourceDesc with_set = Mesh(MeshBlockFlags::kStreamSet | MeshBlockFlags::kBoxExtra, 2, {0, 1, 1});
  with_set.stream_set = {.positions = 1, .streams = {{7, {1, 2, 3}}}};
  return {
      {"32-byte layout", Mesh(MeshBlockFlags::kQuantised | MeshBlockFlags::kFlagExtra, 3, {0, 1, 2, 2, 1})},
      {"packed", Mesh(MeshBlockFlags::kPacked | MeshBlockFlags::kLayoutAlternate, 2, {0, 1, 0})},
      {"auxiliary tables", with_tables},
      {"stream set", with_set},
  };
}

TEST_F(MeshBlockCutTest, EveryCutOfABlockIsRefusedAndLeavesNothing) {
  *g_gpu_memory_count = 0;
  orvix::test::LogCapture log;
  for (const auto& [name, desc] : DamageBlocks()) {
    SCOPED_TRACE(name);
    const tools::MaterialStream whole = tools::WriteMeshResource(desc);
    // Taken before the stream is set, so FreeStream must run before the closing comparison, which
    // allows no slack.
    const uint32_t heap_before = UsedBytes();
    SetStream(whole);
    const uint32_t mesh = MeshResourceReadStream(0);
    ASSERT_NE(mesh, 0u) << "the whole block loads";
    // MeshResourceDestroy gives up what the record holds but not the record itself, so the block
    // is freed separately.
    scene::MeshResourceDestroy(mesh);
    core::HeapFreeLocked(mesh);
    // Runs from the empty stream up to one byte short of the whole. The full length is excluded
    // because it has just been shown to load.
    for (size_t size = 0; size < whole.bytes.size(); ++size) {
      tools::MaterialStream cut = whole;
      cut.bytes.resize(size);
      SetStream(cut);
      ASSERT_EQ(MeshResourceReadStream(0), 0u) << "cut at " << size;
      ASSERT_EQ(*g_gpu_memory_count, 0u) << "cut at " << size;
      ASSERT_EQ(At<core::IdRegistry>(dir_).unpacked_block, 0u);
    }
    FreeStream();
    EXPECT_EQ(UsedBytes(), heap_before);
  }
}

// Bytes changed at random: a block is loaded or refused, and what a loaded one holds is given back
// whole by its destruction.
TEST_F(MeshBlockCutTest, ChangedBytesLoadOrAreRefusedAndLeaveNothing) {
  constexpr uint32_t kRounds = 400;
  // A fixed seed gives the same changes on each run, so the round named in a failure can be
  // repeated. The generator is not restarted between blocks: another block in front, or another
  // number of rounds, alters what the later blocks receive.
  std::mt19937 random(82);
  *g_gpu_memory_count = 0;
  orvix::test::LogCapture log;
  for (const auto& [name, desc] : DamageBlocks()) {
    SCOPED_TRACE(name);
    const tools::MaterialStream whole = tools::WriteMeshResource(desc);
    const uint32_t heap_before = UsedBytes();
    for (uint32_t round = 0; round < kRounds; ++round) {
      tools::MaterialStream changed = whole;
      // Changes one to three bytes: a remainder of 2 gives k = 3. A position may be drawn twice or
      // receive the value it already had, so a changed block can equal the whole one.
      for (uint32_t k = 1 + random() % 3; k > 0; --k) changed.bytes[random() % changed.bytes.size()] = uint8_t(random());
      SetStream(changed);
      // Either outcome is accepted, since a change may hit a plain value such as a vertex byte.
      // What matters is that nothing is left after it.
      if (const uint32_t mesh = MeshResourceReadStream(0); mesh != 0) {
        scene::MeshResourceDestroy(mesh);
        core::HeapFreeLocked(mesh);
      }
      ASSERT_EQ(*g_gpu_memory_count, 0u) << "round " << round;
      ASSERT_EQ(At<core::IdRegistry>(dir_).unpacked_block, 0u);
    }
    FreeStream();
    EXPECT_EQ(UsedBytes(), heap_before);
  }
}

}  // namespace
}  // namespace tarn::render
