// The positional layer through the guest calling convention: start-up and shutdown, positional
// objects, voices from free and attached emitters, the per-frame update, the refresh of emitters
// and engine listeners, relative placement, the voice and object entries, listener removal and
// the small matrix solver.
#include "game/sound/api_a/sound_positional_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_matrix.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_source_requests.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/manager/sound_listener_azimuth.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_image_constants.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {

// One scripted placement. Position and velocity carry no initialiser, but the map below
// value-initialises an entry it creates on lookup, so a key no test has set reads as resting at
// the origin, facing along x with y up.
struct TestMotion {
  float position[3];
  float velocity[3];
  float front[3] = {1, 0, 0};
  float top[3] = {0, 1, 0};
};
// Listener addresses and emitter user words share this key space, so the tests use small user
// words such as 5 or 0x41, which stay apart from heap addresses. Looking up an absent key inserts
// the default motion rather than failing.
std::map<uint32_t, TestMotion> g_layer_motion;  // by listener address or emitter user word
// User words in the order the compute callback was asked for them; its length shows whether a
// cached result was used.
std::vector<uint32_t> g_layer_compute_calls;

namespace {
// Stores three host floats at a guest address. The writes go through be<float>, which keeps the
// guest's byte order; a plain memcpy of the host array would not.
void Fill(uint32_t out, const float* v) {
  auto& d = *orvix::memory::Memory::active()->At<be<float>[3]>(out);
  for (int i = 0; i < 3; ++i) d[i] = v[i];
}
}  // namespace

// The listener whose position callback removes g_layer_victim, once.
uint32_t g_layer_trigger = 0;
// Read only while g_layer_trigger matches a listener, so a value left over from an earlier test
// does nothing once SetUp has zeroed the trigger.
uint32_t g_layer_victim = 0;
// Listeners in the order their position was asked for, which is the order in which the update
// walked them.
std::vector<uint32_t> g_layer_asked;

// Logs the request and fills the output before any removal, so the listener being refreshed has
// its answer even when the list shrinks underneath the walk.
void LayerTestListenerPosition(uint32_t l, uint32_t out) {
  g_layer_asked.push_back(l);
  Fill(out, g_layer_motion[l].position);
  if (l == g_layer_trigger) {
    // Disarmed before the destroy call, so another position request, during the removal or later,
    // cannot try to remove the same victim twice.
    g_layer_trigger = 0;
    EXPECT_EQ(SoundListenerDestroy(g_layer_victim), 1u);
  }
}
void LayerTestListenerVelocity(uint32_t l, uint32_t out) { Fill(out, g_layer_motion[l].velocity); }
void LayerTestListenerFront(uint32_t l, uint32_t out) { Fill(out, g_layer_motion[l].front); }
void LayerTestListenerTop(uint32_t l, uint32_t out) { Fill(out, g_layer_motion[l].top); }
void LayerTestEmitterPosition(uint32_t user, uint32_t out) { Fill(out, g_layer_motion[user].position); }
void LayerTestEmitterVelocity(uint32_t user, uint32_t out) { Fill(out, g_layer_motion[user].velocity); }
// Fills the block with a pattern that names its emitter. block_slot holds the address of the
// block, not the block itself. For user 0x41 the 104 bytes all become 0x41 and the three words
// 0x42, 0x43 and 0x44.
void LayerTestCompute(uint32_t user, uint32_t block_slot, uint32_t w0, uint32_t w1, uint32_t w2) {
  g_layer_compute_calls.push_back(user);
  auto* m = orvix::memory::Memory::active();
  const uint32_t block = *m->At<be<uint32_t>>(block_slot);
  // 104 bytes is the whole block: the caller must provide that much, and the caching test checks
  // byte 103, the last one.
  std::memset(m->At<uint8_t>(block), int(user & 0xFF), 104);
  *m->At<be<uint32_t>>(w0) = user + 1;
  *m->At<be<uint32_t>>(w1) = user + 2;
  *m->At<be<uint32_t>>(w2) = user + 3;
}
// Registration is what lets TARN_GUEST_ADDRESS below yield a guest address for these host
// functions, so that they can be stored in callback tables.
TARN_GUEST_FUNCTION(LayerTestListenerPosition);
TARN_GUEST_FUNCTION(LayerTestListenerVelocity);
TARN_GUEST_FUNCTION(LayerTestListenerFront);
TARN_GUEST_FUNCTION(LayerTestListenerTop);
TARN_GUEST_FUNCTION(LayerTestEmitterPosition);
TARN_GUEST_FUNCTION(LayerTestEmitterVelocity);
TARN_GUEST_FUNCTION(LayerTestCompute);

