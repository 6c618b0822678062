// Animation records: the start state of a new record, the counted bank and bank-set references,
// the copy of playback settings and node links, and the reset (default clip of the bank or the
// bank set, bind pose in the skinning matrices, model weights and node matrices, registration id),
// all through the guest registrations; the default clip and the copy also on banks and bank sets
// loaded from tool-written records.
#include "game/characters/playback/anim_record_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/playback/node_links.h"
#include "game/app/grow_vector.h"
#include "game/physics/object_id_list.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "tests/game/characters/standard_tree_fixture.h"

namespace tarn::characters {
namespace {

using bridge::GuestInvoke;

// Reset takes no record argument: it works on the fixture's own character_ and object_, while the
// other wrappers take any record address. A test that resets must therefore set up the fixture's
// character and cannot use a record from Create.
class AnimRecordOpsTest : public test::StandardTreeTest {
 protected:
  uint32_t Create() { return GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimRecordCreate)); }
  void Copy(uint32_t to, uint32_t from) { GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimRecordCopy), to, from); }
  void Reset() { GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimRecordReset), character_, object_); }
  void SetBank(uint32_t r, uint32_t b) { GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimRecordSetBank), r, b); }
  void SetBankSet(uint32_t r, uint32_t s) { GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimRecordSetBankSet), r, s); }
  // Returns a reference into the heap block, not a copy, so a name bound before an operation reads
  // the values that the operation leaves behind.
  AnimRecord& Rec(uint32_t r) { return At<AnimRecord>(r); }

  // A node link block on record r: node 5 on slot 0, node 9 on slot 1, slot 2 left free, node 12
  // on slot 3; each target holds its slot number in every element.
  void GiveLinks(uint32_t r) {
    AnimNodeLinkSet(r, 5, 1, 0, 0, 7);
    AnimNodeLinkSet(r, 9, 0, 1, 0, 8);
    // Node 11 has to occupy slot 2 before node 12 is linked, or node 12 would land there instead
    // of on slot 3. Releasing it afterwards leaves a hole between used slots, which a copy has to
    // step over.
    AnimNodeLinkSet(r, 11, 0, 0, 1, 9);
    AnimNodeLinkSet(r, 12, 1, 1, 1, 10);
    AnimNodeLinkSet(r, 11, 0, 0, 0, 0);  // slot 2 free again, its mode kept
    AnimNodeLinks& l = At<AnimNodeLinks>(Rec(r).override_targets);
    for (uint32_t k = 0; k < kNodeLinkSlots; ++k) {
      if (l.targets[k] == 0) continue;
      math::Matrix44& m = At<math::Matrix44>(l.targets[k]);
      // The fill is the slot index plus one: 1.0 for slot 0, 2.0 for slot 1 and 4.0 for slot 3.
      // Slot 0 thus differs from a zeroed matrix too.
      for (auto& row : m.m)
        for (auto& e : row) e = float(k + 1);
    }
  }
};

TEST_F(AnimRecordOpsTest, ANewRecordStartsUnboundWithEmptyListsAndNoRequests) {
  const uint32_t r = Create();
  ASSERT_NE(r, 0u);
  const AnimRecord& a = Rec(r);
  EXPECT_EQ(a.bank, 0u);
  EXPECT_EQ(a.bank_set, 0u);
  EXPECT_EQ(a.rate, 1.0f);
  EXPECT_EQ(a.update_distance, 1.0f);
  EXPECT_EQ(a.pending_time, 0.0f);
  EXPECT_EQ(a.root_velocity.x, 0.0f);
  // An OR over the fields is 0 only when each of them is 0, so one check covers the group. A
  // failure does not tell which field was set.
  EXPECT_EQ(a.state_flags | a.motion_mode | a.event_flags | a.state79 | a.state80 | a.last_update_tick, 0);
  for (uint16_t v : {uint16_t(a.orientation_head), uint16_t(a.orientation_tail), uint16_t(a.first_queued_event),
                     uint16_t(a.last_queued_event)}) {
    EXPECT_EQ(v, 0xFFFF);
  }
  EXPECT_EQ(a.update_period, kAnimRecordDefaultA);
  EXPECT_EQ(a.update_rate, kAnimRecordDefaultB);
  EXPECT_EQ(a.override_flags | a.override_targets | a.override_modes | a.id, 0u);
  // Only the bits in these three masks are checked; nothing is asserted about the rest of the
  // byte.
  EXPECT_EQ(a.skeleton_flags & (kAnimRootBlendMode | kAnimCopiedSetting | kAnimStateBit), 0);
  EXPECT_EQ(a.playback.entry_slot, kNoEntrySlot);
  EXPECT_EQ(a.playback.pose_snapshot, 0u);
  for (const AnimCompactList* l : {&a.playback.node_states, &a.playback.link_params, &a.playback.leaf_states,
                                   &a.playback.items}) {
    EXPECT_EQ(l->data, 0u);
    EXPECT_EQ(l->capacity, 0);
    EXPECT_EQ(l->count, 0);
  }
}

