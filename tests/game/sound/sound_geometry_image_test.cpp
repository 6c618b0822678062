// The geometry image writer: its size for the counts and pair table order, the header's words and
// byte order, each section's records, and the refusals that leave the buffer alone.
#include "game/sound/apib/sound_geometry_image.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

// Builds sound geometries by hand in guest memory, writes them out as images and compares the
// result word by word. Layout fills a geometry with known values, SoundGeometryImageSize gives the
// exact byte count, SoundGeometryWrite accepts a buffer of just that size, and Le and LeFloat read
// the little-endian words back. On the way node addresses become indices and the neighbouring
// geometry becomes an id. The outline array and the pair table live on the engine heap, so a test
// that calls Layout ends with Release.
class SoundGeometryImageTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the class tables would be set up on a half-made fixture.
    if (HasFatalFailure()) return;
    PathClassTablesStaticInit();
  }
  PathRegion& G(uint32_t g) { return At<PathRegion>(g); }
  uint32_t NewGeometry(uint32_t id) {
    // Just the id is stored here; the zero counts that the empty geometry test expects come from
    // the memory Record hands out.
    const uint32_t g = Record(sizeof(PathRegion));
    G(g).id = id;
    return g;
  }
  // Two nodes, three outlines, four links, a pair table of order 5, the geometry above linked.
  uint32_t Layout() {
    const uint32_t g = NewGeometry(41);
    PathRegion& r = G(g);
    r.nodes = Record(2 * sizeof(PathNode));
    r.node_count = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      PathNode& n = At<PathNode>(r.nodes + i * uint32_t(sizeof(PathNode)));
      n.x = 1.5f + float(i);
      n.y = -2.25f - float(i);
      n.description_word = 0x100 + i;
      n.description_float = 0.5f * float(i + 1);
    }
    // Nodes are referred to by address inside a geometry, so the second node is the base plus one
    // PathNode, not the number 1.
    const uint32_t second = r.nodes + uint32_t(sizeof(PathNode));
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t p = Record(sizeof(PathPolygon));
      At<PathPolygon>(p).corner_count = i == 0 ? 2 : 1;
      // The first two outlines start at node 0 and the third at node 1; the image has to show
      // these addresses as the indices 0, 0 and 1.
      At<PathPolygon>(p).first_corner = i == 2 ? second : uint32_t(r.nodes);
      At<PathPolygon>(p).closed = i == 0 ? 1 : 0;
      SoundWordArrayPush(g + uint32_t(offsetof(PathRegion, polygons)), Word(p));
    }
    r.links = Record(4 * sizeof(SoundLink));
    r.link_count = 4;
    for (uint32_t i = 0; i < 4; ++i) {
      // Even links run from the first node to the second and odd ones back, so a writer that mixed
      // up the two ends would give wrong indices.
      SoundLinkInit(r.links + i * uint32_t(sizeof(SoundLink)), i % 2 == 0 ? uint32_t(r.nodes) : second,
                    i % 2 == 0 ? second : uint32_t(r.nodes), 3.0f + float(i), int32_t(10 + i), 0x200 + i);
    }
    // Order 5 differs from the node count of 2, which shows that the writer sizes this section by
    // the table's own order. EXPECT is used because a gtest ASSERT cannot stand in a function that
    // returns a value.
    EXPECT_EQ(SoundPairTableAlloc(g + uint32_t(offsetof(PathRegion, pair_table)), 5), 1u);
    for (uint32_t i = 0; i < 15; ++i) {
      // An element is two words and a float, 12 bytes; element 14 holds 14, 0x100E and 3.5. The
      // quarters are exact in binary, so the floats can be compared with EXPECT_EQ.
      const uint32_t e = r.pair_table.storage + 12 * i;
      At<be<uint32_t>>(e) = i;
      At<be<uint32_t>>(e + 4) = 0x1000 + i;
      At<be<float>>(e + 8) = float(i) * 0.25f;
    }
    r.stacked = 1;
    r.floor = 2.0f;
    r.ceiling = 5.0f;
    // One neighbour is set and the other left empty, so the image must show both an id, 77, and
    // the marker for no geometry.
    r.above = NewGeometry(77);
    return g;
  }
  void Release(uint32_t g) {
    // These two blocks are what Layout took from the engine heap; nodes, links and outlines are
    // fixture records and are not freed here.
    SoundHeapFree(G(g).polygons.data);
    SoundPairTableRelease(g + uint32_t(offsetof(PathRegion, pair_table)));
  }
  uint32_t Le(uint32_t buffer, uint32_t offset) { return At<SoundImageWord>(buffer + offset); }
  float LeFloat(uint32_t buffer, uint32_t offset) { return std::bit_cast<float>(Le(buffer, offset)); }
  std::vector<uint8_t> BytesOf(uint32_t buffer, uint32_t size) {
    std::vector<uint8_t> out(size);
    for (uint32_t i = 0; i < size; ++i) out[i] = At<uint8_t>(buffer + i);
    return out;
  }
};

