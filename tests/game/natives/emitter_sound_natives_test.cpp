// The emitter sound natives through the VM's native call over a fixture manager, engine and sound
// record: the channel argument, attached and detached starts, delayed voices, the level-set
// request of an emitter without a main sound, the voice count bound, the stop with its 0xFF mark,
// and hostile indices, lists and missing parts; the lock is free after every call. A scripted
// sequence starts, delays and stops an emitter's sounds through the real front end.
#include "game/natives/emitter_sound_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/objects/creation/sound_descriptors.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_requests.h"
#include "tests/game/natives/sound_native_fixture.h"

namespace tarn::natives {
namespace {

using objects::SoundDescriptor;
using objects::SoundRecord44;
using Request = test::SoundEngineHarness::Request;
using Kind = test::SoundEngineHarness::RequestKind;

// Starts, delays and stops emitters from a list on the current object and compares the requests
// the fixture engine recorded with the expected ones. The emitter in slot 1 has a main sound and
// one voice, so a plain start leaves two records, the main sound first. Records pile up until a
// stop removes them or Forget empties the list, so tests that start repeatedly call Forget in
// between. ExpectLockFree after a call shows that the sound lock was given back on that path,
// early exits included.
constexpr uint32_t kMainId = 0x6001, kVoiceId = 0x6002, kSecondVoiceId = 0x6003;
// The two differ from each other and from 0, so a swapped or dropped value shows up in the
// recorded request.
constexpr uint8_t kDefaultChannel = 2, kGroup = 5;
// Differs from the 1.0 that Description stores, so a level copied from the emitter can be told
// from an untouched one.
constexpr float kEmitterLevel = 0.25f;
constexpr uint32_t kEmitterWord = 0x100;
constexpr uint32_t kNone = sound::kSoundNoHandle;

class EmitterSoundNativesTest : public SoundNativeTest {
 protected:
  // Only slot 1 of the four is filled: slots 0, 2 and 3 are in range but empty, and 4 is the first
  // index past the list. The index-based natives find the list through record_a of the object's
  // sound record.
  void SetUp() override {
    SoundNativeTest::SetUp();
    main_ = Description(kMainId, 0.0f);
    voice_ = Description(kVoiceId, 0.5f);
    list_ = List(4);
    emitter_ = Emitter(main_, {voice_});
    Item(list_, 1, emitter_);
    D().record_a = list_;
  }

  // A sound description of id (defined in the engine) with the voice delay given.
  uint32_t Description(uint32_t id, float delay) {
    // The id must be known to the engine as well as stored in the description, since the requests
    // report it as their sound id.
    engine_.Define(id);
    const uint32_t d = NewZeroed(sizeof(SoundRecord44));
    At<SoundRecord44>(d).word8 = id;
    At<SoundRecord44>(d).value0 = 1.0f;
    // A voice's request reports this delay in its gain field, 0.5 for voice_.
    At<SoundRecord44>(d).f16 = delay;
    return d;
  }
  // An emitter list of n empty slots.
  uint32_t List(uint16_t n) {
    const uint32_t list = NewZeroed(sizeof(objects::StreamRecord168));
    auto& items = At<objects::StreamRecord168>(list).items;
    items.data = NewZeroed(4 * n);
    // Count and capacity are both n while the slot words are 0, so an empty slot is a different
    // case from an index past the count.
    items.capacity = n;
    items.count = n;
    return list;
  }
  // Does not check i, which must stay below the n the list was made with.
  void Item(uint32_t list, uint32_t i, uint32_t emitter) {
    At<orvix::be<uint32_t>>(At<objects::StreamRecord168>(list).items.data + 4 * i) = emitter;
  }
  // Fills the voice slots from the front and sets extra_count to match. There are eight slots with
  // the level word right behind them, so callers must pass no more than eight voices.
  uint32_t Emitter(uint32_t main, std::vector<uint32_t> voices) {
    const uint32_t e = NewZeroed(sizeof(SoundDescriptor));
    SoundDescriptor& d = At<SoundDescriptor>(e);
    d.main_sound = main;
    d.sound_a = kDefaultChannel;
    d.sound_b = kGroup;
    d.extra_count = uint32_t(voices.size());
    for (size_t i = 0; i < voices.size(); ++i) d.extra_sounds[i] = voices[i];
    d.value = kEmitterLevel;
    d.word = kEmitterWord;
    return e;
  }
  SoundDescriptor& E() { return At<SoundDescriptor>(emitter_); }
  // A level set on layer 1 for an emitter's request.
  uint32_t LevelSet() {
    const uint32_t s = NewZeroed(sizeof(objects::SoundLevelSet));
    // When the request is issued, the set's address appears at this index in the manager's layers
    // and active becomes 1; withdrawing it sets active back to 0.
    At<objects::SoundLevelSet>(s).layer = 1;
    At<objects::SoundLevelSet>(s).count = 1;
    return s;
  }

