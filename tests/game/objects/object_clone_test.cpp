// Copies of game objects: what a copy takes over from its source byte for byte, what it gets as its
// own (fresh records, new slots and sets) or shares with one reference more, the stored transform
// that a rebuild may leave out, and the selected element of the reference slot.
#include "game/objects/object_clone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/step_order_log.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_components.h"
#include "game/objects/sound_emitter.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/parts_object.h"
#include "game/render/render_object.h"
#include "game/scene/shadows/lighting_record.h"
#include "game/scene/particles/batch_binding.h"
#include "game/script/component_set.h"
#include "game/sound/sound_front_end.h"
#include "game/types/instance_layer.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
using math::Vec3f;

// The bits whose parts the type word builds without the extension.
constexpr uint32_t kRecordBits = Bits::kPlaced | Bits::kFullTransform | Bits::kSavedTransform | Bits::kRenderObject |
                                 Bits::kOwnerLink | Bits::kPhysicsRep | Bits::kRecord8 | Bits::kBoundsBits;
// The bits whose parts live in the extension; kAttachable needs a render object and the instance
// entry a table, and they are not the copy's business.
constexpr uint32_t kCopiedExtensionBits =
    Bits::kPhysicsSide | Bits::kComponentSet | Bits::kContactsEnabled | Bits::kManagerList | Bits::kEffectTree |
    Bits::kAreaQuery | Bits::kSoundRecord | Bits::kChildTable | Bits::kPartsObject | Bits::kExtBytes56;

// Copies game objects with GameObjectRebuildComponents and compares the copy with its source part
// by part. A part the copy owns must have a different address, and where its contents are copied,
// equal bytes or fields; a shared part must have the same address and a count one higher. The
// helpers fill records with patterns and build reference slots by hand, so that a value left at
// its default cannot pass for a copied one. The step-order log points at a vector inside the
// fixture while a test runs.
class ObjectCloneTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    sound::SoundLockStaticInit();  // the sound emitter is made inside the sound lock
    ObjectLockStaticInit();
    previous_log_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The log holds a pointer to calls_, a member of this fixture, so the earlier log has to be
    // back in place before the fixture goes away.
    core::StepOrderLogInstall(previous_log_);
    GameObjectTest::TearDown();
  }

  // Compares raw guest bytes, so unnamed fields and padding count as well.
  bool SameBytes(uint32_t a, uint32_t b, uint32_t n) {
    return std::memcmp(memory().At<uint8_t>(a), memory().At<uint8_t>(b), n) == 0;
  }
  // Fills n bytes with a pattern that no default has.
  void Pattern(uint32_t address, uint32_t n, uint8_t seed) {
    // Byte i is seed + 7 * i, cut to 8 bits: seed 1 gives 1, 8, 15 and so on. Since 7 is odd, no
    // value repeats within 256 bytes, and a shifted or partial copy shows up.
    for (uint32_t i = 0; i < n; ++i) At<uint8_t>(address + i) = uint8_t(seed + 7 * i);
  }
  bool Called(std::string_view routine, uint32_t a, uint32_t b) const {
    for (const core::StepOrderEntry& c : calls_) {
      if (c.step == routine && c.words[0] == a && c.words[1] == b) return true;
    }
    return false;
  }
  // A counted list of elements for a reference slot.
  uint32_t ElementList(std::initializer_list<uint32_t> elements) {
    const uint32_t list = NewZeroed(sizeof(OwnerElementList));
    // The extra 4 bytes keep the size above zero even for a list without elements.
    const uint32_t data = NewZeroed(uint32_t(4 * elements.size() + 4));
    uint32_t i = 0;
    for (uint32_t e : elements) At<orvix::be<uint32_t>>(data + 4 * i++) = e;
    At<OwnerElementList>(list).count = uint16_t(elements.size());
    At<OwnerElementList>(list).elements = data;
    // This first count belongs to the test itself; each slot that later holds the list adds its
    // own.
    At<OwnerElementList>(list).ref_count = 1;
    return list;
  }
  // The object's reference slot holding list with selected chosen.
  void HoldList(uint32_t object, uint32_t list, uint32_t selected) {
    GameObject& o = Object(object);
    // A slot is made only if the object has none, so a second call puts another list into the same
    // slot.
    if (o.owner == 0) o.owner = RefSlotCreate();
    RefSlotAssign(o.owner, list);
    // Written directly and after the assignment, with no check that the list holds the element.
    // Tests use this to select one that is missing. A list of 0 gives an empty slot that still has
    // a selection.
    At<RefSlot>(o.owner).selected = selected;
  }
  // The object must already have a slot, as its address is taken from the owner field unchecked.
  RefSlot& Slot(uint32_t object) { return At<RefSlot>(Object(object).owner); }

  std::vector<core::StepOrderEntry> calls_;

 private:
  std::vector<core::StepOrderEntry>* previous_log_ = nullptr;
};

