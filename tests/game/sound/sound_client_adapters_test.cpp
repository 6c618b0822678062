// The engine's callback table and its adapters: a call about a source reaches its client's game
// function with the client's context first and every other argument unchanged, an optional word
// of 0 is not called, and reports name the clients' contexts before their callback sees them.
#include "game/sound/ambient/sound_client_adapters.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_source_callbacks.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {

struct AdapterCall {
  uint32_t words[5];
  float floats[2];
};
// A global because the callbacks are plain functions that know nothing of the fixture. It outlives
// a single test, so SetUp empties it.
std::vector<AdapterCall> g_adapter_calls;

// Answers context + 1, so a matching result shows both that the context arrived and that the
// adapter hands the callback's answer back.
uint32_t SoundClientAdaptersTestGame(uint32_t context, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x,
                                     float y) {
  g_adapter_calls.push_back({{context, a, b, c, d}, {x, y}});
  return context + 1;
}
TARN_GUEST_FUNCTION(SoundClientAdaptersTestGame);

struct ReportCall {
  uint32_t count, entries;
};
std::vector<ReportCall> g_report_calls;
// The 77 differs from the count passed in, so a test can tell the callback's own answer from the
// count that a report without a callback returns.
uint32_t SoundClientAdaptersTestReport(uint32_t count, uint32_t entries) {
  g_report_calls.push_back({count, entries});
  return 77;
}
TARN_GUEST_FUNCTION(SoundClientAdaptersTestReport);

// Writes through the word's address and answers what it read there.
uint32_t SoundClientAdaptersTestByAddress(uint32_t context, uint32_t word) {
  auto& m = *orvix::memory::Memory::active();
  // The read has to come before the store below, or the record and the answer would show 0xBAD
  // instead of the caller's word.
  const uint32_t read = *m.At<orvix::be<uint32_t>>(word);
  *m.At<orvix::be<uint32_t>>(word) = 0xBAD;
  g_adapter_calls.push_back({{context, read, 0, 0, 0}, {0, 0}});
  return read + 1;
}
TARN_GUEST_FUNCTION(SoundClientAdaptersTestByAddress);

namespace {

using orvix::be;

class SoundClientAdaptersTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // looked for here before going on.
    if (HasFatalFailure()) return;
    g_adapter_calls.clear();
    g_report_calls.clear();
  }
  // A source of a client whose context is context.
  uint32_t Source(uint32_t client, uint32_t context) {
    // A source needs just these two words here: the client says which callbacks apply, and the
    // context is what those callbacks get in place of the source.
    const uint32_t s = Record(sizeof(SoundSource));
    At<SoundSource>(s).client = client;
    At<SoundSource>(s).context = context;
    return s;
  }
  uint32_t Client() { return Record(sizeof(SoundProcClient)); }
};

using Adapter = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float, float);