TEST_F(AnimRecordOpsTest, CompactListsReserveTheirElementSize) {
  const uint32_t list = Zeroed(sizeof(AnimCompactList));
  for (auto [init, size] : {std::pair{TARN_GUEST_ADDRESS(CompactArrayInit24), 24u},
                            std::pair{TARN_GUEST_ADDRESS(CompactArrayInit32), 32u}}) {
    // A stale count is planted first, so the check for 0 shows that the initialiser writes the
    // field itself and does not depend on a zeroed header.
    At<AnimCompactList>(list).count = 9;
    // A capacity of 0 reserves no block. That is also why the second initialisation below can
    // reuse the same header without losing an address.
    GuestInvoke<void>(init, list, 0u);
    EXPECT_EQ(At<AnimCompactList>(list).data, 0u);
    EXPECT_EQ(At<AnimCompactList>(list).count, 0);
    GuestInvoke<void>(init, list, 255u);
    const AnimCompactList& l = At<AnimCompactList>(list);
    ASSERT_NE(l.data, 0u);
    EXPECT_EQ(l.capacity, 255);
    EXPECT_EQ(l.count, 0);
    // The whole of the last element lies in the block: the heap's next header survives it.
    for (uint32_t i = 0; i < size; ++i) At<uint8_t>(l.data + 254 * size + i) = 0xA5;
    // With 24-byte elements the last one covers bytes 6096 to 6119, with 32-byte elements 8128 to
    // 8159. If the 32-byte list had been sized with 24 bytes each, its block would need to hold
    // just 6120 bytes and the writes would fall far past that.
    EXPECT_TRUE(test::CheckHeapInvariants());
    // The next round initialises the same header again, which sets data to 0. The block has to be
    // freed here, while its address is still known.
    core::HeapFreeLocked(l.data);
  }
}

TEST_F(AnimRecordOpsTest, BankReferencesAreCountedAndABankSetDropsTheBank) {
  const uint32_t r = Create();
  const uint32_t a = Bank(0, {}), b = Bank(0, {}), set = BankSet(0, {});
  // Counts start at 5 so that a dropped reference brings them back to 5 and never near 0. The test
  // then measures changes only and does not touch what happens when a last reference goes.
  SetCount(a, 5);
  SetCount(b, 5);
  SetCount(set, 5);
  SetBank(r, a);
  EXPECT_EQ(Count(a), 6);
  SetBank(r, a);
  EXPECT_EQ(Count(a), 6) << "the same bank again takes no second reference";
  SetBank(r, b);
  EXPECT_EQ(Count(a), 5);
  EXPECT_EQ(Count(b), 6);
  SetBankSet(r, set);
  EXPECT_EQ(Count(set), 6);
  EXPECT_EQ(Count(b), 5);
  EXPECT_EQ(Rec(r).bank, 0u);
  // Assigning a bank does not drop the set, so the record now holds both. This order is the only
  // one here that gets there: a newly assigned set would have removed a bank given before it.
  SetBank(r, a);
  SetBankSet(r, set);
  EXPECT_EQ(Count(set), 6) << "the same set again changes nothing";
  EXPECT_EQ(Count(a), 6) << "and keeps the bank";
  EXPECT_EQ(Rec(r).bank, a);
  SetBankSet(r, 0);
  EXPECT_EQ(Count(set), 5);
  EXPECT_EQ(Rec(r).bank_set, 0u);
  EXPECT_EQ(Count(a), 5) << "a changed set, even to none, drops the bank";
  EXPECT_EQ(Rec(r).bank, 0u);
}

