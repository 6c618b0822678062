// The world state through a save: an object's saved field is written with the save and restored
// by a load with flag 2, and left alone by one with flag 1.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/save/save_manager.h"
#include "game/save/save_operations.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/field_table.h"
#include "game/script/script_globals.h"
#include "orvix/console/content.h"
#include "tests/support/data_archive_fixture.h"

namespace tarn::save {

// Both load handlers ignore their arguments and answer with a zeroed block the size of their
// record. The one-byte archive entries therefore give the records no content, and SetUp fills in
// the fields by hand after Acquire.
uint32_t TestSaveObjectLoad(uint32_t, uint32_t) { return core::NewLockedZeroed(sizeof(objects::GameObject)); }
TARN_GUEST_FUNCTION(TestSaveObjectLoad);
uint32_t TestSaveClassLoad(uint32_t, uint32_t) { return core::NewLockedZeroed(sizeof(script::ComponentDescriptor)); }
TARN_GUEST_FUNCTION(TestSaveClassLoad);

namespace {

using orvix::be;

constexpr uint16_t kClassType = 0x0733;
constexpr uint32_t kObject = 0x7001, kClass = 0x500, kKey = 0x11;
// 0x80010 is 524,304 bytes, 16 more than the 0x80000 the second test gives the field, so that
// field still lies inside the data block.
constexpr uint32_t kDataBytes = 0x80010;  // room for a field larger than a save's world state

class SaveWorldStateTest : public test::DataArchiveTest {
 protected:
  // The order matters: the archive is opened and both load handlers are registered before Acquire
  // asks for an entry, and the world becomes the current one last, once its list, object and
  // component data are linked.
  void SetUp() override {
    DataArchiveTest::SetUp();
    tools::DataArchiveWriter w;
    const std::vector<uint8_t> one_byte = {1};
    w.Add(kObject, objects::kGameObjectLoadKind, {}, one_byte);
    w.Add(kClass, kClassType, {}, one_byte);
    ASSERT_TRUE(Open(w));
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, objects::kGameObjectLoadKind, TARN_GUEST_ADDRESS(TestSaveObjectLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kClassType, TARN_GUEST_ADDRESS(TestSaveClassLoad)));

    // A world with one listed object of one class whose first 8 bytes are a saved field.
    world_ = core::NewLockedZeroed(sizeof(app::WorldRecord));
    // Room for the single entry that the capacity of 1 below allows.
    const uint32_t list = core::NewLockedZeroed(8);
    ASSERT_TRUE(world_ && list);
    At<app::WorldRecord>(world_).registration_list.data = list;
    At<app::WorldRecord>(world_).registration_list.capacity = 1;
    const uint32_t descriptor = Acquire(kClass);
    // One block holds the table header and, kFieldTableHeader bytes in, the definition of its one
    // field.
    const uint32_t table = core::NewLockedZeroed(script::FieldTableBytes(1));
    At<script::FieldTable>(table).field_count = 1;
    script::FieldDef& field = At<script::FieldDef>(table + script::kFieldTableHeader);
    field.field_id = kKey;
    field.size = 8;
    // Kept as a guest address so that a test can change the field's size after the setup.
    field_ = table + script::kFieldTableHeader;
    field.offset = 0;
    field.flags = script::FieldFlags::kSaved;
    At<script::ComponentDescriptor>(descriptor).field_table = table;
    const uint32_t object = Acquire(kObject);
    const uint32_t ext = core::NewLockedZeroed(sizeof(objects::ObjectExtension));
    const uint32_t set = core::NewLockedZeroed(sizeof(script::ComponentSet));
    data_ = core::NewLockedZeroed(kDataBytes);
    // The two type bits match the links made next: the object to its extension, and the extension
    // to the component set. The set pairs descriptors[0] with data_blocks[0], which is how the
    // saved field finds its bytes in data_.
    At<objects::GameObject>(object).type = objects::ObjectTypeBits::kComponentSet | objects::ObjectTypeBits::kExtension;
    At<objects::GameObject>(object).ext = ext;
    At<objects::ObjectExtension>(ext).component_set = set;
    At<script::ComponentSet>(set).component_count = 1;
    At<script::ComponentSet>(set).descriptors[0] = descriptor;
    At<script::ComponentSet>(set).data_blocks[0] = data_;
    At<app::WorldListPair>(list).object = object;
    At<app::WorldRecord>(world_).registration_list.count = 1;

