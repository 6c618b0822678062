// The bounds manager: insertion and its pair bits, the per-frame sort, removal, the maintenance
// compaction, growth and its limits, the collector's mark; over random motion of up to thousands
// of boxes, some of them not finite for a while, the pairs it finds overlapping equal a
// brute-force test of the boxes.
#include "game/objects/bounds_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/objects/game_object.h"
#include "game/objects/object_links.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"
#include "tests/support/heap_fixture.h"

namespace tarn::objects {
namespace {

struct Box {
  float min[3];
  float max[3];
};

class BoundsManagerTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    manager_ = BoundsManagerCreate(kBoundsGrowthFactor);
    ASSERT_NE(manager_, 0u);
  }

  BoundsManager& M() { return At<BoundsManager>(*g_bounds_manager); }

  // A taking-part object with a world box; with links, an extension whose list has 8 slots.
  uint32_t NewObject(const Box& box, uint32_t extra_type = 0) {
    const uint32_t object = core::NewLockedZeroed(sizeof(GameObject));
    GameObject& o = At<GameObject>(object);
    o.type = ObjectTypeBits::kBoundsBox | extra_type;
    o.flags8 = ObjectFlagBits::kBoundsEligible;
    const uint32_t bounds = core::NewLockedZeroed(kBoundsBoxBytes);
    At<GameObject>(object).bounds = bounds;
    SetBox(object, box);
    const uint32_t ext = core::NewLockedZeroed(sizeof(ObjectExtension));
    const uint32_t array = core::NewLockedZeroed(4 * kObjectLinksInitialCapacity);
    At<ObjectExtension>(ext).object_array = array;
    At<ObjectExtension>(ext).object_capacity = kObjectLinksInitialCapacity;
    At<GameObject>(object).ext = ext;
    return object;
  }
  void SetBox(uint32_t object, const Box& box) {
    ObjectBounds& b = At<ObjectBounds>(At<GameObject>(object).bounds);
    b.world.min = {box.min[0], box.min[1], box.min[2]};
    b.world.max = {box.max[0], box.max[1], box.max[2]};
  }
  uint32_t Insert(const Box& box, uint32_t extra_type = 0) {
    const uint32_t object = NewObject(box, extra_type);
    BoundsManagerInsert(*g_bounds_manager, object, 0);
    return object;
  }
  uint32_t SlotOf(uint32_t object) {
    for (uint32_t i = 0; i < M().object_slots; ++i) {
      if (At<be<uint32_t>>(M().objects + 4 * i) == object) return i;
    }
    return ~0u;
  }
  uint32_t Pair(uint32_t a, uint32_t b) { return BoundsPairState(*g_bounds_manager, SlotOf(a), SlotOf(b)); }
  uint32_t Remove(uint32_t object) { return BoundsManagerRemove(*g_bounds_manager, object, M().object_slots); }

  std::vector<uint32_t> Links(uint32_t object) {
    const ObjectExtension& e = At<ObjectExtension>(At<GameObject>(object).ext);
    std::vector<uint32_t> links;
    for (uint32_t i = 0; i < e.object_count; ++i) links.push_back(At<be<uint32_t>>(e.object_array + 4 * i));
    return links;
  }
  std::vector<uint32_t> Handles(uint32_t axis) {
    std::vector<uint32_t> handles;
    for (uint32_t k = 0; k < M().endpoint_count; ++k) {
      handles.push_back(At<BoundsEndpoint>(M().axes[axis] + 8 * k).handle);
    }
    return handles;
  }
  // Every axis array in order over its live entries.
  void ExpectSorted() {
    for (uint32_t axis = 0; axis < kBoundsAxisCount; ++axis) {
      float last = -INFINITY;
      for (uint32_t k = 0; k < M().endpoint_count; ++k) {
        const BoundsEndpoint& e = At<BoundsEndpoint>(M().axes[axis] + 8 * k);
        if (e.handle == kBoundsHole) continue;
        EXPECT_LE(last, float(e.coordinate)) << "axis " << axis << " entry " << k;
        last = e.coordinate;
      }
    }
  }

