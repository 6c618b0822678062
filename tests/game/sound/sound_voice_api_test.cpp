// The output layer's list of playing voices and the voice API over it, on listed voices made by
// the voice layer's constructor: lookups by key and by id, the walks and their order, the entry
// points' answers with and without a voice, removal and purging of idle voices, and play making
// voices and instances (and undoing a fresh voice when its instance cannot be had). Every entry
// point leaves mutex B as it found it.
#include "game/sound/output/sound_voice_api.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_listed_voice.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// The tests compare this word with the node field of a new instance; it is a plain number, not the
// address of a block allocated here.
constexpr uint32_t kNode = 0x5000;

// The fixture owns one voice list on the engine heap. Each test fills it through Listed or
// SoundOutVoicePlay, and TearDown destroys what is left and checks that mutex B is free and that
// the heap is back at 0 bytes.
class SoundVoiceApiTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // Each mutex is released once after the creation, B before A, so that a test starts with the
    // count of B at 0, the value ExpectLockFree and TearDown compare with.
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    list_ = SoundHeapAlloc(sizeof(SoundOutVoiceList));
    SoundOutVoiceListInit(list_);
    // Taken after the list is made, so tests that compare with it measure voices, nodes and
    // instances without the list's own bytes.
    base_bytes_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    // Comes first because a test that ends early at a failed ASSERT can leave its filter
    // installed.
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(int32_t(g_sound_lock_state->count_b), 0) << "mutex B is held after the test";
    // The list owns its voices.
    for (uint32_t n = L().head; n != 0; n = GuestRef<SoundListNode>(n).next) {
      // The loop gives back the voices but not their nodes, so reading n's next link after the
      // voice is freed is still valid. The nodes stay until the list itself is freed below.
      const uint32_t voice = GuestRef<SoundListNode>(n).payload;
      SoundVoiceDtor(voice);
      SoundHeapFree(voice);
    }
    SoundOutVoiceListFree(list_);
    SoundHeapFree(list_);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  SoundOutVoiceList& L() { return GuestRef<SoundOutVoiceList>(list_); }
  SoundListedVoice& V(uint32_t voice) { return GuestRef<SoundListedVoice>(voice); }
  // A listed voice answering to the keys (0 = none).
  uint32_t Listed(uint32_t id, uint32_t key_a, uint32_t key_b = 0, uint32_t usable = 1) {
    // With both keys left at 0 and no instance the voice counts as idle, and a purge removes it.
    const uint32_t voice = SoundVoiceCtor(SoundHeapAlloc(kSoundListedVoiceBytes), id, usable);
    V(voice).key_a = key_a;
    V(voice).key_b = key_b;
    // EXPECT is used because an ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_NE(SoundListAppendB(list_, voice), 0u);
    return voice;
  }
  // Walks the next links from the head, so the result shows the list order. It does not look at
  // prev, tail or count; tests that care about those check them separately.
  std::vector<uint32_t> Voices() {
    std::vector<uint32_t> out;
    for (uint32_t n = L().head; n != 0; n = GuestRef<SoundListNode>(n).next) out.push_back(GuestRef<SoundListNode>(n).payload);
    return out;
  }
  void ExpectLockFree() { EXPECT_EQ(int32_t(g_sound_lock_state->count_b), 0); }

  uint32_t list_ = 0, base_bytes_ = 0;
};

TEST_F(SoundVoiceApiTest, FindTakesTheFirstVoiceThatAnswersToTheKey) {
  EXPECT_EQ(SoundOutVoiceListFind(list_, 7), 0u) << "empty list";
  ExpectLockFree();
  // Both voices hold key 7, the first as key_a and the second as key_b, so the answer for 7 shows
  // that list order decides. Keys 8 and 9 each match one voice.
  const uint32_t a = Listed(1, 7, 8);
  const uint32_t b = Listed(2, 9, 7);
  const uint32_t entry = SoundHeapAlloc(sizeof(SoundVoiceKeyEntry));
  // Key 11 appears in neither key word of the second voice, so it can be found only through this
  // entry.
  GuestRef<SoundVoiceKeyEntry>(entry) = {0, 0, 11};
  V(b).key_entries = entry;
  struct Case {
    uint32_t key, voice;
  };
  for (const Case& c : {Case{7, a}, Case{8, a}, Case{9, b}, Case{11, b}, Case{12, 0}}) {
    EXPECT_EQ(SoundOutVoiceListFind(list_, c.key), c.voice) << c.key;
    ExpectLockFree();
  }
  // The entry is unhooked before it is freed, because the voice lives on until TearDown runs its
  // destructor.
  V(b).key_entries = 0;
  SoundHeapFree(entry);
}

