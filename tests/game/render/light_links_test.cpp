// Unlinking a light from a render object (the links after it move down, its kind's count wraps
// within its bits) and a light giving back its record slot.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using Words = std::vector<uint32_t>;

class LightLinksTest : public test::GameHeapTest {
 protected:
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  uint32_t NewLight(uint8_t type) {
    const uint32_t light = NewZeroed(64);
    At<LoadedRecordHead>(light).type = type;
    At<LoadedRecordHead>(light).slot = kNoRecordSlot;
    return light;
  }
  // A render object linked to the lights in order, with the light bits given.
  uint32_t NewObject(const Words& lights, uint32_t light_bits) {
    const uint32_t object = NewZeroed(sizeof(RenderObject));
    RenderObject& o = At<RenderObject>(object);
    o.lights = NewZeroed(8 * sizeof(LightLink));
    for (uint32_t i = 0; i < lights.size(); ++i) {
      At<LightLink>(o.lights + i * sizeof(LightLink)) = {float(i + 1), lights[i]};
    }
    o.light_count = uint8_t(lights.size());
    o.light_bits = light_bits;
    return object;
  }
  Words Linked(uint32_t object) {
    const RenderObject& o = At<RenderObject>(object);
    Words lights;
    for (uint32_t i = 0; i < o.light_count; ++i) lights.push_back(At<LightLink>(o.lights + i * sizeof(LightLink)).light);
    return lights;
  }
  float Distance(uint32_t object, uint32_t i) {
    return At<LightLink>(At<RenderObject>(object).lights + i * sizeof(LightLink)).distance_squared;
  }
};

TEST_F(LightLinksTest, DetachingMovesTheLaterLinksDownAndCountsTheKindDown) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t bits_before;
    uint32_t bits_after;
  } cases[] = {
      {"kind 2 in bits 2 to 4", 2, 0xF0000000u | (3u << 2), 0xF0000000u | (2u << 2)},
      {"kind 1 in bits 5 to 7", 1, 0x3u | (1u << 5), 0x3u},
      {"kind 1 wraps from 0 to 7", 1, 0x400u, 0x400u | (7u << 5)},
      {"kind 3 wraps from 0 to 3", 3, 0, 3u << 8},
      {"other kinds have no count", 9, 0x3FCu, 0x3FCu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = NewLight(2), light = NewLight(c.kind), after = NewLight(1);
    const uint32_t object = NewObject({before, light, after, light}, c.bits_before);
    ObjectDetach(object, light);
    EXPECT_EQ(Linked(object), (Words{before, after, light})) << "only the first link of the light goes";
    EXPECT_EQ(Distance(object, 1), 3.0f);
    EXPECT_EQ(At<RenderObject>(object).light_bits, c.bits_after);
  }
}

TEST_F(LightLinksTest, UnlinkedLightsAndLightsOfKindFourChangeNothing) {
  const uint32_t linked = NewLight(4), other = NewLight(2);
  const uint32_t object = NewObject({linked, other}, 1u << 2);
  ObjectDetach(object, linked);
  ObjectDetach(object, NewLight(2));
  ObjectDetach(object, 0);
  ObjectDetach(0, other);
  EXPECT_EQ(Linked(object), (Words{linked, other}));
  EXPECT_EQ(At<RenderObject>(object).light_bits, 1u << 2);
  At<RenderObject>(object).lights = 0;  // no link array: nothing to find
  ObjectDetach(object, other);
  EXPECT_EQ(At<RenderObject>(object).light_count, 2);
}

TEST_F(LightLinksTest, ReleasingASlotClearsItsEntryAndQueuesItForReuse) {
  core::ShortArray& table = *g_record_slot_table;
  table.data = NewZeroed(4 * sizeof(uint32_t));
  table.capacity = 4;
  table.count = 4;
  const uint32_t lights[] = {NewLight(1), NewLight(2)};
  const uint16_t slots[] = {2, 0};
  for (int i = 0; i < 2; ++i) {
    At<LoadedRecordHead>(lights[i]).slot = slots[i];
    At<orvix::be<uint32_t>>(table.data + slots[i] * 4) = lights[i];
  }
  LoadedRecordReleaseSlot(lights[0]);
  LoadedRecordReleaseSlot(lights[0]);  // holds none now
  LoadedRecordReleaseSlot(lights[1]);
  for (const uint32_t light : lights) EXPECT_EQ(At<LoadedRecordHead>(light).slot, kNoRecordSlot);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(table.data + i * 4)), 0u) << i;
  const core::ShortArray& free_list = *g_record_slot_free_list;
  ASSERT_EQ(free_list.count, 2);
  EXPECT_EQ(At<orvix::be<uint16_t>>(free_list.data), 2);
  EXPECT_EQ(At<orvix::be<uint16_t>>(free_list.data + 2), 0) << "the most recently released last";

  const uint32_t stray = NewLight(1);
  At<LoadedRecordHead>(stray).slot = 4;
  orvix::test::LogCapture log;
  LoadedRecordReleaseSlot(stray);
  EXPECT_EQ(At<LoadedRecordHead>(stray).slot, kNoRecordSlot);
  EXPECT_EQ(free_list.count, 2) << "a slot the table never handed out is not reused";
  EXPECT_EQ(log.Count("outside the record slot table"), 1u);
  *g_record_slot_table = {};
  *g_record_slot_free_list = {};
}

}  // namespace
}  // namespace tarn::render
