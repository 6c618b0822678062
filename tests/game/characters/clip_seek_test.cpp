// Clips as chains of segment entries: seeking a cursor to a frame across entries and repeats,
// advancing it past entry ends, sampling the root of a clip at a time and the two root queries
// (displacement and turn between two times).
#include "game/characters/playback/clip_seek.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/transform_sampling.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/heap.h"
#include "game/objects/anim_sets.h"
#include "game/objects/game_object.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/track_set.h"
#include "tests/game/characters/clip_state_fixture.h"
#include "tests/support/data_archive_fixture.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::characters {
namespace {

using Tc = TransformChannelId;
using Vec = std::array<float, 3>;
using Rot = std::array<float, 4>;

constexpr uint8_t kEnd = objects::kAnimStepChainEnd;
// Hold makes this the first id of a bank with one clip, so kClipId + 1 is an id the bank does not
// hold.
constexpr uint16_t kClipId = 7;

// The segment is an address, with 0 for an entry that has none. The next field is an entry index:
// an entry that names itself is replayed up to its repeat count, and kEnd closes the chain.
struct EntryDesc {
  uint32_t segment;
  uint8_t repeat;
  uint8_t next;
};

// Chains, segments and cursors are built in the fixture's memory and named by address. A seek or
// advance takes its time through one shared float that it may rewrite, and it leaves its position
// in the cursor, so the tests check the return value, the cursor and the remaining time together.
// A cursor that has been sought may own a leaf playback, which the test frees.
class ClipSeekTest : public test::ClipStateTest {
 protected:
  void SetUp() override {
    ClipStateTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the routines are called through their registrations
  }
  // The length is taken as given and not summed from the entries. Tests use this to build a clip
  // of length zero, an endless one, and one that claims 30 frames but has a segment of 10.
  uint32_t Chain(const std::vector<EntryDesc>& entries, uint16_t length) {
    const uint32_t clip = Zeroed(uint32_t(sizeof(AnimChain) + sizeof(AnimChainEntry) * entries.size()));
    AnimChain& c = At<AnimChain>(clip);
    c.count = 1;
    c.length = length;
    c.entry_count = uint8_t(entries.size());
    c.next = objects::kAnimNoNextPart;
    for (uint32_t i = 0; i < entries.size(); ++i) {
      AnimChainEntry& e = At<AnimChainEntry>(AnimChainEntryAt(clip, i));
      e.repeat = entries[i].repeat;
      e.next_step = entries[i].next;
      e.resource = entries[i].segment;
    }
    return clip;
  }
  // A segment whose root moves along x by one unit a frame (and carries the extra channels).
  uint32_t RootSegment(uint16_t frames, std::initializer_list<Channel> extra = {}) {
    // The x curve has the value of the frame number, so the x position equals the time within the
    // segment and a displacement along x equals the time difference.
    std::vector<Channel> channels{{uint32_t(Tc::kTranslationX), DenseScalar(frames)}};
    channels.insert(channels.end(), extra.begin(), extra.end());
    const uint32_t track = Zeroed(AnimTrackSize(uint32_t(channels.size())));
    AnimTrack& t = At<AnimTrack>(track);
    t.kind = AnimTrackKind::kRoot;
    t.channel_count = uint8_t(channels.size());
    for (size_t j = 0; j < channels.size(); ++j) t.channels[j] = {channels[j].id, 0, channels[j].curve};
    return Segment(frames, {track});
  }
  // Each quaternion becomes four words in the order x, y, z, w. The dense kind takes one
  // quaternion for each frame, while the constant kind is used with a single one.
  uint32_t Quats(const std::vector<Rot>& frames, CurveTrackKind kind = CurveTrackKind::kDenseQuat) {
    std::vector<uint32_t> words;
    for (const Rot& q : frames) {
      for (const float v : q) words.push_back(Bits(v));
    }
    return Track(kind, words);
  }

