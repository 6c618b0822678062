/*
 * Checks how world objects are measured against the viewers and filed into range bands: the
 * single-object tests, the sweep over shown nodes, the rebuilds of the view and activity lists,
 * and the object update in registration mode. The tests share the WorldBandsTest fixture, where
 * OneViewer or ActiveView sets up the viewers and NewBandObject makes the objects. A call into the
 * game code then leaves its result in band codes, node flags and world counters, which the test
 * reads back. The rebuilds work from the world's placed list, so objects have to be pushed there
 * first.
 */
#include "game/app/world_range_lists.h"

#include "game/app/time_stamp_table.h"
#include "game/app/world_list_entries.h"
#include "game/math/shapes.h"
#include "game/render/loaded_record.h"
#include "game/render/mesh_set.h"
#include "game/render/object_light_links.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/app/world_bands_fixture.h"

namespace tarn::app::test {
namespace {

using NodeFlags = render::RenderObjectFlags;

// The viewer reaches 10 here, so 5 is inside and 50 outside. The hidden state wins over a near
// position and the keep-shown state over a far one. Without a viewer the answer is 1 even at 50,
// so an empty viewer table must not be read as everything being out of range.
TEST_F(WorldBandsTest, ViewRangeTestCases) {
  struct Case {
    const char* name;
    uint32_t type;
    uint16_t state;
    float x;
    uint32_t viewers;  // 0: none
    bool owner_enabled;
    uint8_t expected;
  };
  const Case cases[] = {
      {"near", 0x8, 0, 5.0f, 1, true, 1},
      {"far", 0x8, 0, 50.0f, 1, true, 0},
      {"hidden", 0x8, State::kHidden, 5.0f, 1, true, 0},
      {"unplaced", 0x10000000, 0, 5.0f, 1, true, 0},
      {"disabled owner", 0x8, 0, 5.0f, 1, false, 0},
      {"keep shown", 0x8, State::kKeepShown, 50.0f, 1, true, 1},
      {"no viewer", 0x8, 0, 50.0f, 0, true, 1},
      {"effect tree", 0x20000, 0, 50.0f, 1, true, 1},
      {"parts far", 0x10000000, 0, 50.0f, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneViewer(10.0f, c.viewers);
    const uint32_t object = NewBandObject(c.type, c.state, c.x);
    // Writes the bare type word over whatever NewBandObject stored. The object stands at 5, inside
    // the reach of 10, so the expected 0 comes from its type bits and not from its distance.
    if (std::string_view(c.name) == "unplaced") Obj(object).type = c.type;
    // The bool is stored as the mesh set's count: true gives 1, false gives 0, and a count of 0
    // takes even a near object out of view.
    if (c.type & Bits::kRenderObject) At<render::MeshSet>(Node(object).mesh_set).count = c.owner_enabled;
    EXPECT_EQ(ObjectInViewRange(world_, object, Obj(object).render, 1.0f), c.expected);
  }
}

// A viewer is chosen by squared distance times inverse_range_squared, and the chosen viewer's own
// range then decides. At x 9 a range of 10 accepts and a range of 5 refuses, so the result tells
// which viewer was picked.
TEST_F(WorldBandsTest, ViewRangeUsesTheNearestWeightedViewerAndTheEarlierOnATie) {
  OneViewer(10.0f, 2);
  const uint32_t object = NewBandObject(Bits::kRenderObject, 0, 9.0f);
  // Viewer 1 at the same weighted distance but with a smaller range: viewer 0 decides.
  w().viewers[1] = w().viewers[0];
  // Only the range changes. The weight copied from viewer 0 stays, and that is what makes the tie;
  // picking viewer 1 would compare 81 with 25 and give 0.
  w().viewers[1].range = 5.0f;
  EXPECT_EQ(ObjectInViewRange(world_, object, Obj(object).render, 1.0f), 1);
  EXPECT_FLOAT_EQ(Node(object).view_distance_squared, 81.0f);
  // A lighter weight makes viewer 1 nearer.
  w().viewers[1].inverse_range_squared = 0.001f;
  // Viewer 1 now weighs in at 81 * 0.001 = 0.081 and is chosen. Its range of 5 does not reach 9,
  // so the answer is 0 although viewer 0 would still accept.
  EXPECT_EQ(ObjectInViewRange(world_, object, Obj(object).render, 1.0f), 0);
}

// An object with a box is measured to the nearest point of its box, the squared distance summed
// with fused multiply-adds; the size class of the object then scales it.
TEST_F(WorldBandsTest, ViewRangeMeasuresABoxedObjectWithTheBoxTest) {
  // The viewer moves away and the box stays put, so the differences are dx and 3 and the squared
  // distance is dx * dx + 9, about 10.0014.
  OneViewer(100.0f);
  const float dx = 0x1.002d5p+0f;  // dx * dx + 9 rounds differently when fused
  w().viewers[0].position[0] = -dx;
  w().viewers[0].position[1] = -3.0f;
  const uint32_t object = NewBandObject(Bits::kRenderObject | Bits::kBoundsBox);
  Obj(object).bounds = NewZeroed(sizeof(math::Aabb));  // the box is the origin
  EXPECT_EQ(ObjectInViewRange(world_, object, Obj(object).render, 1.0f), 1);
  // Compared exactly, because the difference from a separately rounded multiply and add is too
  // small for a tolerance to show.
  EXPECT_EQ(float(Node(object).view_distance_squared), 0x1.400b56p+3f);
  // Class 15 counts the distance for 1/256: a reach of 0.2 is then enough, of 0.19 not.
  Obj(object).byte9 = 15;
  // The last argument scales the viewer's range. The distance counts as 10.0014 / 256, about
  // 0.0391. A factor of 0.002 gives a reach of 0.2, squared 0.04, which covers it; 0.0019 gives
  // 0.19, squared 0.0361, which does not.
  EXPECT_EQ(ObjectInViewRange(world_, object, Obj(object).render, 0.002f), 1);
  EXPECT_EQ(ObjectInViewRange(world_, object, Obj(object).render, 0.0019f), 0);
}

// The shown sweep measures every node against the nearest active viewer by weight, and that
// viewer's range decides: an inactive slot is passed over even where it stands on the object.
TEST_F(WorldBandsTest, ShownSweepMeasuresEachNodeAgainstTheNearestActiveViewer) {
  OneViewer(10.0f, 3);
  ViewerRecord& inactive = w().viewers[0];
  // Range 0 is what makes the slot inactive. With its weight of 1 and its place at 40 it has a
  // weighted distance of 0 to the third object and would win there if it were counted.
  inactive.range = 0.0f;
  inactive.inverse_range_squared = 1.0f;
  inactive.position[0] = 40.0f;
  ViewerRecord& narrow = w().viewers[1];
  narrow.position[0] = 100.0f;
  narrow.range = 10.0f;
  narrow.inverse_range_squared = 1.0f / 100.0f;
  ViewerRecord& wide = w().viewers[2];
  wide.position[0] = -100.0f;
  wide.range = 20.0f;
  wide.inverse_range_squared = 1.0f / 400.0f;
  struct Case {
    float x;
    float distance_squared;  // to the nearest active viewer
    bool culled;             // beyond 1.25 times its range
  };
  // By weight, 95 is 5 from narrow: 25 / 100 = 0.25. The object at -80 is 20 from wide: 400 / 400
  // = 1, and 20 is under the cull limit of 1.25 * 20 = 25. The one at 40 has 3600 / 100 = 36 to
  // narrow against 19600 / 400 = 49 to wide, so narrow decides, and 60 is past its limit of 12.5.
  const Case cases[] = {{95.0f, 25.0f, false}, {-80.0f, 400.0f, false}, {40.0f, 3600.0f, true}};
  std::vector<uint32_t> objects;
  for (const Case& c : cases) {
    objects.push_back(NewBandObject(Bits::kRenderObject, 0, c.x));
    WorldInsertObject(world_, objects.back());
  }
  ViewShownSweep(world_, 100);
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(cases[i].x);
    EXPECT_EQ(float(Node(objects[i]).view_distance_squared), cases[i].distance_squared);
    EXPECT_EQ((Node(objects[i]).flags & NodeFlags::kCulled) != 0, cases[i].culled);
    // Culling shows in the flag alone here: the culled third node still has the top code, like the
    // other two.
    EXPECT_EQ(Code(objects[i], BandSet::kView), kBandCodeTop);
  }
  ExpectBandInvariant("measured");
}

// The distance argument sets the limit, not the viewer's range of 10: at 5 the object passes for 6
// and fails for 4. Standing right on the viewer still fails a distance of 0.
TEST_F(WorldBandsTest, ViewDistanceTestCases) {
  struct Case {
    const char* name;
    uint16_t state;
    float x;
    float distance;
    uint32_t slots;            // viewer 0 at the origin, range 10; 0: no viewer
    float inactive_viewer_x;   // viewer 1, range 0, stands here when slots is 2
    uint8_t expected;
  };
  const Case cases[] = {
      {"within", 0, 5.0f, 6.0f, 1, 0.0f, 1},
      {"beyond", 0, 5.0f, 4.0f, 1, 0.0f, 0},
      {"hidden", State::kHidden, 5.0f, 6.0f, 1, 0.0f, 0},
      {"no distance", 0, 0.0f, 0.0f, 1, 0.0f, 0},
      {"no viewer", 0, 50.0f, 1.0f, 0, 0.0f, 1},
      {"inactive viewer on the object", 0, 50.0f, 1.0f, 2, 50.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneViewer(10.0f, c.slots);
    // Matters in the two-slot case. There the distance of 0 to viewer 1 would pass the limit of 1,
    // while the 50 to viewer 0 fails it, so the expected 0 shows that the slot with range 0 was
    // passed over.
    w().viewers[1].position[0] = c.inactive_viewer_x;
    const uint32_t object = NewBandObject(0, c.state, c.x);
    EXPECT_EQ(WorldViewDistanceTest(world_, object, 0, c.distance, 0.0f, 0.0f), c.expected);
  }
}

// Activation clears the culled flag, asks for an attachment refresh and links lights from the
// world's light list. The two sources differ in their record's type alone, so a single link shows
// that the type selects.
TEST_F(WorldBandsTest, ShowingANodeThatTakesAttachmentsAttachesItToTheKindThreeSources) {
  const uint32_t carrier = NewBandObject(Bits::kRenderObject | Bits::kAttachable);
  Node(carrier).flags = NodeFlags::kHasAttachments | NodeFlags::kCulled;
  uint32_t records[2];
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t source = NewBandObject(Bits::kLoadedRecord);
    Obj(source).ext = NewZeroed(sizeof(objects::ObjectExtension));
    records[k] = NewZeroed(sizeof(render::LoadedRecord));
    At<render::LoadedRecord>(records[k]).type = k == 0 ? render::kPlacedLightType : 1;
    At<render::LoadedRecord>(records[k]).state = 1;
    At<render::LoadedRecord>(records[k]).flags = render::LightFlags::kLinkable;
    At<objects::ObjectExtension>(Obj(source).ext).loaded_record = records[k];
    ASSERT_TRUE(GrowVectorPush(WorldKindListAddress(world_, kKindListLights), source));
  }
  Node(carrier).light_mask = 0x1;
  ObjectNodeActivate(world_, carrier, Obj(carrier).render);
  EXPECT_EQ(calls_, (Calls{{"ObjectAttachmentsRefresh", {carrier, Obj(carrier).render, 0}}}));
  // Fatal, because the next check reads the first element of the link array, which needs at least
  // one link.
  ASSERT_EQ(Node(carrier).light_count, 1) << "only the kind-three source's light is linked";
  EXPECT_EQ(uint32_t(At<render::LightLink>(Node(carrier).lights).light), records[0]);
  core::HeapFreeLocked(Node(carrier).lights);
  EXPECT_FALSE(Node(carrier).flags & NodeFlags::kCulled);
}

// The codes follow from the distance against 10 times each band scale: 15 is past 10 but within
// 20, so band 0; 30 is within 40, so band 1; 500 fits neither and gets code 2. A held object is
// parked instead, and one without a view-side type is not filed and shows kNoBandIndex.
TEST_F(WorldBandsTest, RangeRebuildFilesPlacedObjectsByHoldAndRange) {
  ActiveView(10.0f);  // in range up to 10, band 0 up to 20, band 1 up to 40
  w().band_scales[0] = 2.0f;
  w().band_scales[1] = 4.0f;
  struct Case {
    const char* name;
    uint32_t type;
    uint16_t state;
    float x;
    uint8_t code;  // 0xFF: never listed
  };
  const Case cases[] = {
      {"in range", Bits::kRenderObject, 0, 5.0f, kBandCodeTop},
      {"held far away", Bits::kRenderObject, State::kHidden, 500.0f, kBandCodeParking},
      {"band 0", Bits::kRenderObject, 0, 15.0f, 0},
      {"band 1", Bits::kPartsObject, 0, 30.0f, 1},
      {"beyond both scales", Bits::kRenderObject, 0, 500.0f, 2},
      {"no view-side kind", 0, 0, 5.0f, 0xFF},
  };
  std::vector<uint32_t> objects;
  for (const Case& c : cases) {
    objects.push_back(NewBandObject(c.type, c.state, c.x));
    ASSERT_TRUE(GrowVectorPushPair(world_ + offsetof(WorldRecord, placed_list), objects.back(), c.type));
  }
  // The repeated entry carries type word 0. It must neither move the object from the top code nor
  // upset the band lists.
  ASSERT_TRUE(GrowVectorPushPair(world_ + offsetof(WorldRecord, placed_list), objects[0], 0));  // twice
  // The second round starts with objects that are already filed, and it has to end with the same
  // codes as the first.
  for (uint32_t round = 0; round < 2; ++round) {
    RangeListsRebuild(world_);
    for (size_t i = 0; i < objects.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      if (cases[i].code == 0xFF) {
        EXPECT_EQ(Obj(objects[i]).view_index, kNoBandIndex);
      } else {
        EXPECT_EQ(Code(objects[i], BandSet::kView), cases[i].code);
      }
    }
    ExpectBandInvariant("rebuilt");
  }
  EXPECT_EQ(Node(objects[1]).weight_scale, 0);
  EXPECT_EQ(Node(objects[0]).weight_scale, 255);
  EXPECT_FALSE(Node(objects[0]).flags & NodeFlags::kCulled);
}

// The array gets room for the untagged entries, 3 less 1 tagged = 2. Only the active object is
// queued, as the dormant one is parked, so the count of 1 stays below the capacity.
TEST_F(WorldBandsTest, UpdateRebuildActivatesThePlacedObjectsAndSizesTheDeferredArray) {
  const uint32_t active = NewBandObject(Bits::kBoundsBox);
  const uint32_t dormant = NewBandObject(Bits::kBoundsBox, State::kDormant);
  const uint32_t placed = world_ + offsetof(WorldRecord, placed_list);
  ASSERT_TRUE(GrowVectorPushPair(placed, active, 0));
  ASSERT_TRUE(GrowVectorPushPair(placed, dormant, 0));
  ASSERT_TRUE(GrowVectorPushPair(placed, 0x7001, 0));  // vacated
  // Set by hand to match the tagged word pushed above, as the capacity is worked out from this
  // count and not from the entries found.
  w().placed_list.tagged_count = 1;
  UpdateListsRebuild(world_, 0);
  EXPECT_EQ(Code(active, BandSet::kActivity), kBandCodeTop);
  EXPECT_EQ(Code(dormant, BandSet::kActivity), kBandCodeParking);
  EXPECT_EQ(uint32_t(w().deferred_activation_capacity), 2u);
  EXPECT_EQ(uint32_t(w().deferred_activation_count), 1u);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(w().deferred_activations)), active);
  ExpectBandInvariant("first");
  // A rebuild starts the deferred array over, so the count is 1 again and not 2.
  UpdateListsRebuild(world_, 0);
  EXPECT_EQ(uint32_t(w().deferred_activation_count), 1u);
  EXPECT_EQ(CallCount("UpdateManagerAdd"), 0u);
  ExpectBandInvariant("second");
}

