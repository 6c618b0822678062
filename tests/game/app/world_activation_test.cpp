/*
 * Checks what activating and deactivating a world object does to the systems around it: the update
 * manager, the deferred activation array, physics, character links and poses, parts, and sound
 * emitters. Objects come from the band fixture, and their type bits, state and kind select which
 * steps run. Steps in other systems are observed through the fixture's calls_ log, the rest
 * through the records in guest memory. The log runs on through a test, so cases that count calls
 * clear it first.
 */
#include "game/app/world_activation.h"

#include "game/objects/character_record.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/core/short_array.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_object_emitters.h"
#include "game/physics/physics_body.h"
#include "tests/game/app/world_bands_fixture.h"

namespace tarn::app::test {
namespace {

using Flags = objects::ObjectFlagBits;
// The type bit shared by the three objects of the physics test, which differ in Bits::kPhysicsRep
// and in the physics address they hold.
constexpr uint32_t kPhysicsDescription = 0x20;

// The active flag follows activation and deactivation in all three cases, while the manager is
// called just for a managed type without the skip bit. Add and remove must agree, or the manager
// would keep an object that is no longer active.
TEST_F(WorldBandsTest, UpdateManagerStepsFollowTheTypeAndTheSkipBit) {
  struct Case {
    const char* name;
    uint32_t type;
    uint16_t state;
    size_t manager_calls;
  };
  const Case cases[] = {
      {"managed", Bits::kBoundsBox, 0, 1},
      {"skip bit", Bits::kBoundsBox, State::kUnbounded, 0},
      {"not managed", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    const uint32_t object = NewBandObject(c.type, c.state);
    ObjectActivate(world_, object);
    EXPECT_TRUE(Obj(object).flags8 & Flags::kActive);
    EXPECT_EQ(CallCount("UpdateManagerAdd"), c.manager_calls);
    ObjectDeactivate(world_, object);
    EXPECT_FALSE(Obj(object).flags8 & Flags::kActive);
    EXPECT_EQ(CallCount("UpdateManagerRemove"), c.manager_calls);
  }
}

TEST_F(WorldBandsTest, DeferredActivationsStoreInCallOrderUntilTheArrayIsFull) {
  // Eight bytes hold two 4-byte object addresses, matching the capacity of 2 set next.
  w().deferred_activations = NewZeroed(8);
  w().deferred_activation_capacity = 2;
  w().deferred_activation_count = 0;
  const uint32_t a = NewBandObject(Bits::kBoundsBox), b = NewBandObject(Bits::kBoundsBox),
                 c = NewBandObject(Bits::kBoundsBox);
  // Activating b before a tells call order apart from creation order. The third object, c, finds
  // the array full.
  for (const uint32_t object : {b, a, c}) ObjectActivate(world_, object);
  EXPECT_EQ(uint32_t(w().deferred_activation_count), 2u);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(w().deferred_activations)), b);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(w().deferred_activations + 4)), a);
  // The third goes to the update manager instead of past the array.
  ASSERT_EQ(CallCount("UpdateManagerAdd"), 1u);
  // The second logged word is the object, and c was the last one activated.
  EXPECT_EQ(calls_.back().words[1], c);
}

TEST_F(WorldBandsTest, PhysicsRepresentationIsRebuiltOnlyWithoutOne) {
  // Kept: the representation bit is set. Same: the build gives what the object has (none).
  // Failed: the build gives none for an object holding one, which is destroyed.
  const uint32_t kept = NewBandObject(kPhysicsDescription | Bits::kPhysicsRep);
  // 0x5000 is a marker and no body made by the test; it just has to come through activation
  // unchanged.
  At<objects::GameObject>(kept).physics = 0x5000;
  const uint32_t same = NewBandObject(kPhysicsDescription);
  const uint32_t failed = NewBandObject(kPhysicsDescription);
  const uint32_t held = NewZeroed(sizeof(physics::PhysicsBody));  // a body without a definition
  At<objects::GameObject>(failed).physics = held;

  ObjectActivate(world_, kept);
  EXPECT_EQ(uint32_t(Obj(kept).physics), 0x5000u);
  ObjectActivate(world_, same);
  EXPECT_EQ(uint32_t(Obj(same).physics), 0u) << "the build gave none";
  ObjectActivate(world_, failed);
  EXPECT_EQ(uint32_t(Obj(failed).physics), 0u) << "destroyed";
  EXPECT_FALSE(Obj(failed).type & Bits::kPhysicsRep);
}

