// The sound front end's opens, stops and per-frame step on a real manager over the engine: opens
// through the guest calling convention, with the global state commands, the refusals that leave
// the lists, counts and engine untouched, the instance keys and positional sources; scheduled
// voices that open when the game clock reaches them; stops by handle, descriptor, channel and
// owner, faded or at once; the release of finished instances; the master ramp and the global
// state's settle delay. The category play counts are checked against the lists after each case.
#include "game/sound/sound_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include "bridge/guest_invoke.h"
#include "game/characters/sound_filter_effects.h"
#include "game/core/game_clock.h"
#include "game/core/movie_threads.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/api_a/sound_source_requests.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_services.h"
#include "game/sound/sound_source_queries.h"
#include "game/math/types.h"
#include "game/physics/shape_list.h"
#include "orvix/runtime/thread_state.h"
#include "orvix/chrono/clock.h"
#include "orvix/console/virtual_memory.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {
namespace {

constexpr int32_t kChannel0 = 0x7000, kChannel1 = 0x7001, kChannel2 = 0x7002;
constexpr uint32_t kClassA = 0x7A00, kClassB = 0x7B00, kSecondaryListener = 0x5151;
constexpr uint32_t kSoundId = 0x5001, kOtherId = 0x5002;
// Clock ticks per unit: the counter's own progress is lost in it.
constexpr double kStillRate = 1.0e15;

// Runs the front end on a manager with three channels, each backed by an engine object, and on a
// game clock that moves in practice only when a test calls Advance. Tests change the manager
// through M(), call the guest entry points through the small wrappers below, and then compare
// lists, play counts and engine instances. ExpectCountsMatchRecords is the rule that ties them
// together.
class SoundRequestsTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    core::MovieLocksStaticInit();
    M().channel_count = 3;
    const int32_t channels[] = {kChannel0, kChannel1, kChannel2};
    for (uint32_t c = 0; c < 3; ++c) {
      // The engine object has to exist under the same id that the channel entry names, because an
      // open places its instance on that object.
      EngineObject(channels[c]);
      M().channel_entries[c].engine_channel = uint32_t(channels[c]);
    }
    M().category_count = kSoundCategoryCount;
    for (SoundCategoryEntry& k : M().categories) {
      // The play limit is switched on for all categories but set high at 200, so opens pass until
      // a test lowers a limit for the category it uses.
      k.flags = kSoundCategoryPlayLimit;
      k.play_limit = 200;
    }
    M().mix_targets[0] = kClassA;
    M().mix_targets[1] = kClassB;
    M().base_packages_referenced = 1;
    // A requested state of -1 means that none is waiting. The current state 99 differs from the
    // states requested in the tests, so applying one shows.
    M().requested_state = -1;
    M().current_state = 99;
    sound_ = engine_.Descriptor(kSoundId);
    other_ = engine_.Descriptor(kOtherId);
    const uint32_t rate = New(sizeof(core::ClockRate));
    At<core::ClockRate>(rate).rate = float(kStillRate);
    const uint32_t clock = New(sizeof(core::GameClock));
    At<core::GameClock>(clock).rate = rate;
    *core::g_game_clock = clock;
    // The base starts 100 units (1e17 ticks) ahead of the counter. Advance subtracts from the
    // base, and this margin keeps the unsigned subtraction from passing below zero for the first
    // 100 units.
    SetBase(orvix::chrono::Clock::QueryGuestTickCount() + uint64_t(100.0 * kStillRate));
  }
  void TearDown() override {
    // The heap is released first, because a test that stops early on a failed assertion may still
    // hold the filler blocks. The positional layer is shut down only if PositionalSources started
    // it, and the clock pointer is cleared before the base fixture tears down.
    ReleaseHeap();
    if (positional_) bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundPositionalShutdown));
    *core::g_game_clock = 0;
    SoundFrontEndTest::TearDown();
  }

  // The 64-bit base is kept as two 32-bit words, high word apart from low word, so both must be
  // written together.
  void SetBase(uint64_t base) {
    core::GameClock& c = At<core::GameClock>(*core::g_game_clock);
    c.base_high = uint32_t(base >> 32);
    c.base_low = uint32_t(base);
  }
  // Moves the game clock on by units.
  void Advance(double units) {
    const core::GameClock& c = At<core::GameClock>(*core::g_game_clock);
    // Elapsed time grows as the base falls behind the counter, so moving the clock forward means
    // lowering the base: Advance(1.0) takes 1e15 ticks off it.
    SetBase(((uint64_t(c.base_high) << 32) | c.base_low) - uint64_t(units * kStillRate));
  }
  void ExhaustHeap() {
    // Free address space is reserved before the filling starts, so that the heap cannot answer the
    // allocations by growing into it.
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    // Sizes halve from 1 MiB down to 16 bytes, and each is allocated until it fails. The large
    // blocks use up the space quickly and the small ones take the remaining gaps, so that no room
    // is left for a record.
    for (uint32_t size = 0x100000; size >= 16; size /= 2) {
      for (uint32_t block; (block = core::NewLocked(size)) != 0;) filler_.push_back(block);
    }
  }
  void ReleaseHeap() {
    // Returns early when nothing is held, so the refusal case's undo and TearDown can both call
    // it. Freeing the blocks and opening the address space again belong together.
    if (filler_.empty()) return;
    for (uint32_t block : filler_) core::HeapFreeLocked(block);
    filler_.clear();
    UnblockFreeSpace();
  }

  // The result is the instance handle, or kSoundNoHandle when the open is refused or when the
  // descriptor was a global state command.
  uint32_t Open(uint32_t request, uint32_t channel, uint32_t category, uint32_t owner) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundChannelOpen), manager_, request, channel, category,
                                         owner);
  }
  // Passes seven guest arguments, with a fixed 0 between category and owner, which makes the owner
  // the sixth word. Nothing is returned; the result shows in the manager's voices list.
  void Voice(uint32_t request, uint32_t channel, uint32_t category, uint32_t owner, float delay) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundVoiceCreate), 0u, request, channel, category, 0u, owner, delay);
  }
  void Step() { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundFrameProcess), manager_, 1u); }

  // A source record of the physics or shape list, as the variant and shape opens leave one.
  uint32_t SourceRecord(core::ShortArray& list, uint32_t handle, uint32_t owner, uint8_t channel, uint8_t category) {
    const uint32_t r = New(sizeof(SoundSourceRecord));
    At<SoundSourceRecord>(r) = SoundSourceRecord{handle, sound_, owner, channel, category, {}, 0x1234, kSoundNoHandle};
    Push(list, r);
    // Push only extends the list, so the category's play count is raised by hand. Without this,
    // ExpectCountsMatchRecords would find one record more than the count.
    M().categories[category].play_count = uint8_t(M().categories[category].play_count + 1);
    return r;
  }
  // Copies the words of a guest list into host memory. For the manager's lists these words are
  // record addresses, not record contents.
  std::vector<uint32_t> Words(const core::ShortArray& list) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < SoundListHeld(list); ++i) out.push_back(SoundListWord(list, i));
    return out;
  }
  // The index is not checked here, so tests assert the list's count before they use the reference.
  // The reference is of no use once a stop or step has released the record.
  const SoundChannelRecord& Channel(uint32_t i) { return At<SoundChannelRecord>(SoundListWord(M().channel_records, i)); }
  const SoundVoiceRecord& VoiceAt(uint32_t i) { return At<SoundVoiceRecord>(SoundListWord(M().voices, i)); }

  // Every category's play count is the number of channel and source records of that category.
  void ExpectCountsMatchRecords() {
    // Channel, physics and shape records begin with the same head, so one type reads the category
    // of all three. Scheduled voices are left out: a voice takes no play count until it opens.
    std::map<uint32_t, uint32_t> n;
    for (const core::ShortArray* list : {&M().channel_records, &M().physics_sources, &M().shape_sources}) {
      for (const uint32_t r : Words(*list)) ++n[At<SoundPlayingRecordHead>(r).category];
    }
    for (uint32_t c = 0; c < kSoundCategoryCount; ++c) {
      // Indexing the map yields 0 for a category without records, so a count that was not lowered
      // again is caught too.
      EXPECT_EQ(M().categories[c].play_count, n[c]) << "category " << c;
    }
  }
  // The lists, counts and engine instances, to compare before and after a refused call.
  struct Snapshot {
    std::vector<uint32_t> channels, voices, physics, shapes;
    std::vector<uint8_t> counts;
    uint32_t instances;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    Snapshot s{Words(M().channel_records), Words(M().voices), Words(M().physics_sources), Words(M().shape_sources), {},
               engine_.Count()};
    for (const SoundCategoryEntry& k : M().categories) s.counts.push_back(k.play_count);
    return s;
  }
  uint32_t ListenerRecord() {
    // The secondary id set here is a plain number and no created listener. Tests that need real
    // sources use PositionalSources, which replaces it.
    const uint32_t l = New(sizeof(SoundListenerRecord));
    At<SoundListenerRecord>(l).secondary_id = kSecondaryListener;
    *g_sound_listener_record = l;
    return l;
  }
  // The positional layer as the front end starts it: two engine listeners, the second one the
  // listener record's, and the two source classes in the manager. The listener record's address.
  uint32_t PositionalSources() {
    // The layer must be running before listeners and source classes are created in it. positional_
    // is set right after, so TearDown shuts the layer down even if a later expectation fails.
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundPositionalInit)), 1u);
    positional_ = true;
    primary_ = bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundListenerCreate));
    secondary_ = bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundListenerCreate));
    EXPECT_NE(secondary_, kSoundNoRecord);
    // Index 0 becomes the class for ordinary positional requests and index 1 the one chosen by
    // kSoundRequestClassB; the replaced mix targets were only placeholder ids.
    for (int i = 0; i < 2; ++i) {
      const uint32_t table = New(kSoundObjectCallbackBytes);
      class_[i] = bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundPositionalObjectCreate), table, 0u);
      EXPECT_NE(class_[i], kSoundNoRecord);
      M().mix_targets[i] = class_[i];
    }
    const uint32_t l = ListenerRecord();
    At<SoundListenerRecord>(l).secondary_id = secondary_;
    return l;
  }
  // A source handle is itself the guest address of its voice record, and the voice leads on to its
  // emitter entry. Both helpers therefore need a source whose voice record has not been freed yet.
  const SoundEmitterVoice& SourceVoice(uint32_t source) { return At<SoundEmitterVoice>(source); }
  const SoundEmitter& SourceEntry(uint32_t source) { return At<SoundEmitter>(SourceVoice(source).emitter); }

  uint32_t sound_ = 0, other_ = 0;
  std::vector<uint32_t> filler_;
  bool positional_ = false;
  uint32_t primary_ = 0, secondary_ = 0, class_[2] = {};
};