  uint32_t manager_ = 0;
};

constexpr Box kUnit{{0, 0, 0}, {1, 1, 1}};
// A link wanted by both sides: render-list objects that carry loaded records.
constexpr uint32_t kLinking = kObjectLinksBit;

TEST_F(BoundsManagerTest, StartsEmptyAndFirstGrowsTo256SlotsAndA16384ByteMatrix) {
  EXPECT_EQ(M().lowest_free, kBoundsNoFreeSlot);
  EXPECT_EQ(M().epoch, kBoundsInitialEpoch);
  EXPECT_EQ(float(M().growth_factor), kBoundsGrowthFactor);
  EXPECT_EQ(M().object_capacity, 0);
  Insert(kUnit);
  EXPECT_EQ(M().object_capacity, 256);
  EXPECT_EQ(M().list_capacity, 256);
  EXPECT_EQ(M().pair_bits_size, 16384u);  // 3 x 256 x 255 / 16 = 12240, raised
  EXPECT_EQ(M().object_slots, 1);
  EXPECT_EQ(M().endpoint_count, 2);
  EXPECT_EQ(Handles(0), (std::vector<uint32_t>{0, 1}));
}

TEST_F(BoundsManagerTest, InsertionSetsTheAxisBitOfTouchingBoxesOnlyWhenTheNewMaximumMeetsAMinimum) {
  struct Case {
    float min, max;  // the new box on x; y and z overlap the unit box
    uint32_t pair;
    const char* name;
  } cases[] = {
      {1, 2, 6, "new minimum at the old maximum"},
      {-1, 0, 7, "new maximum at the old minimum"},
      {0.5f, 2, 7, "overlapping"},
      {0.25f, 0.75f, 7, "inside"},
      {-1, 2, 7, "around"},
      {2, 3, 6, "apart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t a = Insert(kUnit);
    const uint32_t b = Insert({{c.min, 0.5f, 0.5f}, {c.max, 2, 2}});
    EXPECT_EQ(Pair(a, b), c.pair);
    ExpectSorted();
    Remove(a);
    Remove(b);
  }
}

TEST_F(BoundsManagerTest, OverlapsFoundOnInsertionLinkBothSidesOnce) {
  const uint32_t a = Insert(kUnit, kLinking | ObjectTypeBits::kAreaQuery);
  const uint32_t b = Insert({{0.5f, 0.5f, 0.5f}, {2, 2, 2}}, kLinking | ObjectTypeBits::kAreaQuery);
  // Neither wants the other by the link rules: the pair is set, the lists stay empty.
  EXPECT_EQ(Pair(a, b), kBoundsFullPair);
  EXPECT_TRUE(Links(a).empty());
  const uint32_t lit = ObjectTypeBits::kRenderObject | ObjectTypeBits::kAttachable | ObjectTypeBits::kLoadedRecord;
  const uint32_t c = NewObject({{0.5f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.6f}}, kLinking | lit);
  const uint32_t d = NewObject({{0.55f, 0.55f, 0.55f}, {3, 3, 3}}, kLinking | lit);
  for (const uint32_t o : {c, d}) At<GameObject>(o).render = core::NewLockedZeroed(sizeof(render::RenderObject));
  BoundsManagerInsert(*g_bounds_manager, c, 0);
  BoundsManagerInsert(*g_bounds_manager, d, 0);
  EXPECT_EQ(Links(c), (std::vector<uint32_t>{d}));  // a and b carry no loaded record
  EXPECT_EQ(Links(d), (std::vector<uint32_t>{c}));
}

TEST_F(BoundsManagerTest, ObjectsThatDoNotTakePartAreLeftOut) {
  const uint32_t kept_out = NewObject(kUnit);
  At<GameObject>(kept_out).state = ObjectStateBits::kUnbounded;
  BoundsManagerInsert(*g_bounds_manager, kept_out, 0);
  const uint32_t boxless = NewObject(kUnit);
  At<GameObject>(boxless).type = 0;
  BoundsManagerInsert(*g_bounds_manager, boxless, 0);
  EXPECT_EQ(M().object_slots, 0);
  EXPECT_EQ(M().endpoint_count, 0);
}

TEST_F(BoundsManagerTest, TheSortTogglesPairsAsBoxesCrossAndEqualCoordinatesNeverCross) {
  const uint32_t a = Insert(kUnit, kLinking);
  const uint32_t b = Insert({{2, 0, 0}, {3, 1, 1}}, kLinking);
  TripleListFrameTick();
  EXPECT_EQ(Pair(a, b), 6u);
  const std::vector<uint32_t> before = Handles(0);
  SetBox(b, {{1, 0, 0}, {2, 1, 1}});  // touches: b's minimum equals a's maximum and stays after it
  TripleListFrameTick();
  EXPECT_EQ(Handles(0), before);
  EXPECT_EQ(Pair(a, b), 6u);
  SetBox(b, {{0.5f, 0, 0}, {2, 1, 1}});
  TripleListFrameTick();
  EXPECT_EQ(Pair(a, b), kBoundsFullPair);
  SetBox(b, {{-5, 0, 0}, {-4, 1, 1}});  // jumps past a entirely in one frame
  TripleListFrameTick();
  EXPECT_EQ(Pair(a, b), 6u);
  ExpectSorted();
}

TEST_F(BoundsManagerTest, AMovingEndpointPassesOverHolesWhichKeepTheirPlaces) {
  const uint32_t a = Insert(kUnit);
  const uint32_t gone = Insert({{2, 0, 0}, {3, 1, 1}});
  const uint32_t b = Insert({{4, 0, 0}, {5, 1, 1}});
  ASSERT_EQ(Remove(gone), 1u);
  const uint32_t gone_slot = 1;
  std::vector<uint32_t> x = Handles(0);
  EXPECT_EQ(x, (std::vector<uint32_t>{0, 1, kBoundsHole, kBoundsHole, 4, 5}));
  SetBox(b, {{0.5f, 0, 0}, {5, 1, 1}});
  TripleListFrameTick();
  // a's maximum takes the place b's minimum left; the holes stay at their indices.
  EXPECT_EQ(Handles(0), (std::vector<uint32_t>{0, 4, kBoundsHole, kBoundsHole, 1, 5}));
  EXPECT_EQ(Pair(a, b), kBoundsFullPair);
  EXPECT_EQ(BoundsPairState(*g_bounds_manager, gone_slot, 0), 0u);
  // A new object takes the freed slot and finds its overlaps past the holes.
  const uint32_t c = Insert({{0.9f, 0, 0}, {1.5f, 1, 1}});
  EXPECT_EQ(SlotOf(c), gone_slot);
  EXPECT_EQ(M().lowest_free, kBoundsNoFreeSlot);
  EXPECT_EQ(Pair(a, c), kBoundsFullPair);
  EXPECT_EQ(Pair(b, c), kBoundsFullPair);
  ExpectSorted();
}

TEST_F(BoundsManagerTest, AnInsertAfterLeadingHolesLandsAfterTheSmallerLiveEndpoints) {
  const uint32_t first = Insert({{0, 0, 0}, {0.5f, 1, 1}});
  const uint32_t second = Insert({{1, 0, 0}, {1.5f, 1, 1}});
  const uint32_t b = Insert({{3, 0, 0}, {3.5f, 1, 1}});
  Remove(first);
  Remove(second);
  const uint32_t c = Insert({{6, 0, 0}, {7, 1, 1}});
  ExpectSorted();
  EXPECT_EQ(Pair(b, c), 6u);
  TripleListFrameTick();  // nothing moved: nothing crosses
  EXPECT_EQ(Pair(b, c), 6u);
  ExpectSorted();
}

TEST_F(BoundsManagerTest, RemovalUnlinksOnlyPartnersThatKeepLinks) {
  const uint32_t lit = ObjectTypeBits::kRenderObject | ObjectTypeBits::kAttachable | ObjectTypeBits::kLoadedRecord;
  const uint32_t a = NewObject(kUnit, kLinking | lit);
  const uint32_t b = NewObject(kUnit, lit);  // keeps no list: lacks the links bit
  for (const uint32_t o : {a, b}) At<GameObject>(o).render = core::NewLockedZeroed(sizeof(render::RenderObject));
  BoundsManagerInsert(*g_bounds_manager, a, 0);
  BoundsManagerInsert(*g_bounds_manager, b, 0);
  // b's list is never written through the manager; plant a's address in it to see it stay.
  At<ObjectExtension>(At<GameObject>(b).ext).object_count = 1;
  At<be<uint32_t>>(At<ObjectExtension>(At<GameObject>(b).ext).object_array) = a;
  EXPECT_EQ(Links(a), (std::vector<uint32_t>{b}));
  const uint32_t slot_b = SlotOf(b);
  ASSERT_EQ(Remove(a), 1u);
  EXPECT_EQ(BoundsPairState(*g_bounds_manager, 0, slot_b), 0u);
  EXPECT_EQ(Links(b), (std::vector<uint32_t>{a}));
  EXPECT_TRUE(Links(a).empty());  // its own list is cleared
  EXPECT_EQ(M().removals, 1);
  EXPECT_EQ(M().lowest_free, 0);
}

TEST_F(BoundsManagerTest, RemovingAnAbsentOrKeptOutObjectChangesNothing) {
  const uint32_t a = Insert(kUnit);
  const uint32_t outsider = NewObject(kUnit);
  EXPECT_EQ(Remove(outsider), 0u);
  At<GameObject>(a).state = ObjectStateBits::kUnbounded;
  EXPECT_EQ(Remove(a), 0u);
  EXPECT_EQ(M().removals, 0);
  EXPECT_EQ(SlotOf(a), 0u);
  EXPECT_EQ(Handles(0), (std::vector<uint32_t>{0, 1}));
}

TEST_F(BoundsManagerTest, TheMaintenanceCheckRunsEvery200TicksAndCompactsAfterElevenRemovals) {
  std::vector<uint32_t> objects;
  for (int i = 0; i < 20; ++i) objects.push_back(Insert({{float(i), 0, 0}, {i + 0.5f, 1, 1}}));
  M().frame_counter = 199;
  TripleListFrameTick();
  EXPECT_EQ(M().frame_counter, 200);
  TripleListFrameTick();
  EXPECT_EQ(M().frame_counter, 1);
  for (int i = 0; i < 10; ++i) Remove(objects[2 * i]);
  M().frame_counter = 200;
  TripleListFrameTick();  // ten removals: nothing compacted
  EXPECT_EQ(M().endpoint_count, 40);
  EXPECT_EQ(M().epoch, kBoundsInitialEpoch);
  Remove(objects[1]);
  for (int i = 0; i < 199; ++i) TripleListFrameTick();
  EXPECT_EQ(M().endpoint_count, 40);  // not before the check
  TripleListFrameTick();
  EXPECT_EQ(M().frame_counter, 1);
  EXPECT_EQ(M().endpoint_count, 18);
  EXPECT_EQ(M().removals, 0);
  EXPECT_EQ(M().epoch, 0);  // advanced, then cleared by the slot rebuild
  EXPECT_EQ(M().object_slots, 9);
  EXPECT_EQ(M().object_capacity, 16);
  EXPECT_EQ(M().lowest_free, kBoundsNoFreeSlot);
  // The survivors, renumbered in order, keep their endpoints in order.
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(SlotOf(objects[3 + 2 * i]), i);
    expected.push_back(2 * i);
    expected.push_back(2 * i + 1);
  }
  EXPECT_EQ(Handles(0), expected);
  EXPECT_EQ(M().list_capacity, 32);
}

