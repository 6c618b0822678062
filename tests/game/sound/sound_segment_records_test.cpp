// Segment records and the choice of voice by node type, on guest records: a copied record stays
// the caller's.
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/output/sound_segment_records.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/voices/sound_voice_least.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/fuzz/sound_segment_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Tests place a node, its segment record and a slot for the voice in guest memory, then have a
// voice chosen from them. Blocks belong to the fixture, while a voice that a test creates has to
// be deleted by that test, or the heap check in TearDown fails.
class SoundSegmentRecordsTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The class tables are filled before a test builds a voice or compares a table address with an
    // object's.
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundDecoderDescriptionStaticInit();
    SoundEffectChainTableStaticInit();
    SoundSilenceTablesStaticInit();
    format_ = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, 48000};
    // The block holds the node slot at 0, the voice slot at 4 and a 24-byte segment record at 8.
    slots_ = Block(64);
  }
  void TearDown() override {
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Returns a zeroed block that blocks_ owns until TearDown, so fields a test does not set read as
  // 0.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // Mono samples 1, 2, 3, ... in guest memory.
  uint32_t Samples(uint32_t frames) {
    const uint32_t data = Block(frames * 2);
    // Written through a big-endian type, since guest memory holds samples in that order.
    for (uint32_t i = 0; i < frames; ++i) GuestRef<be<int16_t>>(data + 2 * i) = int16_t(i + 1);
    return data;
  }
  // A node of the type in the node slot (slots_ + 0); its segment record points at data.
  uint32_t Node(uint32_t type, uint32_t data, uint32_t frames) {
    // One block serves whichever type is asked for, and it is then viewed through the layout of
    // that type.
    const uint32_t node = Block(sizeof(SoundMgrNodeType1));
    GuestRef<SoundMgrNodeType1>(node).h.type = type;
    // Mono samples of 16 bits take 2 bytes a frame, so 9 frames give a byte count of 18. The
    // 0x1234 is a marker that a copy has to carry over.
    const SoundOutSegmentRecord record{0, data, 0, 0x1234, frames * 2, frames};
    if (type == kSoundMgrNodeSegmentType1) GuestRef<SoundMgrNodeType1>(node).segment = record;
    if (type == kSoundMgrNodeMultiStream) GuestRef<SoundMgrNodeType6>(node).segment = record;
    // A later call puts its node into the same slot. The earlier node stays allocated until
    // TearDown.
    GuestRef<be<uint32_t>>(slots_) = node;
    return node;
  }
  uint32_t NodeSlot() const { return slots_; }
  uint32_t VoiceSlot() const { return slots_ + 4; }
  uint32_t Segment() const { return slots_ + 8; }  // 24 bytes
  // Plays one request through source 0 of the voice. The request takes 8 bytes and the word after
  // it receives the number of frames delivered, which sets the length of the result.
  std::vector<int16_t> Pull(uint32_t voice, uint32_t frames, int32_t* status) {
    const uint32_t out = Block(frames * 2);
    const uint32_t request = Block(16);
    GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{frames, out};
    const uint32_t source = SoundOutVoiceCallGetSource(voice, 0);
    *status = SoundOutCallPull(source, request, request + 8, voice);
    std::vector<int16_t> got;
    for (uint32_t i = 0; i < GuestRef<be<uint32_t>>(request + 8); ++i) got.push_back(GuestRef<be<int16_t>>(out + 2 * i));
    return got;
  }
  uint32_t format_ = 0;
  uint32_t slots_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundSegmentRecordsTest, TheCopyIsTheNodesRecordByTypeAndZeroWithoutOne) {
  for (const uint32_t type : {kSoundMgrNodeSegmentType1, kSoundMgrNodeMultiStream, kSoundMgrNodeNoSegment, 3u}) {
    SCOPED_TRACE(type);
    const uint32_t node = Node(type, 0x4000, 9);
    // The record is filled with a pattern first, so the zeros expected for a node without a
    // segment must have been written by the copy.
    for (uint32_t i = 0; i < 24; ++i) GuestRef<uint8_t>(Segment() + i) = 0xCD;
    EXPECT_EQ(SoundOutSegmentCopy(Segment(), NodeSlot()), Segment());
    const SoundOutSegmentRecord& copy = GuestRef<SoundOutSegmentRecord>(Segment());
    const bool has = type == kSoundMgrNodeSegmentType1 || type == kSoundMgrNodeMultiStream;
    EXPECT_EQ(SoundMgrNodeSegment(node) != 0, has);
    EXPECT_EQ(copy.memory, has ? 0x4000u : 0u);
    EXPECT_EQ(copy.word12, has ? 0x1234u : 0u);
    EXPECT_EQ(copy.frames, has ? 9u : 0u);
    EXPECT_EQ(copy.stream, 0u);
    if (has) {
      // The node's record is changed after the copy. Since copy refers to guest memory, a record
      // that was shared would now show 1 frame.
      GuestRef<SoundOutSegmentRecord>(SoundMgrNodeSegment(node)).frames = 1;
      EXPECT_EQ(copy.frames, 9u) << "the copy is the caller's own";
    }
  }
  GuestRef<be<uint32_t>>(NodeSlot()) = 0;  // an empty slot: a zero record
  SoundOutSegmentCopy(Segment(), NodeSlot());
  EXPECT_EQ(GuestRef<SoundOutSegmentRecord>(Segment()).memory, 0u);
}

