// The first API group's positional entries through the guest calling convention: engine
// listeners and the default core listener, emitters with their reference counts, the parameter
// query's scaling, the item pair over an engine object's items, the emitter stop and the
// instance queries by id.
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/api_a/sound_positional_scalar.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"

namespace tarn::sound {

// Runs the positional entries by guest address and checks the guest memory they leave behind. The
// fixture resets the shared sound globals before each test, and its helpers build the object
// entries, emitters, pair records and effect chains that the entries take by address. Where an
// entry calls back, the registered test slot logs the two words it was given and writes four fixed
// floats, so a test can check both the forwarding and what was done to the values afterwards. The
// globals carry over between calls within a test, so the statements of a test depend on their
// order.
struct PositionalCall {
  uint32_t user;
  uint32_t argument;
};
// Global because the slot is entered with two guest words and has no way to reach the fixture.
// SetUp empties it, so the sizes checked below count the calls of one test.
std::vector<PositionalCall> g_positional_calls;

// Stands in for a positional object's slot 28 and slot 32. It writes 16 bytes at argument, so
// whoever causes the call must pass a real guest buffer. The return value 0x55 is there to be
// recognised when the parameter query hands it back.
uint32_t SoundPositionalTestSlot(uint32_t user, uint32_t argument) {
  g_positional_calls.push_back({user, argument});
  auto& values = *orvix::memory::Memory::active()->At<be<float>[4]>(argument);
  values[0] = 2.0f;
  values[1] = -1.0f;  // the unset marker stays
  values[2] = 8.0f;
  values[3] = -4.0f;
  return 0x55;
}
// Gives the slot the guest address that TARN_GUEST_ADDRESS yields when the tests store it in an
// object.
TARN_GUEST_FUNCTION(SoundPositionalTestSlot);

namespace {

// The handle the tests share. kObject + 1 serves as the handle the core does not know, so it must
// not be passed to Object(), which would add it.
constexpr int32_t kObject = 21;

class SoundPositionalTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    SoundLocksCreate();
    // Both locks are released here, B before A, so the test body starts without holding either.
    SoundUnlockB();
    SoundUnlockA();
    // The map has to be initialised before the first Object() call, which looks up and inserts in
    // it.
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_positional = SoundPositionalBlock{};
    *g_sound_default_listener = kSoundNoListener;
    *g_sound_selected_listener = kSoundNoListener;
    *g_sound_positional_scalar = 1.0f;
    *g_sound_core_listener_list = SoundCoreList{0, 0, 0};
    *g_sound_core_listener_counter = 0;
    *g_sound_event_bypass = 0;
    g_positional_calls.clear();
  }
  void TearDown() override {
    // Comes first so that a test cut short by a failed ASSERT while its filter was set does not
    // leave allocations refused for what follows.
    SoundHeapSetFailureFilter({});
    // The scalar test destroys the locks itself; the check keeps them from being destroyed twice.
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundInstanceFixture::TearDown();
  }
  // The argument types are deduced from the call, so literals need their u suffix or a cast to
  // arrive as the intended guest type. The result is read as uint32_t unless R is named, as the
  // float and void entries do.
  template <typename R = uint32_t, typename... Args>
  R Call(uint32_t routine, Args... args) {
    return bridge::GuestInvoke<R>(routine, args...);
  }
  // Finds the handle's entry or adds it, so even a call meant only to look creates the entry. The
  // map takes the address of the key, not the key itself, hence the 4-byte guest cell.
  SoundObjectEntry& Object(int32_t handle) {
    const uint32_t h = orvix::console::GuestMalloc(4);
    At<be<int32_t>>(h) = handle;
    return At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), h));
  }
  uint32_t PositionalObject(int32_t handle) {
    const uint32_t p = orvix::console::GuestMalloc(sizeof(SoundPositionalObject));
    // Clearing the whole record leaves slot28 and slot32 at 0, the state in which the query and
    // the forwarder are expected to call nothing.
    At<SoundPositionalObject>(p) = SoundPositionalObject{};
    At<SoundPositionalObject>(p).handle = handle;
    return p;
  }
  // Creates an emitter without a reference and lists it. Creation and listing are separate steps:
  // the find and stop entries search the list, so an emitter made by SoundSourceEntryCreate alone
  // is not among their candidates.
  uint32_t ListEmitter(uint32_t user, uint32_t object, uint32_t listener) {
    const uint32_t e = Call(TARN_GUEST_ADDRESS(SoundSourceEntryCreate), user, object, listener, 0u);
    // The push takes the address of a cell holding the element, so the emitter's address is first
    // stored in guest memory.
    const auto element = orvix::console::GuestMalloc(4);
    At<be<uint32_t>>(element) = e;
    EXPECT_TRUE(SoundListenerListPush(g_sound_positional.address() + uint32_t(offsetof(SoundPositionalBlock, emitters)),
                                      element));
    return e;
  }
  // A front-end record naming the engine object, with a stale applied flag.
  uint32_t PairRecord(int32_t handle) {
    const uint32_t r = orvix::console::GuestMalloc(sizeof(SoundPositionalObject));
    At<SoundPositionalObject>(r) = SoundPositionalObject{};
    At<SoundPositionalObject>(r).handle = handle;
    // 7 is neither result of an apply, so three outcomes can be told apart: 7 means the record was
    // not touched, 0 that the apply failed, 1 that it succeeded.
    At<SoundPositionalObject>(r).item_pair_applied = 7;
    return r;
  }
  // An effect chain of count items (only its count byte is read by the reset).
  uint32_t Chain(uint32_t count) {
    const uint32_t c = orvix::console::GuestMalloc(8);
    // The shift puts the count in the first byte of the big-endian word: 2 becomes 0x02000000,
    // stored as 02 00 00 00.
    At<be<uint32_t>>(c) = count << 24;
    At<be<uint32_t>>(c + 4) = 0xC4A1;
    return c;
  }
  // Reads without a bounds check, so i must be below ListCount for the same list.
  uint32_t Listed(uint32_t list_offset, uint32_t i) {
    const SoundPlatformArray& a = At<SoundPlatformArray>(g_sound_positional.address() + list_offset);
    return At<be<uint32_t>>(a.first + 4 * i);
  }
  uint32_t ListCount(uint32_t list_offset) {
    const SoundPlatformArray& a = At<SoundPlatformArray>(g_sound_positional.address() + list_offset);
    // first and last are byte addresses and each element is a 4-byte guest address: 20 bytes
    // between them make 5 elements, and equal addresses an empty list.
    return (a.last - a.first) / 4;
  }
  // Steps through the table in 32-byte items without checking i against the count. Fetch the item
  // again after an apply, since that can grow the table.
  const SoundItem& Item(int32_t handle, uint32_t i) { return At<SoundItem>(Object(handle).items.table.data + 32 * i); }
};

