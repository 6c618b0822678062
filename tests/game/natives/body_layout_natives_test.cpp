// The body layout natives through the VM's native call: claims of the lowest free layout and the
// overflow, selection, the entry setters' argument orders and mask bits, and entry calls with no
// layout selected, a layout index past the four or an entry index past the sixteen.
#include "game/natives/body_layout_natives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/physics/body_layout_table.h"
#include "game/physics/driven_body_joints.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using physics::BodyLayoutTable;
using physics::kNoBodyLayout;

// Needs no physics system: the natives work on a layout table in guest memory and on a global
// holding the selected layout. Selecting sets that global, and the entry setters then write to the
// layout it names.
class BodyLayoutNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // The table sits inside a larger cleared block: a write past it would show in the margins.
    block_ = NewZeroed(sizeof(BodyLayoutTable) + 2 * kMargin);
    *physics::g_element_kind_table = block_ + kMargin;
    *physics::g_current_body_layout = kNoBodyLayout;
  }
  void TearDown() override {
    *physics::g_element_kind_table = 0;
    NativeTest::TearDown();
  }
  static constexpr uint32_t kMargin = 1024;

  // Goes through the global on each call, so it cannot be used once a test has set the table
  // address to 0.
  BodyLayoutTable& Table() { return At<BodyLayoutTable>(*physics::g_element_kind_table); }
  uint32_t Claim(uint32_t value) { return Call(TARN_GUEST_ADDRESS(NativeClaimBodyLayout), {value}); }
  void Select(uint32_t index) { Call(TARN_GUEST_ADDRESS(NativeSelectBodyLayout), {index}); }
  // Copies the table with both margins, so comparing two snapshots also catches a write just
  // before or after the table.
  std::vector<uint8_t> Bytes() {
    std::vector<uint8_t> b(sizeof(BodyLayoutTable) + 2 * kMargin);
    std::memcpy(b.data(), &At<uint8_t>(block_), b.size());
    return b;
  }

  uint32_t block_ = 0;
};

TEST_F(BodyLayoutNativesTest, AClaimTakesTheLowestFreeLayoutAndAFullTableKeepsTheValue) {
  Table().used_mask = 0x5;  // layouts 0 and 2
  Table().layouts[1].enable_mask = 0x8;
  // The lowest clear bit of 0x5 is bit 1. The count is kept as a byte, so 0x107 is stored as 7;
  // the next claim skips to layout 3 and the mask becomes 0xF.
  EXPECT_EQ(Claim(0x107), 1u);
  EXPECT_EQ(Table().layouts[1].joint_count, 7u);
  EXPECT_EQ(uint32_t(Table().layouts[1].enable_mask), 0x8u) << "the claim clears no entry";
  EXPECT_EQ(Claim(9), 3u);
  EXPECT_EQ(uint32_t(Table().used_mask), 0xFu);
  // With the four layouts taken, the value goes to overflow_value and no index is handed out.
  EXPECT_EQ(Claim(42), kNoBodyLayout);
  EXPECT_EQ(Table().overflow_value, 42u);
  *physics::g_element_kind_table = 0;
  EXPECT_EQ(Claim(1), kNoBodyLayout);
}