TEST_F(SoundSegmentRecordsTest, ActiveEntriesAreThoseOfTypeSixWithWord24Set) {
  const uint32_t node = Node(kSoundMgrNodeMultiStream, 0, 0);
  SoundMgrNodeType6& n = GuestRef<SoundMgrNodeType6>(node);
  const uint32_t entries = Block(3 * sizeof(SoundMgrNodeEntry));
  n.entries = entries;
  n.entry_count = 3;
  EXPECT_EQ(SoundMgrNodeHasActiveEntry(node), 0u);
  // Entries are 48 bytes long, so this marks the last of the three, at byte 96. A search that
  // stopped at the first entry would miss it.
  GuestRef<SoundMgrNodeEntry>(entries + 2 * 48).active = 7;
  EXPECT_EQ(SoundMgrNodeHasActiveEntry(node), 1u);
  n.entry_count = 2;  // the active entry is past the count
  EXPECT_EQ(SoundMgrNodeHasActiveEntry(node), 0u);
  n.entry_count = 0x10000000;  // a count that runs the array out of guest memory is refused
  // 0x10000000 entries of 48 bytes come to 0x300000000 bytes, which is 0 in 32 bits. A bound
  // worked out in 32 bits would take the array for an empty one.
  n.entries = 0xF0000000;
  EXPECT_EQ(SoundMgrNodeHasActiveEntry(node), 0u);
  n.h.type = kSoundMgrNodeSegmentType1;
  // The array is made valid again with its active entry inside the count, so the type is the one
  // reason left for the answer 0.
  n.entries = entries;
  n.entry_count = 3;
  EXPECT_EQ(SoundMgrNodeHasActiveEntry(node), 0u);
}

// A type-6 node with an active entry goes to the multi-track output node, which plays two to
// eleven tracks: a node of one track is refused there, its slot emptied.
TEST_F(SoundSegmentRecordsTest, AnActiveTypeSixNodeGoesToTheOutputNodeAndTypeEightToTheSilenceNode) {
  const uint32_t data = Samples(4);
  const uint32_t node = Node(kSoundMgrNodeMultiStream, data, 4);
  const uint32_t entries = Block(sizeof(SoundMgrNodeEntry));
  GuestRef<SoundMgrNodeEntry>(entries).active = 1;
  GuestRef<SoundMgrNodeType6>(node).entries = entries;
  GuestRef<SoundMgrNodeType6>(node).entry_count = 1;
  GuestRef<SoundMgrNodeType6>(node).stream_count = 1;
  // A marker, so that the 0 read afterwards is known to have been stored by the refused creation.
  GuestRef<be<uint32_t>>(VoiceSlot()) = 0xABCD;
  EXPECT_EQ(SoundOutVoiceCreateForNode(VoiceSlot(), SoundMgrNodeSegment(node), format_, NodeSlot(), 0), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(VoiceSlot()), 0u);
  uint32_t voice = 0;
  int32_t status = 0;

  // Type 8 is given no segment: the silence node, whose output accounts silence of its length
  // (half a second: the first request already leaves less than the near-end threshold).
  const uint32_t silence = Node(kSoundMgrNodeNoSegment, data, 4);
  // At 48000 frames a second this is 24000 frames.
  GuestRef<SoundMgrNodeType8>(silence).length = 0.5f;
  // Node stores no record for this type although it was given data, so the creation below is
  // handed a segment of 0.
  ASSERT_EQ(SoundMgrNodeSegment(silence), 0u);
  ASSERT_EQ(SoundOutVoiceCreateForNode(VoiceSlot(), SoundMgrNodeSegment(silence), format_, NodeSlot(), 0), 0);
  voice = GuestRef<be<uint32_t>>(VoiceSlot());
  // The buffer was zeroed when it was allocated, so the length of the result is what counts here:
  // four frames were accounted for.
  EXPECT_EQ(Pull(voice, 4, &status), (std::vector<int16_t>{0, 0, 0, 0}));
  EXPECT_EQ(status, kSoundSilenceNearEnd);
  // The voice is not among the fixture's blocks and has to go before the heap is checked.
  SoundOutVoiceCallDelete(voice, kSoundOutDeleteFree);
}