namespace {

using bridge::ArgumentForm;

// Byte offsets of the four lists inside the positional block. The helpers of the fixture take such
// an offset, so one set of functions serves all four.
constexpr uint32_t kVoices = offsetof(SoundPositionalBlock, voices);
constexpr uint32_t kObjects = offsetof(SoundPositionalBlock, objects);
constexpr uint32_t kEmitters = offsetof(SoundPositionalBlock, emitters);
constexpr uint32_t kListeners = offsetof(SoundPositionalBlock, listeners);
constexpr uint32_t kLists[] = {kVoices, kObjects, kEmitters, kListeners};

// Fixture that runs the layer on top of a started manager, with the layer's globals reset for each
// test. Tests reach the layer mostly through guest addresses and then read its records straight
// from guest memory, so they check both the returned values and the lists behind them.
class SoundPositionalLayerTest : public SoundInstanceFixture {
 protected:
  // Brings up the base fixture and the manager first, then puts the layer's own globals into the
  // state before start-up. The layer itself is not started here; each test does that through Start
  // or by calling SoundPositionalInit.
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    // The voices the sources start are the running manager's sounds of a long silence.
    running_.Start();
    // A fatal assertion inside a called function returns only from that function, so SetUp has to
    // look for the failure itself before it goes on to use the engine.
    if (HasFatalFailure()) return;
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_positional = SoundPositionalBlock{};
    *g_sound_default_listener = kSoundNoListener;
    *g_sound_selected_listener = kSoundNoListener;
    *g_sound_core_listener_list = SoundCoreList{0, 0, 0};
    *g_sound_core_listener_counter = 0;
    *g_sound_event_bypass = 0;
    *g_sound_instance_id_counter = 1;
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    // These host globals outlive a test, and heap addresses may come round again, so a motion left
    // behind could be taken for that of a new listener.
    g_layer_motion.clear();
    g_layer_compute_calls.clear();
    g_layer_asked.clear();
    g_layer_trigger = 0;
    // One guest word for calls that take the address of a pointer. Play and End share it, so
    // whoever needs a value in it writes that value just before the call.
    slot_ = orvix::console::GuestMalloc(4);
    action_ = orvix::console::GuestMalloc(96);
    SoundMemFill(action_, 0, 96);
    At<be<uint32_t>>(action_ + 4) = 1;  // a leaf that plays on
    At<be<uint32_t>>(action_ + 8) = tarn::test::SoundSilenceNode();
    At<be<uint32_t>>(action_ + 52) = 1;  // may be stopped
    At<be<uint32_t>>(action_ + 56) = 1;
    At<be<uint32_t>>(action_ + 72) = 1;
  }
  // Undoes SetUp in reverse: instances end while the manager still runs, then the manager stops,
  // then the base fixture goes down. The loop takes the list's first instance each time and so
  // relies on End unlinking it.
  void TearDown() override {
    while (g_sound_instance_list->first != 0) End(g_sound_instance_list->first);
    // A test that leaves early on a failed ASSERT may still have its filter installed; clearing it
    // keeps the refusals away from whatever runs next.
    SoundHeapSetFailureFilter({});
    *g_sound_engine_started = 0;
    *g_sound_initialised = 0;
    running_.Stop();
    SoundInstanceFixture::TearDown();
  }
  // Calls a guest routine through the bridge. Argument types are deduced from what is written at
  // the call, hence 0u for a word and 0.0f for a float. To choose the argument form, the result
  // type must be spelled out too, because it comes first in the template list.
  template <typename R = uint32_t, ArgumentForm Form = ArgumentForm::kPacked, typename... Args>
  R Call(uint32_t routine, Args... args) {
    return bridge::GuestInvoke<R, Form>(routine, args...);
  }
  // SoundInstanceRelease takes the address of a word that holds the instance, so the instance is
  // passed through slot_, overwriting what was there.
  void End(uint32_t instance) {
    At<be<uint32_t>>(slot_) = instance;
    SoundInstanceRelease(slot_);
  }
  // Ends the instance with this id, as if its sound had run out without the layer being told. An
  // id that is not in the list does nothing.
  void EndId(int32_t id) {
    for (uint32_t i = g_sound_instance_list->first; i != 0; i = I(i).next) {
      // Returns straight after the release: the loop's step would otherwise read the next link
      // from an instance that has been released.
      if (I(i).id == id) return End(i);
    }
  }
  // Starts the layer with the test's listener callbacks and n listeners.
  std::vector<uint32_t> Start(int listeners) {
    // EXPECT rather than ASSERT, since gtest's fatal assertions need a function that returns void.
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundPositionalInit)), 1u);
    const uint32_t table = orvix::console::GuestMalloc(16);
    const uint32_t callbacks[4] = {TARN_GUEST_ADDRESS(LayerTestListenerPosition),
                                   TARN_GUEST_ADDRESS(LayerTestListenerVelocity),
                                   TARN_GUEST_ADDRESS(LayerTestListenerFront), TARN_GUEST_ADDRESS(LayerTestListenerTop)};
    // The table's word order is position, velocity, front, top, the same order in which the layer
    // keeps its listener queries.
    for (int i = 0; i < 4; ++i) At<be<uint32_t>>(table + 4 * i) = callbacks[i];
    Call<void>(TARN_GUEST_ADDRESS(SoundSetListenerCallbacks), table);
    std::vector<uint32_t> made;
    // The listeners come back in creation order. The tests depend on it: the first one is the
    // primary, and the later ones get attached emitters.
    for (int i = 0; i < listeners; ++i) made.push_back(Call(TARN_GUEST_ADDRESS(SoundListenerCreate)));
    return made;
  }
  // Makes a positional object from a table of six words: position callback, velocity callback,
  // optional compute callback, and three left zero. Without an argument the compute word is zero
  // as well.
  uint32_t Object(uint32_t compute = 0) {
    const uint32_t table = orvix::console::GuestMalloc(24);
    SoundMemFill(table, 0, 24);
    At<be<uint32_t>>(table) = TARN_GUEST_ADDRESS(LayerTestEmitterPosition);
    At<be<uint32_t>>(table + 4) = TARN_GUEST_ADDRESS(LayerTestEmitterVelocity);
    At<be<uint32_t>>(table + 8) = compute;
    return Call(TARN_GUEST_ADDRESS(SoundPositionalObjectCreate), table, 0u);
  }
  // Starts the fixture's action for a user word on an object and a listener, and returns the voice
  // record or kSoundNoRecord. The slot is reloaded on each call because End leaves an instance
  // address in it.
  uint32_t Play(uint32_t user, uint32_t object, uint32_t listener) {
    At<be<uint32_t>>(slot_) = action_;
    return Call(TARN_GUEST_ADDRESS(SoundSourceCreate), user, object, listener, slot_, 1u, 0u, 0u, 0u, 0.0f);
  }
  SoundPlatformArray& List(uint32_t offset) { return At<SoundPlatformArray>(g_sound_positional.address() + offset); }
  // The bounds are guest byte addresses and an element is a 4-byte pointer, so first 0x1000 and
  // last 0x100C make 3 elements. A list with both bounds zero counts as empty.
  uint32_t Count(uint32_t offset) { return (List(offset).last - List(offset).first) / 4; }
  uint32_t Element(uint32_t offset, uint32_t i) { return At<be<uint32_t>>(List(offset).first + 4 * i); }
  // Copies the list to the host, so the result can be compared or walked after the layer has
  // changed the list itself.
  std::vector<uint32_t> Elements(uint32_t offset) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Count(offset); ++i) out.push_back(Element(offset, i));
    return out;
  }
  SoundEmitter& E(uint32_t e) { return At<SoundEmitter>(e); }
  SoundEmitterVoice& V(uint32_t v) { return At<SoundEmitterVoice>(v); }
  SoundEngineListener& L(uint32_t l) { return At<SoundEngineListener>(l); }
  // The length is in floats, not bytes: 6 covers 24 bytes from the address. A failure names the
  // index of the offending float.
  void ExpectFinite(uint32_t address, uint32_t floats, const char* what) {
    for (uint32_t i = 0; i < floats; ++i) {
      EXPECT_TRUE(std::isfinite(float(At<be<float>>(address + 4 * i)))) << what << " float " << i;
    }
  }

  SoundManagerRunning running_;
  uint32_t slot_ = 0;
  uint32_t action_ = 0;
};

