// The world snapshot over registered objects and classes: a round trip through a save block with
// shared class fields written once, reference fields as ids, persistent objects left out; the
// reader's skips (resized fields, ids that name nothing) over tool-written snapshots; the writer's
// capacity and the reader's length.
#include "game/characters/world_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/field_table.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/world_records/world_record_writer.h"

namespace tarn::characters {

// Both loaders ignore their arguments and return a zeroed block of the size their type needs. The
// archive therefore only has to make the ids loadable, and the fixture fills in the contents
// afterwards.
uint32_t TestSnapshotObjectLoad(uint32_t, uint32_t) { return core::NewLockedZeroed(sizeof(objects::GameObject)); }
TARN_GUEST_FUNCTION(TestSnapshotObjectLoad);
uint32_t TestSnapshotClassLoad(uint32_t, uint32_t) {
  return core::NewLockedZeroed(sizeof(script::ComponentDescriptor));
}
TARN_GUEST_FUNCTION(TestSnapshotClassLoad);

namespace {

using orvix::be;
using script::FieldFlags;

constexpr uint16_t kClassType = 0x0733;
constexpr uint32_t kObjectA = 0x7001, kObjectB = 0x7002, kObjectC = 0x7003, kTarget = 0x7004;
constexpr uint32_t kClass = 0x500, kBaseClass = 0x501, kOtherClass = 0x502;
// The first three keys go into the per-object field tables and the last two into the class field
// table. A snapshot keeps the two kinds apart as group a and group b of a part.
constexpr uint32_t kKeyValue = 0x11, kKeyRef = 0x12, kKeyUnsaved = 0x13, kKeyShared = 0x21, kKeyBase = 0x22;
constexpr uint16_t kSaved = FieldFlags::kSaved;
const std::vector<uint8_t> kOneByte = {1};

// A host-side row that Table copies into a FieldDef in guest memory.
struct FieldRow {
  uint32_t key, size, offset;
  uint16_t flags;
};

// A small world of registered objects over three classes. Tests write it to a snapshot and compare
// the bytes with the tool's writer, or feed a snapshot to the reader and look at the guest memory.
// Object data and class data are set by address, so the offsets used in the tests must agree with
// the field tables built in SetUp.
class WorldSnapshotTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    tools::DataArchiveWriter w;
    // An id has to be in the archive before Acquire can load it. The one-byte payload is never
    // looked at by the test loaders.
    for (const uint32_t id : {kObjectA, kObjectB, kObjectC, kTarget}) w.Add(id, objects::kGameObjectLoadKind, {}, kOneByte);
    for (const uint32_t id : {kClass, kBaseClass, kOtherClass}) w.Add(id, kClassType, {}, kOneByte);
    ASSERT_TRUE(Open(w));
    // Both handlers must be in the registry's load table before the first Acquire below, since
    // that is when they are needed.
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, objects::kGameObjectLoadKind, TARN_GUEST_ADDRESS(TestSnapshotObjectLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kClassType, TARN_GUEST_ADDRESS(TestSnapshotClassLoad)));
    world_ = core::NewLockedZeroed(sizeof(app::WorldRecord));
    // Room for 8 list entries of 8 bytes, matching the capacity set below and the stride used in
    // Object. A test may therefore list at most 8 objects.
    list_data_ = core::NewLockedZeroed(8 * 8);
    ASSERT_TRUE(world_ && list_data_);
    W().registration_list.data = list_data_;
    W().registration_list.capacity = 8;
    // The classes: kClass derives from kBaseClass, whose class data holds offsets below 8.
    base_ = Acquire(kBaseClass);
    class_ = Acquire(kClass);
    other_ = Acquire(kOtherClass);
    // A class field's offset picks the block it lives in. Offsets below the base's 8 bytes belong
    // to the base's data, so kKeyBase at 4 is base data + 4, while kKeyShared at 12 is the derived
    // class's own data + 12.
    Class(base_).class_data_size = 8;
    Class(base_).class_data = NewZeroed(8);
    Class(class_).class_data_size = 16;
    Class(class_).class_data = NewZeroed(16);
    Class(class_).base = base_;
    Class(class_).serial = 7;
    // Lays out an object's data block: the value at bytes 0 to 7, the unsaved word at 8 to 11 and
    // the references at 12 to 19. The reference field is 8 bytes long and so holds two references
    // of 4 bytes.
    Class(class_).field_table = Table({{kKeyValue, 8, 0, kSaved},
                                       {kKeyUnsaved, 4, 8, 0},
                                       {kKeyRef, 8, 12, uint16_t(kSaved | FieldFlags::kReference)}});
    Class(class_).class_field_table = Table({{kKeyShared, 4, 12, kSaved}, {kKeyBase, 4, 4, kSaved}});
    Class(other_).serial = 8;
    // Uses the key kKeyValue again but without the saved flag, so this class has a field table and
    // still gives the writer nothing to store.
    Class(other_).field_table = Table({{kKeyValue, 4, 0, 0}});  // nothing saved
  }

  template <typename T>
  T& At(uint32_t a) { return DataArchiveTest::At<T>(a); }
  uint32_t NewZeroed(uint32_t n) { return core::NewLockedZeroed(n); }
  app::WorldRecord& W() { return At<app::WorldRecord>(world_); }
  script::ComponentDescriptor& Class(uint32_t c) { return At<script::ComponentDescriptor>(c); }
  script::ComponentSet& Set(uint32_t object) {
    return At<script::ComponentSet>(objects::GameObjectComponentSet(object));
  }
  // Asks the registry for the resource with a reference added and runs the pending work before
  // reading the slot, so the caller gets the address of a loaded object. The slot is cleared
  // first, so it holds no stale address.
  uint32_t Acquire(uint32_t id) {
    const uint32_t slot = NewSlot();
    At<be<uint32_t>>(slot) = 0;
    core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot);
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  uint32_t Table(const std::vector<FieldRow>& fields) {
    // The table is one block, the header followed directly by the rows, so row i starts at the
    // header size plus i times the size of a FieldDef.
    const uint32_t t = NewZeroed(script::FieldTableBytes(uint32_t(fields.size())));
    At<script::FieldTable>(t).field_count = uint32_t(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      script::FieldDef& d = At<script::FieldDef>(t + script::kFieldTableHeader + uint32_t(i * sizeof(script::FieldDef)));
      d.field_id = fields[i].key;
      d.size = fields[i].size;
      d.offset = fields[i].offset;
      d.flags = fields[i].flags;
    }
    return t;
  }
  // A registered object with a component set of these classes, each with a 20-byte data block,
  // listed in the world.
  uint32_t Object(uint32_t id, const std::vector<uint32_t>& classes, uint16_t state = 0) {
    const uint32_t object = Acquire(id);
    // The component set is reached from the object through its extension, and the type bits have
    // to announce both. Within the set, descriptors[c] and data_blocks[c] belong together by
    // index.
    const uint32_t ext = NewZeroed(sizeof(objects::ObjectExtension));
    const uint32_t set = NewZeroed(sizeof(script::ComponentSet));
    At<objects::GameObject>(object).type = objects::ObjectTypeBits::kComponentSet | objects::ObjectTypeBits::kExtension;
    At<objects::GameObject>(object).ext = ext;
    At<objects::GameObject>(object).state = state;
    At<objects::ObjectExtension>(ext).component_set = set;
    At<script::ComponentSet>(set).component_count = uint8_t(classes.size());
    for (size_t c = 0; c < classes.size(); ++c) {
      At<script::ComponentSet>(set).descriptors[c] = classes[c];
      // Long enough for the largest field table here: the reference field starts at 12 and is 8
      // bytes long, which ends at 20.
      At<script::ComponentSet>(set).data_blocks[c] = NewZeroed(20);
    }
    const uint32_t n = W().registration_list.count;
    At<app::WorldListPair>(list_data_ + 8 * n).object = object;
    W().registration_list.count = n + 1;
    return object;
  }
  uint32_t Data(uint32_t object, uint32_t c) { return Set(object).data_blocks[c]; }
  be<uint32_t>& Word(uint32_t address) { return At<be<uint32_t>>(address); }

  struct Written {
    uint32_t buffer, size;
    bool whole;
  };
  // The writer returns the size through the slot and leaves the buffer in the world record, which
  // owns it until WorldSnapshotDiscard. Take the bytes out with Bytes before discarding.
  Written Write(uint32_t capacity = kSnapshotCapacity) {
    const uint32_t out = NewSlot();
    const bool whole = WorldSnapshotWrite(world_, 0, out, capacity);
    return {W().owned_buffer, Slot(out), whole};
  }
  std::vector<uint8_t> Bytes(const Written& w) {
    std::vector<uint8_t> b(w.size);
    for (uint32_t i = 0; i < w.size; ++i) b[i] = At<uint8_t>(w.buffer + i);
    return b;
  }
  // The bytes copied into a block of their own, as a loaded save holds them.
  uint32_t Block(const std::vector<uint8_t>& bytes) {
    // The extra byte keeps the allocation from having size 0 when there are no bytes.
    const uint32_t block = NewZeroed(uint32_t(bytes.size()) + 1);
    for (size_t i = 0; i < bytes.size(); ++i) At<uint8_t>(block + uint32_t(i)) = bytes[i];
    return block;
  }

  uint32_t world_ = 0, list_data_ = 0, base_ = 0, class_ = 0, other_ = 0;
};