TEST_F(BoundsManagerTest, TheRebuildKeepsPairBitsAcrossTheRenumbering) {
  std::vector<uint32_t> objects;
  for (int i = 0; i < 30; ++i) objects.push_back(Insert({{i * 0.5f, 0, 0}, {i * 0.5f + 1.2f, 1, 1}}));
  for (int i = 0; i < 12; ++i) Remove(objects[i * 2 + 1]);
  M().frame_counter = 200;
  TripleListFrameTick();
  ASSERT_EQ(M().object_slots, 18);
  std::vector<uint32_t> live;
  for (int i = 0; i < 30; ++i) {
    if (i % 2 == 0 || i >= 24) live.push_back(objects[i]);
  }
  for (size_t i = 0; i < live.size(); ++i) {
    for (size_t j = i + 1; j < live.size(); ++j) {
      const float a = float(At<ObjectBounds>(At<GameObject>(live[i]).bounds).world.min.x);
      const float b = float(At<ObjectBounds>(At<GameObject>(live[j]).bounds).world.min.x);
      const bool overlap = std::fabs(a - b) < 1.2f;
      EXPECT_EQ(Pair(live[i], live[j]), overlap ? kBoundsFullPair : 6u) << i << " " << j;
    }
  }
}

TEST_F(BoundsManagerTest, TheRebuildRenumbersOnlyWhenMoreThanAFiftiethOfTheSlotsAreFree) {
  struct Case {
    int freed;
    uint16_t slots_after;
  } cases[] = {{3, 125}, {2, 128}};  // 3 x 50 = 150 > 128; 2 x 50 = 100 <= 128
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freed);
    std::vector<uint32_t> objects;
    for (int i = 0; i < 128; ++i) objects.push_back(Insert({{float(i), 0, 0}, {i + 0.5f, 1, 1}}));
    BoundsObjectsCompact(*g_bounds_manager);  // 128 objects in 256 slots: down to 128
    ASSERT_EQ(M().object_capacity, 128);
    for (int i = 0; i < c.freed; ++i) Remove(objects[10 * i]);
    BoundsEndpointsCompact(*g_bounds_manager);
    M().epoch = 9;
    BoundsObjectsCompact(*g_bounds_manager);
    EXPECT_EQ(M().object_slots, c.slots_after);
    EXPECT_EQ(M().object_capacity, 128);
    EXPECT_EQ(M().epoch, 0);
    ExpectSorted();
    for (const uint32_t o : objects) Remove(o);
    BoundsEndpointsCompact(*g_bounds_manager);
    BoundsObjectsCompact(*g_bounds_manager);
  }
}

