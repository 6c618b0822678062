// Mesh resources: the zeroed record, clones and what they share, the counted buffer, blob and
// stream set assignments, index counts by primitive type, release and destruction down to the GPU
// memory count, and the sub-mesh and auxiliary-table readers over written streams (damaged ones
// refused).
#include "game/scene/meshgroups/mesh_resource.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap_collector.h"
#include "game/render/gpu_buffer.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "game/types/vertex_stream_set.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::scene {
namespace {

using render::GpuBufferRecord;
using tools::MaterialStream;

class MeshResourceTest : public render::test::MaterialTest {
 protected:
  // The GPU memory count is reset after the base set-up so that the tests can compare it with
  // exact byte totals.
  void SetUp() override {
    MaterialTest::SetUp();
    *render::g_gpu_memory_count = 0;
  }
  MeshResource& R(uint32_t resource) { return At<MeshResource>(resource); }
  // Gives a reference straight into guest memory. It goes stale once the resource is freed or
  // moved by the collector, so it is fetched anew where it is needed.
  SubMesh& Sub(uint32_t resource, uint32_t i) { return At<SubMesh>(SubMeshAddress(resource, i)); }
  // The block is the header plus length bytes, all zero, so the reference count starts at 0 and
  // the first SubMeshBlobAssign raises it to 1.
  uint32_t NewBlob(uint8_t length) {
    const uint32_t blob = Zeroed(kSubMeshBlobHeaderSize + length);
    At<SubMeshBlob>(blob).length = length;
    return blob;
  }
  // A resource of two sub-meshes with a blob each, vertex and index buffers and a stream set.
  uint32_t NewSource(uint32_t flags) {
    const uint32_t r = AllocZeroedBlock(2);
    const struct {
      uint16_t first_vertex, vertex_count, first_index, primitive_count;
      uint8_t type, slot;
    } subs[] = {{0, 10, 0, 4, PrimitiveType::kTriangleStrip, 1}, {10, 5, 6, 3, PrimitiveType::kTriangleList, 0}};
    // The first sub-mesh covers vertices 0 to 9 and the second 10 to 14, together the 15 of the
    // vertex buffer. Their types differ so that a test can tell which one a clone took over.
    for (uint32_t i = 0; i < 2; ++i) {
      SubMesh& s = Sub(r, i);
      s.first_vertex = subs[i].first_vertex;
      s.vertex_count = subs[i].vertex_count;
      s.first_index = subs[i].first_index;
      s.primitive_count = subs[i].primitive_count;
      s.primitive_type = subs[i].type;
      s.object_slot = subs[i].slot;
      SubMeshBlobAssign(SubMeshAddress(r, i), NewBlob(3));
    }
    // A newly created buffer record has count 0 and the assignment raises it to 1. The size is 15
    // vertices of 32 bytes, 480 in all.
    MeshVertexBufferAssign(r, MeshVertexBufferCreate(15 * 32), 15);
    MeshResourceSetIndexBuffer(r, MeshIndexBufferCreate(12));
    MeshResourceSetTextureHolder(r, types::VertexStreamSetCreate(1, 4));
    MeshResource& m = R(r);
    m.flags = flags;
    m.aux_byte = 7;
    m.extra_word = 0x12345678;
    m.low_x = -1.0f;
    m.high_z = 3.0f;
    m.vertex_format = VertexFormat::kQuantised;
    m.vertex_stride = kQuantisedVertexStride;
    m.ref_count = 1;
    return r;
  }
  // Reads the big-endian 16-bit count at the start of a buffer record or a stream set. Blobs are
  // checked through their own ref_count field instead.
  uint16_t Count(uint32_t record) { return At<orvix::be<uint16_t>>(record); }
};

TEST_F(MeshResourceTest, AZeroedBlockHasItsCountNoAuxByteAndTriangleLists) {
  // Covers both ends of the one-byte sub-mesh count, with 0 meaning a bare record without entries.
  for (const uint8_t count : {uint8_t(0), uint8_t(1), uint8_t(3), uint8_t(255)}) {
    SCOPED_TRACE(int(count));
    const uint32_t before = UsedBytes();
    const uint32_t r = AllocZeroedBlock(count);
    ASSERT_NE(r, 0u);
    EXPECT_GE(UsableBytes(r), MeshResourceSize(count));
    EXPECT_EQ(R(r).ref_count, 0u);
    EXPECT_EQ(R(r).sub_mesh_count, count);
    EXPECT_EQ(R(r).aux_byte, kNoAuxByte);
    EXPECT_EQ(uint32_t(R(r).vertex_buffer), 0u);
    EXPECT_EQ(uint32_t(R(r).aux_tables), 0u);
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(Sub(r, i).primitive_type, PrimitiveType::kTriangleList);
      EXPECT_EQ(Sub(r, i).vertex_count, 0u);
    }
    // A new block has count 0, and a release at 0 is refused, so the count is raised first to make
    // the release free the block.
    R(r).ref_count = 1;
    MeshResourceRelease(r);
    EXPECT_EQ(UsedBytes(), before);
  }
}

