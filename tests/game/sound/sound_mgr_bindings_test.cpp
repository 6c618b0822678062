// A bound sound's playback object connected element by element: non-zero keys into the manager's
// mixer, key 0 onto platform voices of the device with the next settings block each, the refusals
// before any source is asked for, the failures that leave handles for the undo, and the
// scheduler reaching it all through the manager's ops table (entries 0 and 5).
#include "game/sound/manager/sound_mgr_bindings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_mix_level.h"
#include "game/sound/manager/sound_mgr_sounds.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_alloc_pass.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_out_scheduler.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_silence.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// What the scripted playback object, mixer and device saw, and what they answer.
struct SoundMgrBindingsTestScript {
  struct Call {
    uint32_t routine, a, b, c;
  };
  std::vector<Call> calls;
  // The default matches no stream a test uses, so every source is non-zero until a case names a
  // stream.
  uint32_t no_source_at = ~0u;         // the stream whose source is 0
  int32_t mixer_answer = 0x40;         // the mixer's input id, or -1
  uint32_t device_answer = 0x20;       // the device's platform voice, or 0xFFFF
  float position = 2.5f;
  // Picks out one routine's calls and keeps their order. The result is a copy, so it stays valid
  // when the script is reset.
  std::vector<Call> Of(uint32_t routine) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.routine == routine) out.push_back(c);
    }
    return out;
  }
};
SoundMgrBindingsTestScript g_bindings_script;

enum : uint32_t { kSource = 1, kMixerAdd, kDeviceCreate, kDeviceSettings, kPosition };

// The source number carries its stream: stream 2 answers 0x502. A later mixer or device record
// therefore shows which element it was made for.
uint32_t SoundMgrBindingsTestSource(uint32_t, uint32_t stream) {
  g_bindings_script.calls.push_back({kSource, stream, 0, 0});
  return stream == g_bindings_script.no_source_at ? 0 : 0x500 + stream;
}
// Gives the same answer to every source, so all mixed elements of a sound end up with the same
// handle. The recorded sources are what tells them apart.
int32_t SoundMgrBindingsTestMixerAdd(uint32_t, uint32_t source) {
  g_bindings_script.calls.push_back({kMixerAdd, source, 0, 0});
  return g_bindings_script.mixer_answer;
}
// The word argument is expected to be the content of the description block, not its address; the
// tests compare it with kDescriptionWord.
uint32_t SoundMgrBindingsTestDeviceCreate(uint32_t, uint32_t source, uint32_t word, uint32_t priority) {
  g_bindings_script.calls.push_back({kDeviceCreate, source, word, priority});
  return g_bindings_script.device_answer;
}
// The level is read during the call, so the record does not depend on the settings block still
// existing when the test looks at it. A null settings address is recorded as level -1, which is
// 0xFFFFFFFF in the unsigned field.
void SoundMgrBindingsTestDeviceSettings(uint32_t, uint32_t handle, uint32_t settings, uint32_t element) {
  // The settings block's level word tells which block the element got.
  const int32_t level = settings != 0 ? int32_t(core::GuestRef<SoundPlayParams>(settings).level) : -1;
  g_bindings_script.calls.push_back({kDeviceSettings, handle, uint32_t(level), element});
}
float SoundMgrBindingsTestPosition(uint32_t) {
  g_bindings_script.calls.push_back({kPosition, 0, 0, 0});
  return g_bindings_script.position;
}
TARN_GUEST_FUNCTION(SoundMgrBindingsTestSource);
TARN_GUEST_FUNCTION(SoundMgrBindingsTestMixerAdd);
TARN_GUEST_FUNCTION(SoundMgrBindingsTestDeviceCreate);
TARN_GUEST_FUNCTION(SoundMgrBindingsTestDeviceSettings);
TARN_GUEST_FUNCTION(SoundMgrBindingsTestPosition);