// The word index is added to the context, so each adapter has its own expected answer: for word 3
// the context is 0x4003 and the result 0x4004. The argument 0xFFFFFFFF would show a narrowed word,
// and both floats are exact in binary, so they compare with plain equality.
TEST_F(SoundClientAdaptersTest, EachAdapterCallsItsClientWordWithTheContextAndTheOtherArgumentsUnchanged) {
  const struct {
    Adapter adapter;
    uint32_t word;
  } cases[] = {{SoundSourceCallSlot1, 1},
               {SoundSourceCallSlot3, 3},
               {SoundSourceCallSlot4, 4},
               {SoundSourceCallSlot5, 5},
               {SoundSourceCallSlot6, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    g_adapter_calls.clear();
    const uint32_t client = Client();
    // Only the word under test is set, so an adapter that read another word would not reach the
    // recorder.
    At<SoundProcClient>(client).callbacks[c.word] = TARN_GUEST_ADDRESS(SoundClientAdaptersTestGame);
    const uint32_t source = Source(client, 0x4000 + c.word);
    EXPECT_EQ(c.adapter(source, 11, 0xFFFFFFFF, 13, 14, 1.5f, -2.25f), 0x4001 + c.word);
    // Fatal on purpose: the next line indexes the first call, which must exist.
    ASSERT_EQ(g_adapter_calls.size(), 1u);
    const AdapterCall& call = g_adapter_calls[0];
    EXPECT_EQ(call.words[0], 0x4000 + c.word) << "the context, not the source";
    EXPECT_EQ(call.words[1], 11u);
    EXPECT_EQ(call.words[2], 0xFFFFFFFFu);
    EXPECT_EQ(call.words[3], 13u);
    EXPECT_EQ(call.words[4], 14u);
    EXPECT_EQ(call.floats[0], 1.5f);
    EXPECT_EQ(call.floats[1], -2.25f);
  }
}

TEST_F(SoundClientAdaptersTest, TheSecondAdapterPassesItsWordByTheAddressOfACopy) {
  const uint32_t client = Client();
  At<SoundProcClient>(client).callbacks[2] = TARN_GUEST_ADDRESS(SoundClientAdaptersTestByAddress);
  const uint32_t word = 0x1234;
  // The word goes in by value, yet the callback gets an address it can write through. Its 0xBAD
  // store must not disturb the answer, which is the word read plus one: 0x1234 gives 0x1235.
  EXPECT_EQ(SoundSourceCallSlot2(Source(client, 0x4002), word), 0x1235u);
  ASSERT_EQ(g_adapter_calls.size(), 1u);
  EXPECT_EQ(g_adapter_calls[0].words[0], 0x4002u) << "the context, not the source";
  EXPECT_EQ(g_adapter_calls[0].words[1], 0x1234u) << "the word, read through its address";
}

TEST_F(SoundClientAdaptersTest, AnUnsetAuxiliaryWordAnswersZeroWithoutACall) {
  const uint32_t client = Client();
  // Slot 6 reads callbacks[6]. Filling its neighbour, word 5, shows that the 0 comes from the
  // slot's own word and not from a client with no callbacks at all.
  At<SoundProcClient>(client).callbacks[5] = TARN_GUEST_ADDRESS(SoundClientAdaptersTestGame);
  EXPECT_EQ(SoundSourceCallSlot6(Source(client, 9), 1, 2, 3, 4, 0, 0), 0u);
  EXPECT_TRUE(g_adapter_calls.empty());
}

TEST_F(SoundClientAdaptersTest, AReportNamesTheContextsAndReachesTheFirstEntrysClientCallback) {
  const uint32_t first = Client();
  const uint32_t second = Client();
  // Each client has just one of the two report callbacks, so the same pair of sources covers a
  // report that is answered and one that is not.
  At<SoundProcClient>(first).report_a = TARN_GUEST_ADDRESS(SoundClientAdaptersTestReport);
  At<SoundProcClient>(second).report_b = TARN_GUEST_ADDRESS(SoundClientAdaptersTestReport);
  const uint32_t s1 = Source(first, 0x111);
  const uint32_t s2 = Source(second, 0x222);

  // In both reports the source is the second word of an entry. Entries of 8 bytes put the two
  // sources at 4 and 8 + 4 = 12.
  const uint32_t a = Record(2 * kSoundReportAEntryBytes);
  At<be<uint32_t>>(a) = 5;
  At<be<uint32_t>>(a + 4) = s1;
  At<be<uint32_t>>(a + 8) = 6;
  At<be<uint32_t>>(a + 12) = s2;
  EXPECT_EQ(SoundSourceReportA(2, a), 77u);
  ASSERT_EQ(g_report_calls.size(), 1u);
  EXPECT_EQ(g_report_calls[0].count, 2u);
  EXPECT_EQ(g_report_calls[0].entries, a);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(a + 4)), 0x111u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(a + 12)), 0x222u) << "every entry, whatever its client";
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(a + 8)), 6u) << "the other words stay";

  // Report B of 20-byte entries: the first entry's client has no callback B.
  g_report_calls.clear();
  // With 20-byte entries the second source is at 20 + 4 = 24. Its client does have callback B,
  // which makes the empty call list below meaningful.
  const uint32_t b = Record(2 * kSoundReportBEntryBytes);
  At<be<uint32_t>>(b + 4) = s1;
  At<be<uint32_t>>(b + 24) = s2;
  EXPECT_EQ(SoundSourceReportB(2, b), 2u) << "no callback: the count";
  EXPECT_TRUE(g_report_calls.empty()) << "only the first entry's client is asked";
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(b + 4)), 0x111u) << "rewritten all the same";
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(b + 24)), 0x222u);
}