TEST_F(SoundPositionalLayerTest, StartUpFillsItsTablesOnceAndAgainAfterShutdown) {
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundPositionalInit)), 1u);
  // A reference into guest memory, not a copy, so the later reads of b.started see what shutdown
  // and the refused start left there.
  const SoundPositionalBlock& b = *g_sound_positional;
  EXPECT_EQ(b.started, 1u);
  EXPECT_EQ(b.listener_queries[0], TARN_GUEST_ADDRESS(SoundPrimaryListenerPosition));
  EXPECT_EQ(b.listener_queries[3], TARN_GUEST_ADDRESS(SoundPrimaryListenerTop));
  // The start-up must install the same four queries in the core's table as in the block, since the
  // core asks through its own table.
  for (uint32_t q = 0; q < 4; ++q) EXPECT_EQ((*g_sound_listener_queries)[q], b.listener_queries[q]) << q;
  EXPECT_EQ(b.description.callbacks[3], TARN_GUEST_ADDRESS(SoundEmitterGetComputed));
  for (uint32_t offset : {16u, 40u, 48u, 52u, 56u}) {
    EXPECT_EQ(At<be<uint32_t>>(g_sound_positional.address() + offset), 0u) << "block word " << offset;
  }
  const uint32_t node = *g_sound_default_listener;
  EXPECT_NE(node, kSoundNoListener);

  // A bytewise snapshot of the block shows that a second start touches nothing at all, not just
  // that it returns 0.
  std::vector<uint8_t> before(sizeof(SoundPositionalBlock));
  std::memcpy(before.data(), &b, before.size());
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundPositionalInit)), 0u) << "already started";
  EXPECT_EQ(std::memcmp(before.data(), &b, before.size()), 0);
  EXPECT_EQ(*g_sound_default_listener, node);

  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalShutdown));
  EXPECT_EQ(b.started, 0u);
  EXPECT_EQ(*g_sound_default_listener, kSoundNoListener);
  EXPECT_EQ(g_sound_core_listener_list->count, 0u);
  // A full restart must work after shutdown, so shutdown has to leave both the block and the
  // core's node slot as a first start expects them.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundPositionalInit)), 1u);

  // A core that has its node already refuses: the slot reads -1 and a later call may try again.
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalShutdown));
  *g_sound_core_listener_counter = 1;
  // With the counter at 1 the core gives out no node, and the layer must then report failure and
  // stay unstarted rather than keep a half-made state.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundPositionalInit)), 0u);
  EXPECT_EQ(*g_sound_default_listener, kSoundNoListener);
  EXPECT_EQ(b.started, 0u);
}

TEST_F(SoundPositionalLayerTest, ObjectsCopyTheGameTableOverTheirOwnEngineObject) {
  Start(1);
  const uint32_t table = orvix::console::GuestMalloc(24);
  // Each word gets its own value, so a shifted copy shows: word 0 must arrive as 0xA0 in position
  // and word 5 as 0xA5 in slot24.
  for (uint32_t i = 0; i < 6; ++i) At<be<uint32_t>>(table + 4 * i) = 0xA0 + i;
  const uint32_t first = Call(TARN_GUEST_ADDRESS(SoundPositionalObjectCreate), table, 1u);
  const uint32_t second = Call(TARN_GUEST_ADDRESS(SoundPositionalObjectCreate), table, 2u);
  ASSERT_NE(first, kSoundNoRecord);
  ASSERT_NE(second, kSoundNoRecord);
  At<be<uint32_t>>(table) = 0xDEAD;  // the record keeps its copy
  EXPECT_EQ(Elements(kObjects), (std::vector<uint32_t>{first, second}));
  const auto& a = At<SoundPositionalObject>(first);
  // Two objects built from one table must still have engine objects of their own.
  EXPECT_NE(a.handle, At<SoundPositionalObject>(second).handle);
  EXPECT_EQ(a.position, 0xA0u);
  EXPECT_EQ(a.slot24, 0xA5u);
  // The five words at offsets 28 to 44 lie behind the copied table and must start at zero.
  for (uint32_t offset = 28; offset < 48; offset += 4) EXPECT_EQ(At<be<uint32_t>>(first + offset), 0u) << offset;

  // The filter returns true for an allocation to be refused. Matching on the record's size makes
  // that one allocation fail and lets the others through.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundPositionalObject); });
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundPositionalObjectCreate), table, 3u), kSoundNoRecord);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundPositionalObjectCreate), 0u, 3u), kSoundNoRecord) << "no table";
  // Neither failed creation may leave an entry behind, so the count is still that of the first two
  // objects.
  EXPECT_EQ(Count(kObjects), 2u);
}

TEST_F(SoundPositionalLayerTest, VoicesStartFromBaseAndAttachedEmittersAndCountThem) {
  const auto ls = Start(2);
  const uint32_t p = ls[0];
  const uint32_t other = ls[1];
  const uint32_t object = Object();

  const uint32_t v1 = Play(5, object, p);
  ASSERT_NE(v1, kSoundNoRecord);
  ASSERT_EQ(Count(kEmitters), 1u);
  // The first voice for a user word and object creates the base emitter. The rest of the test
  // watches this record's use count.
  const uint32_t base = Element(kEmitters, 0);
  EXPECT_EQ(V(v1).emitter, base);
  EXPECT_EQ(V(v1).parent, 0u);
  EXPECT_EQ(V(v1).children, 0u);
  EXPECT_NE(V(v1).id, -1);
  EXPECT_EQ(E(base).use_count, 1u);
  EXPECT_EQ(E(base).listener, p);

  struct Case {
    const char* name;
    uint32_t listener;
    uint32_t emitters;
    uint32_t base_count;
  };
  // The rows build on each other and on the voice above, so their order matters. The count on the
  // base goes 1, 2, 3, 4: a voice on the primary uses the base directly, while one on another
  // listener makes its own attached emitter, which in turn holds a count on the base. Attached
  // emitters are not shared, so the last row adds a third entry.
  const Case cases[] = {
      {"the same object on the primary listener", p, 1, 2},
      {"another listener: an attached emitter", other, 2, 3},
      {"that listener again: a second attached emitter", other, 3, 4},
  };
  for (const Case& c : cases) {
    const uint32_t v = Play(5, object, c.listener);
    ASSERT_NE(v, kSoundNoRecord) << c.name;
    EXPECT_EQ(Count(kEmitters), c.emitters) << c.name;
    EXPECT_EQ(E(base).use_count, c.base_count) << c.name;
    const uint32_t e = V(v).emitter;
    EXPECT_EQ(E(e).listener, c.listener) << c.name;
    // The reference word tells the two kinds apart: zero in a base emitter, the base's address in
    // an attached one.
    EXPECT_EQ(E(e).reference, c.listener == p ? 0u : base) << c.name;
  }
  EXPECT_EQ(Count(kVoices), 4u);
  EXPECT_EQ(Count(kListeners), 2u);

  // A start the core refuses lists no voice and gives its emitter's count back.
  At<be<uint32_t>>(action_ + 4) = 0;  // an action type the core does not run
  EXPECT_EQ(Play(6, object, p), kSoundNoRecord);
  At<be<uint32_t>>(action_ + 4) = 1;
  EXPECT_EQ(Count(kVoices), 4u);
  // The emitter made for the refused start is still listed with a count of zero. Freeing it is
  // left to the next update, as the lines below check.
  const uint32_t refused = Call(TARN_GUEST_ADDRESS(SoundSourceEntryFind), 6u, object, p);
  ASSERT_NE(refused, 0u);
  EXPECT_EQ(E(refused).use_count, 0u);
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceEntryFind), 6u, object, p), 0u) << "the update freed it";

  // Records that are not the layer's are refused before anything is made.
  EXPECT_EQ(Play(5, 0x1234, p), kSoundNoRecord);
  // 0x1234 stands for an address in none of the lists. The object and the listener are each tried
  // alone, so both checks are exercised.
  EXPECT_EQ(Play(5, object, 0x1234), kSoundNoRecord);
  EXPECT_EQ(Count(kVoices), 4u);
}

