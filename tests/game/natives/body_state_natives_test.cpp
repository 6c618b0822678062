// The body state natives through the VM's native-call path: actor count, variant and mode (the
// report lists made and freed, groups posted), gravity, mass, angular velocity and the static or
// kinematic test, and the contact collection into a script array with its filters and refusals.
#include "game/natives/body_state_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/core/byte_array.h"
#include "game/core/game_clock.h"
#include "game/natives/current_body.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_rep.h"
#include "game/physics/report_blocks.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/string_cell_pool.h"
#include "orvix/physics/kit.h"
#include "tests/game/natives/current_body_fixture.h"

namespace tarn::natives {
namespace {

namespace kit = orvix::physics;
using physics::ContactRecord;
using physics::PhysicsCommandId;

// Checks the natives that read or switch a body's state, and the one that copies its contacts into
// a script array. No body is made in the setup, so each test builds the one it needs or runs
// without any. The mode comes first for contacts: setting it creates the list that AddContact
// appends to and Collect reads. The string cell pool and the handle table are created per test
// because script arrays are reached through handles, and both globals are cleared again at the
// end.
class BodyStateNativesTest : public test::CurrentBodyTest {
 protected:
  void SetUp() override {
    CurrentBodyTest::SetUp();
    if (HasFatalFailure()) return;
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    Recording(true);
  }
  // GoogleTest calls this even after a fatal failure in SetUp, so it must not count on the setup
  // having finished.
  void TearDown() override {
    *script::g_string_cell_pool = 0;
    *script::g_handle_index_table = 0;
    CurrentBodyTest::TearDown();
  }
  // Reads the address from the object at each call, so it follows a body replaced by a second
  // NewBody. The object must have a body.
  physics::PhysicsBody& Body() { return At<physics::PhysicsBody>(Object(current_).physics); }
  // A contact between (object a, actor ta, shape sa) and (object b, actor tb, shape sb).
  uint32_t AddContact(uint32_t a, uint8_t ta, uint8_t sa, uint32_t b, uint8_t tb, uint8_t sb) {
    // Needs the contact list, so a mode that creates one must have been set before. The record's
    // address is returned so that tests can compare it with what was collected.
    const uint32_t c = physics::ContactRecordAppend(Body().contacts);
    EXPECT_NE(c, 0u);
    ContactRecord& r = At<ContactRecord>(c);
    r.objects[0] = a;
    r.objects[1] = b;
    r.actor_tags[0] = ta;
    r.actor_tags[1] = tb;
    r.shape_entries[0] = sa;
    r.shape_entries[1] = sb;
    return c;
  }
  // For actor and shape, 255 means no filter.
  uint32_t Collect(uint32_t handle, uint32_t max, uint32_t flags, uint32_t actor, uint32_t shape) {
    return Call(TARN_GUEST_ADDRESS(NativeBodyCollectContacts), {handle, max, flags, actor, shape});
  }
};

// Without a body the readers answer 0, except the static or kinematic test, which answers 1. The
// setters post nothing.
TEST_F(BodyStateNativesTest, CountVariantAndModeWithoutABody) {
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetActorCount), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetVariant), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetMode), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetContactCount), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyIsGravityEnabled), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyHasStaticOrKinematicActor), {}), 1u);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyGetMass), {}), kZero);
  const uint32_t out = NewVec({9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeBodyGetAngularVelocity), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  // The first getter has just zeroed the vector, so it is refilled; otherwise the second check
  // would hold even if nothing were written.
  math::Store(At<math::Vec3>(out), {9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeBodyGetAngularVelocityB), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  Call(TARN_GUEST_ADDRESS(NativeBodySetMode), {2u});
  Call(TARN_GUEST_ADDRESS(NativeBodySetVariant), {1u});
  Call(TARN_GUEST_ADDRESS(NativeNoOpA), {});
  Call(TARN_GUEST_ADDRESS(NativeNoOpB), {});
  EXPECT_TRUE(Posted().empty());
}

// A new body has mode 0, and 0x100 is cut to 0, so the first call changes nothing. Mode 2 creates
// the contact list and posts one group command per actor with the mode as group. Mode 5 still
// posts the groups but keeps the same list, and mode 0 drops it.
TEST_F(BodyStateNativesTest, ModeMakesTheContactListAndPostsTheGroups) {
  NewBody(current_, {{}, {}});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetActorCount), {}), 2u);
  Call(TARN_GUEST_ADDRESS(NativeBodySetMode), {0x100u});  // the current mode: nothing
  EXPECT_TRUE(Posted().empty());
  Call(TARN_GUEST_ADDRESS(NativeBodySetMode), {2u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetMode), {}), 2u);
  EXPECT_NE(uint32_t(Body().contacts), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetContactCount), {}), 0u);
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(posted[k].id, PhysicsCommandId::kActorSetGroup);
    EXPECT_EQ(posted[k].words, (std::vector<uint32_t>{KitActor(k), 2u}));
  }
  // A mode past 3 is stored and leaves the lists.
  At<physics::PhysicsCommandList>(list_).words.count = 0;
  // Kept to show that mode 5 leaves this very list in place and does not make a new one.
  const uint32_t contacts = Body().contacts;
  Call(TARN_GUEST_ADDRESS(NativeBodySetMode), {5u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetMode), {}), 5u);
  EXPECT_EQ(uint32_t(Body().contacts), contacts);
  EXPECT_EQ(PostedIds(), (std::vector<uint32_t>{45, 45}));
  Call(TARN_GUEST_ADDRESS(NativeBodySetMode), {0u});
  EXPECT_EQ(uint32_t(Body().contacts), 0u);
}