  // Answers the main sound's handle, or kNone when nothing was started. The channel is signed so
  // that -1 can ask for the emitter's default.
  uint32_t Start(uint32_t index, uint32_t detached, int32_t channel) {
    return Call(TARN_GUEST_ADDRESS(NativeStartEmitterSound), {index, detached, channel});
  }
  // Returns nothing, since a delayed start has no handle to give; its tests look at the queued
  // requests instead.
  void Delayed(uint32_t index, float delay, int32_t channel) {
    Call(TARN_GUEST_ADDRESS(NativeStartEmitterSoundDelayed), {index, delay, channel});
  }
  void Stop(uint32_t index, float fade, uint32_t flags) {
    Call(TARN_GUEST_ADDRESS(NativeStopEmitterSound), {index, fade, flags});
  }
  // Returns a snapshot by value, so it has to be taken again after a call that changes the
  // requests.
  std::vector<Request> Requests() { return test::SoundEngineHarness::Requests(M()); }

  uint32_t main_ = 0, voice_ = 0, list_ = 0, emitter_ = 0;
};

TEST_F(EmitterSoundNativesTest, TheChannelArgumentIsTheDefaultForMinus1AndOtherwiseItsLowByte) {
  // 0x103 keeps only its low byte and gives 3. 0 is a real channel and must not be taken for a
  // missing argument.
  const struct {
    int32_t channel;
    uint8_t expected;
  } cases[] = {{-1, kDefaultChannel}, {3, 3}, {0x103, 3}, {0, 0}};
  for (const auto& c : cases) {
    const uint32_t handle = Start(1, 0, c.channel);
    ASSERT_NE(handle, kNone) << c.channel;
    const std::vector<Request> r = Requests();
    ASSERT_EQ(r.size(), 2u) << c.channel;
    // The main sound starts at once and its record carries the handle that was answered; the voice
    // waits out its 0.5 and has no handle yet.
    EXPECT_EQ(r[0], (Request{Kind::kChannel, main_, kMainId, current_, handle, 0.0f, c.expected, kGroup}));
    EXPECT_EQ(r[1], (Request{Kind::kVoice, voice_, kVoiceId, current_, kNone, 0.5f, c.expected, kGroup}));
    // Without this the next case would find four records instead of two.
    test::SoundEngineHarness::Forget(M());
    ExpectLockFree("start");
  }
}

TEST_F(EmitterSoundNativesTest, AnAttachedStartCopiesTheEmittersLevelAndADetachedOneTouchesNothing) {
  const uint32_t detached = Start(1, 1, -1);
  ASSERT_NE(detached, kNone);
  // The detached start has to come first: an attached one overwrites the level and word in the
  // descriptions, and after that an untouched description could no longer be recognised.
  EXPECT_EQ(float(At<SoundRecord44>(main_).value0), 1.0f);
  EXPECT_EQ(uint32_t(At<SoundRecord44>(voice_).word4), 0u);
  std::vector<Request> r = Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].object, 0u) << "detached: no object";
  EXPECT_EQ(r[1].object, 0u);
  test::SoundEngineHarness::Forget(M());

  ASSERT_NE(Start(1, 0x100, -1), kNone) << "detached is a byte: 0x100 is attached";
  for (uint32_t d : {main_, voice_}) {
    EXPECT_EQ(float(At<SoundRecord44>(d).value0), kEmitterLevel);
    EXPECT_EQ(uint32_t(At<SoundRecord44>(d).word4), kEmitterWord);
  }
  EXPECT_EQ(Requests()[0].object, current_);
}

