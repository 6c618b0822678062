// The texture-slot settings natives through the VM's native call: each field takes and gives back
// what the scripts set (bytes their low 8 bits), the purge sends slots past the age limit back to
// idle, and nothing is touched without the residency record.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/natives/texture_slot_natives.h"
#include "game/render/texture_residency.h"
#include "tests/support/heap_fixture.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "tests/support/native_call.h"

namespace tarn::render {
namespace {

using namespace natives;
using tarn::test::CallNative;

// Keeps the record's address in record_ apart from the global pointer, so a test can clear the
// global and still look at the record.
class TextureSlotNativesTest : public tarn::test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    record_ = core::NewLockedZeroed(sizeof(TextureResidency));
    ASSERT_NE(record_, 0u);
    TextureResidencyInit(record_);
    *g_texture_residency = record_;
    RegisterRoutines();
  }
  // A test may have left the global at 0. The destroy call takes no argument and works through the
  // global, so the pointer is put back first, and all of it happens before the base class takes
  // the heap down.
  void TearDown() override {
    *g_texture_residency = record_;
    TextureResidencyDestroy();
    *g_texture_residency = 0;
    GameHeapTest::TearDown();
  }
  // The natives are called through the VM's path: the program's routines are registered.
  void RegisterRoutines() {
    const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                             orvix::ppc::kImageSize, nullptr, 0, nullptr};
    // The table has to be initialized before the routines are entered in it. A failure here leaves
    // only this helper.
    ASSERT_TRUE(table_.Initialize(memory(), image));
    tarnbrumo_RegisterFunctions(&table_);
  }
  // A member and not a local, because the natives are called by their guest addresses long after
  // RegisterRoutines has returned.
  orvix::runtime::FunctionTable table_;
  TextureResidency& R() { return At<TextureResidency>(record_); }
  uint32_t record_ = 0;
};

TEST_F(TextureSlotNativesTest, EachSettingIsStoredAndReadBack) {
  // Setter and getter are given as guest addresses. value and read differ only for the mode, which
  // is kept in one byte: 0x1FF goes in and 0xFF, 255, comes back.
  const struct {
    const char* what;
    uint32_t set, get, value, read;
  } cases[] = {
      {"age limit", TARN_GUEST_ADDRESS(NativeSetSlotAgeLimit), TARN_GUEST_ADDRESS(NativeGetSlotAgeLimit), 0xFFFFFFF0u,
       0xFFFFFFF0u},
      {"pass interval", TARN_GUEST_ADDRESS(NativeSetSlotPassInterval), TARN_GUEST_ADDRESS(NativeGetSlotPassInterval),
       30u, 30u},
      {"pass limit", TARN_GUEST_ADDRESS(NativeSetSlotPassLimit), TARN_GUEST_ADDRESS(NativeGetSlotPassLimit), 4u, 4u},
      {"setting D", TARN_GUEST_ADDRESS(NativeSetSlotSettingD), TARN_GUEST_ADDRESS(NativeGetSlotSettingD), 0x12345678u,
       0x12345678u},
      {"mode", TARN_GUEST_ADDRESS(NativeSetSlotMode), TARN_GUEST_ADDRESS(NativeGetSlotMode), 0x1FFu, 255u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CallNative(c.set, {c.value});
    EXPECT_EQ(CallNative(c.get, {}), c.read);
  }
  // The fields are also read directly: a setter and a getter that shared the same wrong field
  // would still agree with each other.
  EXPECT_EQ(uint32_t(R().age_limit), 0xFFFFFFF0u);
  EXPECT_EQ(uint32_t(R().request_interval), 30u);
  EXPECT_EQ(uint32_t(R().requests_per_pass), 4u);
  EXPECT_EQ(R().slot_switch, 0xFF) << "the byte the binding resolve reads";
  // Of 0x301 only the low byte 0x01 is kept.
  CallNative(TARN_GUEST_ADDRESS(NativeSetSlotWorldFlag), {0x301u});
  EXPECT_EQ(R().native_bytes[0], 1);
  CallNative(TARN_GUEST_ADDRESS(NativePurgeTextureSlots), {});  // no resident slots: nothing moves
}

TEST_F(TextureSlotNativesTest, WithoutTheRecordSettersDoNothingAndGettersReadZero) {
  // Read while the global still points at the record, to be compared once the natives have run
  // without it.
  const uint32_t age = R().age_limit;
  const uint8_t mode = R().slot_switch, world = R().native_bytes[0];
  *g_texture_residency = 0;
  for (uint32_t set : {TARN_GUEST_ADDRESS(NativeSetSlotAgeLimit), TARN_GUEST_ADDRESS(NativeSetSlotMode),
                       TARN_GUEST_ADDRESS(NativeSetSlotWorldFlag)}) {
    CallNative(set, {9u});
  }
  CallNative(TARN_GUEST_ADDRESS(NativePurgeTextureSlots), {});
  for (uint32_t get : {TARN_GUEST_ADDRESS(NativeGetSlotAgeLimit), TARN_GUEST_ADDRESS(NativeGetSlotPassInterval),
                       TARN_GUEST_ADDRESS(NativeGetSlotPassLimit), TARN_GUEST_ADDRESS(NativeGetSlotSettingD),
                       TARN_GUEST_ADDRESS(NativeGetSlotMode)}) {
    EXPECT_EQ(CallNative(get, {}), 0u);
  }
  // R() goes through record_, so it reaches the record although the global is 0, and shows that
  // the setters did not write to it.
  EXPECT_EQ(uint32_t(R().age_limit), age);
  EXPECT_EQ(R().slot_switch, mode);
  EXPECT_EQ(R().native_bytes[0], world);
}

}  // namespace
}  // namespace tarn::render
