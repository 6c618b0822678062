// The shader cache's engine object and directories: creation, the sorted lookups with their
// insertion indices, inserts up to the 16-bit limit, the stable sorts and the microcode arrays'
// two orders; and its end, which gives every block back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/engine_object.h"
#include "game/render/render_engine.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render::cache {
namespace {

// Gives each test a live engine object, published through g_engine, and a 64-byte scratch block.
// The key sits at the start of that block and lookup results at offset 32 or 40, so the two never
// overlap.
class ShaderCacheDirectoryTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    object_ = EngineObjectCreate();
    ASSERT_NE(object_, 0u);
    *g_engine = object_;
    scratch_ = core::NewLockedZeroed(64);
  }
  void TearDown() override {
    core::HeapFreeLocked(scratch_);
    // The objects held by the entries are released while the engine object and its arrays still
    // exist; after that the object goes, and the heap last.
    ContainerReleaseObjects();
    EngineObjectDestroy();
    GameHeapTest::TearDown();
  }
  EngineObject& Object() { return At<EngineObject>(object_); }
  // The array functions take the address of the array header inside the engine object, not the
  // address of the object.
  uint32_t Shaders() { return object_ + uint32_t(offsetof(EngineObject, shaders)); }
  uint32_t Programs() { return object_ + uint32_t(offsetof(EngineObject, programs)); }
  uint32_t Vertex() { return object_ + uint32_t(offsetof(EngineObject, vertex_microcode)); }

  // A shader key in the scratch block's first 16 bytes.
  uint32_t Key(uint32_t kind, uint32_t word0, uint32_t word1 = 0) {
    ContainerKey& k = At<ContainerKey>(scratch_);
    // The key is cleared first so that no word of an earlier key takes part in the comparison.
    // There is only one key, so each call overwrites the last.
    k = ContainerKey{};
    k.kind = kind;
    k.word0 = word0;
    k.word1 = word1;
    return scratch_;
  }
  // Follows the order the directory needs: the lookup must miss and yields the sorted position,
  // and the insert then uses that position. A word already present fails the assertion.
  void InsertShader(uint32_t word0) {
    const uint32_t out = scratch_ + 32;
    ASSERT_EQ(ContainerFindEntry(object_, Key(kVertexShaderKind, word0), out), 0u);
    const uint32_t index = At<orvix::be<uint32_t>>(out);
    const uint32_t entry_at = core::NewLockedZeroed(sizeof(ShaderEntry));
    At<ShaderEntry>(entry_at).key = At<ContainerKey>(scratch_);
    At<ShaderEntry>(entry_at).id = word0;
    ASSERT_TRUE(ShaderEntryInsert(Shaders(), index, entry_at));
    // The array holds entries by value, so the temporary one can be freed as soon as it is
    // inserted.
    core::HeapFreeLocked(entry_at);
  }
  std::vector<uint32_t> ShaderWords() {
    std::vector<uint32_t> words;
    const core::ShortArray& a = Object().shaders;
    for (uint32_t i = 0; i < a.count; ++i) words.push_back(At<ShaderEntry>(a.data + i * sizeof(ShaderEntry)).key.word0);
    return words;
  }

  uint32_t object_ = 0;
  uint32_t scratch_ = 0;
};

TEST_F(ShaderCacheDirectoryTest, CreationGivesTheFirstCapacitiesIdsAndAFreeIdTable) {
  const EngineObject& e = Object();
  EXPECT_EQ(e.programs.capacity, kProgramArrayFirstCapacity);
  EXPECT_EQ(e.shaders.capacity, kShaderArrayFirstCapacity);
  EXPECT_EQ(e.vertex_microcode.capacity, kVertexMicrocodeFirstCapacity);
  EXPECT_EQ(e.pixel_microcode.capacity, kPixelMicrocodeFirstCapacity);
  // The counts are unsigned 16-bit values, so their sum is 0 only if each of them is.
  EXPECT_EQ(e.programs.count + e.shaders.count + e.vertex_microcode.count + e.pixel_microcode.count, 0);
  EXPECT_EQ(e.next_vertex_id, kFirstVertexMicrocodeId);
  EXPECT_EQ(e.next_pixel_id, kFirstPixelMicrocodeId);
  for (const auto& id : e.ids) EXPECT_EQ(id, kEngineObjectFreeId);
  EXPECT_NE(e.scratch, 0u);
  EXPECT_EQ(e.scratch_capacity, kScratchFirstCapacity);
  EXPECT_EQ(e.read_buffer, 0u);
  EXPECT_EQ(e.dirty + e.writer_disabled, 0);
}

