// Linking lights to a render object in their order (kind, then distance), the list's growth and
// its limit, the group mask, unlinking one light or all of them with the lights' back-links, and a
// light giving back its record slot.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/loaded_record.h"
#include "game/render/mesh_set.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using Words = std::vector<uint32_t>;

// Builds lights and render objects by writing their fields directly, so that detaching can be
// tested from link lists and counts that attaching might not produce.
class LightLinksTest : public test::GameHeapTest {
 protected:
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  // Slot 0 is a valid slot, so the zero fill is not enough to say that the light holds none.
  uint32_t NewLight(uint8_t type) {
    const uint32_t light = NewZeroed(sizeof(LoadedRecord));
    At<LoadedRecord>(light).type = type;
    At<LoadedRecord>(light).slot = kNoRecordSlot;
    return light;
  }
  // A render object linked to the lights in order, with the light bits given.
  uint32_t NewObject(const Words& lights, uint32_t light_bits) {
    // The array has room for 8 links and the helper does not check it, so lights must not be
    // longer. light_bits is stored as given and need not agree with the links; the wrap cases
    // depend on that.
    const uint32_t object = NewZeroed(sizeof(RenderObject));
    RenderObject& o = At<RenderObject>(object);
    o.lights = NewZeroed(8 * sizeof(LightLink));
    for (uint32_t i = 0; i < lights.size(); ++i) {
      // The distances 1, 2, 3 and so on record each link's original place, which shows later
      // whether a link moved as a whole.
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

// light_bits keeps a small count for three kinds: kind 2 in bits 2 to 4, kind 1 in bits 5 to 7 and
// kind 3 in bits 8 and 9.
TEST_F(LightLinksTest, DetachingMovesTheLaterLinksDownAndCountsTheKindDown) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t bits_before;
    // Counts wrap within their own field: kind 1 goes from 0 to 7 and kind 3, with two bits, from
    // 0 to 3, with no borrow from the neighbouring bits. The extra high and low bits in the cases
    // show that the rest of the word is kept.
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
    // The light is linked twice, at places 1 and 3, so removing more than one link would be seen
    // in both the list and the count.
    const uint32_t object = NewObject({before, light, after, light}, c.bits_before);
    ObjectDetach(object, light);
    EXPECT_EQ(Linked(object), (Words{before, after, light})) << "only the first link of the light goes";
    // The link after the removed one carried distance 3 and now stands at place 1: distance and
    // light moved down together.
    EXPECT_EQ(Distance(object, 1), 3.0f);
    EXPECT_EQ(At<RenderObject>(object).light_bits, c.bits_after);
  }
}

// Kind 4 is turned away even when a link to it is present, while a kind such as 9 above is removed
// without a count.
TEST_F(LightLinksTest, UnlinkedLightsAndLightsOfKindFourChangeNothing) {
  const uint32_t linked = NewLight(4), other = NewLight(2);
  const uint32_t object = NewObject({linked, other}, 1u << 2);
  ObjectDetach(object, linked);
  // This light is of a counted kind but not in the list; the count for kind 2 must stay 1, so it
  // may be lowered only after a link was found.
  ObjectDetach(object, NewLight(2));
  ObjectDetach(object, 0);
  ObjectDetach(0, other);
  EXPECT_EQ(Linked(object), (Words{linked, other}));
  EXPECT_EQ(At<RenderObject>(object).light_bits, 1u << 2);
  At<RenderObject>(object).lights = 0;  // no link array: nothing to find
  ObjectDetach(object, other);
  EXPECT_EQ(At<RenderObject>(object).light_count, 2);
}

// Adds lights and objects complete enough for ObjectAttach, which checks the light's flags and
// group and works out the distance itself.
class LinkingTest : public LightLinksTest {
 protected:
  // The group is stored in state and counts from 1: group g is matched against bit g - 1 of the
  // object's light mask.
  uint32_t Light(uint8_t kind, float x, uint8_t group = 1, uint16_t flags = 0) {
    const uint32_t light = NewZeroed(sizeof(LoadedRecord));
    LoadedRecord& l = At<LoadedRecord>(light);
    l.type = kind;
    l.state = group;
    l.flags = uint16_t(LightFlags::kLinkable | flags);
    l.matrix = NewZeroed(sizeof(math::Matrix44));
    // With the object at the origin, x alone sets the squared distance: 2 gives 4, and -1 gives 1.
    At<math::Matrix44>(l.matrix).m[3][0] = x;
    return light;
  }
  // An object at the origin (a bare position) with an empty list of room for 8.
  uint32_t Fresh(uint32_t flags = 0) {
    const uint32_t object = NewObject({}, 0);
    RenderObject& o = At<RenderObject>(object);
    // Must match the 8 links NewObject allocates, since attaching relies on it to know when to
    // grow the array.
    o.light_capacity = 8;
    // Admits groups 1 to 8. The growth test uses group 9 to be refused by this mask.
    o.light_mask = 0x00FF;
    o.flags = flags | RenderObjectFlags::kPositionOnly;
    o.transform = NewZeroed(sizeof(math::Vec3));
    return object;
  }
  RenderObject& O(uint32_t object) { return At<RenderObject>(object); }
  // member is the offset of one of the light's two list fields; the entries are copied out as
  // 4-byte words in list order.
  Words Lit(uint32_t light, size_t member) {
    const core::ShortArray& a = At<core::ShortArray>(light + uint32_t(member));
    Words w;
    for (uint32_t i = 0; i < a.count; ++i) w.push_back(At<orvix::be<uint32_t>>(a.data + 4 * i));
    return w;
  }
};

TEST_F(LinkingTest, LightsTakeTheirPlaceByKindThenDistance) {
  // Kinds 2, 1, 2, 3 at squared distances 4, 1, 1, 9.
  const uint32_t a = Light(2, 2), b = Light(1, 1), c = Light(2, 1), d = Light(3, 3), e = Light(2, -1);
  const uint32_t object = Fresh();
  for (uint32_t l : {a, b, c, d}) ObjectAttach(object, l, 0);
  // Higher kinds come first, and within a kind the nearer light: kind 3, then kind 2 at 1 and at
  // 4, then kind 1.
  EXPECT_EQ(Linked(object), (Words{d, c, a, b}));
  EXPECT_FLOAT_EQ(Distance(object, 0), 9.0f);
  ObjectAttach(object, e, 0);  // kind 2 at distance 1 again: after the one already there
  ObjectAttach(object, a, 0);  // already linked
  EXPECT_EQ(Linked(object), (Words{d, c, e, a, b}));
  // One light of kind 1, three of kind 2 and one of kind 3. Attaching a again has not raised the
  // count for kind 2 to 4.
  EXPECT_EQ(O(object).light_bits, (1u << 5) | (3u << 2) | (1u << 8));
  // The signature is the XOR of the linked lights' addresses, so it does not depend on their
  // order, and a detach takes a light out by applying its address once more.
  EXPECT_EQ(uint32_t(O(object).light_signature), a ^ b ^ c ^ d ^ e);
  ObjectDetach(object, c);
  // A repeated detach has to stop before the signature: a second XOR would put c's address back
  // in.
  ObjectDetach(object, c);  // the second time changes nothing
  EXPECT_EQ(Linked(object), (Words{d, e, a, b}));
  EXPECT_EQ(uint32_t(O(object).light_signature), a ^ b ^ d ^ e);
  EXPECT_EQ(O(object).light_bits, (1u << 5) | (2u << 2) | (1u << 8));
}

// Group 16 is the last with a bit, 0x8000. Groups 0 and 17 have none, so they are refused even
// when the mask is 0xFFFF.
TEST_F(LinkingTest, LightsOutsideTheGroupsOrNotLinkableAreLeftOut) {
  struct Case {
    const char* name;
    uint8_t kind, group;
    uint16_t mask;
    bool linkable;
    bool linked;
  } cases[] = {
      {"group 1 in the mask", 1, 1, 0x1, true, true},
      {"group 16", 1, 16, 0x8000, true, true},
      {"group 0", 1, 0, 0xFFFF, true, false},
      {"group 17", 1, 17, 0xFFFF, true, false},
      {"a mask of 0", 1, 1, 0, true, false},
      {"not linkable", 1, 1, 0xFFFF, false, false},
      {"kind 4", 4, 1, 0xFFFF, true, false},
      {"kind 7 links without a count", 7, 1, 0xFFFF, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = Fresh();
    O(object).light_mask = c.mask;
    const uint32_t light = Light(c.kind, 1, c.group);
    if (!c.linkable) At<LoadedRecord>(light).flags = 0;
    ObjectAttach(object, light, 0);
    EXPECT_EQ(O(object).light_count, c.linked ? 1 : 0);
    // Kind 7 is linked without being counted, so for it the link count rises while light_bits
    // stays 0.
    EXPECT_EQ(O(object).light_bits, c.linked && c.kind == 1 ? 1u << 5 : 0u);
  }
}

// The room is made before the light is examined, which is why even a refused light can make the
// list grow. Growth goes in steps of 8 up to 248, that is 31 steps.
TEST_F(LinkingTest, AFullListGrowsByEightEvenForARefusedLightAndStopsAt248) {
  const uint32_t object = Fresh();
  const uint32_t light = Light(1, 1);
  for (uint32_t i = 0; i < 8; ++i) ObjectAttach(object, Light(1, float(i)), 0);
  // Eight links fill the array exactly; growth waits for the next attach.
  EXPECT_EQ(O(object).light_capacity, 8);
  ObjectAttach(object, Light(1, 1, 9), 0);  // outside the groups, but the list grows first
  EXPECT_EQ(O(object).light_capacity, 16);
  EXPECT_EQ(O(object).light_count, 8);
  EXPECT_EQ((O(object).light_bits >> 5) & 7, 0u) << "eight of kind 1 wrap the count to 0";
  // Removing one of the eight leaves seven. The stored count goes from 0 to 7 and so agrees with
  // the real number again.
  ObjectDetach(object, Linked(object)[0]);
  EXPECT_EQ((O(object).light_bits >> 5) & 7, 7u) << "and one less wraps it to 7";
  ObjectAttach(object, light, 0);
  // Ends only when the count reaches the limit, so each attach in this loop has to succeed. Kind 2
  // is used so that these lights do not disturb the count of kind 1 checked above.
  for (uint32_t i = 0; O(object).light_count < kLightLinkLimit; ++i) ObjectAttach(object, Light(2, float(i)), 0);
  EXPECT_EQ(O(object).light_capacity, kLightLinkLimit);
  // Capturing starts after the list is filled, so the one message counted below belongs to the
  // refused light.
  orvix::test::LogCapture log;
  ObjectAttach(object, Light(3, 0), 0);
  EXPECT_EQ(O(object).light_count, kLightLinkLimit) << "the 249th link is refused";
  // One more step of 8 would make 256, which does not fit in a byte.
  EXPECT_EQ(O(object).light_capacity, kLightLinkLimit) << "the capacity never wraps";
  EXPECT_EQ(log.Count("no more are linked"), 1u);
  EXPECT_EQ(Linked(object).back(), Linked(object)[O(object).light_count - 1]);
}

// A light that owns lists keeps two of them in step: the objects it lights and, at the same index,
// the third argument each was attached with.
TEST_F(LinkingTest, BackLinksFollowTheObjectWhileItKeepsThem) {
  const uint32_t object = Fresh(RenderObjectFlags::kLightLinked);
  const uint32_t set = NewZeroed(kMeshSetHeaderSize);
  At<MeshSet>(set).count = 1;
  O(object).mesh_set = set;
  const uint32_t other = Fresh(RenderObjectFlags::kLightLinked);
  O(other).mesh_set = set;
  // The two lights differ in kOwnsLists, and just the one with the flag is expected to record the
  // object.
  const uint32_t keeper = Light(1, 1, 1, LightFlags::kOwnsLists), plain = Light(2, 1);
  ObjectAttach(other, keeper, 0x77);
  ObjectAttach(object, keeper, 0x55);
  ObjectAttach(object, plain, 0x66);
  EXPECT_EQ(Lit(keeper, offsetof(LoadedRecord, first_list)), (Words{other, object}));
  EXPECT_EQ(Lit(keeper, offsetof(LoadedRecord, second_list)), (Words{0x77, 0x55}));
  EXPECT_EQ(Lit(plain, offsetof(LoadedRecord, first_list)), Words{});
  LightUnlinkObject(keeper, NewZeroed(4));  // not lit by it: nothing changes
  EXPECT_EQ(Lit(keeper, offsetof(LoadedRecord, first_list)).size(), 2u);
  // Sets every bit outside the kind counts, which take bits 2 to 9 (0x3FC), so that the check
  // after the flush can show they survive.
  O(object).light_bits = O(object).light_bits | 0xFFFFFC03u;
  ObjectFlushPending(object);
  EXPECT_EQ(O(object).light_count, 0);
  EXPECT_EQ(O(object).light_bits, 0xFFFFFC03u) << "only the kind counts are cleared";
  EXPECT_EQ(uint32_t(O(object).light_signature), 0u);
  EXPECT_EQ(Lit(keeper, offsetof(LoadedRecord, first_list)), (Words{other}));
  // The second list loses the entry with the same index as the first, 0x55 for object, and 0x77
  // stays paired with other.
  EXPECT_EQ(Lit(keeper, offsetof(LoadedRecord, second_list)), (Words{0x77}));
  O(other).flags = O(other).flags & ~RenderObjectFlags::kLightLinked;
  ObjectFlushPending(other);
  EXPECT_EQ(Lit(keeper, offsetof(LoadedRecord, first_list)), (Words{other})) << "without kLightLinked nothing unlinks";
}

TEST_F(LinkingTest, AMaskChangeDropsTheLinksOutsideItAndKeepsTheCounts) {
  const uint32_t object = Fresh();
  const uint32_t a = Light(3, 1, 1), b = Light(2, 1, 2), c = Light(2, 2, 2), d = Light(1, 1, 1);
  for (uint32_t l : {a, b, c, d}) ObjectAttach(object, l, 0);
  ASSERT_EQ(Linked(object), (Words{a, b, c, d}));
  const uint32_t bits = O(object).light_bits, signature = O(object).light_signature;
  ObjectAttachMaskSet(object, 0x1);
  // When b goes, c moves into its place. A walk that stepped on after a removal would pass over c
  // and leave it linked.
  EXPECT_EQ(Linked(object), (Words{a, d})) << "two adjacent links both go";
  EXPECT_EQ(O(object).light_mask, 0x1);
  EXPECT_EQ(O(object).light_bits, bits);
  // Unlike ObjectDetach, the mask change touches neither counts nor signature, so both still
  // include the dropped b and c.
  EXPECT_EQ(uint32_t(O(object).light_signature), signature);
}

TEST_F(LightLinksTest, ReleasingASlotClearsItsEntryAndQueuesItForReuse) {
  core::ShortArray& table = *g_record_slot_table;
  // Four entries with the count at four: slots 0 to 3 exist, and 4 is the first number outside.
  table.data = NewZeroed(4 * sizeof(uint32_t));
  table.capacity = 4;
  table.count = 4;
  const uint32_t lights[] = {NewLight(1), NewLight(2)};
  // Released in the order 2, 0 so that the free list's order can be told from plain slot order.
  const uint16_t slots[] = {2, 0};
  for (int i = 0; i < 2; ++i) {
    At<LoadedRecord>(lights[i]).slot = slots[i];
    At<orvix::be<uint32_t>>(table.data + slots[i] * 4) = lights[i];
  }
  LoadedRecordReleaseSlot(lights[0]);
  // Queuing the slot again here would let two later lights share it; the light's cleared slot
  // field prevents that.
  LoadedRecordReleaseSlot(lights[0]);  // holds none now
  LoadedRecordReleaseSlot(lights[1]);
  for (const uint32_t light : lights) EXPECT_EQ(At<LoadedRecord>(light).slot, kNoRecordSlot);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(table.data + i * 4)), 0u) << i;
  const core::ShortArray& free_list = *g_record_slot_free_list;
  ASSERT_EQ(free_list.count, 2);
  EXPECT_EQ(At<orvix::be<uint16_t>>(free_list.data), 2);
  EXPECT_EQ(At<orvix::be<uint16_t>>(free_list.data + 2), 0) << "the most recently released last";

  const uint32_t stray = NewLight(1);
  At<LoadedRecord>(stray).slot = 4;
  orvix::test::LogCapture log;
  LoadedRecordReleaseSlot(stray);
  // The stray light still loses its number, even though the number is not queued for reuse.
  EXPECT_EQ(At<LoadedRecord>(stray).slot, kNoRecordSlot);
  EXPECT_EQ(free_list.count, 2) << "a slot the table never handed out is not reused";
  EXPECT_EQ(log.Count("outside the record slot table"), 1u);
  *g_record_slot_table = {};
  *g_record_slot_free_list = {};
}

}  // namespace
}  // namespace tarn::render
