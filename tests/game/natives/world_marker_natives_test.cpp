// The natives on the world's marker list, its view table and the detail levels, called through the
// VM's native-call path.
#include "game/natives/world_marker_natives.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/app/world_record.h"
#include "game/app/world_services.h"
#include "game/render/renderer.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;

// Exercises three parts of the world through the current object: the marker list, the search for a
// view by camera, and the two detail levels packed into one byte. Mark and SetValue make their
// object current before the call, because the natives take only a flag or a value, and that object
// stays current afterwards. Markers turns the world's table into a vector so that entries, values
// and order are compared in one step. The view and detail tests work on the fixture's own object
// and build the tables they need in place.
class WorldMarkerNativesTest : public test::WorldNativeTest {
 protected:
  std::vector<std::pair<uint32_t, float>> Markers() {
    std::vector<std::pair<uint32_t, float>> out;
    // The loop trusts source_count, so Markers is for counts within the table. The full-table
    // test, which forces larger counts, reads the fields directly instead.
    for (int32_t i = 0; i < World().source_count; ++i) out.emplace_back(World().sources[i].object, World().sources[i].radius);
    return out;
  }
  void Mark(uint32_t object, uint32_t enable) {
    SetCurrent(object);
    Call(TARN_GUEST_ADDRESS(NativeWorldMarkObject), {enable});
  }
  void SetValue(uint32_t object, float value) {
    SetCurrent(object);
    Call(TARN_GUEST_ADDRESS(NativeWorldSetMarkerValue), {value});
  }

};

TEST_F(WorldMarkerNativesTest, MarkingTwiceLeavesOneEntryAndRemovingRestoresTheList) {
  const uint32_t a = NewObject(0);
  Mark(a, 1);
  Mark(a, 0x101);  // only the low byte counts: 1
  EXPECT_EQ(Markers(), (std::vector<std::pair<uint32_t, float>>{{a, kDefaultMarkerValue}}));
  SetValue(a, 2.5f);
  EXPECT_EQ(World().sources[0].radius, 2.5f);
  // 0x100 is not zero, but its low byte is, so this call removes the entry.
  Mark(a, 0x100);
  EXPECT_TRUE(Markers().empty());
  SetValue(a, 9.0f);
  EXPECT_TRUE(Markers().empty()) << "an object without an entry gets none";
}

TEST_F(WorldMarkerNativesTest, RemovingFromTheMiddleKeepsTheOthersInOrder) {
  const uint32_t a = NewObject(0), b = NewObject(0), c = NewObject(0);
  for (auto [object, value] : {std::pair{a, 1.0f}, {b, 2.0f}, {c, 3.0f}}) {
    // The mark has to come first: a value set on an object without an entry is dropped.
    Mark(object, 1);
    SetValue(object, value);
  }
  Mark(b, 0);
  // Each value moves together with its object when the gap left by b closes.
  EXPECT_EQ(Markers(), (std::vector<std::pair<uint32_t, float>>{{a, 1.0f}, {c, 3.0f}}));
  // A result of 0 says there was no entry to remove, so the native had already taken b out.
  EXPECT_EQ(app::WorldKeyedEntryRemove(world_, b), 0u);
}

// The table has 16 entries; a 17th would overwrite the second table's count right behind it.
TEST_F(WorldMarkerNativesTest, AFullTableTakesNoMoreEntriesAndLeavesTheRecordAlone) {
  for (uint32_t i = 0; i < app::kWorldSourceCount; ++i) Mark(NewObject(0), 1);
  // Recognisable values go into the fields right behind the table; a write past the last entry
  // would change them.
  World().second_source_count = 0x5A;
  World().second_sources[0] = {0x1234, 8.0f};
  const uint32_t extra = NewObject(0);
  Mark(extra, 1);
  EXPECT_EQ(World().source_count, int32_t(app::kWorldSourceCount));
  EXPECT_EQ(World().second_source_count, 0x5A);
  for (int32_t count : {0x7FFFFFFF, 17}) {  // a count past the table is held to it
    SCOPED_TRACE(count);
    World().source_count = count;
    Mark(extra, 1);
    SetValue(extra, 4.0f);
    // The extra object is in none of the 16 entries, so a search held to the table finds nothing,
    // even with the count at 17 or 0x7FFFFFFF.
    EXPECT_EQ(app::WorldKeyedEntryRemove(world_, extra), 0u);
    EXPECT_EQ(World().second_source_count, 0x5A);
    EXPECT_EQ(World().second_sources[0].object, 0x1234u);
    EXPECT_EQ(World().second_sources[0].radius, 8.0f);
  }
}