TEST_F(SoundPositionalLayerTest, WithoutListenersAVoiceStartIsRefusedAndNothingReadsAnEmptyList) {
  Start(0);
  const uint32_t object = Object();
  // With no listener in the list there is no primary either, so the start must fail before an
  // emitter is made.
  EXPECT_EQ(Play(5, object, 0x1000), kSoundNoRecord);
  EXPECT_EQ(Count(kEmitters), 0u);
  g_layer_motion[5] = TestMotion{{1, 2, 3}, {0, 0, 0}};
  const uint32_t d = orvix::console::GuestMalloc(12);
  const uint32_t source = orvix::console::GuestMalloc(40);
  // Bytes of 0x3F make each float about 0.747, finite and not zero, so a result taken from the
  // source would differ from the zeros expected below.
  SoundMemFill(source, 0x3F, 40);
  Call<void>(TARN_GUEST_ADDRESS(SoundRelativePosition), source, 0x1000u, d);
  Call<void>(TARN_GUEST_ADDRESS(SoundRelativeVelocity), source, 0x1000u, d);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(float(At<be<float>>(d + 4 * i)), 0.0f) << "left cleared";
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
}

TEST_F(SoundPositionalLayerTest, TheUpdateDropsEndedVoicesThenTheEmittersNothingUses) {
  const auto ls = Start(2);
  const uint32_t object = Object();
  const uint32_t parent = Play(1, object, ls[0]);
  const uint32_t child = Play(1, object, ls[0]);
  // User 2 on the second listener makes two emitters, a base and an attached one, so the test
  // starts with three in the list.
  const uint32_t attached = Play(2, object, ls[1]);
  ASSERT_NE(attached, kSoundNoRecord);
  V(child).parent = parent;  // the way a voice started under another is recorded
  // Both ends of the link are set by hand, and they must agree: the child names its parent and the
  // parent counts its child.
  V(parent).children = 1;
  EXPECT_NE(E(V(attached).emitter).reference, 0u);

  EndId(V(parent).id);
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  // The parent's own sound is over, but dropping its record would leave the child pointing at
  // freed memory, so the count of children keeps it listed.
  EXPECT_EQ(Count(kVoices), 3u) << "an ended voice with a child stays";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), parent), 1u) << "its child plays";

  EndId(V(child).id);
  EndId(V(attached).id);
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  // One update has to follow the whole chain. Dropping the child takes the parent's count of
  // children to zero, which frees the parent to go as well.
  EXPECT_EQ(Count(kVoices), 0u) << "child, then parent, and the attached voice in one call";
  // Order matters here too: the attached emitter holds a count on its base, so that base becomes
  // unused only once the attached one is gone.
  EXPECT_EQ(Count(kEmitters), 0u) << "the attached emitter, then both base emitters";
  EXPECT_EQ(Count(kListeners), 2u);
}

TEST_F(SoundPositionalLayerTest, AfterAnUpdateNoListedEmitterIsUnused) {
  const auto ls = Start(3);
  const uint32_t object = Object();
  std::vector<uint32_t> voices;
  // With i % 4 for the user and i % 3 for the listener, twelve voices cover each pair of user and
  // listener exactly once.
  for (uint32_t i = 0; i < 12; ++i) voices.push_back(Play(i % 4, object, ls[i % 3]));
  // The even steps are those of users 0 and 2, which lose all their voices, while users 1 and 3
  // keep one on each of the three listeners. The update therefore meets both emitters to free and
  // emitters to keep.
  for (uint32_t i = 0; i < 12; i += 2) EndId(V(voices[i]).id);
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  EXPECT_EQ(Count(kVoices), 6u);
  for (uint32_t e : Elements(kEmitters)) EXPECT_NE(E(e).use_count, 0u);
}

