// The submix bus over real mixers and send output nodes: sources mixed per send key and heard at
// their send's level, routes that set the level, move an input or leave it detached, freed keys
// claimed again, finished and hold, creation and attach refused, and every allocation that fails
// on the way leaving the bus, its mixers and the heap as they were.
#include "game/sound/output/sound_submix_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// A source that plays one sample value and answers whether it has finished.
struct TestBusSource {
  // The header has to stay first: the bus reads this guest address as a node, while the two
  // functions below read the same address as a TestBusSource.
  SoundOutNode base;
  be<int16_t> value;
  be<uint16_t> pad;
  be<uint32_t> finished;
};

// Fills the whole request with the source's value and leaves the fourth argument unread. The count
// of samples is frames times the channels of the source's own format, so 8 mono frames write 16
// bytes.
int32_t TestBusSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  const uint32_t samples = r.frames * core::GuestRef<TestBusSource>(node).base.format.channels;
  for (uint32_t i = 0; i < samples; ++i) {
    core::GuestRef<be<int16_t>>(r.destination + 2 * i) = core::GuestRef<TestBusSource>(node).value;
  }
  // Reported in frames, not samples, which makes a difference as soon as a source has more than
  // one channel.
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return kSoundOutPullData;
}
uint32_t TestBusSourceFinished(uint32_t node) { return core::GuestRef<TestBusSource>(node).finished; }
// SetUp stores these functions by guest address in a class table, so both need a guest entry.
TARN_GUEST_FUNCTION(TestBusSourcePull);
TARN_GUEST_FUNCTION(TestBusSourceFinished);