TEST_F(WorldSnapshotTest, AWorldWithoutSavedFieldsWritesTheCountAlone) {
  // The object is listed, but its one class has no saved field. It gets no record at all, and the
  // four bytes are an object count of 0.
  Object(kObjectA, {other_});
  const Written w = Write();
  EXPECT_TRUE(w.whole);
  EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(W().buffer_owned, 1);
  WorldSnapshotDiscard(world_);
  EXPECT_EQ(W().owned_buffer, 0u);
  EXPECT_EQ(W().buffer_owned, 0);
}

// Two objects of one class: the shared fields go with the first only; a persistent object and a
// class without saved fields write nothing; reference fields are ids, 0xFFFFFFFF for null and
// for an object without an id. Everything comes back through the save block.
TEST_F(WorldSnapshotTest, RoundTripThroughTheSaveBlock) {
  // The class without saved fields comes first, so the saved component is number 1 in this object
  // and number 0 in the next. Component numbers must not leak into the snapshot, which names parts
  // by class id.
  const uint32_t a = Object(kObjectA, {other_, class_});
  const uint32_t b = Object(kObjectB, {class_});
  // Listed in the world like the other two, so its absence from the expected snapshot is due to
  // its state.
  const uint32_t persistent = Object(kObjectC, {class_}, 0x0004);
  // Acquired but not listed in the world: it can be named by a reference, yet has no record of its
  // own.
  const uint32_t target = Acquire(kTarget);
  // Plain memory the registry knows nothing about, so there is no id to write for it.
  const uint32_t unregistered = NewZeroed(sizeof(objects::GameObject));
  Word(Data(a, 1)) = 0x01020304;
  Word(Data(a, 1) + 4) = 0x05060708;
  Word(Data(a, 1) + 8) = 0xAAAA;  // unsaved
  Word(Data(a, 1) + 12) = target;
  Word(Data(a, 1) + 16) = unregistered;
  Word(Data(b, 0)) = 0x0B0B0B0B;
  Word(Data(b, 0) + 12) = 0;
  Word(Data(persistent, 0)) = 0x0C0C0C0C;
  // One field in the class's own data and one in its base's, so the round trip covers both places
  // a class field can live.
  Word(Class(class_).class_data + 12) = 0x5EED;
  Word(Class(base_).class_data + 4) = 0xBA5E;

  const Written w = Write();
  ASSERT_TRUE(w.whole);
  const std::vector<uint8_t> field_a = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const std::vector<uint8_t> field_b = {0x0B, 0x0B, 0x0B, 0x0B, 0, 0, 0, 0};
  tools::SnapshotDesc want;
  tools::SnapshotPartDesc part_a;
  part_a.id = kClass;
  part_a.a = {{kKeyValue, field_a, {}}, {kKeyRef, tools::SnapshotIds({kTarget, tools::kNoStreamId}), {}}};
  part_a.b = {{kKeyShared, tools::SnapshotIds({0x5EED}), {}}, {kKeyBase, tools::SnapshotIds({0xBA5E}), {}}};
  // Has no group b, because the first object's part already carried the fields shared by the
  // class.
  tools::SnapshotPartDesc part_b;
  part_b.id = kClass;
  part_b.a = {{kKeyValue, field_b, {}}, {kKeyRef, tools::SnapshotIds({tools::kNoStreamId, tools::kNoStreamId}), {}}};
  want.objects = {{kObjectA, {part_a}, {}}, {kObjectB, {part_b}, {}}};
  EXPECT_EQ(Bytes(w), tools::WriteWorldSnapshot(want));

  // Copied before the discard, which gives up the buffer the snapshot was written to.
  const uint32_t block = Block(Bytes(w));
  WorldSnapshotDiscard(world_);
  for (const uint32_t o : {a, b}) {
    // Fills all 20 bytes with a value that is neither zero nor saved, so a restored null can be
    // told from a word the reader left alone. The component number is 1 for the first object and 0
    // for the second.
    for (uint32_t i = 0; i < 5; ++i) Word(Data(o, o == a ? 1 : 0) + 4 * i) = 0xDEAD;
  }
  Word(Class(class_).class_data + 12) = 0;
  Word(Class(base_).class_data + 4) = 0;
  WorldSnapshotRead(world_, block, w.size);
  EXPECT_EQ(Word(Data(a, 1)), 0x01020304u);
  EXPECT_EQ(Word(Data(a, 1) + 4), 0x05060708u);
  EXPECT_EQ(Word(Data(a, 1) + 8), 0xDEADu) << "unsaved: not in the snapshot";
  // The id is turned back into the address of the object registered under it.
  EXPECT_EQ(Word(Data(a, 1) + 12), target);
  EXPECT_EQ(Word(Data(a, 1) + 16), 0u) << "the object without an id comes back null";
  EXPECT_EQ(Word(Data(b, 0)), 0x0B0B0B0Bu);
  EXPECT_EQ(Word(Data(b, 0) + 12), 0u);
  EXPECT_EQ(Word(Class(class_).class_data + 12), 0x5EEDu);
  EXPECT_EQ(Word(Class(base_).class_data + 4), 0xBA5Eu) << "an offset below the base's extent is the base's";
  EXPECT_EQ(Word(Data(persistent, 0)), 0x0C0C0C0Cu);
}