TEST_F(SoundRequestsTest, GlobalStateCommandsRequestTheirStateAndOpenNothing) {
  const int32_t states[] = {1, 7, 0, 3, 3, 11, 5, 6, 8, 9, 10, 11, 11, 3, 7, 12, 13, 14, 15, 5, 16};
  const uint32_t command = engine_.Descriptor(0, false);
  // Runs one step past the last command, where no state may be requested and the lookup has to
  // answer -1. Command 1, for example, requests state 7.
  for (uint32_t k = 0; k <= kSoundGlobalStateCommandCount; ++k) {
    SCOPED_TRACE(k);
    // Reset for each command, so that a state left by the previous one cannot satisfy the check.
    M().requested_state = -1;
    At<SoundRequestDesc>(command).sound_id = kSoundGlobalStateCommandBase + k;
    const Snapshot before = Take();
    EXPECT_EQ(Open(command, 0, 1, 0), kSoundNoHandle);
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(int32_t(M().requested_state), k < kSoundGlobalStateCommandCount ? states[k] : -1);
    EXPECT_EQ(SoundGlobalStateForCommand(k), k < kSoundGlobalStateCommandCount ? states[k] : -1);
  }
}

TEST_F(SoundRequestsTest, ARefusedOpenLeavesListsCountsAndEngineAsTheyWere) {
  const uint32_t owner = Object(0, 0, 0);
  struct Case {
    const char* what;
    uint32_t request, channel, category;
    std::function<void()> arrange, undo;
  };
  const auto none = [] {};
  // Each row breaks one condition of an otherwise valid open. Rows that change shared state carry
  // their own undo, so the next row starts from a working manager again.
  const Case cases[] = {
      {"no descriptor", 0, 0, 1, none, none},
      {"sound id -1", engine_.Descriptor(kSoundNoHandle, false), 0, 1, none, none},
      {"an id the engine does not resolve", engine_.Descriptor(0x7777, false), 0, 1, none, none},
      {"a channel index past the entries", sound_, kSoundChannelEntryCount, 1, none, none},
      {"a category past the manager's", sound_, 0, kSoundCategoryCount, none, none},
      {"a category at its play limit", sound_, 0, 4, [&] { M().categories[4].play_limit = 0; },
       [&] { M().categories[4].play_limit = 200; }},
      {"a disabled manager", sound_, 0, 1, [&] { M().enabled = 0; }, [&] { M().enabled = 1; }},
      {"a manager not started", sound_, 0, 1, [&] { M().started = 0; }, [&] { M().started = 1; }},
      {"the engine refuses", sound_, 0, 1, [] { *g_sound_engine_started = 0; }, [] { *g_sound_engine_started = 1; }},
      {"no room for the record", sound_, 0, 1, [&] { ExhaustHeap(); }, [&] { ReleaseHeap(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // Taken after arrange, so the prepared fault itself is not counted as a change made by the
    // open.
    const Snapshot before = Take();
    EXPECT_EQ(Open(c.request, c.channel, c.category, owner), kSoundNoHandle);
    EXPECT_EQ(Take(), before);
    c.undo();
    ExpectCountsMatchRecords();
  }
  EXPECT_EQ(engine_.Count(), 0u) << "the instance without a record was stopped again";
}

TEST_F(SoundRequestsTest, AnOpenRecordsItsInstanceKeyedByItsOwnerUnlessTheChannelTakesNoSource) {
  const uint32_t owner = Object(0, 0, 0);
  // A channel with no_source set still plays the request, but its instance gets key -1 and no
  // positional source.
  M().channel_entries[2].no_source = 1;
  struct Case {
    const char* what;
    uint32_t channel, owner;
    int32_t key;
    int32_t engine_channel;
  };
  const Case cases[] = {{"an owner", 1, owner, int32_t(owner), kChannel1},
                        {"no owner", 0, 0, -1, kChannel0},
                        {"a channel without sources", 2, owner, -1, kChannel2}};
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const uint32_t handle = Open(sound_, c.channel, 3, c.owner);
    ASSERT_TRUE(engine_.Playing(handle));
    const SoundInstance& in = At<SoundInstance>(engine_.Instance(handle));
    EXPECT_EQ(in.key, c.key);
    EXPECT_EQ(in.owner, c.engine_channel) << "opened on the channel's engine object";
    // Records are appended in opening order, and earlier rows stay open, so row i is found at
    // index i.
    ASSERT_EQ(M().channel_records.count, i + 1);
    const SoundChannelRecord& r = Channel(i);
    EXPECT_EQ(r.handle, handle);
    EXPECT_EQ(r.request, sound_);
    EXPECT_EQ(r.owner, c.owner) << "the owner is kept also when it is no key";
    EXPECT_EQ(r.channel, c.channel);
    EXPECT_EQ(r.category, 3u);
    EXPECT_EQ(r.source, kSoundNoHandle) << "no listener record: no source";
    ExpectCountsMatchRecords();
  }
  EXPECT_EQ(SoundChannelActive(0, owner, sound_), 1u);
  EXPECT_EQ(SoundChannelActive(0, owner, other_), 0u);
  // The second row did open a record with owner 0, yet the query for owner 0 still answers 0.
  EXPECT_EQ(SoundChannelActive(0, 0, sound_), 0u) << "owner 0 never plays";
}

TEST_F(SoundRequestsTest, ARequestNearTheListenerGetsASourceOfItsClass) {
  PositionalSources();
  const uint32_t owner = Object(0, 0, 0);
  // With both bits set the range test passes without measuring, so these rows need no candidate in
  // the listener record.
  const uint32_t near = kSoundRequestPositional | kSoundRequestAlwaysInRange;
  struct Case {
    const char* what;
    uint32_t flags, channel;
    bool class_a_made;
    int source_class;  // -1: no source
  };
  const Case cases[] = {
      {"class A", near, 0, true, 0},
      {"class B", near | kSoundRequestClassB, 0, true, 1},
      {"a class of -1", near, 0, false, -1},
      {"not positional", kSoundRequestAlwaysInRange, 0, true, -1},
      {"a channel without sources", near, 2, true, -1},
  };
  M().channel_entries[2].no_source = 1;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // A class id of -1 takes away only the source. The open itself still succeeds and is recorded,
    // as the assertions on the handle and the record count require.
    M().mix_targets[0] = c.class_a_made ? class_[0] : kSoundNoHandle;
    At<SoundRequestDesc>(sound_).flags = c.flags;
    const uint32_t handle = Open(sound_, c.channel, 1, owner);
    ASSERT_NE(handle, kSoundNoHandle);
    ASSERT_EQ(M().channel_records.count, i + 1);
    const uint32_t source = Channel(i).source;
    if (c.source_class < 0) {
      EXPECT_EQ(source, kSoundNoHandle);
      continue;
    }
    ASSERT_NE(source, kSoundNoHandle);
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundSourceActive), source), 1u);
    EXPECT_TRUE(engine_.Playing(uint32_t(int32_t(SourceVoice(source).id)))) << "the source's own instance";
    // The secondary listener's entry is made under the primary listener's, which counts it.
    const SoundEmitter& entry = SourceEntry(source);
    EXPECT_EQ(entry.user, owner) << "keyed by the instance key";
    EXPECT_EQ(entry.positional_object, class_[c.source_class]);
    EXPECT_EQ(entry.listener, secondary_);
    ASSERT_NE(entry.reference, 0u);
    const SoundEmitter& base = At<SoundEmitter>(entry.reference);
    EXPECT_EQ(base.listener, primary_);
    // Class B's row finds a count of 1 although class A's source for the same owner is still
    // playing, so the two classes do not share an entry under the primary listener.
    EXPECT_EQ(base.use_count, 1u);
    EXPECT_EQ(entry.use_count, 1u) << "its voice";
  }
  ExpectCountsMatchRecords();
}