TEST_F(BodyStateNativesTest, GravityMassAndTheStaticTestReadTheKit) {
  NewBody(current_, {{.mass = 2}, {.mass = 4}});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyIsGravityEnabled), {}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyHasStaticOrKinematicActor), {}), 0u);
  // With masses 2 and 4 the answer is neither the sum 6 nor the mean 3.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyGetMass), {}), 2.0f) << "the first ordinary actor";
  kit::KitActorSetAngularVelocity(KitActor(0), {1, 2, 3});
  const uint32_t out = NewVec({0, 0, 0});
  Call(TARN_GUEST_ADDRESS(NativeBodyGetAngularVelocity), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3}));
  kit::KitActorRaiseBodyFlag(KitActor(0), kit::KitBodyFlag::kDisableGravity);
  kit::KitActorRaiseBodyFlag(KitActor(1), kit::KitBodyFlag::kKinematic);
  // One kinematic actor is enough for a yes.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyHasStaticOrKinematicActor), {}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyIsGravityEnabled), {}), 1u) << "a kinematic actor is dynamic";
  kit::KitActorRaiseBodyFlag(KitActor(1), kit::KitBodyFlag::kDisableGravity);
  // Gravity counts as enabled while at least one actor still has it, so the answer turns to 0 only
  // once both flags are raised.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyIsGravityEnabled), {}), 0u);

  // A body without actors differs from no body at all: the static or kinematic test answers 0 here
  // and 1 there.
  NewBody(current_, {});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyHasStaticOrKinematicActor), {}), 0u) << "no actors";
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyGetMass), {}), kZero);
}

TEST_F(BodyStateNativesTest, ABodyOfSpecialActorsWeighsTheirMeanMass) {
  // The attach mode is a bit field inside the descriptor flags, so the value has to be shifted
  // into place.
  constexpr uint8_t kSpecial = physics::ActorAttachMode::kNode << physics::ActorDescriptorFlags::kAttachModeShift;
  NewBody(current_, {{.mass = 1, .descriptor_flags = kSpecial},
                     {.mass = 2, .descriptor_flags = kSpecial},
                     {.mass = 3, .descriptor_flags = kSpecial}});
  // (1 + 2 + 3) / 3 = 2, where a body with ordinary actors would report the mass of the first one.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeBodyGetMass), {}), 2.0f);
  kit::KitActorSetAngularVelocity(KitActor(0), {6, 0, 0});
  kit::KitActorSetAngularVelocity(KitActor(2), {0, 2, 0});
  const uint32_t out = NewVec({9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeBodyGetAngularVelocityB), {out});
  // Actor 1 is at rest but its mass 2 still counts in the divisor. An unweighted mean would give x
  // = 2.
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 1, 0})) << "(1 · (6, 0, 0) + 3 · (0, 2, 0)) / 6";
}

