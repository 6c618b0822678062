// The natives on the second flag byte, the part flags and the component record's bytes +56 and +57,
// called through the VM's native-call path.
#include "game/natives/part_flag_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/core/short_array.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/ptr_array_object_reset.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;

// The fixture's helpers give the current object its records on demand, so a test that needs a
// missing record simply does not call them.
class PartFlagNativesTest : public test::NativeTest {
 protected:
  // The type bit is set on each call but the record is allocated only when its address is still 0,
  // so repeated calls return the same record and keep what was written to it.
  uint32_t Parts() {
    Object(current_).type = Object(current_).type | Bits::kPartsObject;
    if (Extension(current_).parts == 0) Extension(current_).parts = NewZeroed(sizeof(objects::PartsObjectHead));
    return Extension(current_).parts;
  }
  // This works like Parts() for the render object. The reference points into guest memory, so a
  // test sees what a native writes there without fetching it again.
  render::RenderObject& Level() {
    Object(current_).type = Object(current_).type | Bits::kRenderObject;
    if (Object(current_).render == 0) Object(current_).render = NewZeroed(sizeof(render::RenderObject));
    return At<render::RenderObject>(Object(current_).render);
  }
  // A mesh group of one member drawn by render object.
  uint32_t ListHolding(uint32_t render) {
    const uint32_t list = NewZeroed(sizeof(scene::MeshGroup));
    const uint32_t element = NewZeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(element).render = render;
    // There is room for two words, and only the first is written below. The second stays 0, which
    // makes a reset walk over a null element as well.
    const uint32_t data = NewZeroed(8);
    At<orvix::be<uint32_t>>(data) = element;
    core::ShortArray& a = At<scene::MeshGroup>(list).members;
    a.data = data;
    a.capacity = 2;
    a.count = 2;  // the second element is null
    return list;
  }
};

// Each case expects (before & ~clear) | set, taken on the low bytes. With set 0x0302 and clear
// 0x0100 the low bytes are 0x02 and 0x00, so 0x00 becomes 0x02.
TEST_F(PartFlagNativesTest, SecondFlagByte) {
  struct Case {
    const char* name;
    uint8_t before;
    uint32_t set;
    uint32_t clear;
    uint8_t after;
  } cases[] = {
      {"set wins over clear", 0x00, 0x01, 0x01, 0x01},
      {"no bit added with 0x08", 0x00, 0x08, 0, 0x08},
      {"clear all", 0xFF, 0, 0xFF, 0x00},
      {"only the low byte counts", 0x00, 0x0302, 0x0100, 0x02},
  };
  const uint32_t parts = Parts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object(current_).flags11 = c.before;
    // The record starts zeroed, so a nonzero value is planted first. The 0 expected after the call
    // then shows that the native wrote it.
    At<objects::PartsObjectHead>(parts).flag_changed = 0xEE;
    Call(TARN_GUEST_ADDRESS(NativeObjectSetFlagByte11), {c.set, c.clear});
    EXPECT_EQ(Object(current_).flags11, c.after);
    EXPECT_EQ(At<objects::PartsObjectHead>(parts).flag_changed, 0);
  }
  // 0x24 holds bits 2 and 5. The mask 0x81 shares neither of them, while 0x84 shares bit 2, which
  // is enough for 1.
  Object(current_).flags11 = 0x24;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectTestFlagByte11), {0x81}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectTestFlagByte11), {0x84}), 1u) << "any one bit";
}

TEST_F(PartFlagNativesTest, PartFlagsResetTheSceneListOnlyWhenTheyChange) {
  render::RenderObject& level = Level();
  const uint32_t parts = Parts();
  level.level_shown = 0x00F0;
  At<objects::PartsObjectHead>(parts).part_flags = 0xFF00;
  // The list's element draws with the current object's own render object, so resetting the list
  // must also clear the pointer_array of the level under test.
  const uint32_t list = ListHolding(Object(current_).render);
  level.pointer_array = list;
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeObjectSetPartFlags);
  // Bit 4 is cleared and set again. 0x00F0 therefore comes out the same, while the parts word
  // gains the bit and goes from 0xFF00 to 0xFF10.
  Call(routine, {0x0010, 0x0010});
  EXPECT_EQ(level.level_shown, 0x00F0);
  EXPECT_EQ(At<objects::PartsObjectHead>(parts).part_flags, 0xFF10) << "the parts word is set independently";
  EXPECT_EQ(level.pointer_array, list) << "unchanged flags keep the list";
  EXPECT_EQ(At<core::ShortArray>(list).count, 2);
  // Only the low 16 bits of 0x10001 take part. The shown word goes from 0x00F0 to 0x0001, and the
  // parts word from 0xFF10 through 0xFF00 to 0xFF01.
  Call(routine, {0x10001, 0x00F0});
  EXPECT_EQ(level.level_shown, 0x0001);
  EXPECT_EQ(At<objects::PartsObjectHead>(parts).part_flags, 0xFF01);
  EXPECT_EQ(level.pointer_array, 0u) << "the element's render object forgets the list";
  const core::ShortArray& a = At<core::ShortArray>(list);
  EXPECT_EQ(a.data, 0u);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.count, 0);
  scene::PtrArrayObjectReset(list);  // an emptied list resets again without freeing anything
}

// The type bits are set by hand here, not through Parts() and Level(), so the object claims both
// records while this test allocates neither.
TEST_F(PartFlagNativesTest, WithoutTheRecordsNothingIsWritten) {
  Object(current_).type = Object(current_).type | Bits::kRenderObject | Bits::kPartsObject;
  Call(TARN_GUEST_ADDRESS(NativeObjectSetPartFlags), {0xFFFF, 0});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeComponentGetByte56Low), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeComponentGetByte57), {}), 0u);
}

// 0x85 is the flag 0x80 over the value 5. Clearing leaves 0x05 and setting leaves 0x85, so the low
// getter must answer 5 in both cases.
TEST_F(PartFlagNativesTest, ComponentByte56FlagKeepsTheValues) {
  struct Case {
    const char* name;
    uint32_t routine;
    uint8_t byte56;
  } cases[] = {
      {"clear", TARN_GUEST_ADDRESS(NativeComponentClearByte56Flag), 0x05},
      {"set", TARN_GUEST_ADDRESS(NativeComponentSetByte56Flag), 0x85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Extension(current_).byte56 = 0x85;
    Extension(current_).byte57 = 0x10;
    // The top type bit is taken away before the call, so finding it afterwards shows that either
    // routine sets it.
    Object(current_).type = Object(current_).type & ~0x80000000u;
    Call(c.routine, {});
    EXPECT_EQ(Extension(current_).byte56, c.byte56);
    EXPECT_EQ(Extension(current_).byte57, 0x10);
    EXPECT_NE(Object(current_).type & 0x80000000u, 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeComponentGetByte56Low), {}), 5u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeComponentGetByte57), {}), 0x10u);
  }
}

}  // namespace
}  // namespace tarn::natives