TEST_F(SoundRequestsTest, AMeasuredRequestGetsASourceOnlyForAnOwnerWithinRange) {
  const uint32_t l = PositionalSources();
  const uint32_t candidate = Object(0, 0, 0);
  const uint32_t element = New(sizeof(SoundListenerElement));
  // A single candidate at the origin is written directly into a one-element list. Owners are then
  // measured from there against the radius of 10.
  At<SoundListenerElement>(element) = SoundListenerElement{candidate, 1, 0};
  At<SoundListenerRecord>(l).candidates = core::ShortArray{element, 1, 1};
  // Only the positional bit is set, so the range test has to measure and cannot pass on the flags
  // alone.
  At<SoundRequestDesc>(sound_).flags = kSoundRequestPositional;
  At<SoundRequestDesc>(sound_).radius = 10.0f;
  // It stands 1 away from the candidate, so only its missing transform can keep it from getting a
  // source.
  const uint32_t no_transform = Object(1, 0, 0);
  At<objects::GameObject>(no_transform).transform = 0;
  struct Case {
    const char* what;
    uint32_t owner;
    bool source;
  };
  // (6, 8, 0) is exactly 10 away and still counts. (6, 8.5, 0) is about 10.4 away and does not.
  const Case cases[] = {{"within the radius", Object(6, 8, 0), true},
                        {"past it", Object(6, 8.5f, 0), false},
                        {"at a position that is not a number", Object(std::nanf(""), 0, 0), false},
                        {"without a transform", no_transform, false}};
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ASSERT_NE(Open(sound_, 0, 1, c.owner), kSoundNoHandle) << "the instance is recorded either way";
    ASSERT_EQ(M().channel_records.count, i + 1);
    EXPECT_EQ(Channel(i).source != kSoundNoHandle, c.source);
  }
  ExpectCountsMatchRecords();
}