TEST_F(AnimRecordOpsTest, TheCopyTakesSettingsAndLinksButKeepsTheDestinationsPlayback) {
  const uint32_t from = Create(), to = Create();
  // This reference stays bound to the source through the copy and is read again below, so the link
  // comparison uses the source's block as it is after the copy.
  AnimRecord& s = Rec(from);
  s.state_flags = 0x81;
  s.motion_mode = 1;
  s.skeleton_flags = 0xD0;
  s.rate = 2.0f;
  GiveLinks(from);
  AnimRecord& d = Rec(to);
  // The two flag bytes are complements, 1101 0000 in the source and 0010 1111 here, so a bit that
  // is set in the result tells which record it came from.
  d.skeleton_flags = 0x2F;
  d.event_flags = d.state79 = d.state80 = 3;
  d.orientation_head = 4;
  d.update_clock = 5.0f;
  // Rate, id and entry slot all differ from the source's values (2.0, 0 and no slot), so a copy of
  // the whole record would show up in the checks below.
  d.rate = 0.5f;
  d.id = 0x77;
  d.playback.entry_slot = 3;
  // The destination already owns a link block with targets, so the copy is tested on a record
  // whose links have to give way to the source's.
  GiveLinks(to);
  Copy(to, from);
  const AnimRecord& c = Rec(to);
  EXPECT_EQ(c.state_flags, 0x81);
  EXPECT_EQ(c.motion_mode, 1);
  // Traced: the source gives 0xD0, the destination's 0x2F without bit 3 is 0x27, and together they
  // make 0xF7. Bits 5, 2, 1 and 0 are set in the destination only, so they must have been kept.
  EXPECT_EQ(c.skeleton_flags, 0xD0 | 0x27) << "bits 7, 6 and 4 from the source, bit 3 cleared, the rest kept";
  EXPECT_EQ(c.event_flags | c.state79 | c.state80, 0);
  EXPECT_EQ(c.orientation_head, 0xFFFF);
  EXPECT_EQ(c.update_clock, 0.0f);
  EXPECT_EQ(c.rate, 0.5f);
  EXPECT_EQ(c.id, 0x77u);
  EXPECT_EQ(c.playback.entry_slot, 3);

  ASSERT_NE(c.override_targets, 0u);
  // All three references point into one block, at its start and at two fixed offsets. The copy
  // must derive them from the destination's block; taking the source's addresses over would leave
  // two records sharing one set of links.
  EXPECT_EQ(c.override_flags, c.override_targets + offsetof(AnimNodeLinks, table));
  EXPECT_EQ(c.override_modes, c.override_targets + offsetof(AnimNodeLinks, modes));
  const AnimNodeLinks& got = At<AnimNodeLinks>(c.override_targets);
  const AnimNodeLinks& want = At<AnimNodeLinks>(s.override_targets);
  for (uint32_t k = 0; k < kNodeLinkSlots; ++k) {
    EXPECT_EQ(got.modes[k], want.modes[k]) << k;
    if (want.targets[k] == 0) {
      EXPECT_EQ(got.targets[k], 0u) << "a free slot stays free";
      continue;
    }
    ASSERT_NE(got.targets[k], 0u);
    EXPECT_NE(got.targets[k], want.targets[k]) << "a target of the destination's own";
    EXPECT_EQ(At<math::Matrix44>(got.targets[k]).m[3][2], float(k + 1));
  }
  EXPECT_EQ(got.modes[2], 9) << "the free slot's mode is copied too";
  EXPECT_TRUE(std::equal(std::begin(got.table), std::end(got.table), std::begin(want.table)));
  EXPECT_TRUE(test::CheckHeapInvariants());

  const uint32_t bare = Create();
  Copy(to, bare);
  EXPECT_EQ(Rec(to).override_flags | Rec(to).override_targets | Rec(to).override_modes, 0u)
      << "a source without links leaves none";
}