// Snapshots the tool writes: what names nothing or no longer matches is skipped by its stored
// size, and what follows still applies.
TEST_F(WorldSnapshotTest, TheReaderSkipsWhatNoLongerMatches) {
  const uint32_t a = Object(kObjectA, {class_});
  tools::SnapshotPartDesc resized;
  resized.id = kClass;
  // 12 bytes are stored for a field that now has 8. The reader has to step over the stored 12, not
  // the 8 of the table, to land on the next field.
  resized.a = {{kKeyValue, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},  // was 8 bytes
               {kKeyUnsaved, {9, 9, 9, 9}, {}},
               {0x99, {7}, {}},  // no such key
               {kKeyRef, tools::SnapshotIds({0x7777, kTarget}), {}}};
  tools::SnapshotPartDesc unknown_part;
  // An id that matches none of the object's classes.
  unknown_part.id = 0x5FF;
  unknown_part.a = {{kKeyValue, {1, 1, 1, 1, 1, 1, 1, 1}, {}}};
  tools::SnapshotPartDesc not_its_part;
  // This class is loaded and known, but the object has no component of it, so its part is skipped
  // like an unknown one.
  not_its_part.id = kOtherClass;
  not_its_part.b = {{kKeyShared, {2, 2, 2, 2}, {}}};
  tools::SnapshotPartDesc gone_objects_part;
  gone_objects_part.id = kClass;
  gone_objects_part.a = {{kKeyValue, {3, 3, 3, 3, 3, 3, 3, 3}, {}}};
  tools::SnapshotDesc d;
  // What cannot be applied comes first: two objects that resolve to nothing, then two parts that
  // do not fit the object. The part that matches is last, so one wrong skip length would keep its
  // reference field from being read correctly.
  d.objects = {{0x7FFF, {gone_objects_part}, {}},
               {tools::kNoStreamId, {gone_objects_part}, {}},
               {kObjectA, {unknown_part, not_its_part, resized}, {}}};
  const std::vector<uint8_t> bytes = tools::WriteWorldSnapshot(d);
  Word(Data(a, 0)) = 0x0F0F0F0F;
  Word(Data(a, 0) + 8) = 0x0E0E0E0E;
  // The target has to be registered before the read, because ids are looked up while the snapshot
  // is applied. 0x7777 is not registered.
  const uint32_t target = Acquire(kTarget);
  WorldSnapshotRead(world_, Block(bytes), uint32_t(bytes.size()));
  EXPECT_EQ(Word(Data(a, 0)), 0x0F0F0F0Fu) << "resized, unknown part and other objects: untouched";
  EXPECT_EQ(Word(Data(a, 0) + 8), 0x0E0E0E0Eu) << "unsaved";
  EXPECT_EQ(Word(Data(a, 0) + 12), 0u) << "an id registered to nothing restores as null";
  EXPECT_EQ(Word(Data(a, 0) + 16), target);
}