// The first record is the outer section at level 0, and the others lie one level inside it.
// Without sources the worker path runs and adds one section: 5 records against 4.
TEST_F(WorldBandsTest, UpdateRebuildTimesItsStepsInNestedSections) {
  const uint32_t table = NewZeroed(sizeof(TimeStampTable));
  for (const int32_t sources : {0, 1}) {
    SCOPED_TRACE(sources);
    orvix::console::GuestMemset(table, 0, sizeof(TimeStampTable));
    w().source_count = sources;
    UpdateListsRebuild(world_, table);
    const TimeStampTable& t = At<TimeStampTable>(table);
    EXPECT_EQ(uint32_t(t.level), 0u) << "the outer section ascends again";
    ASSERT_EQ(uint32_t(t.count), sources == 0 ? 5u : 4u) << "the worker section only on the worker path";
    EXPECT_EQ(uint32_t(t.records[0].level), 0u);
    for (uint32_t i = 1; i < t.count; ++i) {
      EXPECT_EQ(uint32_t(t.records[i].level), 1u);
      EXPECT_NE(t.records[i].id, t.records[0].id);
    }
  }
}

// Three objects separate the two conditions: registered is on the list and has kLocalBox, unmarked
// is on the list without it, and active has it but is not on the list.
TEST_F(WorldBandsTest, InRegistrationModeOnlyTheMarkedRegisteredObjectsAreUpdated) {
  w().registration_mode = 1;
  const uint32_t registered = NewBandObject(Bits::kLocalBox);
  const uint32_t unmarked = NewBandObject(Bits::kBoundsBox);
  const uint32_t active = NewBandObject(Bits::kLocalBox);
  for (const uint32_t object : {registered, unmarked, active}) {
    // All three get bounds, so a missing kBoxWritten cannot be put down to there being no box to
    // write.
    Obj(object).bounds = NewZeroed(sizeof(objects::ObjectBounds));
  }
  ASSERT_TRUE(GrowVectorPushPair(world_ + offsetof(WorldRecord, registration_list), registered, 0));
  ASSERT_TRUE(GrowVectorPushPair(world_ + offsetof(WorldRecord, registration_list), unmarked, 0));
  BandFile(world_, BandSet::kActivity, active, 0);
  Obj(active).count = 2;
  WorldObjectsUpdate();
  EXPECT_TRUE(Obj(registered).box_written & objects::kBoxWritten);
  EXPECT_FALSE(Obj(unmarked).box_written & objects::kBoxWritten);
  EXPECT_FALSE(Obj(active).box_written & objects::kBoxWritten);
  EXPECT_EQ(Code(active, BandSet::kActivity), 0) << "no sweep runs";
}

// One entry less one tagged leaves a capacity of 0, a size the rebuild has to accept while passing
// over the vacated word.
TEST_F(WorldBandsTest, UpdateRebuildOverOnlyVacatedSlotsMakesAnEmptyArray) {
  const uint32_t placed = world_ + offsetof(WorldRecord, placed_list);
  ASSERT_TRUE(GrowVectorPushPair(placed, 0x7001, 0));
  w().placed_list.tagged_count = 1;
  UpdateListsRebuild(world_, 0);
  EXPECT_EQ(uint32_t(w().deferred_activation_capacity), 0u);
  EXPECT_EQ(uint32_t(w().deferred_activation_count), 0u);
}

}  // namespace
}  // namespace tarn::app::test