TEST_F(SoundRequestsTest, AShapeOpenIsKeyedByTheOwnersShapeEntryAndRefusedWithoutIt) {
  const uint32_t owner = Object(0, 0, 0);
  const uint32_t ext = New(sizeof(objects::ObjectExtension));
  const uint32_t list = New(sizeof(physics::ShapeList));
  const uint32_t entries = New(8);
  const uint32_t shape = New(64);
  // The entries array has two words, and only index 1 names a shape. This gives one usable index,
  // one empty entry and, with a count of 2, an index just past the end.
  At<be<uint32_t>>(entries + 4) = shape;  // entry 0 is empty
  At<physics::ShapeList>(list).entry_count = 2;
  At<physics::ShapeList>(list).entries = entries;
  At<objects::ObjectExtension>(ext).physics_side = list;
  // The extension bit is set together with the ext address, since the type bits tell whether an
  // object has an extension at all.
  At<objects::GameObject>(owner).type = At<objects::GameObject>(owner).type | objects::ObjectTypeBits::kExtension;
  At<objects::GameObject>(owner).ext = ext;
  M().channel_entries[2].no_source = 1;
  const auto open = [&](uint32_t channel, uint32_t who, uint32_t index) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundChannelOpenShape), 0u, sound_, channel, 1u, who, index);
  };
  for (const uint32_t index : {0u, 2u}) {
    SCOPED_TRACE(index);
    const Snapshot before = Take();
    EXPECT_EQ(open(0, owner, index), kSoundNoHandle) << "an empty entry, or the index at the count";
    EXPECT_EQ(Take(), before);
  }
  struct Case {
    const char* what;
    uint32_t channel, owner;
    int32_t key;
    uint32_t source_key;
  };
  // The engine key and the record's source_key can differ: on a channel without sources the key is
  // -1 while source_key still holds the shape. With owner 0 no entry is looked up, so the open
  // succeeds with key -1 and source_key 0.
  const Case cases[] = {{"the owner's entry", 0, owner, int32_t(shape), shape},
                        {"a channel without sources", 2, owner, -1, shape},
                        {"no owner", 1, 0, -1, 0}};
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const uint32_t handle = open(c.channel, c.owner, 1);
    ASSERT_TRUE(engine_.Playing(handle));
    EXPECT_EQ(At<SoundInstance>(engine_.Instance(handle)).key, c.key);
    ASSERT_EQ(M().shape_sources.count, i + 1);
    const SoundSourceRecord& r = At<SoundSourceRecord>(SoundListWord(M().shape_sources, i));
    EXPECT_EQ(r.handle, handle);
    EXPECT_EQ(r.owner, c.owner);
    EXPECT_EQ(r.source_key, c.source_key);
    EXPECT_EQ(r.source, kSoundNoHandle);
    ExpectCountsMatchRecords();
  }
  EXPECT_EQ(M().channel_records.count, 0u) << "part opens are no channel records";
}

TEST_F(SoundRequestsTest, AVariantOpenWithoutALinkedSlotIsANewInstanceAndTheEnginesRefusalLeavesNoTrace) {
  const uint32_t owner = Object(0, 0, 0);
  const auto open = [&](uint32_t who) {
    // The last argument is the slot. The owner has no object linked there, which does not refuse
    // the open; it only leaves the instance without a key.
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundChannelOpenVariant), 0u, sound_, 0u, 1u, who, 3u);
  };
  const uint32_t handle = open(owner);
  ASSERT_TRUE(engine_.Playing(handle));
  EXPECT_EQ(At<SoundInstance>(engine_.Instance(handle)).key, -1) << "no linked object: key -1";
  ASSERT_EQ(M().physics_sources.count, 1u);
  const SoundSourceRecord& r = At<SoundSourceRecord>(SoundListWord(M().physics_sources, 0));
  EXPECT_EQ(r.owner, owner);
  EXPECT_EQ(r.source_key, 0u);
  ExpectCountsMatchRecords();
  // A global state command goes to the dispatcher like any other id.
  At<SoundRequestDesc>(other_).sound_id = kSoundGlobalStateCommandBase + 5;
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundChannelOpenVariant), 0u, other_, 0u, 1u, owner, 0u),
            kSoundNoHandle);
  EXPECT_EQ(int32_t(M().requested_state), -1);
  *g_sound_engine_started = 0;
  // The instance and record of the first open are still there, so the comparison shows that taking
  // back the refused record leaves them alone.
  const Snapshot before = Take();
  EXPECT_EQ(open(owner), kSoundNoHandle);
  EXPECT_EQ(Take(), before) << "the listed record is taken back";
  *g_sound_engine_started = 1;
}