namespace {

using core::GuestRef;

// This and the priority are recognisable values with no other role here: they only have to arrive
// unchanged in the device's create call.
constexpr uint32_t kDescriptionWord = 0xD5;
constexpr uint32_t kPriority = 7;

class SoundMgrBindingsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before guest memory is used.
    if (HasFatalFailure()) return;
    g_bindings_script = {};
    manager_ = SoundEngineManagerRecordAddress();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    // The record is wiped first and filled afterwards. Wiping it after the next two steps would
    // clear the ops table and the mixer again.
    g_sound_engine_manager->record = SoundEngineManager{};
    SoundEngineManagerResetCallbacks(manager_);
    M().mixer = Object(kSoundOutSlotAddSource, TARN_GUEST_ADDRESS(SoundMgrBindingsTestMixerAdd));
    const uint32_t device = Object(kSoundOutputSlotStreamCreate, TARN_GUEST_ADDRESS(SoundMgrBindingsTestDeviceCreate));
    Table(device).slots[kSoundOutputSlotStreamSetParams] = TARN_GUEST_ADDRESS(SoundMgrBindingsTestDeviceSettings);
    // The output layer finds the device through this global word, so TearDown must clear it before
    // the device's block is freed.
    GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = device;
    object_ = Object(kSoundNodeSlotTrackOutput, TARN_GUEST_ADDRESS(SoundMgrBindingsTestSource));
    Table(object_).slots[kSoundNodeSlotGetTime] = TARN_GUEST_ADDRESS(SoundMgrBindingsTestPosition);
    description_ = Block(4);
    GuestRef<be<uint32_t>>(description_) = kDescriptionWord;
  }
  // The device word goes first so that it never points at freed memory, then the blocks are freed,
  // newest first. The locks are destroyed only if they exist, because TearDown also runs when
  // SetUp returned early.
  void TearDown() override {
    GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) SoundHeapFree(*it);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  // The fixture owns every block handed out here and frees it in TearDown, so a test must not free
  // one itself. The zero fill matters: fields that Sound, Object and Settings do not set are
  // relied on to be 0.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // The first word of an object is the address of its class table, and this follows it. The object
  // must already have a table.
  static SoundOutClassTable& Table(uint32_t object) {
    return GuestRef<SoundOutClassTable>(GuestRef<be<uint32_t>>(object));
  }
  // An object whose class table holds one routine.
  uint32_t Object(uint32_t slot, uint32_t routine) {
    // The slots other than the given one stay 0. SetUp adds a second routine through Table where
    // an object needs two.
    const uint32_t table = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table).slots[slot] = routine;
    const uint32_t object = Block(16);
    GuestRef<be<uint32_t>>(object) = table;
    return object;
  }
  // A listed bound sound with one element per key and the given settings count.
  uint32_t Sound(const std::vector<uint32_t>& keys, uint32_t settings_count, bool bound = true) {
    // Every handle starts at 0, which lets a test tell an element that was never reached from one
    // whose refused answer was stored. With bound false the voice part is filled in all the same,
    // but has_voice_part says it does not count.
    const uint32_t sound = Block(sizeof(SoundPlayback));
    SoundPlayback& s = GuestRef<SoundPlayback>(sound);
    s.request = kSoundPlaybackNoRequest;
    s.has_voice_part = bound ? 1 : 0;
    s.voice.voice_object = object_;
    s.voice.slot_count = uint32_t(keys.size());
    // The extra 4 bytes keep the allocation from being empty for a sound with no keys.
    s.voice.routes = Block(uint32_t(keys.size() * sizeof(SoundSlotRoute)) + 4);
    s.voice.direct_slot_count = settings_count;
    for (uint32_t i = 0; i < keys.size(); ++i) Element(sound, i) = SoundSlotRoute{keys[i], 0};
    // The list is replaced, not extended: the newest sound is its only entry, and a sound made
    // earlier in the same test is no longer listed.
    M().playbacks = SoundPlaybackList{sound, sound, 1};
    return sound;
  }
  // The binding is the voice part embedded in the sound, so its address is the sound's plus a
  // fixed offset and needs no allocation of its own.
  static uint32_t Binding(uint32_t sound) { return sound + uint32_t(offsetof(SoundPlayback, voice)); }
  static SoundSlotRoute& Element(uint32_t sound, uint32_t i) {
    // A route is two 32-bit words, the key and the handle, hence the stride of 8 bytes.
    return GuestRef<SoundSlotRoute>(GuestRef<SoundPlayback>(sound).voice.routes + i * 8);
  }
  // Settings blocks whose level words are 100, 101, ...
  uint32_t Settings(uint32_t count) {
    // Blocks lie kSoundMgrSettingsBlockBytes apart, which is the stride the code under test must
    // use too. With a wrong stride the levels read back would not be 100, 101 and so on.
    const uint32_t s = Block(count * kSoundMgrSettingsBlockBytes);
    for (uint32_t i = 0; i < count; ++i) GuestRef<SoundPlayParams>(s + i * kSoundMgrSettingsBlockBytes).level = 100 + int32_t(i);
    return s;
  }
  uint32_t Connect(uint32_t sound, uint32_t settings) {
    return SoundMgrBindingConnect(manager_, Binding(sound), description_, settings, kPriority);
  }
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }

  uint32_t manager_ = 0;
  uint32_t object_ = 0;
  uint32_t description_ = 0;
  std::vector<uint32_t> blocks_;
};