TEST_F(ObjectCloneTest, TheObjectRecordsPartsAreCopiedIntoRecordsOfTheCopysOwn) {
  const uint32_t source = NewObject(kRecordBits);
  GameObject& s = Object(source);
  // The length follows from the type word. With kSavedTransform set it covers the stored transform
  // as well as the current one.
  Pattern(s.transform, ObjectTransformBytes(s.type), 1);
  Pattern(s.bounds, kOrientedBoundsBytes, 2);
  Pattern(s.record8, sizeof(ObjectRecord8), 3);
  s.physics = NewZeroed(sizeof(physics::PhysicsBody));
  render::RenderObject& sr = At<render::RenderObject>(s.render);
  sr.lighting_loaded = NewZeroed(sizeof(scene::LightingRecord));
  sr.lighting = NewZeroed(sizeof(scene::LightingRecord));
  // The loaded and the working lighting record get different seeds, so a copy that swapped them or
  // used one for both would fail.
  Pattern(sr.lighting_loaded, sizeof(scene::LightingRecord), 4);
  Pattern(sr.lighting, sizeof(scene::LightingRecord), 5);
  const uint32_t list = ElementList({0x1111, 0x2222, 0x3333});
  HoldList(source, list, 0x3333);
  s.state = ObjectStateBits::kKeepActive | ObjectStateBits::kScaledBox | ObjectStateBits::kInWorld;
  s.flags8 =
      ObjectFlagBits::kContactsPending | ObjectFlagBits::kMarked | ObjectFlagBits::kActive | ObjectFlagBits::kListed;
  s.byte9 = 0x44;
  s.flags11 = ObjectFlags11Bits::kLargeObjectArray;
  s.kind = 2;
  // A count other than 0 on the source shows that the copy's count is not taken from it.
  s.count = 5;
  // Read before the copy is made: the current value is the one the next new record takes, so the
  // copy must carry exactly this number and not the source's.
  const uint8_t serial = *g_object_serial;

  const uint32_t copy = GameObjectRebuildComponents(source, 0);
  ASSERT_NE(copy, 0u);
  const GameObject& c = Object(copy);
  EXPECT_EQ(c.type, s.type);
  EXPECT_EQ(c.state, s.state);
  // Of the four flags set on the source, kActive and kListed are dropped. They record the source's
  // place in the world, which the copy has not entered.
  EXPECT_EQ(c.flags8, ObjectFlagBits::kContactsPending | ObjectFlagBits::kMarked)
      << "the world's marks and its listed mark are not copied";
  EXPECT_EQ(c.byte9, 0x44);
  EXPECT_EQ(c.flags11, ObjectFlags11Bits::kLargeObjectArray);
  EXPECT_EQ(c.kind, 2);
  EXPECT_EQ(c.count, 0) << "the caller takes the first reference";
  EXPECT_EQ(s.count, 5);
  EXPECT_EQ(c.serial, serial) << "a fresh record's identity";
  EXPECT_EQ(c.arena_handle, kNoArenaHandle);
  EXPECT_EQ(c.activity_index, kNoIndex);

  // Each row holds the copy's address, the source's address, a length and a label. The three
  // checks together say that the record exists, is not the source's, and has the same contents.
  for (const auto& [mine, theirs, bytes, what] :
       {std::tuple{c.transform, s.transform, ObjectTransformBytes(s.type), "transform with its stored half"},
        std::tuple{c.bounds, s.bounds, kOrientedBoundsBytes, "bounds"},
        std::tuple{c.record8, s.record8, uint32_t(sizeof(ObjectRecord8)), "short block"},
        std::tuple{At<render::RenderObject>(c.render).lighting_loaded, sr.lighting_loaded,
                   uint32_t(sizeof(scene::LightingRecord)), "loaded lighting record"},
        std::tuple{At<render::RenderObject>(c.render).lighting, sr.lighting, uint32_t(sizeof(scene::LightingRecord)),
                   "working lighting record"}}) {
    // A missing record must stop the test here, before the comparison reads from address 0.
    ASSERT_NE(uint32_t(mine), 0u) << what;
    EXPECT_NE(uint32_t(mine), uint32_t(theirs)) << what;
    EXPECT_TRUE(SameBytes(mine, theirs, bytes)) << what;
  }
  EXPECT_NE(c.render, 0u);
  EXPECT_NE(c.render, s.render) << "the render object is its own";
  ASSERT_NE(c.physics, 0u);
  EXPECT_NE(c.physics, s.physics) << "a representation of the copy's own";
  EXPECT_EQ(At<physics::PhysicsBody>(c.physics).kind, physics::PhysicsRepKind::kBody);

  ASSERT_NE(c.owner, 0u);
  EXPECT_NE(c.owner, s.owner);
  EXPECT_EQ(Slot(copy).held, list);
  // The count runs 1 from ElementList, 2 once the source's slot holds the list, and 3 with the
  // copy's slot. The list itself is shared and not cloned.
  EXPECT_EQ(At<OwnerElementList>(list).ref_count, 3) << "one count for each slot";
  EXPECT_EQ(Slot(copy).selected, 0x3333u);
}