// The bank is assigned before the bank set, and a changed bank set drops the bank: a source with
// only a bank leaves a destination that had a bank set with neither.
TEST_F(AnimRecordOpsTest, ACopiedBankIsDroppedByTheBankSetThatFollowsIt) {
  const uint32_t from = Create(), to = Create();
  const uint32_t bank = Bank(0, {}), set = BankSet(0, {});
  SetCount(bank, 5);
  SetCount(set, 5);
  SetBank(from, bank);
  SetBankSet(to, set);
  // Traced: the bank goes from 6 to 7 when the destination takes it. The source's empty set then
  // replaces the destination's set, whose count falls from 6 to 5, and that change drops the bank
  // again, back to 6. With the two assignments swapped, the bank would survive.
  Copy(to, from);
  EXPECT_EQ(Rec(to).bank, 0u);
  EXPECT_EQ(Rec(to).bank_set, 0u);
  EXPECT_EQ(Count(bank), 6) << "the source's reference only";
  EXPECT_EQ(Count(set), 5);
}

TEST_F(AnimRecordOpsTest, TheResetStartsTheDefaultClipOfTheBankOrTheBankSet) {
  struct Case {
    const char* name;
    bool use_set;
    bool segment;
    uint16_t started;  // kNoClipId: nothing is started
  };
  const Case cases[] = {
      {"bank: first id 100, default offset 3", false, true, 103},
      {"bank set: its default clip id", true, true, 101},
      {"a clip whose first entry has no segment", false, false, kNoClipId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both references of the previous round are cleared. A leftover set would otherwise stay
    // beside the next bank, since assigning a bank does not remove it.
    SetBank(character_, 0);
    SetBankSet(character_, 0);
    std::vector<uint32_t> clips;
    for (int i = 0; i < 4; ++i) clips.push_back(Clip({.frames = 20, .segment = c.segment}));
    const uint32_t bank = Bank(100, clips, 3);
    SetCount(bank, 5);
    if (c.use_set) {
      // The first place of the set is empty, so the search for clip 101 has to pass over it. The
      // clip is the second of the bank that starts at 100; the bank's own default would be 103, so
      // 101 shows that the set's choice wins.
      const uint32_t set = BankSet(101, {0, bank});
      SetCount(set, 5);
      SetBankSet(character_, set);
    } else {
      SetBank(character_, bank);
    }
    Reset();
    if (c.started == kNoClipId) {
      // The round before this one left the record bound to the tree's entry, so a free slot here
      // also means that the old binding is gone after the reset.
      EXPECT_EQ(Character().playback.entry_slot, kNoEntrySlot) << "nothing selected the record";
      continue;
    }
    ASSERT_EQ(Character().playback.entry_slot, Tree().entry_slot);
    const AnimNodeState& s = Leaf(0, 0);
    EXPECT_EQ(s.clip_id, c.started);
    EXPECT_EQ((s.flags & kNodePlaying) != 0, c.started != kNoClipId);
    EXPECT_EQ(s.phase, 0.0f);
    EXPECT_EQ(Tree().selected_record, 0u) << "the selection is handed back";
  }
}

TEST_F(AnimRecordOpsTest, TheResetStartsTheDefaultClipOfALoadedBankOrBankSet) {
  struct Case {
    const char* name;
    bool use_set;
    bool segment;
    uint16_t started;  // kNoClipId: nothing is started
  };
  const Case cases[] = {
      {"bank: first id 100, default offset 3", false, true, 103},
      {"bank set: its default clip id", true, true, 101},
      {"a clip whose first entry has no segment", false, false, kNoClipId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBank(character_, 0);
    SetBankSet(character_, 0);
    const LoadedBankDesc bank{100, std::vector<test::ClipDesc>(4, {.frames = 20, .segment = c.segment}), 3};
    // With a default clip id the loader's result is used as a bank set, without one as a bank. The
    // empty descriptor in front plays the part of the empty first place in the hand-built set.
    const uint32_t loaded = c.use_set ? LoadBanks({{}, bank}, 101) : LoadBanks({bank});
    ASSERT_NE(loaded, 0u);
    if (c.use_set) {
      SetBankSet(character_, loaded);
    } else {
      SetBank(character_, loaded);
    }
    // No count is preset for loaded data: it stands at 1 after loading, and the record's
    // assignment makes it 2.
    EXPECT_EQ(Count(loaded), 2) << "the registry's reference and the record's";
    Reset();
    if (c.started == kNoClipId) {
      EXPECT_EQ(Character().playback.entry_slot, kNoEntrySlot) << "nothing selected the record";
      continue;
    }
    ASSERT_EQ(Character().playback.entry_slot, Tree().entry_slot);
    const AnimNodeState& s = Leaf(0, 0);
    EXPECT_EQ(s.clip_id, c.started);
    EXPECT_NE(s.flags & kNodePlaying, 0);
    EXPECT_EQ(s.phase, 0.0f);
    EXPECT_EQ(Tree().selected_record, 0u) << "the selection is handed back";
  }
}

// A record given a loaded bank through the copy: the bank counted once more, and the reset starts
// the bank's default clip over the bind pose (identity skinning matrices for inverse binds that
// undo the bones' rest placement).
TEST_F(AnimRecordOpsTest, ARecordCopiedFromALoadedBankResetsToItsDefaultClipOverTheBindPose) {
  std::vector<test::BoneDesc> bones(2);
  bones[0].rest = {1, 2, 3};
  bones[0].inverse_bind[3] = {-1, -2, -3, 1};
  bones[1].parent = 0;
  bones[1].rest = {0, 0, 2};
  // Bone 1 rests at (1, 2, 3) + (0, 0, 2) = (1, 2, 5) in model space, so a translation by (-1, -2,
  // -5) cancels it exactly.
  bones[1].inverse_bind[3] = {-1, -2, -5, 1};
  BuildSkeleton(bones);  // before the archive: the node table is read from the fixture's directory
  // The palettes start as a doubled scale with an offset of 7, so the identity found later must
  // have been written by the reset.
  for (uint32_t i = 0; i < 2; ++i) SetPalette(i, {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {7, 7, 7, 1}}});

  const uint32_t bank = LoadBanks({{40, std::vector<test::ClipDesc>(3, {.frames = 30}), 2}});
  ASSERT_NE(bank, 0u);
  const uint32_t source = Create();
  SetBank(source, bank);
  // The character holds no bank set at this point, so taking over the source's empty set changes
  // nothing and the bank stays, unlike in the test where the destination had a set. The default
  // clip to expect is 40 + 2 = 42.
  Copy(character_, source);
  EXPECT_EQ(Rec(character_).bank, bank);
  EXPECT_EQ(Count(bank), 3) << "the registry's, the source's and the copy's";

  Reset();
  ASSERT_EQ(Character().playback.entry_slot, Tree().entry_slot);
  EXPECT_EQ(Leaf(0, 0).clip_id, 42);
  EXPECT_NE(Leaf(0, 0).flags & kNodePlaying, 0);
  for (uint32_t i = 0; i < 2; ++i) {
    const test::Mat got = Palette(i);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[r][c], test::kIdentityMat[r][c], 1e-6) << i << " " << r << c;
  }
  // The source lets go of its reference; the character's is its own, so the count falls from 3 to
  // 2 and not further.
  SetBank(source, 0);
  EXPECT_EQ(Count(bank), 2);
}