TEST_F(WorldMarkerNativesTest, TheViewWhoseCameraIsTheObject) {
  const uint32_t slots = NewZeroed(3 * sizeof(app::ViewSlotRecord));
  World().view_slots.data = slots;
  World().view_slots.count = 3;
  // Builds the chain the native follows from a slot: view, then render record, then
  // inverse_target, which is compared with the object's transform address.
  auto view_of = [&](uint32_t transform) {
    const uint32_t view = NewZeroed(sizeof(render::ViewRecord));
    const uint32_t camera = NewZeroed(sizeof(render::ViewRenderRecord));
    At<render::ViewRenderRecord>(camera).inverse_target = transform;
    At<render::ViewRecord>(view).render_record = camera;
    return view;
  };
  const uint32_t other = NewObject(Bits::kPlaced);
  At<app::ViewSlotRecord>(slots + 0 * sizeof(app::ViewSlotRecord)).view = 0;
  // Slot 1 has a complete view that belongs to another object, so taking the first filled slot
  // would wrongly give 1.
  At<app::ViewSlotRecord>(slots + 1 * sizeof(app::ViewSlotRecord)).view = view_of(Object(other).transform);
  At<app::ViewSlotRecord>(slots + 2 * sizeof(app::ViewSlotRecord)).view = view_of(Object(current_).transform);
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeWorldFindRecordIndex);
  EXPECT_EQ(Call(routine, {}), 2u) << "the empty slot is passed over";
  // Slot 2 still holds the matching view but now lies outside the count, so it must not be found.
  World().view_slots.count = 2;
  EXPECT_EQ(int32_t(Call(routine, {})), -1);
  SetCurrent(0);
  // The full count is restored so that the -1 below comes from the missing object and not from the
  // shortened list.
  World().view_slots.count = 3;
  EXPECT_EQ(int32_t(Call(routine, {})), -1) << "no current object";
}

TEST_F(WorldMarkerNativesTest, DetailLevelsByDistance) {
  DetailThresholds& t = *g_detail_thresholds;
  for (uint32_t i = 0; i < kDetailLevelCount; ++i) {
    // The results fit a q of 1 / distance² and the first level whose threshold q reaches. Distance
    // 2.5 gives 0.16, which is under 1/4 for level 1 but over 1/9 for level 2. Distance 2 gives
    // exactly 1/4 and gets level 1, so equality passes.
    t.near_table[i] = 1.0f / float((i + 1) * (i + 1));  // level i up to distance i + 1
    t.far_table[i] = 100.0f;                            // above every q of these distances
  }
  struct Case {
    float distance;
    uint8_t before;
    uint8_t after_near;
  } cases[] = {
      {1.0f, 0x33, 0x03},  {2.0f, 0x33, 0x13},  {2.5f, 0xA5, 0x25},
      {100.0f, 0x00, 0xF0}, {0.0f, 0x77, 0x07},  // q = +infinity passes the first entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    Object(current_).byte9 = c.before;
    Call(TARN_GUEST_ADDRESS(NativeObjectSetNearDetail), {c.distance});
    EXPECT_EQ(Object(current_).byte9, c.after_near);
  }
  Object(current_).byte9 = 0x30;
  // The far level goes into the low nibble. Distance 1 gives a q of 1, below the 100 in each far
  // entry.
  Call(TARN_GUEST_ADDRESS(NativeObjectSetFarDetail), {1.0f});
  EXPECT_EQ(Object(current_).byte9, 0x3F) << "no far threshold passes: level 15, near nibble kept";
}

}  // namespace
}  // namespace tarn::natives
