// Material sets: loaded by their registered reader from archives the writer tool makes (damaged
// counts and sizes refused cleanly), cloned onto their base, released in their order by reference
// count, the default set, and the collector's mark of a set and all it holds.
#include "game/render/material_set.h"

#include <gtest/gtest.h>

#include <random>

#include "bridge/guest_function.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/render/device_lock.h"
#include "game/render/engine_services.h"
#include "game/render/material_param_block.h"
#include "game/render/resources/registered_resource.h"
#include "game/scene/format_size.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/child_run.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/material_graph/material_graph_writer.h"

namespace tarn::render {
namespace {

using tools::MaterialRecordDesc;
using tools::MaterialSetDesc;

// A record with something in every part a reader handles. The code becomes the id of its item in
// block 1, which lets a test tell records apart, and state 56 is given second so that the reader
// has to bring it to the front. Flag 0x2 goes with exactly one channel.
MaterialRecordDesc SomeRecord(uint8_t code) {
  MaterialRecordDesc r;
  r.flags = 0x2;
  r.states = {{60, 1}, {56, 2}};
  r.samplers = {{tools::kNoStreamId, 1, 2, 1, 2, 2}};
  r.block1 = {{code, 0, 1, {1, 2, 3, 4}, {}}};
  r.block2 = {{1, 1 << 2, 0, {}, {tools::ConstantCurve(3)}}};
  tools::ChannelDesc c;
  for (int i = 0; i < 5; ++i) c.curves.push_back(tools::ConstantCurve(float(i)));
  r.channels = {c};
  return r;
}

class MaterialSetArchiveTest : public tarn::test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    DeviceLockStaticInit();
    // The registry picks a reader by the type of the archive record, so the sets load through
    // MaterialSetLoad as they would in the game, not by a direct call.
    ASSERT_TRUE(core::ResourceHandlerRegister(registry() + offsetof(core::ResourceRegistry, load_handlers),
                                              kMaterialSetType, TARN_GUEST_ADDRESS(MaterialSetLoad)));
  }
  // A set's stream has two parts, the words with its ids and the plain bytes, and the archive
  // keeps them apart too.
  uint32_t Add(tools::DataArchiveWriter& w, uint32_t id, const MaterialSetDesc& set) {
    const tools::MaterialStream s = tools::WriteMaterialSet(set);
    return w.Add(id, kMaterialSetType, std::span<const uint32_t>(s.words), s.bytes);
  }
  // The acquire asks for the set and RegistryRunPending carries the load out, so the slot is read
  // only after it. The answer is 0 when the request is refused. A loaded set holds one reference,
  // which the caller gives back with RefObjectRelease.
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  MaterialSet& S(uint32_t set) { return At<MaterialSet>(set); }
  MaterialRecord& Rec(uint32_t set, uint32_t i) { return At<MaterialRecord>(MaterialSetRecord(set, i)); }
};

TEST_F(MaterialSetArchiveTest, SetsWrittenByTheToolLoadThroughTheirReader) {
  tools::DataArchiveWriter w;
  MaterialSetDesc base;
  base.records = {SomeRecord(0)};
  MaterialSetDesc set;
  set.base_id = 0x200;
  set.flags_byte = 0x42 | 0x01;
  set.flags_word = 0x120;
  set.resource_id = 0x999;  // not in the archive
  set.records = {SomeRecord(2), SomeRecord(3)};
  Add(w, 0x200, base);
  Add(w, 0x201, set);
  ASSERT_TRUE(Open(w));
  // Only the set is asked for. Its base is loaded because base_id names it, and the base's count
  // of 1 is the reference the set holds.
  const uint32_t loaded = Load(0x201);
  ASSERT_NE(loaded, 0u);
  const MaterialSet& s = S(loaded);
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.record_count, 2);
  EXPECT_EQ(s.flags_byte, 0x43);
  EXPECT_EQ(uint32_t(s.flags_word), 0x20u) << "bit 0x100 never survives a read";
  EXPECT_EQ(uint32_t(s.resource), 0u) << "an id the registry does not hold";
  ASSERT_NE(uint32_t(s.base_set), 0u);
  EXPECT_EQ(S(s.base_set).count, 1u);
  EXPECT_EQ(S(s.base_set).record_count, 1);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const MaterialRecord& r = Rec(loaded, i);
    EXPECT_EQ(r.binding_count, 2);
    EXPECT_EQ(At<RenderStateBinding>(r.bindings).state, 56u);
    // The set's records were made with the codes 2 and 3 and the base's with 0, so record i must
    // show i + 2; anything else would mean a record out of order or taken from the base.
    EXPECT_EQ(At<scene::ParamElement>(r.vertex_params + 4).id, i + 2);
    EXPECT_EQ(r.channel_info >> 4, 1);
  }
  // Read before the release, because the set's memory is gone after it.
  const uint32_t base_set = s.base_set;
  RefObjectRelease(loaded);
  EXPECT_EQ(core::DirectoryFindObject(dir(), loaded), -1) << "the set's entry went with it";
  EXPECT_EQ(core::DirectoryFindObject(dir(), base_set), -1) << "and its base's";
}