TEST_F(AnimRecordOpsTest, TheResetReturnsTheRecordToItsStartState) {
  AnimRecord& a = Character();
  a.rate = 3.0f;
  a.state_flags = 0xFF;
  a.motion_mode = 1;
  a.event_flags = a.state79 = a.state80 = 1;
  a.first_queued_event = 2;
  a.pending_time = 0.25f;
  a.last_update_tick = 9;
  a.skeleton_flags = 0xFF;
  a.root_velocity.y = 4.0f;
  GiveLinks(character_);
  a.id = 0x31;
  // The id list is a global that outlives this test. It is emptied first, so that 0x31 becomes its
  // first entry and can be read back at the start of its data.
  physics::IdList& ids = *physics::g_object_id_list;
  ids = physics::IdList{};
  ids.growth = 2.0f;
  ASSERT_TRUE(app::GrowVectorPush(physics::g_object_id_list.address(), 0x31));
  Reset();
  const AnimRecord& r = Character();
  EXPECT_EQ(r.rate, 1.0f);
  EXPECT_EQ(r.state_flags | r.motion_mode | r.event_flags | r.state80 | r.last_update_tick, 0);
  EXPECT_EQ(r.state79, 1) << "the second state byte is the reset's to keep";
  EXPECT_EQ(r.first_queued_event, 0xFFFF);
  EXPECT_EQ(r.pending_time, 0.0f);
  EXPECT_EQ(r.root_velocity.y, 0.0f);
  // From 0xFF only bit 3 is cleared, which gives 0xF7. The other skeleton flags survive a reset,
  // so callers cannot count on it to clear them.
  EXPECT_EQ(r.skeleton_flags, 0xF7);
  EXPECT_EQ(r.override_flags | r.override_targets | r.override_modes, 0u);
  EXPECT_EQ(r.id, 0u);
  EXPECT_EQ(uint32_t(ids.tagged), 1u) << "the id left the object id list";
  // The removal does not close the gap: the entry remains in place, no longer live, and is counted
  // in tagged. Code that walks the list has to test each entry and not rely on the count alone.
  EXPECT_FALSE(physics::IdListEntryLive(At<orvix::be<uint32_t>>(ids.data)));
  // Leaves the global list empty for the tests that run after this one in the same process.
  ids.count = 0;
  ids.tagged = 0;
  EXPECT_EQ(r.playback.entry_slot, kNoEntrySlot) << "no bank: no clip, the record stays unbound";
}