TEST_F(SoundVoiceApiTest, FindUsableTellsAnAbsentVoiceFromOneThatMayNotBeUsed) {
  const uint32_t usable = Listed(1, 0);
  Listed(2, 0, 0, 0);
  struct Case {
    uint32_t id, refuse, answer;
  };
  // Three kinds of answer are told apart: the voice's address, the unusable mark for a voice that
  // exists but is refused or not usable, and 0 for no voice. The refuse flag does not turn an
  // absent voice into an unusable one, as id 3 shows.
  const Case cases[] = {
      {1, 0, usable},
      {1, 1, kSoundOutVoiceUnusable},  // refused
      {2, 0, kSoundOutVoiceUnusable},  // not usable
      {3, 0, 0},                       // absent
      {3, 1, 0},
      {kSoundOutVoiceNoId, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundOutVoiceListFindUsable(list_, c.id, c.refuse), c.answer) << c.id << " " << c.refuse;
    ExpectLockFree();
  }
}

TEST_F(SoundVoiceApiTest, TheWalksAndSingleVoiceServicesLeaveTheListAndSetTheStopRequest) {
  const uint32_t a = Listed(1, 7), b = Listed(2, 8), c = Listed(3, 9);
  SoundOutVoiceListUpdateAll(list_);
  EXPECT_EQ(Voices(), (std::vector<uint32_t>{a, b, c})) << "an update walk removes nothing";

  // Voice 0 is accepted by both calls, and the mutex must be free again afterwards.
  SoundOutVoiceListStop(0);
  SoundOutVoiceListRelease(0);
  ExpectLockFree();
  SoundOutVoiceListStop(b);
  EXPECT_EQ(V(b).stop_request, 1u);
  EXPECT_EQ(V(a).stop_request, 0u);
  SoundOutVoiceListRelease(c);
  EXPECT_EQ(Voices(), (std::vector<uint32_t>{a, b, c})) << "the release step leaves the voice listed";
  ExpectLockFree();
}

TEST_F(SoundVoiceApiTest, AKeyWithoutAVoiceGivesTheDefaults) {
  // The only voice has no keys, so a purge would remove it. That makes it the witness that none of
  // the calls below purges when its key is not found.
  const uint32_t idle = Listed(1, 0);
  EXPECT_EQ(SoundOutVoiceQueryFloat(list_, 7), SoundTimeToFloat(kSoundFirstSpecialTime));
  EXPECT_EQ(SoundOutVoiceSetValue(list_, 7, 3), 0u);
  SoundOutVoiceCallA(list_, 7);
  SoundOutVoiceCallB(list_, 7);
  SoundOutVoiceRemove(list_, 7);
  EXPECT_EQ(SoundOutVoiceCallC(list_, 7, 5), 0u);
  EXPECT_EQ(SoundOutVoiceCallD(list_, 7, 5, 6, 7), 0u);
  // Key 0 matches the idle voice's empty key words, but the calls with a key answer 0 unsearched.
  EXPECT_EQ(SoundOutVoiceCallC(list_, 0, 5), 0u);
  EXPECT_EQ(SoundOutVoiceCallD(list_, 0, 5, 6, 7), 0u);
  EXPECT_EQ(Voices(), std::vector<uint32_t>{idle}) << "nothing was purged";
  EXPECT_EQ(V(idle).value, 0u) << "no voice was handed a value";
  ExpectLockFree();
}

TEST_F(SoundVoiceApiTest, TheEntryPointsHandTheFoundVoiceToItsOperation) {
  const uint32_t voice = Listed(1, 7);
  EXPECT_EQ(SoundOutVoiceQueryFloat(list_, 7), 0.0f) << "the voice's own answer";
  EXPECT_EQ(SoundOutVoiceSetValue(list_, 7, 3), 0u) << "no handle: refused";
  // A nonzero handle is what the refused call above lacked; with it the same call answers 1 and
  // stores the 3.
  V(voice).handle = 0x44;
  EXPECT_EQ(SoundOutVoiceSetValue(list_, 7, 3), 1u);
  EXPECT_EQ(V(voice).value, 3u);
  SoundOutVoiceCallA(list_, 7);
  SoundOutVoiceCallB(list_, 7);
  EXPECT_EQ(Voices(), std::vector<uint32_t>{voice});
  ExpectLockFree();
}