constexpr uint32_t kListeners = offsetof(SoundPositionalBlock, listeners);
constexpr uint32_t kEmitters = offsetof(SoundPositionalBlock, emitters);

TEST_F(SoundPositionalTest, ListenersStartAsTheIdentityAndAreListedInOrder) {
  std::vector<uint32_t> made;
  for (int i = 0; i < 5; ++i) made.push_back(Call(TARN_GUEST_ADDRESS(SoundListenerCreate)));
  EXPECT_NE(*g_sound_default_listener, kSoundNoListener) << "the default core listener is made once";
  // Five creations leave one core listener, so the later four reused the first one's.
  EXPECT_EQ(g_sound_core_listener_list->count, 1u);
  ASSERT_EQ(ListCount(kListeners), 5u) << "the list grows past its first blocks";
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_NE(made[i], kSoundNoListener);
    EXPECT_EQ(Listed(kListeners, i), made[i]);
  }
  const SoundEngineListener& l = At<SoundEngineListener>(made[0]);
  // Index 6 starts three rows of three floats, (1, 0, 0), (0, 1, 0) and (0, 0, 1), which puts the
  // ones at 6, 10 and 14. The loop runs on from position through the whole record.
  const float expected[24] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(float((&l.position[0])[i]), expected[i]) << "float " << i;

  const uint32_t top = orvix::console::GuestMalloc(12);
  // The fill is not zero, so the 0.0 read back below must have been written by the call.
  SoundMemFill(top, 0xEE, 12);
  Call<void>(TARN_GUEST_ADDRESS(SoundPrimaryListenerTop), 0u, top);
  EXPECT_EQ(float(At<be<float>>(top + 4)), 1.0f) << "the first listener's top axis (0, 1, 0)";
  EXPECT_EQ(float(At<be<float>>(top)), 0.0f);

  Call<void>(TARN_GUEST_ADDRESS(SoundListenerSelect), 0x1234u);
  EXPECT_EQ(*g_sound_selected_listener, 0x1234u) << "the value is not tested";
}