TEST_F(BodyLayoutNativesTest, EntrySettersWriteTheSelectedLayoutInTheirArgumentOrders) {
  Select(2);
  const uint32_t p = NewVec({1, 2, 3}), v = NewVec({4, 5, 6});
  // The order is entry, kind, first id, second id, position, while the kind comes after the ids in
  // the checks below. Entry 3 sets mask bit 1 << 3, which is 0x8.
  Call(TARN_GUEST_ADDRESS(NativeSetLayoutEntry), {3u, 0xAAu, 0xBBu, 0xCCu, p});
  // A reference into the table, so later setter calls show through it without another lookup.
  const physics::JointEntry& e = Table().layouts[2].joints[3];
  EXPECT_EQ(e.first_element_id, 0xBBu);
  EXPECT_EQ(e.second_element_id, 0xCCu);
  EXPECT_EQ(e.joint_kind, 0xAAu);
  EXPECT_EQ(math::Load(e.axis), (math::Vec3f{1, 2, 3}));
  EXPECT_EQ(uint32_t(Table().layouts[2].enable_mask), 0x8u);
  // The driven bodies of kind 2 read what the script wrote.
  EXPECT_EQ(physics::ElementKindRecordOf(2), *physics::g_element_kind_table + 2 * sizeof(physics::ElementKindRecord));
  EXPECT_EQ(physics::ElementKindRecordOf(physics::kBodyLayoutCount), 0u) << "past the layouts: the mask";

  // The first two floats are swapped on the way in: 1 goes to value2 and 2 to value1, while 3 and
  // 4 keep their places.
  Call(TARN_GUEST_ADDRESS(NativeSetLayoutEntryFull), {3u, v, 1.0f, 2.0f, 3.0f, 4.0f});
  EXPECT_EQ(math::Load(e.second_axis), (math::Vec3f{4, 5, 6}));
  const auto values = [&] { return std::vector<float>{e.value1, e.value2, e.value3, e.value4}; };
  EXPECT_EQ(values(), (std::vector<float>{2, 1, 3, 4}));
  // This one stores its floats in order and leaves value4 at the 4 written before.
  Call(TARN_GUEST_ADDRESS(NativeSetLayoutEntryParams), {3u, 7.0f, 8.0f, 9.0f});
  EXPECT_EQ(values(), (std::vector<float>{7, 8, 9, 4}));
  // Entry 5 was not enabled; bit 5, or 0x20, must stay clear although its values are set.
  Call(TARN_GUEST_ADDRESS(NativeSetLayoutEntryParams), {5u, 1.0f, 1.0f, 1.0f});
  EXPECT_EQ(uint32_t(Table().layouts[2].enable_mask), 0x8u) << "only the entry native sets bits";

  Call(TARN_GUEST_ADDRESS(NativeDeselectBodyLayout), {});
  EXPECT_EQ(*physics::g_current_body_layout, kNoBodyLayout);
}

TEST_F(BodyLayoutNativesTest, NoLayoutALayoutPastFourOrAnEntryPastSixteenWritesNothing) {
  const uint32_t p = NewVec({1, 2, 3});
  struct Case {
    uint32_t layout, entry, position;
  };
  // The first three have a bad layout, the next two a bad entry. The last two are in range but
  // have an unusable position: null, and an address 8 bytes below the end of the 32-bit range, too
  // close for a 12-byte vector.
  const Case cases[] = {{kNoBodyLayout, 0, p}, {4, 0, p}, {0x80, 0, p}, {0, 16, p}, {3, 255, p}, {0, 0, 0},
                        {0, 0, 0xFFFFFFF8u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " entry " << c.entry);
    const std::vector<uint8_t> before = Bytes();
    Select(c.layout);
    Call(TARN_GUEST_ADDRESS(NativeSetLayoutEntry), {c.entry, 1u, 2u, 3u, c.position});
    Call(TARN_GUEST_ADDRESS(NativeSetLayoutEntryFull), {c.entry, c.position, 1.0f, 2.0f, 3.0f, 4.0f});
    // This native takes no position, so in the last two cases it would rightly write entry 0 of
    // layout 0 and change the bytes.
    if (c.position == p) Call(TARN_GUEST_ADDRESS(NativeSetLayoutEntryParams), {c.entry, 1.0f, 2.0f, 3.0f});
    EXPECT_EQ(Bytes(), before);
  }
  *physics::g_element_kind_table = 0;
  Select(0);
  Call(TARN_GUEST_ADDRESS(NativeSetLayoutEntry), {0u, 1u, 2u, 3u, p});  // no table: nothing to reach
}

}  // namespace
}  // namespace tarn::natives