TEST_F(BoundsManagerTest, AnEmptiedManagerKeepsItsStorageAndItsSizesTogether) {
  std::vector<uint32_t> objects;
  for (int i = 0; i < 12; ++i) objects.push_back(Insert(kUnit));
  for (const uint32_t o : objects) Remove(o);
  M().frame_counter = 200;
  TripleListFrameTick();
  EXPECT_EQ(M().object_slots, 0);
  EXPECT_EQ(M().endpoint_count, 0);
  EXPECT_EQ(M().pair_bits_size, 16384u);
  EXPECT_EQ(M().object_capacity, 256);
  // Fill past the capacity: the pairs made before the growth survive it.
  std::vector<uint32_t> again;
  for (int i = 0; i < 257; ++i) again.push_back(Insert(kUnit));
  EXPECT_EQ(M().object_capacity, 512);
  EXPECT_EQ(Pair(again[0], again[1]), kBoundsFullPair);
  EXPECT_EQ(Pair(again[255], again[256]), kBoundsFullPair);
}

TEST_F(BoundsManagerTest, GrowthStopsAtTheSlotLimitAndRefusesFurtherObjects) {
  // A factor that would take the table past the 16-bit range saturates at the slot limit.
  M().growth_factor = 1000.0f;
  Insert(kUnit);
  Insert(kUnit);
  EXPECT_EQ(M().object_capacity, 256);
  for (int i = 2; i < 256; ++i) Insert({{float(i), 0, 0}, {float(i), 0, 0}});
  Insert({{-9, 0, 0}, {-8, 0, 0}});
  EXPECT_EQ(M().object_capacity, kBoundsMaxSlots);
  EXPECT_LE(M().pair_bits_size, kBoundsPairBitsLimit);
  // A table full at the limit refuses: nothing is written.
  const uint16_t slots = M().object_slots;
  M().object_slots = M().object_capacity;
  const uint16_t endpoints = M().endpoint_count;
  const uint32_t refused = NewObject(kUnit);
  BoundsManagerInsert(*g_bounds_manager, refused, 0);
  EXPECT_EQ(M().endpoint_count, endpoints);
  EXPECT_EQ(M().object_capacity, kBoundsMaxSlots);
  M().object_slots = slots;
  EXPECT_EQ(SlotOf(refused), ~0u);
}

