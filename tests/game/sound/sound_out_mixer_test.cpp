// The mixer node driven through its class table over test source nodes: creation into a result
// slot, ids and the fill routine switching with the number of sources, format refusals (an 8-bit
// source, a mono source among stereo ones), the sums of two and three sources read back from the
// guest buffer, short sources, held and empty mixers, the status folding table, work-block growth
// failures and the destruction that takes everything back.
#include "game/sound/output/sound_out_mixer.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// A source node that writes one sample value, delivers at most `deliver` frames and answers `code`.
struct TestMixSource {
  // The node has to come first: the mixer treats the record's address as a SoundOutNode, and the
  // pull routine reads the same address as the whole record.
  SoundOutNode base;
  be<int32_t> value;
  be<uint32_t> deliver;
  be<int32_t> code;
  be<uint32_t> pulls;
  // The caller's address from the latest pull, used to check that the mixer names itself as the
  // requester.
  be<uint32_t> requester;
};

// Behaves as the record's fields say, so a test can give each source its own value, length and
// status. The count written is in frames, while the loop runs over samples: 100 stereo frames are
// 200 writes.
int32_t TestMixSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t requester) {
  TestMixSource& s = core::GuestRef<TestMixSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  s.pulls = s.pulls + 1;
  s.requester = requester;
  const uint32_t n = std::min<uint32_t>(s.deliver, r.frames) * s.base.format.channels;
  for (uint32_t i = 0; i < n; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = int16_t(int32_t(s.value));
  core::GuestRef<be<uint32_t>>(produced) = std::min<uint32_t>(s.deliver, r.frames);
  return s.code;
}
// Gives the host function a guest address, which is what a class-table slot holds.
TARN_GUEST_FUNCTION(TestMixSourcePull);

namespace {

using core::GuestRef;

constexpr uint32_t kFrames = 256;

// Starts each test with an empty stereo mixer and a request for 256 frames. Sources are plain
// zeroed blocks that share one class table, and they belong to the fixture, so removing one from
// the mixer does not free it.
class SoundOutMixerTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutMixerTableStaticInit();
    source_table_ = Alloc(sizeof(SoundOutClassTable));
    // The other slots stay 0 from the allocation, so pulling is the one call these sources can
    // answer.
    GuestRef<SoundOutClassTable>(source_table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestMixSourcePull);
    slot_ = Alloc(4);
    format_ = Alloc(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 48000};
    ASSERT_EQ(SoundOut88Create(slot_, format_), 0);
    mixer_ = GuestRef<be<uint32_t>>(slot_);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    // Twice the 1024 bytes that 256 stereo frames need.
    buffer_ = Alloc(kFrames * 4 * 2);
    Request(kFrames);
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    // The mixer is deleted while its sources still exist; they are freed with the other blocks
    // afterwards.
    if (mixer_ != 0) SoundOutCallDelete(mixer_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    GuestKernelTest::TearDown();
  }
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  uint32_t Source(int32_t value, uint32_t channels = 2, uint32_t bits = 16, uint32_t deliver = kFrames,
                  int32_t code = 0) {
    const uint32_t s = Alloc(sizeof(TestMixSource));
    TestMixSource& t = GuestRef<TestMixSource>(s);
    t.base.vtable = source_table_;
    t.base.format = SoundOutFormat{kSoundOutFormatPcm16, bits, channels, 48000};
    t.value = value;
    t.deliver = deliver;
    t.code = code;
    return s;
  }
  TestMixSource& S(uint32_t s) { return GuestRef<TestMixSource>(s); }
  SoundOutMixer& M() { return GuestRef<SoundOutMixer>(mixer_); }
  void Request(uint32_t frames) { GuestRef<SoundOutPullRequest>(request_) = {frames, buffer_}; }
  int32_t Pull() { return SoundOutCallPull(mixer_, request_, produced_, 0); }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(produced_); }
  int16_t Sample(uint32_t i) { return GuestRef<be<int16_t>>(buffer_ + 2 * i); }

  uint32_t source_table_ = 0, slot_ = 0, format_ = 0, mixer_ = 0, request_ = 0, produced_ = 0, buffer_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundOutMixerTest, CreationFillsTheRecordAndAFailedAllocationLeavesTheSlot) {
  EXPECT_EQ(M().base.vtable, g_sound_out_mixer_table.address());
  EXPECT_EQ(M().next_id, 1u);
  EXPECT_EQ(M().fill, TARN_GUEST_ADDRESS(SoundOutMixerFillOne));
  // The three are unsigned, so a sum of 0 is a short way of saying that each of them is 0.
  EXPECT_EQ(M().scratch_capacity + M().accumulator_capacity + M().count, 0u);

  const uint32_t other = Alloc(4);
  GuestRef<be<uint32_t>>(other) = 0xABCD;
  // The two ways to fail treat the slot differently. Without memory for the mixer the slot keeps
  // its old value, while a refused format, tried further down, leaves it at 0.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == kSoundOutMixerBytes; });
  EXPECT_EQ(SoundOut88Create(other, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(other), 0xABCDu);
  SoundHeapSetFailureFilter({});

  // The creator's format is the mix format until a source comes; one the mixer refuses deletes it.
  EXPECT_EQ(M().base.format.channels, 2u);
  EXPECT_EQ(M().channels, 2u);
  GuestRef<SoundOutFormat>(format_).channels = 6;
  EXPECT_EQ(SoundOut88Create(other, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(other), 0u);
}

// Ids run 1, 2, 3, and the source added again after two removals gets 4, not a free lower number.
// The fill routine changes in both directions: one source or none, exactly two, or three and more.
TEST_F(SoundOutMixerTest, IdsAreNeverReusedAndTheFillRoutineFollowsTheCount) {
  const uint32_t one = TARN_GUEST_ADDRESS(SoundOutMixerFillOne), pair = TARN_GUEST_ADDRESS(SoundOutMixerFillPair),
                 many = TARN_GUEST_ADDRESS(SoundOutMixerFillMany);
  const uint32_t a = Source(1), b = Source(2), c = Source(3);
  EXPECT_EQ(SoundOutCallAddSource(mixer_, a), 1);
  EXPECT_EQ(M().fill, one);
  EXPECT_EQ(SoundOutCallAddSource(mixer_, b), 2);
  EXPECT_EQ(M().fill, pair);
  EXPECT_EQ(SoundOutCallAddSource(mixer_, c), 3);
  EXPECT_EQ(M().fill, many);
  EXPECT_EQ(M().base.source_count, 3u);
  EXPECT_EQ(M().count, 3u);
  EXPECT_EQ(SoundOutCallRemoveSource(mixer_, 7), 0u);
  EXPECT_EQ(SoundOutCallRemoveSource(mixer_, 2), 1u);
  EXPECT_EQ(M().fill, pair);
  // With the middle entry taken out, its neighbours have to point at each other in both
  // directions.
  EXPECT_EQ(GuestRef<SoundOutMixerSource>(M().first).next, uint32_t(M().last));
  EXPECT_EQ(GuestRef<SoundOutMixerSource>(M().last).previous, uint32_t(M().first));
  EXPECT_EQ(SoundOutCallRemoveSource(mixer_, 1), 1u);
  EXPECT_EQ(M().fill, one);
  // The last remaining entry is both ends of the list.
  EXPECT_EQ(M().first, M().last);
  EXPECT_EQ(SoundOutCallAddSource(mixer_, a), 4);
  EXPECT_EQ(SoundOutCallRemoveSource(mixer_, 3), 1u);
  EXPECT_EQ(SoundOutCallRemoveSource(mixer_, 4), 1u);
  EXPECT_EQ(M().first, 0u);
  EXPECT_EQ(M().last, 0u);
  // An id that has already been removed answers 0, the same as one that was not given out.
  EXPECT_EQ(SoundOutCallRemoveSource(mixer_, 4), 0u);
}

TEST_F(SoundOutMixerTest, AnEightBitSourceIsRefusedAndTheListStays) {
  EXPECT_EQ(SoundOutCallAddSource(mixer_, Source(1, 2, 8)), -1);
  EXPECT_EQ(M().first, 0u);
  EXPECT_EQ(M().base.source_count, 0u);
  // A refused source uses up no id.
  EXPECT_EQ(M().next_id, 1u);
}

TEST_F(SoundOutMixerTest, AMonoSourceAmongStereoOnesIsRefusedAndTheOthersKeepPlaying) {
  const uint32_t a = Source(1000), b = Source(2000), mono = Source(500, 1);
  ASSERT_EQ(SoundOutCallAddSource(mixer_, a), 1);
  ASSERT_EQ(SoundOutCallAddSource(mixer_, b), 2);
  EXPECT_EQ(SoundOutCallAddSource(mixer_, mono), -1);
  EXPECT_EQ(M().base.format.channels, 2u);
  EXPECT_EQ(M().base.source_count, 2u);
  // A replacement of one of two by a mono source is refused too.
  const uint32_t replace = SoundOutSlotTarget(mixer_, kSoundOutMixerSlotReplaceSource);
  ASSERT_NE(replace, 0u);
  // The arguments after the mixer are the new node and the id it should replace. The sum of 3000
  // below shows that the source with id 1 is still playing.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(replace, mixer_, mono, 1u), 0u);
  EXPECT_EQ(Pull(), 0);
  EXPECT_EQ(Produced(), kFrames);
  EXPECT_EQ(Sample(0), 3000);
  EXPECT_EQ(Sample(2 * kFrames - 1), 3000);
}

// With no other entry to agree with, the mixer takes the format of its single source, even though
// it was created as stereo. That is why the stereo replacement is accepted here and the mono one
// was refused in the test before.
TEST_F(SoundOutMixerTest, TheFirstSourceAndTheOnlyOnesReplacementSetTheFormat) {
  const uint32_t mono = Source(700, 1), stereo = Source(900);
  ASSERT_EQ(SoundOutCallAddSource(mixer_, mono), 1);
  EXPECT_EQ(M().channels, 1u);
  EXPECT_EQ(M().frame_bytes, 2u);
  const uint32_t replace = SoundOutSlotTarget(mixer_, kSoundOutMixerSlotReplaceSource);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(replace, mixer_, stereo, 5u), 0u);  // no such id
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(replace, mixer_, stereo, 1u), 1u);
  EXPECT_EQ(M().channels, 2u);
  EXPECT_EQ(M().frame_bytes, 4u);
  EXPECT_EQ(Pull(), 0);
  EXPECT_EQ(Sample(2 * kFrames - 1), 900);
  EXPECT_EQ(S(stereo).requester, mixer_);
}

