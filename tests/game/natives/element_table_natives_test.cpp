// The element-table native through the VM's native-call path: the two scaled tables written into
// the first part's vertex and pixel lists, added from the title's templates the first time and
// overwritten in place after; zero divisors store the IEEE results and change nothing else.
#include "game/natives/element_table_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "bridge/guest_function.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/scene/format_size.h"
#include "game/script/field_table.h"
#include "tests/support/native_fixture.h"
#include "tests/support/object_registry.h"

namespace tarn::natives {
namespace {

using orvix::be;

// Passes an object and two source tables to the native and reads back the elements it leaves in
// the material record's vertex and pixel lists. A holds sixteen floats and B eight; the last two
// of A and the last of B are the divisors for the others. SetUp plants the two templates at their
// title addresses and registers the object as an engine object, without which a call writes
// nothing to it. A first Set adds the elements and a second one overwrites them.
class ElementTableNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // The last field is the vector count: four vectors of 16 bytes hold the sixteen floats of A,
    // and the two in the other template hold the eight of B.
    At<scene::ParamElement>(0x82605B50) = {kScaledTableId, 0xAA, 0, 4};
    At<scene::ParamElement>(0x82605B4C) = {kScaledRowId, 0xAA, 0, 2};
    object_ = NewZeroed(render::kEngineObjectParamBlock + sizeof(render::MaterialRecord));
    registry_.emplace();
    registry_->Register(object_, script::ObjectKind::kEngineObject);
    a_ = NewZeroed(64);
    b_ = NewZeroed(32);
    // A runs from 1 to 16 and B from 0.5 to 4, so a value tells which slot it came from. Unless a
    // test replaces them, the divisors are 15, 16 and 4.
    for (uint32_t i = 0; i < 16; ++i) A(i) = float(i + 1);
    for (uint32_t i = 0; i < 8; ++i) B(i) = float(i + 1) * 0.5f;
  }
  be<float>& A(uint32_t i) { return At<be<float>>(a_ + 4 * i); }
  be<float>& B(uint32_t i) { return At<be<float>>(b_ + 4 * i); }
  uint32_t Part() { return object_ + render::kEngineObjectParamBlock; }
  render::MaterialRecord& Record() { return At<render::MaterialRecord>(Part()); }
  // Searches the part again on each call, so an address equal to an earlier one shows that the
  // element was reused.
  uint32_t Table() { return render::FindElementAt20(Part(), kScaledTableId); }
  uint32_t Row() { return render::FindElementAt24(Part(), kScaledRowId); }
  float Value(uint32_t element, uint32_t i) { return At<be<float>>(render::ParamElementPayload(element) + 4 * i); }
  // An object of 0 stands for the fixture's own, so a test that wants to pass a null object has to
  // use Call directly.
  void Set(uint32_t object = 0) {
    Call(TARN_GUEST_ADDRESS(NativeSetObjectElementTables), {object != 0 ? object : object_, a_, b_});
  }

  uint32_t object_ = 0, a_ = 0, b_ = 0;
  // Optional so that the registry is built in SetUp, after the base fixture's, and not together
  // with the test object.
  std::optional<test::ObjectRegistry> registry_;
};

TEST_F(ElementTableNativesTest, UnitDivisorsCopyTheSourcesIntoNewElementsThenOverwriteThemInPlace) {
  // Divisors of 1 make each quotient equal its source, so the elements can be compared with A and
  // B directly.
  A(14) = 1.0f;
  A(15) = 1.0f;
  B(7) = 1.0f;
  // Nonzero start values show that the call replaces the options and clears word16 instead of
  // leaving them alone.
  Record().options = 0x1234;
  Record().word16 = 0x5678;
  Set();
  const uint32_t table = Table(), row = Row();
  ASSERT_NE(table, 0u);
  ASSERT_NE(row, 0u);
  EXPECT_EQ(At<scene::ParamElement>(table).reg, kScaledTableRegister);
  EXPECT_EQ(At<scene::ParamElement>(row).reg, kScaledRowRegister);
  EXPECT_EQ(At<scene::ParamElement>(table).count, 4u) << "the rest of the template stays";
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(Value(table, i), float(A(i))) << i;
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Value(row, i), float(B(i))) << i;
  EXPECT_EQ(Record().options, kScaledTableOptions);
  EXPECT_EQ(Record().word16, 0u);

  // Kept for the comparison after the second call: the list would grow if another element were
  // appended.
  const uint16_t size = At<render::ParamElementList>(Record().vertex_params).byte_size;
  A(0) = 3.0f;
  A(14) = 2.0f;
  B(7) = 4.0f;
  Record().word16 = 9;
  Set();
  EXPECT_EQ(Table(), table) << "written in place";
  EXPECT_EQ(At<render::ParamElementList>(Record().vertex_params).byte_size, size);
  EXPECT_EQ(At<render::ParamElementList>(Record().vertex_params).item_count, 1u);
  // Even entries are divided by A[14], so 3 / 2 = 1.5, and odd ones by A[15]. The divisors
  // themselves are stored undivided, which is why entry 14 reads 2 and not 1. In the row, 0.5 / 4
  // = 0.125.
  EXPECT_EQ(Value(table, 0), 1.5f);
  EXPECT_EQ(Value(table, 1), 2.0f) << "the odd ones by A[15]";
  EXPECT_EQ(Value(table, 14), 2.0f);
  EXPECT_EQ(Value(row, 0), 0.125f);
  EXPECT_EQ(Value(row, 7), 4.0f);
  EXPECT_EQ(Record().word16, 0u);
}