TEST_F(SoundPositionalTest, ARefusedListenerLeavesNothingAllocatedAndTheNextCallTriesAgain) {
  *g_sound_core_listener_counter = 1;  // the core refuses a second core listener
  // Baseline for the heap's byte count: an equal count after the refusal shows that nothing stayed
  // allocated.
  const uint32_t bytes = *g_sound_heap_bytes;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundListenerCreate)), kSoundNoListener);
  EXPECT_EQ(*g_sound_default_listener, kSoundNoListener);
  EXPECT_EQ(*g_sound_heap_bytes, bytes);
  EXPECT_EQ(ListCount(kListeners), 0u);

  *g_sound_core_listener_counter = 0;
  // The filter returns true for a size to refuse. Refusing just the engine listener's size lets
  // the core listener, made earlier in the same call, succeed and stay.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundEngineListener); });
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundListenerCreate)), kSoundNoListener) << "the 96 bytes are refused";
  EXPECT_NE(*g_sound_default_listener, kSoundNoListener) << "the core listener was made on this try";
  SoundHeapSetFailureFilter({});
  EXPECT_NE(Call(TARN_GUEST_ADDRESS(SoundListenerCreate)), kSoundNoListener);
  EXPECT_EQ(ListCount(kListeners), 1u);

  // A list that cannot grow hands out nothing and keeps no unlisted record.
  const uint32_t before = *g_sound_heap_bytes;
  // The opposite filter: the record itself is granted and the list's growth is refused. The
  // unchanged byte count then shows that the record was given back.
  SoundHeapSetFailureFilter([](uint32_t size) { return size != sizeof(SoundEngineListener); });
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundListenerCreate)), kSoundNoListener);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(*g_sound_heap_bytes, before);
  EXPECT_EQ(ListCount(kListeners), 1u);
}

TEST_F(SoundPositionalTest, EmittersCountTheirReferencesAndAreFoundByAllThreeWords) {
  const uint32_t base = Call(TARN_GUEST_ADDRESS(SoundSourceEntryCreate), 1u, 2u, 3u, 0u);
  ASSERT_NE(base, 0u);
  const uint32_t child = Call(TARN_GUEST_ADDRESS(SoundSourceEntryCreate), 4u, 5u, 6u, base);
  ASSERT_NE(child, 0u);
  // A new emitter starts at 0 uses, and naming it as the reference of another adds one. Its own
  // creation does not count.
  EXPECT_EQ(At<SoundEmitter>(base).use_count, 1u);
  EXPECT_EQ(At<SoundEmitter>(child).reference, base);
  EXPECT_EQ(At<SoundEmitter>(child).positional_object, 5u);
  EXPECT_EQ(At<SoundEmitter>(child).listener, 6u);
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceEntryCreate), 4u, 5u, 6u, base), 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(At<SoundEmitter>(base).use_count, 1u) << "a refused emitter counts nowhere";

  // The third emitter repeats the words of the first, so the search has two candidates and must
  // return the earlier one. The second differs in its listener alone, which shows that this word
  // is compared too.
  const uint32_t a = ListEmitter(7, 8, 9);
  const uint32_t b = ListEmitter(7, 8, 10);
  ListEmitter(7, 8, 9);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceEntryFind), 7u, 8u, 9u), a) << "the first match";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceEntryFind), 7u, 8u, 10u), b);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundSourceEntryFind), 7u, 9u, 9u), 0u);
}

