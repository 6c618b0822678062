// Game objects written by the level-record tool and built through the registry by their creation
// routine: the bytes and ids each type bit's block takes in full and template mode, the parts that
// cannot be bound, the world controller's placement and instance entries with their variant
// arrays, the entries' room, and an object refused after its entries were made.
#include "game/objects/creation/game_object_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/app/world_switch.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/core/step_order_log.h"
#include "game/objects/creation/world_placement.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/locked_vector.h"
#include "game/objects/param_def.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/scene/shadows/lighting_record.h"
#include "game/render/render_object_load.h"
#include "game/scene/particles/batch_binding.h"
#include "game/types/instance_layer.h"
#include "tests/game/objects/fuzz/game_object_input.h"
#include "tests/game/objects/registered_record_fixture.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/log_capture.h"
#include "tools/level_records/game_object_writer.h"

namespace tarn::objects {
namespace {

using tools::GameObjectDesc;
using tools::kNoStreamId;
using Bits = ObjectTypeBits;

// LoadWritten and OpenTwo add no entry for kUnknownId, so a reference to it finds nothing.
// kTemplateId is written as a plain blob, so the tests that bind a template need no second game
// object.
constexpr uint32_t kTemplateId = 0x400, kOtherId = 0x401, kUnknownId = 0x9999;
constexpr uint32_t kBlobA = 0x500, kBlobB = 0x501, kBlobC = 0x502, kBlobD = 0x503;
constexpr uint32_t kDefA = 0x504, kDefB = 0x505;  // blobs of the parameter definitions' kind
constexpr uint32_t kMeshSetA = 0x506;              // a blob of the mesh sets' kind
constexpr uint32_t kPad = 8;

// A test describes an object, has Load write it into an archive and acquire it through the
// registry, then reads the result in guest memory with the accessors below. The controller starts
// zeroed, so there are no placement or instance tables until ListsOn is called.
class GameObjectLoadTest : public test::RegisteredRecordTest {
 protected:
  void SetUp() override {
    RegisteredRecordTest::SetUp();
    // The controller's global lies in guest memory, so the 64 KB region around it is committed
    // before anything is stored there; the mask rounds the address down to the start of that
    // region.
    ASSERT_TRUE(env_->memory().Commit(app::kWorldController.address() & ~0xFFFFu, 0x10000));
    controller_ = core::NewLockedZeroed(sizeof(app::WorldController));
    ASSERT_NE(controller_, 0u);
    *app::kWorldController = controller_;
    // With a world word of 0 the loader gives up after four bytes (see the "world word 0" case),
    // so one bit is set for objects to be created by default.
    C().record_word_c = 1;
    core::StepOrderLogInstall(&calls_);
  }
  // The step log writes into calls_, a member of this fixture, so it is detached before the
  // fixture goes away. The controller's global is cleared while the base fixture still has its
  // environment up.
  void TearDown() override {
    core::StepOrderLogInstall(nullptr);
    *app::kWorldController = 0;
    RegisteredRecordTest::TearDown();
  }
  // The controller keeps its lists (list bytes A and B set).
  void ListsOn(uint8_t a = 1, uint8_t b = 1) {
    // Both tables are allocated whatever the two bytes say. A test that passes 0 for one of them
    // therefore shows the effect of the byte and not of a missing table.
    C().alias_table = core::NewLockedZeroed(kControllerAliasTableBytes);
    C().keyed_table = core::NewLockedZeroed(kControllerKeyedTableBytes);
    C().tables_byte = a;
    C().keyed_tables_present = b;
  }
  // Returns the object's address, or 0 if it was refused. A failed setup step also gives 0, so
  // tests that expect a refusal check the bytes read, the log or the controller's entries as well.
  uint32_t Load(const GameObjectDesc& d) { return LoadWritten(tools::WriteGameObject(d)); }
  // The order matters: entries go in before OpenWith builds the archive, handlers are registered
  // once the registry exists, and the bound records are built before the object is acquired. Tests
  // that cut a record short call this directly with the altered stream.
  uint32_t LoadWritten(const tools::MaterialStream& written) {
    for (const uint32_t id : {kTemplateId, kOtherId, kBlobA, kBlobB, kBlobC, kBlobD}) AddEntry(id, test::kBlobType);
    for (const uint32_t id : {kDefA, kDefB}) AddEntry(id, kParamDefKind);
    AddEntry(kMeshSetA, render::kMeshSetType);
    if (!OpenWith(kGameObjectLoadKind, TARN_GUEST_ADDRESS(GameObjectLoad), written, kPad)) return 0;
    // These two kinds get the same loader as the plain blobs, so kDefA and kBlobA differ in the
    // kind of their entry alone. That is enough for the first to be bound as a parameter
    // definition and the second to be turned down.
    const uint32_t loads = core::ResourceHandlerTableAddress(registry(), core::HandlerTable::kLoad);
    for (const uint16_t kind : {kParamDefKind, render::kMeshSetType}) {
      if (!core::ResourceHandlerRegister(loads, kind, test::BlobLoadAddress())) return 0;
    }
    PreloadBound();
    return Acquire();
  }
  // The records that objects bind are built first, so that the object's block is the last one read.
  void PreloadBound() {
    // kOtherId is left out because OpenTwo makes it a game object that the test itself acquires.
    // The acquire results are not checked, since OpenTwo adds no entries for kDefA, kDefB and
    // kMeshSetA.
    for (const uint32_t id : {kTemplateId, kBlobA, kBlobB, kBlobC, kBlobD, kDefA, kDefB, kMeshSetA}) {
      const uint32_t slot = NewSlot();
      core::RegistryAcquireById(registry(), id, 0, 0, slot);
      core::RegistryRunPending(registry());
    }
  }
  // Two objects under kRecordId and kOtherId.
  bool OpenTwo(const GameObjectDesc& a, const GameObjectDesc& b) {
    // Used in place of Load when two game objects must share one controller; Load writes kOtherId
    // as a blob. The caller acquires each object itself, so it can look at the state between the
    // two loads.
    tools::DataArchiveWriter w;
    const tools::MaterialStream sa = tools::WriteGameObject(a), sb = tools::WriteGameObject(b);
    w.Add(kRecordId, kGameObjectLoadKind, sa.words, sa.bytes);
    w.Add(kOtherId, kGameObjectLoadKind, sb.words, sb.bytes);
    for (const uint32_t id : {kTemplateId, kBlobA, kBlobB, kBlobC, kBlobD}) {
      w.Add(id, test::kBlobType, {}, std::vector<uint8_t>{0});
    }
    if (!Open(w)) return false;
    RegisterHandlers();
    const uint32_t loads = core::ResourceHandlerTableAddress(registry(), core::HandlerTable::kLoad);
    if (!core::ResourceHandlerRegister(loads, kGameObjectLoadKind, TARN_GUEST_ADDRESS(GameObjectLoad))) return false;
    PreloadBound();
    return true;
  }
  // Gives the address the directory holds for an id, or 0 if the id is not found. Comparing a
  // bound field with it shows that the very same record was bound, not one with equal content.
  uint32_t Built(uint32_t id) {
    const int32_t e = core::DirectoryFindId(dir(), id);
    return e < 0 ? 0 : uint32_t(entry(uint32_t(e)).object);
  }
  // Writes the description again just to measure it, so the expected length follows the writer's
  // format. When BytesRead equals it, the loader has neither skipped a block nor run past the last
  // one.
  uint32_t RecordBytes(const GameObjectDesc& d) { return uint32_t(tools::WriteGameObject(d).bytes.size()); }
  // controller_ is resolved on each call, so the accessor stays right after a test has run
  // TearDown and SetUp and a new controller has taken the old one's place.
  app::WorldController& C() { return At<app::WorldController>(controller_); }
  GameObject& O(uint32_t object) { return At<GameObject>(object); }
  // The index is not checked and the table exists only after ListsOn, so tests look at keyed_count
  // before they read an entry they expect to be there.
  WorldPlacementEntry& Placement(uint32_t i) {
    return At<WorldPlacementEntry>(C().keyed_table + i * uint32_t(sizeof(WorldPlacementEntry)));
  }
  WorldInstanceEntry& Instance(uint32_t i) {
    return At<WorldInstanceEntry>(C().alias_table + i * uint32_t(sizeof(WorldInstanceEntry)));
  }
  // The second argument counts big-endian words, not bytes: Word(a, 2) reads the four bytes at a +
  // 8.
  uint32_t Word(uint32_t array, uint32_t i) { return At<orvix::be<uint32_t>>(array + 4 * i); }
  size_t Called(std::string_view routine) {
    return size_t(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) { return c.step == routine; }));
  }