TEST_F(SoundOutMixerTest, AnEmptyMixerIsSilenceAndAHeldOrEndedOneWritesNothing) {
  Request(100);
  EXPECT_EQ(Pull(), kSoundOutPullSilence);
  // An empty mixer answers silence and reports the full 100 frames, whereas a held one reports
  // none.
  EXPECT_EQ(Produced(), 100u);
  const uint32_t a = Source(5);
  ASSERT_EQ(SoundOutCallAddSource(mixer_, a), 1);
  // Clears the 100 left by the pull before, so the 0 expected in the loop is not a stale count.
  GuestRef<be<uint32_t>>(produced_) = 0;
  for (const auto& [hold, status] : {std::pair{kSoundOutHeld, kSoundOutPullHeld}, {kSoundOutEnded, kSoundOutPullEnded}}) {
    M().base.hold_state = hold;
    EXPECT_EQ(Pull(), status);
    EXPECT_EQ(S(a).pulls, 0u);
    EXPECT_EQ(Produced(), 0u);
    EXPECT_EQ(Sample(0), 0);
  }
}

// The cases with mixed signs show where the clamping happens. 20000 + 20000 - 30000 is 10000;
// clamping after the first two would give 32767 - 30000 = 2767. The two sources at the limits
// exceed 16 bits in either direction, and eight small ones add up to 36.
TEST_F(SoundOutMixerTest, SumsOfTwoAndThreeSourcesSaturateOnlyAtTheEnd) {
  struct Case {
    std::vector<int32_t> values;
    int16_t expected;
  };
  const Case cases[] = {
      {{32767, 32767}, 32767},   {{-32768, -32768}, -32768}, {{20000, 20000, 20000}, 32767},
      {{20000, 20000, -30000}, 10000}, {{-30000, 20000, 20000}, 10000}, {{1, 2, 3, 4, 5, 6, 7, 8}, 36},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> ids;
    for (const int32_t v : c.values) ids.push_back(uint32_t(SoundOutCallAddSource(mixer_, Source(v))));
    EXPECT_EQ(Pull(), 0);
    EXPECT_EQ(Produced(), kFrames);
    EXPECT_EQ(Sample(0), c.expected) << c.values.size() << " sources from " << c.values[0];
    EXPECT_EQ(Sample(2 * kFrames - 1), c.expected);
    // Empties the mixer for the next case, which counts on its own sources being the only ones.
    for (const uint32_t id : ids) EXPECT_EQ(SoundOutCallRemoveSource(mixer_, id), 1u);
  }
}