// A component without a data block has no group A fields to write or apply; its class's shared
// fields still go both ways.
TEST_F(WorldSnapshotTest, AComponentWithoutADataBlockKeepsOnlyItsSharedFields) {
  const uint32_t a = Object(kObjectA, {class_});
  // The class still lists its saved fields, but this component has no memory for them, so the
  // expected part below has a group b and no group a.
  Set(a).data_blocks[0] = 0;
  Word(Class(class_).class_data + 12) = 0x5EED;
  const Written w = Write();
  tools::SnapshotPartDesc part;
  part.id = kClass;
  part.b = {{kKeyShared, tools::SnapshotIds({0x5EED}), {}}, {kKeyBase, tools::SnapshotIds({0}), {}}};
  tools::SnapshotDesc want;
  want.objects = {{kObjectA, {part}, {}}};
  EXPECT_EQ(Bytes(w), tools::WriteWorldSnapshot(want));
  WorldSnapshotDiscard(world_);

  // Now the snapshot does carry a per-object field for the missing block. Its 8 bytes lie before
  // the shared field, so 0x600D arrives only if the reader steps over them.
  part.a = {{kKeyValue, {1, 2, 3, 4, 5, 6, 7, 8}, {}}};
  part.b = {{kKeyShared, tools::SnapshotIds({0x600D}), {}}};
  want.objects = {{kObjectA, {part}, {}}};
  const std::vector<uint8_t> bytes = tools::WriteWorldSnapshot(want);
  WorldSnapshotRead(world_, Block(bytes), uint32_t(bytes.size()));
  EXPECT_EQ(Word(Class(class_).class_data + 12), 0x600Du) << "read on past the fields with no place";
}