// The skinning matrices hold the bind pose in their stored form: transpose(inverse bind × model
// bind), the model bind composed down the skeleton from the bind rotations and positions.
TEST_F(AnimRecordOpsTest, TheResetWritesTheBindPoseIntoTheSkinningMatrices) {
  const float h = std::sqrt(0.5f);
  std::vector<test::BoneDesc> bones(3);
  bones[0].rest = {1, 2, 3};
  // Equal z and w parts make a quarter turn about z. It carries bone 1's offset (1, 0, 0) to (0,
  // 1, 0), so the model positions are (1, 2, 3), (1, 3, 3) and (1, 3, 5). Bone 2's inverse bind
  // undoes its position but not the turn, so its expected matrix is not simply the identity.
  bones[0].rotations[0] = {0, 0, h, h};
  bones[1].parent = 0;
  bones[1].rest = {1, 0, 0};
  bones[2].parent = 1;
  bones[2].rest = {0, 0, 2};
  bones[2].inverse_bind = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -3, -5, 1}}};
  BuildSkeleton(bones);
  for (uint32_t i = 0; i < 3; ++i) SetPalette(i, {});
  Reset();
  using D4 = std::array<std::array<double, 4>, 4>;
  auto product = [](const D4& a, const D4& b) {
    D4 p{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) p[r][c] += a[r][k] * b[k][c];
    return p;
  };
  const render::NodeTable& table = At<render::NodeTable>(table_);
  std::vector<D4> model(3);
  for (uint32_t i = 0; i < 3; ++i) {
    // The rotation is read from the built node table, at 64 bytes per matrix, while the position
    // comes from the bone description. The expected pose is then composed in double precision,
    // apart from the code under test.
    const math::Matrix44& rot = At<math::Matrix44>(table.matrices + 64 * i);
    D4 local{};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) local[r][c] = rot.m[r][c];
    for (int c = 0; c < 3; ++c) local[3][c] = bones[i].rest[c];
    local[3][3] = 1;
    // Vectors are rows here, so the local matrix stands left of the parent's. The parent's entry
    // must already be filled, which holds because each parent has a lower index than its child.
    model[i] = bones[i].parent == kBoneParentRoot ? local : product(local, model[bones[i].parent]);
    D4 inverse{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) inverse[r][c] = bones[i].inverse_bind[r][c];
    const D4 want = product(inverse, model[i]);
    // The indices are swapped in the comparison because the palette is stored transposed: the
    // translation, row 3 of the expected matrix, sits in column 3 of the palette.
    const test::Mat got = Palette(i);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c][r], want[r][c], 1e-5) << i << " " << r << c;
  }
  EXPECT_NEAR(Palette(2)[3][3], 1.0, 0.0);
}