TEST_F(SoundPositionalTest, ParameterQueryScalesOnlyTheSelectedListenersSetValues) {
  const uint32_t object = PositionalObject(kObject);
  const uint32_t emitter = ListEmitter(0xAB, object, 0x300);
  const uint32_t out = orvix::console::GuestMalloc(16);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundEmitterParamQuery), emitter, out), 0u) << "no slot 28 yet";
  EXPECT_TRUE(g_positional_calls.empty());

  // Called for its side effect: it adds the handle's entry, where the install below puts the query
  // as the parameter callback.
  Object(kObject);
  // The install writes to two places. The object keeps the given slot, while the core entry
  // receives SoundEmitterParamQuery, which later calls that slot with the emitter's user word and
  // scales the result.
  Call<void>(TARN_GUEST_ADDRESS(SoundEmitterParamInstall), object, TARN_GUEST_ADDRESS(SoundPositionalTestSlot));
  EXPECT_EQ(Object(kObject).current_parameter_callback, TARN_GUEST_ADDRESS(SoundEmitterParamQuery));
  EXPECT_EQ(At<SoundPositionalObject>(object).slot28, TARN_GUEST_ADDRESS(SoundPositionalTestSlot));
  Call<void>(TARN_GUEST_ADDRESS(SoundEmitterParamInstall), kSoundNoListener, 0u);  // reported only

  struct Case {
    const char* name;
    uint32_t selected;
    float scalar;
    float expected[4];
  };
  // The emitter's listener is 0x300, so the scalar applies in the last case alone: 2, 8 and -4
  // become 1, 4 and -2. The -1 would become -0.5 if it were scaled as well. The -4 shows that a
  // negative value is not in itself a marker.
  const Case cases[] = {
      {"another listener selected", 0x301, 0.5f, {2.0f, -1.0f, 8.0f, -4.0f}},
      {"none selected", kSoundNoListener, 0.5f, {2.0f, -1.0f, 8.0f, -4.0f}},
      {"its listener, halved but the marker", 0x300, 0.5f, {1.0f, -1.0f, 4.0f, -2.0f}},
  };
  for (const Case& c : cases) {
    *g_sound_selected_listener = c.selected;
    *g_sound_positional_scalar = c.scalar;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundEmitterParamQuery), emitter, out), 0x55u) << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(float(At<be<float>>(out + 4 * i)), c.expected[i]) << c.name << " " << i;
  }
  ASSERT_EQ(g_positional_calls.size(), 3u);
  EXPECT_EQ(g_positional_calls[0].user, 0xABu);
  // Neither a null emitter nor the no-listener value reaches the slot: the answer is 0 and the
  // call count stays at 3.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundEmitterParamQuery), 0u, out), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundEmitterParamQuery), kSoundNoListener, out), 0u);
  EXPECT_EQ(g_positional_calls.size(), 3u);

  // The forwarder of slot 32: not called while the slot is 0.
  Call<void>(TARN_GUEST_ADDRESS(SoundEmitterForward32), emitter, 0x99u);
  EXPECT_EQ(g_positional_calls.size(), 3u);
  At<SoundPositionalObject>(object).slot32 = TARN_GUEST_ADDRESS(SoundPositionalTestSlot);
  // Passes the real buffer this time, because the slot now runs and writes through its argument.
  // The 0x99 above was harmless only while no slot was set.
  Call<void>(TARN_GUEST_ADDRESS(SoundEmitterForward32), emitter, out);
  ASSERT_EQ(g_positional_calls.size(), 4u);
  EXPECT_EQ(g_positional_calls[3].user, 0xABu);
  EXPECT_EQ(g_positional_calls[3].argument, out);
}

TEST_F(SoundPositionalTest, TheScalarIsSetUnderTheLockAndReadWithoutIt) {
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalScalarSet), 0.25f);
  EXPECT_EQ(float(*g_sound_positional_scalar), 0.25f);
  EXPECT_EQ(Call<float>(TARN_GUEST_ADDRESS(SoundPositionalScalarGet)), 0.25f);

  // After the engine's teardown the setter finds no lock and changes nothing; the reader still answers.
  SoundLocksDestroy();
  Call<void>(TARN_GUEST_ADDRESS(SoundPositionalScalarSet), 4.0f);
  EXPECT_EQ(float(*g_sound_positional_scalar), 0.25f);
  EXPECT_EQ(Call<float>(TARN_GUEST_ADDRESS(SoundPositionalScalarGet)), 0.25f);
}