TEST_F(SoundOutMixerTest, AShortSourceLeavesSilenceUnderTheLongerOne) {
  // Two sources go through the pair routine and three through the one for many. The third delivers
  // no frames, so the expected sums stay the same.
  for (const uint32_t count : {2u, 3u}) {
    std::vector<uint32_t> ids{uint32_t(SoundOutCallAddSource(mixer_, Source(1000, 2, 16, 100))),
                              uint32_t(SoundOutCallAddSource(mixer_, Source(300)))};
    if (count == 3) ids.push_back(uint32_t(SoundOutCallAddSource(mixer_, Source(0, 2, 16, 0))));
    // Old bytes under the short source would show as 0x55, so the check at the end proves that its
    // missing part counts as 0.
    std::fill_n(&GuestRef<uint8_t>(buffer_), kFrames * 4, uint8_t(0x55));
    EXPECT_EQ(Pull(), 0);
    EXPECT_EQ(Produced(), kFrames);
    EXPECT_EQ(Sample(0), 1300) << count;
    EXPECT_EQ(Sample(2 * 100 - 1), 1300) << count;
    // Sample 200 is the left channel of frame 100, the first frame that the short source does not
    // reach.
    EXPECT_EQ(Sample(2 * 100), 300) << count;
    EXPECT_EQ(Sample(2 * kFrames - 1), 300) << count;
    for (const uint32_t id : ids) SoundOutCallRemoveSource(mixer_, id);
  }
}

