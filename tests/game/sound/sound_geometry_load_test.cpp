// Geometries built from descriptions are written, loaded back into another engine and compared
// field by field; hostile images of every kind are refused without a byte of the engine heap
// kept; a stack link that would close a ring is refused.
#include "game/sound/apib/sound_geometry_image.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_source.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/sound/fuzz/geometry_image_input.h"
#include "tests/game/sound/path_layer_fixture.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound {
namespace {

// Sends geometries from a writer engine to a reader engine through an image and checks what
// arrives. Build makes a geometry from a description and appends it to an engine's list, Image
// turns it into host bytes that a test may change, and Copy puts them back into guest memory for
// SoundGeometryLoad. A loaded geometry belongs to the reader's list, so DestroyAll frees it with
// the others, and the heap count must then return to zero. The last tests feed seeds and randomly
// changed images to the fuzz target's own run function.
class SoundGeometryLoadTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    if (HasFatalFailure()) return;
    PathClassTablesStaticInit();
    writer_ = Record(sizeof(SoundProcEngine));
    reader_ = Record(sizeof(SoundProcEngine));
  }
  uint32_t List(uint32_t engine) { return engine + uint32_t(offsetof(SoundProcEngine, geometries)); }
  PathRegion& G(uint32_t g) { return At<PathRegion>(g); }
  // A square room with an open wall inside, two links, through the create path.
  uint32_t Build(uint32_t engine, uint32_t id, uint32_t above = kSoundGeometryNoId, uint32_t below = kSoundGeometryNoId) {
    // Nodes 0 to 3 are the corners of the room and nodes 4 and 5 the ends of the wall; the
    // outlines and links below name them by these positions.
    const float corners[6][2] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {2, 3}, {5, 3}};
    const uint32_t nodes = Record(6 * sizeof(SoundGeometryDescNode));
    for (uint32_t i = 0; i < 6; ++i) {
      At<SoundGeometryDescNode>(nodes + 16 * i) = {corners[i][0], corners[i][1], 0x10 + i, 0.25f * float(i)};
    }
    const uint32_t anchors = Record(2 * sizeof(SoundGeometryDescAnchor));
    // The fields are closed, first node and node count: a closed outline over nodes 0 to 3, then
    // an open one over nodes 4 and 5.
    At<SoundGeometryDescAnchor>(anchors) = {1, 0, 4};
    At<SoundGeometryDescAnchor>(anchors + 12) = {0, 4, 2};
    const uint32_t links = Record(2 * sizeof(SoundGeometryDescLink));
    At<SoundGeometryDescLink>(links) = {0, 4, 1.5f, 7, 0x70};
    At<SoundGeometryDescLink>(links + 20) = {5, 2, 2.5f, 8, 0x80};
    const uint32_t desc = Record(sizeof(SoundGeometryDesc));
    At<SoundGeometryDesc>(desc) = {id, 6, nodes, 2, anchors, 2, links, 1, 2.0f, 5.0f, above, below};
    // The block comes from the engine heap and the geometry is created inside it, so taking it
    // down needs two steps: SoundGeometryDestroy for what it holds, then SoundHeapFree for the
    // block itself.
    const uint32_t g = SoundGeometryCreate(SoundHeapAlloc(sizeof(PathRegion)));
    // The list is passed in so that the ids above and below can be looked up among the geometries
    // already there. A neighbour must therefore be built first, and the new geometry is appended
    // after its own initialisation.
    EXPECT_EQ(SoundGeometryInit(g, desc, List(engine)), 1u);
    EXPECT_NE(SoundListAppendB(List(engine), g), 0u);
    const SoundPairTable& table = G(g).pair_table;
    // The table is filled by hand with a different value in each element, so that a shifted or
    // dropped element shows up in the comparison after loading.
    for (uint32_t i = 0; i < uint32_t(SoundPairTableElements(6)); ++i) {
      At<be<uint32_t>>(table.storage + 12 * i) = i;
      At<be<uint32_t>>(table.storage + 12 * i + 4) = 0x100 + i;
      At<be<float>>(table.storage + 12 * i + 8) = float(i) / 8;
    }
    return g;
  }
  std::vector<uint8_t> Image(uint32_t g) {
    // The writer takes just the exact size, so it is asked for first and used for both the buffer
    // and the call.
    const uint32_t size = SoundGeometryImageSize(0, g);
    const uint32_t buffer = Record(size);
    EXPECT_EQ(SoundGeometryWrite(0, g, buffer, size), 1u);
    std::vector<uint8_t> out(size);
    for (uint32_t i = 0; i < size; ++i) out[i] = At<uint8_t>(buffer + i);
    return out;
  }
  // A copy of the image in guest memory, so that loads leave the original alone.
  uint32_t Copy(const std::vector<uint8_t>& image) {
    // The spare byte is for the case that claims one byte more than the image has: the claimed
    // range still lies inside this record.
    const uint32_t buffer = Record(uint32_t(image.size()) + 1);
    for (size_t i = 0; i < image.size(); ++i) At<uint8_t>(buffer + uint32_t(i)) = image[i];
    return buffer;
  }
  void DestroyAll(uint32_t engine) {
    // The list nodes are blocks of their own and stay alive while their payloads are freed, so
    // reading next after the free is valid. The nodes go last, in SoundListFreeAll.
    for (uint32_t n = At<SoundList>(List(engine)).head; n != 0; n = At<SoundListNode>(n).next) {
      SoundGeometryDestroy(At<SoundListNode>(n).payload);
      SoundHeapFree(At<SoundListNode>(n).payload);
    }
    SoundListFreeAll(List(engine));
  }
  // Node addresses differ between the two geometries, so references are compared as positions; a
  // PathNode takes 36 bytes, and an address 144 past the base is node 4.
  static uint32_t Index(const PathRegion& g, uint32_t node) { return (node - uint32_t(g.nodes)) / 36; }

  uint32_t writer_ = 0;
  uint32_t reader_ = 0;
};