TEST_F(SoundPositionalTest, ItemPairRebuildsTheObjectsItemsAndGatesTheLaterEntries) {
  Object(kObject);
  const uint32_t record = PairRecord(kObject);
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairApply), record);
  EXPECT_EQ(At<SoundPositionalObject>(record).item_pair_applied, 7u) << "not configured: nothing";

  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairConfigure), Chain(2), 255u);
  EXPECT_EQ(g_sound_positional->item_first, 255);
  EXPECT_EQ(g_sound_positional->item_second, 0) << "255 + 1 wraps to 0";
  EXPECT_EQ(g_sound_positional->item_pair_configured, 1u);
  // Replaces the wrapped pair with items 0 and 1, which both exist in a chain of two, before
  // anything is applied.
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairConfigure), Chain(2), 0u);
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairApply), 0u);  // a null record: nothing

  const uint32_t unknown = PairRecord(kObject + 1);
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairApply), unknown);
  EXPECT_EQ(At<SoundPositionalObject>(unknown).item_pair_applied, 0u) << "the core does not know the handle";
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairSetFlag), unknown, 1u);

  // Both fields are dirtied first, so the zeros checked after the apply must come from its reset.
  Object(kObject).items.flag_changed = 1;
  Object(kObject).items.mode = 0xFF000000u;
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairApply), record);
  EXPECT_EQ(At<SoundPositionalObject>(record).item_pair_applied, 1u);
  SoundObjectEntry& e = Object(kObject);
  EXPECT_EQ(e.items.table.count, 2u) << "one item per chain item";
  // The first word of Chain(2), 0x02000000, is carried over as it stands, count byte included.
  EXPECT_EQ(e.items.description, 2u << 24);
  EXPECT_EQ(e.items.description_word, 0xC4A1u);
  EXPECT_EQ(e.items.mode, 0u) << "the reset's byte is 0";
  EXPECT_EQ(e.items.flag_changed, 0u);
  EXPECT_EQ(Item(kObject, 0).flag, 0);
  EXPECT_EQ(Item(kObject, 1).flag, 0);

  // The flag goes to the item at item_first, here 0; item 1 keeps its 0.
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairSetFlag), record, 7u);
  EXPECT_EQ(Item(kObject, 0).flag, 1) << "any non-zero switch passes 1";
  EXPECT_EQ(Object(kObject).items.flag_changed, 1u);
  EXPECT_EQ(Item(kObject, 1).flag, 0);

  const uint32_t values = orvix::console::GuestMalloc(8);
  At<be<uint32_t>>(values) = 0x11;
  At<be<uint32_t>>(values + 4) = 0x22;
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairSetParams), record, 3u, values, 0x7Fu);
  // Reads item 0's map, the item at item_first. This reference is good only until the next apply,
  // which rebuilds the items.
  const SoundTreeHeader& map = At<SoundTreeHeader>(Object(kObject).items.table.data + offsetof(SoundItem, map));
  ASSERT_EQ(map.count, 1u);
  EXPECT_EQ(At<SoundByteMapNode>(map.leftmost).key, 3);
  // The last argument is kept in the top byte of its word, so 0x7F reads as 0x7F000000; value[2]
  // is the second of the two words passed by address.
  EXPECT_EQ(At<SoundByteMapNode>(map.leftmost).value[0], 0x7F000000u);
  EXPECT_EQ(At<SoundByteMapNode>(map.leftmost).value[2], 0x22u);

  // A second apply empties the values again; a chain of more items grows the table.
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairConfigure), Chain(3), 1u);
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairApply), record);
  EXPECT_EQ(Object(kObject).items.table.count, 3u);
  EXPECT_EQ(At<SoundTreeHeader>(Object(kObject).items.table.data + offsetof(SoundItem, map)).count, 0u);

  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairClear));
  EXPECT_EQ(g_sound_positional->item_pair_configured, 0u);
  EXPECT_EQ(g_sound_positional->item_description, 0u);
  EXPECT_EQ(g_sound_positional->item_first, 0);
  Call<void>(TARN_GUEST_ADDRESS(SoundItemPairSetFlag), record, 1u);
  EXPECT_EQ(Item(kObject, 1).flag, 0) << "cleared: the flag entry does nothing";
}

