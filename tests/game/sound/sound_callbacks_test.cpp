// The callback registry and its entries under mutex A, calls by id, count-prefixed arrays and
// their copy, the use-word idle test and the default vector queries.
#include "game/sound/api_a/sound_callbacks.h"

#include <gtest/gtest.h>

#include <array>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/xstart.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

uint32_t g_callback_word = 0, g_callback_address = 0;

// Records both arguments and returns 77, which differs from the 0 of a successful registration, so
// the caller can tell that this function ran and that its result came back through the registry.
uint32_t SoundCallbackTestTarget(uint32_t word, uint32_t address) {
  g_callback_word = word;
  g_callback_address = address;
  return 77;
}
TARN_GUEST_FUNCTION(SoundCallbackTestTarget);

namespace {

class SoundCallbacksTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    record_ = orvix::console::GuestMalloc(8);
    id_ = orvix::console::GuestMalloc(4);
  }
  void TearDown() override {
    // Only the tests that call SoundLocksCreate have locks to destroy; the array, use-word and
    // vector tests never create them.
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  // Rewrites the one shared record for each call. The id of a successful registration is read back
  // through Id(), and the next successful registration replaces it.
  uint32_t Register(uint32_t function, uint32_t user) {
    At<SoundCallbackRecord>(record_) = {function, user};
    return SoundCallbackRegister(record_, id_);
  }
  int32_t Id() { return At<be<int32_t>>(id_); }
  uint32_t record_ = 0, id_ = 0;
};

TEST_F(SoundCallbacksTest, CallbacksAreRegisteredByIdOnlyWhileTheEngineRuns) {
  EXPECT_EQ(Register(0x100, 1), kSoundFail) << "no engine locks yet: nothing runs unlocked";
  SoundLocksCreate();
  // The locks are released right after their creation, B before A, so the registry calls below do
  // not start with a mutex still held by the test.
  SoundUnlockB();
  SoundUnlockA();
  const uint32_t registry = SoundCallbackRegistryGet();
  EXPECT_EQ(registry, g_sound_callback_registry.address());
  // Bit 0 of the guard marks the first use as done, so the second SoundCallbackRegistryGet returns
  // the same registry.
  EXPECT_EQ(*g_sound_callback_registry_guard & 1, 1u);
  EXPECT_EQ(SoundCallbackRegistryGet(), registry);

  const uint32_t target = TARN_GUEST_ADDRESS(SoundCallbackTestTarget);
  // User values 10, 11 and 12 receive ids 0, 1 and 2. The function is the same each time, so a
  // pair is a duplicate only if the user value matches too.
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(Register(target, 10 + i), 0u);
    EXPECT_EQ(Id(), i);
  }
  EXPECT_EQ(Register(target, 11), kSoundFail) << "the same pair twice";
  EXPECT_EQ(Register(0, 5), kSoundFail);
  EXPECT_EQ(Register(target, 0), kSoundFail);
  // Still three entries: the duplicate, the null function and the zero user value were refused
  // without adding a node.
  EXPECT_EQ(g_sound_callback_registry->tree.count, 3u);
  // Id 7 was never handed out. Id 1 can be removed once, and removing it again fails like an
  // unknown id.
  EXPECT_EQ(SoundCallbackUnregister(7), kSoundFail);
  EXPECT_EQ(SoundCallbackUnregister(1), 0u);
  EXPECT_EQ(SoundCallbackUnregister(1), kSoundFail);

  const uint32_t args = orvix::console::GuestMalloc(8);
  // The argument block starts with the id to call, here 2, followed by the word handed to the
  // target. The target receives that word and the separate third argument, but not its registered
  // user value 12.
  At<be<int32_t>>(args) = 2;
  At<be<uint32_t>>(args + 4) = 0x1234;
  EXPECT_EQ(SoundCallbackRegistryCall(registry, args, 0x5678), 77u);
  EXPECT_EQ(g_callback_word, 0x1234u);
  EXPECT_EQ(g_callback_address, 0x5678u);
  At<be<int32_t>>(args) = 1;
  EXPECT_EQ(SoundCallbackRegistryCall(registry, args, 0), kSoundFail) << "an id that was removed";

  // The pair with user 99 is new and valid, so the refusal can only come from the exhausted id
  // counter.
  g_sound_callback_registry->next_id = kSoundNoId;
  EXPECT_EQ(Register(target, 99), kSoundFail) << "ids have run out";
  // Ids 0 and 2 are still registered here, so the zero byte total shows that destruction frees
  // remaining entries as well.
  SoundCallbackRegistryDestroy(registry);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
  EXPECT_EQ(g_sound_callback_registry->tree.root, 0u);
}

// The registry is a first-use static: its first use registers its exit, which the program's exit
// runs. The exit frees every entry and leaves the map empty under the base data class, and a
// second run on the empty map frees nothing.
TEST_F(SoundCallbacksTest, TheProgramsExitEmptiesTheRegistry) {
  SoundLocksCreate();
  SoundUnlockB();
  SoundUnlockA();
  *g_sound_callback_registry_guard = 0;  // not yet used in this run
  const uint32_t target = TARN_GUEST_ADDRESS(SoundCallbackTestTarget);
  for (uint32_t user = 1; user <= 3; ++user) ASSERT_EQ(Register(target, user), 0u);
  // Without this check the zero totals after the exit would prove nothing, since the counter also
  // starts at zero.
  ASSERT_NE(*g_sound_heap_bytes, 0u);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    orvix::console::GuestRunExitRoutines();
    const SoundCallbackRegistry& r = *g_sound_callback_registry;
    // An empty tree's leftmost and rightmost point at its own header inside the registry, while
    // its root is 0.
    const uint32_t header = g_sound_callback_registry.address() + uint32_t(offsetof(SoundCallbackRegistry, tree));
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    EXPECT_EQ(r.class_table, g_sound_base_data_class.address());
    EXPECT_EQ(r.tree.leftmost, header);
    EXPECT_EQ(r.tree.rightmost, header);
    EXPECT_EQ(r.tree.root, 0u);
    EXPECT_EQ(r.tree.count, 0u);
  }
}