TEST_F(MeshResourceTest, ClonesShareBuffersSetAndBlobsAndReleaseInEitherOrder) {
  struct Case {
    const char* name;
    // The number of sub-meshes wanted, while copied is how many of them come from the source: the
    // smaller of count and the source's two. "Five of two" copies 2 and leaves 3 to be filled in.
    int count;  // -1: MeshResourceClone
    uint32_t flags;
    uint32_t copied;
    bool clone_first;
  } cases[] = {{"clone", -1, MeshResourceFlags::kStreamSet, 2, true},
               {"five of two", 5, 0, 2, false},
               {"one of two", 1, MeshResourceFlags::kStreamSet | MeshResourceFlags::kQuantised, 1, true},
               {"none", 0, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = UsedBytes();
    const uint32_t source = NewSource(c.flags);
    const MeshResource& s = R(source);
    // The addresses are kept in locals because the source may be the first of the two to be
    // released, after which its fields can no longer be read.
    const uint32_t vertices = s.vertex_buffer, indices = s.index_buffer, set = s.stream_set;
    const uint32_t blobs[] = {Sub(source, 0).blob, Sub(source, 1).blob};
    const uint32_t clone = c.count < 0 ? MeshResourceClone(source) : MeshResourceCloneSized(source, uint8_t(c.count));
    ASSERT_NE(clone, 0u);
    const MeshResource& d = R(clone);
    const uint32_t count = c.count < 0 ? 2u : uint32_t(c.count);
    EXPECT_EQ(d.sub_mesh_count, count);
    // A clone starts without a reference; whoever asked for it has to take the first one.
    EXPECT_EQ(d.ref_count, 0u);
    for (uint32_t i = 0; i < c.copied; ++i) {
      EXPECT_EQ(Sub(clone, i).first_vertex, Sub(source, i).first_vertex);
      EXPECT_EQ(Sub(clone, i).vertex_count, Sub(source, i).vertex_count);
      EXPECT_EQ(Sub(clone, i).first_index, Sub(source, i).first_index);
      EXPECT_EQ(Sub(clone, i).primitive_count, Sub(source, i).primitive_count);
      EXPECT_EQ(Sub(clone, i).primitive_type, Sub(source, i).primitive_type);
      EXPECT_EQ(Sub(clone, i).object_slot, Sub(source, i).object_slot);
      EXPECT_EQ(uint32_t(Sub(clone, i).blob), blobs[i]);
    }
    // Only copied sub-meshes take a reference to their blob. In "one of two" the first blob is at
    // 2 and the second, which the clone does not use, stays at 1.
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(At<SubMeshBlob>(blobs[i]).ref_count, i < c.copied ? 2u : 1u);
    // Entries beyond the copied ones have empty ranges and no blob, but still need a primitive
    // type. It comes from the source's first sub-mesh, not from the last one copied, which would
    // be a triangle list here.
    for (uint32_t i = c.copied; i < count; ++i) {
      EXPECT_EQ(Sub(clone, i).primitive_type, PrimitiveType::kTriangleStrip) << "the source's first type";
      EXPECT_EQ(Sub(clone, i).vertex_count, 0u);
      EXPECT_EQ(Sub(clone, i).primitive_count, 0u);
      EXPECT_EQ(uint32_t(Sub(clone, i).blob), 0u);
    }
    EXPECT_EQ(uint32_t(d.vertex_buffer), vertices);
    EXPECT_EQ(d.vertex_count, 15u);
    EXPECT_EQ(uint32_t(d.index_buffer), indices);
    EXPECT_EQ(uint32_t(d.stream_set), set);
    // The buffers and the set are counted once for the source and once for the clone, even when
    // the clone has no sub-meshes at all.
    EXPECT_EQ(Count(vertices), 2u);
    EXPECT_EQ(Count(indices), 2u);
    EXPECT_EQ(Count(set), 2u);
    EXPECT_EQ(uint32_t(d.flags), c.flags);
    EXPECT_EQ(uint32_t(d.extra_word), 0x12345678u);
    EXPECT_EQ(float(d.low_x), -1.0f);
    EXPECT_EQ(float(d.high_z), 3.0f);
    EXPECT_EQ(d.vertex_format, VertexFormat::kQuantised);
    EXPECT_EQ(d.vertex_stride, kQuantisedVertexStride);
    // The auxiliary byte is carried over only if the source's flags include kStreamSet; otherwise
    // the clone keeps the default of a new block, although the set itself is shared either way.
    EXPECT_EQ(d.aux_byte, (c.flags & MeshResourceFlags::kStreamSet) != 0 ? 7u : kNoAuxByte);

    R(clone).ref_count = 1;
    MeshResourceRelease(c.clone_first ? clone : source);
    // The record can still be read because the other resource holds the remaining reference,
    // whichever of the two went first.
    EXPECT_EQ(Count(vertices), 1u);
    EXPECT_NE(*render::g_gpu_memory_count, 0u);
    MeshResourceRelease(c.clone_first ? source : clone);
    EXPECT_EQ(*render::g_gpu_memory_count, 0u) << "buffers and the stream set's buffer given back";
    EXPECT_EQ(UsedBytes(), before);
  }
}

// With no first sub-mesh to take a type from, the new entries keep the type that AllocZeroedBlock
// gives them.
TEST_F(MeshResourceTest, ASourceWithoutSubMeshesGivesTriangleLists) {
  const uint32_t source = AllocZeroedBlock(0);
  const uint32_t clone = MeshResourceCloneSized(source, 3);
  ASSERT_NE(clone, 0u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Sub(clone, i).primitive_type, PrimitiveType::kTriangleList);
}

TEST_F(MeshResourceTest, CountedAssignmentsOfTheSameRecordChangeNothing) {
  const uint32_t r = AllocZeroedBlock(1);
  const uint32_t first = MeshVertexBufferCreate(64), second = MeshVertexBufferCreate(128);
  const uint32_t indices = MeshIndexBufferCreate(6), set = types::VertexStreamSetCreate(1, 1);
  const uint32_t blob = NewBlob(1);
  MeshVertexBufferAssign(r, first, 2);
  MeshResourceSetIndexBuffer(r, indices);
  MeshResourceSetTextureHolder(r, set);
  SubMeshBlobAssign(SubMeshAddress(r, 0), blob);
  // Assigning the record already held must do nothing. Were the old record given up before the new
  // one is counted, its count would fall from 1 to 0 and it would be destroyed while still in use.
  // The whole call is skipped, so the 9 passed here does not replace the 2.
  MeshVertexBufferAssign(r, first, 9);
  MeshResourceSetIndexBuffer(r, indices);
  MeshResourceSetTextureHolder(r, set);
  SubMeshBlobAssign(SubMeshAddress(r, 0), blob);
  EXPECT_EQ(R(r).vertex_count, 2u) << "the same record keeps the old vertex count";
  EXPECT_EQ(Count(first), 1u);
  EXPECT_EQ(Count(indices), 1u);
  EXPECT_EQ(Count(set), 1u);
  EXPECT_EQ(At<SubMeshBlob>(blob).ref_count, 1u);

  // Another record: the old one goes with its last reference, the new one is counted.
  MeshVertexBufferAssign(r, second, 4);
  EXPECT_EQ(R(r).vertex_count, 4u);
  EXPECT_EQ(Count(second), 1u);
  // Assigning 0 detaches: the held record loses its last reference and is destroyed, and the field
  // is left at 0.
  MeshResourceSetIndexBuffer(r, 0);
  MeshResourceSetTextureHolder(r, 0);
  SubMeshBlobAssign(SubMeshAddress(r, 0), 0);
  // The 64 bytes of the first vertex buffer went when the second replaced it, and the index buffer
  // and the set's buffer went with the three assignments of 0.
  EXPECT_EQ(*render::g_gpu_memory_count, 128u) << "only the second vertex buffer is left";
  EXPECT_EQ(uint32_t(R(r).index_buffer), 0u);
  EXPECT_EQ(uint32_t(R(r).stream_set), 0u);
}

TEST_F(MeshResourceTest, BufferCreationsAreDynamicAndCarryTheirLength) {
  // The vertex call takes a length in bytes, the index call a number of indices. The extra field
  // keeps the argument as passed, so for indices it holds 300 while the size is 600 bytes.
  const uint32_t vertices = MeshVertexBufferCreate(960), indices = MeshIndexBufferCreate(300);
  ASSERT_TRUE(vertices != 0 && indices != 0);
  EXPECT_EQ(At<GpuBufferRecord>(vertices).flags, render::kGpuBufferFlagDynamic);
  EXPECT_EQ(At<GpuBufferRecord>(vertices).extra, 960u);
  EXPECT_EQ(At<GpuBufferRecord>(indices).extra, 300u);
  EXPECT_EQ(At<GpuBufferRecord>(indices).size, 600u);
  EXPECT_EQ(Count(vertices), 0u);
  // The sum of both buffers, 960 + 600, counted at creation although no resource holds them yet.
  EXPECT_EQ(*render::g_gpu_memory_count, 1560u);
}

// For n primitives the types 1, 2, 3, 4 and 6 need n, 2n, n + 1, 3n and n + 2 indices; any other
// type tried gives 0.
TEST_F(MeshResourceTest, IndexCountsByPrimitiveType) {
  struct Case {
    uint8_t type;
    uint16_t primitives;
    // Wider than the primitive count because the result can pass 16 bits: 30000 primitives of type
    // 4 need 90000 indices, and 65535 of type 6 need 65537. There is no exception for an empty
    // range either, so type 3 with 0 primitives gives 1.
    uint32_t indices;
  } cases[] = {{1, 10, 10}, {2, 10, 20}, {3, 10, 11}, {4, 10, 30}, {5, 10, 0}, {6, 10, 12}, {0, 10, 0},
               {7, 10, 0},  {255, 10, 0}, {4, 30000, 90000}, {6, 65535, 65537}, {3, 0, 1}};
  const uint32_t r = AllocZeroedBlock(1);
  for (const Case& c : cases) {
    Sub(r, 0).primitive_type = c.type;
    Sub(r, 0).primitive_count = c.primitives;
    EXPECT_EQ(PrimitiveIndexCount(SubMeshAddress(r, 0)), c.indices) << int(c.type) << " × " << c.primitives;
  }
}

TEST_F(MeshResourceTest, ReleaseLowersTheCountAndTheLastOneDestroys) {
  const uint32_t before = UsedBytes();
  const uint32_t source = NewSource(0);
  R(source).ref_count = 2;
  const uint32_t tables = Zeroed(sizeof(MeshAuxTables));
  // Two short entries of 6 bytes each fill the 12 bytes. The tables are attached by plain
  // assignment, as they have a single owner and no count.
  At<MeshAuxTables>(tables).short_entries = Zeroed(12);
  At<MeshAuxTables>(tables).count6 = 2;
  R(source).aux_tables = tables;
  // The first release may only lower the count from 2 to 1. The GPU memory still in use shows that
  // nothing was destroyed yet.
  MeshResourceRelease(source);
  EXPECT_EQ(R(source).ref_count, 1u);
  EXPECT_NE(*render::g_gpu_memory_count, 0u);
  MeshResourceRelease(source);
  EXPECT_EQ(*render::g_gpu_memory_count, 0u);
  EXPECT_EQ(UsedBytes(), before) << "blobs, records, the set, its buffer, the tables and the resource";
}

TEST_F(MeshResourceTest, AReleaseAtCountZeroIsRefused) {
  const uint32_t r = AllocZeroedBlock(1);
  orvix::test::LogCapture log;
  // The block is new and nobody has taken a reference. Lowering the count from 0 would wrap it, so
  // the call must log and return with the resource untouched.
  MeshResourceRelease(r);
  EXPECT_EQ(log.Count("holds no reference"), 1u);
  EXPECT_EQ(R(r).ref_count, 0u) << "not wrapped to 65535";
  EXPECT_EQ(R(r).sub_mesh_count, 1u) << "not destroyed";
}

TEST_F(MeshResourceTest, ABlobSharedByTwoResourcesGoesWithTheSecond) {
  const uint32_t before = UsedBytes();
  const uint32_t a = AllocZeroedBlock(1), b = AllocZeroedBlock(1);
  const uint32_t blob = NewBlob(4);
  SubMeshBlobAssign(SubMeshAddress(a, 0), blob);
  SubMeshBlobAssign(SubMeshAddress(b, 0), blob);
  EXPECT_EQ(At<SubMeshBlob>(blob).ref_count, 2u);
  Sub(a, 0).first_vertex = 3;
  Sub(a, 0).primitive_count = 5;
  // Destruction does not look at the count, which is 0 here, and leaves the record's own block
  // allocated, so its fields can still be read below.
  MeshResourceDestroy(a);
  EXPECT_EQ(At<SubMeshBlob>(blob).ref_count, 1u);
  EXPECT_EQ(uint32_t(Sub(a, 0).blob), 0u);
  EXPECT_EQ(Sub(a, 0).first_vertex, 0u);
  EXPECT_EQ(Sub(a, 0).primitive_count, 5u) << "the primitive count stays";
  // This is harmless because the first destruction set the blob field to 0. The shared blob
  // therefore keeps the one reference that b gives up next.
  MeshResourceDestroy(a);  // a second destroy finds nothing to give up
  MeshResourceDestroy(b);
  // The two records have to be freed here, since only MeshResourceRelease would have done it along
  // with the destruction.
  core::HeapFreeLocked(a);
  core::HeapFreeLocked(b);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(MeshResourceTest, TheSubMeshReaderMapsPrimitiveCodesAndReadsItsBlob) {
  struct Case {
    // Codes 1 to 4 keep their number, 5 becomes type 6, and the other values tried, 0, 6 and 7,
    // fall back to type 4.
    uint8_t code;
    uint8_t type;
    std::vector<uint8_t> blob;
  } cases[] = {{1, 1, {}}, {2, 2, {}}, {3, 3, {0xAA}}, {4, 4, {}}, {5, 6, {1, 2, 3}}, {0, 4, {}}, {6, 4, {}},
               {7, 4, {9, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    MaterialStream s;
    // A stored sub-mesh is 11 bytes: four 16-bit ranges, then the primitive code, the object slot
    // and the blob length. The blob's bytes follow directly.
    s.U16(0x0102).U16(7).U16(0x0304).U16(9).U8(c.code).U8(3).U8(uint8_t(c.blob.size()));
    for (const uint8_t b : c.blob) s.U8(b);
    s.U8(0xEE);  // the next item's
    SetStream(s);
    const uint32_t r = AllocZeroedBlock(1);
    core::LoadStream stream = core::LoadStream::Open();
    ASSERT_TRUE(MeshSubMeshRead(stream, SubMeshAddress(r, 0)));
    EXPECT_EQ(stream.bytes_left(), 1u) << "nothing read past the sub-mesh";
    const SubMesh& m = Sub(r, 0);
    EXPECT_EQ(m.first_vertex, 0x0102u);
    EXPECT_EQ(m.vertex_count, 7u);
    EXPECT_EQ(m.first_index, 0x0304u);
    EXPECT_EQ(m.primitive_count, 9u);
    EXPECT_EQ(m.primitive_type, c.type);
    EXPECT_EQ(m.object_slot, 3u);
    // A blob length of 0 makes no blob record at all, so there is no header to look at.
    if (c.blob.empty()) {
      EXPECT_EQ(uint32_t(m.blob), 0u);
      continue;
    }
    ASSERT_NE(uint32_t(m.blob), 0u);
    const SubMeshBlob& b = At<SubMeshBlob>(m.blob);
    EXPECT_EQ(b.ref_count, 1u);
    ASSERT_EQ(b.length, c.blob.size());
    for (uint32_t i = 0; i < c.blob.size(); ++i) EXPECT_EQ(At<uint8_t>(m.blob + kSubMeshBlobHeaderSize + i), c.blob[i]);
  }
}

TEST_F(MeshResourceTest, DamagedSubMeshesAreRefused) {
  // The first stream ends after 4 of the 11 bytes. The second announces a blob of 20 bytes with
  // one byte left. The third is complete and is refused for its slot value alone.
  struct Case {
    const char* name;
    MaterialStream stream;
  } cases[] = {
      {"cut in the ranges", MaterialStream{}.U16(1).U16(2)},
      {"a blob longer than the block", MaterialStream{}.U16(0).U16(3).U16(0).U16(1).U8(4).U8(0).U8(20).U8(1)},
      {"object slot 255", MaterialStream{}.U16(0).U16(3).U16(0).U16(1).U8(4).U8(255).U8(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetStream(c.stream);
    const uint32_t before = UsedBytes();
    const uint32_t r = AllocZeroedBlock(1);
    core::LoadStream stream = core::LoadStream::Open();
    orvix::test::LogCapture log;
    EXPECT_FALSE(MeshSubMeshRead(stream, SubMeshAddress(r, 0)));
    // The stream itself is marked as failed, even for slot 255 where no byte was missing, so a
    // caller can also notice the refusal from the stream afterwards.
    EXPECT_FALSE(stream.ok());
    EXPECT_EQ(uint32_t(Sub(r, 0).blob), 0u);
    // Freeing the record alone is enough, because a refused sub-mesh holds no blob; the comparison
    // of used bytes confirms it.
    core::HeapFreeLocked(r);
    EXPECT_EQ(UsedBytes(), before);
  }
}

TEST_F(MeshResourceTest, AuxiliaryTablesReadInTheirOrderAndFreeWhatTheyHold) {
  MaterialStream s;
  // After a leading byte come the three counts: 2 short entries in 32 bits, then 1 pair and 2 long
  // entries in a byte each. The entries follow in the same order, taking 5, 8 and 12 bytes each in
  // the stream, so the whole is 7 + 10 + 8 + 24 = 49 bytes.
  s.U8(0x77).U32(2).U8(1).U8(2);
  s.U16(10).U16(11).U8(12).U16(20).U16(21).U8(22);
  s.U32(0xA0A0A0A0).U32(0xB0B0B0B0);
  s.U16(1).U16(2).U16(3).U16(4).U32(0x11111111);
  s.U16(5).U16(6).U16(7).U16(8).U32(0x22222222);
  SetStream(s);
  const uint32_t before = UsedBytes();
  const uint32_t tables = Zeroed(sizeof(MeshAuxTables));
  core::LoadStream stream = core::LoadStream::Open();
  ASSERT_TRUE(MeshAuxTablesRead(stream, tables));
  EXPECT_EQ(stream.bytes_left(), 0u);
  const MeshAuxTables& t = At<MeshAuxTables>(tables);
  ASSERT_EQ(t.count6, 2u);
  ASSERT_EQ(t.count8, 1u);
  ASSERT_EQ(t.count20, 2u);
  // The second entry is the one checked, since it is found only if the reader advances by the size
  // of the record and not by the 5 stored bytes.
  const MeshShortEntry& s1 = At<MeshShortEntry>(t.short_entries + sizeof(MeshShortEntry));
  EXPECT_EQ(s1.first, 20u);
  EXPECT_EQ(s1.second, 21u);
  EXPECT_EQ(s1.byte4, 22u);
  EXPECT_EQ(At<MeshPairEntry>(t.pair_entries).second, 0xB0B0B0B0u);
  // The 20-byte entries' halves are stored exchanged: 1 2 3 4 in the stream are 2 1 4 3 in the record.
  const uint32_t expected[2][4] = {{2, 1, 4, 3}, {6, 5, 8, 7}};
  for (uint32_t e = 0; e < 2; ++e) {
    const MeshLongEntry& l = At<MeshLongEntry>(t.long_entries + sizeof(MeshLongEntry) * e);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(l.shorts[k], expected[e][k]) << e << ", " << k;
    EXPECT_EQ(l.word8, e == 0 ? 0x11111111u : 0x22222222u);
    // This word has no counterpart in the stream and must be left at zero.
    EXPECT_EQ(l.word12, 0u);
  }
  // Frees the three tables and the record that points to them; nothing else has to be released.
  MeshAuxTablesFree(tables);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(MeshResourceTest, ZeroCountsKeepNoTablesAndDamagedCountsAreRefused) {
  struct Case {
    const char* name;
    // The count 0x2AAAAAAB times 6 is 0x100000002, which wraps to 2 in 32 bits. Only 5 bytes of
    // entries follow, so a check on the wrapped size would accept the count.
    MaterialStream stream;
    bool ok;
  } cases[] = {
      {"zero counts", MaterialStream{}.U8(0).U32(0).U8(0).U8(0), true},
      {"only pairs", MaterialStream{}.U8(0).U32(0).U8(1).U8(0).U32(1).U32(2), true},
      {"count6 that × 6 wraps", MaterialStream{}.U8(0).U32(0x2AAAAAAB).U8(0).U8(0).U16(1).U16(2).U8(3), false},
      {"all ones", MaterialStream{}.U8(0).U32(0xFFFFFFFF).U8(255).U8(255), false},
      {"a 20-byte entry cut short", MaterialStream{}.U8(0).U32(0).U8(0).U8(1).U16(1).U16(2).U16(3), false},
      {"cut in the counts", MaterialStream{}.U8(0).U32(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetStream(c.stream);
    const uint32_t before = UsedBytes();
    const uint32_t tables = Zeroed(sizeof(MeshAuxTables));
    core::LoadStream stream = core::LoadStream::Open();
    orvix::test::LogCapture log;
    EXPECT_EQ(MeshAuxTablesRead(stream, tables), c.ok);
    const MeshAuxTables& t = At<MeshAuxTables>(tables);
    // A table address and its count must be zero together, whether or not the read succeeded, so
    // code that walks or frees the tables can go by either one.
    EXPECT_EQ(uint32_t(t.short_entries) != 0, t.count6 != 0u);
    EXPECT_EQ(uint32_t(t.pair_entries) != 0, t.count8 != 0);
    EXPECT_EQ(uint32_t(t.long_entries) != 0, t.count20 != 0);
    if (!c.ok) {
      EXPECT_EQ(uint32_t(t.count6) + t.count8 + t.count20, 0u) << "nothing announced that is not there";
    }
    // The same call cleans up after a refused read, which may have stopped with some tables
    // already made and others not.
    MeshAuxTablesFree(tables);
    EXPECT_EQ(UsedBytes(), before);
  }
}

TEST_F(MeshResourceTest, TheCollectorRelocatesWhatAResourceHolds) {
  // Allocated ahead of everything else and freed before the collection, this leaves a gap of 32768
  // bytes at lower addresses for the later blocks to slide into.
  const uint32_t hole = core::NewLocked(0x8000);
  const uint32_t resource = NewSource(0);
  const uint32_t tables = Zeroed(sizeof(MeshAuxTables));
  At<MeshAuxTables>(tables).long_entries = Zeroed(sizeof(MeshLongEntry));
  At<MeshAuxTables>(tables).count20 = 1;
  At<MeshLongEntry>(At<MeshAuxTables>(tables).long_entries).word8 = 0xC0FFEE;
  R(resource).aux_tables = tables;
  At<uint8_t>(Sub(resource, 1).blob + kSubMeshBlobHeaderSize) = 0x5A;
  // A copy by value, because the record's old address means nothing after the collection. The
  // blob's and the set buffer's addresses are saved for the same reason.
  const MeshResource old = R(resource);
  const uint32_t old_blob = Sub(resource, 1).blob;
  const uint32_t old_set_buffer = At<types::VertexStreamSet>(old.stream_set).buffer;
  core::HeapFreeLocked(hole);
  const uint32_t field = Zeroed(4);
  At<orvix::be<uint32_t>>(field) = resource;
  uint32_t field_now = field;
  // The field holding the resource's address is a heap block too, so it is relocated first; a
  // result of 0 means it did not move. The pointer is then updated through the field's new
  // address, and GcMarkMeshResource gets the resource's new address to relocate what it holds.
  SetRoots([&] {
    const uint32_t moved = core::GcRelocatePointer(field, 0);
    field_now = moved != 0 ? moved : field;
    const uint32_t r = core::GcRelocateField(At<orvix::be<uint32_t>>(field_now));
    GcMarkMeshResource(r);
  });
  core::GcCollect();
  const uint32_t moved = At<orvix::be<uint32_t>>(field_now);
  // An assertion that stops the test, because the checks below say nothing unless the resource
  // really moved.
  ASSERT_LT(moved, resource);
  const MeshResource& m = R(moved);
  EXPECT_LT(uint32_t(m.vertex_buffer), uint32_t(old.vertex_buffer));
  EXPECT_LT(uint32_t(m.index_buffer), uint32_t(old.index_buffer));
  EXPECT_LT(uint32_t(m.stream_set), uint32_t(old.stream_set));
  EXPECT_LT(uint32_t(m.aux_tables), uint32_t(old.aux_tables));
  EXPECT_LT(uint32_t(Sub(moved, 1).blob), old_blob);
  EXPECT_EQ(At<uint8_t>(Sub(moved, 1).blob + kSubMeshBlobHeaderSize), 0x5A);
  EXPECT_EQ(At<GpuBufferRecord>(m.vertex_buffer).extra, 15u * 32u);
  // The set's buffer is one level further down, reached through the set and not from the resource,
  // and must have been moved as well.
  EXPECT_LT(uint32_t(At<types::VertexStreamSet>(m.stream_set).buffer), old_set_buffer);
  // Moving a block must not count as taking a reference, otherwise the release below could not
  // give the buffer back.
  EXPECT_EQ(Count(At<types::VertexStreamSet>(m.stream_set).buffer), 1u);
  EXPECT_EQ(At<MeshLongEntry>(At<MeshAuxTables>(m.aux_tables).long_entries).word8, 0xC0FFEEu);
  MeshResourceRelease(moved);
  EXPECT_EQ(*render::g_gpu_memory_count, 0u);
}

}  // namespace
}  // namespace tarn::scene