TEST_F(SoundClientAdaptersTest, AnEmptyOrOversizedReportTouchesNothing) {
  const uint32_t client = Client();
  At<SoundProcClient>(client).report_a = TARN_GUEST_ADDRESS(SoundClientAdaptersTestReport);
  const uint32_t a = Record(kSoundReportAEntryBytes);
  const uint32_t s = Source(client, 0x333);
  At<be<uint32_t>>(a + 4) = s;
  EXPECT_EQ(SoundSourceReportA(0, a), 0u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(a + 4)), s);
  // A count whose entries would run past the end of guest memory.
  EXPECT_EQ(SoundSourceReportA(0x20000000, a), 0x20000000u);
  // At 8 bytes an entry, 0x20000000 entries take 0x100000000 bytes, which is 0 in 32 bits. A bound
  // computed from the wrapped product would accept the count. The source word still holding s
  // shows that nothing was rewritten, though the count is still the answer.
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(a + 4)), s);
  EXPECT_TRUE(g_report_calls.empty());
}

TEST_F(SoundClientAdaptersTest, TheTableHoldsTheAdaptersInTheirWordsAndZeroElsewhere) {
  const uint32_t engine = Record(sizeof(SoundProcEngine));
  // Filled with a nonzero pattern first, so the zeros checked at the end must have been written by
  // the fill itself.
  for (uint32_t i = 0; i < kSoundProcCallbackWords; ++i) At<SoundProcEngine>(engine).routines[i] = 0xDEAD;
  SoundProcCallbackTableFill(engine);
  const be<uint32_t>* t = At<SoundProcEngine>(engine).routines;
  // A table word is not the slot number: slots 1 to 4 sit in words 2 to 5, slot 5 in word 8 and
  // slot 6 in word 12.
  EXPECT_EQ(uint32_t(t[0]), TARN_GUEST_ADDRESS(SoundSourcePositionGet));
  EXPECT_EQ(uint32_t(t[2]), TARN_GUEST_ADDRESS(SoundSourceCallSlot1));
  EXPECT_EQ(uint32_t(t[3]), TARN_GUEST_ADDRESS(SoundSourceCallSlot2));
  EXPECT_EQ(uint32_t(t[4]), TARN_GUEST_ADDRESS(SoundSourceCallSlot3));
  EXPECT_EQ(uint32_t(t[5]), TARN_GUEST_ADDRESS(SoundSourceCallSlot4));
  EXPECT_EQ(uint32_t(t[6]), TARN_GUEST_ADDRESS(SoundSourceRoutesGet));
  EXPECT_EQ(uint32_t(t[8]), TARN_GUEST_ADDRESS(SoundSourceCallSlot5));
  EXPECT_EQ(uint32_t(t[12]), TARN_GUEST_ADDRESS(SoundSourceCallSlot6));
  EXPECT_EQ(uint32_t(t[13]), TARN_GUEST_ADDRESS(SoundSourceReportA));
  EXPECT_EQ(uint32_t(t[14]), TARN_GUEST_ADDRESS(SoundSourceReportB));
  for (const uint32_t empty : {1u, 7u, 9u, 10u, 11u}) EXPECT_EQ(uint32_t(t[empty]), 0u) << empty;
}

}  // namespace
}  // namespace tarn::sound
