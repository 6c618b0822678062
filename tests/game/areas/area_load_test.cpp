// Registered area shapes and area records loaded from archives that the area data writer and the
// data archive writer made: equal to what was written, cursors behind each block, ids bound through
// the registry; truncated and inconsistent blocks refused.
#include "game/areas/area_load.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/areas/area_connections.h"
#include "game/areas/registered_area_shape.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/counted_record_loads.h"
#include "tests/game/areas/area_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::areas {

namespace {
// Writes shapes and areas with the data writers, reads them back and compares the resulting
// records with what went in. One path goes through an archive: Load acquires an id and runs the
// pending work, and the registered creation routine fills the object from its block. The other
// path sets a stream of bytes and id words and calls the reader directly, which lets a test see
// how far the cursors moved. TestAreaLoad leaves its remaining byte and id counts in globals, so
// they must be read before another area is loaded.
constexpr uint16_t kTestAreaType = 0x0030;
// The reader is told by argument which parts a block has, so these must match with_links and
// with_outline in the data written for this type.
constexpr uint8_t kTestWithLinks = 1, kTestWithOutline = 1;
// Where the last test area's reading left the cursors, against its block.
uint32_t g_bytes_left = 0, g_ids_left = 0;
}  // namespace

// The test's creation routine of area records: an empty record filled from the element's block.
uint32_t TestAreaLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The frame holds just the length that the fetch writes, and it ends with this scope. A failed
    // fetch returns before any record is created.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) return 0;
  }
  const uint32_t area = TableRecordCreate();
  core::LoadStream s = core::LoadStream::Open(dir);
  const bool loaded = AreaLoad(s, area, kTestWithLinks, kTestWithOutline);
  // The counts are taken from the stream before it is committed; zero in both means the reader
  // used up the whole block. Commit follows even when the load failed.
  g_bytes_left = s.bytes_left();
  g_ids_left = s.ids_left();
  s.Commit();
  return loaded ? area : 0;
}
// Gives the routine the guest address under which SetUp registers it as a load handler.
TARN_GUEST_FUNCTION(TestAreaLoad);

namespace {

using test::kHole;
using test::kSquare4;
using test::OutlineOf;
using tools::AreaBlockData;
using tools::AreaShapeData;
using tools::ConnectionData;
using tools::DataArchiveWriter;

class AreaLoadTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    RegisterHandlers();
    ASSERT_TRUE(core::ResourceHandlerRegister(registry() + offsetof(core::ResourceRegistry, load_handlers),
                                              kShapeType, TARN_GUEST_ADDRESS(RegisteredAreaShapeCreate)));
    ASSERT_TRUE(core::ResourceHandlerRegister(registry() + offsetof(core::ResourceRegistry, load_handlers),
                                              kTestAreaType, TARN_GUEST_ADDRESS(TestAreaLoad)));
    // Blobs of the link tables' kind stand in for link tables.
    ASSERT_TRUE(core::ResourceHandlerRegister(registry() + offsetof(core::ResourceRegistry, load_handlers),
                                              objects::kCountedRecord40Kind, tarn::test::BlobLoadAddress()));
  }
  // Returns the bound object's address, or 0 when the id is not acquired or the slot still holds
  // its marker after the pending work has run. Tests also call it for ids that an area has already
  // bound, to learn which address the area should hold.
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, 0, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot) == tarn::test::kSlotMarker ? 0 : Slot(slot);
  }
  uint32_t Word(uint32_t address) { return At<orvix::be<uint32_t>>(address); }

  static constexpr uint16_t kShapeType = 0x3833;
};

// The outline has eight vertices, four of the square and four of the hole, and always carries
// eight rays. The flags decide whether those rays are written. The lists differ in length, two and
// one, so that mixing them up would show.
AreaShapeData Shape(uint16_t flags) {
  AreaShapeData s;
  s.flags = flags;
  s.outline = OutlineOf({kSquare4, kHole});
  for (uint32_t i = 0; i < 8; ++i) s.outline.rays.push_back({1.0f, float(i), float(i)});
  s.records9 = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 0xFFFF}};
  s.records5 = {{21, 22, 23, 24, 25}};
  s.lowest = -2.5f;
  s.highest = 7.0f;
  return s;
}

