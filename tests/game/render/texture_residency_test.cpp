// Texture residency: the per-frame update's promotion, eviction, list moves and request passes,
// the age-out, the bounds of the request queue and of the deferred releases, the two jobs, and
// the collector's mark of the record with the textures waiting for their release.
#include "game/render/texture_residency.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/game_clock.h"
#include "game/core/heap_collector.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

// Entries are created, put on a list by hand and run through an update, so each test starts in the
// state it needs instead of reaching it through earlier frames. The helpers write raw fields:
// counts such as `resident_count` and the textures' reference counts are up to the test.
class TextureResidencyTest : public test::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    residency_ = NewSlots();
    R().streaming = 1;
  }
  TextureResidency& R() { return At<TextureResidency>(residency_); }
  TextureSlotList& L(uint32_t id) { return At<TextureSlotList>(ResidencyList(residency_, id)); }
  // The texture is stored without taking a reference, so the count given to `NewTexture` has to
  // include the entry's own. A texture made with 2 is back at 1 once the entry lets go of it.
  uint16_t NewEntry(uint32_t key, uint32_t texture = 0) {
    const uint16_t e = TextureSlotEntryAcquire(residency_, key);
    SlotEntry(e).texture = texture;
    return e;
  }
  // The entry's `list_id` names the list to unlink from, so it has to be read before the link.
  // `resident_count` is not touched; tests that move entries to the resident or evict list set it
  // themselves.
  void Move(uint16_t e, uint32_t to) {
    TextureSlotListUnlink(ResidencyList(residency_, SlotEntry(e).list_id), e);
    TextureSlotListLink(ResidencyList(residency_, to), e);
  }
  // The loader: the entry's texture and its loaded bit.
  void Load(uint16_t e, uint32_t texture) {
    SlotEntry(e).texture = texture;
    // The loaded bits are packed 64 entries to a word: entry 70 is bit 6 of word 1. Or-ing the bit
    // in keeps the state of the word's other entries.
    SlotTable().loaded[e / 64] = uint64_t(SlotTable().loaded[e / 64]) | (uint64_t(1) << (e % 64));
  }
  // The stamp goes in before the update because the request interval and the deferred releases are
  // measured from it.
  void Update(uint32_t frame) {
    R().frame_stamp = frame;
    TextureResidencyUpdate(residency_);
  }
  // Pushes a new binding at the head of the entry's chain, so several can share one entry. `own`
  // is stored as given, with no reference taken for it.
  uint32_t Binding(uint16_t e, uint32_t own = 0) {
    const uint32_t b = Zeroed(sizeof(TextureSlot));
    At<TextureSlot>(b).own = own;
    At<TextureSlot>(b).entry_index = e;
    At<TextureSlot>(b).next = uint32_t(SlotEntry(e).bindings);
    SlotEntry(e).bindings = b;
    return b;
  }
  // Copies the queue in request order. Nothing in these tests drains it, so requests from earlier
  // updates stay in the result.
  std::vector<uint16_t> Requests() {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < SlotTable().request_count; ++i) out.push_back(SlotTable().requests[i]);
    return out;
  }
  uint32_t residency_ = 0;
};

TEST_F(TextureResidencyTest, AWantedEntryIsRequestedOneAtATimeAndPromotedWhenLoaded) {
  const uint16_t first = NewEntry(1), second = NewEntry(2);
  Update(1);
  EXPECT_EQ(L(kSlotListWanted).count, 1u);
  EXPECT_EQ(L(kSlotListRequested).count, 1u);
  // Which of the two entries goes first is not fixed here, so the test reads it from the list and
  // derives the other one from it below.
  const uint16_t requested = L(kSlotListRequested).head;
  EXPECT_EQ(Requests(), std::vector<uint16_t>{requested}) << "the same frame's pass requests it";
  Update(2);
  EXPECT_EQ(Requests().size(), 1u) << "no request while one is outstanding";
  const uint32_t texture = NewTexture(1);
  Load(requested, texture);
  Update(3);
  EXPECT_EQ(SlotEntry(requested).list_id, kSlotListResident);
  EXPECT_EQ(R().resident_count, 1u);
  // The promotion ends the outstanding request before the same update's request pass, so the
  // second entry is asked for without waiting another frame.
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[1], requested == first ? second : first);
}

