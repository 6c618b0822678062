// The linked-object list: the link rules, the caps and growth steps, removal by swap, the light
// a loaded record brings along, the clearing of attachments and the relinking from the pair bits.
#include "game/objects/object_links.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/areas/link_tables.h"
#include "game/core/heap.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"
#include "tests/support/heap_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
// The pair of bits an object needs to list loaded records. With kRenderObject alone nothing is
// linked, as the rule test below checks.
constexpr uint32_t kRenderList = Bits::kRenderObject | Bits::kAttachable;

// The fixture builds objects by hand on the test heap, with only the fields the link code reads,
// so each test decides exactly which bits, lists and lights are present.
class ObjectLinksTest : public test::GameHeapTest {
 protected:
  // Each object gets an extension and an empty list at the initial capacity, whatever its type. A
  // render object is added only when the type asks for one, so Render() may be used only on those.
  uint32_t NewObject(uint32_t type) {
    const uint32_t object = core::NewLockedZeroed(sizeof(GameObject));
    At<GameObject>(object).type = type;
    const uint32_t ext = core::NewLockedZeroed(sizeof(ObjectExtension));
    At<ObjectExtension>(ext).object_array = core::NewLockedZeroed(4 * kObjectLinksInitialCapacity);
    At<ObjectExtension>(ext).object_capacity = kObjectLinksInitialCapacity;
    At<GameObject>(object).ext = ext;
    if (type & Bits::kRenderObject) {
      const uint32_t render = core::NewLockedZeroed(sizeof(render::RenderObject));
      At<render::RenderObject>(render).light_mask = 0xFFFF;
      At<GameObject>(object).render = render;
    }
    return object;
  }
  // A light of the kind as the loaded record of a new object.
  uint32_t NewLit(uint8_t kind) {
    // An object made with the bit alone has no record behind it and brings no light. This helper
    // supplies one, so linking the object also changes the partner's light list.
    const uint32_t object = NewObject(Bits::kLoadedRecord);
    const uint32_t light = core::NewLockedZeroed(sizeof(render::LoadedRecord));
    At<render::LoadedRecord>(light).type = kind;
    At<render::LoadedRecord>(light).state = 1;
    At<render::LoadedRecord>(light).flags = render::LightFlags::kLinkable;
    Ext(object).loaded_record = light;
    return object;
  }
  ObjectExtension& Ext(uint32_t object) { return At<ObjectExtension>(At<GameObject>(object).ext); }
  render::RenderObject& Render(uint32_t object) { return At<render::RenderObject>(At<GameObject>(object).render); }
  // Copies only the entries within the count, in list order, so spare capacity and leftovers of
  // removed entries do not show.
  std::vector<uint32_t> Links(uint32_t object) {
    std::vector<uint32_t> links;
    for (uint32_t i = 0; i < Ext(object).object_count; ++i) links.push_back(At<be<uint32_t>>(Ext(object).object_array + 4 * i));
    return links;
  }
};

TEST_F(ObjectLinksTest, TheListGrowsByItsStepAndStopsAtItsCap) {
  struct Case {
    uint8_t flags11;
    uint32_t cap, step;
  } cases[] = {{0, 255, 8}, {kObjectLinksWide, 511, 32}};
  // One partner serves for all the adds, so the list has to accept the same object repeatedly. It
  // carries no light, which keeps the test to the list alone.
  const uint32_t partner = NewObject(Bits::kLoadedRecord);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    const uint32_t a = NewObject(kRenderList);
    At<GameObject>(a).flags11 = c.flags11;
    std::vector<uint32_t> capacities;
    // Five adds more than the cap; those must be dropped without changing the count or the
    // capacity.
    for (uint32_t i = 0; i < c.cap + 5; ++i) {
      ObjectLinkAdd(a, partner);
      // Notes each new capacity once. With step 8 the run is 8, 16 and so on to 248, then 255,
      // because 256 would pass the cap. With step 32 it is 8, 40 and so on to 488, then 511.
      if (capacities.empty() || capacities.back() != Ext(a).object_capacity) capacities.push_back(Ext(a).object_capacity);
    }
    EXPECT_EQ(Ext(a).object_count, c.cap);
    EXPECT_EQ(Ext(a).object_capacity, c.cap);
    EXPECT_EQ(capacities[1], 8 + c.step);
    // The last step that fits, then the cap itself.
    EXPECT_EQ(capacities[capacities.size() - 2], 8 + c.step * ((c.cap - 9) / c.step));
    EXPECT_EQ(capacities.back(), c.cap);
  }
}

