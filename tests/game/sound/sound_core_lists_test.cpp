// The core listener and client node lists under mutex A, the default parameter record from a
// quad and the quad rules, the defaults of an object description and the level conversions.
#include "game/sound/api_a/sound_core_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

// In a quad this value means that the field is not given.
constexpr float kUnset = kSoundUnsetMarker;

// The locks are not created in the set-up, so a test can also see what happens without them; those
// that need them call StartLocks first.
class SoundCoreListsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
  }
  // Some tests never create the locks, hence the check. They are destroyed before the base takes
  // its own state down.
  void TearDown() override {
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  // Creation leaves both locks held, so they are given back here, B before A, and the list
  // routines can then take what they need.
  void StartLocks() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  SoundCoreListNode& Node(uint32_t n) { return At<SoundCoreListNode>(n); }
  // The list's nodes from the first, each checked against its neighbours and its header.
  std::vector<uint32_t> Walk(uint32_t list) {
    std::vector<uint32_t> nodes;
    uint32_t previous = 0;
    // The limit of 100 ends the walk if the links form a ring; the checks of last and count after
    // the loop then judge what was collected.
    for (uint32_t n = At<SoundCoreList>(list).first; n != 0 && nodes.size() < 100; n = Node(n).next) {
      EXPECT_EQ(Node(n).previous, previous);
      EXPECT_EQ(Node(n).list, list);
      nodes.push_back(n);
      previous = n;
    }
    EXPECT_EQ(At<SoundCoreList>(list).last, previous);
    EXPECT_EQ(At<SoundCoreList>(list).count, nodes.size());
    return nodes;
  }
  // The quad comes from the runtime's heap and not from the sound heap, so it does not disturb the
  // tests that expect the sound heap's byte count to be 0.
  uint32_t Quad(float a, float b, float c, float d) {
    const uint32_t q = orvix::console::GuestMalloc(sizeof(SoundParamQuad));
    At<SoundParamQuad>(q) = SoundParamQuad{a, b, c, d};
    return q;
  }
};

TEST_F(SoundCoreListsTest, OneCoreListenerAtATimeWithItsListenerObject) {
  EXPECT_EQ(SoundCoreListenerCreate(), kSoundNoCoreListener) << "no locks: nothing runs unlocked";
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
  StartLocks();
  const uint32_t node = SoundCoreListenerCreate();
  ASSERT_NE(node, kSoundNoCoreListener);
  EXPECT_EQ(Walk(g_sound_core_listener_list.address()), std::vector<uint32_t>{node});
  EXPECT_EQ(*g_sound_core_listener_counter, 1);
  // The node's payload is the address of the listener object, the same one the manager's own list
  // must hold.
  const uint32_t object = Node(node).payload;
  ASSERT_NE(object, 0u);
  EXPECT_EQ(g_sound_manager_listeners->first, object) << "its listener object is the manager's listener";
  EXPECT_EQ(g_sound_manager_listeners->count, 1u);
  EXPECT_EQ(At<SoundManagerListener>(object).disabled, 1u) << "silent until the core's pass describes it";

  EXPECT_EQ(SoundCoreListenerCreate(), kSoundNoCoreListener) << "a second one is refused";
  EXPECT_EQ(*g_sound_core_listener_counter, 1) << "and the first still counts";
  // Asked once more to show that the refusal before it left nothing behind that would let another
  // listener in.
  EXPECT_EQ(SoundCoreListenerCreate(), kSoundNoCoreListener);

  SoundCoreListenerDestroyAll();
  EXPECT_TRUE(Walk(g_sound_core_listener_list.address()).empty());
  EXPECT_EQ(*g_sound_core_listener_counter, 0);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "node and listener object freed";
  EXPECT_EQ(g_sound_manager_listeners->first, 0u) << "and the listener off the manager's list";
  EXPECT_EQ(g_sound_manager_listeners->count, 0u);
  EXPECT_NE(SoundCoreListenerCreate(), kSoundNoCoreListener) << "after the teardown a new one is made";
  // This listener is torn down as well, while the locks still exist; the fixture destroys them
  // afterwards.
  SoundCoreListenerDestroyAll();
}