TEST_F(SoundRequestsTest, VoicesOpenWhenTheClockReachesThemAndAreReleasedEvenWhenRefused) {
  const uint32_t owner = Object(0, 0, 0);
  // The three voices cover a delay of 0, a later time and a descriptor the engine cannot resolve.
  // The last is turned away when it is scheduled, so two voices remain.
  Voice(sound_, 1, 2, owner, 0.0f);
  Voice(other_, 0, 2, owner, 2.0f);
  Voice(engine_.Descriptor(0x7777, false), 0, 2, owner, 0.0f);  // unresolved: never scheduled
  ASSERT_EQ(M().voices.count, 2u);
  EXPECT_EQ(VoiceAt(0).request, sound_);
  EXPECT_EQ(VoiceAt(0).owner, owner) << "the owner is the sixth word";
  EXPECT_EQ(VoiceAt(0).channel, 1u);
  EXPECT_EQ(VoiceAt(0).category, 2u);
  EXPECT_EQ(float(VoiceAt(1).delay), 2.0f);
  // Even a delay of 0 does not open inside SoundVoiceCreate; opening is left to the frame step.
  EXPECT_EQ(engine_.Count(), 0u) << "nothing plays before its time";

  Step();
  ASSERT_EQ(M().channel_records.count, 1u) << "the voice with delay 0 opened on the next step";
  EXPECT_EQ(Channel(0).request, sound_);
  EXPECT_EQ(Channel(0).channel, 1u);
  ASSERT_EQ(M().voices.count, 1u);
  EXPECT_EQ(VoiceAt(0).request, other_);
  // One unit has passed of the second voice's two, so this step must keep it.
  Advance(1.0);
  Step();
  EXPECT_EQ(M().voices.count, 1u) << "not yet due";
  // The clock is now 2.5 units on, past the delay of 2. The first voice's record still holds one
  // play in category 2, so a limit of 1 refuses the open.
  Advance(1.5);
  M().categories[2].play_limit = 1;  // the due voice is refused
  Step();
  EXPECT_EQ(M().voices.count, 0u) << "a refused voice is dropped all the same";
  EXPECT_EQ(M().channel_records.count, 1u);
  ExpectCountsMatchRecords();
}

TEST_F(SoundRequestsTest, AnEntryStopEndsTheInstanceAndItsRecordFadedOrAtOnce) {
  PositionalSources();
  const uint32_t owner = Object(0, 0, 0);
  At<SoundRequestDesc>(sound_).flags = kSoundRequestPositional | kSoundRequestAlwaysInRange;
  struct Case {
    float fade;
    uint32_t mode;
    bool fades;
  };
  // Only a fade above zero fades: 0.5 does, while 0 and -1 stop at once, the latter also with
  // another mode.
  for (const Case c : {Case{0.5f, 2, true}, Case{0.0f, 2, false}, Case{-1.0f, 3, false}}) {
    SCOPED_TRACE(c.fade);
    const uint32_t handle = Open(sound_, 0, 5, owner);
    const uint32_t source = Channel(0).source;
    ASSERT_NE(source, kSoundNoHandle);
    // The source's instance id is read before the stop, while its voice record can still be relied
    // on.
    const uint32_t source_instance = uint32_t(int32_t(SourceVoice(source).id));
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEntryStop), 0u, handle, 0u, c.mode, c.fade);
    EXPECT_EQ(M().channel_records.count, 0u) << "the record is gone at once";
    EXPECT_EQ(M().categories[5].play_count, 0u);
    ASSERT_EQ(engine_.Playing(handle), c.fades);
    ASSERT_EQ(engine_.Playing(source_instance), c.fades) << "its source goes the same way";
    // A fading source still counts as active, because its instance goes on playing until the fade
    // ends.
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundSourceActive), source), c.fades ? 1u : 0u);
    if (c.fades) {
      EXPECT_EQ(At<SoundInstance>(engine_.Instance(handle)).fade_out_length, SoundFixedFromFloat(c.fade));
      EXPECT_EQ(At<SoundInstance>(engine_.Instance(source_instance)).fade_out_length, SoundFixedFromFloat(c.fade));
      // Ends the fading instances so that the next row's checks do not meet them. The channel list
      // is already empty by then, which is why each row can use Channel(0).
      engine_.EndAll();
    }
  }
  // Without the flags the following opens make no positional sources and test the records alone.
  At<SoundRequestDesc>(sound_).flags = 0;
  // A physics source record: removed.
  const uint32_t handle = Open(sound_, 0, 1, owner);
  // This record shares its handle with the channel record just opened, so one stop has to find
  // both.
  SourceRecord(M().physics_sources, handle, owner, 0, 6);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEntryStop), 0u, handle, 0u, 0u, 0.0f);
  EXPECT_EQ(M().physics_sources.count, 0u);
  // A handle of no record stops nothing recorded.
  const uint32_t kept = Open(sound_, 0, 1, owner);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEntryStop), 0u, kept + 1, 0u, 0u, 0.0f);
  EXPECT_TRUE(engine_.Playing(kept));
  // One record is left, the one for kept. That also shows the earlier stop removed the channel
  // record and not just the physics record with the same handle.
  EXPECT_EQ(M().channel_records.count, 1u);
  ExpectCountsMatchRecords();
}

TEST_F(SoundRequestsTest, AStopByDescriptorEndsThatRequestForOneOwnerOrAllButLeavesSourceRecords) {
  const uint32_t a = Object(0, 0, 0), b = Object(1, 0, 0);
  // The four opens differ in channel, owner and descriptor. Stopping sound_ for owner a must match
  // on request and owner only, which takes a1 and a2 on their different channels and leaves the
  // other two.
  const uint32_t a1 = Open(sound_, 0, 1, a), a2 = Open(sound_, 1, 1, a), b1 = Open(sound_, 0, 1, b);
  const uint32_t other = Open(other_, 0, 1, a);
  // This record carries the same request and the same owner as the stop, so it would go if source
  // records were searched.
  SourceRecord(M().shape_sources, 0x9999, a, 0, 1);
  Voice(sound_, 0, 1, a, 5.0f);
  Voice(sound_, 0, 1, b, 5.0f);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundStopByDesc), 0u, sound_, a, 0u, 0u, 0.0f);
  EXPECT_FALSE(engine_.Playing(a1));
  EXPECT_FALSE(engine_.Playing(a2)) << "both records of the same request and owner";
  EXPECT_TRUE(engine_.Playing(b1));
  EXPECT_TRUE(engine_.Playing(other));
  ASSERT_EQ(M().voices.count, 1u);
  EXPECT_EQ(VoiceAt(0).owner, b);
  ExpectCountsMatchRecords();
  // After the first stop only owner b still has this request, both as a playing instance and as a
  // scheduled voice; owner 0 matches them both.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundStopByDesc), 0u, sound_, 0u, 0u, 0u, 0.0f);
  EXPECT_FALSE(engine_.Playing(b1)) << "owner 0: every owner";
  EXPECT_EQ(M().voices.count, 0u);
  EXPECT_EQ(M().channel_records.count, 1u);
  EXPECT_EQ(M().shape_sources.count, 1u) << "source records are not searched";
  ExpectCountsMatchRecords();
}