  uint32_t controller_ = 0;
  std::vector<core::StepOrderEntry> calls_;
};

// Sixteen zeros are enough for a full matrix, which takes 64 bytes. A test that needs a real
// position replaces the vector, as the saved placement test does with three values.
GameObjectDesc Placed(uint32_t type) {
  GameObjectDesc d;
  d.type = type;
  d.transform.assign(16, 0.0f);
  return d;
}

TEST_F(GameObjectLoadTest, AMatrixOnlyRecordTakesItsHeaderMatrixAndTwoBytes) {
  const uint32_t object = Load(Placed(Bits::kPlaced | Bits::kFullTransform));
  ASSERT_NE(object, 0u);
  // The sum is 77 bytes, of which 64 are the sixteen floats of the matrix. The leading 4 + 4 + 2
  // are the ten bytes after which a record with the not-created flag stops.
  EXPECT_EQ(BytesRead(), 4u + 4 + 2 + 1 + 64 + 1 + 1);
  EXPECT_TRUE(AllIdsRead()) << "the template id and the closing id";
  EXPECT_EQ(O(object).type, Bits::kPlaced | Bits::kFullTransform);
}

// One row of the block table: the type bits that switch a block on, and a function that sets the
// fields the block needs. Because fill is a plain function pointer, the lambdas in the table must
// not capture anything.
struct BlockCase {
  const char* name;
  uint32_t type;
  void (*fill)(GameObjectDesc&);
};
void NoFill(GameObjectDesc&) {}