TEST_F(SoundPositionalLayerTest, ListenersGetTheirRightAxisAndAMatrixAgainstThePrimary) {
  const auto ls = Start(3);
  g_layer_motion[ls[0]] = TestMotion{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  g_layer_motion[ls[1]] = TestMotion{{5, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  g_layer_motion[ls[2]] = TestMotion{{5, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // zero axes: singular
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  // The primary's axes as rows. Its right axis is top x front: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
  const float primary[9] = {0, 1, 0, 0, 0, -1, 1, 0, 0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(float(L(ls[0]).side[i]), primary[3 + i]);
  // Three outcomes of one calculation. The primary keeps its own axes, a listener with equal axes
  // gets the identity because the primary's matrix meets its own inverse, and a listener with zero
  // axes has no inverse, so the identity stands in for it.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(float(L(ls[0]).derived[i]), primary[i]) << "rows top, right, front " << i;
    EXPECT_FLOAT_EQ(float(L(ls[1]).derived[i]), i % 4 == 0 ? 1.0f : 0.0f) << "same axes: the identity " << i;
    EXPECT_EQ(float(L(ls[2]).derived[i]), primary[i]) << "singular: primary x the identity " << i;
  }

  // A callback's NaN never reaches a listener or an emitter.
  g_layer_motion[ls[1]].front[0] = std::nanf("");
  // The NaN sits in one component while the other two are 1. User word 7 supplies it to the
  // emitter, and the front axis set above supplies one to a listener.
  g_layer_motion[7] = TestMotion{{std::nanf(""), 1, 1}, {0, 0, 0}};
  const uint32_t object = Object();
  Play(7, object, ls[1]);
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  for (uint32_t l : ls) ExpectFinite(l, 24, "listener");
  // The six floats from byte 16 of an emitter are its position and, from byte 28, its velocity.
  for (uint32_t e : Elements(kEmitters)) ExpectFinite(e + 16, 6, "emitter");
}

// The core's pass hands the primary listener's placement to the manager's listener that the core
// listener carries: the one the manager's directions are measured from.
TEST_F(SoundPositionalLayerTest, TheProcessingPassPlacesTheManagersListenerAtThePrimary) {
  const auto ls = Start(1);
  g_layer_motion[ls[0]] = TestMotion{{3, 4, 5}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  const uint32_t listener = g_sound_manager_listeners->first;
  ASSERT_NE(listener, 0u);
  EXPECT_EQ(g_sound_manager_listeners->count, 1u);
  // The manager's listener stays disabled until a processing pass has placed it, which is the
  // change checked after the two calls below.
  EXPECT_EQ(At<SoundManagerListener>(listener).disabled, 1u);
  // The update has to come before the pass: it fetches the motion from the callbacks into the
  // layer's listener, and the pass then hands on what is stored there.
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  Call<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  const SoundManagerListener& l = At<SoundManagerListener>(listener);
  EXPECT_EQ(l.disabled, 0u);
  // Position, velocity, front and top in a row, three floats each, read below as twelve
  // consecutive words from position[0].
  const float expected[12] = {3, 4, 5, 1, 0, 0, 0, 0, 1, 0, 1, 0};
  const be<float>* words = &l.position[0];
  for (int i = 0; i < 12; ++i) EXPECT_EQ(float(words[i]), expected[i]) << "word " << i;
  // Straight ahead of it is direction 0, straight behind it half a turn.
  const uint32_t point = orvix::console::GuestMalloc(12);
  // The listener stands at (3, 4, 5) and looks along z, so z = 9 is four units ahead of it and z =
  // 1 four units behind.
  const float ahead[3] = {3, 4, 9}, behind[3] = {3, 4, 1};
  for (int i = 0; i < 3; ++i) At<be<float>>(point + 4 * i) = ahead[i];
  EXPECT_EQ(SoundMgrListenerAzimuth(point), kSoundAngleZero);
  for (int i = 0; i < 3; ++i) At<be<float>>(point + 4 * i) = behind[i];
  EXPECT_EQ(SoundMgrListenerAzimuth(point), kSoundAngleHalfTurn);
  orvix::console::GuestFree(point);
}

TEST_F(SoundPositionalLayerTest, AWalkStopsAtTheListsNewBoundWhenACallbackShortensIt) {
  const auto ls = Start(3);
  // Asking ls[1] for its position removes ls[2] in the middle of the walk. A walk that had saved
  // the end of the list beforehand would go on to a listener that is already destroyed.
  g_layer_trigger = ls[1];
  g_layer_victim = ls[2];
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  EXPECT_EQ(g_layer_asked, (std::vector<uint32_t>{ls[0], ls[1]})) << "the removed listener is not visited";
  EXPECT_EQ(Elements(kListeners), (std::vector<uint32_t>{ls[0], ls[1]}));
}

TEST_F(SoundPositionalLayerTest, StopPauseAndResumeAllActOnEveryPositionalObjectsInstances) {
  const auto ls = Start(1);
  const uint32_t a = Object();
  // Two objects with a voice each show that the calls go through the whole list of objects and do
  // not stop at the first.
  const uint32_t b = Object();
  const uint32_t va = Play(1, a, ls[0]);
  const uint32_t vb = Play(2, b, ls[0]);
  At<be<uint32_t>>(slot_) = action_;
  const int32_t other = bridge::GuestInvoke<int32_t, ArgumentForm::kPositional>(
      TARN_GUEST_ADDRESS(SoundEngineChannelOpenB), 9, 99, slot_, 1u, 0u, 0.0f, 0u);  // no positional owner
  ASSERT_NE(other, -1);
  // Looks the instance up by id on each use, because a stop may take it out of the list. It gives
  // null when the id is gone.
  auto instance = [&](int32_t id) -> SoundInstance* {
    for (uint32_t i = g_sound_instance_list->first; i != 0; i = I(i).next) {
      if (I(i).id == id) return &I(i);
    }
    return nullptr;
  };
  Call<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundPositionalPauseAll), 0.0f, 0u);
  // Being paused is a count above zero, not a flag. The channel without a positional owner must
  // keep its count at 0 throughout.
  EXPECT_GT(instance(V(va).id)->pause_count, 0);
  EXPECT_GT(instance(V(vb).id)->pause_count, 0);
  EXPECT_EQ(instance(other)->pause_count, 0);
  Call<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundPositionalResumeAll), 0.0f, 0u);
  EXPECT_EQ(instance(V(va).id)->pause_count, 0);
  Call<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundPositionalStopAll), 0.0f, 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), va), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), vb), 0u);
  EXPECT_NE(instance(other), nullptr) << "not a positional object's";
}