TEST_F(SoundRequestsTest, AChannelStopEndsTheWholeChannelAndItsRecordsInEveryList) {
  const uint32_t owner = Object(0, 0, 0);
  const uint32_t on0 = Open(sound_, 0, 1, owner), on1 = Open(sound_, 1, 1, owner);
  // The records are spread so that each channel has something to keep or lose: the stop of channel
  // 1 takes the physics record and leaves the shape record on channel 0.
  SourceRecord(M().physics_sources, 0x9998, owner, 1, 2);
  SourceRecord(M().shape_sources, 0x9999, owner, 0, 2);
  Voice(sound_, 1, 1, owner, 5.0f);
  Voice(sound_, 0, 1, owner, 5.0f);
  M().started = 0;  // the channel stop asks only for the enable byte
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelStop), 0u, 1u, 0u, 0u, 0.0f);
  M().started = 1;
  EXPECT_FALSE(engine_.Playing(on1));
  EXPECT_TRUE(engine_.Playing(on0));
  EXPECT_EQ(M().channel_records.count, 1u);
  EXPECT_EQ(M().physics_sources.count, 0u);
  EXPECT_EQ(M().shape_sources.count, 1u);
  ASSERT_EQ(M().voices.count, 1u);
  EXPECT_EQ(VoiceAt(0).channel, 0u);
  ExpectCountsMatchRecords();
  // The snapshot is taken with the manager still enabled. The disabled stop names channel 0, which
  // has a playing instance, so wrongly stopping anything would show.
  const Snapshot before = Take();
  M().enabled = 0;
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelStop), 0u, 0u, 0u, 0u, 0.0f);
  M().enabled = 1;
  EXPECT_EQ(Take(), before) << "a disabled manager stops nothing";
  // Mode 1 with a fade of 0.25 keeps the engine instance playing, while the front end already
  // drops its record and the play count.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundChannelStop), 0u, 0u, 0u, 1u, 0.25f);
  ASSERT_TRUE(engine_.Playing(on0)) << "faded";
  EXPECT_EQ(At<SoundInstance>(engine_.Instance(on0)).fade_out_length, SoundFixedFromFloat(0.25f));
  EXPECT_EQ(M().channel_records.count, 0u) << "the records go without waiting for the fade";
  ExpectCountsMatchRecords();
}

TEST_F(SoundRequestsTest, UpdateAllStopsEverythingAnOwnerPlays) {
  const uint32_t a = Object(0, 0, 0), b = Object(1, 0, 0);
  // Owner a plays two different requests on two channels, so the stop has to go by owner and not
  // by request or channel. Owner b uses the same request as a and must stay.
  const uint32_t a0 = Open(sound_, 0, 1, a), a2 = Open(other_, 1, 1, a), b0 = Open(sound_, 0, 1, b);
  SourceRecord(M().physics_sources, 0x9998, a, 1, 2);
  SourceRecord(M().shape_sources, 0x9999, b, 0, 2);
  Voice(sound_, 0, 1, a, 5.0f);
  Voice(sound_, 0, 1, b, 5.0f);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundUpdateAll), 0u, a, 0u, 0u, kSoundZero);
  EXPECT_FALSE(engine_.Playing(a0));
  EXPECT_FALSE(engine_.Playing(a2)) << "on every channel in use";
  EXPECT_TRUE(engine_.Playing(b0));
  EXPECT_EQ(M().channel_records.count, 1u);
  EXPECT_EQ(M().physics_sources.count, 0u);
  EXPECT_EQ(M().shape_sources.count, 1u);
  ASSERT_EQ(M().voices.count, 1u);
  EXPECT_EQ(VoiceAt(0).owner, b);
  ExpectCountsMatchRecords();

  // A fade above the zero constant fades the owner's instances.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundUpdateAll), 0u, b, 0u, 1u, 0.5f);
  ASSERT_TRUE(engine_.Playing(b0));
  EXPECT_EQ(At<SoundInstance>(engine_.Instance(b0)).fade_out_length, SoundFixedFromFloat(0.5f));
  EXPECT_EQ(M().channel_records.count, 0u);
  EXPECT_EQ(M().shape_sources.count, 0u);
  ExpectCountsMatchRecords();
  M().started = 0;
  // This instance is started directly in the engine and has no record. Owner 0 with the manager
  // not started must not reach it, in contrast to the channel stop, which works without the
  // started byte.
  const uint32_t kept = engine_.Play();
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundUpdateAll), 0u, 0u, 0u, 0u, 0.0f);
  EXPECT_TRUE(engine_.Playing(kept)) << "a manager not started stops nothing";
}

TEST_F(SoundRequestsTest, TheStepReleasesFinishedInstancesAndStopsTheirActiveSources) {
  PositionalSources();
  const uint32_t owner = Object(0, 0, 0);
  At<SoundRequestDesc>(sound_).flags = kSoundRequestPositional | kSoundRequestAlwaysInRange;
  // Both opens use the same owner but different channels and categories, so the step has to
  // release one record and lower one category while the other stays.
  const uint32_t ends = Open(sound_, 0, 1, owner), plays = Open(sound_, 1, 3, owner);
  const uint32_t ended_source = Channel(0).source, playing_source = Channel(1).source;
  ASSERT_NE(ended_source, kSoundNoHandle);
  ASSERT_NE(playing_source, kSoundNoHandle);
  EXPECT_NE(ended_source, playing_source) << "one voice per instance";
  // Both are made under the key's one entry for the primary listener, which counts them.
  const uint32_t base = SourceEntry(ended_source).reference;
  EXPECT_EQ(SourceEntry(playing_source).reference, base);
  EXPECT_EQ(At<SoundEmitter>(base).use_count, 2u);
  // The step treats a handle the engine does not know like a finished instance, so this record
  // must go too and category 4 return to 0.
  SourceRecord(M().physics_sources, 0x7777, owner, 0, 4);  // an instance the engine never had
  ASSERT_TRUE(engine_.Playing(ends));
  // Read before the step: the frame's positional update frees the voice record of an ended instance.
  const uint32_t ended_voice = uint32_t(int32_t(SourceVoice(ended_source).id));
  // The instance is stopped in the engine directly, past the front end, so its record and source
  // stay behind for the step to clean up.
  SoundStopInstance(int32_t(ends), kSoundZero, 0);
  const uint32_t frames = *g_sound_frame_counter;
  Step();
  EXPECT_EQ(*g_sound_frame_counter, frames + 1);
  ASSERT_EQ(M().channel_records.count, 1u);
  EXPECT_EQ(Channel(0).handle, plays);
  EXPECT_EQ(M().physics_sources.count, 0u);
  auto active = [](uint32_t source) { return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundSourceActive), source); };
  EXPECT_EQ(active(ended_source), 0u) << "the finished instance's source was stopped";
  EXPECT_FALSE(engine_.Playing(ended_voice));
  EXPECT_EQ(active(playing_source), 1u);
  ExpectCountsMatchRecords();

  // With the manager disabled the step still counts the frame but returns before any release. The
  // record of the instance stopped next therefore stays listed.
  M().enabled = 0;
  SoundStopInstance(int32_t(plays), kSoundZero, 0);
  Step();
  EXPECT_EQ(*g_sound_frame_counter, frames + 2) << "counted while disabled";
  EXPECT_EQ(M().channel_records.count, 1u) << "nothing else happens";
}