// Each block read in full and in template mode, the whole record and every id consumed.
const BlockCase kBlockCases[] = {
    {"position", Bits::kPlaced, NoFill},
    {"saved position", Bits::kSavedTransform, NoFill},
    {"saved matrix", Bits::kSavedTransform | Bits::kFullTransform, NoFill},
    {"resource reference", Bits::kPlaced | Bits::kPhysicsRep, [](GameObjectDesc& d) { d.resource_id = kBlobA; }},
    {"engine object", Bits::kPlaced | Bits::kRenderObject, [](GameObjectDesc& d) { d.engine.id = kBlobA; }},
    {"animation holder", Bits::kAnimation, [](GameObjectDesc& d) { d.anim_id = kUnknownId; }},
    {"deferred shape flag", Bits::kPhysicsSide, [](GameObjectDesc& d) { d.physics_side_id = kUnknownId; }},
    {"owner link", Bits::kOwnerLink, [](GameObjectDesc& d) { d.owner_id = kBlobB; }},
    {"bounds", Bits::kPlaced | Bits::kBoundsBox | Bits::kLocalBox, NoFill},
    {"oriented bounds", Bits::kPlaced | Bits::kBoundsBox | Bits::kLocalBox | Bits::kOrientedBounds, NoFill},
    {"bounds bit alone", Bits::kPlaced | Bits::kBoundsBox, NoFill},
    {"parameter record", Bits::kRecord8, [](GameObjectDesc& d) { d.param_half = 7; }},
    {"bound-record flag", 0, [](GameObjectDesc& d) { d.bound_flag = 1; d.bound_id = kBlobC; }},
    {"area agent", Bits::kAreaQuery, [](GameObjectDesc& d) { d.agent_word = 5; }},
    {"area agent with id and kind",  Bits::kAreaQuery,
     [](GameObjectDesc& d) { d.agent_word = 0x80000001; d.agent_bits = 0x80000000; d.agent_id = kUnknownId; }},
    {"object bindings", Bits::kSoundRecord, NoFill},
    {"composite data", Bits::kChildTable, [](GameObjectDesc& d) { d.composite.record_ids = {kUnknownId}; }},
    {"reserved bytes", Bits::kExtWord48, NoFill},
    {"mesh binding", Bits::kEffectTree, [](GameObjectDesc& d) { d.mesh_id = kBlobD; }},
    {"parts binding", Bits::kPartsObject, [](GameObjectDesc& d) { d.parts_id = kUnknownId; }},
    {"mask record", Bits::kContactsEnabled, [](GameObjectDesc& d) { d.mask_ids = {kDefA, kUnknownId, kDefB}; }},
    {"kind bytes", Bits::kExtBytes56, [](GameObjectDesc& d) { d.kind_byte56 = 9; }},
    {"script-side object", Bits::kComponentSet, NoFill},
    {"shape parameters", Bits::kInstanceEntry, NoFill},
    {"class-factory lists", Bits::kManagerList, [](GameObjectDesc& d) { d.factory_list = 5; }},
};

// The bool is the template mode, so each row of the table runs once as a full record and once as a
// template record.
class GameObjectBlockTest : public GameObjectLoadTest, public testing::WithParamInterface<std::tuple<BlockCase, bool>> {};

TEST_P(GameObjectBlockTest, ConsumesItsBytesAndIds) {
  const auto& [c, template_mode] = GetParam();
  GameObjectDesc d = Placed(c.type);
  c.fill(d);
  d.template_mode = template_mode;
  // The mode and the id must agree: a template record names a template that exists, and a full
  // record carries the value for no id.
  d.template_id = template_mode ? kTemplateId : kNoStreamId;
  // Template mode depends on the controller's lists. Without them the template rows would be read
  // as full records and the flag check below would fail.
  ListsOn();
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  // Several rows name kUnknownId, so their part is not bound. Its bytes and ids must be consumed
  // all the same, or the blocks behind it would be read from the wrong place.
  EXPECT_EQ(BytesRead(), RecordBytes(d));
  EXPECT_TRUE(AllIdsRead());
  EXPECT_EQ((O(object).flags8 & kLinkedToTemplate) != 0, template_mode);
  if (template_mode) {
    // A template object gives up the bits in kTemplateClearedBits. kExtension is taken out of the
    // check because it may stay set.
    EXPECT_EQ(O(object).type & kTemplateClearedBits & ~Bits::kExtension, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, GameObjectBlockTest, testing::Combine(testing::ValuesIn(kBlockCases), testing::Bool()),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).name;
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, and the names must be unique. "bound-record flag"
                           // becomes bound_record_flag_full and bound_record_flag_template.
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !isalnum(ch); }, '_');
                           return name + (std::get<1>(info.param) ? "_template" : "_full");
                         });