TEST_F(BoundsManagerTest, AFactorThatCannotGrowTheTableRefusesTheObject) {
  for (const float factor : {1.0f, 0.5f, NAN}) {
    SCOPED_TRACE(factor);
    Remove(Insert(kUnit));  // the first 256 slots come whatever the factor
    M().growth_factor = factor;
    M().object_slots = M().object_capacity;
    M().lowest_free = kBoundsNoFreeSlot;
    const uint16_t endpoints = M().endpoint_count;
    const uint32_t refused = Insert(kUnit);
    EXPECT_EQ(M().object_capacity, 256);
    EXPECT_EQ(M().endpoint_count, endpoints);
    EXPECT_EQ(SlotOf(refused), ~0u);
    M().object_slots = 1;
  }
}

TEST_F(BoundsManagerTest, AnInvertedBoxChangesNoBitWhenItsEndpointsCross) {
  const uint32_t a = Insert(kUnit);
  const uint32_t b = Insert({{0.5f, 0.5f, 0.5f}, {0.7f, 2, 2}});
  ASSERT_EQ(Pair(a, b), kBoundsFullPair);
  SetBox(b, {{0.75f, 0.5f, 0.5f}, {0.6f, 2, 2}});  // b's maximum passes below its minimum
  TripleListFrameTick();
  EXPECT_EQ(Pair(a, b), kBoundsFullPair);
  ExpectSorted();
}