TEST_F(ShaderCacheDirectoryTest, LookupsFindEntriesAndTellWhereAMissingKeyGoes) {
  const uint32_t out = scratch_ + 40;
  // A marker that is no valid position here, so a 0 read afterwards must have been stored by the
  // lookup.
  At<orvix::be<uint32_t>>(out) = 0x1234;
  EXPECT_EQ(ContainerFindEntry(object_, Key(kVertexShaderKind, 5), out), 0u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(out), 0u) << "an empty directory inserts at 0";
  InsertShader(5);
  At<orvix::be<uint32_t>>(out) = 0x1234;
  EXPECT_EQ(ContainerFindEntry(object_, Key(kVertexShaderKind, 1), out), 0u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(out), 0u) << "a probe below the only key goes in front of it";
  for (uint32_t w : {9u, 1u, 7u, 3u}) InsertShader(w);
  EXPECT_EQ(ShaderWords(), (std::vector<uint32_t>{1, 3, 5, 7, 9}));
  // With the keys 1, 3, 5, 7, 9, word 5 is found at index 2 and listed as 3, while 6 is missing
  // and belongs at index 3, in front of 7. Word 10 belongs at 5, the count, which means at the
  // end. The insert_at of a hit is not used.
  struct Case {
    uint32_t word0;
    uint32_t found;  // entry index + 1, or 0
    uint32_t insert_at;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {5, 3, 0}, {6, 0, 3}, {9, 5, 0}, {10, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word0);
    At<orvix::be<uint32_t>>(out) = 0x1234;
    const uint32_t entry = ContainerFindEntry(object_, Key(kVertexShaderKind, c.word0), out);
    if (c.found != 0) {
      EXPECT_EQ(entry, Object().shaders.data + (c.found - 1) * sizeof(ShaderEntry));
      EXPECT_EQ(At<orvix::be<uint32_t>>(out), 0x1234u) << "a hit leaves the index alone";
    } else {
      EXPECT_EQ(entry, 0u);
      EXPECT_EQ(At<orvix::be<uint32_t>>(out), c.insert_at);
    }
  }
  EXPECT_EQ(ContainerFindEntry(object_, Key(kVertexShaderKind, 4), 0), 0u) << "a miss without an out pointer";
  // The key is in the shader directory, but the program directory is still empty, so the two do
  // not share entries.
  EXPECT_EQ(ProgramFindEntry(object_, Key(kVertexShaderKind, 5), out), 0u) << "the other directory";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

// The first bytes are 0x80 and 0x7F; read as signed, 0x80 would be -128 and sort first. The larger
// key is inserted first, so the order comes from the comparison and not from arrival.
TEST_F(ShaderCacheDirectoryTest, KeysOrderAsUnsignedBytesFirstFieldFirst) {
  InsertShader(0x80000000);
  InsertShader(0x7FFFFFFF);
  EXPECT_EQ(ShaderWords(), (std::vector<uint32_t>{0x7FFFFFFF, 0x80000000}));
}

TEST_F(ShaderCacheDirectoryTest, AFullDirectoryRefusesTheInsertAndKeepsItsCount) {
  ASSERT_TRUE(ShaderArrayReserve(Shaders(), core::kShortArrayCapacityLimit));
  EXPECT_EQ(Object().shaders.capacity, core::kShortArrayCapacityLimit);
  EXPECT_FALSE(ShaderArrayReserve(Shaders(), 0x10000)) << "no capacity holds more than 0xFFFF";
  // The count is set by hand to 0xFFFF without filling the entries. One more would make 0x10000,
  // which is 0 in 16 bits.
  Object().shaders.count = core::kShortArrayCapacityLimit;
  const uint32_t entry = core::NewLockedZeroed(sizeof(ShaderEntry));
  EXPECT_FALSE(ShaderEntryInsert(Shaders(), 0, entry));
  EXPECT_EQ(Object().shaders.count, core::kShortArrayCapacityLimit) << "the count does not wrap to 0";
  core::HeapFreeLocked(entry);
  // Reset so that the release in TearDown does not take the unfilled slots for entries.
  Object().shaders.count = 0;
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(ShaderCacheDirectoryTest, SortsOrderByKeyAndKeepEqualKeysInTheirOrder) {
  // The key 4 comes twice, with ids 0 and 2. A stable sort has to leave them in that order at
  // indices 3 and 4.
  const uint32_t words[] = {4, 2, 4, 1, 3};
  ASSERT_TRUE(ShaderArrayReserve(Shaders(), 5));
  // Entries are written straight into the array, because InsertShader() would sort them on the way
  // in and refuse the repeated key.
  for (uint32_t i = 0; i < 5; ++i) {
    ShaderEntry& e = At<ShaderEntry>(Object().shaders.data + i * sizeof(ShaderEntry));
    e = ShaderEntry{};
    e.key.kind = kPixelShaderKind;
    e.key.word0 = words[i];
    e.id = i;
  }
  Object().shaders.count = 5;
  ShaderDirectorySort(Shaders());
  EXPECT_EQ(ShaderWords(), (std::vector<uint32_t>{1, 2, 3, 4, 4}));
  EXPECT_EQ(At<ShaderEntry>(Object().shaders.data + 3 * sizeof(ShaderEntry)).id, 0u);
  EXPECT_EQ(At<ShaderEntry>(Object().shaders.data + 4 * sizeof(ShaderEntry)).id, 2u);

  // A long array in no order, many keys alike: every entry kept, by key, equal keys as they came.
  constexpr uint32_t kMany = 300;
  ASSERT_TRUE(ShaderArrayReserve(Shaders(), kMany));
  for (uint32_t i = 0; i < kMany; ++i) {
    ShaderEntry& e = At<ShaderEntry>(Object().shaders.data + i * sizeof(ShaderEntry));
    e = ShaderEntry{};
    e.key.kind = kPixelShaderKind;
    // Yields 23 different keys in a scattered order, so each comes 13 or 14 times among the 300
    // entries.
    e.key.word0 = (i * 37) % 23;
    e.id = i;
  }
  Object().shaders.count = kMany;
  ShaderDirectorySort(Shaders());
  for (uint32_t i = 1; i < kMany; ++i) {
    const ShaderEntry& a = At<ShaderEntry>(Object().shaders.data + (i - 1) * sizeof(ShaderEntry));
    const ShaderEntry& b = At<ShaderEntry>(Object().shaders.data + i * sizeof(ShaderEntry));
    // The id is the original position, so requiring a strict rise by key and then by id proves
    // both the order and the stability. An entry copied twice would fail as well.
    ASSERT_TRUE(a.key.word0 < b.key.word0 || (a.key.word0 == b.key.word0 && a.id < b.id)) << i;
  }
  Object().shaders.count = 0;
}

TEST_F(ShaderCacheDirectoryTest, MicrocodeArraysSearchByIdOrBySizeAsTheirGlobalSays) {
  // Ids and sizes rise together (1 with 20, 2 with 30, 3 with 40), so the array built by id is
  // also in order by size. That is what allows the global to be switched below without sorting
  // again.
  const struct {
    uint32_t id, size;
  } records[] = {{3, 40}, {1, 20}, {2, 30}};
  // The four extra bytes hold the 16-bit index that a search stores, right behind the record.
  const uint32_t record = core::NewLockedZeroed(sizeof(MicrocodeRecord) + 4);
  const uint32_t index16 = record + sizeof(MicrocodeRecord);
  *g_vertex_microcode_by_size = 0;
  for (const auto& r : records) {
    At<MicrocodeRecord>(record) = MicrocodeRecord{};
    At<MicrocodeRecord>(record).id = r.id;
    At<MicrocodeRecord>(record).size = r.size;
    EXPECT_EQ(VertexMicrocodeSearch(Vertex(), record, index16), 0u);
    ASSERT_TRUE(MicrocodeRecordInsert(Vertex(), At<orvix::be<uint16_t>>(index16), record));
  }
  At<MicrocodeRecord>(record).id = 2;
  // A search returns 1 for a hit and stores the position of the match; on a miss it returns 0 and
  // stores where the record belongs.
  EXPECT_EQ(VertexMicrocodeSearch(Vertex(), record, index16), 1u);
  EXPECT_EQ(At<orvix::be<uint16_t>>(index16), 1);
  *g_vertex_microcode_by_size = 1;
  At<MicrocodeRecord>(record).size = 25;
  EXPECT_EQ(VertexMicrocodeSearch(Vertex(), record, index16), 0u);
  EXPECT_EQ(At<orvix::be<uint16_t>>(index16), 1) << "by size: 25 goes between 20 and 30";
  At<MicrocodeRecord>(record).size = 40;
  // The probe still has id 2, which sits at index 1. The expected index 2 shows that only the size
  // of 40 was compared.
  EXPECT_EQ(VertexMicrocodeSearch(Vertex(), record, index16), 1u);
  EXPECT_EQ(At<orvix::be<uint16_t>>(index16), 2);
  // Size 30 is in the array, but the records were inserted with no object set, so equal size alone
  // is not enough.
  EXPECT_EQ(VertexMicrocodeFind(object_, scratch_, 30, 0, 0), 0u) << "a record without a shader never matches";
  core::HeapFreeLocked(record);
}

TEST_F(ShaderCacheDirectoryTest, IdListsStartAt512AndSortById) {
  // The list header is followed by two bytes for the index that the search stores.
  const uint32_t list = core::NewLockedZeroed(sizeof(core::ShortArray) + 2);
  ASSERT_TRUE(IdListInit(list));
  core::ShortArray& a = At<core::ShortArray>(list);
  EXPECT_EQ(a.capacity, kIdListFirstCapacity);
  // Appended out of order, with one id above 0x7FFFFFFF. The positions found below fit only 3, 7,
  // 0x80000002, so ids sort as unsigned numbers.
  for (uint32_t id : {7u, 0x80000002u, 3u}) {
    IdListElement& e = At<IdListElement>(a.data + a.count * sizeof(IdListElement));
    e = IdListElement{};
    e.id = id;
    a.count = uint16_t(a.count + 1);
  }
  IdListSort(list);
  EXPECT_EQ(IdListSearch(list, 7, list + sizeof(core::ShortArray)), 1u);
  EXPECT_EQ(At<orvix::be<uint16_t>>(list + sizeof(core::ShortArray)), 1);
  EXPECT_EQ(IdListSearch(list, 0x80000001, list + sizeof(core::ShortArray)), 0u);
  EXPECT_EQ(At<orvix::be<uint16_t>>(list + sizeof(core::ShortArray)), 2);
  // The elements go first, because their address is kept in the header that is freed next.
  core::HeapFreeLocked(a.data);
  core::HeapFreeLocked(list);
}

TEST_F(ShaderCacheDirectoryTest, MicrocodeCrcIsTheStandardOne) {
  std::memcpy(&At<uint8_t>(scratch_), "123456789", 9);
  // 0xCBF43926 is the well-known check value of CRC-32 for the nine digits, taken without a
  // terminating zero.
  EXPECT_EQ(MicrocodeCrc(scratch_, 9), 0xCBF43926u);
}

TEST_F(ShaderCacheDirectoryTest, TheEndGivesBackEveryBlock) {
  // The object made by SetUp is taken down first, so the first measurement is made without any
  // engine object.
  ContainerReleaseObjects();
  EngineObjectDestroy();
  EXPECT_EQ(*g_engine, 0u);
  const uint32_t before = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  // Both summary blocks are allocated before the first measurement, so they count the same in both
  // and the used bytes can be compared directly.
  const uint32_t after = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(before);
  object_ = EngineObjectCreate();
  *g_engine = object_;
  InsertShader(3);
  InsertShader(1);
  ContainerReleaseObjects();
  EXPECT_EQ(Object().shaders.count, 0) << "an empty cache releases nothing and counts 0";
  EngineObjectDestroy();
  core::HeapSummary(after);
  EXPECT_EQ(At<core::HeapSummaryRecord>(after).used_bytes, At<core::HeapSummaryRecord>(before).used_bytes);
  EXPECT_TRUE(test::CheckHeapInvariants());
  core::HeapFreeLocked(after);
  core::HeapFreeLocked(before);
  // TearDown releases and destroys an engine object, so a new one is put in place of the one
  // destroyed above.
  object_ = EngineObjectCreate();
  *g_engine = object_;
}

class ShaderCacheCollectorTest : public test::CollectorTest {};

TEST_F(ShaderCacheCollectorTest, RelocatesTheArraysAndKeepsTheObjectsTheyHold) {
  // Allocated before the engine object and freed just before the collection, so there is room at a
  // lower address for the later blocks to move into.
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t object = EngineObjectCreate();
  ASSERT_NE(object, 0u);
  EngineObject& e = At<EngineObject>(object);
  // The ids 11, 12 and 13 tell the three objects apart once their addresses have changed.
  const uint32_t shader = NewObject(11, 64);
  const uint32_t pair = NewObject(12, 64);
  const uint32_t code = NewObject(13, 64);
  {
    ShaderEntry& entry = At<ShaderEntry>(e.shaders.data);
    entry = ShaderEntry{};
    entry.key.kind = kPixelShaderKind;
    entry.object = shader;
    e.shaders.count = 1;
    ProgramEntry& program = At<ProgramEntry>(e.programs.data);
    program = ProgramEntry{};
    program.key.kind = 3;
    program.object = pair;
    e.programs.count = 1;
    MicrocodeRecord& record = At<MicrocodeRecord>(e.vertex_microcode.data);
    record = MicrocodeRecord{};
    record.id = 1;
    record.object = code;
    e.vertex_microcode.count = 1;
  }
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(object, test::FieldKind::kWord);
  // The root is read again after the root array is marked, so the visit and the relocation work on
  // the object's new address and not on the one captured before the collection.
  SetRoots([&] {
    MarkRootArray();
    const uint32_t moved = Root(root);
    core::GcVisitObject(moved);
    EngineObjectGcRelocate(moved);
  });
  core::GcCollect();
  // From here on, the old address and the reference e are stale; everything is reached again
  // through the root.
  const uint32_t moved = Root(root);
  EXPECT_LT(moved, object);
  const EngineObject& m = At<EngineObject>(moved);
  EXPECT_EQ(m.next_pixel_id, kFirstPixelMicrocodeId);
  // Each address is read from the moved arrays, so this also checks that the entries inside them
  // were updated.
  const uint32_t kept_shader = At<ShaderEntry>(m.shaders.data).object;
  const uint32_t kept_pair = At<ProgramEntry>(m.programs.data).object;
  const uint32_t kept_code = At<MicrocodeRecord>(m.vertex_microcode.data).object;
  EXPECT_LT(kept_shader, shader);
  EXPECT_EQ(Id(kept_shader), 11u);
  EXPECT_EQ(Id(kept_pair), 12u);
  EXPECT_EQ(Id(kept_code), 13u);
  EXPECT_TRUE(PatternIntact(kept_shader) && PatternIntact(kept_pair) && PatternIntact(kept_code));
  EXPECT_TRUE(test::CheckHeapInvariants());
  // The fixture objects are no shaders: the test frees them itself.
  for (uint32_t o : {kept_shader, kept_pair, kept_code}) core::HeapFreeLocked(o);
  *g_engine = moved;
  // The held objects have just been freed, so the counts are cleared before the destroy; otherwise
  // the entries would still name freed blocks.
  At<EngineObject>(moved).shaders.count = 0;
  At<EngineObject>(moved).programs.count = 0;
  At<EngineObject>(moved).vertex_microcode.count = 0;
  EngineObjectDestroy();
}

}  // namespace
}  // namespace tarn::render::cache