TEST_F(ObjectLinksTest, OnlyTheTwoRulesLink) {
  const uint32_t owned = core::NewLockedZeroed(sizeof(areas::LinkTable));
  const uint32_t corner = NewObject(0);
  At<GameObject>(corner).kind = 1;
  const uint32_t entry = core::NewLockedZeroed(sizeof(areas::EdgeRecord));
  // The corner is the end of the table's only edge, which makes it the first entry that the area
  // rule looks for.
  At<areas::EdgeRecord>(entry).end = corner;
  areas::LinkTable& t = At<areas::LinkTable>(owned);
  t.flags = areas::LinkTableBits::kOwnArea;
  t.edges.data = core::NewLockedZeroed(4);
  t.edges.capacity = 1;
  t.edges.count = 1;
  At<be<uint32_t>>(t.edges.data) = entry;
  Ext(corner).counted_record = owned;
  const uint32_t second = NewObject(0);  // in the same record, but not its first entry
  At<GameObject>(second).kind = 1;
  Ext(second).counted_record = owned;
  const uint32_t lit = NewObject(Bits::kLoadedRecord);
  struct Case {
    uint32_t a_type, b;
    bool linked;
    const char* name;
  } cases[] = {
      {kRenderList, lit, true, "render list and a loaded record"},
      {Bits::kRenderObject, lit, false, "no attachable bit"},
      {kRenderList, corner, false, "no loaded record"},
      {Bits::kAreaQuery, corner, true, "the first corner of an owned area"},
      {Bits::kAreaQuery, second, false, "a later corner"},
      {Bits::kAreaQuery, lit, false, "no counted record"},
  };
  // A fresh object is used for each case, so a link made by one cannot be counted in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t a = NewObject(c.a_type);
    ObjectLinkAdd(a, c.b);
    EXPECT_EQ(Ext(a).object_count, c.linked ? 1 : 0);
  }
  // The flags are changed in the table the corner already refers to, so the pair that linked above
  // is refused now for this reason alone.
  t.flags = areas::LinkTableBits::kSharedArea;  // borrowed areas do not count
  const uint32_t a = NewObject(Bits::kAreaQuery);
  ObjectLinkAdd(a, corner);
  EXPECT_EQ(Ext(a).object_count, 0);
}

TEST_F(ObjectLinksTest, RemovalSwapsTheLastEntryIn) {
  const uint32_t a = NewObject(kRenderList);
  const uint32_t b = NewObject(Bits::kLoadedRecord), c = NewObject(Bits::kLoadedRecord), d = NewObject(Bits::kLoadedRecord);
  for (const uint32_t o : {b, c, d}) ObjectLinkAdd(a, o);
  // The list is b, c, d. Removing b moves d into slot 0 and shortens the list, giving d, c;
  // callers cannot rely on the order surviving a removal.
  ObjectLinkRemove(a, b);
  EXPECT_EQ(Links(a), (std::vector<uint32_t>{d, c}));
  ObjectLinkRemove(a, b);  // not listed
  EXPECT_EQ(Links(a), (std::vector<uint32_t>{d, c}));
  ObjectLinkRemove(a, c);
  ObjectLinkRemove(a, d);
  EXPECT_TRUE(Links(a).empty());
  // The count must stay at 0 here; stepping an unsigned count below zero would make the list look
  // enormous.
  ObjectLinkRemove(a, d);  // empty
  EXPECT_EQ(Ext(a).object_count, 0);
}