TEST_F(SoundCallbacksTest, CountPrefixedArraysCopyWhatTheyHold) {
  // A zero-length array still gets a real block, with its count of 0 in the word just before the
  // data.
  const uint32_t empty = SoundArrayNew20(0);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(At<be<uint32_t>>(empty - 4), 0u);
  const uint32_t src = orvix::console::GuestMalloc(sizeof(SoundDynArray));
  const uint32_t dst = orvix::console::GuestMalloc(sizeof(SoundDynArray));
  const uint32_t data = SoundArrayNew20(4);
  for (uint32_t i = 0; i < 3 * 20; ++i) At<uint8_t>(data + i) = uint8_t(i);
  // Capacity 4 but count 3: only the first 60 bytes (3 elements of 20) are filled and compared,
  // while the copy still takes over the capacity.
  At<SoundDynArray>(src) = {4, 3, data};
  At<SoundDynArray>(dst) = {0, 0, empty};
  EXPECT_EQ(SoundArrayAssign20(src, src), src);
  EXPECT_EQ(At<SoundDynArray>(src).data, data) << "an array copied onto itself is unchanged";
  EXPECT_EQ(SoundArrayAssign20(dst, src), dst);
  const SoundDynArray& d = At<SoundDynArray>(dst);
  EXPECT_EQ(d.capacity, 4u);
  EXPECT_EQ(d.count, 3u);
  ASSERT_NE(d.data, data);
  for (uint32_t i = 0; i < 3 * 20; ++i) ASSERT_EQ(At<uint8_t>(d.data + i), uint8_t(i));
  // A source without data still hands over its count, so the destination ends with count 2,
  // capacity 0 and no block, and its earlier copy is freed.
  At<SoundDynArray>(src) = {0, 2, 0};
  SoundArrayAssign20(dst, src);
  EXPECT_EQ(d.capacity, 0u);
  EXPECT_EQ(d.count, 2u);
  EXPECT_EQ(d.data, 0u);
  // The descriptor was overwritten above, so it must point at the first block again before the
  // release can free it.
  At<SoundDynArray>(src) = {4, 3, data};
  SoundArrayRelease(src);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the empty block went with the first copy";
  // 0x20000000 elements of 8 bytes come to 2^32, which does not fit a 32-bit size, so no block is
  // returned.
  EXPECT_EQ(SoundArrayNew8(0x20000000u), 0u);
}

TEST_F(SoundCallbacksTest, TheUseWordIsIdleByCountOrByWholeWord) {
  const uint32_t word = orvix::console::GuestMalloc(4);
  struct Case {
    uint32_t flags_word, owner, use, idle;
  };
  // Owner 0 is not idle even with a zero use word. For owner 1 and flags word 0, use 0x05 counts
  // as idle but 0x100 does not; with flags word 1, 0x05 is already busy and 0 is idle.
  for (const Case c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 0}, Case{0, 1, 0x05, 1}, Case{1, 1, 0x05, 0},
                       Case{1, 1, 0, 1}, Case{0, 1, 0x100, 0}}) {
    *g_sound_use_flags_word = c.flags_word;
    At<be<uint32_t>>(word) = c.use;
    EXPECT_EQ(SoundUseWordIdle(c.owner, word), c.idle) << c.flags_word << " " << c.owner << " " << c.use;
  }
  *g_sound_use_flags_word = 0;
}

TEST_F(SoundCallbacksTest, TheDefaultQueriesWriteTheirVectors) {
  const uint32_t v = orvix::console::GuestMalloc(12);
  auto read = [&] { return std::array<float, 3>{At<be<float>>(v), At<be<float>>(v + 4), At<be<float>>(v + 8)}; };
  SoundQueryAxisZ(0, v);
  EXPECT_EQ(read(), (std::array<float, 3>{0, 0, 1}));
  SoundQueryAxisX(0, v);
  EXPECT_EQ(read(), (std::array<float, 3>{1, 0, 0}));
  SoundQueryAxisYChecked(0, v);
  EXPECT_EQ(read(), (std::array<float, 3>{0, 1, 0}));
  SoundQueryZeroVectorAt5(0, 0, v);
  EXPECT_EQ(read(), (std::array<float, 3>{0, 0, 0}));
  SoundQueryAxisXChecked(0, 0);  // a missing destination is left alone
  // The third and fifth arguments are destinations and the fourth is null, so only the outer two
  // floats become 1. The middle 0 is left from the zero vector written before, which makes the
  // order of these calls matter.
  SoundQueryUnitTriple(0, 0, v, 0, v + 8);
  EXPECT_EQ(read(), (std::array<float, 3>{1, 0, 1}));
  SoundQueryZeroVector(0, v);
  EXPECT_EQ(read(), (std::array<float, 3>{0, 0, 0}));
  // The default motion through the guest convention; a null destination is left alone.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundDefaultFront), 5u, v);
  EXPECT_EQ(read(), (std::array<float, 3>{0, 0, 1}));
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundDefaultPosition), 5u, v);
  EXPECT_EQ(read(), (std::array<float, 3>{0, 0, 0}));
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundDefaultFront), 5u, 0u);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundDefaultPosition), 5u, 0u);
}

}  // namespace
}  // namespace tarn::sound