// With an interval of 5 and the last request at 10, frame 15 is still too early (15 - 10 is not
// above 5) and frame 16 is the first to pass. The update at 10 moves the stamp although no entry
// exists yet. Two entries wait by frame 16, but one request is made.
TEST_F(TextureResidencyTest, TheRequestIntervalNeedsStrictlyMoreFrames) {
  R().request_interval = 5;
  Update(10);
  EXPECT_EQ(R().last_request_stamp, 10u);
  for (uint32_t frame : {11u, 15u}) {
    NewEntry(frame);
    Update(frame);
    EXPECT_EQ(R().last_request_stamp, 10u) << frame;
  }
  Update(16);
  EXPECT_EQ(R().last_request_stamp, 16u);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(TextureResidencyTest, EvictionTakesFourAFrameAndGivesTheBindingsASubstitute) {
  R().streaming = 0;  // evicted entries stay idle
  std::vector<uint16_t> entries;
  std::vector<uint32_t> textures, bindings;
  for (uint32_t i = 0; i < 6; ++i) {
    // One reference is the entry's and goes with the eviction; the second keeps the record alive
    // so that its count can still be read at the end.
    textures.push_back(NewTexture(2));
    entries.push_back(NewEntry(i, textures.back()));
    Move(entries.back(), kSlotListEvict);
    bindings.push_back(Binding(entries.back()));
    At<TextureSlot>(bindings.back()).resolved = textures.back();
  }
  // Matches the six entries moved by hand, so that it can come down to 0 as they are evicted: four
  // in the first update, two in the second.
  R().resident_count = 6;
  Update(1);
  EXPECT_EQ(L(kSlotListEvict).count, 2u);
  EXPECT_EQ(L(kSlotListIdle).count, 4u);
  Update(2);
  EXPECT_EQ(L(kSlotListEvict).count, 0u);
  EXPECT_EQ(R().resident_count, 0u);
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const TextureSlot& b = At<TextureSlot>(bindings[i]);
    EXPECT_NE(uint32_t(b.own), 0u);
    EXPECT_EQ(Count(b.own), 1u);
    EXPECT_EQ(uint32_t(b.resolved), 0u);
    EXPECT_EQ(uint32_t(SlotEntry(entries[i]).texture), 0u);
    EXPECT_EQ(Count(textures[i]), 1u) << "the entry's reference went";
    EXPECT_EQ(At<TextureRecord>(b.own).flags & TextureFlags::kReducedCopy, TextureFlags::kReducedCopy);
  }
}

// The three resident entries are still on the evict list after the first update, though four could
// go in one frame: an entry sent to eviction is not evicted until the next update. The wanted
// entry holds no texture and goes straight back to idle.
TEST_F(TextureResidencyTest, StreamingOffSendsResidentEntriesToEvictionAndWantedOnesBack) {
  R().streaming = 0;
  std::vector<uint16_t> resident;
  for (uint32_t i = 0; i < 3; ++i) {
    resident.push_back(NewEntry(i, NewTexture(1)));
    Move(resident.back(), kSlotListResident);
  }
  const uint16_t wanted = NewEntry(9);
  Move(wanted, kSlotListWanted);
  R().resident_count = 3;
  Update(1);
  EXPECT_EQ(L(kSlotListEvict).count, 3u);
  EXPECT_EQ(SlotEntry(wanted).list_id, kSlotListIdle);
  EXPECT_TRUE(Requests().empty());
  Update(2);
  EXPECT_EQ(L(kSlotListEvict).count, 0u);
  EXPECT_EQ(L(kSlotListIdle).count, 4u);
  EXPECT_EQ(R().resident_count, 0u);
}