TEST_F(WorldBandsTest, CharactersGetTheirLinksResetAndPendingUpdateQueued) {
  const uint32_t object = NewBandObject(Bits::kAnimation | Bits::kRenderObject);
  Obj(object).anim = NewZeroed(sizeof(objects::CharacterLinkSlots));
  // This reference is read again after activation, so the links have to be reset in place in the
  // same record.
  objects::CharacterLinkSlots& links = At<objects::CharacterLinkSlots>(Obj(object).anim);
  links.links[0] = 3;
  links.second_links[0] = 4;
  links.flags = objects::kSecondLinksInUse;
  const uint32_t table = NewZeroed(sizeof(render::NodeTable));
  // The pose record takes its size from here: nine nodes in the mesh set's table must give a pose
  // with a node_count of 9.
  At<render::NodeTable>(table).node_count = 9;
  At<render::MeshSet>(Node(object).mesh_set).node_table = table;
  ObjectActivate(world_, object);
  EXPECT_EQ(links.links[0], objects::kNoCharacterLink);
  EXPECT_EQ(links.second_links[0], objects::kNoCharacterLink);
  EXPECT_EQ(links.flags, 0);
  ASSERT_NE(Node(object).pose, 0u) << "a pose record with a matrix per node of the set's table";
  EXPECT_EQ(At<render::PoseRecord>(Node(object).pose).node_count, 9);
  EXPECT_EQ(Node(object).pose_bits, render::RenderObjectPoseBits::kNodeMatrices);
}

TEST_F(WorldBandsTest, DeactivationRunsThePartsHooks) {
  const uint32_t object = NewBandObject(0x00080000);
  ObjectActivate(world_, object);
  ObjectDeactivate(world_, object);
  // The whole log is compared without clearing it after activation, so activation must log nothing
  // for this type, and the detach must come before the cache is freed.
  EXPECT_EQ(calls_, (Calls{{"ObjectPartsDetach", {object, 0, 0}}, {"PartsCacheFree", {object, 0, 0}}}));
}

TEST_F(WorldBandsTest, DeactivationReleasesTheEmitterEntryOfAPlayingSoundEmitter) {
  sound::SoundLockStaticInit();
  const uint32_t manager = NewZeroed(sizeof(sound::SoundManager));
  At<sound::SoundManager>(manager).host_registered = 1;
  *sound::g_sound_manager = manager;
  // The emitter list is embedded in the manager record, so its address is the manager's plus the
  // field offset.
  const uint32_t list = manager + uint32_t(offsetof(sound::SoundManager, object_emitters));
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t kind;
    uint8_t playing;
    bool freed;
  };
  // The release needs three things at once: the extension bit, kind 4 and a started record. Each
  // later case takes away one of them and must leave both the entry and the started value alone.
  const Case cases[] = {
      {"playing emitter", Bits::kSoundRecord | Bits::kExtension, 4, 1, true},
      {"silent emitter", Bits::kSoundRecord | Bits::kExtension, 4, 0, false},
      {"other kind", Bits::kSoundRecord | Bits::kExtension, 3, 1, false},
      {"no sound part", Bits::kSoundRecord, 4, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewBandObject(c.type);
    Obj(object).kind = c.kind;
    // The extension is attached even in the case without its type bit, which shows that the bit
    // decides and not the pointer.
    Obj(object).ext = NewZeroed(sizeof(objects::ObjectExtension));
    const uint32_t emitter = NewZeroed(sizeof(objects::SoundEmitter));
    const uint32_t record = NewZeroed(sizeof(objects::StreamRecord264));
    At<objects::StreamRecord264>(record).started = c.playing;
    At<objects::SoundEmitter>(emitter).record_b = record;
    At<objects::ObjectExtension>(Obj(object).ext).sound_emitter = emitter;
    // Cases that release nothing leave their entry behind, so the list is emptied for the count
    // below to be 0 or 1.
    At<core::ShortArray>(list).count = 0;
    const uint32_t entry = NewZeroed(sizeof(sound::SoundObjectEmitterEntry));
    At<sound::SoundObjectEmitterEntry>(entry).object = object;
    ASSERT_TRUE(core::ShortArrayPushWord(list, entry));
    ObjectDeactivate(world_, object);
    EXPECT_EQ(uint32_t(At<objects::SoundEmitter>(emitter).record_b), record) << "the emitter keeps its binding";
    // A release also stops the record: started drops from 1 to 0 in the first case and keeps its
    // value in the others.
    EXPECT_EQ(At<objects::StreamRecord264>(record).started, c.freed ? 0 : c.playing);
    EXPECT_EQ(At<core::ShortArray>(list).count, c.freed ? 0u : 1u) << "the object's emitter entry";
  }
  *sound::g_sound_manager = 0;
}

}  // namespace
}  // namespace tarn::app::test