TEST_F(SoundPositionalLayerTest, AttachedEmittersArePlacedThroughTheirListener) {
  const auto ls = Start(3);
  const uint32_t p = ls[0];
  g_layer_motion[p] = TestMotion{{10, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  g_layer_motion[ls[1]] = TestMotion{{1, 2, 3}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  g_layer_motion[ls[2]] = TestMotion{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  // Relative placement reads the positions and matrices stored in the listener records, so an
  // update must carry the motions above into them first.
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  // A block of an emitter's size that is in no list; the placement routines need nothing but its
  // position at byte 16 and its velocity at byte 28.
  const uint32_t source = orvix::console::GuestMalloc(sizeof(SoundEmitter));
  SoundMemFill(source, 0, sizeof(SoundEmitter));
  const uint32_t d = orvix::console::GuestMalloc(12);
  auto put = [&](uint32_t at, float x, float y, float z) {
    At<be<float>>(at) = x;
    At<be<float>>(at + 4) = y;
    At<be<float>>(at + 8) = z;
  };
  auto get = [&](uint32_t at) {
    return std::vector<float>{At<be<float>>(at), At<be<float>>(at + 4), At<be<float>>(at + 8)};
  };
  put(source + 16, 2, 2, 3);
  put(source + 28, 0.25f, -0.5f, 1.0f);

  // SoundRelativePosition takes the address of the position itself, whereas SoundRelativeVelocity
  // further down takes the address of the emitter.
  Call<void>(TARN_GUEST_ADDRESS(SoundRelativePosition), source + 16, p, d);
  EXPECT_EQ(get(d), get(source + 16)) << "the primary listener: the source itself";
  Call<void>(TARN_GUEST_ADDRESS(SoundRelativePosition), source + 16, ls[1], d);
  // The source at (2, 2, 3) is (1, 0, 0) away from ls[1] at (1, 2, 3). Turned by the identity and
  // added to the primary at (10, 0, 0), that gives (11, 0, 0).
  EXPECT_EQ(get(d), (std::vector<float>{11, 0, 0})) << "one step along x through the identity";

  *g_sound_selected_listener = ls[2];
  Call<void>(TARN_GUEST_ADDRESS(SoundRelativePosition), source + 16, ls[2], d);
  // ls[2] is at the origin and the source at (2, 2, 3), so the distance is the root of 4 + 4 + 9.
  // For the selected listener the direction is dropped and the source lands that far along the
  // primary's front: (10, 0, about 4.12).
  const float r = std::sqrt(17.0f);
  EXPECT_FLOAT_EQ(get(d)[2], r) << "on the primary's front at the source's distance";
  EXPECT_FLOAT_EQ(get(d)[0], 10.0f);
  Call<void>(TARN_GUEST_ADDRESS(SoundRelativeVelocity), source, ls[2], d);
  EXPECT_EQ(get(d), (std::vector<float>{0, 0, 0})) << "the selected listener hears no motion";

  *g_sound_selected_listener = p;
  Call<void>(TARN_GUEST_ADDRESS(SoundRelativeVelocity), source, p, d);
  EXPECT_EQ(get(d), get(source + 28)) << "primary and selected: copied";

  // Coincident points: a zero length gives no direction, never a NaN.
  *g_sound_selected_listener = kSoundNoListener;
  put(source + 16, 1, 2, 3);  // on ls[1]
  Call<void>(TARN_GUEST_ADDRESS(SoundRelativeVelocity), source, ls[1], d);
  // Just finite values are asked for here, since with the source exactly on its listener no
  // particular direction is right.
  ExpectFinite(d, 3, "source on its listener");
  put(source + 16, 10, 0, 0);  // on the primary
  Call<void>(TARN_GUEST_ADDRESS(SoundRelativeVelocity), source, ls[1], d);
  // Here the source coincides with the primary instead, and the velocity must come out as exactly
  // zero.
  EXPECT_EQ(get(d), (std::vector<float>{0, 0, 0}));

  EXPECT_EQ(Call<float>(TARN_GUEST_ADDRESS(SoundVec3Distance), source + 16, source + 16), 0.0f);
  // The 3-4-5 triangle has an exact result in float, so the distance can be compared for equality.
  // The output buffer d serves as the second point.
  put(source + 16, 0, 0, 0);
  put(d, 3, 4, 0);
  EXPECT_EQ(Call<float>(TARN_GUEST_ADDRESS(SoundVec3Distance), source + 16, d), 5.0f);
}

TEST_F(SoundPositionalLayerTest, VoicesAreActiveWhileTheyOrTheirChildrenPlayAndStopTogether) {
  const auto ls = Start(1);
  const uint32_t object = Object();
  const uint32_t parent = Play(1, object, ls[0]);
  const uint32_t child = Play(1, object, ls[0]);
  const uint32_t loose = Play(2, object, ls[0]);
  // The parent's count of children is left at zero on purpose of the check: activity must be found
  // through the child's own parent word.
  V(child).parent = parent;
  EndId(V(parent).id);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), parent), 1u);
  // A voice of 0 matches records whose parent word is 0. The parent's sound has ended, so it is
  // the loose voice that makes the answer 1.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), 0u), 1u) << "a voice without parent plays";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), 0x1234u), 0u) << "not a listed voice";

  Call<void>(TARN_GUEST_ADDRESS(SoundSourceStop), 0x1234u, 0u, 0u, 0.0f);  // nothing
  // Three instances were started and one was ended, so two left means that the unknown voice
  // stopped nothing.
  EXPECT_EQ(g_sound_instance_list->count, 2u);
  Call<void>(TARN_GUEST_ADDRESS(SoundSourceStop), parent, 0u, 0u, 0.0f);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), parent), 0u) << "the child was stopped with it";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), loose), 1u);
  // Stopping affects the instances; the voice records are dropped in the update, so a caller may
  // still hold their addresses until then.
  EXPECT_EQ(Count(kVoices), 3u) << "records stay until the update";
}

TEST_F(SoundPositionalLayerTest, ASourceWithoutRoomForItsEntryOrVoiceLeavesTheListsAndCountsAsTheyWere) {
  const auto ls = Start(2);
  const uint32_t object = Object();
  struct Case {
    const char* what;
    uint32_t refused_size;
    uint32_t listener;
  };
  // The first two rows refuse an emitter, on the primary and on another listener. In the second
  // the base is needed before the attached entry and has the same size, so the base is what fails.
  // The third lets the emitter through and refuses the voice behind it.
  const Case cases[] = {
      {"no base entry", sizeof(SoundEmitter), ls[0]},
      {"no base entry for an attached one", sizeof(SoundEmitter), ls[1]},
      {"no voice", sizeof(SoundEmitterVoice), ls[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t refused = c.refused_size;
    SoundHeapSetFailureFilter([refused](uint32_t size) { return size == refused; });
    EXPECT_EQ(Play(5, object, c.listener), kSoundNoRecord);
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(Count(kVoices), 0u);
    EXPECT_EQ(g_sound_instance_list->count, 0u) << "nothing was started";
    // Whether an emitter is listed at this point depends on the row, so the loop accepts an empty
    // list as well as an entry with a count of zero.
    for (uint32_t i = 0; i < Count(kEmitters); ++i) {
      EXPECT_EQ(E(Element(kEmitters, i)).use_count, 0u) << "an entry no voice uses";
    }
    Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
    EXPECT_EQ(Count(kEmitters), 0u) << "and the update frees it";
  }
  // The attached entry alone refused: the base entry is listed, its count given back.
  const uint32_t base = Play(5, object, ls[0]);
  ASSERT_NE(base, kSoundNoRecord);
  uint32_t allocations = 0;
  // Refuses just the first allocation of an emitter's size. The base for user 5 already exists
  // from the voice above, so that first one is the attached entry. The counter is captured by
  // reference, so the filter must be removed before this scope ends.
  SoundHeapSetFailureFilter([&allocations](uint32_t size) { return size == sizeof(SoundEmitter) && ++allocations == 1; });
  EXPECT_EQ(Play(5, object, ls[1]), kSoundNoRecord);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Count(kEmitters), 1u);
  // The attached entry would have held a second count on the base; after the failure that count
  // must be gone, or the base could never be freed.
  EXPECT_EQ(E(V(base).emitter).use_count, 1u) << "only its own voice";
  EXPECT_EQ(Count(kVoices), 1u);
}

TEST_F(SoundPositionalLayerTest, StopKeyStopsTheVoicesOfTheKeysListedSourcesOnEveryListener) {
  const auto ls = Start(2);
  const uint32_t object = Object(), other_object = Object();
  // Two voices share user 5 and the object but differ in listener. The two below differ from them
  // in one part each, the user word or the object, so a stop that compared just one of them would
  // be caught.
  const uint32_t on_primary = Play(5, object, ls[0]), attached = Play(5, object, ls[1]);
  const uint32_t other_key = Play(6, object, ls[0]), other_class = Play(5, other_object, ls[0]);
  for (const uint32_t v : {on_primary, attached, other_key, other_class}) ASSERT_NE(v, kSoundNoRecord);
  Call<void>(TARN_GUEST_ADDRESS(SoundSourceClassStopKey), 5u, object, 0u, 0u, 0.0f);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), on_primary), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), attached), 0u) << "its attached entry is listed too";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), other_key), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), other_class), 1u);
}