TEST_F(GameObjectLoadTest, TheContextWordReceivesTheFinalTypeWordWhenItIsAPlace) {
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable);
    // The fixture is already set up when the body starts, so each round tears down first and then
    // sets up afresh. The last SetUp is matched by the TearDown that GoogleTest runs after the
    // body.
    TearDown();
    SetUp();
    GameObjectDesc d = Placed(Bits::kPlaced | Bits::kFullTransform | Bits::kPhysicsRep);
    d.resource_id = kBlobA;  // of another kind than a reference names: the bit is cleared
    AddEntry(kBlobA, test::kBlobType);
    // LoadWritten is bypassed because it offers no way to pass a context word. That is why kBlobA
    // is added by hand above and the record is acquired directly below.
    ASSERT_TRUE(OpenWith(kGameObjectLoadKind, TARN_GUEST_ADDRESS(GameObjectLoad), tools::WriteGameObject(d)));
    // 0xFFFFFFFF stands for a context word that is not a writable place. The loader must notice
    // this and still build the object; only the write is left out.
    const uint32_t out = writable ? NewSlot() : 0xFFFFFFFFu;
    ASSERT_EQ(core::RegistryAcquireById(registry(), kRecordId, 2, out, result_), 1u);
    core::RegistryRunPending(registry());
    const uint32_t object = Slot(result_);
    ASSERT_NE(object, 0u);
    if (writable) {
      // The word must match the type as it is after binding. kPhysicsRep was set in the record but
      // cleared because kBlobA has the wrong kind, so a copy taken before the bindings would still
      // show the bit.
      EXPECT_EQ(Slot(out), O(object).type);
      EXPECT_EQ(Slot(out) & Bits::kPhysicsRep, 0u);
    }
  }
}

TEST_F(GameObjectLoadTest, TheListWordChoosesTheInstanceLayersVersion) {
  for (const uint32_t version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    TearDown();
    SetUp();
    GameObjectDesc d = Placed(Bits::kPlaced | Bits::kManagerList);
    // The same description is written for each version, and the byte and id checks show that the
    // loader follows the layout chosen by this word. The value of 1.5 reaches the layer in
    // versions 1 and 2, while a version 3 layer holds 0.
    d.factory_list = version;
    d.factory_layer.value = 1.5f;
    d.factory_layer.template_id = kBlobA;
    d.factory_layer.parameters[0] = 7;
    d.factory_layer.grid.box[3] = d.factory_layer.grid.box[4] = d.factory_layer.grid.box[5] = 4.0f;
    d.factory_layer.grid.cells = {{tools::InstanceRecord{}}};
    const uint32_t object = Load(d);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(BytesRead(), RecordBytes(d));
    EXPECT_TRUE(AllIdsRead());
    const types::InstanceLayer& layer = At<types::InstanceLayer>(At<ObjectExtension>(O(object).ext).manager_list);
    EXPECT_EQ(layer.built, 1);
    EXPECT_EQ(float(layer.value), version <= 2 ? 1.5f : 0.0f);
    if (version == 2) {
      EXPECT_EQ(layer.parameter[0], 7);
    }
  }
}

// Slots keep the position of their id: with four ids of which the second and fourth cannot be
// bound, the count stays 4 and slots 1 and 3 hold 0. The list is not closed up, so an index into
// it still matches the record.
TEST_F(GameObjectLoadTest, TheMaskRecordHoldsItsBindings) {
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kContactsEnabled);
  d.mask_ids = {kDefA, kUnknownId, kDefB, kBlobA};
  orvix::test::LogCapture log;
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  ASSERT_TRUE(O(object).type & Bits::kContactsEnabled);
  const uint32_t mask = At<ObjectExtension>(O(object).ext).contacts;
  ASSERT_NE(mask, 0u);
  const LockedVector& v = At<LockedVector>(mask);
  ASSERT_EQ(v.defs.count, 4);
  EXPECT_EQ(Word(v.defs.data, 0), Built(kDefA));
  EXPECT_EQ(Word(v.defs.data, 1), 0u);
  EXPECT_EQ(Word(v.defs.data, 2), Built(kDefB));
  EXPECT_EQ(Word(v.defs.data, 3), 0u) << "a blob is no parameter definition";
  // Two slots are empty but one line is logged: the blob of the wrong kind is reported, while an
  // id that the archive lacks is passed over silently.
  EXPECT_EQ(log.Count("not acquired"), 1u);
}

TEST_F(GameObjectLoadTest, PartsThatCannotBeBoundClearTheirBits) {
  // Covers both ways a binding can fail: kBlobA exists but has the wrong kind, and the other two
  // ids do not exist. Each failure costs the object that one bit; the object is still created and
  // kPlaced survives.
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kPhysicsRep | Bits::kPhysicsSide | Bits::kPartsObject);
  d.resource_id = kBlobA;  // of another kind than a reference names
  d.physics_side_id = kUnknownId;
  d.parts_id = kUnknownId;
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  const uint32_t type = O(object).type;
  for (const uint32_t bit : {Bits::kPhysicsRep, Bits::kPhysicsSide, Bits::kPartsObject}) {
    EXPECT_EQ(type & bit, 0u) << std::hex << bit;
  }
  EXPECT_TRUE(type & Bits::kPlaced);
}