TEST_F(SoundGeometryImageTest, AnEmptyGeometryIsTheHeaderAndOnePairElement) {
  const uint32_t g = NewGeometry(9);
  // 72 bytes of header plus one 12-byte pair element: a table of order 0 still takes up one
  // element.
  ASSERT_EQ(SoundGeometryImageSize(0, g), 84u);
  const uint32_t buffer = Record(84);
  ASSERT_EQ(SoundGeometryWrite(0, g, buffer, 84), 1u);

  const std::vector<uint8_t> bytes = BytesOf(buffer, 84);
  // The raw bytes are compared here, not words read through Le, so a mistake in byte order cannot
  // cancel out between the writer and the helper. The offset 72 must appear as 48 00 00 00.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0x4A, 0x46, 0x47, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 28), (std::vector<uint8_t>{0x48, 0, 0, 0}));
  EXPECT_EQ(Le(buffer, 4), 9u);
  EXPECT_EQ(Le(buffer, 8), 1u) << "the engine's version, 1.0.0";
  EXPECT_EQ(Le(buffer, 12), 0u);
  EXPECT_EQ(Le(buffer, 16), 0u);
  // With no nodes, outlines or links those sections have no length, so all four sections start
  // right behind the header.
  for (const uint32_t offset : {24u, 32u, 40u, 48u}) EXPECT_EQ(Le(buffer, offset), 72u) << offset;
  for (const uint32_t offset : {20u, 28u, 36u}) EXPECT_EQ(Le(buffer, offset), 0u) << offset;
  EXPECT_EQ(Le(buffer, 44), 1u);
  EXPECT_EQ(Le(buffer, 64), kSoundImageNoGeometry);
  EXPECT_EQ(Le(buffer, 68), kSoundImageNoGeometry);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 72, bytes.end()), std::vector<uint8_t>(12, 0));
}