TEST_F(SoundRequestsTest, TheStepReturnsDelayedChannelLevelsOnceAndFreesTheirRecords) {
  const uint32_t p = New(sizeof(SoundDelayedParam));
  // The record names channel 1, the level 0.5 to return to, the present time as its start and a
  // delay of 2 units. The first step comes too early, and the one after Advance(2.5) is due.
  At<SoundDelayedParam>(p) = SoundDelayedParam{1, {}, 0.5f, double(core::GameClockElapsedFloat()), 2.0f, 0.0f, 0, {}};
  Push(M().delayed_params, p);
  Step();
  EXPECT_EQ(M().delayed_params.count, 1u) << "held";
  // The marker level -7 differs from 0.5, so it shows whether the step wrote the level.
  SoundObjectSetLevel(kChannel1, -7.0f);
  Advance(2.5);
  Step();
  EXPECT_EQ(M().delayed_params.count, 0u);
  EXPECT_EQ(SoundObjectGetLevel(kChannel1), 0.5f) << "channel 1's object is set back at once";
  // The marker is set again to show that no second write follows once the record has been
  // released.
  SoundObjectSetLevel(kChannel1, -7.0f);
  Step();
  EXPECT_EQ(SoundObjectGetLevel(kChannel1), -7.0f) << "once";
  EXPECT_EQ(core::NewLocked(sizeof(SoundDelayedParam)), p) << "freed: the next block of its size is it";
}

TEST_F(SoundRequestsTest, TheMasterRampRunsToItsTargetAndStops) {
  M().master_level = -10.0f;
  // The step time is set to now, so the first step measures its elapsed time from here.
  M().master_step_time = core::GameClockElapsedFloat();
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundLevelRampTo), -20.0f, 2.0f);
  // The rate is the distance over the duration: from -10 to -20 in 2 units gives -5 per unit,
  // hence -15 after one unit.
  EXPECT_EQ(float(M().master_rate), -5.0f);
  EXPECT_EQ(float(M().master_target), -20.0f);
  Advance(1.0);
  Step();
  EXPECT_NEAR(float(M().master_level), -15.0f, 1e-3f);
  // In all 2.5 units have passed, which would carry the level to -22.5. The step has to stop it at
  // -20 and clear the rate.
  Advance(1.5);
  Step();
  EXPECT_EQ(float(M().master_level), -20.0f) << "stopped at the target";
  EXPECT_EQ(float(M().master_rate), kSoundZero);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundLevelRampTo), 0.5f, 2.0f);
  EXPECT_EQ(float(M().master_rate), kSoundZero) << "a target above the zero constant changes nothing";
  // The level rises by 2, from -20 to -18. A duration of 0 would divide by zero, so the shortest
  // ramp time is used in its place.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundLevelRampTo), -18.0f, 0.0f);
  EXPECT_EQ(float(M().master_rate), float(2.0f / kSoundRampMinTime)) << "the shortest ramp";
}

TEST_F(SoundRequestsTest, ARequestedGlobalStateWaitsForTheSettleDelayThenAppliesOnce) {
  // Puts the last change at the present moment, so the first step falls inside the settle delay
  // and must leave the request waiting.
  M().state_change_time = core::GameClockElapsedFloat();
  M().requested_state = 7;
  Step();
  EXPECT_EQ(int32_t(M().requested_state), 7) << "too soon after the last change";
  // Twice the delay puts the clock clearly past the limit, so rounding in the float time cannot
  // decide the result.
  Advance(double(kSoundStateSettleDelay) * 2);
  Step();
  EXPECT_EQ(int32_t(M().requested_state), -1);
  EXPECT_EQ(int32_t(M().current_state), 7);
}

// One thread opens, schedules, queries and stops for owner b while the test's thread opens, steps
// and stops for owner a. Both change the same lists and counts, so an update made outside the
// locks could leave a count that no longer fits its records. The owners and categories differ, so
// neither thread's stops aim at the other's instances.
TEST_F(SoundRequestsTest, OpensStopsStepsAndQueriesOnTwoThreadsKeepTheCountsExact) {
  ListenerRecord();
  const uint32_t a = Object(0, 0, 0), b = Object(1, 0, 0);
  constexpr uint32_t kRounds = 200;
  // The second guest thread needs stack memory of its own, which is committed directly above the
  // first thread's stack before the thread starts.
  CommitOrFail(kStackLimit + kStackSize, kStackSize);
  const uint32_t out = New(sizeof(math::Vec3));
  std::thread other([&] {
    // Guest calls on this host thread need a bound thread state with its own id and stack. It is
    // unbound at the end of the lambda, before the local state object is destroyed.
    orvix::runtime::ThreadState state(memory(), kThreadId + 1, kStackLimit + kStackSize, kStackSize);
    orvix::runtime::ThreadState::Bind(&state);
    for (uint32_t i = 0; i < kRounds; ++i) {
      Open(other_, 1, 2, b);
      // A delay of 0 leaves the opening to Step on the other thread, so voices are added here
      // while that thread takes them out.
      Voice(sound_, 0, 2, b, 0.0f);
      SoundSourceRelativePosition(b, out);
      SoundChannelActive(0, b, other_);
      if (i % 4 == 3) bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundUpdateAll), 0u, b, 0u, 0u, 0.0f);
    }
    orvix::runtime::ThreadState::Bind(nullptr);
  });
  for (uint32_t i = 0; i < kRounds; ++i) {
    const uint32_t handle = Open(sound_, 0, 3, a);
    Step();
    if (i % 2 == 1) bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEntryStop), 0u, handle, 0u, 0u, 0.0f);
    // Ends the instances without touching their records, so later steps have finished records to
    // release while the other thread keeps opening new ones.
    if (i % 8 == 7) engine_.EndAll();
  }
  // The lists are read without a lock below, so the thread has to be finished first. The last step
  // then releases what has ended before the counts are compared.
  other.join();
  Step();
  ExpectCountsMatchRecords();
  // No record may stay listed without its handle, as a half-finished open would leave it.
  for (const uint32_t r : Words(M().channel_records)) {
    EXPECT_NE(At<SoundChannelRecord>(r).handle, kSoundNoHandle);
  }
}