TEST_F(SoundPositionalLayerTest, TheComputedBlockIsAskedOncePerRefreshAndSharedWithAttachedEmitters) {
  const auto ls = Start(2);
  const uint32_t object = Object(TARN_GUEST_ADDRESS(LayerTestCompute));
  const uint32_t base = V(Play(0x41, object, ls[0])).emitter;
  const uint32_t att = V(Play(0x41, object, ls[1])).emitter;
  const uint32_t block = orvix::console::GuestMalloc(104);
  const uint32_t block_slot = orvix::console::GuestMalloc(4);
  const uint32_t words = orvix::console::GuestMalloc(12);
  At<be<uint32_t>>(block_slot) = block;
  g_layer_compute_calls.clear();
  // The first request fills the cache of the base emitter, the attached one is answered through
  // its base, and the third finds the cache still filled.
  for (uint32_t e : {base, att, base}) {
    Call<void>(TARN_GUEST_ADDRESS(SoundEmitterGetComputed), e, block_slot, words, words + 4, words + 8);
  }
  EXPECT_EQ(g_layer_compute_calls, (std::vector<uint32_t>{0x41})) << "once, for the base emitter";
  // The last of the 104 bytes, so the whole block was delivered, and to the place the word points
  // at rather than over the word.
  EXPECT_EQ(At<uint8_t>(block + 103), 0x41) << "to the address held in the word";
  EXPECT_EQ(At<be<uint32_t>>(block_slot), block);
  EXPECT_EQ(At<be<uint32_t>>(words + 8), 0x44u);
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  Call<void>(TARN_GUEST_ADDRESS(SoundEmitterGetComputed), att, block_slot, words, words + 4, words + 8);
  // The attached emitter is the one that asks after the refresh, so the single new call shows that
  // the shared result was dropped for it too.
  EXPECT_EQ(g_layer_compute_calls.size(), 2u) << "the refresh cleared the cache";
  Call<void>(TARN_GUEST_ADDRESS(SoundEmitterGetComputed), 0x1234u, block_slot, words, words + 4, words + 8);
  EXPECT_EQ(g_layer_compute_calls.size(), 2u) << "not a listed emitter";
}

TEST_F(SoundPositionalLayerTest, ListenerRemovalStopsItsVoicesAndKeepsTheListInOrder) {
  const auto ls = Start(3);
  const uint32_t object = Object();
  // The removed listener sits in the middle, with one voice of its own and one on its neighbour,
  // so a stop that reached too far would show.
  const uint32_t mine = Play(1, object, ls[1]);
  const uint32_t theirs = Play(1, object, ls[2]);
  *g_sound_selected_listener = ls[1];
  // The per-frame path holds mutex A already; the shutdown path does not.
  ASSERT_TRUE(SoundLockA());
  // Called with the lock already held by this thread: the removal has to work in that state and
  // return without having blocked on it.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundListenerDestroy), ls[1]), 1u);
  SoundUnlockA();
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), mine), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceActive), theirs), 1u);
  // The removed listener was also the selected one, and leaving its address in the slot would
  // point at a freed record.
  EXPECT_EQ(*g_sound_selected_listener, kSoundNoListener);
  EXPECT_EQ(Elements(kListeners), (std::vector<uint32_t>{ls[0], ls[2]}));
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundListenerDestroy), ls[1]), 0u) << "twice";

  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundListenerDestroy), ls[0]), 1u) << "the primary";
  // ls[2] is now first in the list and so takes over as primary. Its z of 6 is what the query
  // below must return.
  g_layer_motion[ls[2]] = TestMotion{{4, 5, 6}, {0, 0, 0}};
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalUpdate));
  const uint32_t q = orvix::console::GuestMalloc(12);
  // Goes through the core's table instead of calling the routine by name, so it also shows that
  // the installed query follows the change of primary.
  Call<void>(uint32_t((*g_sound_listener_queries)[0]), 0u, q);
  EXPECT_EQ(float(At<be<float>>(q + 8)), 6.0f) << "the core's query answers from the next listener";

  // The default slot: refused while two or more listeners exist, else the core nodes go too.
  const uint32_t extra = Call(TARN_GUEST_ADDRESS(SoundListenerCreate));
  const uint32_t node = *g_sound_default_listener;
  // Two listeners are listed now, ls[2] and extra, so the default node must stay.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundListenerDestroy), node), 0u);
  EXPECT_EQ(*g_sound_default_listener, node);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundListenerDestroy), extra), 1u);
  // The result is 0 here as it was in the refused call; only the slot and the core's list show
  // that the nodes were released this time.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundListenerDestroy), node), 0u) << "not a listed listener";
  EXPECT_EQ(*g_sound_default_listener, kSoundNoListener);
  EXPECT_EQ(g_sound_core_listener_list->count, 0u);
}

TEST_F(SoundPositionalLayerTest, ShutdownFreesEveryRecordAndEmptiesTheFourLists) {
  const uint32_t heap = *g_sound_heap_bytes;
  const auto ls = Start(2);
  const uint32_t object = Object();
  Play(1, object, ls[0]);
  const uint32_t ended = Play(2, object, ls[1]);
  // One voice has ended and one still plays, so shutdown must release a record with a live
  // instance as well as one without.
  EndId(V(ended).id);
  // A marker in the first word of each list, which shutdown must leave alone while it zeroes the
  // three bounds.
  for (uint32_t offset : kLists) List(offset).word0 = 0xC0DE;
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalShutdown));
  for (uint32_t offset : kLists) {
    EXPECT_EQ(List(offset).word0, 0xC0DEu) << offset;
    EXPECT_EQ(List(offset).first, 0u) << offset;
    EXPECT_EQ(List(offset).last, 0u) << offset;
    EXPECT_EQ(List(offset).end, 0u) << offset;
  }
  EXPECT_EQ(*g_sound_selected_listener, kSoundNoListener);
  EXPECT_EQ(*g_sound_default_listener, kSoundNoListener);
  EXPECT_EQ(g_sound_positional->started, 0u);
  EXPECT_EQ(g_sound_instance_list->count, 0u) << "the playing voice was stopped";
  // What is left on the heap is the engine objects', which the layer does not destroy.
  EXPECT_GE(*g_sound_heap_bytes, heap);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundPositionalInit)), 1u);
}