  uint32_t NewCursor() {
    const uint32_t cursor = Zeroed(sizeof(AnimClipCursor));
    // Zero is a valid entry index, so a cursor that was merely zeroed would seem to stand on entry
    // 0 already.
    At<AnimClipCursor>(cursor).chain_entry = kNoChainEntry;
    return cursor;
  }
  AnimClipCursor& C(uint32_t cursor) { return At<AnimClipCursor>(cursor); }
  // The cursor must have a leaf playback, as this follows its address without a check.
  float LeafTime(uint32_t cursor) { return At<AnimLeafPlayback>(C(cursor).leaf_playback).time; }
  // The result is 1 when the time falls inside an entry and 0 when the chain cannot reach it.
  // Afterwards the shared float holds the time that remains in the entry where the walk stopped.
  uint8_t Seek(uint32_t clip, uint32_t cursor, float t) {
    At<be<float>>(Time()) = t;
    return AnimClipSeek(clip, record_, cursor, Time(), 0, 0, 0, 0, 0);
  }
  // Mode 0 moves the cursor on by t, while mode 1 restarts the clip at t.
  uint8_t Advance(uint32_t clip, uint32_t cursor, float t, uint32_t mode) {
    At<be<float>>(Time()) = t;
    return uint8_t(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimClipAdvance), clip, record_, cursor, Time(), mode, 0u));
  }
  // Seek, Advance and TimeLeft share this one float, so TimeLeft has to be read before the next
  // Seek or Advance overwrites it.
  uint32_t Time() {
    if (time_ == 0) time_ = Zeroed(4);
    return time_;
  }
  float TimeLeft() { return At<be<float>>(Time()); }

  struct Pose {
    Vec position;
    Rot rotation;
  };
  // Position takes the first 12 bytes of the block and rotation the next 16. The fill of 9 exposes
  // any float the routine does not write. The block is kept between calls so that repeated samples
  // do not change the heap use the tests measure.
  Pose RootAt(uint32_t clip, float t) {
    if (out_ == 0) out_ = Zeroed(32);
    const uint32_t out = out_;
    for (uint32_t k = 0; k < 8; ++k) At<be<float>>(out + 4 * k) = 9.0f;
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimClipRootSample), clip, record_, t, out, out + 12);
    Pose p;
    for (int k = 0; k < 3; ++k) p.position[k] = At<be<float>>(out + 4 * k);
    for (int k = 0; k < 4; ++k) p.rotation[k] = At<be<float>>(out + 12 + 4 * k);
    return p;
  }

  // The character's bank holds clip as kClipId.
  void Hold(uint32_t clip) {
    // The extra 4 bytes hold the single part slot, so only kClipId resolves to a clip.
    const uint32_t bank = Zeroed(sizeof(objects::AnimSequence) + 4);
    At<objects::AnimSequence>(bank).base_index = kClipId;
    At<objects::AnimSequence>(bank).part_count = 1;
    At<be<uint32_t>>(objects::AnimSequencePartSlot(bank, 0)) = clip;
    At<AnimRecord>(character_).bank = bank;
  }
  // The object placed with its axes turned by a quarter turn about z.
  void TurnObject() {
    const uint32_t m = Zeroed(sizeof(math::Matrix44));
    // The object's x axis points along world y and its y axis along world -x. The position {5, 6,
    // 7} must not show up in a displacement, which is a difference and not a point.
    math::Store(At<math::Matrix44>(m), math::Mat4f{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}});
    objects::GameObject& o = At<objects::GameObject>(object_);
    o.type = objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform;
    o.transform = m;
  }
  void Displacement(uint32_t out, uint32_t id, uint32_t local, float t1, float t2) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimClipRootDisplacement), out, character_, object_, id, local, t1, t2);
  }
  void Turn(uint32_t out, uint32_t id, float t1, float t2) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimClipRootTurn), out, character_, object_, id, t1, t2);
  }
  Vec Query3(uint32_t out) { return {At<be<float>>(out), At<be<float>>(out + 4), At<be<float>>(out + 8)}; }

  // The summary record is allocated once, at the first reading, so that it counts in this reading
  // and in later ones alike.
  uint32_t UsedBytes() {
    if (summary_ == 0) summary_ = Zeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  uint32_t time_ = 0, out_ = 0, summary_ = 0;
};

void ExpectNear(const Vec& a, const Vec& b, float tolerance = 1e-5f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << k;
}