    // Reset here and again in TearDown, because the first test expects a list of exactly one save.
    orvix::console::ContentResetForTesting();
    SaveManagerCreate();
    manager_ = *g_save_manager;
    ASSERT_NE(manager_, 0u);
    *g_active_user_index = 0;
    Manager(manager_).device_id = orvix::console::kContentDeviceHardDrive;
    *script::g_script_globals = script::ScriptGlobalsCreate();
    *app::kCurrentWorld = world_;
  }
  void TearDown() override {
    orvix::console::ContentResetForTesting();
    DataArchiveTest::TearDown();
  }
  // Loads an entry and returns its address. The slot is zeroed, handed to the request, and read
  // back after the pending work has run, so the load is finished on return.
  uint32_t Acquire(uint32_t id) {
    const uint32_t slot = NewSlot();
    At<be<uint32_t>>(slot) = 0;
    core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot);
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  // Builds the save's name as big-endian 16-bit units: three letters and a written-out zero, four
  // units in 8 bytes. Each call makes a new block.
  uint32_t Name() {
    const uint32_t at = core::NewLocked(8);
    for (uint32_t i = 0; i < 4; ++i) At<be<uint16_t>>(at + i * 2) = i < 3 ? u"wsv"[i] : 0;
    return at;
  }
  // A big-endian view of the component's data. Words 0 and 1 are the 8 saved bytes at offset 0;
  // word 2 is the first one past them.
  be<uint32_t>& Word(uint32_t i) { return At<be<uint32_t>>(data_ + i * 4); }

  uint32_t world_ = 0, data_ = 0, manager_ = 0, field_ = 0;
};

// One save is loaded three times. Flags 3 restores like 2, so the second bit decides and the first
// does not block it.
TEST_F(SaveWorldStateTest, TheSavedFieldComesBackWithFlagTwoOnly) {
  Word(0) = 0x01020304;
  Word(1) = 0x05060708;
  Word(2) = 0xAAAA;  // not a saved field
  ASSERT_EQ(SaveWrite(manager_, Name()), kSaveDone);
  ASSERT_EQ(SaveListCount(manager_), 1);

  struct Case {
    int32_t flags;
    bool restored;
  };
  for (const Case c : {Case{1, false}, Case{2, true}, Case{3, true}}) {
    // Cleared before each load, so a match cannot be left over from the case before.
    Word(0) = 0;
    Word(1) = 0;
    // Differs from the 0xAAAA held at the time of the save, so a load that wrote past the field
    // would show.
    Word(2) = 0xBBBB;
    ASSERT_EQ(SaveLoad(manager_, 0, 0, 0, c.flags), kSaveDone) << c.flags;
    EXPECT_EQ(uint32_t(Word(0)), c.restored ? 0x01020304u : 0u) << c.flags;
    EXPECT_EQ(uint32_t(Word(1)), c.restored ? 0x05060708u : 0u) << c.flags;
    EXPECT_EQ(uint32_t(Word(2)), 0xBBBBu) << "an unsaved field stays";
    EXPECT_EQ(uint32_t(At<app::WorldRecord>(world_).owned_buffer), 0u);
  }
}

// A world state over 524,288 bytes does not fit the save: both forms fail and the old save stays.
TEST_F(SaveWorldStateTest, AWorldStateTooLargeForTheSaveFailsItAndKeepsTheOldOne) {
  Word(0) = 0x0A0B0C0D;
  ASSERT_EQ(SaveWrite(manager_, Name()), kSaveDone);
  // The field alone now takes up the whole 524,288 bytes.
  At<script::FieldDef>(field_).size = 0x80000;
  // A new value, so that the load at the end can tell the old save from a failed one that got
  // through.
  Word(0) = 0x0E0E0E0E;
  EXPECT_EQ(SaveWrite(manager_, Name()), kSaveWriteFailed);
  int32_t result = kSaveInProgress;
  // The worker is called again while it reports progress, at most 100 times; one that never ended
  // would fail the check below instead of hanging the test.
  for (int i = 0; i < 100 && result == kSaveInProgress; ++i) result = StorageWorkerStart(manager_, Name());
  EXPECT_EQ(result, kSaveWriteFailed);
  // After the failure the manager is back in state 0 and the world holds no buffer.
  EXPECT_EQ(uint32_t(Manager(manager_).state), 0u);
  EXPECT_EQ(uint32_t(At<app::WorldRecord>(world_).owned_buffer), 0u);
  // The field gets back the size the first save was written with, and the word is cleared, before
  // that save is loaded.
  At<script::FieldDef>(field_).size = 8;
  Word(0) = 0;
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  ASSERT_EQ(SaveLoad(manager_, 0, 0, 0, 2), kSaveDone);
  EXPECT_EQ(uint32_t(Word(0)), 0x0A0B0C0Du);
}

}  // namespace
}  // namespace tarn::save