TEST_F(SoundCoreListsTest, ClientNodesAppendInOrderAndStartAfreshAfterTheirFree) {
  StartLocks();
  // A header left over from before: the first node after a count of 0 starts from scratch.
  *g_sound_client_node_list = SoundCoreList{0x1230, 0x4560, 9};
  // The header claims nine nodes, but the separate counter is 0, and it is the counter that
  // decides. The walk must therefore find three nodes, with nothing left of the old first, last or
  // count.
  std::vector<uint32_t> made;
  for (int i = 0; i < 3; ++i) made.push_back(SoundClientNodeCreate());
  EXPECT_EQ(Walk(g_sound_client_node_list.address()), made);
  for (const uint32_t n : made) EXPECT_EQ(Node(n).payload, 0u);
  EXPECT_EQ(*g_sound_client_node_counter, 3);
  SoundClientNodesFree();
  EXPECT_TRUE(Walk(g_sound_client_node_list.address()).empty());
  EXPECT_EQ(*g_sound_client_node_counter, 0);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
  SoundClientNodesFree();  // an empty list too
  // The free took the counter back to 0, so this node is again the first and has no neighbours.
  const uint32_t only = SoundClientNodeCreate();
  EXPECT_EQ(Walk(g_sound_client_node_list.address()), std::vector<uint32_t>{only});
  SoundClientNodesFree();

  const uint32_t queries = orvix::console::GuestMalloc(16);
  // Four different values, so a slot that is skipped or swapped shows. They are only stored and
  // compared here, not called.
  for (uint32_t i = 0; i < 4; ++i) At<be<uint32_t>>(queries + 4 * i) = 0x82370000 + i;
  SoundCoreSetListenerQueries(queries);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ((*g_sound_listener_queries)[i], 0x82370000 + i);
}

TEST_F(SoundCoreListsTest, QuadRulesNameTheFirstRuleBroken) {
  // Each rule gets its own code, so 0xE0 plus the rule's index tells which one answered.
  for (uint32_t i = 0; i < kSoundQuadErrorCount; ++i) (*g_sound_quad_errors)[i] = 0xE0 + i;
  struct Case {
    float a, b, c, d;
    uint32_t error;  // 0 = valid
  };
  // The cases give the rules: E0 is c above d, E1 is b without a, E2 is only one of c and d, E3 is
  // c equal to d or below a, E4 is b below a, E5 is a at or below zero. Equality of a with b or
  // with c is allowed, as in (1, 1, 2, 3) and (1, 2, 1, 3). With a unset, (3, 2) for c and d still
  // gives E0, so that check comes first.
  for (const Case& c : {Case{1, kUnset, kUnset, kUnset, 0}, Case{1, 1, 2, 3, 0}, Case{1, 2, 1, 3, 0},
                        Case{1, kUnset, 3, 2, 0xE0}, Case{kUnset, kUnset, 3, 2, 0xE0},
                        Case{kUnset, 2, kUnset, kUnset, 0xE1}, Case{0, kUnset, kUnset, kUnset, 0xE5},
                        Case{-3, kUnset, kUnset, kUnset, 0xE5}, Case{2, 1, kUnset, kUnset, 0xE4},
                        Case{1, kUnset, 2, kUnset, 0xE2}, Case{1, kUnset, kUnset, 2, 0xE2},
                        Case{1, kUnset, 2, 2, 0xE3}, Case{2, kUnset, 1, 3, 0xE3}}) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
    const uint32_t error = orvix::console::GuestMalloc(4);
    // Filled beforehand so that a valid quad has to write the 0 itself and cannot pass by leaving
    // the word alone.
    At<be<uint32_t>>(error) = 0x55;
    EXPECT_EQ(SoundParamQuadValidate(Quad(c.a, c.b, c.c, c.d), error), c.error == 0 ? 1u : 0u);
    EXPECT_EQ(At<be<uint32_t>>(error), c.error);
  }
}