TEST_F(SoundOutMixerTest, ASingleShortSourceIsPaddedWithSilence) {
  ASSERT_EQ(SoundOutCallAddSource(mixer_, Source(77, 2, 16, 10)), 1);
  std::fill_n(&GuestRef<uint8_t>(buffer_), kFrames * 4, uint8_t(0x55));
  EXPECT_EQ(Pull(), 0);
  EXPECT_EQ(Produced(), kFrames);  // a data status reports the whole request
  // Ten stereo frames fill samples 0 to 19; from 20 on the mixer has to write zeros over the 0x55
  // bytes.
  EXPECT_EQ(Sample(19), 77);
  EXPECT_EQ(Sample(20), 0);
  EXPECT_EQ(Sample(2 * kFrames - 1), 0);
}

TEST_F(SoundOutMixerTest, EverySourceEndedIsSilenceForTheWholeRequest) {
  // One, two and three sources, so that each of the three fill routines meets nothing but silence.
  for (const uint32_t count : {1u, 2u, 3u}) {
    for (uint32_t i = 0; i < count; ++i) SoundOutCallAddSource(mixer_, Source(9, 2, 16, kFrames, kSoundOutPullSilence));
    GuestRef<be<uint32_t>>(produced_) = 0;
    EXPECT_EQ(Pull(), kSoundOutPullSilence) << count;
    EXPECT_EQ(Produced(), kFrames) << count;
    while (M().first != 0) SoundOutCallRemoveSource(mixer_, GuestRef<SoundOutMixerSource>(M().first).id);
  }
}

// `state` is the status gathered so far, `code` what the source answers, `folded` the status
// afterwards and `ignore` the return value, which is 1 when the delivered data must not be mixed.
// Code 7, for example, turns a status of 1 into 4 but leaves 6 alone. The last two codes, 9 and
// -2, leave the status as it was.
TEST_F(SoundOutMixerTest, EveryPullCodeFoldsAsTheTableSays) {
  struct Case {
    int32_t state, code, folded;
    uint32_t ignore;
  };
  const Case cases[] = {
      {1, -1, -1, 0}, {0, -1, -1, 0}, {1, 0, 0, 0},  {5, 0, 5, 0},  {-1, 1, -1, 0}, {2, 1, 0, 0},
      {1, 2, 2, 0},   {0, 2, 0, 0},   {1, 3, 0, 1},  {5, 3, 0, 1},  {1, 4, 4, 0},   {2, 4, 4, 0},
      {0, 4, 0, 0},   {0, 5, 5, 0},   {1, 6, 6, 0},  {2, 6, 2, 0},  {1, 7, 4, 1},   {2, 7, 4, 1},
      {6, 7, 6, 1},   {1, 8, 5, 1},   {-1, 8, 5, 1}, {1, 9, 1, 0},  {1, -2, 1, 0},
  };
  const uint32_t source = Source(1);
  ASSERT_EQ(SoundOutCallAddSource(mixer_, source), 1);
  for (const Case& c : cases) {
    S(source).code = c.code;
    int32_t status = c.state;
    // Calls the folding step directly with the mixer's first entry, so any starting status can be
    // tried without sources that would lead up to it.
    EXPECT_EQ(SoundOutPullSource(mixer_, M().first, request_, produced_, status), c.ignore) << c.state << " " << c.code;
    EXPECT_EQ(status, c.folded) << c.state << " " << c.code;
  }
  // An ignored delivery among three: a code 7 while the status is 1 makes it 4, its data unused.
  SoundOutCallAddSource(mixer_, Source(10, 2, 16, kFrames, 4));
  SoundOutCallAddSource(mixer_, Source(20, 2, 16, kFrames, 2));
  S(source).code = 7;
  S(source).value = 1000;
  EXPECT_EQ(Pull(), 4);
  // 10 + 20, without the 1000 of the ignored source.
  EXPECT_EQ(Sample(0), 30);
}