// A resource id naming a registered resource of the archive gives the set that resource, held
// once: its graphs are what the set's batches are drawn through.
TEST_F(MaterialSetArchiveTest, AResourceIdOfARegisteredResourceIsHeld) {
  // The resource is an archive record of another type and needs its own reader before the set that
  // names it is loaded.
  ASSERT_TRUE(core::ResourceHandlerRegister(registry() + offsetof(core::ResourceRegistry, load_handlers),
                                            kRegisteredResourceType, TARN_GUEST_ADDRESS(RegisteredResourceLoad)));
  tools::DataArchiveWriter w;
  tools::RegisteredResourceDesc resource;
  resource.header = 0x102;
  resource.parameters[0] = 3.5f;
  const tools::MaterialStream r = tools::WriteRegisteredResource(resource);
  w.Add(0x400, kRegisteredResourceType, std::span<const uint32_t>(r.words), r.bytes);
  MaterialSetDesc set;
  // The flag says that a resource id follows in the stream; without it none is read and the set
  // has no resource.
  set.flags_byte = MaterialSetStreamFlags::kResourceId;
  set.resource_id = 0x400;
  set.records = {SomeRecord(1)};
  Add(w, 0x401, set);
  ASSERT_TRUE(Open(w));
  orvix::test::LogCapture log;
  const uint32_t loaded = Load(0x401);
  ASSERT_NE(loaded, 0u);
  const uint32_t held = S(loaded).resource;
  ASSERT_NE(held, 0u);
  // The set is the only holder, so the single reference goes when the set does and the resource
  // leaves the directory with it.
  EXPECT_EQ(At<RegisteredResource>(held).ref_count, 1u);
  EXPECT_EQ(At<RegisteredResource>(held).parameters[0], 3.5f);
  EXPECT_EQ(log.Count("no kind is loaded as a registered resource"), 0u);
  RefObjectRelease(loaded);
  EXPECT_EQ(core::DirectoryFindObject(dir(), held), -1) << "the resource went with the set";
}

// A base id naming a record of another kind gives no base (logged, the record not built for it):
// before, the record was copied from and released as a material set.
TEST_F(MaterialSetArchiveTest, ABaseOfAnotherKindIsNone) {
  // The test body runs in a child process, which has to end cleanly for the test to pass.
  tarn::test::ExpectCleanInChild([&] {
    tools::DataArchiveWriter w;
    MaterialSetDesc set;
    set.base_id = 0x200;
    set.records = {SomeRecord(2)};
    // The id 0x200 is in the archive, but as a blob. The base is therefore turned down for its
    // type and not because the id is unknown.
    w.Add(0x200, tarn::test::kBlobType, {}, std::vector<uint8_t>{1, 2, 3, 4});
    Add(w, 0x201, set);
    ASSERT_TRUE(Open(w));
    RegisterHandlers();
    orvix::test::LogCapture log;
    const uint32_t loaded = Load(0x201);
    ASSERT_NE(loaded, 0u);
    EXPECT_EQ(uint32_t(S(loaded).base_set), 0u);
    EXPECT_EQ(log.Count("not acquired"), 1u);
    // The blob itself was not built either: its directory entry exists but has no object.
    EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), 0x200))).object, 0u);
    RefObjectRelease(loaded);
  });
}

