// The output layer's node and voice base classes, driven through their guest class tables.
#include "game/sound/output/sound_out_node.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "bridge/module.h"
#include "tests/support/heap_fixture.h"

namespace tarn {

// A test voice class: slot 1 accepts what g_out_voice_accepts says, slot 10 hands out the nodes of
// g_out_voice_sources; a test node class answers slot 12 from its word A. Every call is logged.
std::vector<uint32_t> g_out_voice_sources;
// SetUp puts this back to 1, so a test that sets 0 to have formats refused does not affect the
// next one.
uint32_t g_out_voice_accepts = 1;
// The order of the entries matters as well as their number: the any-ended test compares the whole
// list, which shows which nodes were asked and when.
std::vector<std::pair<uint32_t, uint32_t>> g_out_calls;  // {slot, argument}

uint32_t OutTestVoiceIsFormatSupported(uint32_t, uint32_t format) {
  g_out_calls.push_back({1, format});
  return g_out_voice_accepts;
}
// An index past the end of the list answers 0, the same as an explicit 0 entry, so both stand for
// a stream without a node.
uint32_t OutTestVoiceGetSource(uint32_t, uint32_t index) {
  g_out_calls.push_back({10, index});
  return index < g_out_voice_sources.size() ? g_out_voice_sources[index] : 0;
}
// The log holds the node's address rather than a stream index, so a test can tell which of several
// nodes was asked.
uint32_t OutTestNodeFinished(uint32_t node) {
  g_out_calls.push_back({12, node});
  return core::GuestRef<sound::SoundOutNode>(node).word_a;
}
TARN_GUEST_FUNCTION(OutTestVoiceIsFormatSupported);
TARN_GUEST_FUNCTION(OutTestVoiceGetSource);
TARN_GUEST_FUNCTION(OutTestNodeFinished);

namespace sound {
namespace {

struct Fmt {
  uint32_t code, bits, channels, rate;
};

// Fixture for nodes and voices built in guest memory. The two class tables made in SetUp hold only
// the test routines; their other slots stay 0 unless a test fills them.
class SoundOutNodeTest : public tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    if (HasFatalFailure()) return;
    // The test routines are called by guest address through class tables, so the functions are
    // registered before any record is given such a table.
    tarnbrumo_RegisterFunctions(&function_table());
    SoundOutNodeTablesStaticInit();
    g_out_calls.clear();
    g_out_voice_sources.clear();
    g_out_voice_accepts = 1;
    voice_table_ = Record(sizeof(SoundOutClassTable));
    At<SoundOutClassTable>(voice_table_).slots[kSoundOutVoiceSlotIsFormatSupported] =
        TARN_GUEST_ADDRESS(OutTestVoiceIsFormatSupported);
    At<SoundOutClassTable>(voice_table_).slots[kSoundOutVoiceSlotGetSource] = TARN_GUEST_ADDRESS(OutTestVoiceGetSource);
    node_table_ = Record(sizeof(SoundOutClassTable));
    At<SoundOutClassTable>(node_table_).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(OutTestNodeFinished);
  }
  // Every record starts as zeroes. Tests rely on this, for example when a voice's format must
  // still read 0, 0, 0, 0 after a refused set.
  uint32_t Record(uint32_t size) {
    const uint32_t r = orvix::console::GuestMalloc(size);
    EXPECT_NE(r, 0u);
    orvix::console::GuestMemset(r, 0, size);
    return r;
  }
  uint32_t Format(Fmt f) {
    const uint32_t a = Record(sizeof(SoundOutFormat));
    SoundOutFormat& d = At<SoundOutFormat>(a);
    d.code = f.code;
    d.bits = f.bits;
    d.channels = f.channels;
    d.rate = f.rate;
    return a;
  }
  // Turns a guest format into a plain Fmt, so that all four words are compared by one EXPECT_EQ.
  static Fmt Read(const SoundOutFormat& f) { return {f.code, f.bits, f.channels, f.rate}; }
  // A finished (word A non-zero) or playing node of the test node class.
  uint32_t TestNode(bool finished) {
    const uint32_t n = Record(sizeof(SoundOutNode));
    At<SoundOutNode>(n).vtable = node_table_;
    At<SoundOutNode>(n).word_a = finished ? 1 : 0;
    return n;
  }
  // The constructor writes the base class table into the voice, so the test table has to be put in
  // after it. In the other order the calls would not reach the test routines.
  uint32_t TestVoice(uint32_t streams) {
    const uint32_t v = Record(sizeof(SoundOutVoiceBase));
    SoundOutVoiceBaseCtor(v, streams);
    At<SoundOutVoiceBase>(v).vtable = voice_table_;
    return v;
  }
  uint32_t voice_table_ = 0;
  uint32_t node_table_ = 0;
};

// It stands in the same namespace as Fmt because EXPECT_EQ compares inside gtest's own templates,
// which find this operator through the namespace of its argument type.
bool operator==(const Fmt& a, const Fmt& b) {
  return a.code == b.code && a.bits == b.bits && a.channels == b.channels && a.rate == b.rate;
}

TEST_F(SoundOutNodeTest, TheConstructorClearsTheBaseWordsAndOnlyTheFormatCode) {
  const uint32_t n = Record(sizeof(SoundOutNode));
  // The fill makes untouched words visible: a word the constructor skips still reads 0xABABABAB,
  // while one it clears reads 0. In a zeroed record the two would look alike.
  orvix::console::GuestMemset(n, 0xAB, sizeof(SoundOutNode));
  SoundOutObjCtor(n);
  const SoundOutNode& node = At<SoundOutNode>(n);
  EXPECT_EQ(node.vtable, g_sound_out_node_table.address());
  EXPECT_EQ(node.word_a, 0u);
  EXPECT_EQ(node.hold_state, kSoundOutFlowing);
  EXPECT_EQ(node.source_count, 0u);
  EXPECT_EQ(node.format.code, 0u);
  EXPECT_EQ(node.format.bits, 0xABABABABu);
  EXPECT_EQ(node.format.channels, 0xABABABABu);
  EXPECT_EQ(node.format.rate, 0xABABABABu);
}

// Each row gives a starting state and the state expected after one hold or one unhold. Both calls
// may be repeated without effect, and an ended node stays ended through either.
TEST_F(SoundOutNodeTest, HoldAndUnholdMoveOnlyBetweenFlowingAndHeld) {
  struct Case {
    uint32_t from, after_hold, after_unhold;
  };
  for (const Case c : {Case{kSoundOutFlowing, kSoundOutHeld, kSoundOutFlowing}, Case{kSoundOutHeld, kSoundOutHeld, kSoundOutFlowing},
                       Case{kSoundOutEnded, kSoundOutEnded, kSoundOutEnded}}) {
    const uint32_t n = Record(sizeof(SoundOutNode));
    SoundOutObjCtor(n);
    At<SoundOutNode>(n).hold_state = c.from;
    SoundOutNodeHold(n);
    EXPECT_EQ(At<SoundOutNode>(n).hold_state, c.after_hold) << c.from;
    // The state is set again so that the unhold is tested from the row's starting state and not
    // from what the hold left behind.
    At<SoundOutNode>(n).hold_state = c.from;
    SoundOutNodeUnhold(n);
    EXPECT_EQ(At<SoundOutNode>(n).hold_state, c.after_unhold) << c.from;
    EXPECT_EQ(SoundOutNodeIsEnded(n), c.from == kSoundOutEnded ? 1u : 0u);
  }
}

// Both checks want 16 bits and one or two channels. They differ on the code: the first takes 1 or
// 2 but not 0, the second only 1, so {2, 16, 2, 48000} gives 1 and 0. The rate differs between
// accepted rows.
TEST_F(SoundOutNodeTest, TheFormatChecksAdmitSixteenBitMonoOrStereoOnly) {
  struct Case {
    Fmt f;
    uint32_t any_code, pcm;
  };
  const Case cases[] = {
      {{1, 16, 2, 48000}, 1, 1}, {{1, 16, 1, 22050}, 1, 1}, {{1, 16, 3, 48000}, 0, 0},
      {{2, 16, 2, 48000}, 1, 0}, {{1, 8, 1, 48000}, 0, 0},  {{0, 16, 2, 48000}, 0, 0},
      {{1, 16, 0, 48000}, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t f = Format(c.f);
    // The node argument is 0 here, so the answer has to come from the format record alone.
    EXPECT_EQ(SoundOutNodeAcceptsFormat(0, f), c.any_code) << c.f.code << " " << c.f.bits << " " << c.f.channels;
    EXPECT_EQ(SoundOutNodeAcceptsPcm16(0, f), c.pcm) << c.f.code << " " << c.f.bits << " " << c.f.channels;

    const uint32_t n = Record(sizeof(SoundOutNode));
    SoundOutObjCtor(n);
    // Four equal words that match no row. After a refusal all of them must still be 7, which shows
    // that a refused format is not copied even in part.
    const Fmt before{7, 7, 7, 7};
    At<SoundOutNode>(n).format = At<SoundOutFormat>(Format(before));
    EXPECT_EQ(SoundOutNodeSetPcm16Format(n, f), c.pcm);
    EXPECT_EQ(Read(At<SoundOutNode>(n).format), c.pcm ? c.f : before);

    const uint32_t d = Format(before);
    EXPECT_EQ(SoundOutFormatCopyIfPcm16(d, f), c.pcm);
    EXPECT_EQ(Read(At<SoundOutFormat>(d)), c.pcm ? c.f : before);

    // It starts as zeroes, and the node's format is never all zero at this point, so a get that
    // wrote nothing would be noticed.
    const uint32_t out = Format({0, 0, 0, 0});
    SoundOutNodeGetFormat(n, out);
    EXPECT_EQ(Read(At<SoundOutFormat>(out)), Read(At<SoundOutNode>(n).format));
  }
}

TEST_F(SoundOutNodeTest, DeleteThroughSlotSixteenFreesOnlyWithFlagBitZero) {
  // The heap's byte count is the evidence for freeing: it must stay up by one node after the first
  // delete and return to this value after the second.
  const uint32_t bytes = *g_sound_heap_bytes;
  const uint32_t n = SoundHeapAlloc(sizeof(SoundOutNode));
  ASSERT_NE(n, 0u);
  SoundOutObjCtor(n);
  At<SoundOutNode>(n).vtable = node_table_;  // a subclass's table, whose slot 16 is the base's
  At<SoundOutClassTable>(node_table_).slots[kSoundOutSlotDelete] = g_sound_out_node_table->slots[kSoundOutSlotDelete];
  // Without the free bit the object is only destructed: its class table goes back to the base one
  // and its memory stays allocated. The next delete then finds slot 16 through that base table.
  EXPECT_EQ(SoundOutCallDelete(n, 0), n);
  EXPECT_EQ(At<SoundOutNode>(n).vtable, g_sound_out_node_table.address());
  EXPECT_EQ(*g_sound_heap_bytes, bytes + sizeof(SoundOutNode));
  EXPECT_EQ(SoundOutCallDelete(n, kSoundOutDeleteFree), n);
  EXPECT_EQ(*g_sound_heap_bytes, bytes);
}

TEST_F(SoundOutNodeTest, AMissingOperationAnswersItsSlotsFailure) {
  const uint32_t n = Record(sizeof(SoundOutNode));
  SoundOutObjCtor(n);  // the base fills slot 16 only
  const uint32_t f = Format({1, 16, 2, 48000});
  // Each call has its own failure value when the slot is empty: -1 for adding a source, the error
  // status for a pull and 0 for the two format calls.
  EXPECT_EQ(SoundOutCallAddSource(n, n), -1);
  EXPECT_EQ(SoundOutCallPull(n, 0, 0, 0), kSoundOutPullError);
  EXPECT_EQ(SoundOutCallSetFormat(n, f), 0u);
  EXPECT_EQ(SoundOutCallInit(n, f), 0u);
  // The slot count is the first index past the table, so it must answer 0 and not read beyond it.
  // A null object answers 0 too, even for a slot the base class fills.
  EXPECT_EQ(SoundOutSlotTarget(n, kSoundOutClassSlotCount), 0u);
  EXPECT_EQ(SoundOutSlotTarget(0, kSoundOutSlotDelete), 0u);
}

TEST_F(SoundOutNodeTest, TheVoiceBaseConstructsAndDeletes) {
  const uint32_t bytes = *g_sound_heap_bytes;
  const uint32_t v = SoundHeapAlloc(sizeof(SoundOutVoiceBase));
  ASSERT_NE(v, 0u);
  // A non-zero value is written first, so the 0 read afterwards can only come from the
  // constructor.
  At<SoundOutVoiceBase>(v).sound_ref = 0x1234;
  SoundOutVoiceBaseCtor(v, 3);
  EXPECT_EQ(At<SoundOutVoiceBase>(v).vtable, g_sound_out_voice_base_table.address());
  EXPECT_EQ(At<SoundOutVoiceBase>(v).sound_ref, 0u);
  EXPECT_EQ(At<SoundOutVoiceBase>(v).stream_count, 3u);
  EXPECT_EQ(SoundOutVoiceCallDelete(v, 0), v);
  EXPECT_EQ(*g_sound_heap_bytes, bytes + sizeof(SoundOutVoiceBase));
  EXPECT_EQ(SoundOutVoiceCallDelete(v, kSoundOutDeleteFree), v);
  EXPECT_EQ(*g_sound_heap_bytes, bytes);
}

// The voice asks through its class table whether it takes the format, and copies it only on a yes.
// Code 2 is one the 16-bit PCM check refuses, so accepting it here shows that the voice's own slot
// decides.
TEST_F(SoundOutNodeTest, TheVoiceSetsAFormatOnlyWhenItsOwnSlotOneTakesIt) {
  const uint32_t v = TestVoice(1);
  const uint32_t f = Format({2, 16, 2, 44100});
  g_out_voice_accepts = 0;
  EXPECT_EQ(SoundOutVoiceBaseSetFormat(v, f), 0u);
  EXPECT_EQ(Read(At<SoundOutVoiceBase>(v).format), (Fmt{0, 0, 0, 0}));
  g_out_voice_accepts = 1;
  EXPECT_EQ(SoundOutVoiceBaseSetFormat(v, f), 1u);
  EXPECT_EQ(Read(At<SoundOutVoiceBase>(v).format), (Fmt{2, 16, 2, 44100}));
  // One question per set, the refused one included.
  EXPECT_EQ(g_out_calls.size(), 2u);
}

TEST_F(SoundOutNodeTest, AnyEndedAsksEveryStreamButStopsAskingNodesOnceOneHasFinished) {
  // Stream 0 plays, stream 1 has no node, and streams 2 and 3 have both finished. Stream 1 is
  // fetched but no node is asked. After stream 2 answers yes, stream 3 is still fetched, but its
  // node gets no slot 12 call.
  const uint32_t playing = TestNode(false), finished = TestNode(true), later = TestNode(true);
  g_out_voice_sources = {playing, 0, finished, later};
  EXPECT_EQ(SoundOutVoiceBaseAnyEnded(TestVoice(4)), 1u);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{10, 0}, {12, playing}, {10, 1}, {10, 2},
                                                               {12, finished}, {10, 3}};
  EXPECT_EQ(g_out_calls, expected);

  g_out_calls.clear();
  g_out_voice_sources = {playing, 0};
  EXPECT_EQ(SoundOutVoiceBaseAnyEnded(TestVoice(2)), 0u);
  // Two fetches and one question, since the second stream has no node.
  EXPECT_EQ(g_out_calls.size(), 3u);

  g_out_calls.clear();
  EXPECT_EQ(SoundOutVoiceBaseAnyEnded(TestVoice(0)), 0u);
  EXPECT_TRUE(g_out_calls.empty());
}

TEST_F(SoundOutNodeTest, TheNameIsTheTextTheVoiceHolds) {
  const uint32_t v = TestVoice(1);
  const uint32_t text = Record(16);  // "music/intro.pcm" and its terminator
  const char name[] = "music/intro.pcm";
  // The count is sizeof name, 16 with the terminator, which fills the record exactly.
  for (uint32_t i = 0; i < sizeof name; ++i) At<char>(text + i) = name[i];
  const uint32_t s = Record(sizeof(SoundString));
  At<SoundOutVoiceBase>(v).sound_ref = text;
  SoundOutVoiceBaseGetName(v, s);
  ASSERT_NE(At<SoundString>(s).text, 0u);
  EXPECT_STREQ(&At<char>(At<SoundString>(s).text), name);
  // The same string record is used again, so a voice without text must clear the earlier name and
  // not leave it in place.
  At<SoundOutVoiceBase>(v).sound_ref = 0;
  SoundOutVoiceBaseGetName(v, s);
  EXPECT_EQ(At<SoundString>(s).text, 0u);
}

}  // namespace
}  // namespace sound
}  // namespace tarn