namespace {

using core::GuestRef;

constexpr uint32_t kFrames = 8;
constexpr uint32_t kKeyA = 5, kKeyB = 9, kKeyC = 11;

class SoundSubmixBusTest : public test::GuestKernelTest {
 protected:
  // The class tables are filled before the bus is created, since a bus and its mixer are nodes
  // that are called through them. The byte count restarts at zero so that TearDown can compare
  // with an exact value.
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutMixerTableStaticInit();
    SoundSendNodeTablesStaticInit();
    SoundOutBusTableStaticInit();
    format_ = Alloc(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 1, 48000};
    slot_ = Alloc(4);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    buffer_ = Alloc(kFrames * 2);
    // Alloc zeroes the table and two slots are filled, so a test source works as long as the bus
    // calls nothing on it but pull and finished.
    table_ = Alloc(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestBusSourcePull);
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(TestBusSourceFinished);
    ASSERT_EQ(SoundOutBusCreate(slot_, format_), 0);
    bus_ = GuestRef<be<uint32_t>>(slot_);
  }
  // The failure filter goes first, because a test may leave its own in place. The bus is deleted
  // before the blocks are freed, as its mixers can still hold the addresses of sources among them.
  // What remains in the byte count after that is a leak.
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    if (bus_ != 0) SoundOutCallDelete(bus_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // The block is zeroed and remembered for TearDown, so tests do not free it. It counts in the
  // engine heap until then, which is why tests that compare byte counts take their reading after
  // they have made their source.
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  // Sources share one class table and differ in value and finished flag. Passing bits other than
  // 16 makes a source whose format does not match that of the bus.
  uint32_t Source(int16_t value, uint32_t bits = 16) {
    const uint32_t s = Alloc(sizeof(TestBusSource));
    GuestRef<TestBusSource>(s).base.vtable = table_;
    GuestRef<TestBusSource>(s).base.format = {kSoundOutFormatPcm16, bits, 1, 48000};
    GuestRef<TestBusSource>(s).value = value;
    return s;
  }
  // Fails the nth allocation of the size from now on (1 = the next).
  void FailAllocation(uint32_t size, uint32_t nth) {
    // The count lives behind a shared pointer because the lambda is const and may be copied, and
    // copies must go on with one count. Sizes that do not match are not counted. With nth = 2 the
    // first match succeeds, the second fails and later ones succeed again.
    auto seen = std::make_shared<uint32_t>(0);
    SoundHeapSetFailureFilter([=](uint32_t bytes) { return bytes == size && ++*seen == nth; });
  }
  // Buffer and produced count are marked beforehand, so a test can tell a sample or count that was
  // written from one left alone.
  int32_t Pull(std::vector<int16_t>& got) {
    for (uint32_t i = 0; i < kFrames; ++i) GuestRef<be<int16_t>>(buffer_ + 2 * i) = 0x5A5A;
    GuestRef<SoundOutPullRequest>(request_) = {kFrames, buffer_};
    GuestRef<be<uint32_t>>(produced_) = 0xDEAD;
    const int32_t status = SoundOutCallPull(bus_, request_, produced_, 0);
    got.clear();
    for (uint32_t i = 0; i < kFrames; ++i) got.push_back(GuestRef<be<int16_t>>(buffer_ + 2 * i));
    return status;
  }
  // The first sample of a pull that delivered data.
  int16_t Heard() {
    std::vector<int16_t> got;
    EXPECT_EQ(Pull(got), kSoundOutPullData);
    EXPECT_EQ(Produced(), kFrames);
    // The sources are constant, so a correct mix is constant too. A level that changed within the
    // block, or a frame left at its mark, would show here.
    for (const int16_t s : got) EXPECT_EQ(s, got[0]);
    return got[0];
  }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(produced_); }
  SoundOutBus& B() { return GuestRef<SoundOutBus>(bus_); }
  // Walks the list from its head until a zero link and returns the send records in list order,
  // which is the index that S, Output and InputKeys take.
  std::vector<uint32_t> Sends() {
    std::vector<uint32_t> sends;
    for (uint32_t n = B().sends.head; n != 0; n = GuestRef<SoundListNode>(n).next) {
      sends.push_back(GuestRef<SoundListNode>(n).payload);
    }
    return sends;
  }
  // The list is walked again on each call, so the index refers to the sends as they are now. An
  // index past the end throws from at() instead of reading a wrong address.
  SoundOutSend& S(uint32_t i) { return GuestRef<SoundOutSend>(Sends().at(i)); }
  SoundSendOutput& Output(uint32_t i) { return GuestRef<SoundSendOutput>(S(i).output); }
  uint32_t MixerCount(uint32_t mixer) { return GuestRef<SoundOutMixer>(mixer).count; }
  std::vector<uint32_t> InputKeys(uint32_t i) {
    std::vector<uint32_t> keys;
    for (uint32_t n = S(i).inputs.head; n != 0; n = GuestRef<SoundListNode>(n).next) {
      keys.push_back(GuestRef<SoundOutSendInput>(GuestRef<SoundListNode>(n).payload).input_key);
    }
    return keys;
  }

  uint32_t format_ = 0, slot_ = 0, request_ = 0, produced_ = 0, buffer_ = 0, table_ = 0, bus_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundSubmixBusTest, ABusStartsWithItsMixerNoSendsAndInputKeyOne) {
  EXPECT_EQ(B().node.vtable, g_sound_out_bus_table.address());
  EXPECT_NE(B().mixer, 0u);
  EXPECT_EQ(B().sends.count, 0u);
  EXPECT_EQ(B().next_input_key, 1u);
  // With an empty list there is no send that still plays, so the bus counts as finished, and its
  // pull answers silence instead of data.
  EXPECT_EQ(SoundOutCallFinished(bus_), 1u) << "no sends";
  std::vector<int16_t> got;
  EXPECT_EQ(Pull(got), kSoundOutPullSilence);
}