TEST_F(MaterialSetArchiveTest, DamagedCountsAndSizesAreRefusedCleanly) {
  tools::DataArchiveWriter w;
  MaterialSetDesc many;
  many.record_count = 200;  // one record's bytes follow
  many.records = {SomeRecord(1)};
  MaterialSetDesc small;
  MaterialRecordDesc r = SomeRecord(1);
  // The 12 bytes of the block are used up by its 4-byte head and two 4-byte elements, which leaves
  // no room for the values. The reader then keeps a block with no items instead of items whose
  // values lie outside it.
  r.block1.push_back({4, 0, 8, {}, {}});
  r.block1_size = 12;
  small.records = {r};
  MaterialSetDesc empty;  // not even a record count
  Add(w, 0x300, many);
  Add(w, 0x301, small);
  w.Add(0x302, kMaterialSetType, {}, std::vector<uint8_t>{});
  ASSERT_TRUE(Open(w));
  orvix::test::LogCapture log;
  const uint32_t a = Load(0x300);
  ASSERT_NE(a, 0u);
  // The set is made with all 200 records before they are read, so the ones without data exist and
  // are empty; the last one is checked.
  EXPECT_EQ(S(a).record_count, 200);
  EXPECT_EQ(Rec(a, 199).binding_count, 0) << "records past the stream read as empty";
  // The next set is loaded after the damaged one, which shows that the short stream did not upset
  // the loads that follow it.
  const uint32_t b = Load(0x301);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(At<ParamElementList>(Rec(b, 0).vertex_params).item_count, 0);
  EXPECT_GE(log.Count("MaterialBlockRead"), 1u);
  const uint32_t c = Load(0x302);
  // An empty stream may give no set or a set without records; the test accepts both.
  if (c != 0) {
    EXPECT_EQ(S(c).record_count, 0);
  }
  for (uint32_t set : {a, b, c}) {
    if (set != 0) RefObjectRelease(set);
  }
}

class MaterialSetTest : public test::MaterialTest {
 protected:
  // The count is written by hand so that each test can start from the number of holders it needs.
  // A set has to have a count of at least 1 before it is released, or the release wraps instead of
  // destroying it.
  uint32_t NewSet(uint8_t n, uint16_t count) {
    const uint32_t set = MaterialSetCreate(n);
    At<MaterialSet>(set).count = count;
    return set;
  }
  MaterialSet& S(uint32_t set) { return At<MaterialSet>(set); }
  // A set read from the writer's stream (no registry: ids find nothing).
  uint32_t ReadSet(const MaterialSetDesc& desc) {
    // The record count is the first byte of the stream and is needed to create the set. Commit
    // moves the shared stream past it, so that MaterialSetRead starts at the byte behind it. The
    // caller still has to set the count before a release.
    SetStream(tools::WriteMaterialSet(desc));
    core::LoadStream s = core::LoadStream::Open();
    const uint8_t n = s.U8();
    s.Commit();
    const uint32_t set = MaterialSetCreate(n);
    MaterialSetRead(set, 0);
    return set;
  }
};

TEST_F(MaterialSetTest, ClonesShareTheBaseOfTheSetTheyCopy) {
  const uint32_t resource = NewTexture(1);
  const uint32_t base = NewSet(1, 1);
  S(base).resource = resource;
  // The clone takes one reference on the base and one on the resource, so both go from 1 to 2.
  const uint32_t clone = MaterialSetClone(base);
  EXPECT_EQ(uint32_t(S(clone).base_set), base);
  EXPECT_EQ(S(base).count, 2u);
  EXPECT_EQ(Count(resource), 2u);
  EXPECT_EQ(uint32_t(S(clone).flags_word), MaterialSetFlags::kClone);
  S(clone).count = 1;
  // The second clone skips the first and links to the base, which keeps the chain one step deep:
  // the base goes to 3 and the clone that was copied stays at 1.
  const uint32_t again = MaterialSetClone(clone);
  EXPECT_EQ(uint32_t(S(again).base_set), base) << "a clone of a clone links to the clone's base";
  EXPECT_EQ(S(base).count, 3u);
  EXPECT_EQ(S(clone).count, 1u);
  EXPECT_EQ(uint32_t(S(again).registry_word), 0u);
  // A set without a resource can be cloned as well, and the clone has none to hold.
  const uint32_t plain = NewSet(0, 1);
  const uint32_t plain_clone = MaterialSetClone(plain);
  EXPECT_EQ(uint32_t(S(plain_clone).resource), 0u);
}

TEST_F(MaterialSetTest, ReleasesDestroyAtTheLastReferenceInTheirOrder) {
  // The resource is allocated after this and freed by hand near the end, and the stream is freed
  // as soon as the set is read, so what is left to account for is the set, its records and its
  // base.
  const uint32_t before = UsedBytes();
  const uint32_t resource = NewTexture(2);
  MaterialSetDesc desc;
  desc.records = {SomeRecord(0), SomeRecord(1), SomeRecord(2)};
  const uint32_t set = ReadSet(desc);
  FreeStream();
  S(set).resource = resource;
  const uint32_t base = NewSet(1, 1);
  S(set).base_set = base;
  // With two holders the first release only lowers the count to 1. The second reaches 0 and
  // destroys the set, which gives up its resource once, from 2 to 1, and its base, whose only
  // reference was the set's.
  S(set).count = 2;
  RefObjectRelease(set);
  EXPECT_EQ(S(set).count, 1u);
  EXPECT_EQ(Count(resource), 2u) << "nothing else happens: the resource stays held";
  RefObjectRelease(set);
  EXPECT_EQ(Count(resource), 1u) << "the resource released once";
  core::HeapFreeLocked(resource);
  EXPECT_EQ(UsedBytes(), before) << "the set, its records and its base are gone";
}