// Motion of many boxes, some of which stop being finite for a while: by a coordinate of the box
// written as NaN or an infinity (a box from another source), or by the position its box moves
// with (the object update's path). The manager sees each box at its last finite coordinates.
struct MotionCase {
  const char* name;
  uint32_t seed;
  uint32_t bodies;
  uint32_t frames;
  float space;               // the cube the centres keep to
  uint32_t churn;            // one body leaves and one comes every this many frames; 0 for none
  float not_finite_rate;     // the chance a moving body starts a spell of coordinates not finite
  bool placed_share;         // every other body takes its box from its position and local box
  bool one_stuck_nan;        // body 0 stands still and its minimum x is NaN from frame 10 on
};

TEST_F(BoundsManagerTest, OverManyFramesOfMotionThePairsAndLinksEqualABruteForceTest) {
  const MotionCase cases[] = {
      {"60 boxes that come and go", 107, 60, 600, 40, 7, 0.0f, false, false},
      {"200 boxes, one of them with a NaN minimum", 211, 200, 300, 60, 0, 0.0f, false, true},
      {"3,000 boxes that come and go, some not finite for a while", 307, 3000, 150, 150, 5, 0.002f, true, false},
  };
  const uint32_t lit = ObjectTypeBits::kRenderObject | ObjectTypeBits::kAttachable | ObjectTypeBits::kLoadedRecord;
  const float not_finite[] = {NAN, INFINITY, -INFINITY};
  for (const MotionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(BoundsManagerCreate(kBoundsGrowthFactor), 0u);
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<float> place(0.0f, c.space), size(0.5f, 4.0f), step(-0.6f, 0.6f);
    std::uniform_real_distribution<float> chance(0.0f, 1.0f);
    struct Body {
      uint32_t object;
      bool placed;     // its box follows its position through the object update
      float centre[3], half[3], velocity[3];
      uint32_t spell;  // frames left with coordinates not finite; ~0u for ever
      uint32_t mask;   // which of the six box coordinates (or three position ones) are not finite
      float seen[6];   // what the manager holds: the last finite coordinates
    };
    std::vector<Body> bodies;
    // The box the body writes this frame (six floats), and the manager's view of it.
    auto write = [&](Body& b, bool inserted) {
      float box[6];
      for (int k = 0; k < 3; ++k) {
        box[k] = b.centre[k] - b.half[k];
        box[3 + k] = b.centre[k] + b.half[k];
      }
      if (b.placed) {
        float p[3] = {b.centre[0], b.centre[1], b.centre[2]};
        for (int k = 0; k < 3; ++k)
          if (b.spell != 0 && (b.mask & (1u << k))) p[k] = not_finite[random() % 3];
        math::Store(At<math::Vec3>(At<GameObject>(b.object).transform), {p[0], p[1], p[2]});
        GameObjectUpdate(b.object, 0.0f);
        if (b.spell == 0) std::copy(box, box + 6, b.seen);  // else its box stays as it was
        return;
      }
      for (int k = 0; k < 6; ++k)
        if (b.spell != 0 && (b.mask & (1u << k))) box[k] = not_finite[random() % 3];
      SetBox(b.object, {{box[0], box[1], box[2]}, {box[3], box[4], box[5]}});
      for (int k = 0; k < 6; ++k)
        if (std::isfinite(box[k])) b.seen[k] = box[k];
      if (!inserted) return;
      for (int k = 0; k < 3; ++k) {  // a new box's ends that are not finite: the other end's, or the lowest float
        float& low = b.seen[k];
        float& high = b.seen[3 + k];
        if (!std::isfinite(box[k])) low = std::isfinite(box[3 + k]) ? box[3 + k] : std::numeric_limits<float>::lowest();
        if (!std::isfinite(box[3 + k])) high = low;
      }
    };
    auto add = [&](bool placed) {
      Body b{};
      b.placed = placed;
      for (int k = 0; k < 3; ++k) {
        b.centre[k] = place(random);
        b.half[k] = size(random);
        b.velocity[k] = step(random);
      }
      b.object = NewObject({}, kLinking | lit);
      GameObject& o = At<GameObject>(b.object);
      o.render = core::NewLockedZeroed(sizeof(render::RenderObject));
      if (placed) {
        o.type = o.type | ObjectTypeBits::kPlaced | ObjectTypeBits::kLocalBox;
        o.transform = core::NewLockedZeroed(sizeof(math::Vec3));
        o.bounds = core::NewLockedZeroed(kLocalBoxBoundsBytes);
        ObjectBounds& bounds = At<ObjectBounds>(o.bounds);
        bounds.local.min = {-b.half[0], -b.half[1], -b.half[2]};
        bounds.local.max = {b.half[0], b.half[1], b.half[2]};
      }
      // Some come with a box that is not finite yet.
      if (c.not_finite_rate > 0 && chance(random) < 0.2f) {
        b.spell = 1 + random() % 20;
        b.mask = 1 + random() % (placed ? 7 : 63);
      }
      write(b, true);
      BoundsManagerInsert(*g_bounds_manager, b.object, 0);
      bodies.push_back(b);
    };
    for (uint32_t i = 0; i < c.bodies; ++i) add(c.placed_share && i % 2 == 1);
    if (c.one_stuck_nan) std::fill(std::begin(bodies[0].velocity), std::end(bodies[0].velocity), 0.0f);

    for (uint32_t frame = 0; frame < c.frames; ++frame) {
      if (c.one_stuck_nan && frame == 10) {
        bodies[0].spell = ~0u;
        bodies[0].mask = 1;
      }
      for (Body& b : bodies) {
        if (b.spell == 0 && c.not_finite_rate > 0 && chance(random) < c.not_finite_rate) {
          b.spell = 1 + random() % 30;
          b.mask = 1 + random() % (b.placed ? 7 : 63);
        }
        if (b.spell == 0) {  // a box that is not finite stands still, so its last finite box is whole
          for (int k = 0; k < 3; ++k) {
            b.centre[k] += b.velocity[k];
            if (b.centre[k] < 0 || b.centre[k] > c.space) b.velocity[k] = -b.velocity[k];
          }
        }
        write(b, false);
        if (b.spell != 0 && b.spell != ~0u) --b.spell;
      }
      if (c.churn != 0 && frame % c.churn == c.churn / 2) {  // so holes, slot reuse and compactions happen
        const size_t victim = 1 + random() % (bodies.size() - 1);
        const bool placed = bodies[victim].placed;
        ASSERT_EQ(Remove(bodies[victim].object), 1u);
        bodies.erase(bodies.begin() + long(victim));
        add(placed);
      }
      TripleListFrameTick();
      if (frame % 50 != 49) continue;
      SCOPED_TRACE(frame);
      ExpectSorted();
      std::unordered_map<uint32_t, uint32_t> slot_of;
      for (uint32_t i = 0; i < M().object_slots; ++i) slot_of[At<be<uint32_t>>(M().objects + 4 * i)] = i;
      std::vector<uint32_t> slots;
      for (const Body& b : bodies) slots.push_back(slot_of.at(b.object));
      uint32_t false_overlaps = 0, missed = 0, wrong_links = 0, overlaps = 0;
      for (size_t i = 0; i < bodies.size(); ++i) {
        std::vector<uint32_t> links = Links(bodies[i].object);
        std::sort(links.begin(), links.end());
        std::vector<uint32_t> expected;
        const float* p = bodies[i].seen;
        for (size_t j = 0; j < bodies.size(); ++j) {
          if (i == j) continue;
          const float* q = bodies[j].seen;
          bool overlap = true;
          for (int k = 0; k < 3; ++k) overlap = overlap && p[k] < q[3 + k] && q[k] < p[3 + k];
          const bool found = BoundsPairState(*g_bounds_manager, slots[i], slots[j]) == kBoundsFullPair;
          false_overlaps += found && !overlap;
          missed += overlap && !found;
          overlaps += overlap;
          if (overlap) expected.push_back(bodies[j].object);
        }
        std::sort(expected.begin(), expected.end());
        wrong_links += links != expected;
      }
      EXPECT_EQ(false_overlaps, 0u);
      EXPECT_EQ(missed, 0u) << "of " << overlaps / 2 << " overlapping pairs";
      EXPECT_EQ(wrong_links, 0u);
      EXPECT_GT(overlaps, 0u);
    }
    if (c.churn != 0) {
      EXPECT_GT(M().epoch + M().removals, 0);
    }
  }
}