TEST_F(SoundGeometryLoadTest, AWrittenGeometryLoadsBackFieldByField) {
  const uint32_t floor_below = Build(writer_, 3);
  // Geometry 4 names geometry 3 as the one below it, and initialisation also sets the link back
  // from 3, which the next assertion confirms.
  const uint32_t g = Build(writer_, 4, kSoundGeometryNoId, 3);
  ASSERT_EQ(G(floor_below).above, g);
  const std::vector<uint8_t> image = Image(g);
  // The image carries the neighbour as an id, so the reader needs a geometry 3 of its own for the
  // link to be found.
  const uint32_t reader_floor = Build(reader_, 3);

  const uint32_t loaded = SoundGeometryLoad(reader_, Copy(image), uint32_t(image.size()));
  ASSERT_NE(loaded, 0u);
  const PathRegion& a = G(g);
  const PathRegion& b = G(loaded);
  EXPECT_EQ(b.id, 4u);
  EXPECT_EQ(b.below, reader_floor) << "the stack is found again by id";
  EXPECT_EQ(G(reader_floor).above, loaded);
  EXPECT_EQ(b.stacked, 1u);
  EXPECT_EQ(b.floor, 2.0f);
  EXPECT_EQ(b.ceiling, 5.0f);
  ASSERT_EQ(b.node_count, a.node_count);
  for (uint32_t i = 0; i < a.node_count; ++i) {
    const PathNode& x = At<PathNode>(a.nodes + 36 * i);
    const PathNode& y = At<PathNode>(b.nodes + 36 * i);
    EXPECT_EQ(y.x, x.x);
    EXPECT_EQ(y.y, x.y);
    EXPECT_EQ(y.description_word, x.description_word);
    EXPECT_EQ(y.description_float, x.description_float);
    // A node's image record holds its position and the two description fields. Index, owner and
    // edge id are not in it and must be made again by the load, with the owner being the loaded
    // geometry and not the written one.
    EXPECT_EQ(y.index, int32_t(i));
    EXPECT_EQ(y.owner, loaded);
    EXPECT_EQ(y.edge_id, x.edge_id);
  }
  ASSERT_EQ(b.polygons.count, a.polygons.count);
  for (uint32_t i = 0; i < a.polygons.count; ++i) {
    const PathPolygon& x = At<PathPolygon>(At<be<uint32_t>>(a.polygons.data + 4 * i));
    const PathPolygon& y = At<PathPolygon>(At<be<uint32_t>>(b.polygons.data + 4 * i));
    EXPECT_EQ(y.corner_count, x.corner_count);
    EXPECT_EQ(y.closed, x.closed);
    EXPECT_EQ(Index(b, y.first_corner), Index(a, x.first_corner));
    // An outline's record has closed, first node and count, so its bounds are worked out again
    // from the nodes.
    EXPECT_EQ(y.high.x, x.high.x);
  }
  ASSERT_EQ(b.link_count, a.link_count);
  for (uint32_t i = 0; i < a.link_count; ++i) {
    const SoundLink& x = At<SoundLink>(a.links + 20 * i);
    const SoundLink& y = At<SoundLink>(b.links + 20 * i);
    EXPECT_EQ(Index(b, y.a), Index(a, x.a));
    EXPECT_EQ(Index(b, y.b), Index(a, x.b));
    EXPECT_EQ(y.value, x.value);
    EXPECT_EQ(y.id, x.id);
    EXPECT_EQ(y.last, x.last);
  }
  ASSERT_EQ(b.pair_table.order, 6u);
  // Three words per element; reading the float as a word as well compares it bit by bit.
  for (uint32_t i = 0; i < uint32_t(SoundPairTableElements(6)) * 3; ++i) {
    EXPECT_EQ(At<be<uint32_t>>(b.pair_table.storage + 4 * i), uint32_t(At<be<uint32_t>>(a.pair_table.storage + 4 * i)));
  }
  EXPECT_EQ(b.map.line_count, a.map.line_count) << "the slab map is built";

  // A second load of the same buffer reads the sections it decoded: it is not the geometry.
  EXPECT_EQ(Image(loaded), image);
  DestroyAll(writer_);
  // The loaded geometry was never appended by the test. That the count reaches zero shows that the
  // load put it into the reader's list, where DestroyAll finds it.
  DestroyAll(reader_);
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundGeometryLoadTest, AnEmptyGeometrysImagesLoad) {
  // This geometry is not appended to a list, so the test destroys and frees it by hand at the end.
  const uint32_t g = SoundGeometryCreate(SoundHeapAlloc(sizeof(PathRegion)));
  const uint32_t desc = Record(sizeof(SoundGeometryDesc));
  At<SoundGeometryDesc>(desc) = {9, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, kSoundGeometryNoId, kSoundGeometryNoId};
  ASSERT_EQ(SoundGeometryInit(g, desc, List(writer_)), 1u);
  std::vector<uint8_t> image = Image(g);
  ASSERT_EQ(image.size(), 84u);
  image[16] ^= 0x5A;  // the third version number is not compared
  EXPECT_NE(SoundGeometryLoad(reader_, Copy(image), 84), 0u);
  // Without a pair section: 72 bytes, nothing copied.
  std::vector<uint8_t> bare(image.begin(), image.begin() + 72);
  bare[0] = 'J';
  // The reader now holds id 9 from the load before, and an id in use is refused, so the short
  // image gets id 10.
  bare[4] = 10;
  // With the pair count at 0 the section offset of 72 equals the size of the image. For a geometry
  // without nodes the loader takes this form as well as the writer's single element.
  bare[44] = 0;
  EXPECT_NE(SoundGeometryLoad(reader_, Copy(bare), 72), 0u);
  SoundGeometryDestroy(g);
  SoundHeapFree(g);
  DestroyAll(reader_);
  EXPECT_EQ(Bytes(), 0u);
}