TEST_F(SoundVoiceApiTest, RemoveDestroysAVoiceOnlyOnceItIsIdle) {
  // Two keys keep the voice active through the first removal: removing 7 clears key_a, and only
  // removing 8 leaves it idle and takes it off the list.
  const uint32_t voice = Listed(1, 7, 8);
  const uint32_t other = Listed(2, 9);
  SoundOutVoiceRemove(list_, 7);
  EXPECT_EQ(V(voice).key_a, 0u) << "the key is dropped";
  EXPECT_EQ(Voices(), (std::vector<uint32_t>{voice, other})) << "still active under key 8";
  SoundOutVoiceRemove(list_, 8);
  EXPECT_EQ(Voices(), std::vector<uint32_t>{other});
  EXPECT_EQ(L().count, 1u);
  // With one node left, head and tail must be the same node; a stale link to the removed head
  // would show here.
  EXPECT_EQ(L().head, L().tail);
  ExpectLockFree();
}

TEST_F(SoundVoiceApiTest, CallsCAndDAnswerTheVoiceAndPurgeTheIdle) {
  // The three voices cover the cases of a purge: one with a single key, one with two, and one idle
  // from the start. Call C on key 7 empties the first and then purges it together with the third.
  Listed(1, 7);
  const uint32_t b = Listed(2, 8, 9);
  Listed(3, 0);
  EXPECT_EQ(SoundOutVoiceCallC(list_, 7, 0x55), 0x55u);
  EXPECT_EQ(Voices(), std::vector<uint32_t>{b}) << "the emptied voice and the idle one are purged";
  // Key 9 is the second key of the voice, so dropping it leaves key 8 and the purge that follows
  // keeps the voice.
  EXPECT_EQ(SoundOutVoiceCallD(list_, 9, 0x66, 1, 2), 0x66u);
  EXPECT_EQ(Voices(), std::vector<uint32_t>{b}) << "still answers to key 8";
  ExpectLockFree();
}