// Ids that name records of another kind than the block reads are bound as none: a batch binding
// naming a blob gets no source (before, the blob was read as a BatchSource and its words followed as
// addresses), a bound record that is no counted record clears the flag, an owner that is no variant
// set stays unbound, an instance layer's template that is no game object is none (before, it was
// released as one), a shape list that is no shape list is none and clears its bit (before, the
// blob was held and released as a ShapeList).
TEST_F(GameObjectLoadTest, IdsOfRecordsOfAnotherKindAreBoundAsNone) {
  // kBoundsBox is there for the owner link, which is dropped without it. If it were missing, an
  // owner of 0 would say nothing about the check of the owner's kind.
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kEffectTree | Bits::kOwnerLink | Bits::kBoundsBox |
                            Bits::kManagerList | Bits::kPhysicsSide);
  d.physics_side_id = kBlobA;
  d.factory_list = 2;
  d.factory_layer.template_id = kBlobB;
  d.factory_layer.grid.box[3] = d.factory_layer.grid.box[4] = d.factory_layer.grid.box[5] = 4.0f;
  d.factory_layer.grid.cells = {{tools::InstanceRecord{}}};
  d.mesh_id = kBlobD;
  d.bound_flag = 1;
  d.bound_id = kBlobC;
  d.load_flags = kOwnerById;
  d.owner_id = kBlobA;
  orvix::test::LogCapture log;
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(BytesRead(), RecordBytes(d));
  EXPECT_TRUE(AllIdsRead());
  ASSERT_NE(O(object).ext, 0u);
  const uint32_t binding = At<ObjectExtension>(O(object).ext).batch_binding;
  ASSERT_NE(binding, 0u);
  EXPECT_EQ(At<scene::BatchBinding>(binding).source, 0u) << "a blob is no BatchSource";
  EXPECT_EQ(At<ObjectExtension>(O(object).ext).counted_record, 0u);
  EXPECT_EQ(O(object).kind, 0) << "the bound-record flag is cleared";
  EXPECT_EQ(O(object).owner, 0u);
  EXPECT_EQ(At<types::InstanceLayer>(At<ObjectExtension>(O(object).ext).manager_list).template_object, 0u);
  EXPECT_EQ(O(object).type & Bits::kPhysicsSide, 0u) << "a blob is no ShapeList";
  EXPECT_EQ(At<ObjectExtension>(O(object).ext).physics_side, 0u);
  // One line for each binding with the wrong kind: the shape list, the layer's template, the batch
  // source, the counted record and the owner.
  EXPECT_EQ(log.Count("not acquired"), 5u);
}

// The extension bit and the flag are separate: asking for a bound record is enough to keep
// kExtension, but with no id to bind the flag stored in kind goes back to 0.
TEST_F(GameObjectLoadTest, ABoundRecordFlagWithoutAnIdKeepsItsBitAndClearsTheFlag) {
  GameObjectDesc d = Placed(Bits::kPlaced);
  d.bound_flag = 1;
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  EXPECT_TRUE(O(object).type & Bits::kExtension);
  EXPECT_EQ(O(object).kind, 0);
}

// The box is written in world space, lowest corner first, and stored relative to the saved
// position. With the position at x = 10, the x range 10 to 12 becomes 0 to 2, while y and z stay
// as they are because the position is 0 there.
TEST_F(GameObjectLoadTest, BoundsOfASavedPlacementAreRelativeToIt) {
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kSavedTransform | Bits::kBoundsBox | Bits::kLocalBox);
  d.transform = {10, 0, 0};
  d.box = {10, 0, 0, 12, 2, 2};
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  const ObjectBounds& b = At<ObjectBounds>(O(object).bounds);
  const float want[6] = {0, 0, 0, 2, 2, 2};
  const float got[6] = {b.local.min.x, b.local.min.y, b.local.min.z, b.local.max.x, b.local.max.y, b.local.max.z};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(got[k], want[k]) << k;
}

// An object is created if the world word has a bit that the exclusion mask lacks. 0x3 against 0x1
// leaves 0x2 and passes; 0x3 against 0x3 leaves nothing, and a world word of 0 has nothing to
// begin with. Both of these stop after the first four bytes, while the not-created flag is found
// in the state, which ends at byte 10.
TEST_F(GameObjectLoadTest, RecordsThatAreNotCreatedStopAfterWhatDecidedIt) {
  struct Case {
    const char* name;
    uint32_t world_word, exclusion;
    uint16_t state;
    uint32_t bytes_read;  // 0: the object is created
  };
  const Case cases[] = {
      {"excluded", 0x3, 0x3, 0, 4},
      {"mask 0", 0x3, 0, 0, 0},
      {"world word 0", 0, 0, 0, 4},
      {"partly excluded", 0x3, 0x1, 0, 0},
      {"not-created flag", 0x1, 0, kStateNotCreated, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Replaces the 1 that SetUp stored, and must come after it and before the load, which reads
    // the word.
    C().record_word_c = c.world_word;
    GameObjectDesc d = Placed(Bits::kPlaced);
    d.exclusion = c.exclusion;
    d.state = c.state;
    const uint32_t object = Load(d);
    if (c.bytes_read == 0) {
      EXPECT_NE(object, 0u);
    } else {
      EXPECT_EQ(object, 0u);
      EXPECT_EQ(BytesRead(), c.bytes_read);
    }
  }
}

// In full mode the placement entry is keyed by the object itself and no instance entry is made.
// The variant byte 0x84 is kept whole, high bit included. Each list has three ids because the
// first variant needs none.
TEST_F(GameObjectLoadTest, AFullModeObjectGetsAPlacementEntryWithItsVariants) {
  ListsOn();
  // The owner link lasts only with the bounds bit.
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kRenderObject | Bits::kOwnerLink | Bits::kBoundsBox);
  d.load_flags = kOwnerById;
  d.owner_id = kBlobA;
  d.start_variant = 2;
  d.variant_byte = 0x83;
  d.variant_engines = {{.level = 1, .id = kMeshSetA}, {.level = 3, .id = kUnknownId}, {.level = 2, .id = kBlobB}};
  d.variant_byte = 0x84;
  d.variant_ids = {kBlobC, kBlobD, kUnknownId};
  orvix::test::LogCapture log;
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(BytesRead(), RecordBytes(d));
  EXPECT_TRUE(AllIdsRead());
  ASSERT_EQ(C().keyed_count, 1u);
  EXPECT_EQ(C().alias_count, 0u);
  const WorldPlacementEntry& e = Placement(0);
  EXPECT_EQ(e.key, object);
  EXPECT_EQ(e.byte12, 2);
  EXPECT_EQ(e.count, 0x84);
  EXPECT_EQ(e.release_mode, kVariantObjectsBuilt);
  ASSERT_NE(e.mesh_sets, 0u);
  // Each slot belongs to one variant, so an id that cannot be bound leaves a 0 in its own place
  // and the others do not move up.
  EXPECT_EQ(Word(e.mesh_sets, 0), Built(kMeshSetA));
  EXPECT_EQ(Word(e.mesh_sets, 1), 0u) << "an unknown id leaves 0";
  EXPECT_EQ(Word(e.mesh_sets, 2), 0u) << "so does one of a record that is no mesh set (logged)";
  EXPECT_EQ(log.Count("names a record of kind 0x0010, not 0x1df4"), 1u);
  ASSERT_NE(e.shared_records, 0u);
  EXPECT_EQ(Word(e.shared_records, 0), Built(kBlobC));
  EXPECT_EQ(Word(e.shared_records, 1), Built(kBlobD));
}