// Elements 0 to 3 ask for streams 0 to 3, so the sources are 0x500 to 0x503. Keys 0, 5, 0, 9 send
// 0x500 and 0x502 to the device and 0x501 and 0x503 to the mixer. The settings index advances only
// on key-0 elements: element 2 takes block 1, not block 2.
TEST_F(SoundMgrBindingsTest, KeyZeroElementsTakeTheSettingsBlocksInOrderAndOthersGoToTheMixer) {
  const uint32_t sound = Sound({0, 5, 0, 9}, 2);
  ASSERT_EQ(Connect(sound, Settings(2)), 1u);
  const auto created = g_bindings_script.Of(kDeviceCreate);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].a, 0x500u);
  EXPECT_EQ(created[1].a, 0x502u);
  for (const auto& c : created) {
    EXPECT_EQ(c.b, kDescriptionWord);
    EXPECT_EQ(c.c, kPriority);
  }
  const auto settings = g_bindings_script.Of(kDeviceSettings);
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0].b, 100u) << "the first key-0 element, the first block";
  EXPECT_EQ(settings[1].b, 101u) << "the second key-0 element skips the mixed one between";
  EXPECT_EQ(settings[0].c, GuestRef<SoundPlayback>(sound).voice.routes + 0u);
  // Element 2 starts 2 * 8 = 16 bytes into the routes; the device is given the element's address,
  // not its index.
  EXPECT_EQ(settings[1].c, GuestRef<SoundPlayback>(sound).voice.routes + 16u);
  const auto mixed = g_bindings_script.Of(kMixerAdd);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].a, 0x501u);
  EXPECT_EQ(mixed[1].a, 0x503u);
  for (const uint32_t i : {0u, 2u}) EXPECT_EQ(Element(sound, i).handle, 0x20u);
  for (const uint32_t i : {1u, 3u}) EXPECT_EQ(Element(sound, i).handle, 0x40u);
}

TEST_F(SoundMgrBindingsTest, RefusalsComeBeforeAnySourceIsAskedFor) {
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;
    uint32_t settings_count;
    bool settings;
  };
  // The limit is the sound's own settings count, not the number of blocks that exist. The second
  // case has three key-0 elements against a count of 2 and is refused although the loop below
  // passes three blocks.
  const Case cases[] = {
      {"settings needed, none given", {0, 3}, 1, false},
      {"more key-0 elements than settings blocks", {0, 4, 0, 0}, 2, true},
      {"key-0 elements with no settings at all", {0}, 0, true},
  };
  for (const Case& c : cases) {
    g_bindings_script = {};
    const uint32_t sound = Sound(c.keys, c.settings_count);
    EXPECT_EQ(Connect(sound, c.settings ? Settings(c.settings_count + 1) : 0), 0u) << c.what;
    EXPECT_TRUE(g_bindings_script.calls.empty()) << c.what;
  }
}

