// Typed parameter records (kind 0x40C5) written by the level-record writer and built through the
// registry: what each type reads and stores, the bound id, refusals of short blocks, and the
// references by id that game objects make to parameter records and entry arrays.
#include <gtest/gtest.h>

#include <bit>
#include <string_view>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/variant_records.h"
#include "game/core/load_stream.h"
#include "game/objects/creation/entry_arrays.h"
#include "game/objects/creation/param_records.h"
#include "game/objects/creation/resource_refs.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_body.h"
#include "tests/game/objects/registered_record_fixture.h"
#include "tools/level_records/param_record_writer.h"

namespace tarn::objects {

// The loader, with what it read of its block kept before the ids it binds load theirs.
uint32_t g_param_bytes_read = 0;
uint32_t ParamRecordLoadMeasured(uint32_t element, uint32_t owner) {
  const uint32_t record = ParamRecordLoad(element, owner);
  // The count is taken here because Load() returns after the registry has also run the bound
  // blob's load, which reads its own block through the same directory cursors.
  const core::IdRegistry& d = core::GuestRef<core::IdRegistry>(*core::g_object_directory);
  g_param_bytes_read = d.block_cursor - d.payload_start;
  return record;
}
TARN_GUEST_FUNCTION(ParamRecordLoadMeasured);

namespace {

using tools::kNoStreamId;

class ParamRecordLoadTest : public test::RegisteredRecordTest {
 protected:
  // Returns 0 both when the archive can't be opened and when the record is refused. The 8 pad
  // bytes give a loader that reads too far something to read, so the excess shows in the byte
  // count instead of as a refusal.
  uint32_t Load(const tools::ParamRecordDesc& d, uint32_t pad = 8) {
    if (!OpenWith(kParamRecordKind, TARN_GUEST_ADDRESS(ParamRecordLoadMeasured), tools::WriteParamRecord(d), pad)) {
      return 0;
    }
    return Acquire();
  }
  ParamRecord& R(uint32_t record) { return At<ParamRecord>(record); }
  // The floats start at byte 20 of the record, so value 2 is at record + 28.
  float Value(uint32_t record, uint32_t i) { return At<be<float>>(record + 20 + 4 * i); }
};

TEST_F(ParamRecordLoadTest, EachTypeReadsItsHeaderIdAndFloats) {
  struct Case {
    uint8_t type;
    uint32_t bytes_read;
    uint32_t floats;
  };
  // Type n carries 2n floats. The header takes 1 + 4 + 4 + 2 + 2 = 13 bytes, so type 2 reads 13 +
  // 4 * 4 = 29. The id adds nothing because it is in the stream's words, not its bytes.
  const Case cases[] = {{0, 13, 0}, {1, 21, 2}, {2, 29, 4}, {3, 37, 6}};
  for (const Case& c : cases) {
    // The cases share one record id, so each needs a new archive and registry. The first TearDown
    // undoes the framework's own SetUp, and the last SetUp is undone by the framework's TearDown.
    TearDown();
    SetUp();
    tools::ParamRecordDesc d;
    d.type = c.type;
    d.word_a = 0x11223344;
    d.word_b = 0xA0B0C0D0;
    d.half_a = 0x3C00;
    d.half_b = 0xBC01;
    d.id = kBoundId;
    // Steps of one from 1.5 are exact in a float, so the values can be compared for equality
    // below.
    for (uint32_t i = 0; i < c.floats; ++i) d.values.push_back(1.5f + float(i));
    const uint32_t record = Load(d);
    ASSERT_NE(record, 0u) << int(c.type);
    EXPECT_EQ(g_param_bytes_read, c.bytes_read) << int(c.type);
    EXPECT_EQ(R(record).reference_count, 1) << "the test's acquisition";
    EXPECT_EQ(R(record).type, c.type);
    EXPECT_EQ(R(record).zero3, 0);
    EXPECT_EQ(R(record).word_a, 0x11223344u);
    EXPECT_EQ(R(record).word_b, 0xA0B0C0D0u);
    EXPECT_EQ(R(record).half_a, 0x3C00);
    EXPECT_EQ(R(record).half_b, 0xBC01);
    const uint32_t bound = R(record).resource;
    ASSERT_NE(bound, 0u) << int(c.type);
    EXPECT_EQ(At<test::BlobObject>(bound).references, 1) << "the record holds one count of what it binds";
    for (uint32_t i = 0; i < c.floats; ++i) EXPECT_EQ(Value(record, i), 1.5f + float(i)) << int(c.type) << " " << i;
    // Big-endian in guest memory whatever the stream's order.
    EXPECT_EQ(At<uint8_t>(record + 4), 0x11);
    EXPECT_EQ(At<uint8_t>(record + 12), 0x3C);
  }
}

TEST_F(ParamRecordLoadTest, FloatBitsPassUnchanged) {
  tools::ParamRecordDesc d;
  d.type = 1;
  // The first value is a signalling NaN, which a conversion through floating-point arithmetic
  // could turn into the quiet 0x7FE00001. The checks compare words because a NaN is unequal to
  // itself and -0.0f equals 0.0f.
  d.values = {std::bit_cast<float>(0x7FA00001u), -0.0f};
  const uint32_t record = Load(d);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(At<be<uint32_t>>(record + 20), 0x7FA00001u);
  EXPECT_EQ(At<be<uint32_t>>(record + 24), 0x80000000u);
}

TEST_F(ParamRecordLoadTest, AnUnboundIdLeavesTheResourceAtZero) {
  // The first id stands for no reference, and the second has no entry in the archive. Neither is
  // an error: the id word is present, so the record is still built.
  for (const uint32_t id : {kNoStreamId, 0x999u}) {
    TearDown();
    SetUp();
    tools::ParamRecordDesc d;
    d.type = 2;
    d.values = {1, 2, 3, 4};
    d.id = id;
    const uint32_t record = Load(d);
    ASSERT_NE(record, 0u) << id;
    EXPECT_EQ(R(record).resource, 0u) << id;
  }
}

TEST_F(ParamRecordLoadTest, UnknownTypesAndShortBlocksBuildNothing) {
  struct Case {
    const char* name;
    tools::ParamRecordDesc desc;
    uint32_t pad;
    bool drop_id;
  };
  // The cases use no pad. With the default 8 bytes, the missing sixth float of the type 3 case
  // would be read from the padding and the block would no longer be short.
  tools::ParamRecordDesc unknown;
  unknown.type = 4;
  tools::ParamRecordDesc short_floats;
  short_floats.type = 3;
  short_floats.id = kBoundId;
  short_floats.values = {1, 2, 3, 4, 5};
  tools::ParamRecordDesc no_id;
  no_id.type = 0;
  const Case cases[] = {
      {"type 4", unknown, 0, false},
      {"type 3 one float short", short_floats, 0, false},
      {"no id on the id cursor", no_id, 0, true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    tools::MaterialStream s = tools::WriteParamRecord(c.desc);
    // This differs from kNoStreamId, which is a word that can be read. Here the id cursor has
    // nothing left, and the load must fail.
    if (c.drop_id) s.words.clear();
    ASSERT_TRUE(OpenWith(kParamRecordKind, TARN_GUEST_ADDRESS(ParamRecordLoad), s, c.pad)) << c.name;
    // Measured after opening, so that the archive and the handler registration are not counted as
    // something the refused load left behind.
    const uint32_t used = UsedBytes();
    EXPECT_EQ(Acquire(), 0u) << c.name;
    EXPECT_EQ(UsedBytes(), used) << c.name << ": nothing stays in the heap";
    if (std::string_view(c.name) == "type 4") { EXPECT_EQ(BytesRead(), 1u) << "only the type byte"; }
  }
}

// The references: built while an object's stream is read, by the directory's kind of the id.
class ResourceRefTest : public test::RegisteredRecordTest {
 protected:
  static constexpr uint32_t kArrayId = 0x400;
  static constexpr uint32_t kSetId = 0x500;

  // The set's entry has to be added before OpenWith, which copies the extra entries into the
  // archive it writes.
  void SetUp() override {
    RegisteredRecordTest::SetUp();
    AddEntry(kSetId, characters::kVariantSetKind);
  }
  // An archive whose record (a param record) and entry array the references can bind; the
  // references are then made over a stream holding ids.
  void OpenAll() {
    // Type 0 needs no floats, so the default description is complete. The record is not acquired
    // here, so a count found on it later comes from the reference under test.
    tools::ParamRecordDesc p;
    p.type = 0;
    ASSERT_TRUE(OpenWith(kParamRecordKind, TARN_GUEST_ADDRESS(ParamRecordLoad), tools::WriteParamRecord(p)));
  }
  uint32_t CreateFor(uint32_t id) {
    bridge::GuestStackFrame frame;
    // The word is big-endian in guest memory, so the swapped value lands in little-endian order:
    // 0x100 is written as 0x00010000, bytes 00 01 00 00. The frame must outlive the read of the
    // id.
    auto word = frame.Local<be<uint32_t>>();
    *word = __builtin_bswap32(id);  // ids are stored little-endian
    // A stream over one id: the directory's cursors placed on a guest word.
    directory().word_table = word.address();
    // The ids end where the payload starts, so placing it 4 bytes on leaves exactly one id. The
    // cursor at the same place with remainder 0 makes the payload empty.
    directory().payload_start = word.address() + 4;
    directory().block_cursor = word.address() + 4;
    directory().block_remainder = 0;
    core::LoadStream s = core::LoadStream::Open();
    const uint32_t ref = ResourceRefCreate(s, 0);
    ids_left_ = s.ids_left();
    // Runs the load that the new reference waits for, so its resource is already bound when the
    // caller looks at it.
    core::RegistryRunPending(registry());
    return ref;
  }
  // Starts at 1 so that a check for 0 can't pass unless CreateFor has stored a count.
  uint32_t ids_left_ = 1;
};

TEST_F(ResourceRefTest, AParamIdMakesAParamRefHoldingTheRecord) {
  OpenAll();
  const uint32_t ref = CreateFor(kRecordId);
  ASSERT_NE(ref, 0u);
  EXPECT_EQ(ids_left_, 0u);
  const ParamRef& r = At<ParamRef>(ref);
  EXPECT_EQ(r.kind, RefKind::kParam);
  EXPECT_EQ(r.value, kParamZero);
  ASSERT_NE(r.resource, 0u) << "bound when the record arrived";
  EXPECT_EQ(At<ParamRecord>(r.resource).reference_count, 1);
}

TEST_F(ResourceRefTest, NoIdAnUnknownIdOrAnotherKindMakeNothing) {
  OpenAll();
  // The last two ids are in the directory, but as a blob and a variant set, so they test refusal
  // by kind and not by a failed lookup.
  for (const uint32_t id : {kNoStreamId, 0x999u, kBoundId, kSetId}) {
    const uint32_t used = UsedBytes();
    EXPECT_EQ(CreateFor(id), 0u) << id;
    EXPECT_EQ(ids_left_, 0u) << id << ": the id is read all the same";
    EXPECT_EQ(UsedBytes(), used) << id;
  }
}

TEST_F(ResourceRefTest, AnEntryArrayIdMakesAnEntryArrayRefWithItsDefaults) {
  tools::DataArchiveWriter w;
  const tools::MaterialStream array = tools::WriteEntryArray({{{1, {}, {}, {}, {}, {}, {}}}, {}});
  w.Add(kArrayId, tools::kEntryArrayTypeCode, array.words, array.bytes);
  ASSERT_TRUE(Open(w));
  RegisterHandlers();
  // Must come before CreateFor, which runs the array's pending load.
  ASSERT_TRUE(core::ResourceHandlerRegister(core::ResourceHandlerTableAddress(registry(), core::HandlerTable::kLoad),
                                            kEntryArrayKind, TARN_GUEST_ADDRESS(EntryArrayLoad)));
  const uint32_t ref = CreateFor(kArrayId);
  ASSERT_NE(ref, 0u);
  const EntryArrayRef& r = At<EntryArrayRef>(ref);
  EXPECT_EQ(r.kind, RefKind::kEntryArray);
  ASSERT_NE(r.zero_record, 0u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(At<be<uint32_t>>(r.zero_record + 4 * i), 0u);
  EXPECT_EQ(r.byte8, 0);
  EXPECT_EQ(r.byte9, 1);
  EXPECT_EQ(r.byte24, 0);
  EXPECT_EQ(r.index, kNoRefIndex);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(r.words12[i], 0u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(r.words28[i], 0u);
  EXPECT_EQ(r.words44[0], 0u);
  EXPECT_EQ(r.words44[1], 0u);
  // Before, the flags were what the heap left: a body never released was never built.
  EXPECT_EQ(r.flags, physics::PhysicsBodyFlags::kRebuild) << "the first step completion builds it";
  ASSERT_NE(r.resource, 0u);
  // The loaded entry array is read as a body definition, and the reference is its one user.
  EXPECT_EQ(At<physics::BodyDefinition>(r.resource).user_count, 1);
  EXPECT_EQ(At<physics::BodyDefinition>(r.resource).variant_count, 1);
}

// DeferredRefComplete over a set made by hand: the registry resolved it into the object's +24.
class DeferredRefTest : public ResourceRefTest {
 protected:
  // The current element's index is kept in the field named reserved. The elements are plain
  // markers, 0xE0 + i, so a selected value tells which one was picked. With count 0 the element
  // pointer stays zero.
  void MakeSet(uint16_t count, uint16_t index, uint16_t references) {
    set_ = core::NewLockedZeroed(sizeof(characters::VariantSet));
    characters::VariantSet& s = At<characters::VariantSet>(set_);
    s.reference_count = references;
    s.element_count = count;
    s.reserved = index;
    if (count != 0) {
      s.elements = core::NewLockedZeroed(4u * count);
      for (uint32_t i = 0; i < count; ++i) At<be<uint32_t>>(s.elements + 4 * i) = 0xE0 + i;
    }
    object_ = core::NewLockedZeroed(sizeof(GameObject));
    At<GameObject>(object_).owner = set_;
  }
  // The link is passed by its address so that it can be replaced in place, while the id decides
  // through the directory which kind it is treated as.
  void Complete(uint32_t id) {
    DeferredRefComplete(object_, 0, object_ + uint32_t(offsetof(GameObject, owner)), id);
  }
  uint32_t set_ = 0;
  uint32_t object_ = 0;
};

TEST_F(DeferredRefTest, TheOwnerLinkBecomesASlotOnTheSetsCurrentElement) {
  struct Case {
    uint16_t count;
    uint16_t index;
    uint32_t selected;
  };
  // Index 1 of 3 selects 0xE1. An index equal to the count, one far beyond it and an empty set
  // select 0, yet a slot holding the set is still made.
  const Case cases[] = {{3, 1, 0xE1}, {3, 2, 0xE2}, {3, 3, 0}, {2, 0xFFFF, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    OpenAll();
    MakeSet(c.count, c.index, 1);
    Complete(kSetId);
    const uint32_t slot = At<GameObject>(object_).owner;
    ASSERT_NE(slot, set_) << c.index;
    EXPECT_EQ(At<RefSlot>(slot).held, set_);
    EXPECT_EQ(At<RefSlot>(slot).selected, c.selected) << c.count << " " << c.index;
    EXPECT_EQ(At<characters::VariantSet>(set_).reference_count, 1) << "one taken by the slot, one dropped";
  }
}

TEST_F(DeferredRefTest, AnotherKindOrNothingResolvedLeavesTheLink) {
  OpenAll();
  MakeSet(1, 0, 1);
  // The link points at a real set throughout, so what stops the change is the id's kind or its
  // absence from the directory.
  for (const uint32_t id : {kNoStreamId, 0x999u, kRecordId, kBoundId}) {
    Complete(id);
    EXPECT_EQ(At<GameObject>(object_).owner, set_) << id;
  }
  EXPECT_EQ(At<characters::VariantSet>(set_).reference_count, 1);
  // Now the kind is right but nothing was resolved. The link must stay zero, and the unchanged
  // heap use shows that no slot was allocated.
  At<GameObject>(object_).owner = 0;
  const uint32_t used = UsedBytes();
  Complete(kSetId);
  EXPECT_EQ(At<GameObject>(object_).owner, 0u);
  EXPECT_EQ(UsedBytes(), used);
}

}  // namespace
}  // namespace tarn::objects