TEST_F(AreaLoadTest, ShapesLoadEqualToWhatWasWritten) {
  DataArchiveWriter w;
  tools::AddAreaShape(w, 0x100, kShapeType, Shape(0));
  tools::AddAreaShape(w, 0x101, kShapeType, Shape(kShapeHasVertexRays));
  // Both lists empty still leaves their counts in the block, so the heights must be found right
  // behind two zero counts.
  AreaShapeData empty_lists = Shape(0);
  empty_lists.records9.clear();
  empty_lists.records5.clear();
  tools::AddAreaShape(w, 0x102, kShapeType, empty_lists);
  ASSERT_TRUE(Open(w));
  for (uint32_t id : {0x100u, 0x101u, 0x102u}) {
    SCOPED_TRACE(id);
    const uint32_t object = Load(id);
    ASSERT_NE(object, 0u);
    const RegisteredAreaShape& r = At<RegisteredAreaShape>(object);
    const uint32_t outline = object + uint32_t(offsetof(RegisteredAreaShape, outline));
    EXPECT_EQ(r.word0, 0);
    EXPECT_EQ(float(r.outline.min_height), -2.5f) << "the heights come last, after both lists";
    EXPECT_EQ(float(r.outline.max_height), 7.0f);
    EXPECT_EQ(r.outline.vertices.count, 8u);
    EXPECT_EQ(Vertex(outline, 5).y, 3.0f);
    EXPECT_EQ(r.outline.polygon_sizes.count, 2u);
    EXPECT_EQ(r.outline.vertex_rays.count, id == 0x101 ? 8u : 0u);
    // Ray i was given edge i, so ray 6 must name edge 6.
    if (id == 0x101) {
      EXPECT_EQ(RayEdge(outline, 6), 6u);
    }
    if (id == 0x102) {
      EXPECT_EQ(r.records9.count, 0);
      EXPECT_EQ(r.records5.count, 0);
      continue;
    }
    ASSERT_EQ(r.records9.count, 2);
    EXPECT_EQ(r.records9.capacity, 2);
    // A record of nine 16-bit values takes 18 bytes, so this is the last value of the second
    // record.
    EXPECT_EQ(At<ShapeRecord9>(r.records9.data + 18).values[8], 0xFFFF);
    EXPECT_EQ(At<ShapeRecord9>(r.records9.data).values[3], 4);
    ASSERT_EQ(r.records5.count, 1);
    EXPECT_EQ(At<ShapeRecord5>(r.records5.data).values[4], 25);
  }
  // The per-vertex bit makes the block 12 bytes a vertex longer.
  EXPECT_EQ(tools::WriteAreaShape(Shape(kShapeHasVertexRays)).size() - tools::WriteAreaShape(Shape(0)).size(), 96u);
  // Two bytes of flags come before the outline; the 12 behind it are two 2-byte counts and two
  // 4-byte heights.
  EXPECT_EQ(tools::WriteAreaShape(empty_lists).size(), 2 + tools::WriteOutline(empty_lists.outline, false).size() + 12);
}

TEST_F(AreaLoadTest, AShapeReadLeavesTheCursorBehindItsBlock) {
  for (uint16_t flags : {uint16_t(0), kShapeHasVertexRays}) {
    std::vector<uint8_t> bytes = tools::WriteAreaShape(Shape(flags));
    const size_t size = bytes.size();
    // With this extra byte in the stream, reading one byte too many leaves 0 and stopping one
    // short leaves 2; the right answer is 1.
    bytes.push_back(0xEE);  // the next block's first byte
    SetStream(bytes);
    const uint32_t object = NewZeroed(sizeof(RegisteredAreaShape));
    // The object is plain zeroed memory here, not made by the creation routine, so its outline is
    // initialised before the read.
    TableRecordInit(object + uint32_t(offsetof(RegisteredAreaShape, outline)), 0, 0);
    core::LoadStream s = core::LoadStream::Open();
    ASSERT_TRUE(RegisteredAreaShapeRead(s, object)) << flags;
    EXPECT_EQ(s.bytes_left(), 1u) << flags;
    s.Commit();
    // BytesRead is compared after Commit, which hands the stream's position back; the extra byte
    // must not be counted.
    EXPECT_EQ(BytesRead(), size) << flags;
    RegisteredAreaShapeDestroy(object);
  }
}

