// Sequence parts (0x474) and sequences (0x462) written by the level-record writer and built by the
// registry: activation by the world's loaded sections with the clips counted by the registry, the
// measured length along the step chain, refreshes, holes, and refusals of blocks too short for
// their counts.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_controller.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/anim_sets.h"
#include "game/objects/creation/anim_sequences.h"
#include "game/objects/creation/track_set.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/anim_records/anim_record_writer.h"
#include "tools/level_records/anim_sequence_records.h"

namespace tarn::objects {

// The clips of these tests: 16 bytes with the block's u16 as their length at +2.
uint32_t TestClipLoad(uint32_t element, uint32_t) {
  // The registry passes the clip's directory element and keeps the returned address as the loaded
  // object. A return of 0 means that the clip could not be loaded.
  const uint32_t dir = *core::g_object_directory;
  {
    // The fetch writes the block's length to a guest address, hence the local on the guest stack.
    // The length itself is not used; the fetch has to succeed before the stream is opened on the
    // directory.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) return 0;
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  const uint16_t clip_length = s.U16();
  s.Commit();
  // The first two bytes stay 0 for the reference count that Count reads, which is why the clip's
  // length goes in at +2.
  const uint32_t clip = core::NewLockedZeroed(16);
  core::GuestRef<be<uint16_t>>(clip + 2) = clip_length;
  return clip;
}
TARN_GUEST_FUNCTION(TestClipLoad);

namespace {

using tools::kNoStreamId;

// The clips are filed under the track set type but built by TestClipLoad, so a measured length
// depends on nothing but the u16 written in Open.
constexpr uint16_t kClipType = kTrackSetKind;
constexpr uint32_t kPartId = 0x100;
constexpr uint32_t kSequenceId = 0x180;
constexpr uint32_t kClipA = 0x200;  // length 10
constexpr uint32_t kClipB = 0x201;  // length 7
constexpr uint32_t kNotAClip = 0x202;  // a blob

// Opens an archive of clips, parts and sequences with the real part and sequence handlers and a
// stand-alone clip loader, then acquires records and reads what was built. SetUp installs a world
// controller that counts as loaded, since activation depends on it. An archive is opened once per
// SetUp, so a test that loads several parts calls SetUpArchive between them, after which earlier
// guest addresses are stale.
class AnimSequenceLoadTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    controller_ = NewSlot();
    world_ = core::NewLockedZeroed(sizeof(app::WorldController));
    *app::kWorldController = world_;
    SetWorldLoaded(true);
  }
  void TearDown() override {
    *app::kWorldController = 0;
    DataArchiveTest::TearDown();
  }
  // A fresh archive and registry for the next case of a table.
  void SetUpArchive() {
    TearDown();
    SetUp();
  }
  // The world count is what a refresh goes by when it decides whether a part's sections are
  // loaded. Changing it has no effect on a part until that part is refreshed.
  void SetWorldLoaded(bool loaded) { At<app::WorldController>(world_).world_count = loaded ? 1 : 0; }
  void Open(tools::DataArchiveWriter& w) {
    // Both clips go into every archive, so a test's steps can name them without adding them.
    for (const auto& [id, length] : {std::pair{kClipA, uint16_t(10)}, std::pair{kClipB, uint16_t(7)}}) {
      tools::MaterialStream c;
      c.U16(length);
      w.Add(id, kClipType, c.words, c.bytes);
    }
    // The blob's bytes 0 and 9 would pass for a clip of length 9 in big-endian order, so only its
    // type can tell it from a clip.
    w.Add(kNotAClip, test::kBlobType, {}, std::vector<uint8_t>{0, 9});
    ASSERT_TRUE(DataArchiveTest::Open(w));
    RegisterHandlers();
    // Handler tables are passed by guest address, so each is the registry's address plus the
    // field's offset.
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    const uint32_t acquires = registry() + uint32_t(offsetof(core::ResourceRegistry, acquire_handlers));
    // A load handler builds an object the first time its id is acquired. An acquire handler runs
    // when the object is already built, which is how a refresh is reached.
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(acquires, kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceRefresh)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kAnimSequenceType, TARN_GUEST_ADDRESS(AnimSequenceSetLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(acquires, kAnimSequenceType, TARN_GUEST_ADDRESS(AnimSequenceSetRefresh)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kClipType, TARN_GUEST_ADDRESS(TestClipLoad)));
  }
  uint32_t Acquire(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, 2, 0, slot) != 1) return 0;
    // Loading one record can queue others, as a sequence asks for parts and a part for clips, so a
    // single pass may not finish the work. Eight passes leave room beyond those three levels.
    for (int i = 0; i < 8; ++i) core::RegistryRunPending(registry());
    return Slot(slot);
  }
  uint32_t LoadPart(const tools::AnimSequencePartDesc& d) {
    tools::DataArchiveWriter w;
    const tools::MaterialStream s = tools::WriteAnimSequencePart(d);
    w.Add(kPartId, tools::kAnimSequencePartTypeCode, s.words, s.bytes);
    Open(w);
    return Acquire(kPartId);
  }
  AnimSequencePart& P(uint32_t part) { return At<AnimSequencePart>(part); }
  AnimPartEntry& Step(uint32_t part, uint32_t i) { return At<AnimPartEntry>(AnimPartEntryAt(part, i)); }
  // Parts and clips alike start with their u16 reference count, so one accessor serves both.
  uint16_t Count(uint32_t record) { return At<be<uint16_t>>(record); }

  uint32_t controller_ = 0;
  uint32_t world_ = 0;
};