TEST_F(EmitterSoundNativesTest, ADelayedStartQueuesTheMainSoundAndEachVoiceAfterItsOwnDelayPlusTheDelay) {
  Delayed(1, 2.0f, -1);
  const std::vector<Request> r = Requests();
  ASSERT_EQ(r.size(), 2u);
  // Here even the main sound is queued as a voice without a handle. It waits the bare 2.0, and the
  // voice waits 0.5 + 2.0 = 2.5.
  EXPECT_EQ(r[0], (Request{Kind::kVoice, main_, kMainId, current_, kNone, 2.0f, kDefaultChannel, kGroup}));
  EXPECT_EQ(r[1], (Request{Kind::kVoice, voice_, kVoiceId, current_, kNone, 2.5f, kDefaultChannel, kGroup}));
  test::SoundEngineHarness::Forget(M());
  // Neither value is clamped or refused. NaN is not equal to itself, so that pass has to be
  // checked with isnan.
  for (float delay : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Delayed(1, delay, -1);
    ASSERT_EQ(Requests().size(), 2u) << "a delay is passed on as it is";
    EXPECT_TRUE(std::isnan(delay) ? std::isnan(Requests()[0].gain) : Requests()[0].gain == delay);
    test::SoundEngineHarness::Forget(M());
    ExpectLockFree("delayed");
  }
}

TEST_F(EmitterSoundNativesTest, AnEmitterWithARequestButNoMainSoundIssuesTheRequestAndStartsNothing) {
  const uint32_t set = LevelSet();
  E().request = set;
  // The voice stays in its slot, so the empty request list shows that voices do not start on their
  // own when the main sound is missing.
  E().main_sound = 0;
  EXPECT_EQ(Start(1, 0, -1), kNone);
  EXPECT_TRUE(Requests().empty()) << "no voice either";
  EXPECT_EQ(At<objects::SoundLevelSet>(set).active, 1) << "the request was issued";
  EXPECT_EQ(M().layers[1], set);
  ExpectLockFree("request only");
}

TEST_F(EmitterSoundNativesTest, AnEmitterWithoutVoicesStartsOnlyItsMainSound) {
  // The voice is still in slot 0; it is the count of 0 that keeps it from starting.
  E().extra_count = 0;
  ASSERT_NE(Start(1, 0, -1), kNone);
  EXPECT_EQ(Requests().size(), 1u);
  E().extra_count = 3;  // slots 0 to 2 empty but for the first
  // Now the count claims three voices and no slot holds one, so each slot word has to be tested
  // before it is used.
  E().extra_sounds[0] = 0;
  test::SoundEngineHarness::Forget(M());
  ASSERT_NE(Start(1, 0, -1), kNone);
  EXPECT_EQ(Requests().size(), 1u) << "empty voice slots are passed over";
}

TEST_F(EmitterSoundNativesTest, AVoiceCountFromTheDataWalksNoFurtherThanTheEightVoiceSlots) {
  E().extra_count = 0xFFFFFFFF;
  // The eight slots take 32 bytes, and the level word follows at offset 32. Putting a voice
  // address there too makes a walk that goes one step too far queue an extra request. The right
  // total is the main sound plus eight voices, 9.
  const uint32_t slots = emitter_ + uint32_t(offsetof(SoundDescriptor, extra_sounds));
  for (uint32_t i = 0; i < 8; ++i) At<orvix::be<uint32_t>>(slots + 4 * i) = voice_;
  At<orvix::be<uint32_t>>(slots + 32) = voice_;  // the level word, past the slots
  Delayed(1, 1.0f, -1);
  EXPECT_EQ(Requests().size(), 1u + 8u);
  ExpectLockFree("bounded voices");
}