TEST_F(ObjectCloneTest, TheStoredTransformIsLeftOutOnlyWhenAskedAndTheSourceHasNoChildTable) {
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t without;
    bool stored;
  } cases[] = {
      {"matrix, asked", Bits::kPlaced | Bits::kFullTransform | Bits::kSavedTransform, 1, false},
      {"matrix, not asked", Bits::kPlaced | Bits::kFullTransform | Bits::kSavedTransform, 0, true},
      {"position, asked", Bits::kPlaced | Bits::kSavedTransform, 1, false},
      {"position, not asked", Bits::kPlaced | Bits::kSavedTransform, 0, true},
      {"with a child table, asked", Bits::kPlaced | Bits::kSavedTransform | Bits::kChildTable, 1, true},
  };
  // The argument 1 asks for a copy without the stored transform. It works for the matrix form and
  // the position form alike, but a source with a child table keeps its stored half even when
  // asked.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t source = NewObject(k.type);
    const uint32_t before = Object(source).type;
    Pattern(Object(source).transform, ObjectTransformBytes(before), 9);
    const uint32_t copy = GameObjectRebuildComponents(source, k.without);
    // Leaving the stored transform out is a matter for the copy's type word only; the source must
    // keep its bit, since its own transform block still has both halves.
    EXPECT_EQ(Object(source).type, before) << "the source's word is unchanged";
    const GameObject& c = Object(copy);
    EXPECT_EQ((c.type & Bits::kSavedTransform) != 0, k.stored);
    // One transform is a matrix or a position, depending on kFullTransform. The block holds two of
    // them when the stored one is kept and one when it is not.
    const uint32_t one = (k.type & Bits::kFullTransform) ? kTransformMatrixBytes : kTransformPositionBytes;
    EXPECT_EQ(ObjectTransformBytes(c.type), k.stored ? 2 * one : one);
    // The length comes from the copy's type word, so the source's stored half is compared only if
    // the copy has room for it.
    EXPECT_TRUE(SameBytes(c.transform, Object(source).transform, ObjectTransformBytes(c.type)))
        << "the current transform, and the stored one where the copy keeps it";
  }
}