// Every kind of hostile image is refused, and the engine heap keeps nothing of it.
TEST_F(SoundGeometryLoadTest, HostileImagesAreRefusedWithNothingKept) {
  const uint32_t g = Build(writer_, 4);
  const std::vector<uint8_t> image = Image(g);
  // Gives the reader an id 5 for the case of an id already in use, and a list whose count must
  // stay at 1.
  Build(reader_, 5);
  // Taken after both geometries exist, so any rise after a refused load is something the loader
  // kept. The buffers made by Copy do not count here.
  const uint32_t start = Bytes();
  const auto word = [](std::vector<uint8_t>& v, uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) v[offset + i] = uint8_t(value >> (8 * i));
  };
  const auto read = [](const std::vector<uint8_t>& v, uint32_t offset) {
    return uint32_t(v[offset]) | uint32_t(v[offset + 1]) << 8 | uint32_t(v[offset + 2]) << 16 | uint32_t(v[offset + 3]) << 24;
  };
  // With six nodes the outlines start at 72 + 96 = 168 and the links at 168 + 24 = 192. The first
  // outline has four nodes, so moving its start to 5 leaves that index in range but ends the
  // outline at 9, past the six nodes; index 6 is the first one outside.
  const uint32_t anchors = read(image, 32), links = read(image, 40);
  // Most changes touch a single field of a valid image. Adding 0x10000000 to the node count adds
  // exactly 2^32 bytes, so a 32-bit size would look unchanged and just a wider sum notices it.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    // Added to the size told to the loader, while the buffer keeps its contents.
    int32_t size_change;
  } cases[] = {
      {"magic", [](std::vector<uint8_t>& v) { v[2] = 'H'; }, 0},
      {"first version number", [](std::vector<uint8_t>& v) { v[8] ^= 1; }, 0},
      {"second version number", [](std::vector<uint8_t>& v) { v[12] ^= 1; }, 0},
      {"one byte more", [](std::vector<uint8_t>&) {}, 1},
      {"one byte less", [](std::vector<uint8_t>&) {}, -1},
      {"a count that wraps the size", [&](std::vector<uint8_t>& v) { word(v, 20, read(v, 20) + 0x10000000); }, 0},
      {"a section moved", [&](std::vector<uint8_t>& v) { word(v, 40, read(v, 40) + 4); }, 0},
      {"a section outside the buffer", [&](std::vector<uint8_t>& v) { word(v, 24, 0x7FFFFFF0); }, 0},
      {"a pair count not the node count's",
       [&](std::vector<uint8_t>& v) {  // two outlines fewer, two pair elements more: the same size
         // Dropping two outlines frees 24 bytes, which moves the links and the pair table 24 bytes
         // down, and two more pair elements of 12 bytes fill the gap. Size and offsets still
         // agree, so what remains to refuse is the pair count against the node count.
         word(v, 28, 0);
         word(v, 40, read(v, 40) - 24);
         word(v, 48, read(v, 48) - 24);
         word(v, 44, read(v, 44) + 2);
       },
       0},
      {"an outline past the nodes", [&](std::vector<uint8_t>& v) { word(v, anchors + 4, 5); }, 0},
      {"an outline's first node outside", [&](std::vector<uint8_t>& v) { word(v, anchors + 4, 6); }, 0},
      {"an outline without nodes", [&](std::vector<uint8_t>& v) { word(v, anchors + 8, 0); }, 0},
      {"a link to a node outside", [&](std::vector<uint8_t>& v) { word(v, links + 16, 6); }, 0},
      {"a link without an id", [&](std::vector<uint8_t>& v) { word(v, links + 4, kSoundGeometryNoId); }, 0},
      {"the id in use", [&](std::vector<uint8_t>& v) { word(v, 4, 5); }, 0},
      {"no id", [&](std::vector<uint8_t>& v) { word(v, 4, kSoundGeometryNoId); }, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from the untouched image, so changes do not add up across cases.
    std::vector<uint8_t> hostile = image;
    c.change(hostile);
    const uint32_t buffer = Copy(hostile);
    EXPECT_EQ(SoundGeometryLoad(reader_, buffer, uint32_t(int32_t(hostile.size()) + c.size_change)), 0u) << c.name;
    EXPECT_EQ(Bytes(), start) << c.name;
    EXPECT_EQ(At<SoundList>(List(reader_)).count, 1u) << c.name;
  }
  EXPECT_EQ(SoundGeometryLoad(reader_, 0, 84), 0u);
  // The buffer holds a full valid image; the claimed size of 71 alone, one below the 72-byte
  // header, is the reason to refuse.
  EXPECT_EQ(SoundGeometryLoad(reader_, Copy(image), 71), 0u) << "shorter than a header";
  DestroyAll(writer_);
  DestroyAll(reader_);
  EXPECT_EQ(Bytes(), 0u);
}