// At frame 20 the entry stamped 16 is 4 frames old and stays, while the one stamped 15 is 5 frames
// old and goes. It moves directly to the idle list and, unlike an evicted entry, keeps its
// texture.
TEST_F(TextureResidencyTest, AgeOutDropsEntriesUnusedForMoreThanTheLimit) {
  const uint16_t recent = NewEntry(1, NewTexture(1)), old = NewEntry(2, NewTexture(1));
  Move(recent, kSlotListResident);
  Move(old, kSlotListResident);
  SlotEntry(recent).stamp = 16;
  SlotEntry(old).stamp = 15;
  R().resident_count = 2;
  R().frame_stamp = 20;
  TextureSlotAgeOut(residency_);
  EXPECT_EQ(SlotEntry(recent).list_id, kSlotListResident);
  EXPECT_EQ(SlotEntry(old).list_id, kSlotListIdle);
  EXPECT_NE(uint32_t(SlotEntry(old).texture), 0u) << "it keeps its texture";
  EXPECT_EQ(R().resident_count, 1u);
}

// The substitute is queued with stamp 7 and released once 7 + 3 is below the current frame: not at
// 9 or 10, but at 11. Its count then falls from 2 to 1, the queue's reference being the one
// dropped.
TEST_F(TextureResidencyTest, PromotionRetiresSubstitutesThroughTheDeferredReleases) {
  const uint16_t e = NewEntry(1);
  Move(e, kSlotListRequested);
  const uint32_t substitute = NewTexture(2);
  const uint32_t binding = Binding(e, substitute);
  Load(e, NewTexture(1));
  Update(7);
  EXPECT_EQ(uint32_t(At<TextureSlot>(binding).own), 0u);
  ASSERT_EQ(R().deferred_count, 1u);
  EXPECT_EQ(uint32_t(R().deferred[0].texture), substitute);
  EXPECT_EQ(R().deferred[0].stamp, 7u);
  for (uint32_t frame : {9u, 10u}) {
    R().frame_stamp = frame;
    TextureDeferredReleaseJob(0);
    EXPECT_EQ(R().deferred_count, 1u) << "7 + 3 is not below " << frame;
  }
  R().frame_stamp = 11;
  TextureDeferredReleaseJob(0);
  EXPECT_EQ(R().deferred_count, 0u);
  EXPECT_EQ(Count(substitute), 1u);
}

TEST_F(TextureResidencyTest, AFullRequestQueueEndsThePassAndAFullDeferredListReleasesAtOnce) {
  NewEntry(1);
  // Only the count is raised, which is enough to make the queue look full. It goes back to 0 below
  // so that the second half tests the deferred list alone.
  SlotTable().request_count = kTextureRequestQueueCapacity;
  orvix::test::LogCapture log;
  Update(1);
  EXPECT_EQ(L(kSlotListWanted).count, 1u) << "the wanted entry waits";
  EXPECT_EQ(SlotTable().request_count, kTextureRequestQueueCapacity);
  EXPECT_EQ(log.Count("the request queue is full"), 1u);

  SlotTable().request_count = 0;
  R().deferred_count = kResidencyDeferredCapacity;
  const uint16_t e = NewEntry(2);
  Move(e, kSlotListRequested);
  const uint32_t substitute = NewTexture(3);
  const uint32_t binding = Binding(e, substitute);
  At<TextureSlot>(binding).resolved = substitute;
  Load(e, NewTexture(1));
  Update(2);
  EXPECT_EQ(R().deferred_count, kResidencyDeferredCapacity);
  // With no room to defer it, the substitute loses its reference within the update, from 3 to 2.
  // The binding's `resolved` must be cleared as well, or it would still point at a texture it no
  // longer holds.
  EXPECT_EQ(Count(substitute), 2u);
  EXPECT_EQ(uint32_t(At<TextureSlot>(binding).resolved), 0u) << "the binding no longer shows it";
  EXPECT_EQ(log.Count("the deferred releases are full"), 1u);
  R().deferred_count = 0;
}