// A start variant equal to the count is still kept, as 1 of 1 shows; only a larger one becomes 0.
// So 2 of 0x83, whose count is 3, stays 2, while 2 of 1 and 1 of 0 are stored as 0.
TEST_F(GameObjectLoadTest, StartVariantsPastTheCountAreStoredAsZero) {
  struct Case {
    uint8_t start, variants, stored;
  };
  for (const Case& c : {Case{2, 0x83, 2}, Case{1, 1, 1}, Case{0, 1, 0}, Case{2, 1, 0}, Case{1, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.start) << " of " << int(c.variants));
    TearDown();
    SetUp();
    ListsOn();
    GameObjectDesc d = Placed(Bits::kPlaced | Bits::kRenderObject);
    d.start_variant = c.start;
    d.variant_byte = c.variants;
    // The record holds one engine block for each variant after the first, so a count of 3 needs
    // two. With fewer than two variants there is no array, which is why mesh_sets must be 0 below.
    if ((c.variants & kVariantCountMask) >= 2) d.variant_engines.resize((c.variants & kVariantCountMask) - 1u);
    ASSERT_NE(Load(d), 0u);
    EXPECT_TRUE(AllIdsRead());
    EXPECT_EQ(Placement(0).byte12, c.stored);
    if ((c.variants & kVariantCountMask) < 2) {
      EXPECT_EQ(Placement(0).mesh_sets, 0u);
    }
  }
}

// Two instances of one template get an instance entry each but a single placement entry, keyed by
// the template. Looking up an instance goes from its instance entry to the template and from there
// to that shared entry.
TEST_F(GameObjectLoadTest, TemplateObjectsShareTheTemplatesPlacementEntry) {
  ListsOn();
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kRenderObject);
  d.template_mode = true;
  d.template_id = kTemplateId;
  d.engine = {.light_mask = 0x2222};
  d.lighting = tools::LightingRecordDesc{};  // passed over: the instance has no render object
  d.start_variant = 1;
  d.variant_byte = 3;
  GameObjectDesc other = d;
  other.variant_byte = 1;
  ASSERT_TRUE(OpenTwo(d, other));
  const uint32_t first = Acquire(kRecordId);
  ASSERT_NE(first, 0u);
  // Checked before the second object is acquired, since the reader's figures are about the block
  // that was read last.
  EXPECT_EQ(BytesRead(), RecordBytes(d));
  const uint32_t second = Acquire(kOtherId);
  ASSERT_NE(second, 0u);
  const uint32_t templ = Built(kTemplateId);
  ASSERT_NE(templ, 0u);
  ASSERT_EQ(C().alias_count, 2u);
  const WorldInstanceEntry& i = Instance(0);
  EXPECT_EQ(i.alias_key, first);
  EXPECT_EQ(i.target_key, templ);
  EXPECT_EQ(i.byte0, 1);
  EXPECT_EQ(i.sub_entry_count, 3);
  ASSERT_NE(i.sub_entries, 0u);
  for (uint32_t k = 0; k < 2; ++k) {
    // Three variants give two slots of 16 bytes. Both start with the light mask of the object's
    // own engine block, in stored form, so the expected value is 0x2222 with the flip applied.
    EXPECT_EQ(At<VariantSlot>(i.sub_entries + 16 * k).engine_half, 0x2222 ^ render::kStoredLightMaskFlip) << k;
  }
  EXPECT_EQ(Instance(1).alias_key, second);
  EXPECT_EQ(Instance(1).sub_entries, 0u) << "one variant: no slots";
  ASSERT_EQ(C().keyed_count, 1u) << "the second finds the first's entry";
  EXPECT_EQ(Placement(0).key, templ);
  EXPECT_EQ(Placement(0).count, 0) << "template mode leaves the template's variant byte";
  EXPECT_EQ(app::FindKeyedEntry16(controller_, first), C().keyed_table + 0u) << "through the instance entry";
  // The placement entry holds the template and not this object, so it adds no reference here. An
  // object that fell back to full mode has one more.
  EXPECT_EQ(O(first).count, 2) << "the instance entry's and the registry's references";
  EXPECT_EQ(O(first).flags8 & kLinkedToTemplate, kLinkedToTemplate);
}