TEST_F(ObjectCloneTest, AnUnplacedPositionFormSourceGivesACopyWithoutATransform) {
  // Neither kPlaced nor kFullTransform is set, so kSavedTransform alone brings no transform block.
  // The copy still keeps that bit, and its type word can therefore name a stored transform while
  // the transform address is 0.
  const uint32_t source = NewObject(Bits::kSavedTransform | Bits::kRecord8);
  const uint32_t copy = GameObjectRebuildComponents(source, 0);
  EXPECT_EQ(Object(copy).transform, 0u);
  EXPECT_EQ(Object(copy).type, Object(source).type);
}

TEST_F(ObjectCloneTest, TheCopysSlotSelectsTheSameElementOnlyWhenItsListHasIt) {
  constexpr uint32_t kSlotBits = Bits::kOwnerLink | Bits::kBoundsBox;  // a slot needs bounds
  struct Case {
    const char* name;
    bool holds;
    uint32_t selected;
    uint32_t expected;
  } cases[] = {
      {"an empty slot", false, 0x2222, 0},
      {"the first element", true, 0x1111, 0x1111},
      {"the last element", true, 0x3333, 0x3333},
      {"an element the list does not hold", true, 0x4444, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t source = NewObject(kSlotBits);
    const uint32_t list = ElementList({0x1111, 0x2222, 0x3333});
    // In the first case the slot exists but holds nothing, while its selection is 0x2222. The copy
    // must not take that over, because it has no list in which to find the element.
    HoldList(source, k.holds ? list : 0, k.selected);
    const uint32_t copy = GameObjectRebuildComponents(source, 0);
    ASSERT_NE(Object(copy).owner, 0u);
    EXPECT_EQ(Slot(copy).held, k.holds ? list : 0u);
    // The selection is carried over only if it is found in the list: 0x3333 is the last of three
    // and is kept, 0x4444 is in none of the places and becomes 0.
    EXPECT_EQ(Slot(copy).selected, k.expected);
  }
  const uint32_t slotless = NewObject(kSlotBits);
  const uint32_t copy = GameObjectRebuildComponents(slotless, 0);
  ASSERT_NE(Object(copy).owner, 0u) << "a source bit without a slot still gives the copy an empty slot";
  EXPECT_EQ(Slot(copy).held, 0u);
}

TEST_F(ObjectCloneTest, TheSelectedIndexIsWhereTheSlotsListHoldsItsElement) {
  const uint32_t object = NewObject(Bits::kOwnerLink | Bits::kBoundsBox);
  // An index of 0 has more than one meaning: no slot, an empty slot, or the first element
  // selected. Only a held list that lacks the selected element gives kNoSelectedIndex.
  EXPECT_EQ(RefSlotSelectedIndex(object), 0u) << "no slot";
  HoldList(object, 0, 0x2222);
  EXPECT_EQ(RefSlotSelectedIndex(object), 0u) << "a slot holding nothing";
  HoldList(object, ElementList({0x1111, 0x2222, 0x3333}), 0x3333);
  // The elements are 0x1111, 0x2222 and 0x3333, so the last one is found at index 2, counted from
  // 0.
  EXPECT_EQ(RefSlotSelectedIndex(object), 2u);
  Slot(object).selected = 0x4444;
  EXPECT_EQ(RefSlotSelectedIndex(object), kNoSelectedIndex);
}

TEST_F(ObjectCloneTest, ACountedEntrySourceGivesACountedEntryCopyWithAnExtension) {
  const uint32_t source = NewObject(Bits::kPlaced);
  // The source's type word asks only for kPlaced. The extension bit found on the copy therefore
  // comes from the kind and not from a copied bit.
  Object(source).kind = GameObjectKind::kCountedEntry;
  const uint32_t copy = GameObjectRebuildComponents(source, 0);
  EXPECT_EQ(Object(copy).kind, GameObjectKind::kCountedEntry);
  EXPECT_NE(Object(copy).type & Bits::kExtension, 0u);
}

TEST_F(ObjectCloneTest, TheAnimationRecordIsFilledFromTheSourcesAndNothingElseIsCalledWithout) {
  const uint32_t source = NewObject(Bits::kPlaced | Bits::kAnimation);
  // The record is put in by hand with one setting changed from zero, so a fresh record that was
  // never filled from the source would fail the check on motion_mode.
  Object(source).anim = NewZeroed(sizeof(characters::AnimRecord));
  At<characters::AnimRecord>(Object(source).anim).motion_mode = 1;
  const uint32_t copy = GameObjectRebuildComponents(source, 0);
  ASSERT_NE(Object(copy).anim, 0u);
  EXPECT_EQ(At<characters::AnimRecord>(Object(copy).anim).motion_mode, 1) << "the source's playback settings";
  // The other half of the test: a source without an animation record or a physics representation
  // gives a copy that has neither.
  const uint32_t plain = GameObjectRebuildComponents(NewObject(Bits::kPlaced), 0);
  EXPECT_EQ(Object(plain).anim, 0u);
  EXPECT_EQ(Object(plain).physics, 0u);
}

// Every part of the extension, copied or shared as its kind asks. Holds once the type word makes
// the extension's parts.
TEST_F(ObjectCloneTest, AnAllBitsSourceGivesACopyThatMatchesItPartByPart) {
  // Everything below writes through the source's extension, so the test cannot run without one.
  if (!TypeWordMakesExtensions()) GTEST_SKIP() << "the type word makes no extension yet";
  const uint32_t source = NewObject(kRecordBits | kCopiedExtensionBits);
  ASSERT_NE(Object(source).ext, 0u);
  ObjectExtension& e = Extension(source);
  Pattern(Object(source).transform, ObjectTransformBytes(Object(source).type), 1);
  Pattern(Object(source).bounds, kOrientedBoundsBytes, 2);

  const uint32_t side = NewZeroed(sizeof(physics::ShapeList));
  At<physics::ShapeList>(side).reference_count = 1;
  e.physics_side = side;
  // Parts the type word has already made are kept and only missing ones are created, here and in
  // the lines below. Replacing one outright would lose the only address of the part that was
  // there.
  const uint32_t set = e.component_set != 0 ? uint32_t(e.component_set) : script::ComponentSetCreate(1);
  At<script::ComponentSet>(set).group = 6;
  e.component_set = set;
  if (e.contacts == 0) e.contacts = LockedVectorCreate();
  if (e.manager_list == 0) e.manager_list = types::InstanceLayerCreate(source);
  if (e.batch_binding == 0) e.batch_binding = scene::BatchBindingCreate(0);
  if (e.area_side == 0) e.area_side = areas::AreaAgentCreate();
  areas::AreaAgent& area = At<areas::AreaAgent>(e.area_side);
  // The current values and their defaults are all different, so a field copied from its neighbour
  // is noticed. The top bit of this word is clear on purpose, as the copy is expected to set it.
  area.parameter_word = 0x00001234;
  area.parameter_word_default = 0x5678;
  area.parameter_float = 1.5f;
  area.parameter_float_default = 2.5f;
  area.parameter_byte = 7;
  area.parameter_byte_default = 8;
  area.parameter_half = 0x9ABC;
  if (e.sound_emitter == 0) e.sound_emitter = SoundEmitterCreate();
  SoundEmitter& emitter = At<SoundEmitter>(e.sound_emitter);
  const uint32_t record_a = NewZeroed(8);
  const uint32_t record_b = NewZeroed(8);
  // The first halfword of each sound record is its count. Starting at 1, for the source emitter,
  // it must be 2 once the copy's emitter shares the record.
  At<orvix::be<uint16_t>>(record_a) = 1;
  At<orvix::be<uint16_t>>(record_b) = 1;
  emitter.record_a = record_a;
  emitter.record_b = record_b;
  emitter.tuning[2] = 3.5f;
  emitter.flags = 0x42;
  const uint32_t child = NewObject(Bits::kPlaced);
  Object(child).count = 1;
  // Room for the table's head and one 4-byte child address.
  const uint32_t table = NewZeroed(uint32_t(sizeof(ObjectChildTable)) + 4);
  At<ObjectChildTable>(table).count = 1;
  At<orvix::be<uint32_t>>(ObjectChildAddress(table, 0)) = child;
  e.child_table = table;
  // Parts made by the type word are deleted first, so that the source ends up with exactly the
  // two-part object created next.
  if (e.parts != 0) render::RenderNodeDelete(e.parts, source);
  e.parts = render::PartsObjectCreate(2);
  e.byte56 = 0x81;
  e.byte57 = 0x22;

  const uint32_t copy = GameObjectRebuildComponents(source, 0);
  ASSERT_NE(copy, 0u);
  const GameObject& o = Object(copy);
  EXPECT_EQ(o.type, Object(source).type);
  ASSERT_NE(o.ext, 0u);
  const ObjectExtension& c = At<ObjectExtension>(o.ext);
  EXPECT_TRUE(SameBytes(o.transform, Object(source).transform, ObjectTransformBytes(o.type)));
  EXPECT_TRUE(SameBytes(o.bounds, Object(source).bounds, kOrientedBoundsBytes));

  // The shape list is the one part here that keeps its address; it is shared, and its count goes
  // from 1 to 2.
  EXPECT_EQ(c.physics_side, side) << "the source record is shared";
  EXPECT_EQ(At<physics::ShapeList>(side).reference_count, 2);
  ASSERT_NE(c.component_set, 0u);
  EXPECT_NE(c.component_set, set) << "the set is a clone";
  // The group number 6 was set on the source's set, so finding it in a set with another address
  // shows a clone and not a newly created set.
  EXPECT_EQ(At<script::ComponentSet>(c.component_set).group, 6);
  EXPECT_NE(c.contacts, 0u);
  EXPECT_NE(c.contacts, e.contacts);
  EXPECT_NE(c.manager_list, 0u);
  EXPECT_NE(c.manager_list, e.manager_list);
  EXPECT_NE(c.batch_binding, 0u);
  EXPECT_NE(c.batch_binding, e.batch_binding);

  ASSERT_NE(c.area_side, 0u);
  const areas::AreaAgent& copied = At<areas::AreaAgent>(c.area_side);
  // 0x00001234 with the top bit added is 0x80001234. The default word next to it is copied without
  // that bit.
  EXPECT_EQ(copied.parameter_word, 0x80001234u) << "the copy asks for its re-evaluation";
  EXPECT_EQ(copied.parameter_word_default, 0x5678u);
  EXPECT_EQ(float(copied.parameter_float), 1.5f);
  EXPECT_EQ(float(copied.parameter_float_default), 2.5f);
  EXPECT_EQ(copied.parameter_byte, 7);
  EXPECT_EQ(copied.parameter_byte_default, 8);
  EXPECT_EQ(copied.parameter_half, 0x9ABC);

  ASSERT_NE(c.sound_emitter, 0u);
  EXPECT_NE(c.sound_emitter, e.sound_emitter);
  const SoundEmitter& sound = At<SoundEmitter>(c.sound_emitter);
  EXPECT_EQ(sound.record_a, record_a);
  EXPECT_EQ(sound.record_b, record_b);
  EXPECT_EQ(At<orvix::be<uint16_t>>(record_a), 2) << "shared with one count more";
  EXPECT_EQ(At<orvix::be<uint16_t>>(record_b), 2);
  EXPECT_EQ(float(sound.tuning[2]), 3.5f);
  EXPECT_EQ(sound.flags, 0x42u);

  ASSERT_NE(c.child_table, 0u);
  EXPECT_NE(c.child_table, table);
  EXPECT_EQ(At<orvix::be<uint32_t>>(ObjectChildAddress(c.child_table, 0)), child);
  // Only the table is new. The child in it is the same object, so its count must rise from 1 to 2
  // to cover both tables.
  EXPECT_EQ(Object(child).count, 2) << "the child is shared with one reference more";

  ASSERT_NE(c.parts, 0u);
  EXPECT_NE(c.parts, e.parts);
  const render::PartsObject& parts = At<render::PartsObject>(c.parts);
  EXPECT_EQ(parts.part_count, 2);
  // The parts must refer to the copy's transform; with the source's address they would follow the
  // wrong object.
  EXPECT_EQ(parts.owner_transform, o.transform);
  EXPECT_NE(parts.flags & render::PartsObjectFlagBits::kFullMatrix, 0)
      << "a matrix-form copy's parts follow its matrix";

  // 0x81 loses its top bit and becomes 0x01, while the byte beside it is copied whole.
  EXPECT_EQ(c.byte56, 0x01) << "the first mode byte without bit 0x80";
  EXPECT_EQ(c.byte57, 0x22);
}

TEST_F(ObjectCloneTest, ASourceWithoutAComponentSetGivesTheCopyNone) {
  if (!TypeWordMakesExtensions()) GTEST_SKIP() << "the type word makes no extension yet";
  const uint32_t source = NewObject(Bits::kComponentSet);
  // The type bit is set although no set exists, which is the state the copy has to reproduce: bit
  // kept, address 0, and no set created to fill the gap.
  ASSERT_EQ(Extension(source).component_set, 0u);
  const uint32_t copy = GameObjectRebuildComponents(source, 0);
  ASSERT_NE(Object(copy).ext, 0u);
  EXPECT_EQ(At<ObjectExtension>(Object(copy).ext).component_set, 0u);
  EXPECT_NE(Object(copy).type & Bits::kComponentSet, 0u);
}

TEST_F(ObjectCloneTest, TheSourceRecordTakesOneCountAndAHeldOneStays) {
  const uint32_t object = NewObject(Bits::kPhysicsSide);
  Extension(object);
  Object(object).type = Object(object).type | Bits::kExtension;
  const uint32_t first = NewZeroed(sizeof(physics::ShapeList));
  const uint32_t second = NewZeroed(sizeof(physics::ShapeList));
  PartsSetSourceRecord(object, first);
  // The same record a second time changes nothing, so the count stays at 1. A different record is
  // then refused while the first is held: the extension keeps the first, and the second's count
  // stays 0.
  PartsSetSourceRecord(object, first);
  EXPECT_EQ(Extension(object).physics_side, first);
  EXPECT_EQ(At<physics::ShapeList>(first).reference_count, 1) << "the record it holds is not counted twice";
  PartsSetSourceRecord(object, second);
  EXPECT_EQ(Extension(object).physics_side, first);
  EXPECT_EQ(At<physics::ShapeList>(second).reference_count, 0);
  // An object without an extension ignores the call, and its type word and parts are not extended
  // to make room for the record.
  const uint32_t bare = NewObject(Bits::kPlaced);
  PartsSetSourceRecord(bare, first);
  EXPECT_EQ(Object(bare).ext, 0u) << "no extension is made for it";
}

TEST_F(ObjectCloneTest, WithoutRoomForTheRecordNoCopyIsMade) {
  // Made while memory is still available, because nothing can be allocated after the loop below.
  const uint32_t source = NewObject(Bits::kPlaced);
  // Takes the free address range away so that the heap cannot grow; the loop then only has to use
  // up what the heap already has.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // Allocates from 0x1000000 bytes down to 8, halving the size each time it no longer fits. The
  // large sizes use up most of the space quickly and the small ones fill the remaining holes.
  for (uint32_t size = 0x1000000; size >= 8; size /= 2) {
    while (core::NewLocked(size) != 0) {
    }
  }
  // Read after the heap is full, so the comparison covers the failed copy alone. A copy that
  // cannot get its record must return 0 without using up a serial number.
  const uint8_t serial = *g_object_serial;
  EXPECT_EQ(GameObjectRebuildComponents(source, 1), 0u);
  EXPECT_EQ(*g_object_serial, serial);
}

}  // namespace
}  // namespace tarn::objects