TEST_F(SoundGeometryImageTest, EachSectionHoldsItsRecordsWithNodeIndices) {
  const uint32_t g = Layout();
  ASSERT_EQ(SoundGeometryImageSize(0, g), 400u);  // 72 + 32 + 36 + 80 + 180
  const uint32_t buffer = Record(400);
  // The fill makes a word that the writer skips read as 0xABABABAB instead of a zero that might
  // pass for a real value.
  orvix::console::GuestMemset(buffer, 0xAB, 400);
  ASSERT_EQ(SoundGeometryWrite(0, g, buffer, 400), 1u);

  EXPECT_EQ(Le(buffer, 4), 41u);
  EXPECT_EQ(Le(buffer, 20), 2u);
  // Each section starts where the one before it ends: 72 + 2 * 16 = 104, 104 + 3 * 12 = 140, 140 +
  // 4 * 20 = 220, and 220 + 15 * 12 gives the full 400.
  EXPECT_EQ(Le(buffer, 24), 72u);
  EXPECT_EQ(Le(buffer, 28), 3u);
  EXPECT_EQ(Le(buffer, 32), 104u);
  EXPECT_EQ(Le(buffer, 36), 4u);
  EXPECT_EQ(Le(buffer, 40), 140u);
  EXPECT_EQ(Le(buffer, 44), 15u);
  EXPECT_EQ(Le(buffer, 48), 220u);
  EXPECT_EQ(Le(buffer, 52), 1u);
  EXPECT_EQ(LeFloat(buffer, 56), 2.0f);
  EXPECT_EQ(LeFloat(buffer, 60), 5.0f);
  EXPECT_EQ(Le(buffer, 64), 77u);
  EXPECT_EQ(Le(buffer, 68), kSoundImageNoGeometry);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t r = 72 + 16 * i;
    EXPECT_EQ(LeFloat(buffer, r), 1.5f + float(i));
    EXPECT_EQ(LeFloat(buffer, r + 4), -2.25f - float(i));
    EXPECT_EQ(Le(buffer, r + 8), 0x100 + i);
    EXPECT_EQ(LeFloat(buffer, r + 12), 0.5f * float(i + 1));
  }
  const uint32_t anchors[3][3] = {{1, 0, 2}, {0, 0, 1}, {0, 1, 1}};  // closed, first node, count
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Le(buffer, 104 + 12 * i + 4 * k), anchors[i][k]) << i << "," << k;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t r = 140 + 20 * i;
    EXPECT_EQ(LeFloat(buffer, r), 3.0f + float(i));
    EXPECT_EQ(Le(buffer, r + 4), 10 + i);
    EXPECT_EQ(Le(buffer, r + 8), 0x200 + i);
    EXPECT_EQ(Le(buffer, r + 12), i % 2 == 0 ? 1u : 0u) << "node B first";
    EXPECT_EQ(Le(buffer, r + 16), i % 2 == 0 ? 0u : 1u);
  }
  for (uint32_t i = 0; i < 15; ++i) {
    const uint32_t r = 220 + 12 * i;
    EXPECT_EQ(Le(buffer, r), i);
    EXPECT_EQ(Le(buffer, r + 4), 0x1000 + i);
    EXPECT_EQ(LeFloat(buffer, r + 8), float(i) * 0.25f);
  }
  Release(g);
  EXPECT_EQ(Bytes(), 0u);
}

// A wrong size, a missing geometry or buffer writes nothing; counts whose image does not fit 32
// bits give no size rather than a wrapped one.
TEST_F(SoundGeometryImageTest, RefusedWritesLeaveTheBufferAsItWas) {
  const uint32_t g = Layout();
  // One byte more than the image, so that the attempt with size 401 still names memory the test
  // owns and the last byte can be compared too.
  const uint32_t buffer = Record(401);
  orvix::console::GuestMemset(buffer, 0xAB, 401);
  const std::vector<uint8_t> before = BytesOf(buffer, 401);
  // The size must match exactly; a buffer with room to spare is refused just like one that is too
  // small.
  for (const uint32_t size : {399u, 401u, 0u}) {
    EXPECT_EQ(SoundGeometryWrite(0, g, buffer, size), 0u) << size;
  }
  EXPECT_EQ(SoundGeometryWrite(0, 0, buffer, 84), 0u);
  EXPECT_EQ(SoundGeometryWrite(0, g, 0, 400), 0u);
  EXPECT_EQ(BytesOf(buffer, 401), before);
  EXPECT_EQ(SoundGeometryImageSize(0, 0), 0u);

  // The sum is kept in 64 bits: 0x10000000 nodes of 16 bytes make 2^32, and the header and one
  // pair element add 84.
  EXPECT_EQ(SoundGeometryImageBytes(0x10000000, 0, 0, 0), 0x100000000ull + 84);
  const uint32_t huge = NewGeometry(1);
  G(huge).node_count = 0x10000000;  // 16 bytes each: 2^32
  EXPECT_EQ(SoundGeometryImageSize(0, huge), 0u);
  // 84 is what the size would be after wrapping to 32 bits, so a writer that compared wrapped
  // sizes would accept this call and go on to read nodes that do not exist.
  EXPECT_EQ(SoundGeometryWrite(0, huge, buffer, 84), 0u);
  EXPECT_EQ(BytesOf(buffer, 401), before);
  Release(g);
}

}  // namespace
}  // namespace tarn::sound