TEST_F(SoundRequestsTest, TheFilterEffectsTypesReachTheEngineOnceInOrder) {
  // Called twice for one manager: effects_registered makes the second call do nothing, so the list
  // still holds two types.
  SoundEffectFactoryRegister(manager_);
  SoundEffectFactoryRegister(manager_);
  ASSERT_EQ(M().effects_registered, 1u);
  const SoundEffectTypes& t = *g_sound_effect_types;
  ASSERT_EQ(t.count, 2u) << "once per manager";
  EXPECT_EQ(t.types[0].create, TARN_GUEST_ADDRESS(SoundFilterEffect4Create));
  EXPECT_EQ(t.types[1].create, TARN_GUEST_ADDRESS(SoundFilterEffect1Create));
  EXPECT_EQ(t.types[0].destroy, TARN_GUEST_ADDRESS(SoundFilterEffectDestroy));
  EXPECT_EQ(t.types[1].destroy, TARN_GUEST_ADDRESS(SoundFilterEffectDestroy));
  // The handles are one above the list index, so 0 can stand for no type.
  EXPECT_EQ(M().effect_types[0], 1u);
  EXPECT_EQ(M().effect_types[1], 2u);
}

TEST_F(SoundRequestsTest, AFullTypeListLeavesTheEffectsUnregisteredUntilACallSucceeds) {
  // Fills all places but the last. The first effect type then takes that place and gets the
  // capacity as its handle, while the second one is refused.
  for (uint32_t i = 0; i + 1 < kSoundEffectTypeCapacity; ++i) {  // room for one
    g_sound_effect_types->types[i] = SoundEffectTypeDesc{0x82001000, 0x82001004};
  }
  g_sound_effect_types->count = kSoundEffectTypeCapacity - 1;
  SoundEffectFactoryRegister(manager_);
  // The flag is set only when both types are registered, which leaves a later call free to try
  // again.
  EXPECT_EQ(M().effects_registered, 0u);
  EXPECT_EQ(M().effect_types[0], kSoundEffectTypeCapacity) << "the first type was registered";
  *g_sound_effect_types = SoundEffectTypes{};
  SoundEffectFactoryRegister(manager_);
  EXPECT_EQ(M().effects_registered, 1u) << "the next call registers both anew";
  EXPECT_EQ(M().effect_types[0], 1u);
  EXPECT_EQ(M().effect_types[1], 2u);
}

TEST_F(SoundRequestsTest, TheEngineRefusesATypeWithoutBothRoutinesOrWord) {
  const uint32_t desc = orvix::console::GuestMalloc(sizeof(SoundEffectTypeDesc));
  const uint32_t out = orvix::console::GuestMalloc(4);
  const auto Register = [&](uint32_t d, uint32_t o) { return SoundEffectTypeRegister(d, o); };
  struct Case {
    const char* what;
    uint32_t create, destroy;
    bool with_desc, with_out;
  };
  for (const Case& c : {Case{"no create routine", 0, 0x82001000, true, true},
                        Case{"no destroy routine", 0x82001000, 0, true, true},
                        Case{"no descriptor", 0x82001000, 0x82001004, false, true},
                        Case{"no handle word", 0x82001000, 0x82001004, true, false}}) {
    SCOPED_TRACE(c.what);
    At<SoundEffectTypeDesc>(desc) = SoundEffectTypeDesc{c.create, c.destroy};
    // The marker shows that a refused registration does not write the handle word.
    At<be<uint32_t>>(out) = 0xAAAA;
    EXPECT_EQ(Register(c.with_desc ? desc : 0, c.with_out ? out : 0), kSoundFail);
    EXPECT_EQ(At<be<uint32_t>>(out), 0xAAAAu);
  }
  EXPECT_EQ(g_sound_effect_types->count, 0u);
  At<SoundEffectTypeDesc>(desc) = SoundEffectTypeDesc{0x82001000, 0x82001004};
  // The refused calls have used up no place, so the first accepted registration still gets handle
  // 1.
  EXPECT_EQ(Register(desc, out), 0u);
  EXPECT_EQ(At<be<uint32_t>>(out), 1u);
  EXPECT_EQ(Register(desc, out), 0u) << "the same pair again is a type of its own";
  EXPECT_EQ(At<be<uint32_t>>(out), 2u);
}

TEST_F(SoundRequestsTest, AReleasedEffectTypeLeavesItsHandleToTheNextRegistration) {
  const uint32_t desc = orvix::console::GuestMalloc(sizeof(SoundEffectTypeDesc));
  const uint32_t out = orvix::console::GuestMalloc(4);
  At<SoundEffectTypeDesc>(desc) = SoundEffectTypeDesc{0x82001000, 0x82001004};
  // Registers the same descriptor each time and returns the new handle, so the checks below depend
  // only on which place is free.
  const auto Register = [&] {
    EXPECT_EQ(SoundEffectTypeRegister(desc, out), 0u);
    return uint32_t(At<be<uint32_t>>(out));
  };
  EXPECT_EQ(Register(), 1u);
  EXPECT_EQ(Register(), 2u);
  EXPECT_EQ(Register(), 3u);
  SoundEffectTypeRelease(2);
  EXPECT_EQ(g_sound_effect_types->count, 3u) << "a gap below the last type keeps the count";
  // Handle 0, the already released 2, one past the last and the largest value must all be ignored.
  // Otherwise the next registration would not get 2.
  for (const uint32_t bad : {0u, 2u, 4u, 0xFFFFFFFFu}) SoundEffectTypeRelease(bad);  // names no type
  EXPECT_EQ(Register(), 2u) << "the gap is taken first";
  // Place 2 is in use again, so releasing 3 shortens the list by one place and releasing 2 by
  // another.
  SoundEffectTypeRelease(3);
  SoundEffectTypeRelease(2);
  EXPECT_EQ(g_sound_effect_types->count, 1u) << "trailing free places are given back";
  SoundEffectTypeRelease(1);
  EXPECT_EQ(g_sound_effect_types->count, 0u);
  // Start-up and shutdown repeated never fill the list.
  for (uint32_t cycle = 0; cycle < 3 * kSoundEffectTypeCapacity; ++cycle) {
    EXPECT_EQ(Register(), 1u);
    EXPECT_EQ(Register(), 2u);
    SoundEffectTypeRelease(1);
    SoundEffectTypeRelease(2);
  }
  EXPECT_EQ(g_sound_effect_types->count, 0u);
}

}  // namespace
}  // namespace tarn::sound::test
