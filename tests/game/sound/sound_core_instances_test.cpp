// The core's instance list routines: linking beside key and owner siblings, the idle
// single-voice search, voice values by kind, the fade-allowed word of actions and the core
// listener's state with its default axes.
#include "game/sound/api_a/sound_core_instances.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {

namespace {
// The log doubles as the cursor into the answers: its size after a push picks the next three
// floats. It has to be emptied before each listener query, or the index runs on past the twelve
// prepared values.
std::vector<std::pair<uint32_t, uint32_t>> g_query_calls;
// Four vectors of three floats in call order, so the third call is answered from entries 6 to 8.
float g_query_fill[12];
}  // namespace

// Acts as a listener query: it logs both arguments, then writes its three floats big-endian at the
// guest address it was handed. The push comes first, so the first call has index 0.
void SoundCoreListenerTestQuery(uint32_t value, uint32_t vector) {
  g_query_calls.emplace_back(value, vector);
  const uint32_t index = uint32_t(g_query_calls.size() - 1);
  for (uint32_t k = 0; k < 3; ++k) {
    *orvix::memory::Memory::active()->At<be<float>>(vector + 4 * k) = g_query_fill[index * 3 + k];
  }
}
// Gives the host function a guest address, which the listener test puts into the query table.
TARN_GUEST_FUNCTION(SoundCoreListenerTestQuery);

namespace {

class SoundCoreInstancesTest : public test::GuestKernelTest {
 protected:
  // The instance list is reset after the base set-up, so no link or count from an earlier test
  // reaches the next one.
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_instance_list = SoundInstanceList{0, 0, 0};
  }
  template <typename T>
  T& At(uint32_t a) {
    // The reference points into guest memory itself: a write through it is what the engine code
    // reads, so plain words need a big-endian type such as be<uint32_t>.
    return *memory().At<T>(a);
  }
  SoundInstance& I(uint32_t i) { return At<SoundInstance>(i); }
  // The zero fill matters because the links, list address, voice kind and voice word must start at
  // 0. The instance is not linked here; a test does that itself, since the order of linking
  // decides the places.
  uint32_t Make(int32_t key, int32_t owner, int32_t type = kSoundInstanceLeaf) {
    const uint32_t i = orvix::console::GuestMalloc(sizeof(SoundInstance));
    SoundMemFill(i, 0, sizeof(SoundInstance));
    I(i).key = key;
    I(i).owner = owner;
    I(i).type = type;
    return i;
  }
  // Walks forward while checking each back link and list address. The limit of 200 ends the walk
  // should the links ever form a ring.
  std::vector<uint32_t> Listed() {
    std::vector<uint32_t> out;
    uint32_t previous = 0;
    for (uint32_t i = g_sound_instance_list->first; i != 0 && out.size() < 200; i = I(i).next) {
      EXPECT_EQ(I(i).previous, previous);
      EXPECT_EQ(I(i).list, g_sound_instance_list.address());
      out.push_back(i);
      previous = i;
    }
    // For an empty list previous is still 0 here, so last and the count must be 0 too.
    EXPECT_EQ(g_sound_instance_list->last, previous);
    EXPECT_EQ(g_sound_instance_list->count, int32_t(out.size()));
    return out;
  }
};

TEST_F(SoundCoreInstancesTest, NewInstancesStandDirectlyBehindTheFirstOfTheirKeyAndOwner) {
  const uint32_t a = Make(1, 9), b = Make(2, 9), c = Make(3, 9);
  EXPECT_EQ(SoundInstanceLink(a), a);
  EXPECT_EQ(Listed(), std::vector<uint32_t>{a}) << "the first of an empty list";
  SoundInstanceLink(b);
  SoundInstanceLink(c);
  // Key 2 and owner 9 match b, so b2 goes between b and c instead of to the end.
  const uint32_t b2 = Make(2, 9);
  SoundInstanceLink(b2);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{a, b, b2, c})) << "behind the match, the last stays last";
  const uint32_t b3 = Make(2, 9);
  SoundInstanceLink(b3);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{a, b, b3, b2, c})) << "behind the first match, not the last";
  const uint32_t c2 = Make(3, 9);
  SoundInstanceLink(c2);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{a, b, b3, b2, c, c2})) << "behind the last: the new last";
  // Shares key 1 with a but not its owner, so it has no sibling and is appended at the end.
  const uint32_t other_owner = Make(1, 8);
  SoundInstanceLink(other_owner);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{a, b, b3, b2, c, c2, other_owner}));
  // A listed instance linked again moves behind its first sibling without being counted twice.
  SoundInstanceLink(c2);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{a, b, b3, b2, c, c2, other_owner}));
  // b2 stood behind b3; linked again it comes directly behind b, and the two change places.
  SoundInstanceLink(b2);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{a, b, b2, b3, c, c2, other_owner}));
}