TEST_F(SoundCoreListsTest, TheDefaultRecordIsTheScaledQuadWithUnsetFieldsMarked) {
  struct Case {
    float a, b, c, d;
    SoundParamRecord expected;
  };
  const float big = 1e10f;
  // Fields are scaled by 65536: 0.5 becomes 32768 and 3 becomes 196608. An unset field becomes -1,
  // and 1e10, far too large once scaled, stops at INT32_MAX.
  for (const Case& c : {Case{1, kUnset, kUnset, kUnset, {{65536, -1, -1, -1}}},
                        Case{0.5f, 1, 2, 3, {{32768, 65536, 131072, 196608}}},
                        Case{big, kUnset, kUnset, kUnset, {{INT32_MAX, -1, -1, -1}}}}) {
    SCOPED_TRACE(c.a);
    *g_sound_default_params = SoundParamRecord{{7, 7, 7, 7}};
    // The record holds 7 in all four words before the call, so a word that is not written shows
    // up.
    SoundDefaultParamsSet(Quad(c.a, c.b, c.c, c.d));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g_sound_default_params->words[i], c.expected.words[i]) << i;
  }
  *g_sound_default_params = SoundParamRecord{{7, 7, 7, 7}};
  // Three calls that must all leave the 7s alone: no quad, a quad with nothing given, and one
  // whose third value, 5, is above its fourth, 4.
  SoundDefaultParamsSet(0);
  SoundDefaultParamsSet(Quad(kUnset, kUnset, kUnset, kUnset));
  SoundDefaultParamsSet(Quad(1, kUnset, 5, 4));
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g_sound_default_params->words[i], 7) << "a null or invalid quad changes nothing: " << i;
  }
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundCoreListsTest, AMissingCallbackTakesTheDefaultButAt4And28) {
  // Each default carries its own index, so a word taken from the wrong place is noticed.
  for (uint32_t i = 0; i < kSoundDescriptionWords; ++i) g_sound_default_description->callbacks[i] = 0xD000 + i;
  const uint32_t source = orvix::console::GuestMalloc(48);
  const uint32_t destination = orvix::console::GuestMalloc(48);
  for (uint32_t i = 0; i < kSoundDescriptionWords; ++i) At<SoundObjectDescription>(source).callbacks[i] = 0;
  At<SoundObjectDescription>(source).callbacks[3] = 0x5003;
  // The destination is not cleared beforehand, so the words expected to be 0 depend on this call
  // as well.
  SoundObjectDescriptionFill(destination, source);
  for (uint32_t i = 0; i < kSoundDescriptionWords; ++i) {
    // Word 3 keeps the source's own value. Words 1 and 7, at +4 and +28, stay 0 although defaults
    // 0xD001 and 0xD007 exist; the others take their default.
    const uint32_t expected = i == 3 ? 0x5003 : (i == 1 || i == 7) ? 0 : 0xD000 + i;
    EXPECT_EQ(At<SoundObjectDescription>(destination).callbacks[i], expected) << "word +" << 4 * i;
  }
}

TEST_F(SoundCoreListsTest, LevelsBecomeFloatsAndCurvePositionsAreScaled) {
  // Address 0 stands for no level and gives the zero constant.
  EXPECT_EQ(SoundLevelToFloat(0), kSoundZero);
  const uint32_t level = orvix::console::GuestMalloc(4);
  // Levels are in units of 1/65536: -0x18000 is -98304, and divided by 65536 that is -1.5.
  At<be<int32_t>>(level) = -0x18000;
  EXPECT_EQ(SoundLevelToFloat(level), -1.5f);
  // Position 0x4000 is step 32 of the curve.
  EXPECT_EQ(SoundCurveLevel(0.25f, 3), float(kSoundCurveTable[3][32]) * kSoundReverseFactor);
  EXPECT_EQ(SoundCurveLevel(std::numeric_limits<float>::quiet_NaN(), 1), -96.0f)
      << "a NaN position saturates to the lowest, which reads the curve's first step";
}

}  // namespace
}  // namespace tarn::sound