// A geometry whose above and below are already one stack would close a ring: every stack walk
// from it would be endless.
TEST_F(SoundGeometryLoadTest, AStackLinkThatClosesARingIsRefused) {
  const uint32_t low = Build(reader_, 1);
  const uint32_t high = Build(reader_, 2, kSoundGeometryNoId, 1);
  ASSERT_EQ(G(low).above, high);
  // One geometry is used for all three initialisations below, which also shows that a refused one
  // leaves it fit for another try.
  const uint32_t g = SoundGeometryCreate(SoundHeapAlloc(sizeof(PathRegion)));
  const uint32_t desc = Record(sizeof(SoundGeometryDesc));
  // Going up, low leads to high. With high below the new geometry and low above it, the walk would
  // run low, high, new, low and never end.
  At<SoundGeometryDesc>(desc) = {3, 0, 0, 0, 0, 0, 0, 1, 0.0f, 0.0f, 1, 2};  // above the low one, below the high
  EXPECT_EQ(SoundGeometryInit(g, desc, List(reader_)), 0u);
  EXPECT_EQ(G(low).above, high) << "no link changed";
  EXPECT_EQ(G(high).below, low);
  At<SoundGeometryDesc>(desc).above = 1;
  At<SoundGeometryDesc>(desc).below = 1;
  EXPECT_EQ(SoundGeometryInit(g, desc, List(reader_)), 0u) << "the same geometry above and below";
  // With high above and nothing below, the new geometry takes the place of low as what lies below
  // high, and the chain has an end again.
  At<SoundGeometryDesc>(desc).above = 2;
  At<SoundGeometryDesc>(desc).below = kSoundGeometryNoId;
  EXPECT_EQ(SoundGeometryInit(g, desc, List(reader_)), 1u) << "only above: a plain stack";
  EXPECT_EQ(G(high).below, g);
  // The successful initialisation did not put the geometry into the list, so DestroyAll would miss
  // it.
  SoundGeometryDestroy(g);
  SoundHeapFree(g);
  DestroyAll(reader_);
  EXPECT_EQ(Bytes(), 0u);
}