TEST_F(AreaLoadTest, TruncatedOrInconsistentShapesAreRefused) {
  DataArchiveWriter w;
  std::vector<uint8_t> cut = tools::WriteAreaShape(Shape(kShapeHasVertexRays));
  // The block ends with two 4-byte heights, so losing 3 bytes cuts into the last one.
  cut.resize(cut.size() - 3);
  w.Add(0x110, kShapeType, {}, cut);
  AreaShapeData bad = Shape(0);
  // The sizes add up to 7 while the outline has 8 vertices.
  bad.outline.polygon_sizes = {4, 3};
  tools::AddAreaShape(w, 0x111, kShapeType, bad);
  std::vector<uint8_t> many = tools::WriteAreaShape(Shape(0));
  // Counts back from the end: 8 bytes of heights, one five-value record of 10 and its 2-byte
  // count, two nine-value records of 36 and their count. The low byte of that count comes first,
  // so 2 becomes 255, which would need 4590 bytes.
  const size_t r_at = many.size() - 8 - 2 - 10 - 2 - 36;
  many[r_at] = 0xFF;  // R = 0x00FF records of nine values: past the block
  w.Add(0x112, kShapeType, {}, many);
  ASSERT_TRUE(Open(w));
  for (uint32_t id : {0x110u, 0x111u, 0x112u}) {
    orvix::test::LogCapture log;
    EXPECT_EQ(Load(id), 0u) << id;
    EXPECT_GE(log.lines().size(), 1u) << id;
  }
}

// An area with two link tables, an outline and two connections. The second connection reuses c, so
// whatever is not set again, such as the points, the other side's vertices and the second link id,
// is the same in both. Its own edge runs from vertex 3 back to vertex 0, and 0xFFFFFFFF as first
// link id stands for no link.
AreaBlockData TwoConnectionArea() {
  AreaBlockData a;
  a.area_id = 0x4242;
  a.with_links = true;
  a.link_table_ids = {0x600, 0x601};
  a.with_outline = true;
  a.outline = OutlineOf({kSquare4, kHole});
  for (uint32_t i = 0; i < 8; ++i) a.outline.rays.push_back({0.0f, 1.0f, float(i % 4)});
  a.lowest = -1.0f;
  a.highest = 3.0f;
  ConnectionData c;
  c.flags = 1;
  c.own_first = 1;
  c.own_second = 2;
  c.other_first = 9;
  c.other_second = 8;
  c.first_point = {4, 0, 0};
  c.second_point = {4, 4, 0};
  c.other_side_id = 0x602;
  c.first_link_id = 0x603;
  c.second_link_id = 0x604;
  a.connections.push_back(c);
  c.flags = 0;
  c.own_first = 3;
  c.own_second = 0;
  c.other_side_id = 0x605;
  c.first_link_id = 0xFFFFFFFF;
  a.connections.push_back(c);
  return a;
}