// A pass through an entry uses up its frame count less one, but adds the whole count to
// frames_passed. At time 6.0 the five-frame entry uses 4, which leaves 2.0 in entry 1 with 5
// frames passed. At 11.0 two passes use 8, leaving 3.0 with 10 frames passed.
TEST_F(ClipSeekTest, SeekWalksTheChainAcrossEntriesAndRepeats) {
  const uint32_t five = Segment(5, {}), three = Segment(3, {});
  // Entry 0 plays three times (it names itself), then entry 1 once.
  const uint32_t repeating = Chain({{five, 3, 0}, {three, 1, kEnd}}, 15);
  const uint32_t chained = Chain({{five, 1, 1}, {three, 1, kEnd}}, 8);
  // The cursor and the reduced time are checked for failed seeks too. Time 9.0 uses 4 and then 2,
  // so 3.0 is left over and the cursor stays on entry 1. Time 15.0 uses three passes of 4, which
  // also leaves 3.0, with all three repeats counted.
  struct Case {
    const char* name;
    uint32_t clip;
    float time;
    uint8_t result;
    uint8_t entry, repeats;
    uint16_t frames_passed;
    float reduced;
  } cases[] = {
      {"inside entry 0", chained, 2.0f, 1, 0, 0, 0, 2.0f},
      {"on into entry 1", chained, 6.0f, 1, 1, 0, 5, 2.0f},
      {"past the end of the chain", chained, 9.0f, 0, 1, 0, 8, 3.0f},
      {"first pass", repeating, 3.0f, 1, 0, 0, 0, 3.0f},
      {"third pass", repeating, 11.0f, 1, 0, 2, 10, 3.0f},
      {"a fourth pass exhausts the repeats", repeating, 15.0f, 0, 0, 3, 15, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t cursor = NewCursor();
    EXPECT_EQ(Seek(c.clip, cursor, c.time), c.result);
    EXPECT_EQ(C(cursor).chain_entry, c.entry);
    EXPECT_EQ(C(cursor).repeat_count, c.repeats);
    EXPECT_EQ(C(cursor).frames_passed, c.frames_passed);
    EXPECT_EQ(TimeLeft(), c.reduced);
    // Even a seek that returns 0 leaves a leaf playback here, so it has to be freed in every case.
    ASSERT_NE(C(cursor).leaf_playback, 0u);
    if (c.result == 1) {
      EXPECT_EQ(LeafTime(cursor), c.reduced);
    }
    AnimLeafPlaybackFree(C(cursor).leaf_playback);
  }
}

TEST_F(ClipSeekTest, SeekLeavesTheCursorOfAnEmptyClipAndEndsACycleThatUsesUpNoTime) {
  const uint32_t five = Segment(5, {});
  for (const uint32_t empty : {Chain({}, 5), Chain({{five, 1, kEnd}}, 0)}) {
    const uint32_t cursor = NewCursor();
    // The 9 is a marker: a seek that reset the cursor before finding the clip empty would wipe it.
    C(cursor).repeat_count = 9;
    EXPECT_EQ(Seek(empty, cursor, 1.0f), 0);
    EXPECT_EQ(C(cursor).chain_entry, kNoChainEntry);
    EXPECT_EQ(C(cursor).repeat_count, 9);
    EXPECT_EQ(C(cursor).leaf_playback, 0u);
  }
  // Two entries naming each other: an endless time is never used up.
  const uint32_t cycle = Chain({{five, 1, 1}, {five, 1, 0}}, kEndlessClip);
  const uint32_t cursor = NewCursor();
  // Infinity less any finite entry length is still infinity, so the remaining time cannot end this
  // walk. The seek has to stop by itself and report failure.
  EXPECT_EQ(Seek(cycle, cursor, std::numeric_limits<float>::infinity()), 0);
  // An entry without a segment ends the seek too.
  EXPECT_EQ(Seek(Chain({{five, 1, 1}, {0, 1, kEnd}}, 10), NewCursor(), 7.0f), 0);
  AnimLeafPlaybackFree(C(cursor).leaf_playback);
}

TEST_F(ClipSeekTest, AdvanceMovesOnAlongTheChainAndRestartsWithoutWalkingIt) {
  const uint32_t five = Segment(5, {}), three = Segment(3, {});
  const uint32_t chained = Chain({{five, 1, 1}, {three, 1, kEnd}}, 8);
  const uint32_t cursor = NewCursor();
  // A segment of five frames ends at time 4, so from 3.0 the first step stays inside it and the
  // second one overruns by 1.5.
  ASSERT_EQ(Seek(chained, cursor, 3.0f), 1);
  EXPECT_EQ(Advance(chained, cursor, 0.5f, 0), 1);
  EXPECT_EQ(LeafTime(cursor), 3.5f);
  // 0.5 to the end of entry 0, the other 1.5 into entry 1.
  EXPECT_EQ(Advance(chained, cursor, 2.0f, 0), 1);
  EXPECT_EQ(C(cursor).chain_entry, 1);
  EXPECT_EQ(LeafTime(cursor), 1.5f) << "the overshoot is played once";
  EXPECT_EQ(TimeLeft(), 2.0f) << "the step is left as given";
  // 1.5 + 1.0 passes 2, the end of the three-frame segment, and no entry follows.
  EXPECT_EQ(Advance(chained, cursor, 1.0f, 0), 0) << "past the chain's end";
  EXPECT_EQ(C(cursor).chain_entry, 1);

  // Restart mode on entry 0 sets the time in entry 0's segment, even one past its end.
  const uint32_t single = Chain({{five, 1, 1}, {three, 1, kEnd}}, 8);
  const uint32_t other = NewCursor();
  ASSERT_EQ(Seek(single, other, 1.0f), 1);
  // A restart takes the time as a position and not as a step: from 1.0 the result is 2.0 and not
  // 3.0.
  EXPECT_EQ(Advance(single, other, 2.0f, 1), 1);
  EXPECT_EQ(LeafTime(other), 2.0f);
  // A seek to 6.0 would land in entry 1 at 2.0. The restart stays with entry 0, whose segment ends
  // at 4, and reports failure.
  EXPECT_EQ(Advance(single, other, 6.0f, 1), 0);
  EXPECT_EQ(C(other).chain_entry, 0) << "no walk";
  // From entry 1 a restart seeks from the chain's start.
  EXPECT_EQ(Advance(chained, cursor, 2.0f, 1), 1);
  EXPECT_EQ(C(cursor).chain_entry, 0);
  EXPECT_EQ(LeafTime(cursor), 2.0f);
  AnimLeafPlaybackFree(C(cursor).leaf_playback);
  AnimLeafPlaybackFree(C(other).leaf_playback);
}

TEST_F(ClipSeekTest, AdvanceReplaysASelfRepeatingEntryUntilItsRepeatsRunOut) {
  const uint32_t five = Segment(5, {});
  const uint32_t twice = Chain({{five, 2, 0}}, 10);
  const uint32_t cursor = NewCursor();
  ASSERT_EQ(Seek(twice, cursor, 3.0f), 1);
  // 3.0 + 2.0 is one past the segment's end at 4. The entry names itself and has a pass left, so
  // the extra frame is played from its start.
  EXPECT_EQ(Advance(twice, cursor, 2.0f, 0), 1);
  EXPECT_EQ(C(cursor).repeat_count, 1);
  EXPECT_EQ(LeafTime(cursor), 1.0f) << "replayed from its start by the one frame left over";
  EXPECT_EQ(Advance(twice, cursor, 4.0f, 0), 0) << "the second overrun";
  EXPECT_EQ(C(cursor).repeat_count, 2);
  // 1.0 + 4.0 overruns by one again, but both passes are used. On this failure the shared float
  // holds the unused time, whereas a successful advance across entries leaves the step as it was.
  EXPECT_EQ(TimeLeft(), 1.0f);
  AnimLeafPlaybackFree(C(cursor).leaf_playback);
}

TEST_F(ClipSeekTest, RootSampleSeeksClampsAndChoosesTheRotation) {
  const float h = std::sqrt(0.5f);
  const uint32_t plain = RootSegment(10);
  const uint32_t turned = RootSegment(10, {{uint32_t(Tc::kRotation), Quats({{0, 0, h, h}}, CurveTrackKind::kConstQuat)}});
  const uint32_t rootless = Segment(10, {NodeTrack(AnimTrackKind::kBone, {})});
  // A root track without a rotation gives w = -1 here, although AnimNodeTracksSample gives +1 for
  // translation channels alone. A segment without a root track and a failed seek both give the
  // identity with w = +1, so the sign tells these cases apart. The second entry is reached at 12.0
  // because the first uses 9, which leaves 3. The failed seek has a stated length of 30, so 25 is
  // not clamped, yet its single segment runs out long before.
  struct Case {
    const char* name;
    uint32_t clip;
    float time;
    Pose expected;
  } cases[] = {
      {"position only: the rotation of zero angles", Chain({{plain, 1, kEnd}}, 10), 4.5f, {{4.5f, 0, 0}, {0, 0, 0, -1}}},
      {"a rotation channel", Chain({{turned, 1, kEnd}}, 10), 2.0f, {{2, 0, 0}, {0, 0, h, h}}},
      {"clamped below the total", Chain({{plain, 1, kEnd}}, 10), 20.0f,
       {{10.0f - kClipRootSampleMargin, 0, 0}, {0, 0, 0, -1}}},
      {"in the second entry", Chain({{plain, 1, 1}, {plain, 1, kEnd}}, 20), 12.0f, {{3, 0, 0}, {0, 0, 0, -1}}},
      {"no root track set", Chain({{rootless, 1, kEnd}}, 10), 2.0f, {{0, 0, 0}, {0, 0, 0, 1}}},
      {"a failed seek", Chain({{plain, 1, kEnd}}, 30), 25.0f, {{0, 0, 0}, {0, 0, 0, 1}}},
  };
  // This first call allocates the output block that RootAt keeps. Without it, the block would
  // count as memory lost by the samples measured below.
  RootAt(cases[0].clip, 0.0f);
  const uint32_t used = UsedBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pose p = RootAt(c.clip, c.time);
    ExpectNear(p.position, c.expected.position, 1e-4f);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.rotation[k], c.expected.rotation[k], 1e-6f) << k;
  }
  // The loop includes a failed seek and a segment without a root track, so those paths must
  // release their playback as well.
  EXPECT_EQ(UsedBytes(), used) << "each sample frees its leaf playback";
}