// These refusals differ from that of the multi-track node, which empties the slot: here the marker
// in the voice slot has to survive.
TEST_F(SoundSegmentRecordsTest, RefusedCreationsLeaveTheVoiceSlotAlone) {
  const uint32_t data = Samples(4);
  struct Case {
    const char* what;
    uint32_t type;
    SoundOutFormat format;
    SoundOutSegmentRecord segment;
  };
  const SoundOutFormat mono{kSoundOutFormatPcm16, 16, 1, 48000};
  // Each case spoils one thing and keeps the rest playable. In the last one 0xFFFFFFF0 + 0x100
  // wraps to 0xF0 in 32 bits, so the end of the data would seem to lie below its start.
  const Case cases[] = {
      {"a type without a creator", 4, mono, {0, data, 0, 0, 8, 4}},
      {"a compressed format", 1, {3, 16, 1, 48000}, {0, data, 0, 0, 8, 4}},
      {"six channels", 1, {kSoundOutFormatPcm16, 16, 6, 48000}, {0, data, 0, 0, 8, 4}},
      {"a stream segment", 1, mono, {5, data, 0, 0, 8, 4}},
      {"data past guest memory", 1, mono, {0, 0xFFFFFFF0, 0, 0, 0x100, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The node is made for its type alone. The segment under test is the one written to the
    // caller's record below.
    Node(c.type, data, 4);
    GuestRef<SoundOutFormat>(format_) = c.format;
    GuestRef<SoundOutSegmentRecord>(Segment()) = c.segment;
    GuestRef<be<uint32_t>>(VoiceSlot()) = 0xABCD;
    EXPECT_EQ(SoundOutVoiceCreateForNode(VoiceSlot(), Segment(), format_, NodeSlot(), 0), -1);
    EXPECT_EQ(GuestRef<be<uint32_t>>(VoiceSlot()), 0xABCDu);
  }
  EXPECT_EQ(SoundOutVoiceCreateForNode(VoiceSlot(), Segment(), format_, 0, 0), -1);  // no node slot
}

TEST_F(SoundSegmentRecordsTest, TheDecoderContextOpensOnceAndReleasesEverything) {
  const uint32_t context = Block(sizeof(SoundDecoderCtx));
  SoundDecoderCtxInit(context);
  EXPECT_EQ(SoundDecoderCtxHandle(context), 0u);
  // Taken once the context's own block exists, so going back to this figure means that everything
  // opened later was freed.
  const uint32_t bytes = *g_sound_heap_bytes;
  *g_sound_decoder_description = SoundDecoderDescription{2, 512};
  ASSERT_EQ(SoundDecoderCtxOpen(context, g_sound_decoder_description.address(), 0), 0);
  const uint32_t handle = SoundDecoderCtxHandle(context);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(GuestRef<SoundDecoderCtx>(context).stream_count, 2u);
  // A second open succeeds without making a new decoder. A new handle here would lose track of the
  // first one.
  EXPECT_EQ(SoundDecoderCtxOpen(context, g_sound_decoder_description.address(), 0), 0);  // stays open
  EXPECT_EQ(SoundDecoderCtxHandle(context), handle);
  SoundDecoderCtxRelease(context);
  EXPECT_EQ(SoundDecoderCtxHandle(context), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, bytes);
  // A repeated release has to leave the context as it is, since the handle is already 0.
  SoundDecoderCtxRelease(context);  // nothing to release

  *g_sound_decoder_description = SoundDecoderDescription{7, 512};  // more streams than a voice has
  EXPECT_EQ(SoundDecoderCtxOpen(context, g_sound_decoder_description.address(), 0), -1);
  // A buffer that cannot be had: nothing stays allocated.
  *g_sound_decoder_description = SoundDecoderDescription{2, 0x7FFFFFFF};
  // The stream count is valid this time, so the open gets as far as the buffer and has to undo
  // whatever it took before failing.
  EXPECT_EQ(SoundDecoderCtxOpen(context, g_sound_decoder_description.address(), 0), -1);
  EXPECT_EQ(SoundDecoderCtxHandle(context), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, bytes);
}

TEST_F(SoundSegmentRecordsTest, TheEffectChainAnswersItsSourceWhileEmptyAndEmptiesOnDestruction) {
  const uint32_t node = Block(sizeof(SoundEffectChain));
  SoundEffectChainCtor(node, 0);
  SoundEffectChain& n = GuestRef<SoundEffectChain>(node);
  EXPECT_EQ(n.base.vtable, g_sound_effect_chain_table.address());
  EXPECT_EQ(n.base.stream_count, 1u);
  EXPECT_EQ(n.first_link, -1);
  EXPECT_EQ(n.stages_class, kSoundItemTableClass);
  EXPECT_EQ(SoundOutVoiceCallGetSource(node, 0), 0u);
  // No node is built at this address, so the answer below has to be the stored word itself.
  n.source = 0x5000;
  EXPECT_EQ(SoundOutVoiceCallGetSource(node, 0), 0x5000u);
  // The chain has one stream, so index 1 is past the end and gets 0 rather than the source.
  EXPECT_EQ(SoundOutVoiceCallGetSource(node, 1), 0u);
  SoundEffectChainDtor(node);
  // The destructor puts the base class's table back, so a call made through the object afterwards
  // no longer reaches the chain's own routines.
  EXPECT_EQ(n.base.vtable, g_sound_out_voice_base_table.address());
  EXPECT_EQ(n.source, 0u);
}

// The fuzz target's seeds, whole and cut short, and with random bytes changed: every voice made
// stays inside its segment and ends.
TEST(SoundSegmentSeedsTest, EverySeedAndEveryCutOfItPlaysInsideItsSegment) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_segment_fuzz", 128, 7, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundSegmentInputRun(data, size), "") << size << " bytes";
  });
  // A replay that found no seeds would check nothing and still pass, so a least number is
  // demanded.
  EXPECT_GE(seeds, 4u);
}