// The fuzz target's seeds, whole and cut at every length of the header and then spread.
TEST(SoundGeometryImageSeedsTest, EverySeedAndEveryCutOfItLoadsCleanly) {
  const size_t seeds = tarn::test::ReplaySeedsAndTheirCuts("geometry_image_fuzz", 80, 7, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(tarn::test::GeometryImageInputRun(data, size), "") << size << " bytes";
  });
  // Guards against a passing test that replayed nothing, for example because the seeds were not
  // found.
  EXPECT_GE(seeds, 3u);
}

// Writer output with random bytes changed: counts, offsets, indices and ids that no writer makes.
TEST(SoundGeometryImageRandomTest, ImagesWithRandomBytesChangedLoadCleanlyOrAreRefused) {
  std::ifstream f(std::filesystem::path(ORVIX_SOURCE_ROOT) / "tools/fuzz/corpus/geometry_image_fuzz/floor.bin",
                  std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  // A file that cannot be opened gives an empty vector. The test has to stop here, since the
  // modulo by the size further down would divide by zero.
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(tarn::test::GeometryImageInputRun(image.data(), image.size()), "");
  // With a fixed seed mt19937 gives the same sequence everywhere, so the round number in a failure
  // message is enough to find the same bytes again.
  std::mt19937 random(181);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> v = image;
    const int changes = 1 + int(random() % 4);
    for (int k = 0; k < changes; ++k) {
      const size_t at = random() % v.size();
      // Every third round raises bytes by one, which gives values just next to valid ones, such as
      // a count one too high; 255 becomes 0. The other rounds put in arbitrary bytes.
      v[at] = round % 3 == 0 ? uint8_t(v[at] + 1) : uint8_t(random());
    }
    EXPECT_EQ(tarn::test::GeometryImageInputRun(v.data(), v.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarn::sound