TEST_F(ElementTableNativesTest, AZeroDivisorStoresTheDivisionsResultAndChangesNothingElse) {
  A(0) = 0.0f;  // 0 times infinity
  A(14) = 0.0f;
  A(15) = 1.0f;
  // Positive values over negative zero give negative infinity. Entry 7 keeps the negative zero
  // itself, which needs signbit because -0.0 compares equal to 0.0.
  B(7) = -0.0f;
  Set();
  const uint32_t table = Table(), row = Row();
  ASSERT_NE(table, 0u);
  EXPECT_TRUE(std::isnan(Value(table, 0)));
  // A[2] to A[12] are positive and give infinity over zero, while the odd entries are divided by 1
  // and come through unchanged.
  for (uint32_t k = 1; k < 7; ++k) EXPECT_EQ(Value(table, 2 * k), INFINITY) << k;
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(Value(table, 2 * k + 1), float(A(2 * k + 1))) << k;
  EXPECT_EQ(Value(table, 14), 0.0f);
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(Value(row, k), -INFINITY) << k;
  EXPECT_TRUE(std::signbit(Value(row, 7)));
  EXPECT_EQ(Record().options, kScaledTableOptions);
}

TEST_F(ElementTableNativesTest, AnElementWithFewerVectorsTakesOnlyWhatItHolds) {
  // With one vector the element has room for 16 bytes, the first four of A's sixteen values.
  At<scene::ParamElement>(0x82605B50) = {kScaledTableId, 0xAA, 0, 1};
  A(14) = 1.0f;
  A(15) = 1.0f;
  B(7) = 1.0f;
  Set();  // a one-vector element from the template
  const uint32_t table = Table();
  ASSERT_NE(table, 0u);
  ASSERT_EQ(scene::FormatSizeLookup(table), 16u);
  const uint16_t size = At<render::ParamElementList>(Record().vertex_params).byte_size;
  A(0) = 9.0f;
  Set();
  EXPECT_EQ(Value(table, 0), 9.0f);
  EXPECT_EQ(At<render::ParamElementList>(Record().vertex_params).byte_size, size) << "nothing past its payload";
}

TEST_F(ElementTableNativesTest, NoObjectOrAnUnreadableSourceWritesNothing) {
  Call(TARN_GUEST_ADDRESS(NativeSetObjectElementTables), {0u, a_, b_});
  Call(TARN_GUEST_ADDRESS(NativeSetObjectElementTables), {0xFFFFFFC0u, a_, b_});
  Call(TARN_GUEST_ADDRESS(NativeSetObjectElementTables), {object_, 0u, b_});
  // Only 16 bytes remain below the top of the 32-bit address space, and B needs 32. A is readable
  // here, yet the vertex list stays empty too, so both sources are checked before either element
  // is written.
  Call(TARN_GUEST_ADDRESS(NativeSetObjectElementTables), {object_, a_, 0xFFFFFFF0u});
  EXPECT_EQ(Record().vertex_params, 0u);
  EXPECT_EQ(Record().pixel_params, 0u);
  EXPECT_EQ(Record().options, 0u);
}

// A record keyed as a game object, or one not keyed at all, is no engine object: its words at
// the part would be followed as element lists.
TEST_F(ElementTableNativesTest, ARecordOfAnotherKindIsRefused) {
  A(14) = 1.0f;
  A(15) = 1.0f;
  B(7) = 1.0f;
  const uint32_t unregistered = NewZeroed(render::kEngineObjectParamBlock + sizeof(render::MaterialRecord));
  const uint32_t other_kind = NewZeroed(render::kEngineObjectParamBlock + sizeof(render::MaterialRecord));
  registry_->Register(other_kind, script::ObjectKind::kGameObject);
  for (uint32_t object : {unregistered, other_kind}) {
    // Words that a lookup would follow into unmapped memory.
    At<render::MaterialRecord>(object + render::kEngineObjectParamBlock).vertex_params = 0x7FFF0000;
    Set(object);
    EXPECT_EQ(At<render::MaterialRecord>(object + render::kEngineObjectParamBlock).options, 0u);
  }
  // Uses the same sources as the refused calls, so those were turned down for their objects and
  // not for the tables.
  Set();
  EXPECT_EQ(Record().options, kScaledTableOptions) << "the registered engine object is written";
}

}  // namespace
}  // namespace tarn::natives