TEST(SoundSegmentRandomTest, NodesWithRandomBytesChangedPlayInsideTheirSegments) {
  // One leading byte, a node of 92 bytes and 64 bytes of sample data.
  std::vector<uint8_t> seed(1 + 92 + 64, 0);
  seed[0] = 1;
  // Node fields are big-endian words, so a value below 256 goes into a word's last byte: byte 7
  // for the word at 4, byte 75 for the word at 72.
  seed[1 + 7] = 1;  // type 1
  // The data starts right behind the 92 bytes of the node.
  seed[1 + 75] = 92;  // data offset
  seed[1 + 87] = 64;  // bytes
  // 32 mono frames of 2 bytes fill the 64 bytes exactly, so a change to either number can make the
  // two disagree.
  seed[1 + 91] = 32;  // frames
  // A fixed seed gives the same inputs on each run, so the round named in a failure can be played
  // again.
  std::mt19937 random(171);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> input = seed;
    // One to four writes. Two may hit the same byte or store the value already there, so a round
    // can change fewer bytes than this.
    const int changes = 1 + int(random() % 4);
    for (int c = 0; c < changes; ++c) input[random() % input.size()] = uint8_t(random());
    ASSERT_EQ(test::SoundSegmentInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

// Type-1 nodes of every decoder kind over random data, of one or two channels, at random rates.
TEST(SoundSegmentRandomTest, TypeOneNodesOfEveryDecoderKindPlayRandomDataWithinTheirPulls) {
  std::mt19937 random(77);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> input(1 + 92 + 2048, 0);
    input[0] = uint8_t(1 + round % 2);
    input[1 + 7] = 1;                            // type 1
    // The kind changes with each round and the channel count after four, so eight rounds go
    // through all the pairs and 200 rounds meet each pair 25 times.
    input[1 + 19] = uint8_t(1 + round % 4);      // decoder kind
    input[1 + 23] = uint8_t(1 + (round / 4) % 2);  // channels
    input[1 + 58] = uint8_t(random() % 4);       // sample rate, up to 0x3FFFF
    input[1 + 75] = 92;                          // data offset
    // This is the second lowest byte of the word at 84: 8 * 256 = 2048.
    input[1 + 86] = 8;                           // 2048 bytes
    // The fill starts behind the node's 92 bytes, so the fields set above stay as they are and
    // just the sample data is random.
    for (size_t i = 1 + 92; i < input.size(); ++i) input[i] = uint8_t(random());
    ASSERT_EQ(test::SoundSegmentInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarn::sound