TEST_F(AnimSequenceLoadTest, APartStoresItsHeaderAndStepsAndMeasuresItsChainOnceItsClipsAreIn) {
  tools::AnimSequencePartDesc d;
  d.header_byte = 3;
  d.mask1 = 0x10;
  // A step gives its clip, repeat count, frame rate and next step. Step 0 leads to step 1, whose
  // next index of 255 is past the steps and ends the chain.
  d.steps = {{kClipA, 2, 0x55, 1}, {kClipB, 3, 0x66, 255}};
  const uint32_t part = LoadPart(d);
  ASSERT_NE(part, 0u);
  EXPECT_EQ(P(part).entry_count, 2);
  EXPECT_EQ(P(part).next, 3) << "the header byte is kept at +5";
  EXPECT_EQ(P(part).flags, kAnimPartActive);
  EXPECT_EQ(uint32_t(P(part).section_mask[0]), 0u);
  EXPECT_EQ(uint32_t(P(part).section_mask[1]), 0x10u);
  EXPECT_EQ(Step(part, 0).frames_per_second, 0x55);
  EXPECT_EQ(uint32_t(Step(part, 1).clip_id), kClipB);
  ASSERT_NE(Step(part, 0).resource, 0u);
  ASSERT_NE(Step(part, 1).resource, 0u);
  EXPECT_EQ(Count(Step(part, 0).resource), 1) << "one counted reference per clip";
  // Each step adds its repeat count times its clip's length, here 20 + 21 = 41.
  EXPECT_EQ(P(part).length, 2 * 10 + 3 * 7);
}

// A step whose id names a record of another kind has no clip (logged): before, the record was taken
// as a clip, its words read as frame counts and tracks.
TEST_F(AnimSequenceLoadTest, AStepWhoseIdIsNoClipHasNone) {
  tools::AnimSequencePartDesc d;
  d.mask1 = 0x10;
  d.steps = {{kNotAClip, 2, 0x55, 1}, {kClipB, 3, 0x66, 255}};
  orvix::test::LogCapture log;
  const uint32_t part = LoadPart(d);
  ASSERT_NE(part, 0u);
  EXPECT_EQ(Step(part, 0).resource, 0u);
  // The failed step does not stop the ones after it: step 1 still gets its clip.
  EXPECT_NE(Step(part, 1).resource, 0u);
  EXPECT_EQ(log.Count("not acquired"), 1u);
  EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), kNotAClip))).object, 0u) << "the blob is not built for it";
}