TEST_F(ObjectLinksTest, ALoadedRecordIsAttachedOncePerAddAndDetachedOncePerRemove) {
  const uint32_t a = NewObject(kRenderList);
  const uint32_t lit = NewLit(1);
  ObjectLinkAdd(a, lit);
  EXPECT_EQ(Render(a).light_count, 1);
  // With a single light attached, the signature equals the address of that light's record, and it
  // returns to 0 once the light is detached.
  EXPECT_EQ(Render(a).light_signature, Ext(lit).loaded_record);
  ObjectLinkRemove(a, lit);
  EXPECT_EQ(Render(a).light_count, 0);
  EXPECT_EQ(Render(a).light_signature, 0u);
  ObjectLinkAdd(a, lit);
  EXPECT_EQ(Render(a).light_count, 1);
}

TEST_F(ObjectLinksTest, ClearingKeepsDirectionalLightsAndEmptiesTheList) {
  const uint32_t a = NewObject(kRenderList);
  std::vector<uint32_t> lit;
  // Two lights of kind 3 are mixed with three others, at the first and fourth places, so the
  // clearing has to drop entries from between those it keeps.
  for (const uint8_t kind : {uint8_t(3), uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(1)}) {
    lit.push_back(NewLit(kind));
    ObjectLinkAdd(a, lit.back());
  }
  ASSERT_EQ(Render(a).light_count, 5);
  // This flag is what lets the clearing touch the lights; the second half of the test repeats the
  // call without it.
  Render(a).flags = render::RenderObjectFlags::kLightList;
  ObjectLinksClear(a);
  ASSERT_EQ(Render(a).light_count, 2);
  // Light links lie 8 bytes apart, and the kept ones must fill the first two places without a gap.
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(At<render::LoadedRecord>(At<render::LightLink>(Render(a).lights + 8 * i).light).type, 3);
  EXPECT_EQ(Ext(a).object_count, 0);
  EXPECT_EQ(Ext(a).object_capacity, kObjectLinksInitialCapacity);
  // Without the attachments flag only the list empties; without an extension nothing happens.
  for (const uint32_t o : lit) ObjectLinkAdd(a, o);
  Render(a).flags = 0;
  ObjectLinksClear(a);
  // Two directional lights were still attached when all five objects were linked again. The count
  // is 5 and not 7, so only the three missing lights were added.
  EXPECT_EQ(Render(a).light_count, 5);
  const uint32_t bare = core::NewLockedZeroed(sizeof(GameObject));
  At<GameObject>(bare).type = kRenderList;
  // There is no result to compare: the extension pointer is zero, and the test passes if the call
  // returns without following it.
  ObjectLinksClear(bare);
}

TEST_F(ObjectLinksTest, RelinkingVisitsPartnersInSlotOrder) {
  ASSERT_NE(BoundsManagerCreate(kBoundsGrowthFactor), 0u);
  std::vector<uint32_t> objects;
  for (int i = 0; i < 6; ++i) {
    // Every object carries the bits for both sides of the render rule, so any of them may list any
    // other.
    const uint32_t o = NewObject(Bits::kBoundsBox | Bits::kLoadedRecord | kRenderList);
    const uint32_t bounds = core::NewLockedZeroed(kBoundsBoxBytes);
    // The boxes run from i to i + 10 along x and are the same in y and z, so all six overlap. Even
    // the outermost two, 0 to 10 and 5 to 15, share the stretch from 5 to 10.
    At<ObjectBounds>(bounds).world = {{float(i), 0, 0}, {float(i) + 10, 1, 1}};
    At<GameObject>(o).bounds = bounds;
    BoundsManagerInsert(*g_bounds_manager, o, 0);
    objects.push_back(o);
  }
  const uint32_t middle = objects[3];
  At<GameObject>(middle).type = At<GameObject>(middle).type | kObjectLinksBit;
  // The list is emptied by its count, so whatever it holds afterwards was put there by the refile.
  Ext(middle).object_count = 0;
  BoundsManagerRefile(0, middle);
  // The partners come in the order of insertion, and the object's own slot, between the third and
  // fourth of them, is passed over.
  EXPECT_EQ(Links(middle), (std::vector<uint32_t>{objects[0], objects[1], objects[2], objects[4], objects[5]}));
  const uint32_t outsider = NewObject(kRenderList);
  ObjectLinkAdd(outsider, objects[0]);
  BoundsManagerRefile(0, outsider);  // not in the table: its list stays
  EXPECT_EQ(Ext(outsider).object_count, 1);
}

}  // namespace
}  // namespace tarn::objects
