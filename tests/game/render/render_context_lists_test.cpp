// The render context's object lists lose an object wherever it is listed, and lights give their
// distance keys from their slot matrices, a light without one sorting last.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/heap.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/map/light_distance_key.h"
#include "game/render/renderer.h"
#include "game/render/scene_bindings.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render {
namespace {

using orvix::be;

// Publishes one zeroed SceneRenderer through g_renderer for each test. The fixture keeps its guest
// address, since that is what SceneRemoveBinding takes, and R() turns the address into a
// reference.
class RenderContextListsTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the lines below would go on with a half-built environment.
    if (HasFatalFailure()) return;
    renderer_ = Zeroed(sizeof(SceneRenderer));
    *g_renderer = renderer_;
  }
  void TearDown() override {
    *g_renderer = 0;
    // The global is cleared before this call, so it no longer names the renderer while the base
    // tears down.
    RenderDeviceTest::TearDown();
  }
  SceneRenderer& R() { return At<SceneRenderer>(renderer_); }
  // Gives the list one zeroed word more than it counts: two words make 12 bytes, capacity 3, count
  // 2. The spare word keeps data non-null for an empty list and leaves a place for a marker past
  // the end.
  void Fill(core::ShortArray& list, const std::vector<uint32_t>& words) {
    list.data = Zeroed(uint32_t(words.size() + 1) * 4);
    list.capacity = uint16_t(words.size() + 1);
    list.count = uint16_t(words.size());
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(list.data + uint32_t(i) * 4) = words[i];
  }
  // Goes by count and not by capacity, so the spare word from Fill never shows in a comparison.
  std::vector<uint32_t> Words(const core::ShortArray& list) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < list.count; ++i) words.push_back(At<be<uint32_t>>(list.data + i * 4));
    return words;
  }
  uint32_t renderer_ = 0;
};

// The expected order is that of filling each hole with the last element. In the first case 0x6000
// moves to the front, giving {0x6000, 0x5000, 0x9000}, and the remaining 0x9000 is then cut off
// the end. The case of three equal elements needs the element moved into a hole to be tested as
// well.
TEST_F(RenderContextListsTest, AnObjectLeavesBothListsWhereverItIsListed) {
  const struct {
    std::vector<uint32_t> first, second;  // pointer_list_b, pointer_list_a
    std::vector<uint32_t> first_left, second_left;
  } cases[] = {
      {{0x9000, 0x5000, 0x9000, 0x6000}, {0x7000, 0x9000}, {0x6000, 0x5000}, {0x7000}},  // twice and once
      {{0x5000, 0x6000}, {0x7000}, {0x5000, 0x6000}, {0x7000}},                          // in neither
      {{0x5000, 0x9000}, {0x9000}, {0x5000}, {}},                                        // the last element
      {{0x9000, 0x9000, 0x9000}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    Fill(R().pointer_list_b, c.first);
    Fill(R().pointer_list_a, c.second);
    // Address of Fill's spare word: with four elements it is data + 16.
    const uint32_t last_slot = R().pointer_list_b.data + uint32_t(c.first.size()) * 4;
    At<be<uint32_t>>(last_slot) = 0x9000;  // past the count: never read
    // A single call has to clear the object from both lists.
    SceneRemoveBinding(renderer_, 0x9000);
    EXPECT_EQ(Words(R().pointer_list_b), c.first_left);
    EXPECT_EQ(Words(R().pointer_list_a), c.second_left);
    EXPECT_EQ(uint32_t(R().pointer_list_b.capacity), c.first.size() + 1) << "the storage stays";
  }
}

TEST_F(RenderContextListsTest, NothingWithoutARendererOrListStorage) {
  R().pointer_list_b = {0, 4, 2};  // a count without data is not read
  SceneRemoveBinding(renderer_, 0x9000);
  EXPECT_EQ(uint32_t(R().pointer_list_b.count), 2u);
  *g_renderer = 0;
  // Nothing is asserted after this call: with g_renderer at 0 the test passes if the call returns.
  SceneRemoveBinding(renderer_, 0x9000);
}

// Builds lights with known slot translations. The slot tables are made anew for every test, after
// the base environment and freed before it.
class LightDistanceKeyTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SlotTablesInit();
  }
  void TearDown() override {
    SlotTablesFree();
    RenderDeviceTest::TearDown();
  }
  // An entry whose light holds a slot with the translation (x, y, z).
  uint32_t Entry(float x, float y, float z) {
    const uint32_t light = LoadedRecordCreate();
    // EXPECT is used because the ASSERT macros return without a value and so don't compile in a
    // function that returns one.
    EXPECT_NE(light, 0u);
    // The slot must be acquired before the matrix is looked up, because the lookup goes by the
    // slot number stored in the light.
    LoadedRecordAcquireSlot(light);
    math::Matrix44& m = At<math::Matrix44>(RecordSlotMatrix(At<LoadedRecord>(light).slot));
    // The translation sits in row 3, the last row of the matrix; the other elements are left as
    // they are.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return EntryOf(light);
  }
  uint32_t EntryOf(uint32_t light) {
    const uint32_t entry = Zeroed(sizeof(LightKeyEntry));
    At<LightKeyEntry>(entry).light = light;
    return entry;
  }
};