TEST_F(TextureResidencyTest, TheResidencyJobTakesTheFrameFromTheGameClock) {
  const uint32_t clock = Zeroed(sizeof(core::GameClock));
  At<core::GameClock>(clock).frame_counter = 41;
  *core::g_game_clock = clock;
  NewEntry(1);
  // The job finds the residency through the global, stamps it with the clock's frame and runs the
  // update, which is why one call also leaves a request.
  TextureResidencyJob(0);
  EXPECT_EQ(R().frame_stamp, 41u);
  EXPECT_EQ(Requests().size(), 1u);
  *core::g_game_clock = 0;
  *g_texture_residency = 0;
  EXPECT_EQ(TextureResidencyJob(0), 0u) << "nothing without the record";
  EXPECT_EQ(TextureDeferredReleaseJob(0), 0u);
}

TEST_F(TextureResidencyTest, TheCollectorMovesTheSlotListItsSlotAddressesAndTheTexturesWaitingForRelease) {
  // Allocated ahead of everything the test watches and freed only after the last allocation, so
  // nothing reuses the gap and the collection can slide the later blocks down into it.
  const uint32_t hole = core::NewLocked(0x4000);
  residency_ = NewSlots();  // behind the hole
  const uint32_t kept = NewTexture(1), waiting = NewTexture(2);
  const uint32_t owner = Zeroed(8 + sizeof(TextureSlot));  // a slot lives inside its owner
  const uint32_t slot = owner + 8;
  At<TextureSlot>(slot).own = kept;  // the owner's mark takes it, not the residency's
  core::HeapFreeLocked(hole);
  // `slots` is an array of addresses, each pointing inside an owner's block (here 8 bytes in), so
  // the collector has to fix the array's address and also the addresses held in it.
  At<orvix::be<uint32_t>>(R().slots) = slot;
  R().slot_count = 1;
  R().deferred[0] = {waiting, 3};
  R().deferred_count = 1;
  const uint32_t array = R().slots;
  SetRoots([&] {
    GcMarkTextureResidency(core::GcRelocateField(*g_texture_residency));
    core::GcRelocateField(*g_texture_slot_table);
  });
  core::GcCollect();
  // The record itself may have moved, so its address is read again from the root before `R()` is
  // used.
  residency_ = *g_texture_residency;
  EXPECT_LT(uint32_t(R().slots), array);
  const uint32_t moved_slot = At<orvix::be<uint32_t>>(R().slots);
  EXPECT_LT(moved_slot, slot);
  EXPECT_EQ(uint32_t(At<TextureSlot>(moved_slot).own), kept) << "left to its owner's mark";
  const uint32_t moved = R().deferred[0].texture;
  EXPECT_LT(moved, waiting);
  EXPECT_EQ(Count(moved), 2u);
  // The release job drops the moved texture, not a stale address.
  R().frame_stamp = 10;
  // The stamp of 3 was stored with the texture, and 3 + 3 is below 10, so this single run releases
  // it.
  TextureDeferredReleaseJob(0);
  EXPECT_EQ(Count(moved), 1u);
}

TEST_F(TextureResidencyTest, DestroyFreesEveryListedEntryAndTheRecord) {
  *g_texture_residency = 0;
  // The fixture's record is freed before the baseline is read, and the texture is made before it
  // too. Equal totals at the end then mean that the new record and whatever its entries took were
  // given back.
  core::HeapFreeLocked(residency_);
  const uint32_t texture = NewTexture(2);
  const uint32_t before = UsedBytes();
  residency_ = core::NewLockedZeroed(sizeof(TextureResidency));
  TextureResidencyInit(residency_);
  *g_texture_residency = residency_;
  NewEntry(1, texture);
  Move(NewEntry(2), kSlotListWanted);
  TextureResidencyDestroy();
  EXPECT_EQ(SlotTable().used_count, 0u);
  EXPECT_EQ(Count(texture), 1u) << "the entry's reference went";
  EXPECT_EQ(UsedBytes(), before);
  *g_texture_residency = 0;
}

}  // namespace
}  // namespace tarn::render