TEST_F(AreaLoadTest, AreasLoadEqualToWhatWasWrittenWithTheirIdsBound) {
  DataArchiveWriter w;
  for (uint32_t id = 0x600; id <= 0x605; ++id) {
    const bool table = id != 0x603 && id != 0x604;  // the links are of any kind
    w.Add(id, table ? objects::kCountedRecord40Kind : tarn::test::kBlobType, {}, tools::Bytes("record"));
  }
  const tools::AreaBlock block = tools::WriteAreaBlock(TwoConnectionArea());
  w.Add(0x700, kTestAreaType, block.words, block.payload);
  ASSERT_TRUE(Open(w));
  const uint32_t area = Load(0x700);
  ASSERT_NE(area, 0u);
  EXPECT_EQ(g_bytes_left, 0u) << "the data cursor ends behind the block";
  EXPECT_EQ(g_ids_left, 0u) << "so does the id cursor";
  const TableRecord& r = Record(area);
  EXPECT_EQ(r.area_id, 0x4242);
  EXPECT_EQ(float(r.outline.min_height), -1.0f);
  EXPECT_EQ(float(r.outline.max_height), 3.0f);
  EXPECT_EQ(r.outline.vertices.count, 8u);
  EXPECT_EQ(r.outline.ray_edges.count, 8u);
  // Rays were written with edge i % 4, so ray 5 names edge 1.
  EXPECT_EQ(RayEdge(area, 5), 1u);
  ASSERT_EQ(r.link_tables.count, 2u);
  // The tables were already bound while the area loaded; asking for the same ids again gives the
  // addresses its list must hold.
  const uint32_t blob0 = Load(0x600), blob1 = Load(0x601);
  EXPECT_NE(blob0, 0u);
  EXPECT_EQ(Word(r.link_tables.data), blob0);
  EXPECT_EQ(Word(r.link_tables.data + 4), blob1);
  ASSERT_EQ(r.connection_count, 2);
  const AreaConnection& c0 = At<AreaConnection>(r.connections);
  const AreaConnection& c1 = At<AreaConnection>(r.connections + sizeof(AreaConnection));
  EXPECT_EQ(c0.flags, 1);
  EXPECT_EQ(c0.own_first, 1);
  EXPECT_EQ(c0.own_second, 2);
  EXPECT_EQ(c0.other_first, 9);
  EXPECT_EQ(c0.other_second, 8);
  EXPECT_EQ(float(c0.second_point.y), 4.0f);
  EXPECT_EQ(c0.area, area);
  EXPECT_EQ(c0.partner, 0u);
  EXPECT_EQ(c0.other_side, Load(0x602)) << "ids bind +48, then +32, then +36";
  EXPECT_EQ(c0.first_link, Load(0x603));
  EXPECT_EQ(c0.second_link, Load(0x604));
  EXPECT_EQ(c1.other_side, Load(0x605));
  EXPECT_EQ(c1.first_link, 0u) << "no id, nothing bound";
  EXPECT_EQ(c1.own_first, 3);
}

// A link table or other side whose id names a record of another kind is none (logged, the record
// not built for it): before, the record was walked as a link table.
TEST_F(AreaLoadTest, LinkTablesOfAnotherKindAreNone) {
  AreaBlockData a = TwoConnectionArea();
  // Id 0x603 is a blob in the place of a link table, and 0x604 below is one in the place of the
  // other side. These two make the two log lines expected at the end.
  a.link_table_ids = {0x600, 0x603};
  a.connections[0].other_side_id = 0x604;
  DataArchiveWriter w;
  for (uint32_t id = 0x600; id <= 0x605; ++id) {
    const bool table = id != 0x603 && id != 0x604;
    w.Add(id, table ? objects::kCountedRecord40Kind : tarn::test::kBlobType, {}, tools::Bytes("record"));
  }
  const tools::AreaBlock block = tools::WriteAreaBlock(a);
  w.Add(0x700, kTestAreaType, block.words, block.payload);
  ASSERT_TRUE(Open(w));
  orvix::test::LogCapture log;
  const uint32_t area = Load(0x700);
  ASSERT_NE(area, 0u);
  const TableRecord& r = Record(area);
  // A refused id keeps its place in the list as a zero entry, so the count stays 2 and the load
  // still succeeds.
  ASSERT_EQ(r.link_tables.count, 2u);
  EXPECT_NE(Word(r.link_tables.data), 0u);
  EXPECT_EQ(Word(r.link_tables.data + 4), 0u) << "a blob is no link table";
  ASSERT_EQ(r.connection_count, 2);
  EXPECT_EQ(At<AreaConnection>(r.connections).other_side, 0u);
  EXPECT_NE(At<AreaConnection>(r.connections).first_link, 0u) << "a link may be of any kind";
  EXPECT_EQ(log.Count("not acquired"), 2u);
}

TEST_F(AreaLoadTest, OnlyTheAreaIdWithoutLinksAndOutline) {
  // The area id is stored low byte first, so 34 12 reads as 0x1234. One id word is taken even
  // though neither links nor outline are read.
  SetStream({0x34, 0x12}, {0xAAAA});
  const uint32_t area = TableRecordCreate();
  EXPECT_TRUE(AreaLoad(area, 0, 0));
  EXPECT_EQ(Record(area).area_id, 0x1234);
  EXPECT_EQ(BytesRead(), 2u);
  EXPECT_EQ(IdsRead(), 1u);
  EXPECT_EQ(Record(area).outline.vertices.data, 0u);
}