// 0x100 is cut to variant 0, the current one. An unchanged address of the actor slots shows that
// nothing was rebuilt.
TEST_F(BodyStateNativesTest, TheSameVariantChangesNothingAndNoDefinitionReadsZero) {
  NewBody(current_, {{}});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetVariant), {}), 0u);
  // The same variant changes nothing.
  const uint32_t actors = Body().actor_slots;
  Call(TARN_GUEST_ADDRESS(NativeBodySetVariant), {0x100u});
  EXPECT_EQ(uint32_t(Body().actor_slots), actors);
  Body().definition = 0;
  // A nonzero value is stored so that the 0 read back must come from the missing definition.
  Body().variant = 3;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetVariant), {}), 0u) << "without a definition";
}

// Builds a real definition with two variants, because a switch releases the actors of the old
// variant and creates those of the new one. Variant 0 has one actor and variant 1 has two, so the
// actor count tells which one is built.
TEST_F(BodyStateNativesTest, VariantSwitchBuildsTheNewVariant) {
  const uint32_t clock = NewZeroed(sizeof(core::GameClock));
  At<core::GameClock>(clock).frame_delta = 1.0f / 30.0f;
  *core::g_game_clock = clock;
  *app::kWorldController = NewZeroed(sizeof(app::WorldController));
  const uint32_t definition = physics::Entry20ArrayCreate(2);
  ASSERT_NE(definition, 0u);
  const uint32_t variants = At<physics::BodyDefinition>(definition).variants;
  physics::VariantRecordInit(variants, 1, 0, 0);
  // The variant records lie back to back, so the second starts one record size after the first.
  physics::VariantRecordInit(variants + uint32_t(sizeof(physics::BodyVariant)), 2, 0, 0);
  const uint32_t description = NewZeroed(sizeof(physics::PhysicsBody));
  At<physics::PhysicsBody>(description).definition = definition;
  const uint32_t body = physics::PhysicsRepCreate(description);
  ASSERT_NE(body, 0u);
  // Variant 0 is built for the current object before the body is attached, so the natives find one
  // actor from the start.
  physics::PhysicsBodyBuildVariant(body + physics::kBodyVariantSlotsOffset, definition, 0, current_);
  Object(current_).physics = body;
  // The address alone is not enough: the natives take the object's body only when this type bit is
  // set too.
  Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kPhysicsRep;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetActorCount), {}), 1u);
  Call(TARN_GUEST_ADDRESS(NativeBodySetVariant), {0x101u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetVariant), {}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetActorCount), {}), 2u);
  // The definition has two variants, so 7 matches none. The old actors are gone all the same, and
  // the count drops to 0.
  Call(TARN_GUEST_ADDRESS(NativeBodySetVariant), {7u});  // past the count: released, nothing built
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetActorCount), {}), 0u) << "no current variant";
  *app::kWorldController = 0;
  *core::g_game_clock = 0;
}