TEST_F(SoundVoiceApiTest, PurgingIdleHeadAndTailKeepsTheListLinked) {
  struct Case {
    std::vector<uint32_t> keys;  // 0 = idle
    std::vector<size_t> kept;
  };
  // The kept column holds indexes into the keys: {0, 5, 0} keeps index 1, so both the head and the
  // tail go. The other rows remove everything, only a middle node, or nothing.
  const Case cases[] = {
      {{0, 0}, {}},
      {{0, 5, 0}, {1}},
      {{5, 0, 6}, {0, 2}},
      {{5, 6}, {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> voices;
    for (uint32_t i = 0; i < c.keys.size(); ++i) voices.push_back(Listed(i + 1, c.keys[i]));
    SoundOutVoicePurgeIdle(list_);
    std::vector<uint32_t> kept;
    for (const size_t i : c.kept) kept.push_back(voices[i]);
    EXPECT_EQ(Voices(), kept);
    EXPECT_EQ(L().count, uint32_t(kept.size()));
    EXPECT_EQ(L().head == 0, kept.empty());
    EXPECT_EQ(L().tail == 0, kept.empty());
    if (!kept.empty()) {
      // The old head may have been removed, so the new one must not point back to it.
      EXPECT_EQ(GuestRef<SoundListNode>(L().head).prev, 0u);
      EXPECT_EQ(GuestRef<SoundListNode>(L().tail).payload, kept.back());
    }
    for (const uint32_t v : kept) {
      // Dropping the last keys makes the kept voices idle, so the second purge empties the list
      // for the next case.
      V(v).key_a = 0;
    }
    SoundOutVoicePurgeIdle(list_);
    // This is an ASSERT because the next case would count leftover voices as its own.
    ASSERT_EQ(L().count, 0u);
  }
  EXPECT_EQ(*g_sound_heap_bytes, base_bytes_);
}

TEST_F(SoundVoiceApiTest, PlayMakesAVoiceForANewIdAndAddsInstancesToIt) {
  // On success the answer is the guest address of the new instance as a signed number, which is
  // why it is cast back before use.
  const int32_t first = SoundOutVoicePlay(list_, 4, kNode, 0x21, 1, 2, 3);
  ASSERT_NE(first, kSoundOutVoicePlayFailed);
  ASSERT_EQ(Voices().size(), 1u);
  const uint32_t voice = Voices()[0];
  EXPECT_EQ(V(voice).id, 4u);
  EXPECT_EQ(V(voice).usable, 1u);
  EXPECT_EQ(GuestRef<SoundVoiceInstance>(uint32_t(first)).node, kNode);
  EXPECT_EQ(V(voice).state, kSoundVoiceStateStarted) << "started from state 1";
  EXPECT_NE(V(voice).handle, kSoundVoiceNoHandle);
  // Overwrites the handle with a recognisable value: if the second play started the voice again,
  // 0x5A5A would be replaced.
  V(voice).handle = 0x5A5A;

  const int32_t second = SoundOutVoicePlay(list_, 4, kNode + 1, 0x22, 1, 2, 3);
  ASSERT_NE(second, kSoundOutVoicePlayFailed);
  EXPECT_NE(second, first);
  EXPECT_EQ(Voices(), std::vector<uint32_t>{voice}) << "the usable voice takes the instance";
  // The newest instance is at the front of the voice's chain, so the field equals the second
  // answer.
  EXPECT_EQ(V(voice).instances, uint32_t(second));
  EXPECT_EQ(V(voice).handle, 0x5A5Au) << "a started voice is not started again";
  EXPECT_EQ(SoundOutVoiceListFind(list_, 0x22), voice);

  // A stopped voice with its stop request set is replaced by a new one.
  V(voice).state = kSoundVoiceStateStopped;
  V(voice).stop_request = 1;
  ASSERT_NE(SoundOutVoicePlay(list_, 4, kNode, 0x23, 1, 2, 3), kSoundOutVoicePlayFailed);
  // Two voices now share id 4. The stopped one stays first in the list, and the new one is
  // appended behind it.
  ASSERT_EQ(Voices().size(), 2u);
  EXPECT_EQ(Voices()[0], voice);
  ExpectLockFree();
}

TEST_F(SoundVoiceApiTest, PlayOnAnUnusableVoiceAnswersWithoutAllocating) {
  // The last argument makes the voice unusable. Its id matches the play, so the failure comes from
  // that voice and no new one is made beside it.
  Listed(4, 9, 0, 0);
  const uint32_t bytes = *g_sound_heap_bytes;
  EXPECT_EQ(SoundOutVoicePlay(list_, 4, kNode, 0x21, 0, 0, 0), kSoundOutVoicePlayFailed);
  EXPECT_EQ(*g_sound_heap_bytes, bytes) << "no instance was made";
  ExpectLockFree();
}

TEST_F(SoundVoiceApiTest, APlayWhoseAllocationFailsLeavesNoFreshVoice) {
  struct Case {
    uint32_t failing_size;
    const char* name;
  };
  // Each row makes one size of block unavailable. Whatever the play had already made by then must
  // be undone, so the list is empty and the byte count is back at its base each time.
  for (const Case& c : {Case{kSoundListedVoiceBytes, "voice"}, Case{kSoundVoiceInstanceBytes, "instance"},
                        Case{sizeof(SoundListNode), "list node"}}) {
    SoundHeapSetFailureFilter([&](uint32_t size) { return size == c.failing_size; });
    EXPECT_EQ(SoundOutVoicePlay(list_, 4, kNode, 0x21, 0, 0, 0), kSoundOutVoicePlayFailed) << c.name;
    // The filter is lifted before the checks, so the next case starts with allocation working.
    SoundHeapSetFailureFilter({});
    EXPECT_TRUE(Voices().empty()) << c.name;
    EXPECT_EQ(L().count, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, base_bytes_) << c.name;
    ExpectLockFree();
  }
  // A voice that was there before stays when its new instance cannot be had.
  const uint32_t voice = Listed(4, 9);
  // Only the instance is refused here. Unlike a fresh voice, the listed one must not be undone
  // with it.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == kSoundVoiceInstanceBytes; });
  EXPECT_EQ(SoundOutVoicePlay(list_, 4, kNode, 0x21, 0, 0, 0), kSoundOutVoicePlayFailed);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Voices(), std::vector<uint32_t>{voice});
}

TEST_F(SoundVoiceApiTest, AFailedStartKeepsTheInstanceAttached) {
  // A start without a handle fails.
  EXPECT_EQ(SoundOutVoicePlay(list_, 4, kNode, kSoundVoiceNoHandle, 0, 0, 0), kSoundOutVoicePlayFailed);
  // Unlike a failed allocation, a failed start undoes nothing: the voice stays listed in its new
  // state with the instance attached.
  ASSERT_EQ(Voices().size(), 1u);
  const uint32_t voice = Voices()[0];
  ASSERT_NE(V(voice).instances, 0u);
  EXPECT_EQ(GuestRef<SoundVoiceInstance>(V(voice).instances).node, kNode);
  EXPECT_EQ(V(voice).state, kSoundVoiceStateNew);
  ExpectLockFree();
}

}  // namespace
}  // namespace tarn::sound