TEST_F(ClipSeekTest, RootQueriesMeasureBetweenTwoTimes) {
  const float h = std::sqrt(0.5f);
  std::vector<Rot> quats;
  // A quaternion holds half the angle, so 0.05 a frame here means a turn of 0.1 radians a frame
  // about z.
  for (int f = 0; f < 10; ++f) quats.push_back({0, 0, std::sin(0.05f * float(f)), std::cos(0.05f * float(f))});
  const uint32_t facing_y = RootSegment(10, {{uint32_t(Tc::kRotation), Quats({{0, 0, h, h}}, CurveTrackKind::kConstQuat)}});
  const uint32_t turning = RootSegment(10, {{uint32_t(Tc::kRotation), Quats(quats)}});
  const uint32_t out = Zeroed(12);

  Hold(Chain({{facing_y, 1, kEnd}}, 10));
  TurnObject();
  // The root moves three units along x between the times 2 and 5. Both results below express this
  // same movement in different axes.
  Displacement(out, kClipId, 1, 2.0f, 5.0f);
  ExpectNear(Query3(out), {0, -3, 0});  // x in the world is -y in a root facing y
  // The root's own result {0, -3, 0} goes through the object's axes: -3 times its y axis {-1, 0,
  // 0} gives {3, 0, 0}. The object's position plays no part.
  Displacement(out, kClipId, 0, 2.0f, 5.0f);
  ExpectNear(Query3(out), {3, 0, 0});  // back through the object's turned axes
  // The output still holds {3, 0, 0} from the call before, so this shows that an unknown clip
  // writes zeros and does not just return.
  Displacement(out, kClipId + 1, 1, 2.0f, 5.0f);
  ExpectNear(Query3(out), {0, 0, 0});  // a clip the bank does not hold

  // Holding another clip gives the character a new bank under the same id, so the turn queries
  // below read the turning root.
  Hold(Chain({{turning, 1, kEnd}}, 10));
  Turn(out, kClipId, 1.0f, 4.0f);
  // Three frames of 0.1 radians each, given as an angle for each axis.
  ExpectNear(Query3(out), {0, 0, 0.3f});
  Turn(out, kClipId, 3.0f, 3.0f);
  ExpectNear(Query3(out), {0, 0, 0});
  Turn(out, kClipId + 1, 1.0f, 4.0f);
  ExpectNear(Query3(out), {0, 0, 0});
}