TEST_F(MaterialSetTest, ABaseWithOtherHoldersOutlivesTheSetAndAReleaseAtZeroWraps) {
  const uint32_t base = NewSet(0, 3);
  const uint32_t set = NewSet(0, 1);
  // The set's reference is one of the base's three, so destroying the set leaves the base alive
  // with two.
  S(set).base_set = base;
  RefObjectRelease(set);
  EXPECT_EQ(S(base).count, 2u);
  // Only a count that reaches 0 destroys. Starting at 0, the 16-bit count goes to 0xFFFF and the
  // set stays in memory, which is why it can still be read on the next line.
  const uint32_t zero = NewSet(0, 0);
  RefObjectRelease(zero);
  EXPECT_EQ(S(zero).count, 0xFFFFu);
  // The plain release does the same to a bare counted block.
  const uint32_t plain = Zeroed(8);
  RefCounted16ReleasePlain(plain);
  EXPECT_EQ(Count(plain), 0xFFFFu);
}

TEST_F(MaterialSetTest, StreamFlagsSayWhatFollows) {
  MaterialSetDesc with_id;
  with_id.flags_byte = 0x02;  // id 0xFFFFFFFF
  with_id.records = {SomeRecord(1)};
  const uint32_t a = ReadSet(with_id);
  // The id 0xFFFFFFFF names nothing, so the field stays 0 although the flag is set and the id is
  // read.
  EXPECT_EQ(uint32_t(S(a).resource), 0u);
  // The word table's position shows how many ids were taken, at 4 bytes each: four make 16.
  // Without the resource flag there are three, which make 12.
  EXPECT_EQ(At<core::IdRegistry>(dir_).word_table, stream_ + 16)
      << "the base's, the sampler's two and the resource's ids were read";
  MaterialSetDesc without;
  without.records = {SomeRecord(1)};
  const uint32_t b = ReadSet(without);
  EXPECT_EQ(At<core::IdRegistry>(dir_).word_table, stream_ + 12) << "no resource id is read";
  EXPECT_EQ(uint32_t(S(b).flags_word), 0u);
  // Reading leaves the count to the caller; with one reference in place the release destroys the
  // set.
  S(a).count = 1;
  RefObjectRelease(a);
  S(b).count = 1;
  RefObjectRelease(b);
}

TEST_F(MaterialSetTest, TheDefaultSetIsBuiltOnce) {
  DefaultMaterialSetEnsure();
  const uint32_t set = *g_default_material_set;
  ASSERT_NE(set, 0u);
  // The second call must neither build another set nor add a reference, so both the address and
  // the count of 1 stay.
  DefaultMaterialSetEnsure();
  EXPECT_EQ(uint32_t(*g_default_material_set), set);
  EXPECT_EQ(S(set).count, 1u);
  const MaterialRecord& r = At<MaterialRecord>(MaterialSetRecord(set, 0));
  EXPECT_EQ(At<RenderStateBinding>(r.bindings).state, 56u);
  EXPECT_EQ(At<RenderStateBinding>(r.bindings).value, 2u);
  EXPECT_EQ(At<ParamElementList>(r.vertex_params).item_count, 2);
  EXPECT_EQ(At<ParamElementList>(r.pixel_params).item_count, 1);
  EXPECT_EQ(At<scene::ParamElement>(r.vertex_params + 4).reg, 0x1E);
  // The two elements follow the 4-byte head and take 8 bytes, so the values start at offset 12.
  EXPECT_FLOAT_EQ(At<orvix::be<float>>(r.vertex_params + 8 + 4), 1.0f);
  // The release does not clear the global, so that is done by hand; otherwise it would go on
  // naming a set that is gone.
  RefObjectRelease(set);
  *g_default_material_set = 0;
}