TEST_F(EmitterSoundNativesTest, HostileIndicesListsAndMissingPartsStartNothing) {
  // A usable list of two slots with an emitter in the first, so the case with index 2 can fail
  // only on its index.
  const uint32_t other_list = List(2);
  Item(other_list, 0, emitter_);
  struct Case {
    const char* name;
    uint32_t routine;
    std::vector<test::NativeArg> args;
    // True for natives that answer a handle, which must then be kNone; for the others the call's
    // result is not compared.
    bool answers;
  };
  const Case cases[] = {
      {"empty slot", TARN_GUEST_ADDRESS(NativeStartEmitterSound), {0u, 0u, -1}, true},
      {"index at the count", TARN_GUEST_ADDRESS(NativeStartEmitterSound), {4u, 0u, -1}, true},
      {"index 255", TARN_GUEST_ADDRESS(NativeStartEmitterSound), {255u, 0u, -1}, true},
      {"index -1", TARN_GUEST_ADDRESS(NativeStartEmitterSound), {0xFFFFFFFFu, 0u, -1}, true},
      {"list 0", TARN_GUEST_ADDRESS(NativeStartListEmitterSound), {0u, 0u, -1, 0u}, true},
      {"unmapped list", TARN_GUEST_ADDRESS(NativeStartListEmitterSound), {0u, 0xFFFFFF00u, -1, 0u}, true},
      {"list index past", TARN_GUEST_ADDRESS(NativeStartListEmitterSound), {2u, other_list, -1, 0u}, true},
      {"delayed past", TARN_GUEST_ADDRESS(NativeStartEmitterSoundDelayed), {9u, 1.0f, -1}, false},
      {"slot past", TARN_GUEST_ADDRESS(NativeStartEmitterSoundOnLinkedSlot), {9u, -1, 0u}, false},
      {"node past", TARN_GUEST_ADDRESS(NativeStartEmitterSoundOnNode), {9u, -1, 0u}, true},
      {"node without shapes", TARN_GUEST_ADDRESS(NativeStartEmitterSoundOnNode), {1u, -1, 0u}, true},
      {"stop past", TARN_GUEST_ADDRESS(NativeStopEmitterSound), {200u, 1.0f, 0u}, false},
  };
  for (const Case& c : cases) {
    const uint32_t r = Call(c.routine, c.args);
    if (c.answers) {
      EXPECT_EQ(r, kNone) << c.name;
    }
    EXPECT_TRUE(Requests().empty()) << c.name;
    ExpectLockFree(c.name);
  }
  // Takes away one thing per pass: the current object, then its extension bit, then the sound
  // manager.
  for (uint32_t missing = 0; missing < 3; ++missing) {
    if (missing == 0) SetCurrent(0);
    if (missing == 1) Object(current_).type = Object(current_).type & ~objects::ObjectTypeBits::kExtension;
    if (missing == 2) *sound::g_sound_manager = 0;
    EXPECT_EQ(Start(1, 0, -1), kNone) << missing;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeStartEmitterSoundOnNode), {1u, -1, 0u}), kNone) << missing;
    Delayed(1, 1.0f, -1);
    Stop(1, 1.0f, 0);
    EXPECT_TRUE(Requests().empty()) << missing;
    ExpectLockFree("missing part");
    // Everything is put back whichever part was removed, so the next pass lacks only its own.
    SetCurrent(current_);
    Object(current_).type = Object(current_).type | kSoundBits;
    *sound::g_sound_manager = manager_;
  }
}

TEST_F(EmitterSoundNativesTest, AListGivenByTheScriptServesAnObjectWithoutASoundPartAndBuildsIt) {
  // Made apart from the fixture object and its sound record, so the list has to come from the
  // argument and the sound component from the call itself.
  const uint32_t bare = NewObject(objects::ObjectTypeBits::kPlaced);
  SetCurrent(bare);
  const uint32_t list = List(1);
  Item(list, 0, emitter_);
  const uint32_t handle = Call(TARN_GUEST_ADDRESS(NativeStartListEmitterSound), {0u, list, 4, 0u});
  EXPECT_NE(handle, kNone);
  EXPECT_NE(objects::ObjectSoundComponentGet(bare), 0u);
  // The emitter brings its voice along from the script's list just as it does from the object's
  // own.
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[0].object, bare);
  EXPECT_EQ(Requests()[0].a, 4);
}