// The same on a segment as the tool writes it and the track-set loader reads it: a root that moves
// along x and turns about z, played twice by a self-repeating entry.
class LoadedClipSeekTest : public test::DataArchiveTest {
 protected:
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  // The track set is written to an archive and brought in through the registry. The load handler
  // is registered before the resource is acquired, and the slot is read after the pending loads
  // have run. A result of 0 means that one of the steps failed.
  uint32_t LoadSegment(const tools::TrackSetDesc& d) {
    tools::DataArchiveWriter w;
    const tools::MaterialStream s = tools::WriteTrackSet(d);
    w.Add(0x100, tools::kTrackSetTypeCode, s.words, s.bytes);
    if (!Open(w)) return 0;
    // The handler table is a field of the registry record, so its address is the registry's
    // address plus the field's offset.
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    if (!core::ResourceHandlerRegister(loads, objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad))) return 0;
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), 0x100, 2, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return At<be<uint32_t>>(slot);
  }
};

TEST_F(LoadedClipSeekTest, ALoadedSegmentSeeksAndSamplesItsRootAcrossRepeats) {
  tools::TrackSetDesc d;
  d.header_value = 11;  // frames 0 to 10
  // As a half angle, 0.25 makes the whole segment turn the root by 0.5 radians.
  const float s = std::sin(0.25f), c = std::cos(0.25f);
  d.groups = {{1,
               AnimTrackKind::kRoot,
               {{uint32_t(Tc::kTranslationX), tools::LinearScalarTrack({{0, 0}, {10, 10}}), {}},
                {uint32_t(Tc::kRotation), tools::KeyedPackedQuatTrack({{0, {0, 0, 0, 1}}, {10, {0, 0, s, c}}}), {}}},
               {}}};
  const uint32_t segment = LoadSegment(d);
  ASSERT_NE(segment, 0u);
  const uint32_t clip = Zeroed(uint32_t(sizeof(AnimChain) + sizeof(AnimChainEntry)));
  At<AnimChain>(clip).entry_count = 1;
  // Two passes of 11 frames make up the stated length, although each pass uses only 10 of the
  // time.
  At<AnimChain>(clip).length = 22;
  AnimChainEntry& e = At<AnimChainEntry>(AnimChainEntryAt(clip, 0));
  e.repeat = 2;
  e.next_step = 0;
  e.resource = segment;

  // The sampler takes an evaluation record, which has to be bound to a binding with a game object
  // first. A zeroed object is enough for sampling the root.
  const uint32_t binding = Zeroed(sizeof(AnimBinding));
  At<AnimBinding>(binding).game_object = Zeroed(sizeof(objects::GameObject));
  const uint32_t record = Zeroed(sizeof(CharacterEvalRecord));
  CharacterEvalBind(record, binding);
  const uint32_t out = Zeroed(32);
  // Time 13.0 is past the first pass, which uses 10, so the second pass is sampled at 3.0: x is 3
  // and the turn is three tenths of the segment's. In the same way 19.5 becomes 9.5.
  struct Case {
    float time;
    float x;
    float turn;  // about z, as a fraction of the segment's
  } cases[] = {{4.0f, 4.0f, 0.4f}, {13.0f, 3.0f, 0.3f}, {19.5f, 9.5f, 0.95f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.time);
    AnimClipRootSample(clip, record, k.time, out, out + 12);
    EXPECT_NEAR(float(At<be<float>>(out)), k.x, 1e-4f);
    // The rotation starts at byte 12, so these offsets pick its z and w, which suffice for a turn
    // about z. The looser tolerance leaves room for the packed keys and for the interpolation
    // between them.
    EXPECT_NEAR(float(At<be<float>>(out + 12 + 8)), std::sin(0.25f * k.turn), 2e-3f);
    EXPECT_NEAR(float(At<be<float>>(out + 12 + 12)), std::cos(0.25f * k.turn), 2e-3f);
  }
}

}  // namespace
}  // namespace tarn::characters