TEST_F(AnimRecordOpsTest, TheModelResetsNeedARenderObjectAndNodes) {
  std::vector<test::BoneDesc> bones(2);
  bones[1].parent = 0;
  BuildSkeleton(bones);
  for (uint32_t i = 0; i < 2; ++i) SetPalette(i, {});
  At<render::NodeTable>(table_).node_count = 0;
  Reset();
  EXPECT_EQ(Palette(0)[0][0], 0.0f) << "a node count of 0 changes nothing";

  // The node count is restored so that the missing render object is the only thing left that can
  // stop the model part of the reset.
  At<render::NodeTable>(table_).node_count = 2;
  Object().render = 0;
  Object().type = objects::ObjectTypeBits::kAnimation;
  Character().id = 0x44;
  Character().rate = 2.0f;
  Reset();
  EXPECT_EQ(Palette(0)[0][0], 0.0f) << "no render object: the model is left as it is";
  EXPECT_EQ(Character().id, 0u) << "the rest of the reset still happens";
  EXPECT_EQ(Character().rate, 1.0f);
}

// Three mesh-set entries: entry 2's descriptor names entry 0 as its parent, whose product it
// overwrites; node matrices become the identity while the render object keeps its pose.
TEST_F(AnimRecordOpsTest, TheModelResetRestoresWeightsAndNodeMatrices) {
  const uint32_t set = render::MeshSetCreate(3, 1);
  ASSERT_NE(set, 0u);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t resource = Zeroed(sizeof(scene::MeshResource));
    // Only entry 2 names a parent, entry 0; the other two carry the marker for none.
    At<scene::MeshResource>(resource).aux_byte = i == 2 ? 0 : render::kNoNode;
    At<render::MeshPart>(render::MeshPartAddress(set, i)).resource = resource;
  }
  render::ObjectAssignMeshSet(render_, set);
  render::ObjectListPendingUpdate(render_, 3);
  render::ObjectListPendingUpdateB(render_, 3);
  ASSERT_NE(Render().pose, 0u);
  // The part matrices belong to the pose, so the pose has to exist before they can be sized to one
  // per mesh-set entry.
  render::PosePartMatricesResize(Render().pose, 3);
  ASSERT_EQ(Pose().part_slots, 3);
  ASSERT_NE(Pose().part_matrices, 0u);
  // Three different scales make each product traceable to the entry it was computed from.
  const uint8_t scales[] = {10, 20, 30};
  for (uint32_t i = 0; i < 3; ++i) {
    render::WeightEntry& e = At<render::WeightEntry>(Pose().part_weights + 4 * i);
    // Weights, products and matrices get values that differ from the expected results, so an entry
    // that the reset skips would fail the checks.
    e.weight = 1;
    e.weight_scale = scales[i];
    e.weight_product = 1;
    math::Matrix44& m = At<math::Matrix44>(Pose().part_matrices + 64 * i);
    for (auto& row : m.m)
      for (auto& v : row) v = 7.0f;
  }
  // Calls the model part alone, on the fixture's binding, so clip and record state play no role in
  // the result.
  GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimModelNodesReset), binding_);
  // Entry 0 alone would give 255 * 10 = 2550, but entry 2 also writes its 255 * 30 = 7650 to its
  // parent, entry 0. Entries are handled in rising order, or entry 0's own product would have
  // replaced it. Entry 1 has no such child and keeps 255 * 20 = 5100.
  const uint16_t products[] = {255 * 30, 255 * 20, 255 * 30};
  for (uint32_t i = 0; i < 3; ++i) {
    const render::WeightEntry& e = At<render::WeightEntry>(Pose().part_weights + 4 * i);
    EXPECT_EQ(e.weight, 255) << i;
    EXPECT_EQ(e.weight_product, products[i]) << i;
    const math::Matrix44& m = At<math::Matrix44>(Pose().part_matrices + 64 * i);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(float(m.m[r][c]), r == c ? 1.0f : 0.0f) << i;
  }
}

}  // namespace
}  // namespace tarn::characters