TEST_F(BoundsManagerTest, TheCollectorRelocatesTheManagerAndItsArrays) {
  uint32_t gap = 0;
  {
    core::HeapLockScope lock;
    gap = core::HeapNew(4096);
  }
  // A new manager after the gap, so that it and everything it holds move down.
  const uint32_t manager = BoundsManagerCreate(kBoundsGrowthFactor);
  const uint32_t a = Insert(kUnit);
  const uint32_t b = Insert({{0.5f, 0.5f, 0.5f}, {2, 2, 2}});
  M().block24 = core::NewLockedZeroed(16);
  const uint32_t before_manager = manager;
  const uint32_t before_objects = M().objects;
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  // The objects are reached by their own holders.
  AddRoot(a, test::FieldKind::kWord);
  AddRoot(b, test::FieldKind::kWord);
  SetRoots([&] {
    GcRelocateBoundsManagerRoot();
    MarkRootArray();
  });
  core::GcCollect();
  EXPECT_LT(*g_bounds_manager, before_manager);
  EXPECT_LT(M().objects, before_objects);
  const uint32_t moved_a = Root(0), moved_b = Root(1);
  EXPECT_EQ(At<be<uint32_t>>(M().objects), moved_a);
  EXPECT_EQ(At<be<uint32_t>>(M().objects + 4), moved_b);
  test::HeapWalk walk;
  EXPECT_TRUE(test::CheckHeapInvariants(&walk));
  for (const uint32_t block : {uint32_t(M().axes[0]), uint32_t(M().axes[1]), uint32_t(M().axes[2]),
                               uint32_t(M().object_bytes), uint32_t(M().pair_bits), uint32_t(M().block24)}) {
    const test::WalkedBlock* found = walk.Find(core::BlockOfPayload(block));
    EXPECT_TRUE(found != nullptr && found->in_use) << std::hex << block;
  }
  EXPECT_EQ(BoundsPairState(*g_bounds_manager, 0, 1), kBoundsFullPair);
}

}  // namespace
}  // namespace tarn::objects