TEST_F(SoundCoreInstancesTest, IdleSearchTakesTheEarliestLeafOfTheKindWithAQuietVoice) {
  // Makes a zeroed voice with only the word at +4 set, the state the search looks at; 0 is quiet.
  auto voice = [&](uint32_t state) {
    const uint32_t v = orvix::console::GuestMalloc(32);
    SoundMemFill(v, 0, 32);
    At<be<uint32_t>>(v + 4) = state;
    return v;
  };
  // Has the wanted key and owner and stands first in the list, yet must not be the answer, as it
  // is a holder and not a leaf.
  const uint32_t holder = Make(4, 9, kSoundInstanceHolder);
  const uint32_t other_kind = Make(4, 9);
  I(other_kind).voice_kind = 2;
  I(other_kind).word32 = voice(0);
  const uint32_t busy = Make(4, 9);
  I(busy).voice_kind = 1;
  I(busy).word32 = voice(1);
  const uint32_t idle = Make(4, 9);
  I(idle).voice_kind = 1;
  I(idle).word32 = voice(0);
  const uint32_t later = Make(4, 9);
  I(later).voice_kind = 1;
  I(later).word32 = voice(0);
  for (uint32_t i : {holder, other_kind, busy, idle, later}) SoundInstanceLink(i);
  // Behind-the-first linking puts them in reverse after the holder: holder, later, idle, ...
  EXPECT_EQ(SoundInstanceFindIdle(4, 9, 1), later);
  EXPECT_EQ(SoundInstanceFindIdle(4, 9, 2), other_kind);
  EXPECT_EQ(SoundInstanceFindIdle(4, 9, 3), 0u);
  EXPECT_EQ(SoundInstanceFindIdle(4, 8, 1), 0u);
  // State 7 is as busy as state 1, so the search goes on to idle, the next in list order.
  I(later).word32 = voice(7);
  EXPECT_EQ(SoundInstanceFindIdle(4, 9, 1), idle);
}

TEST_F(SoundCoreInstancesTest, VoiceValuesAskTheOutputLayerOnlyForKindsOneToThree) {
  SoundManagerRunning running;
  running.Start();
  // A fatal assertion inside a helper ends only that helper, so the test has to stop itself here.
  ASSERT_FALSE(HasFatalFailure());
  const uint32_t voice = SoundManagerRunning::OutputVoice(1, running.ToneNode(48000));
  ASSERT_NE(SoundVoicePoolRecord(voice), nullptr);
  // The manager runs before the values are read, because the loop below expects a time above zero.
  SoundMgrUpdate();
  SoundManagerRunning::Rms(2);
  const uint32_t leaf = Make(1, 1);
  I(leaf).word32 = voice;
  // Kinds 0, 4 and 5 lie just outside the range 1 to 3 and must give the unset marker although the
  // voice is the same.
  for (int32_t kind = 0; kind <= 5; ++kind) {
    SCOPED_TRACE(kind);
    I(leaf).voice_kind = kind;
    if (kind >= 1 && kind <= 3) {
      EXPECT_GT(SoundInstanceVoiceValue(leaf), 0.0f) << "the voice's sound's time";
    } else {
      EXPECT_EQ(SoundInstanceVoiceValue(leaf), kSoundUnsetMarker);
    }
  }
  // A voice whose state word is not 0 is not asked.
  I(leaf).voice_kind = 1;
  SoundVoicePoolRecord(voice)->state = 1;
  EXPECT_EQ(SoundInstanceVoiceValue(leaf), kSoundUnsetMarker);
  // The state is put back before the voice is released, and the release comes before the manager
  // stops.
  SoundVoicePoolRecord(voice)->state = 0;
  SoundVoiceOutputRelease(kSoundVoiceBlock, voice);
  running.Stop();
}

TEST_F(SoundCoreInstancesTest, OnlyPlayAndContainerActionsReadTheirFadeAllowedWord) {
  const uint32_t action = orvix::console::GuestMalloc(64);
  SoundMemFill(action, 0, 64);
  // With 0 in the word at +52 the answer shows whether it was read: 0 if so, otherwise the 1 that
  // the other types give.
  At<be<uint32_t>>(action + 52) = 0;
  // 0x80000001 differs from type 1 in the top bit only and must not pass for it.
  for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 0x80000001u}) {
    At<be<uint32_t>>(action + 4) = type;
    const bool reads = type == 1 || (type >= 5 && type <= 7) || type == 9 || type == 11 || type == 12;
    EXPECT_EQ(SoundActionFadeable(action), reads ? 0u : 1u) << type;
  }
}

TEST_F(SoundCoreInstancesTest, ListenerStateFromTheQueriesWithDefaultAxes) {
  const uint32_t query = TARN_GUEST_ADDRESS(SoundCoreListenerTestQuery);
  // All slots hold the same function, so the queries are told apart by the address they write to.
  for (uint32_t q = 0; q < kSoundListenerQueryCount; ++q) (*g_sound_listener_queries)[q] = query;
  const uint32_t state = orvix::console::GuestMalloc(48);
  struct Case {
    float fill[12];
    float expected[12];
  };
  // Only the last two vectors have defaults: an all-zero third becomes (65536, 0, 0), an all-zero
  // fourth (0, 65536, 0). One component other than zero keeps a vector as it is, as 0.5 does in
  // the last case, while -0.0 still counts as zero. Zeros in the first two vectors stay.
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 65536, 0, 0, 0, 65536, 0}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, -0.0f}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 65536, -0.0f}},
      {{0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 2, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    g_query_calls.clear();
    std::copy(std::begin(c.fill), std::end(c.fill), g_query_fill);
    SoundCoreListenerQuery(0x77, state);
    // Exactly four calls in this order, each vector 12 bytes, or three floats, behind the one
    // before.
    EXPECT_EQ(g_query_calls, (std::vector<std::pair<uint32_t, uint32_t>>{
                                 {0x77, state}, {0x77, state + 12}, {0x77, state + 24}, {0x77, state + 36}}));
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(float(At<be<float>>(state + 4 * k)), c.expected[k]) << k;
  }
}

}  // namespace
}  // namespace tarn::sound