TEST_F(SoundSubmixBusTest, TwoSourcesUnderOneKeyMakeOneSendWithInputKeysOneAndTwo) {
  // Attach returns the input key it gave out, which later names this input in a route. A failure
  // returns -1 instead.
  EXPECT_EQ(SoundOutBusAttach(bus_, Source(100), kKeyA), 1);
  EXPECT_EQ(SoundOutBusAttach(bus_, Source(200), kKeyA), 2);
  ASSERT_EQ(Sends().size(), 1u);
  EXPECT_EQ(S(0).key, kKeyA);
  EXPECT_EQ(InputKeys(0), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(MixerCount(S(0).mixer), 2u);
  EXPECT_EQ(GuestRef<SoundSendOutput>(S(0).output).base.source, S(0).mixer) << "the send's mixer feeds its output";
  EXPECT_EQ(MixerCount(B().mixer), 1u) << "the bus mixes the send's output node";
  // With this the chain is complete: sources into the send's mixer, that mixer into the output
  // node, the output node into the bus mixer.
  EXPECT_EQ(GuestRef<SoundOutMixerSource>(GuestRef<SoundOutMixer>(B().mixer).first).node, S(0).output);
  EXPECT_EQ(B().node.source_count, 2u);
  EXPECT_EQ(B().next_input_key, 3u);
  EXPECT_EQ(Heard(), 300) << "both sources at the unit level";
}

TEST_F(SoundSubmixBusTest, RoutingToTheKeyItHasOnlySetsTheLevel) {
  ASSERT_EQ(SoundOutBusAttach(bus_, Source(100), kKeyA), 1);
  ASSERT_EQ(SoundOutBusAttach(bus_, Source(200), kKeyA), 2);
  // The level belongs to the send's output node, not to the input named in the call. Routing input
  // 1 therefore scales input 2 as well: (100 + 200) * 0.5 = 150.
  SoundOutBusRoute(bus_, 1, 0, kKeyA, 0.5f);
  ASSERT_EQ(Sends().size(), 1u);
  EXPECT_EQ(InputKeys(0), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(float(Output(0).level), 0.5f);
  EXPECT_EQ(Output(0).key, kKeyA);
  EXPECT_EQ(Output(0).updates, 1u) << "the output node took the key once";
  EXPECT_EQ(Heard(), 150);
  SoundOutBusRoute(bus_, 2, 0, kKeyA, 0.25f);
  EXPECT_EQ(Output(0).updates, 1u) << "same key: the level only";
  EXPECT_EQ(Heard(), 75);
  // Level 0 is chosen so that a route which wrongly took effect would show as a changed level.
  SoundOutBusRoute(bus_, 42, 0, kKeyA, 0.0f);
  EXPECT_EQ(float(Output(0).level), 0.25f) << "an unknown input key does nothing";
}

TEST_F(SoundSubmixBusTest, ARouteMovesAnInputToTheSendOfItsNewKeyAndTheOldKeyIsFreed) {
  ASSERT_EQ(SoundOutBusAttach(bus_, Source(100), kKeyA), 1);
  ASSERT_EQ(SoundOutBusAttach(bus_, Source(200), kKeyB), 2);
  ASSERT_EQ(Sends().size(), 2u);
  EXPECT_EQ(Heard(), 300);
  // Input 1 joins a send that already plays input 2, and the new level applies to both: (200 +
  // 100) * 0.5 = 150.
  SoundOutBusRoute(bus_, 1, 0, kKeyB, 0.5f);
  EXPECT_EQ(InputKeys(0), std::vector<uint32_t>{});
  EXPECT_EQ(S(0).key, kSoundOutFreeSendKey) << "its last input left";
  EXPECT_EQ(MixerCount(S(0).mixer), 0u);
  // The moved input keeps its key and goes to the end of the list, so list order is order of
  // arrival and not order of keys.
  EXPECT_EQ(InputKeys(1), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(MixerCount(S(1).mixer), 2u);
  EXPECT_EQ(float(Output(1).level), 0.5f);
  EXPECT_EQ(Heard(), 150);
  // A new key claims the free send instead of making another.
  ASSERT_EQ(SoundOutBusAttach(bus_, Source(1000), kKeyC), 3);
  ASSERT_EQ(Sends().size(), 2u);
  EXPECT_EQ(S(0).key, kKeyC);
  EXPECT_EQ(InputKeys(0), std::vector<uint32_t>{3});
  // The claimed send plays at the unit level, as no route has set it, beside the 150 of the other:
  // 1000 + 150 = 1150.
  EXPECT_EQ(Heard(), 1150);
}

TEST_F(SoundSubmixBusTest, AnInputWithNoSendForItsNewKeyStaysDetachedAndNoLevelIsSet) {
  ASSERT_EQ(SoundOutBusAttach(bus_, Source(100), kKeyA), 1);
  ASSERT_EQ(SoundOutBusAttach(bus_, Source(200), kKeyA), 2);
  // The input leaves its old send before a send for the new key has been found. As key B has none,
  // the input ends up in no mixer, and the level is dropped with it.
  SoundOutBusRoute(bus_, 2, 0, kKeyB, 0.5f);
  ASSERT_EQ(Sends().size(), 1u) << "a route makes no send";
  EXPECT_EQ(InputKeys(0), std::vector<uint32_t>{1});
  EXPECT_EQ(MixerCount(S(0).mixer), 1u);
  EXPECT_EQ(float(Output(0).level), kSoundSendUnitLevel);
  EXPECT_EQ(Output(0).updates, 0u);
  EXPECT_EQ(Heard(), 100);
  // Going back to the old key does not help: input 2 is in no send's list any more, so the route
  // finds nothing to move and leaves the level of key A alone.
  SoundOutBusRoute(bus_, 2, 0, kKeyA, 0.5f);
  EXPECT_EQ(float(Output(0).level), kSoundSendUnitLevel) << "the detached input is gone for good";
}

TEST_F(SoundSubmixBusTest, TheBusIsFinishedOnlyWhenEverySendIs) {
  const uint32_t a = Source(1), b = Source(2);
  ASSERT_EQ(SoundOutBusAttach(bus_, a, kKeyA), 1);
  ASSERT_EQ(SoundOutBusAttach(bus_, b, kKeyB), 2);
  EXPECT_EQ(SoundOutCallFinished(bus_), 0u);
  // The flag is read on every query, passed up through the send, so a test can end a source
  // without pulling it.
  GuestRef<TestBusSource>(a).finished = 1;
  EXPECT_EQ(SoundOutCallFinished(bus_), 0u) << "the second send still plays";
  GuestRef<TestBusSource>(b).finished = 1;
  EXPECT_EQ(SoundOutCallFinished(bus_), 1u);
}

TEST_F(SoundSubmixBusTest, AHeldBusDeliversNothing) {
  ASSERT_EQ(SoundOutBusAttach(bus_, Source(100), kKeyA), 1);
  SoundOutNodeHold(bus_);
  std::vector<int16_t> got;
  EXPECT_EQ(Pull(got), kSoundOutPullHeld);
  EXPECT_EQ(Produced(), 0u);
  // The mark is still there, so a held pull writes no zeros either. A caller must go by the status
  // and the produced count.
  EXPECT_EQ(got[0], 0x5A5A);
  SoundOutNodeUnhold(bus_);
  EXPECT_EQ(Heard(), 100);
}

TEST_F(SoundSubmixBusTest, ASourceOfAFormatTheBusRefusesIsNotAttached) {
  // The source has 8 bits against the 16 of the bus. The refusal comes before anything is kept: no
  // send is listed and no input key is used up.
  EXPECT_EQ(SoundOutBusAttach(bus_, Source(100, 8), kKeyA), -1);
  EXPECT_EQ(Sends().size(), 0u);
  EXPECT_EQ(B().next_input_key, 1u);
  EXPECT_EQ(B().node.source_count, 0u);
}

TEST_F(SoundSubmixBusTest, CreationIsRefusedForAFormatItCannotMixOrWithoutMemory) {
  const uint32_t bytes = *g_sound_heap_bytes;
  GuestRef<SoundOutFormat>(format_).bits = 8;
  // The fixture has already copied its bus address out of this slot, so it can be overwritten with
  // a mark. A refused creation must leave the mark in place.
  GuestRef<be<uint32_t>>(slot_) = 0xABCD;
  EXPECT_EQ(SoundOutBusCreate(slot_, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot_), 0xABCDu);
  // The format is made valid again, so that the refusals below come from the failed allocations.
  GuestRef<SoundOutFormat>(format_).bits = 16;
  // The first size fails the bus record itself. The second fails the bus's mixer, when the bus
  // record already exists and has to be given back.
  for (const uint32_t size : {kSoundOutBusBytes, kSoundOutMixerBytes}) {
    FailAllocation(size, 1);
    EXPECT_EQ(SoundOutBusCreate(slot_, format_), -1) << size;
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot_), 0xABCDu) << size;
    EXPECT_EQ(*g_sound_heap_bytes, bytes) << size;
  }
}

// A failed allocation of the input's record or list node takes the source out of the send's mixer
// again, so that nothing pulls a source that the bus no longer knows.
TEST_F(SoundSubmixBusTest, AFailedInputRecordLeavesTheSendMixerWithoutThatSource) {
  ASSERT_EQ(SoundOutBusAttach(bus_, Source(100), kKeyA), 1);
  // Both allocations have the same size, so one filter reaches either of them by its count.
  for (const uint32_t nth : {1u, 2u}) {  // the record, then its list node
    const uint32_t source = Source(200);
    // Read after the source was made, since that block stays until TearDown and would otherwise
    // look like a leak.
    const uint32_t bytes = *g_sound_heap_bytes;
    FailAllocation(sizeof(SoundOutSendInput), nth);
    EXPECT_EQ(SoundOutBusAttach(bus_, source, kKeyA), -1) << nth;
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(MixerCount(S(0).mixer), 1u) << nth;
    EXPECT_EQ(InputKeys(0), std::vector<uint32_t>{1}) << nth;
    // The key 2 was not spent on the failed attach, so the next input that succeeds will get it.
    EXPECT_EQ(B().next_input_key, 2u) << nth;
    EXPECT_EQ(B().node.source_count, 1u) << nth;
    EXPECT_EQ(*g_sound_heap_bytes, bytes) << nth;
  }
  // A source of 200 left in the send's mixer by either round would raise this to 300 or more.
  EXPECT_EQ(Heard(), 100);
}

// A send that cannot be listed is undone whole, its output node out of the bus mixer too.
TEST_F(SoundSubmixBusTest, ASendThatCannotBeMadeOrListedLeavesNothingBehind) {
  // The first size fails the send record, before there is anything to undo. The second fails the
  // send's list node, by which time its output node is already in the bus mixer.
  for (const uint32_t size : {kSoundOutSendBytes, uint32_t(sizeof(SoundListNode))}) {
    const uint32_t source = Source(100);
    const uint32_t bytes = *g_sound_heap_bytes;
    FailAllocation(size, 1);
    EXPECT_EQ(SoundOutBusAttach(bus_, source, kKeyA), -1) << size;
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(Sends().size(), 0u) << size;
    EXPECT_EQ(MixerCount(B().mixer), 0u) << size;
    EXPECT_EQ(*g_sound_heap_bytes, bytes) << size;
  }
  // The same key works once memory is back, and the input key is still 1, so the failed attempts
  // used none.
  EXPECT_EQ(SoundOutBusAttach(bus_, Source(100), kKeyA), 1);
  EXPECT_EQ(Heard(), 100);
}

// A send whose nodes could not be made stays listed without them and takes no inputs.
TEST_F(SoundSubmixBusTest, ASendWithoutItsNodesTakesNoInputs) {
  FailAllocation(kSoundSendOutputBytes, 1);
  EXPECT_EQ(SoundOutBusAttach(bus_, Source(100), kKeyA), -1);
  SoundHeapSetFailureFilter({});
  ASSERT_EQ(Sends().size(), 1u);
  EXPECT_EQ(S(0).output, 0u);
  EXPECT_EQ(S(0).mixer, 0u) << "released with the output it would feed";
  EXPECT_EQ(MixerCount(B().mixer), 0u);
  // Memory is available again, yet the attach fails: it finds the listed send under this key and
  // does not try to make its nodes a second time.
  EXPECT_EQ(SoundOutBusAttach(bus_, Source(100), kKeyA), -1);
  // A send without nodes has nothing to play and does not keep the bus from finishing.
  EXPECT_EQ(SoundOutCallFinished(bus_), 1u);
}

}  // namespace
}  // namespace tarn::sound