// The instance entry is made before the template is known to be absent, and it stays with a target
// of 0. The object then takes the full path and gets a placement entry of its own, so it is
// referenced by the instance entry, the placement entry and the registry: 3.
TEST_F(GameObjectLoadTest, AnUnknownTemplateFallsBackToFullMode) {
  ListsOn();
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kAnimation);
  d.template_id = kUnknownId;
  d.anim_id = kUnknownId;
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  EXPECT_TRUE(AllIdsRead());
  EXPECT_EQ(O(object).flags8 & kLinkedToTemplate, 0);
  ASSERT_EQ(C().alias_count, 1u);
  EXPECT_EQ(Instance(0).target_key, 0u) << "the instance entry stays unresolved";
  ASSERT_EQ(C().keyed_count, 1u);
  EXPECT_EQ(Placement(0).key, object);
  EXPECT_EQ(O(object).count, 3) << "one reference per entry and the registry's";
}

TEST_F(GameObjectLoadTest, WithoutListByteAVariantBlocksAreStillConsumed) {
  // Only the first list byte is off. The loader must then make no entries, yet still read past the
  // variant blocks, because the blocks after them are found by position alone.
  ListsOn(0, 1);
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kRenderObject);
  d.template_id = kTemplateId;  // no template mode without the lists
  d.variant_byte = 3;
  d.variant_engines = {{.id = kBlobA}, {.id = kBlobB}};
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(BytesRead(), RecordBytes(d));
  EXPECT_TRUE(AllIdsRead());
  EXPECT_EQ(C().keyed_count, 0u);
  EXPECT_EQ(C().alias_count, 0u);
  EXPECT_EQ(O(object).count, 1) << "no entry holds it: the registry's reference only";
}

TEST_F(GameObjectLoadTest, EntriesPastTheTablesRoomAreRefused) {
  ListsOn();
  // Setting the counts to their limits is enough to make the tables look full; no entries have to
  // be filled in. The loader must refuse before it writes and leave the counts alone, but the
  // object itself is still created.
  C().keyed_count = kPlacementEntryRoom;
  C().alias_count = kInstanceEntryRoom;
  GameObjectDesc d = Placed(Bits::kPlaced);
  d.template_id = kTemplateId;
  d.template_mode = true;
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(C().keyed_count, kPlacementEntryRoom);
  EXPECT_EQ(C().alias_count, kInstanceEntryRoom);
  EXPECT_EQ(O(object).flags8 & kLinkedToTemplate, 0) << "no instance entry, no template mode";
}

// The refusal comes after both entries were made, so they have to be undone. The placement entry
// is removed, while the instance entry keeps its slot and has its alias key set to 0, so that it
// no longer names the refused object.
TEST_F(GameObjectLoadTest, AnObjectWhoseTypedRecordIsNotReadyLeavesNoEntries) {
  ListsOn();
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kLoadedRecord);
  d.template_id = kUnknownId;
  d.typed_record = {0, 10};  // a format no reader knows
  EXPECT_EQ(Load(d), 0u);
  EXPECT_EQ(C().keyed_count, 0u) << "its own placement entry is gone";
  ASSERT_EQ(C().alias_count, 1u);
  EXPECT_EQ(Instance(0).alias_key, 0u) << "the instance slot stays for the pending template, without the object";
}

// The bindings block fills the sound emitter, and the blocks after it are read past it.
TEST_F(GameObjectLoadTest, TheBindingsBlockFillsTheEmitterAndTheNextBlocksFollowIt) {
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kSoundRecord | Bits::kExtBytes56);
  d.sound_ids = {kBlobA, kUnknownId};  // a record of another kind and none: both bound as none
  d.sound_tuning = {0.5f, 2.0f, -1.0f};
  // These two bytes come from the block behind the bindings. Values this distinctive turn up in
  // the extension only if the bindings block was read to its exact end, even though neither of its
  // ids could be bound.
  d.kind_byte56 = 0x5A;
  d.kind_byte57 = 0x3C;
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  const ObjectExtension& ext = At<ObjectExtension>(O(object).ext);
  const SoundEmitter& e = At<SoundEmitter>(ext.sound_emitter);
  EXPECT_EQ(float(e.tuning[0]), 0.5f);
  EXPECT_EQ(float(e.tuning[1]), 2.0f);
  EXPECT_EQ(float(e.tuning[2]), -1.0f);
  EXPECT_EQ(uint32_t(e.record_a), 0u);
  EXPECT_EQ(uint32_t(e.record_b), 0u);
  EXPECT_EQ(ext.byte56, 0x5A);
  EXPECT_EQ(ext.byte57, 0x3C);
  EXPECT_EQ(BytesRead(), RecordBytes(d));
  EXPECT_TRUE(AllIdsRead());
}