// The writer stops at its capacity with whole object records only; the reader stops where its
// block ends.
TEST_F(WorldSnapshotTest, CapacityAndLengthBoundBothSides) {
  const uint32_t a = Object(kObjectA, {class_});
  const uint32_t b = Object(kObjectB, {class_});
  Word(Data(a, 0)) = 0xA;
  Word(Data(b, 0)) = 0xB;
  const Written full = Write();
  const std::vector<uint8_t> all = Bytes(full);
  WorldSnapshotDiscard(world_);
  orvix::test::LogCapture log;
  // One byte short of the full size, so the second object's record no longer fits. It is dropped
  // as a whole and the count is written as 1.
  const Written cut = Write(full.size - 1);
  EXPECT_FALSE(cut.whole);
  EXPECT_EQ(log.Count("do not fit"), 1u);
  const std::vector<uint8_t> first = Bytes(cut);
  ASSERT_LT(first.size(), all.size());
  // The count is a big-endian word, so its low byte is at index 3. The comparison below starts at
  // 4 because the counts differ, 1 here and 2 in the full snapshot.
  EXPECT_EQ(first[3], 1) << "one object record";
  EXPECT_TRUE(std::equal(first.begin() + 4, first.end(), all.begin() + 4)) << "the first object's record, whole";
  WorldSnapshotDiscard(world_);

  // Cleared so that the 0xA found afterwards must have come from the snapshot, and so that the
  // second object shows whether its cut record touched it.
  Word(Data(a, 0)) = 0;
  Word(Data(b, 0)) = 0;
  // Up to the first byte of b's part id.
  WorldSnapshotRead(world_, Block(all), uint32_t(first.size()) + 4 + 1 + 1);
  EXPECT_EQ(Word(Data(a, 0)), 0xAu);
  EXPECT_EQ(Word(Data(b, 0)), 0u) << "b's record is cut";
  EXPECT_EQ(log.Count("ends inside a record"), 1u);

  // The count alone takes 4 bytes, so a capacity of 3 cannot hold even an empty snapshot.
  EXPECT_FALSE(Write(3).whole) << "no room for the count";
}

}  // namespace
}  // namespace tarn::characters