TEST_F(AreaLoadTest, NoConnectionsLeaveTheListAsItWas) {
  AreaBlockData a = TwoConnectionArea();
  a.with_links = false;
  a.connections.clear();
  const tools::AreaBlock block = tools::WriteAreaBlock(a);
  SetStream(block.payload, block.words);
  const uint32_t area = TableRecordCreate();
  // The arguments follow the block, which was written without links but with an outline.
  EXPECT_TRUE(AreaLoad(area, 0, 1));
  EXPECT_EQ(Record(area).connections, 0u);
  EXPECT_EQ(Record(area).connection_capacity, 0);
  EXPECT_EQ(BytesRead(), block.payload.size());
}

TEST_F(AreaLoadTest, ConnectionsAddedToAListReserveTheirRoomOnce) {
  // The bindings point into the list: a later growth would leave them behind.
  const tools::AreaBlock block = tools::WriteAreaBlock(TwoConnectionArea());
  const uint32_t area = TableRecordCreate();
  const uint32_t list = area + uint32_t(offsetof(TableRecord, connections));
  // Three entries stand in the list before the load; the block's two are added behind them, and
  // the capacity must come out at exactly 5.
  ASSERT_NE(ShortArrayPush448(list), 0u);
  ASSERT_NE(ShortArrayPush448(list), 0u);
  ASSERT_NE(ShortArrayPush448(list), 0u);
  SetStream(block.payload, block.words);
  ASSERT_TRUE(AreaLoad(area, 1, 1));
  EXPECT_EQ(Record(area).connection_count, 5);
  EXPECT_EQ(Record(area).connection_capacity, 5);
}

TEST_F(AreaLoadTest, TruncatedOrInconsistentAreasAreRefused) {
  const AreaBlockData good = TwoConnectionArea();
  const tools::AreaBlock whole = tools::WriteAreaBlock(good);
  AreaBlockData far_vertex = good;
  // The outline's vertices are numbered 0 to 7, so 8 is the first index past them.
  far_vertex.connections[1].own_second = 8;
  AreaBlockData bad_sizes = good;
  // The sizes add up to 9, one more than the 8 vertices.
  bad_sizes.outline.polygon_sizes = {4, 5};
  // Each case breaks the good block in one place. A connection takes 34 payload bytes, so the cut
  // in the heights drops both connections, their 2-byte count and 3 bytes of the last height.
  // Keeping two id words leaves one for the two link tables, as the first word is taken before
  // them.
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    std::vector<uint32_t> words;
  } cases[] = {
      {"cut in the connections", {whole.payload.begin(), whole.payload.end() - 1}, whole.words},
      {"cut in the heights", {whole.payload.begin(), whole.payload.end() - 34 * 2 - 2 - 3}, whole.words},
      {"short of connection ids", whole.payload, {whole.words.begin(), whole.words.end() - 1}},
      {"short of link-table ids", whole.payload, {whole.words.begin(), whole.words.begin() + 2}},
      {"a connection vertex past the outline", tools::WriteAreaBlock(far_vertex).payload, whole.words},
      {"polygon sizes past the vertices", tools::WriteAreaBlock(bad_sizes).payload, whole.words},
      {"no area id", {0x01}, whole.words},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvix::test::LogCapture log;
    SetStream(c.payload, c.words);
    const uint32_t area = TableRecordCreate();
    EXPECT_FALSE(AreaLoad(area, 1, 1));
    // Some cases fail late: a cut in the last connection comes after a whole outline. The record
    // must still end up without outline or connections, so a failed load may not leave half of its
    // data behind.
    EXPECT_EQ(Record(area).outline.vertices.data, 0u) << "no outline kept";
    EXPECT_EQ(Record(area).connection_count, 0);
    EXPECT_GE(log.lines().size(), 1u);
  }
}

}  // namespace
}  // namespace tarn::areas