// The solver over guest matrices stored row by row.
class SoundMatrixTest : public SoundInstanceFixture {
 protected:
  // Makes a fresh guest copy for each use, because the solver overwrites both of its operands.
  uint32_t Matrix(const float (&m)[9]) {
    const uint32_t a = orvix::console::GuestMalloc(36);
    for (int i = 0; i < 9; ++i) At<be<float>>(a + 4 * i) = m[i];
    return a;
  }
  float F(uint32_t a, int i) { return At<be<float>>(a + 4 * i); }
  // Solves in place: on success a holds its own inverse and b holds b x inverse(a). The 3s are the
  // orders of the two matrices.
  uint32_t Call(uint32_t a, uint32_t b) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundMatrixGaussJordan), a, 3, b, 3);
  }
};

TEST_F(SoundMatrixTest, InvertsDiagonalAndPermutationMatricesAndRightMultipliesB) {
  const float b_values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    const char* name;
    float a[9];
    float inverse[9];
  };
  // The permutation has a zero in its first diagonal place, so the solver must exchange rows or
  // columns. The last row offers several pivots of equal size, where any choice has to lead to the
  // same inverse.
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"diagonal", {2, 0, 0, 0, 4, 0, 0, 0, 8}, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}},
      {"permutation", {0, 1, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 0, 0, 1}},
      {"ties in magnitude", {1, 1, 0, 0, 1, 0, 0, 0, 1}, {1, -1, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const uint32_t a = Matrix(c.a);
    const uint32_t b = Matrix(b_values);
    EXPECT_EQ(Call(a, b), 1u) << c.name;
    for (int i = 0; i < 9; ++i) {
      EXPECT_FLOAT_EQ(F(a, i), c.inverse[i]) << c.name << " A " << i;
      float expected = 0;  // b x A^-1
      // Element i is in row i / 3 and column i % 3. For the diagonal case and i = 4 the one
      // non-zero term is 5 x 0.25 = 1.25; for the ties case and i = 1 the sum is 1 x -1 + 2 x 1 =
      // 1.
      for (int k = 0; k < 3; ++k) expected += b_values[(i / 3) * 3 + k] * c.inverse[k * 3 + i % 3];
      EXPECT_FLOAT_EQ(F(b, i), expected) << c.name << " B " << i;
    }
  }
}

TEST_F(SoundMatrixTest, SingularAndOversizedSystemsAreReportedAndLeftAlone) {
  // The second row is twice the first, so the failure appears only after elimination has begun,
  // unlike the zero matrix, which has no pivot at all.
  const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  const float zero[9] = {};
  const float nan[9] = {std::nanf(""), 0, 0, 0, 1, 0, 0, 0, 1};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const float* m : {singular, zero}) {
    float copy[9];
    std::memcpy(copy, m, sizeof(copy));
    const uint32_t a = Matrix(copy);
    const uint32_t b = Matrix(identity);
    EXPECT_EQ(Call(a, b), 0u);
    for (int i = 0; i < 9; ++i) {
      // A must be unchanged too, so a solver that works in place may write back only once it knows
      // that it succeeded.
      EXPECT_EQ(F(a, i), m[i]);
      EXPECT_EQ(F(b, i), identity[i]) << "the identity stays";
    }
  }
  {
    float copy[9];
    std::memcpy(copy, nan, sizeof(copy));
    const uint32_t a = Matrix(copy);
    const uint32_t b = Matrix(identity);
    // A is not compared in this case, since a NaN is unequal even to itself. The result and B are
    // what count.
    EXPECT_EQ(Call(a, b), 0u) << "a NaN is never a pivot";
    for (int i = 0; i < 9; ++i) EXPECT_EQ(F(b, i), identity[i]) << "no NaN spreads into B " << i;
  }
  const uint32_t a = Matrix(identity);
  const uint32_t b = Matrix(identity);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundMatrixGaussJordan), a, 4, b, 3), 0u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundMatrixGaussJordan), a, 3, b, 4), 0u);
  // Order 0 is reported as solved: there is nothing to eliminate, so it is not an error like the
  // order of 4 above.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundMatrixGaussJordan), a, 0, b, 3), 1u);
}

TEST_F(SoundMatrixTest, RandomWellConditionedSystemsMatchADoubleReference) {
  // A fixed seed, so a failing trial number leads back to the same matrix with the same standard
  // library.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 500; ++trial) {
    float m[9];
    float rhs[9];
    for (int i = 0; i < 9; ++i) {
      // The diagonal entries lie between 3 and 5, and the two others in a row add up to at most 2
      // in magnitude. Such a matrix is strictly dominant and therefore invertible, so a return of
      // 0 is a real failure.
      m[i] = unit(rng) + (i % 4 == 0 ? 4.0f : 0.0f);  // diagonally dominant
      rhs[i] = unit(rng);
    }
    const uint32_t a = Matrix(m);
    const uint32_t b = Matrix(rhs);
    ASSERT_EQ(Call(a, b), 1u) << trial;
    // The reference: X = rhs x inverse(m) in double, checked through X x m = rhs.
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        double product = 0;
        double identity = 0;
        // Multiplies back by the host's m, because the guest copy of it now holds the inverse. The
        // first sum tests B and the second tests A.
        for (int k = 0; k < 3; ++k) {
          product += double(F(b, r * 3 + k)) * double(m[k * 3 + c]);
          identity += double(F(a, r * 3 + k)) * double(m[k * 3 + c]);
        }
        EXPECT_NEAR(product, double(rhs[r * 3 + c]), 1e-5) << trial;
        EXPECT_NEAR(identity, r == c ? 1.0 : 0.0, 1e-5) << trial;
      }
    }
  }
}

TEST_F(SoundMatrixTest, MultiplyIsRowMajorAndWritesNothingForOrderZero) {
  const float l[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Multiplying by this matrix on the right reverses the columns, so row (1, 2, 3) becomes (3, 2,
  // 1). With the operands swapped the rows would be reversed instead, which tells the two orders
  // apart.
  const float r[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  const uint32_t p = Matrix(l);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundMatrixMultiply), Matrix(l), Matrix(r), p, 3);
  const float expected[9] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(F(p, i), expected[i]) << i;
  // p still holds the product from the first call, so unchanged values show that order 0 writes
  // nothing, not even zeros.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundMatrixMultiply), Matrix(l), Matrix(r), p, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(F(p, i), expected[i]) << i;
}

}  // namespace
}  // namespace tarn::sound