TEST_F(AnimSequenceLoadTest, TheMeasuredLengthFollowsTheChain) {
  // Every chain starts at step 0. In the third case, index 2 is past two steps, so only 1 × 10 is
  // counted. In the fourth, step 1 is never reached and 4 × 10 remains. In the last, the step
  // without a clip adds 0 but still leads on to 2 × 7 = 14.
  const struct {
    const char* name;
    std::vector<tools::AnimSequencePartStepDesc> steps;
    uint16_t length;
  } cases[] = {
      {"a chain 0 -> 1 -> 0 is endless", {{kClipA, 1, 0, 1}, {kClipB, 1, 0, 0}}, kAnimEndlessLength},
      {"a repeat count of 0 is endless", {{kClipA, 1, 0, 1}, {kClipB, 0, 0, 255}}, kAnimEndlessLength},
      {"a next index past the steps ends the chain", {{kClipA, 1, 0, 2}, {kClipB, 1, 0, 255}}, 10},
      {"steps off the chain add nothing", {{kClipA, 4, 0, 255}, {kClipB, 9, 0, 255}}, 40},
      {"a step without a clip adds nothing", {{kNoStreamId, 5, 0, 1}, {kClipB, 2, 0, 255}}, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpArchive();
    tools::AnimSequencePartDesc d;
    // A mask must meet a loaded section, or the part would stay inactive with a length of 0
    // whatever its steps are.
    d.mask0 = 1;
    d.steps = c.steps;
    const uint32_t part = LoadPart(d);
    ASSERT_NE(part, 0u);
    EXPECT_EQ(P(part).length, c.length);
  }
}

TEST_F(AnimSequenceLoadTest, ActivationFollowsTheLoadedSectionsAndARepeatedRefreshAcquiresNothing) {
  tools::AnimSequencePartDesc none;
  // Neither mask is set, so the part is built but never asks for its clip, even with a world
  // loaded.
  none.steps = {{kClipA, 1, 0, 255}};
  const uint32_t idle = LoadPart(none);
  ASSERT_NE(idle, 0u);
  EXPECT_EQ(P(idle).flags, 0) << "masks of 0 meet no section";
  EXPECT_EQ(Step(idle, 0).resource, 0u);
  EXPECT_EQ(P(idle).length, 0);

  SetUpArchive();
  tools::AnimSequencePartDesc empty;
  empty.mask0 = 1;
  const uint32_t zero = LoadPart(empty);
  ASSERT_NE(zero, 0u);
  EXPECT_EQ(P(zero).flags, kAnimPartActive);
  EXPECT_EQ(P(zero).length, 0) << "no steps: nothing measures it";

  SetUpArchive();
  tools::AnimSequencePartDesc d;
  d.mask0 = 1;
  d.steps = {{kClipA, 1, 0, 255}};
  const uint32_t part = LoadPart(d);
  ASSERT_NE(part, 0u);
  const uint32_t clip = Step(part, 0).resource;
  ASSERT_NE(clip, 0u);
  // The second acquisition uses a slot of its own but must return the same object, so it goes
  // through the refresh and not the loader.
  EXPECT_EQ(Acquire(kPartId), part) << "acquired again: refreshed, sections unchanged";
  EXPECT_EQ(Step(part, 0).resource, clip);
  // The count would be 2 if the refresh had asked for the clip again without giving up the first
  // reference.
  EXPECT_EQ(Count(clip), 1) << "no second acquisition";

  SetWorldLoaded(false);
  // The refresh is called directly, so only the change of sections can account for the part going
  // inactive and dropping its clip.
  AnimSequenceRefresh(part, 0);
  EXPECT_EQ(P(part).flags, 0);
  EXPECT_EQ(Step(part, 0).resource, 0u) << "the clip is released";

  SetWorldLoaded(true);
  AnimSequenceRefresh(part, 0);
  // The refresh only queues the clip. The step's resource and the measured length are there once
  // the pending work has run.
  for (int i = 0; i < 8; ++i) core::RegistryRunPending(registry());
  EXPECT_EQ(P(part).flags, kAnimPartActive);
  ASSERT_NE(Step(part, 0).resource, 0u);
  EXPECT_EQ(P(part).length, 10) << "measured again after the new acquisition";
}

TEST_F(AnimSequenceLoadTest, ASequenceHoldsItsPartsLeavesHolesAndRefreshesEachPart) {
  tools::DataArchiveWriter w;
  tools::AnimSequencePartDesc d;
  d.mask0 = 1;
  d.steps = {{kClipA, 1, 0, 255}};
  const tools::MaterialStream ps = tools::WriteAnimSequencePart(d);
  w.Add(kPartId, tools::kAnimSequencePartTypeCode, ps.words, ps.bytes);
  tools::AnimSequenceDesc q;
  q.header_byte = 9;
  q.value = 0x1234;
  // The second part has no id. It must still take up a slot so that the indices of the parts stay
  // as written.
  q.part_ids = {kPartId, kNoStreamId};
  const tools::MaterialStream qs = tools::WriteAnimSequence(q);
  w.Add(kSequenceId, tools::kAnimSequenceTypeCode, qs.words, qs.bytes);
  Open(w);
  const uint32_t seq = Acquire(kSequenceId);
  ASSERT_NE(seq, 0u);
  const AnimSequence& s = At<AnimSequence>(seq);
  EXPECT_EQ(s.part_count, 2);
  // The record's value becomes base_index and its header byte default_part; the distinct numbers
  // would show a swap.
  EXPECT_EQ(s.base_index, 0x1234);
  EXPECT_EQ(s.default_part, 9);
  const uint32_t part = At<be<uint32_t>>(AnimSequencePartSlot(seq, 0));
  ASSERT_NE(part, 0u);
  // The single reference belongs to the sequence's slot, as the test does not acquire the part
  // itself.
  EXPECT_EQ(Count(part), 1);
  EXPECT_EQ(At<be<uint32_t>>(AnimSequencePartSlot(seq, 1)), 0u) << "no id: a hole";

  SetWorldLoaded(false);
  // Acquiring the built sequence again runs its refresh with no section loaded. That refresh must
  // pass on to the part, which then loses its active flag and its clip.
  EXPECT_EQ(Acquire(kSequenceId), seq) << "the refresh reaches the part and skips the hole";
  EXPECT_EQ(P(part).flags, 0);
  EXPECT_EQ(Step(part, 0).resource, 0u);
}

TEST_F(AnimSequenceLoadTest, BlocksTooShortForTheirCountsAreRefused) {
  const struct {
    const char* name;
    uint8_t step_count;
    size_t steps;
  } cases[] = {
      {"more steps than step bytes", 3, 2},
      {"a step count of 255 over one step", 255, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpArchive();
    tools::AnimSequencePartDesc d;
    d.mask0 = 1;
    d.steps.assign(c.steps, {kClipA, 1, 0, 255});
    // The count is overridden after the steps are filled in, so the record claims more steps than
    // it carries. The loader must compare the two before it reads on past the block.
    d.step_count = c.step_count;
    EXPECT_EQ(LoadPart(d), 0u);
  }
  SetUpArchive();
  tools::DataArchiveWriter w;
  tools::AnimSequenceDesc q;
  q.part_ids = {kPartId};
  // Four parts are claimed over a single id, the same mismatch for a sequence, where the ids are
  // what runs short.
  q.part_count = 4;
  const tools::MaterialStream qs = tools::WriteAnimSequence(q);
  w.Add(kSequenceId, tools::kAnimSequenceTypeCode, qs.words, qs.bytes);
  Open(w);
  EXPECT_EQ(Acquire(kSequenceId), 0u) << "more parts than ids";
}

}  // namespace
}  // namespace tarn::objects