// Element 0 gets its platform voice in both cases and element 1 fails, so two sources are asked
// for and element 2 is never reached. A missing source leaves element 1's handle at 0, while the
// mixer's -1 is stored before it is tested and stays as 0xFFFFFFFF. Handles are not rolled back at
// this level; the undo in the acquire step needs them.
TEST_F(SoundMgrBindingsTest, AFailureStopsTheWalkAndKeepsTheHandlesStoredSoFar) {
  struct Case {
    const char* what;
    uint32_t no_source_at;
    int32_t mixer_answer;
    uint32_t device_answer;
    uint32_t sources_asked;
    uint32_t failed_handle;
  };
  // Elements {0, 5, 0}: the failure falls on the second or third.
  const Case cases[] = {
      {"no source for stream 1", 1, 0x40, 0x20, 2, 0},
      {"the mixer refuses", ~0u, -1, 0x20, 2, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    g_bindings_script = {};
    g_bindings_script.no_source_at = c.no_source_at;
    g_bindings_script.mixer_answer = c.mixer_answer;
    g_bindings_script.device_answer = c.device_answer;
    const uint32_t sound = Sound({0, 5, 0}, 2);
    EXPECT_EQ(Connect(sound, Settings(2)), 0u) << c.what;
    EXPECT_EQ(g_bindings_script.Of(kSource).size(), c.sources_asked) << c.what;
    EXPECT_EQ(Element(sound, 0).handle, 0x20u) << c.what;
    EXPECT_EQ(Element(sound, 1).handle, c.failed_handle) << c.what;
    EXPECT_TRUE(g_bindings_script.Of(kDeviceSettings).size() == 1) << c.what;
  }
  g_bindings_script = {};
  // The device's refusal is also stored in the element before the walk stops, just like the
  // mixer's.
  g_bindings_script.device_answer = kSoundMgrNoPlatformVoice;
  const uint32_t sound = Sound({0}, 1);
  EXPECT_EQ(Connect(sound, Settings(1)), 0u);
  EXPECT_EQ(Element(sound, 0).handle, kSoundMgrNoPlatformVoice);
  EXPECT_TRUE(g_bindings_script.Of(kDeviceSettings).empty()) << "no settings for a voice not made";
  // With a settings count of 0 a null settings address is no reason to refuse, and a walk over no
  // elements succeeds.
  EXPECT_EQ(Connect(Sound({}, 0), 0), 1u) << "no elements connect";
}

// Acquire is the connect step plus its bookkeeping: state becomes 1 only when every element
// connected. After a failure each handle is reset to the empty value for its kind,
// kSoundRouteNoSend for key 0 and kSoundRouteNoHandle for a mixer key. A binding without a
// playback object is refused before any routine is called.
TEST_F(SoundMgrBindingsTest, AcquireMarksTheBindingReadyOrUndoesIt) {
  const uint32_t sound = Sound({0, 5}, 1);
  ASSERT_EQ(SoundMgrBindingAcquire(manager_, Binding(sound), description_, Settings(1), kPriority), 1u);
  EXPECT_EQ(GuestRef<SoundPlayback>(sound).voice.state, 1u);

  g_bindings_script = {};
  g_bindings_script.mixer_answer = -1;
  const uint32_t failing = Sound({0, 5}, 1);
  EXPECT_EQ(SoundMgrBindingAcquire(manager_, Binding(failing), description_, Settings(1), kPriority), 0u);
  EXPECT_EQ(GuestRef<SoundPlayback>(failing).voice.state, 0u);
  EXPECT_EQ(Element(failing, 0).handle, kSoundRouteNoSend) << "the undo took the platform voice back";
  EXPECT_EQ(Element(failing, 1).handle, kSoundRouteNoHandle);

  g_bindings_script = {};
  const uint32_t no_object = Sound({0}, 1);
  GuestRef<SoundPlayback>(no_object).voice.voice_object = 0;
  EXPECT_EQ(SoundMgrBindingAcquire(manager_, Binding(no_object), description_, Settings(1), kPriority), 0u);
  EXPECT_TRUE(g_bindings_script.calls.empty());
}

// The caller gets the sound's own address back as the voice handle, or 0xFFFFFFFF when there is no
// voice.
TEST_F(SoundMgrBindingsTest, OpsCreateAnswersTheBoundSoundItselfAndRefusesOthers) {
  const uint32_t bound = Sound({0}, 1);
  EXPECT_EQ(SoundMgrOpsCreate(bound, description_, Settings(1), kPriority, 0, 0), bound);
  EXPECT_EQ(GuestRef<SoundPlayback>(bound).voice.state, 1u);
  // Without a binding the output layer makes a platform voice for the wave the description names:
  // none for no wave.
  EXPECT_EQ(SoundMgrOpsCreate(Sound({0}, 1, false), description_, Settings(1), kPriority, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(SoundMgrOpsCreate(0, description_, Settings(1), kPriority, 0, 0), 0xFFFFFFFFu);
  g_bindings_script = {};
  // This sound has its voice part flag set but is not in the manager's list. It must be refused by
  // the list lookup alone, since the flag of a sound that is gone cannot be relied on.
  const uint32_t unlisted = Block(sizeof(SoundPlayback));
  GuestRef<SoundPlayback>(unlisted).has_voice_part = 1;
  EXPECT_EQ(SoundMgrOpsCreate(unlisted, description_, Settings(1), kPriority, 0, 0), 0xFFFFFFFFu);
  EXPECT_TRUE(g_bindings_script.calls.empty()) << "a stale sound is never read";
}

// The first argument is the voice handle and the second the sound; for a bound sound both are the
// same address. A bound sound without an object answers the unset marker. An unbound one does so
// even with an object set, because has_voice_part decides and the object is then not asked.
TEST_F(SoundMgrBindingsTest, QueryFloatAsksThePlaybackObjectOfABoundSoundOnly) {
  const uint32_t sound = Sound({0}, 1);
  EXPECT_FLOAT_EQ(SoundMgrOpsQueryFloat(sound, sound), 2.5f);
  EXPECT_EQ(g_bindings_script.Of(kPosition).size(), 1u);
  g_bindings_script = {};
  GuestRef<SoundPlayback>(sound).voice.voice_object = 0;
  EXPECT_EQ(SoundMgrOpsQueryFloat(sound, sound), kSoundUnsetMarker);
  GuestRef<SoundPlayback>(sound).has_voice_part = 0;
  GuestRef<SoundPlayback>(sound).voice.voice_object = object_;
  EXPECT_EQ(SoundMgrOpsQueryFloat(kSoundOutNoVoice, sound), kSoundUnsetMarker) << "no platform voice, no position";
  EXPECT_TRUE(g_bindings_script.calls.empty());
}

TEST_F(SoundMgrBindingsTest, TheSchedulerVoicesABoundSoundThroughTheManagersOps) {
  // Scheduler and ops table are both embedded in the manager's record, so the scheduler calls back
  // into the very manager that SetUp prepared.
  const uint32_t scheduler = manager_ + uint32_t(offsetof(SoundEngineManager, scheduler));
  const uint32_t ops = manager_ + uint32_t(offsetof(SoundEngineManager, callbacks));
  // The manager's own slot choice: its one slot, so that the request is not dropped.
  ASSERT_EQ(SoundOutSchedulerInit(scheduler, ops, kSoundMgrVoiceBudget), 1u);
  const uint32_t sound = Sound({0, 6, 0}, 2);
  const uint32_t params = Block(sizeof(SoundItemSet));
  GuestRef<SoundItemSet>(params).class_table = kSoundItemTableClass;
  // Lock B is held for the whole scheduler sequence and released at the end of the test body,
  // before TearDown destroys the locks.
  const SoundLockBScope lock;
  ASSERT_TRUE(lock);
  // The 2 is the number of settings blocks and matches the sound's settings count. Creating the
  // request only queues it as pending; the voice is made by the allocation pass below.
  const uint32_t request = SoundOutRequestCreate(scheduler, description_, sound, 2, Settings(2), kPriority, 0, params);
  ASSERT_NE(request, kSoundOutRequestFailed);
  EXPECT_EQ(GuestRef<SoundOutVoiceRequest>(request).slot, 0u);
  EXPECT_EQ(GuestRef<SoundOutVoiceRequest>(request).state, uint32_t(kSoundOutRequestPending));
  SoundOutSchedulerAllocate(scheduler);
  const SoundOutVoiceRequest& r = GuestRef<SoundOutVoiceRequest>(request);
  EXPECT_EQ(r.state, uint32_t(kSoundOutRequestVoiced));
  EXPECT_EQ(r.voice, sound) << "a bound sound is its own voice handle";
  EXPECT_EQ(GuestRef<SoundPlayback>(sound).voice.state, 1u);
  const auto settings = g_bindings_script.Of(kDeviceSettings);
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0].b, 100u) << "the request's own copy of the blocks";
  EXPECT_EQ(settings[1].b, 101u);
  EXPECT_FLOAT_EQ(SoundOutRequestQueryFloat(scheduler, request), 2.5f);
  // The request is destroyed while its scheduler is still running; the shutdown comes last.
  SoundOutRequestDestroy(scheduler, request);
  SoundOutSchedulerShutdown(scheduler);
}

// A type-8 node (silence) in a slot, bound with the given kind and keys.
class SoundMgrBindingBuildTest : public SoundMgrBindingsTest {
 protected:
  // Unlike the base fixture's scripted object, the build makes a real node voice, so the class
  // tables of the output nodes and the silence voice have to be filled in first.
  void SetUp() override {
    SoundMgrBindingsTest::SetUp();
    if (HasFatalFailure()) return;
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundSilenceTablesStaticInit();
    M().output_format = SoundOutFormat{1, 16, 2, 48000};
    node_ = Block(sizeof(SoundMgrNodeType8));
    GuestRef<SoundMgrNodeType8>(node_).h.type = kSoundMgrNodeNoSegment;
    GuestRef<SoundMgrNodeType8>(node_).length = 1.0f;
    // The build takes the address of a word that holds the node's address, not the node itself.
    node_slot_ = Block(4);
    GuestRef<be<uint32_t>>(node_slot_) = node_;
  }
  void TearDown() override {
    // A fatal assertion can leave a test with its filter still installed, so it is removed before
    // anything else is torn down.
    SoundHeapSetFailureFilter({});
    SoundMgrBindingsTest::TearDown();
  }
  // Takes a normal bound sound and clears its playback object, since making that object is the
  // build's job. The mix records get the same 4 spare bytes as the routes.
  uint32_t Bound(uint32_t kind, const std::vector<uint32_t>& keys) {
    const uint32_t sound = Sound(keys, 0);
    SoundPlaybackVoice& b = GuestRef<SoundPlayback>(sound).voice;
    b.kind = kind;
    b.voice_object = 0;
    b.mix_records = Block(uint32_t(keys.size() * sizeof(SoundSlotMixRecord)) + 4);
    return sound;
  }
  uint32_t node_ = 0;
  uint32_t node_slot_ = 0;
};

TEST_F(SoundMgrBindingBuildTest, AFailedBuildFreesBothArraysAndLeavesNoObject) {
  struct Case {
    const char* what;
    uint32_t kind;
    uint32_t failing_size;  // 0: no allocation fails
  };
  // Failures are aimed by size. With two elements the private copy asks for two settings blocks
  // and the formats for two SoundOutFormat entries, so each size picks out one of the build's
  // arrays. The first case lets every allocation through and fails on the kind alone.
  const Case cases[] = {
      {"a kind without an object", 2, 0},
      {"the private settings copy", 0, 2 * kSoundMgrSettingsBlockBytes},
      {"the formats", 1, 2 * uint32_t(sizeof(SoundOutFormat))},
  };
  for (const Case& c : cases) {
    const uint32_t sound = Bound(c.kind, {0, 5});
    const uint32_t templates = Settings(2);
    GuestRef<SoundPlayParams>(templates).pitch = 3;
    // The baseline is taken after the test's own blocks exist, so any difference comes from the
    // build. The templates must also precede the filter: they are exactly as large as the private
    // copy and would be refused with it.
    const uint32_t heap = *g_sound_heap_bytes;
    const uint32_t failing = c.failing_size;
    SoundHeapSetFailureFilter([failing](uint32_t size) { return failing != 0 && size == failing; });
    EXPECT_EQ(SoundMgrBindingBuild(manager_, Binding(sound), node_slot_, templates), 0u) << c.what;
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(*g_sound_heap_bytes, heap) << c.what;
    EXPECT_EQ(GuestRef<SoundPlayback>(sound).voice.voice_object, 0u) << c.what;
  }
}

// Templates go by element index here, unlike the connect step, where only key-0 elements use up a
// block. With keys 5 and 0, element 1 uses template 1: its pitch goes from 3 to unity, its level
// from 101 to 0 and its pan from 9 to 64. Template 0 belongs to the mixed element and keeps 3, 100
// and 9.
TEST_F(SoundMgrBindingBuildTest, KeyZeroTemplatesGetTheirDefaultsAndTheNodeVoiceIsStored) {
  // The silence voice plays in the first element's format: the mixing format.
  const uint32_t sound = Bound(0, {5, 0});
  const uint32_t templates = Settings(2);
  for (const uint32_t i : {0u, 1u}) {
    SoundPlayParams& t = GuestRef<SoundPlayParams>(templates + i * kSoundMgrSettingsBlockBytes);
    t.pitch = 3;
    t.pan = 9;
  }
  const uint32_t heap = *g_sound_heap_bytes;
  ASSERT_EQ(SoundMgrBindingBuild(manager_, Binding(sound), node_slot_, templates), 1u);
  const uint32_t object = GuestRef<SoundPlayback>(sound).voice.voice_object;
  ASSERT_NE(object, 0u);
  const SoundPlayParams& key_zero = GuestRef<SoundPlayParams>(templates + kSoundMgrSettingsBlockBytes);
  EXPECT_EQ(key_zero.pitch, kSoundOutRatioUnity);
  EXPECT_EQ(key_zero.level, 0);
  EXPECT_EQ(key_zero.pan, 64u);
  EXPECT_EQ(key_zero.flags, 0u) << "the caller's template is not marked, only the private copy";
  const SoundPlayParams& mixed = GuestRef<SoundPlayParams>(templates);
  EXPECT_EQ(mixed.pitch, 3u);
  EXPECT_EQ(mixed.level, 100);
  EXPECT_EQ(mixed.pan, 9u);
  // The object is released through its own class table, as its concrete type is not known here.
  // The heap count returning to the baseline shows that the build's working arrays were freed as
  // well.
  const uint32_t destroy = SoundOutSlotTarget(object, kSoundNodeSlotDestroy);
  ASSERT_NE(destroy, 0u);
  bridge::GuestInvoke<uint32_t>(destroy, object, 1u);
  EXPECT_EQ(*g_sound_heap_bytes, heap) << "only the object was kept";
}

}  // namespace
}  // namespace tarn::sound