// Five contacts cover the current object on side A, on side B and on both. A filter looks only at
// the current object's side: contact 3 has actor tag 1 on the other object and must not match
// actor 1.
TEST_F(BodyStateNativesTest, CollectContactsFiltersAndStopsAtMax) {
  NewBody(current_, {{}, {}}, {{.actor = 0}, {.actor = 1}});
  Call(TARN_GUEST_ADDRESS(NativeBodySetMode), {3u});
  const uint32_t other = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t c0 = AddContact(current_, 0, 0, other, 5, 5);
  AddContact(current_, 1, 1, current_, 0, 0);  // a self-contact
  const uint32_t c2 = AddContact(other, 4, 4, current_, 1, 1);
  AddContact(other, 1, 1, current_, 0, 0);
  AddContact(current_, 1, 0, other, 0, 0);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeBodyGetContactCount), {}), 5u);
  // Actors 0 and 1 are awake and colliding: they must report before a filter names them.
  for (size_t k = 0; k < 2; ++k) {
    // The filter calls below depend on this flag; without it a filter on either actor would be
    // refused.
    At<physics::PhysicsActorRecord>(actors_[k]).flags = physics::PhysicsActorFlags::kActive;
  }
  const uint32_t handle = script::ScriptArrayCreate(4, 2, 0, 0);
  const uint32_t array = script::HandleToEntry(handle);
  ASSERT_NE(array, 0u);

  // 0x100 is cut to a maximum of 0, so the call ends before the array is given its new element
  // size.
  EXPECT_EQ(Collect(handle, 0x100u, 0, 255, 255), 0u);
  EXPECT_EQ(script::ArrayRecord(array).element_size, 4u) << "max 0 leaves the array";
  EXPECT_EQ(Collect(handle, 2u, 0, 255, 255), 2u);
  // The array was empty, so its 4-byte elements could be changed to whole contact records.
  EXPECT_EQ(script::ArrayRecord(array).element_size, kContactElementBytes);
  EXPECT_EQ(int32_t(script::ArrayRecord(array).count), 2);
  EXPECT_EQ(std::memcmp(&At<uint8_t>(script::ArrayGet(array, 0)), &At<uint8_t>(c0), kContactElementBytes), 0);
  EXPECT_EQ(Collect(handle, 255u, kContactSkipSelf, 255, 255), 4u);
  // Actor 1 of the current object: on side A of contact 4 and side B of contact 2.
  EXPECT_EQ(Collect(handle, 255u, 0, 1, 255), 3u);
  EXPECT_EQ(std::memcmp(&At<uint8_t>(script::ArrayGet(array, 1)), &At<uint8_t>(c2), kContactElementBytes), 0);
  // Contact 1 is skipped as a self-contact and contact 2 has shape 1, which leaves contact 4.
  EXPECT_EQ(Collect(handle, 255u, kContactSkipSelf, 1, 0), 1u);
  EXPECT_EQ(Collect(handle, 255u, 0, 255, 9), 0u);

  // A filter on an awake, colliding actor that does not report is refused; the array stays.
  At<physics::PhysicsActorRecord>(actors_[1]).flags = 0;
  EXPECT_EQ(Collect(handle, 255u, 0, 1, 255), kContactFilterRefused);
  // Shape 1 belongs to actor 1, so a shape filter is refused for the same reason as the actor
  // filter.
  EXPECT_EQ(Collect(handle, 255u, 0, 255, 1), kContactFilterRefused);
  // The count of 0 was left by the call with shape 9.
  EXPECT_EQ(int32_t(script::ArrayRecord(array).count), 0);
  // Contacts 0, 1 and 3 have actor 0 on the current object's side. Contact 4 has it on the other
  // object's side.
  EXPECT_EQ(Collect(handle, 255u, 0, 0, 255), 3u) << "actor 0 reports";
  EXPECT_EQ(Collect(0xFFFFFFF0u, 255u, 0, 255, 255), 0u) << "an invalid handle";
}

// An array that already has elements keeps its element size: a word array then receives addresses
// instead of records, and a string array is refused with 0.
TEST_F(BodyStateNativesTest, ArraysWithElementsKeepTheirKind) {
  NewBody(current_, {{}});
  Call(TARN_GUEST_ADDRESS(NativeBodySetMode), {2u});
  const uint32_t contact = AddContact(current_, 0, 0, current_, 0, 0);
  // A word array with an element takes the contacts' addresses.
  const uint32_t handle = script::ScriptArrayCreate(4, 2, 0, 0);
  const uint32_t array = script::HandleToEntry(handle);
  script::ArrayPush(array, 0, 7);
  EXPECT_EQ(Collect(handle, 255u, 0, 255, 255), 1u);
  EXPECT_EQ(script::ArrayRecord(array).element_size, 4u);
  // The pushed 7 is gone, so the address replaced it and was not appended.
  EXPECT_EQ(script::ArrayGet(array, 0), contact);
  // An empty string array becomes an array of contact records; one with strings is refused.
  const uint32_t strings = script::ScriptArrayCreate(4, 2, 1, 0);
  EXPECT_EQ(Collect(strings, 255u, 0, 255, 255), 1u);
  EXPECT_EQ(script::ArrayRecord(script::HandleToEntry(strings)).element_size, kContactElementBytes);
  const uint32_t held = script::ScriptArrayCreate(4, 2, 1, 0);
  script::ArrayRecord(script::HandleToEntry(held)).count = 1;  // one string element, owning nothing
  EXPECT_EQ(Collect(held, 255u, 0, 255, 255), 0u);
  EXPECT_EQ(int32_t(script::ArrayRecord(script::HandleToEntry(held)).count), 1);
  // Takes the made-up element back, since no string stands behind it.
  script::ArrayRecord(script::HandleToEntry(held)).count = 0;
}

}  // namespace
}  // namespace tarn::natives