TEST_F(MaterialSetTest, TheCollectorMarksASetItsBaseAndItsRecordsOnce) {
  // Free space below the other blocks once it is given back, so that the collector can move them
  // down.
  const uint32_t hole = core::NewLocked(0x8000);
  MaterialSetDesc desc;
  desc.records = {SomeRecord(0)};
  const uint32_t set = ReadSet(desc);
  const uint32_t base = NewSet(0, 1);
  const uint32_t resource = RegisteredResourceCreate(0, 0);
  ASSERT_NE(resource, 0u);
  At<RegisteredResource>(resource).ref_count = 1;
  // An array held by one of the resource's graphs, two steps away from the set. Its address is
  // kept to show that marking goes that deep.
  const uint32_t variants = At<RegisteredResource>(resource).graphs[3].variants.entries;
  S(set).base_set = base;
  S(set).resource = resource;
  S(set).count = 1;
  core::HeapFreeLocked(hole);
  const uint32_t field = Zeroed(4);  // before the hole's end: it stays
  At<orvix::be<uint32_t>>(field) = set;
  // Read before the collection, since the set and its records are at other addresses afterwards.
  const uint32_t states = At<MaterialRecord>(MaterialSetRecord(set, 0)).bindings;
  uint32_t field_now = field;
  SetRoots([&] {
    // The block that holds the field is itself subject to the collection, so its place is settled
    // first. The marking step then updates the set's address inside it.
    field_now = core::GcRelocatePointer(field, 0) ? core::GcRelocatePointer(field, 0) : field;
    GcRelocateMarkMaterialSetField(field_now);
    // Marking the same set a second time must change nothing; handling its base, resource or
    // records twice would spoil the addresses checked below.
    GcMarkObjectB(At<orvix::be<uint32_t>>(field_now));  // marked already: nothing more
  });
  core::GcCollect();
  // The set is found through the field, whose value the collection has rewritten to the new
  // address.
  const uint32_t moved = At<orvix::be<uint32_t>>(field_now);
  EXPECT_LT(moved, set);
  EXPECT_LT(uint32_t(S(moved).base_set), base);
  EXPECT_LT(uint32_t(S(moved).resource), resource);
  EXPECT_LT(uint32_t(At<RegisteredResource>(S(moved).resource).graphs[3].variants.entries), variants)
      << "the resource's graphs are marked with it";
  EXPECT_LT(uint32_t(At<MaterialRecord>(MaterialSetRecord(moved, 0)).bindings), states);
  EXPECT_EQ(At<RenderStateBinding>(At<MaterialRecord>(MaterialSetRecord(moved, 0)).bindings).state, 56u);
}

TEST_F(MaterialSetTest, DamagedStreamsReadCloneAndReleaseWithoutLeavingAnything) {
  MaterialSetDesc desc;
  desc.flags_byte = 0x42;
  desc.flags_word = 0x1;
  desc.records = {SomeRecord(0), SomeRecord(1)};
  // 0x16 is 0x10, 0x4 and 0x2 together: a stored value for state 56 and two channels, hence the
  // second channel added below. This gives the damaged streams more paths through the reader.
  desc.records[1].flags = 0x16;
  desc.records[1].channels.push_back(desc.records[1].channels[0]);
  const tools::MaterialStream valid = tools::WriteMaterialSet(desc);
  // The fixed seed makes the sequence of damage the same on every run, so a round number in a
  // failure leads back to the same stream.
  std::mt19937 random(74);
  const uint32_t before = UsedBytes();
  for (int round = 0; round < 300; ++round) {
    // Each round starts from the valid stream, so damage does not pile up from one round to the
    // next. Only the bytes are altered; the words with the ids stay as written.
    tools::MaterialStream s = valid;
    if (round % 3 == 0) s.bytes.resize(random() % (s.bytes.size() + 1));
    for (int flips = int(random() % 6); flips > 0; --flips) s.bytes[random() % s.bytes.size()] = uint8_t(random());
    SetStream(s);
    core::LoadStream stream = core::LoadStream::Open();
    // The record count is one of the bytes that can be damaged, so the number of records created
    // may differ from the number written.
    const uint8_t n = stream.U8();
    stream.Commit();
    const uint32_t set = MaterialSetCreate(n);
    ASSERT_NE(set, 0u);
    MaterialSetRead(set, 0);
    // The set has no base of its own, so the clone takes it as its base and the count becomes 2.
    // Releasing the set leaves 1, and releasing the clone then destroys both. This also covers a
    // base that outlives its first holder.
    S(set).count = 1;
    const uint32_t clone = MaterialSetClone(set);
    ASSERT_NE(clone, 0u);
    RefObjectRelease(set);
    S(clone).count = 1;
    RefObjectRelease(clone);
    FreeStream();
    // Checked in every round, so a block left behind is reported with the round that left it and
    // not as a sum at the end.
    ASSERT_EQ(UsedBytes(), before) << "round " << round;
  }
  // An equal number of used bytes does not prove that the heap's own structure is intact, so the
  // heap is walked as well.
  tarn::test::HeapWalk walk;
  EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
}

}  // namespace
}  // namespace tarn::render