// A record that ends inside its bindings block is refused, not read from what follows it.
TEST_F(GameObjectLoadTest, AnObjectWhoseBindingsBlockIsCutShortIsRefused) {
  ListsOn();
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kSoundRecord);
  tools::MaterialStream written = tools::WriteGameObject(d);
  ASSERT_GE(written.words.size(), 2u);
  // Dropping just the last id would leave the bindings block whole. Taking two makes the block
  // itself run out, and that is the failure the log line checks for.
  written.words.resize(written.words.size() - 2);  // the block's second id and the record's last
  orvix::test::LogCapture log;
  EXPECT_EQ(LoadWritten(written), 0u);
  EXPECT_EQ(log.Count("ObjectBindingsRead: the bindings block"), 1u);
  EXPECT_EQ(C().keyed_count, 0u) << "its placement entry went with it";
}

// The lighting record after the render object's block fills the object's loaded record, its working
// record is a copy of it, and the blocks after are read past it.
TEST_F(GameObjectLoadTest, TheLightingRecordFillsTheLoadedRecordAndItsWorkingCopy) {
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kRenderObject | Bits::kExtBytes56);
  tools::LightingRecordDesc l;
  l.flags = scene::LightingRecordFlags::kHasColour | 1;
  l.colour = 0x80FF4020;
  l.range = 12.0f;
  l.light_param = 0.25f;
  l.intensity = 2.0f;
  l.lit_point = {1.0f, 2.0f, 3.0f};
  // Each vector differs from the others, so a mix-up of index or component would show: vector 2 is
  // (2, 2.5, -2). The record gives three components, and the fourth one in memory must be 0.
  for (uint32_t k = 0; k < 6; ++k) l.vectors[k] = {float(k), float(k) + 0.5f, -float(k)};
  d.lighting = l;
  d.kind_byte56 = 0x5A;
  d.kind_byte57 = 0x3C;
  const uint32_t object = Load(d);
  ASSERT_NE(object, 0u);
  const render::RenderObject& r = At<render::RenderObject>(O(object).render);
  ASSERT_NE(r.lighting_loaded, 0u);
  ASSERT_NE(r.lighting, 0u);
  // The two addresses must differ, otherwise the memcmp further down would compare the record with
  // itself and prove nothing.
  ASSERT_NE(r.lighting, r.lighting_loaded);
  const scene::LightingRecord& loaded = At<scene::LightingRecord>(r.lighting_loaded);
  EXPECT_EQ(loaded.flags, l.flags);
  EXPECT_EQ(loaded.colour, l.colour);
  EXPECT_EQ(float(loaded.range), 12.0f);
  EXPECT_EQ(float(loaded.light_param), 0.25f);
  EXPECT_EQ(float(loaded.intensity), 2.0f);
  EXPECT_EQ(float(loaded.cube.lit_point.z), 3.0f);
  for (uint32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(float(loaded.cube.vectors[k].v[1]), float(k) + 0.5f) << k;
    EXPECT_EQ(float(loaded.cube.vectors[k].v[3]), 0.0f) << k;
  }
  // Compares every byte of the two records, so fields that are not checked one by one above are
  // covered as well.
  EXPECT_EQ(std::memcmp(&loaded, &At<scene::LightingRecord>(r.lighting), sizeof(scene::LightingRecord)), 0);
  const ObjectExtension& ext = At<ObjectExtension>(O(object).ext);
  EXPECT_EQ(ext.byte56, 0x5A);
  EXPECT_EQ(ext.byte57, 0x3C);
  EXPECT_EQ(BytesRead(), RecordBytes(d));
  EXPECT_TRUE(AllIdsRead());
}

// A record that ends inside its lighting record is refused, not read from what follows it.
TEST_F(GameObjectLoadTest, AnObjectWhoseLightingRecordIsCutShortIsRefused) {
  ListsOn();
  GameObjectDesc d = Placed(Bits::kPlaced | Bits::kRenderObject);
  d.lighting = tools::LightingRecordDesc{};
  tools::MaterialStream written = tools::WriteGameObject(d);
  constexpr size_t kAfterLighting = 2;  // the bound-record flag and the value byte
  ASSERT_GE(written.bytes.size(), kAfterLighting + 50);
  // Removes the two bytes that follow the lighting record and then 50 more, which puts the new end
  // inside the record.
  written.bytes.resize(written.bytes.size() - kAfterLighting - 50);
  orvix::test::LogCapture log;
  EXPECT_EQ(LoadWritten(written), 0u);
  EXPECT_EQ(log.Count("the lighting record of the object is not held whole"), 1u);
  EXPECT_EQ(C().keyed_count, 0u) << "its placement entry went with it";
}

// Runs the stored inputs of the game object fuzz target, whole and cut short, as an ordinary test.
// There is no check on each input beyond running to the end; the lower bound makes the test fail
// if too little was replayed.
TEST(GameObjectFuzzInput, TheSeedsAndTheirCutsRun) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("game_object_fuzz", 40, 5, test::GameObjectInputRun), 4u);
}

}  // namespace
}  // namespace tarn::objects
