// The package table through the engine's group requests: counted references with one request in
// flight, the main thread's advance (unloads before loads, lower slots first, one request at a
// time, within its budget), refused requests, names that do not fit, releases past the last
// reference, package groups and the base packages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/sound/sound_package_fixture.h"

namespace tarn::sound::test {
namespace {

using SoundPackagesTest = SoundPackageTest;

// A slot runs from free to load pending, resident, unload pending and back to free. Names, counts
// and states are parallel arrays, so the asserted slot 0 lets the rest of the test index them
// directly.
TEST_F(SoundPackagesTest, TwoReferencesLoadOnceAndTheLastReleaseUnloads) {
  SoundPackageAddRef(manager_, Text("amb"));
  ASSERT_EQ(Slot("amb"), 0);
  EXPECT_EQ(M().name_states[0], kSoundPackageLoadPending);
  EXPECT_EQ(M().pending_load, Group("amb")) << "the load started at once";
  SoundPackageAddRef(manager_, Text("amb"));
  EXPECT_EQ(M().name_uses[0], 2);
  // This call, with 0 as its second argument, is the main thread's pass: it sees the load finish,
  // clears pending_load and settles the slot.
  SoundDataLoad(0, 0);
  EXPECT_EQ(M().name_states[0], kSoundPackageResident);
  EXPECT_EQ(M().pending_load, 0u);
  EXPECT_EQ(GroupState("amb"), kSoundGroupLoaded);

  SoundPackageRelease(manager_, Text("amb"));
  EXPECT_EQ(M().name_uses[0], 1);
  EXPECT_EQ(M().name_states[0], kSoundPackageResident) << "only the count changed";
  // Going from 2 to 1 sent no request. Going from 1 to 0 does, and since nothing is in flight it
  // starts at once, so pending_load names the group again, this time for an unload.
  SoundPackageRelease(manager_, Text("amb"));
  EXPECT_EQ(M().name_states[0], kSoundPackageUnloadPending);
  EXPECT_EQ(M().pending_load, Group("amb"));
  SoundDataLoad(0, 0);
  EXPECT_EQ(M().pending_load, 0u);
  // An empty name is what marks a slot as free, so the first byte must be cleared along with the
  // state.
  EXPECT_EQ(M().names[0][0], 0) << "the slot is free again";
  EXPECT_EQ(M().name_states[0], kSoundPackageFree);
  EXPECT_EQ(GroupState("amb"), kSoundGroupUnloaded);
}

TEST_F(SoundPackagesTest, WaitingRequestsStartOneAtATimeUnloadsFirstLowestSlotFirst) {
  for (const char* name : {"amb", "sfx", "vox", "mus"}) SoundPackageAddRef(manager_, Text(name));
  EXPECT_EQ(M().pending_slot, 0);
  EXPECT_EQ(M().name_states[3], kSoundPackageLoadPending) << "waits: a request is in flight";
  // With the fixture's usual clock one call has the budget to finish all four loads, one after the
  // other.
  SoundDataLoad(0, 0);
  for (uint32_t k = 0; k < 4; ++k) ASSERT_EQ(M().name_states[k], kSoundPackageResident) << k;

  // One pass per call from here: each call ends the request in flight and starts the next.
  SetClock(kClockAtOnce);
  SoundPackageAddRef(manager_, Text("ui"));  // slot 4, in flight
  SoundPackageAddRef(manager_, Text("fx"));  // slot 5, waits to load
  SoundPackageRelease(manager_, Text("mus"));  // slot 3, waits to unload
  SoundPackageRelease(manager_, Text("sfx"));  // slot 1, waits to unload
  ASSERT_EQ(M().pending_slot, 4);
  // The order follows the kind of request and the slot, not the time of asking. fx asked first but
  // is the only load, so slot 5 comes last; mus was released before sfx, yet slot 1 goes before
  // slot 3.
  const std::vector<int> expected = {1, 3, 5};
  for (const int slot : expected) {
    SoundDataLoad(0, 0);
    ASSERT_NE(M().pending_load, 0u);
    EXPECT_EQ(M().pending_slot, slot);
  }
  // The three calls above started slots 1, 3 and 5. This fourth one ends the load in slot 5 and
  // finds nothing more to start.
  SoundDataLoad(0, 0);
  EXPECT_EQ(M().pending_load, 0u);
  EXPECT_EQ(Slot("sfx"), -1);
  EXPECT_EQ(Slot("mus"), -1);
  for (const char* name : {"amb", "vox", "ui", "fx"}) EXPECT_EQ(M().name_states[Slot(name)], kSoundPackageResident) << name;
}

// Two gates are tried in turn, the started flag and the thread argument. The last call passes both
// and completes the load, so a closed gate only delays a request and does not lose it.
TEST_F(SoundPackagesTest, WithoutAStartedManagerOrARequestNothingAdvances) {
  SoundPackageAddRef(manager_, Text("amb"));
  M().started = 0;
  SoundDataLoad(0, 0);
  EXPECT_EQ(M().name_states[0], kSoundPackageLoadPending);
  M().started = 1;
  SoundDataLoad(0, 1);
  EXPECT_EQ(M().name_states[0], kSoundPackageLoadPending) << "the loader thread's pass only serves the reader";
  SoundDataLoad(0, 0);
  EXPECT_EQ(M().name_states[0], kSoundPackageResident);
}

TEST_F(SoundPackagesTest, RefusedRequestsSettleAtOnce) {
  SoundPackageAddRef(manager_, Text("nowhere"));  // no group of that name in the engine
  // A refused load still ends as resident and keeps its count, so the caller's later release has a
  // reference to give back.
  EXPECT_EQ(M().name_states[0], kSoundPackageResident);
  EXPECT_EQ(M().name_uses[0], 1);
  EXPECT_EQ(M().pending_load, 0u);
  // No pass follows this release: the slot is freed within the call, without an unload in flight.
  SoundPackageRelease(manager_, Text("nowhere"));
  EXPECT_EQ(M().names[0][0], 0);
  EXPECT_EQ(M().name_states[0], kSoundPackageFree);

  // Waiting behind a request, refused when their turn comes; the scan goes on to the next.
  SoundPackageAddRef(manager_, Text("amb"));
  SoundPackageAddRef(manager_, Text("gone"));
  SoundPackageAddRef(manager_, Text("vox"));
  SetClock(kClockAtOnce);
  // A single call ends the load of slot 0, has slot 1 refused and starts slot 2. A refusal leaves
  // nothing in flight, so it does not use up the pass.
  SoundDataLoad(0, 0);
  EXPECT_EQ(M().name_states[1], kSoundPackageResident) << "refused: resident with its reference";
  EXPECT_EQ(M().pending_slot, 2);
}

TEST_F(SoundPackagesTest, ANameMustFitItsSlotAndAReleasePastTheLastReferenceChangesNothing) {
  // The terminator takes one byte of the slot, which leaves 31 characters for the name.
  const std::string longest(kSoundNameLength - 1, 'a');
  SoundPackageAddRef(manager_, Text(longest));
  EXPECT_EQ(std::string(M().names[0]), longest);
  // These names have 32 and 33 characters, one and two too many. Cut to 31 they would both equal
  // the name in slot 0 and raise its count to 3.
  SoundPackageAddRef(manager_, Text(longest + "b"));
  SoundPackageAddRef(manager_, Text(longest + "cc"));
  EXPECT_EQ(M().name_uses[0], 1) << "a longer name is not counted as its first 31 bytes";
  EXPECT_EQ(M().names[1][0], 0) << "nor given a slot";
  // The release needs the same length check, or it would take away the reference held under the
  // shorter name.
  SoundPackageRelease(manager_, Text(longest + "b"));
  EXPECT_EQ(M().name_uses[0], 1);

  SoundPackageAddRef(manager_, Text("amb"));
  SoundPackageRelease(manager_, Text("amb"));
  ASSERT_EQ(M().name_states[1], kSoundPackageUnloadPending);
  // The slot keeps its name while the unload waits, so this release still finds it, with a count
  // already at 0.
  SoundPackageRelease(manager_, Text("amb"));
  EXPECT_EQ(M().name_uses[1], 0) << "not wrapped to 255";
  EXPECT_EQ(M().name_states[1], kSoundPackageUnloadPending);
  // Releasing an unknown name must not create an entry for it.
  SoundPackageRelease(manager_, Text("never"));
  EXPECT_EQ(M().names[2][0], 0);
}

// Free slots hold an empty name, so looking up an empty name matches the first of them. Its count
// rises, but the state stays free and the slot remains open to a real name.
TEST_F(SoundPackagesTest, AnEmptyNameCountsOnTheFirstFreeSlotAndAFullTableDropsNewNames) {
  SoundPackageAddRef(manager_, Text(""));
  EXPECT_EQ(M().name_uses[0], 1);
  EXPECT_EQ(M().name_states[0], kSoundPackageFree);
  EXPECT_EQ(M().pending_load, 0u) << "no request for it";
  // The counted empty name leaves slot 0 free: the first new name takes it.
  for (uint32_t k = 0; k <= kSoundNameSlotCount; ++k) SoundPackageAddRef(manager_, Text("p" + std::to_string(k)));
  // The loop's bound is inclusive, so it adds 97 names, p0 to p96, to 96 slots.
  EXPECT_EQ(Slot("p0"), 0);
  EXPECT_EQ(Slot("p95"), 95);
  EXPECT_EQ(Slot("p96"), -1) << "the table was full";
}

TEST_F(SoundPackagesTest, GroupsTakeOneReferencePerChangeOfTheirState) {
  const std::string three = &At<char>(SoundPackageGroupName(3));
  // The two calls answer the same address, not merely the same text.
  EXPECT_EQ(SoundPackageGroupName(0), SoundPackageGroupName(13));
  EXPECT_STREQ(&At<char>(SoundPackageGroupName(0)), g_sound_package_names->default_name);
  SoundPackageGroupSet(0, 0, 1);
  SoundPackageGroupSet(0, 13, 1);
  EXPECT_EQ(M().names[0][0], 0) << "groups 0 and 13 are ignored";
  M().started = 0;
  // The state must stay 0 here. Had the ignored call stored 1, the first call after the restart
  // would look like no change and take no reference.
  SoundPackageGroupSet(0, 3, 1);
  EXPECT_EQ(M().group_states[3], 0) << "not started";
  M().started = 1;

  SoundPackageGroupSet(0, 3, 1);
  SoundPackageGroupSet(0, 3, 1);
  ASSERT_EQ(Slot(three), 0);
  EXPECT_EQ(M().name_uses[0], 1) << "the same state takes no second reference";
  SoundPackageGroupSet(0, 3, 2);
  EXPECT_EQ(M().name_uses[0], 2) << "another value that is on does";
  // Switching off gives back one reference, whatever the value was before: 2 - 1 = 1.
  SoundPackageGroupSet(0, 3, 0);
  EXPECT_EQ(M().name_uses[0], 1);
  EXPECT_EQ(M().group_states[3], 0);
}

// The table starts empty, so the names fill it in order and each slot number equals the index in
// the base list. A second call that counted again would show 2 uses.
TEST_F(SoundPackagesTest, TheBasePackagesAreReferencedOnTheFirstCallOnly) {
  SoundPackagesBaseLoad(manager_);
  SoundPackagesBaseLoad(manager_);
  for (uint32_t i = 0; i < kSoundBasePackageCount; ++i) {
    const int k = Slot(g_sound_package_names->base[i]);
    ASSERT_EQ(k, int(i)) << "in table order";
    EXPECT_EQ(M().name_uses[k], 1);
  }
  SoundDataLoad(0, 0);
  for (uint32_t i = 0; i < kSoundBasePackageCount; ++i) EXPECT_EQ(M().name_states[i], kSoundPackageResident);
}

}  // namespace
}  // namespace tarn::sound::test