TEST_F(EmitterSoundNativesTest, ALinkedSlotStartOpensTheMainSoundAndItsVoicesThroughTheSameRoutine) {
  // The channel is cut to its low byte on this path too, so 0x104 arrives as 4.
  Call(TARN_GUEST_ADDRESS(NativeStartEmitterSoundOnLinkedSlot), {1u, 0x104, 0x203u});
  EXPECT_TRUE(Requests().empty()) << "nothing through the plain open or the voice list";
  // This path leaves its sounds in the manager's physics source list, the main sound first and the
  // voice second.
  const core::ShortArray& sources = M().physics_sources;
  ASSERT_EQ(sound::SoundListHeld(sources), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const auto& r = At<sound::SoundSourceRecord>(sound::SoundListWord(sources, i));
    EXPECT_EQ(r.request, i == 0 ? main_ : voice_);
    EXPECT_EQ(r.owner, current_);
    EXPECT_EQ(r.channel, 4);
    EXPECT_EQ(r.category, kGroup);
    EXPECT_EQ(r.source_key, 0u) << "no linked object: no slot";
  }
  EXPECT_EQ(float(At<SoundRecord44>(voice_).value0), kEmitterLevel) << "an attached start";
  ExpectLockFree("linked slot");
}

TEST_F(EmitterSoundNativesTest, StopEndsTheMainSoundAndVoicesUnlessMarkedAndWithdrawsTheRequest) {
  const uint32_t set = LevelSet();
  E().request = set;
  const uint32_t handle = Start(1, 0, -1);
  ASSERT_NE(handle, kNone);
  EXPECT_TRUE(test::SoundEngineHarness::Playing(handle));
  EXPECT_EQ(At<objects::SoundLevelSet>(set).active, 1);
  // The mark is set after the start, so it is the stop that reads it.
  E().index = kEmitterKeepsMainSound;
  Stop(1, 0.0f, 0);
  std::vector<Request> r = Requests();
  ASSERT_EQ(r.size(), 1u) << "the marked main sound stays, its voice goes";
  EXPECT_EQ(r[0].handle, handle);
  EXPECT_EQ(At<objects::SoundLevelSet>(set).active, 0) << "the request withdrawn anyway";
  ExpectLockFree("marked stop");
  // With the mark gone, the same emitter can now be stopped completely.
  E().index = 0;
  // The pass with -1 does the stopping. The NaN pass meets an emitter that is already stopped and
  // must still leave no requests and a free lock.
  for (float fade : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Stop(1, fade, 0);
    EXPECT_TRUE(Requests().empty());
    ExpectLockFree("stop");
  }
  EXPECT_FALSE(test::SoundEngineHarness::Playing(handle)) << "stopped at once";
}

TEST_F(EmitterSoundNativesTest, AScriptedSequenceStartsDelaysAndStopsThroughTheFrontEnd) {
  // Has its own sound id and no voices, so a record with that id can only come from this emitter.
  const uint32_t second = Emitter(Description(kSecondVoiceId, 0.0f), {});
  Item(list_, 2, second);
  const uint32_t handle = Start(1, 0, 1);
  ASSERT_NE(handle, kNone);
  Delayed(2, 3.0f, -1);
  std::vector<Request> r = Requests();
  // Emitter 1's main sound and voice come first and emitter 2's queued main sound last, hence the
  // index 2 below.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].handle, handle) << "the handle the start answered is the one recorded";
  EXPECT_EQ(r[0].a, 1);
  EXPECT_EQ(r[2].sound_id, kSecondVoiceId);
  EXPECT_EQ(r[2].gain, 3.0f);
  // Ends the playing main sound and also withdraws the voice that was still waiting, leaving one
  // record of the three.
  Stop(1, 0.0f, 0);
  r = Requests();
  ASSERT_EQ(r.size(), 1u) << "emitter 1's sounds stopped, emitter 2's delayed sound kept";
  EXPECT_EQ(r[0].sound_id, kSecondVoiceId);
  EXPECT_FALSE(test::SoundEngineHarness::Playing(handle));
  // Emitter 2's sound was still queued and had no handle, so this stop has to remove it from the
  // queue.
  Stop(2, 0.0f, 0);
  EXPECT_TRUE(Requests().empty());
  ExpectLockFree("sequence");
}

}  // namespace
}  // namespace tarn::natives