TEST_F(SoundOutMixerTest, AMismatchedEntryFailsThePull) {
  ASSERT_EQ(SoundOutCallAddSource(mixer_, Source(1)), 1);
  // The list entry holds a format of its own, which is compared with the mixer's when pulling. One
  // channel against two makes the whole pull an error.
  GuestRef<SoundOutMixerSource>(M().first).format.channels = 1;
  EXPECT_EQ(Pull(), kSoundOutPullError);
}

// A failed growth must leave the old block and its capacity as they were, because a capacity
// raised without the memory would let the next pull write past the end.
TEST_F(SoundOutMixerTest, WorkBlocksThatCannotGrowAreKept) {
  SoundOutCallAddSource(mixer_, Source(1));
  SoundOutCallAddSource(mixer_, Source(2));
  Request(64);
  ASSERT_EQ(Pull(), 0);
  const uint32_t scratch = M().scratch.destination;
  EXPECT_EQ(M().scratch_capacity, 64u * 4);
  // The block in use has 64 * 4 = 256 bytes, and 256 frames need 1024, so the filter refuses the
  // growth.
  SoundHeapSetFailureFilter([](uint32_t size) { return size > 64 * 4; });
  Request(kFrames);
  EXPECT_EQ(Pull(), kSoundOutPullError);
  EXPECT_EQ(M().scratch.destination, scratch);
  EXPECT_EQ(M().scratch_capacity, 64u * 4);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Pull(), 0);
  EXPECT_EQ(M().scratch_capacity, kFrames * 4);
  EXPECT_EQ(Sample(2 * kFrames - 1), 3);
  // A third source needs the accumulator: when it cannot be had the pull fails and nothing moves.
  SoundOutCallAddSource(mixer_, Source(3));
  // The scratch block is already at 1024 bytes and needs no growth. The accumulator holds 32-bit
  // sums and needs 2048, so it alone meets the filter.
  SoundHeapSetFailureFilter([](uint32_t size) { return size > kFrames * 4; });
  EXPECT_EQ(Pull(), kSoundOutPullError);
  EXPECT_EQ(M().accumulator.destination, 0u);
  EXPECT_EQ(M().accumulator_capacity, 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Pull(), 0);
  EXPECT_EQ(M().accumulator_capacity, 2 * kFrames * 4);
  EXPECT_EQ(Sample(0), 6);
}

TEST_F(SoundOutMixerTest, DeletionTakesBackEntriesAndWorkBlocks) {
  // Three sources, because the accumulator is made for the many-source routine and not for a pair.
  for (int i = 0; i < 3; ++i) SoundOutCallAddSource(mixer_, Source(1));
  ASSERT_EQ(Pull(), 0);
  EXPECT_NE(M().accumulator.destination, 0u);
  EXPECT_EQ(SoundOutCallDelete(mixer_, kSoundOutDeleteFree), mixer_);
  // Keeps TearDown from deleting the mixer again.
  mixer_ = 0;
  // TearDown checks that the heap is back to empty.
}

// Both routines take the destination first, then the operand, and the 8 is the byte size of the
// four 16-bit samples. Adding clamps 32767 + 1 and -32768 - 1 at the limits, while 100 - 300
// passes as -200.
TEST_F(SoundOutMixerTest, SaturatingSampleRoutines) {
  const uint32_t a = Alloc(8), b = Alloc(16);
  const int16_t d[4] = {32767, -32768, 100, -5};
  const int16_t s[4] = {1, -1, -300, 5};
  const int32_t sums[4] = {70000, -70000, 32767, -32768};
  for (int i = 0; i < 4; ++i) {
    GuestRef<be<int16_t>>(a + 2 * i) = d[i];
    GuestRef<be<int16_t>>(b + 2 * i) = s[i];
  }
  SoundOutMixAdd16(a, b, 8);
  const int16_t added[4] = {32767, -32768, -200, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(int16_t(GuestRef<be<int16_t>>(a + 2 * i)), added[i]);
  // The second half reuses the block for four 32-bit sums, which is why it has 16 bytes. The last
  // two sums are the limits themselves and must come through unchanged.
  for (int i = 0; i < 4; ++i) GuestRef<be<int32_t>>(b + 4 * i) = sums[i];
  SoundOutClamp32To16(a, b, 8);
  const int16_t clamped[4] = {32767, -32768, 32767, -32768};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(int16_t(GuestRef<be<int16_t>>(a + 2 * i)), clamped[i]);
}

}  // namespace
}  // namespace tarn::sound