TEST_F(SoundPositionalTest, StopKeyStopsTheSoundsOfEveryMatchingEmitter) {
  const uint32_t object = PositionalObject(kObject);
  // The two emitters of user 5 differ in their listener and both are to be stopped, so the stop
  // matches on user and object alone. The emitter of user 6 shares the object and must be left
  // playing.
  const uint32_t a = ListEmitter(5, object, 1);
  const uint32_t other = ListEmitter(6, object, 1);
  const uint32_t b = ListEmitter(5, object, 2);
  // Builds an instance by hand and appends it to the global list. Its key and its id are both the
  // emitter's address: the stop reaches it through the key, the queries at the end through the id.
  auto instance = [&](uint32_t key) {
    const uint32_t i = SoundHeapAlloc(sizeof(SoundInstance));
    // Clears the links, the child and both stop flags, so a 1 found in a flag later was set by the
    // stop.
    SoundMemFill(i, 0, sizeof(SoundInstance));
    I(i).type = 99;  // no voice to fade
    I(i).key = int32_t(key);
    I(i).owner = kObject;
    I(i).id = int32_t(key);
    SoundInstanceList& l = *g_sound_instance_list;
    I(i).list = g_sound_instance_list.address();
    I(i).previous = l.last;
    // An empty list gets its first element here; otherwise the old tail is linked to the new
    // instance. This has to happen before last is overwritten below.
    if (l.last != 0) I(l.last).next = i; else l.first = i;
    l.last = i;
    l.count = l.count + 1;
    return i;
  };
  const uint32_t ia = instance(a), io = instance(other), ib = instance(b);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundSourceClassStopKey), 5u, object, 0u, 3u, 0.25f);
  EXPECT_EQ(I(ia).stopping, 1u);
  EXPECT_EQ(I(ib).stopping, 1u);
  EXPECT_EQ(I(ia).stop_pending, 1u) << "not fadeable: its stop is pending";
  EXPECT_EQ(I(io).stopping, 0u) << "another user word";
  EXPECT_EQ(I(io).stop_pending, 0u);

  // The queries by id.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundInstanceExists), int32_t(b)), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundInstanceExists), -1), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundInstanceExists), 3), 0u);
  I(io).type = kSoundInstanceHolder;  // a holder without child answers the zero value
  // The 0.0 tells an instance that was found but has nothing to report from an unknown id, which
  // gives kSoundNoVoiceValue.
  EXPECT_EQ(Call<float>(TARN_GUEST_ADDRESS(SoundVoiceTimeGet), int32_t(other)), 0.0f);
  EXPECT_EQ(Call<float>(TARN_GUEST_ADDRESS(SoundVoiceTimeGet), 3), kSoundNoVoiceValue);
  EXPECT_EQ(Call<float>(TARN_GUEST_ADDRESS(SoundVoiceTimeGet), -1), kSoundNoVoiceValue);
  *g_sound_event_bypass = 1;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(SoundInstanceExists), int32_t(b)), 0u) << "suspended: answered at once";
  // The same id answered 0.0 a moment ago; with the bypass set, the instance is not consulted.
  EXPECT_EQ(Call<float>(TARN_GUEST_ADDRESS(SoundVoiceTimeGet), int32_t(other)), kSoundNoVoiceValue);
  *g_sound_event_bypass = 0;
  // Undoes the holder type given to one instance above, so that all three are released as the type
  // without a voice.
  for (uint32_t i : {ia, io, ib}) I(i).type = 99;
  // Ends only because each release takes the first instance off the list. The release, too,
  // expects the address of a cell holding the instance.
  while (g_sound_instance_list->first != 0) {
    const uint32_t slot = orvix::console::GuestMalloc(4);
    At<be<uint32_t>>(slot) = g_sound_instance_list->first;
    SoundInstanceRelease(slot);
  }
}

}  // namespace
}  // namespace tarn::sound