// For floats that are not negative, the bits compared as unsigned integers sort in the same order
// as the values, so the key can be sorted without converting it back. For (3, 4, 0), 9 + 16 = 25,
// whose bits are 0x41C80000.
TEST_F(LightDistanceKeyTest, KeysAreTheBitsOfTheSquaredDistance) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    float x, y, z;
    uint32_t want;
  } cases[] = {
      {0, 0, 0, 0},
      {3, 4, 0, 0x41C80000},  // 25
      {0, 0, -2, std::bit_cast<uint32_t>(4.0f)},
      {1, 2, 2, std::bit_cast<uint32_t>(9.0f)},
      {tiny, 0, 0, 0},  // the square is below the smallest float
      {3e19f, 3e19f, 0, kLightKeyUnsettled},  // a square past the largest float is +infinity too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LightSlotDistanceKey(Entry(c.x, c.y, c.z)), c.want) << c.x << ", " << c.y << ", " << c.z;
  }
  // The fused steps: (y·y + x·x) + z·z each rounded once.
  const float x = 1.0f + 0x1p-12f, y = 3.0f, z = 1.0f - 0x1p-13f;
  // y * y is exactly 9, so the only roundings in the expected value are those of the two fma
  // calls.
  const float want = std::fma(z, z, std::fma(x, x, y * y));
  EXPECT_EQ(LightSlotDistanceKey(Entry(x, y, z)), std::bit_cast<uint32_t>(want));
}

TEST_F(LightDistanceKeyTest, ALightWithoutASlotSortsAfterEveryOther) {
  // Squared distance 3,000,000: large but finite, so its key still lies below kLightKeyUnsettled.
  const uint32_t far = Entry(1000, 1000, 1000);
  const uint32_t unslotted = LoadedRecordCreate();
  ASSERT_NE(unslotted, 0u);
  ASSERT_EQ(uint32_t(At<LoadedRecord>(unslotted).slot), kNoRecordSlot);
  const uint32_t past_table = LoadedRecordCreate();
  // Only the light made by Entry has acquired a slot, so index 40 lies well beyond the table.
  At<LoadedRecord>(past_table).slot = 40;  // the table holds one matrix
  const struct {
    uint32_t entry;
    const char* what;
  } unsettled[] = {{EntryOf(unslotted), "no slot"}, {EntryOf(past_table), "a slot past the table"},
                   {EntryOf(0), "no light"}};
  for (const auto& u : unsettled) {
    const uint32_t key = LightSlotDistanceKey(u.entry);
    EXPECT_EQ(key, kLightKeyUnsettled) << u.what;
    EXPECT_GT(key, LightSlotDistanceKey(far)) << u.what;
  }
}

TEST_F(LightDistanceKeyTest, TheKeyIsReachedThroughItsGuestAddress) {
  const uint32_t entry = Entry(3, 4, 0);
  // Calls the function by guest address, as guest code would, and must get the same bits of 25 as
  // the direct call.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(LightSlotDistanceKey), entry), 0x41C80000u);
}

}  // namespace
}  // namespace tarn::render
