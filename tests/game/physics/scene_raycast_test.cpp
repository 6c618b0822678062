// The rays of the physics side: the segment hit, the any-shape and closest-object rays, the first of
// a segment's results, and the game's record of a kit hit with its material ids.
#include "game/physics/scene_raycasts.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "game/objects/object_components.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "tests/game/physics/scene_query_fixture.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;

// Drives the ray functions against boxes in a kit scene, then feeds hand-written kit hits to the
// result builder. Points and vectors go in and come out through numbered slots, while further
// outputs land in globals such as g_last_ray_hit and g_first_ray_result. Slots and globals keep
// their values between calls, so tests preset or clear them before a call to tell a fresh write
// from a leftover one. The derived fixture works on one hit and one result buffer, altering the
// records around them so that each step isolates one lookup.
class SceneRaycastTest : public test::SceneQueryTest {};

// The boxes are stacked along z with gaps between them, so the start height and the mask together
// decide which shape a segment can meet. From z 1 to z 5 with mask 0x11 the shelf's underside at z
// 2 is the hit; with mask 1 nothing is left, because the roof only begins at z 6.
TEST_F(SceneRaycastTest, SegmentHitFindsTheNearestGameShapeOfTheMask) {
  AddBox({-10, -10, -1}, {10, 10, 0}, NewGameObject(), {1, 0, 0, 0});     // the floor, mask 1
  AddBox({-10, -10, 2}, {10, 10, 3}, NewGameObject(), {0x10, 0, 0, 0});   // a shelf, mask 0x10
  AddBox({-10, -10, 6}, {10, 10, 7}, 0, {0xFF, 0xFF, 0xFF, 0xFF});        // a roof without a record
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A row gives both ends, the mask and, for a hit, the expected point and normal; misses leave
  // those two empty because they are not compared. The row at the coordinate limit shares its
  // height, direction and mask with the last row, which hits at x -10, yet it must miss.
  const struct {
    const char* name;
    math::Vec3f a, b;
    uint32_t mask;
    bool hit;
    math::Vec3f point, normal;
  } cases[] = {
      {"down onto the floor", {1, 2, 1}, {1, 2, -0.5f}, 1, true, {1, 2, 0}, {0, 0, 1}},
      {"up from below the shelf, both masks", {0, 0, 1}, {0, 0, 5}, 0x11, true, {0, 0, 2}, {0, 0, -1}},
      {"the shelf's mask left out", {0, 0, 1}, {0, 0, 5}, 1, false, {}, {}},
      {"up into the roof, which has no shape record", {0, 0, 4}, {0, 0, 8}, 0xFF, false, {}, {}},
      {"short of the floor", {0, 0, 1}, {0, 0, 0.5f}, 1, false, {}, {}},
      {"starting inside the floor", {0, 0, -0.5f}, {0, 0, -2}, 1, false, {}, {}},
      {"too short to cast", {0, 0, 0}, {0, 0, 0}, 1, false, {}, {}},
      {"a NaN end", {0, 0, 1}, {nan, 0, -1}, 1, false, {}, {}},
      {"an infinite end", {0, 0, 1}, {0, -inf, -1}, 1, false, {}, {}},
      {"as long as the limit along x", {-kRayCoordinateLimit / 2, 0, -0.5f}, {kRayCoordinateLimit / 2, 0, -0.5f}, 1,
       false, {}, {}},
      {"sideways into the floor's edge", {-20, 0, -0.5f}, {0, 0, -0.5f}, 1, true, {-10, 0, -0.5f}, {-1, 0, 0}},
  };
  // Clearing the recorded kit calls on each pass makes the later count of one query belong to this
  // row alone. The value 7 in slots 2 and 3 is no row's expected coordinate, so it shows whether
  // the call wrote there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::KitCallsClear();
    Vec(2, {7, 7, 7});
    Vec(3, {7, 7, 7});
    EXPECT_EQ(PhysicsSegmentHit(0, Vec(0, c.a), Vec(1, c.b), 0, c.mask, Vec(2), Vec(3)), c.hit ? 1u : 0u);
    if (!c.hit) {
      EXPECT_EQ(Load(Vec(2)).x, 7.0f) << "nothing is written on a miss";
      EXPECT_EQ(Load(Vec(3)).x, 7.0f);
      continue;
    }
    // A segment that enters a box stops at the face it crosses, and the normal points back towards
    // the start: downwards travel gives z 1, travel along x into the edge gives x -1.
    const math::Vec3f point = Load(Vec(2)), normal = Load(Vec(3));
    EXPECT_NEAR(point.x, c.point.x, 1e-4f);
    EXPECT_NEAR(point.y, c.point.y, 1e-4f);
    EXPECT_NEAR(point.z, c.point.z, 1e-4f);
    EXPECT_NEAR(normal.x, c.normal.x, 1e-5f);
    EXPECT_NEAR(normal.y, c.normal.y, 1e-5f);
    EXPECT_NEAR(normal.z, c.normal.z, 1e-5f);
    // The assertion on the size has to come before the index, since an empty vector has no element
    // 0.
    const std::vector<test::KitSceneQuery> queries = test::KitSceneQueries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].mask, c.mask) << "the mask goes to the kit as the query's mask word 2";
  }
  // Refused segments never reach the kit.
  kit::KitCallsClear();
  // The table has already checked that such segments return 0, but its misses skip the query
  // check. These two calls, one with a NaN end and one with equal ends, therefore look only at the
  // kit's record.
  PhysicsSegmentHit(0, Vec(0, {0, 0, 1}), Vec(1, {nan, 0, -1}), 0, 1, Vec(2), Vec(3));
  PhysicsSegmentHit(0, Vec(0, {0, 0, 1}), Vec(1, {0, 0, 1}), 0, 1, Vec(2), Vec(3));
  EXPECT_TRUE(test::KitSceneQueries().empty());
}

TEST_F(SceneRaycastTest, AnyAndClosestObjectRaysRunAlongTheirVector) {
  const uint32_t object = NewGameObject();
  const uint32_t floor = AddBox({-10, -10, -1}, {10, 10, 0}, object, {1, 0, 0, 0});
  AddBox({-10, -10, 4}, {10, 10, 5}, 0, {1, 1, 1, 1});  // a ceiling without a record

  EXPECT_EQ(PhysicsRaycastAny(0, Vec(0, {0, 0, 1}), Vec(1, {0, 0, -2}), 0, 1), 1u);
  EXPECT_EQ(PhysicsRaycastAny(0, Vec(0, {0, 0, 1}), Vec(1, {0, 0, -0.5f}), 0, 1), 0u) << "the vector's length";
  EXPECT_EQ(PhysicsRaycastAny(0, Vec(0, {0, 0, 1}), Vec(1, {0, 0, -2}), 0, 2), 0u) << "outside the mask";
  // The ray runs from z 1 to z 6 and meets the ceiling at z 4. The same kind of shape is no hit
  // for the closest-object ray further down, which has to return a record.
  EXPECT_EQ(PhysicsRaycastAny(0, Vec(0, {0, 0, 1}), Vec(1, {0, 0, 5}), 0, 1), 1u) << "any shape, record or not";
  // A zero vector is its own direction with no reach.
  kit::KitCallsClear();
  // Unlike a segment with equal ends, a zero vector still reaches the kit, so exactly one call is
  // expected.
  EXPECT_EQ(PhysicsRaycastAny(0, Vec(0, {0, 0, 1}), Vec(1, {0, 0, 0}), 0, 1), 0u);
  const std::vector<kit::KitCall> calls = kit::KitCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_STREQ(calls[0].call, "SceneRaycastAnyShape");
  // The end iterator is exclusive, so arguments 3 to 8 are compared. The leading zeros also prove
  // that the vector was not divided by its zero length, as a NaN would compare unequal.
  EXPECT_EQ(std::vector<double>(calls[0].args.begin() + 3, calls[0].args.begin() + 9),
            (std::vector<double>{0, 0, 0, 3, double(0xFFFFFFFFu), 0}));

  *g_last_ray_hit = kit::KitRaycastHitRecord{};
  // The return value is the address of the shape record, which AddBox hands back when it is given
  // an object. The ray starts at z 3 and meets the floor's top at z 0.
  EXPECT_EQ(PhysicsRaycastClosestObject(0, Vec(0, {1, 2, 3}), Vec(1, {0, 0, -10}), 0, 0, 0, Vec(2)), floor);
  EXPECT_NEAR(Load(Vec(2)).z, 0.0f, 1e-5f);
  EXPECT_EQ(Load(Vec(2)).x, 1.0f);
  // The global keeps the kit's own shape, not the record that was returned, so the two are linked
  // here through the record's kit_shape.
  EXPECT_EQ(uint32_t(g_last_ray_hit->shape), uint32_t(At<PhysicsShapeRecord>(floor).kit_shape));
  EXPECT_NEAR(float(g_last_ray_hit->distance), 3.0f, 1e-5f);
  EXPECT_EQ(uint32_t(g_last_ray_hit->flags), kit::KitRaycastBit::kShape | kit::KitRaycastBit::kImpact |
                                                 kit::KitRaycastBit::kNormal | kit::KitRaycastBit::kDistance |
                                                 kit::KitRaycastBit::kMaterial | kit::KitRaycastBit::kFaceNormal);
  // The ceiling is the nearest shape upwards but has no record: no hit, the impact zeroed.
  Vec(2, {7, 7, 7});
  // A miss overwrites the impact with zeros, whereas PhysicsSegmentHit leaves its outputs alone.
  // Presetting 7 makes the difference visible.
  EXPECT_EQ(PhysicsRaycastClosestObject(0, Vec(0, {1, 2, 3}), Vec(1, {0, 0, 10}), 0, 0, 0, Vec(2)), 0u);
  EXPECT_EQ(Load(Vec(2)).x, 0.0f);
  EXPECT_EQ(Load(Vec(2)).z, 0.0f);
  EXPECT_EQ(PhysicsRaycastClosestObject(0, Vec(0, {1, 2, 3}), Vec(1, {0, 0, -10}), 0, 0, 0, 0), floor)
      << "no impact output";
}

// The far box is added first, so creation order cannot pass for nearness. From z 10 the near box's
// top at z 5 is 5 away and the far one's at z 1 is 9 away; both count towards the returned 2.
TEST_F(SceneRaycastTest, FirstResultHoldsTheNearestOrIsCleared) {
  const uint32_t near_object = NewGameObject(), far_object = NewGameObject();
  AddBox({-1, -1, 0}, {1, 1, 1}, far_object);
  AddBox({-1, -1, 4}, {1, 1, 5}, near_object);
  EXPECT_EQ(PhysicsRaycastAllFirst(system_, Vec(0, {0, 0, 10}), Vec(1, {0, 0, -1}), 1, 1, 0, 0), 2u);
  EXPECT_EQ(uint32_t(g_first_ray_result->object), near_object);
  EXPECT_NEAR(float(g_first_ray_result->distance), 5.0f, 1e-5f);
  EXPECT_EQ(g_first_ray_result->flags & RaycastResultFlags::kFilled, RaycastResultFlags::kFilled);

  // No result: flags and object cleared, the rest as it was.
  EXPECT_EQ(PhysicsRaycastAllFirst(system_, Vec(0, {5, 5, 10}), Vec(1, {5, 5, -1}), 1, 1, 0, 0), 0u);
  EXPECT_EQ(g_first_ray_result->flags, 0);
  EXPECT_EQ(uint32_t(g_first_ray_result->object), 0u);
  // The distance still holds the previous call's 5, so a reader has to check the flags or the
  // object before using it.
  EXPECT_NEAR(float(g_first_ray_result->distance), 5.0f, 1e-5f);
}

// The kit hits of one box shape, written by hand, through the result builder: which path its ids
// take and what each missing record gives.
class RaycastResultTest : public SceneRaycastTest {
 protected:
  // The base set-up must run first, because AddBox needs its scene. Entry and mesh index are both
  // 1, so that a lookup has to pass over element 0 to find its ids.
  void SetUp() override {
    SceneRaycastTest::SetUp();
    object_ = NewGameObject();
    record_ = AddBox({-1, -1, -1}, {1, 1, 1}, object_);
    Record().list_entry = 1;
    Record().mesh_index = 1;
    Record().slot_index = 6;
    hit_ = NewZeroed(sizeof(kit::KitRaycastHitRecord));
    result_ = NewZeroed(sizeof(RaycastResult));
    kit::KitRaycastHitRecord& h = At<kit::KitRaycastHitRecord>(hit_);
    h.shape = Record().kit_shape;
    h.world_impact[2] = 1;
    h.world_normal[2] = 1;
    h.distance = 2.5f;
    h.face_id = 0x10002;  // face 2: only its low 16 bits name the face
    h.internal_face_id = 9;
    h.u = 0.25f;
    h.v = 0.5f;
  }
  PhysicsShapeRecord& Record() { return At<PhysicsShapeRecord>(record_); }
  RaycastResult& Result() { return At<RaycastResult>(result_); }
  // Fills the result with 0xAB before every build, so a field the builder skips reads 0xABABABAB
  // instead of a value from the previous build. Returns the shape record's address, or 0 for a hit
  // that is not usable.
  uint32_t Build(uint32_t flags) {
    At<kit::KitRaycastHitRecord>(hit_).flags = flags;
    orvix::console::GuestMemset(result_, 0xAB, sizeof(RaycastResult));
    return RaycastResultFromHit(hit_, result_);
  }
  // Copies the ids into plain integers so that they can be compared with a whole vector at once.
  std::vector<uint16_t> Ids() {
    std::vector<uint16_t> ids;
    for (const auto& id : Result().ids) ids.push_back(id);
    return ids;
  }
  // Consecutive ids from first, matching how the helpers below number theirs: entry 1 of a shape
  // list starts at 200, set 1 of a face record at 20.
  static std::vector<uint16_t> Set(uint16_t first) {
    std::vector<uint16_t> ids;
    for (uint16_t i = 0; i < kRaycastResultIds; ++i) ids.push_back(uint16_t(first + i));
    return ids;
  }
  // The object's shape list of n entries, entry i with ids 100·(i + 1) onward.
  void GiveShapeList(uint8_t n) {
    // Entries are reached through a table of 4-byte addresses. The 4 spare bytes keep the
    // allocation from being empty when n is 0.
    const uint32_t list = NewZeroed(sizeof(ShapeList));
    At<ShapeList>(list).entry_count = n;
    At<ShapeList>(list).entries = NewZeroed(4u * n + 4);
    for (uint8_t i = 0; i < n; ++i) {
      const uint32_t entry = NewZeroed(sizeof(ShapeEntry));
      for (uint32_t k = 0; k < kRaycastResultIds; ++k) At<ShapeEntry>(entry).ids[k] = uint16_t(100 * (i + 1) + k);
      At<be<uint32_t>>(At<ShapeList>(list).entries + 4u * i) = entry;
    }
    // The type bit and the extension's pointer are set together. A test can later clear the
    // pointer alone and leave the bit standing.
    Object(object_).type = Object(object_).type | objects::ObjectTypeBits::kPhysicsSide;
    Extension(object_).physics_side = list;
  }
  // A face material record of faces whose set indices are faces, with sets sets of ids 10·(s+1).
  uint32_t NewFaceRecord(std::vector<uint16_t> faces, uint16_t sets) {
    // Ids are found in two steps: the face number picks a 2-byte set index, and that index picks a
    // 16-byte set. With faces {0, 0, 1}, face 2 leads to set 1 and so to ids from 20.
    const uint32_t record = NewZeroed(sizeof(FaceMaterialRecord));
    FaceMaterialRecord& r = At<FaceMaterialRecord>(record);
    r.face_count = uint16_t(faces.size());
    r.face_sets = NewZeroed(2 * uint32_t(faces.size()) + 2);
    for (size_t f = 0; f < faces.size(); ++f) At<be<uint16_t>>(r.face_sets + 2 * uint32_t(f)) = faces[f];
    r.set_table = NewZeroed(sizeof(FaceMaterialSetTable));
    FaceMaterialSetTable& t = At<FaceMaterialSetTable>(r.set_table);
    t.count = sets;
    t.sets = NewZeroed(16u * sets + 16);
    for (uint16_t s = 0; s < sets; ++s) {
      for (uint32_t k = 0; k < kRaycastResultIds; ++k) At<be<uint16_t>>(t.sets + 16u * s + 2 * k) = uint16_t(10 * (s + 1) + k);
    }
    return record;
  }
  // The owner link whose held list has the given records; selected is the link's own element.
  void GiveOwnerList(std::vector<uint32_t> records, uint32_t selected = 0, bool link_bit = true) {
    // Every call builds a new list and link and replaces the object's owner, so a test can switch
    // arrangements midway.
    const uint32_t list = NewZeroed(sizeof(FaceMaterialList));
    At<FaceMaterialList>(list).count = uint16_t(records.size());
    At<FaceMaterialList>(list).records = NewZeroed(4 * uint32_t(records.size()) + 4);
    for (size_t i = 0; i < records.size(); ++i) At<be<uint32_t>>(At<FaceMaterialList>(list).records + 4 * uint32_t(i)) = records[i];
    const uint32_t link = NewZeroed(sizeof(objects::RefSlot));
    At<objects::RefSlot>(link).held = list;
    At<objects::RefSlot>(link).selected = selected;
    Object(object_).owner = link;
    // The bit is stripped first, so that passing link_bit as false also removes one left by an
    // earlier call.
    const uint32_t others = Object(object_).type & ~objects::ObjectTypeBits::kOwnerLink;
    Object(object_).type = link_bit ? others | objects::ObjectTypeBits::kOwnerLink : others;
  }

  uint32_t object_ = 0, record_ = 0, hit_ = 0, result_ = 0;
};

// Without the face index bit the builder goes by list_entry, here 1, and reports it as the tag;
// slot_index 6 comes back as shape_entry.
TEST_F(RaycastResultTest, AHitWithoutAFaceTakesTheIdsOfTheShapesTag) {
  GiveShapeList(2);
  EXPECT_EQ(Build(kit::KitRaycastBit::kNormal), record_);
  const RaycastResult& r = Result();
  EXPECT_EQ(r.flags, RaycastResultFlags::kFilled | RaycastResultFlags::kNoFace | RaycastResultFlags::kNormal);
  EXPECT_EQ(uint32_t(r.object), object_);
  EXPECT_EQ(float(r.distance), 2.5f);
  EXPECT_EQ(float(r.impact[2]), 1.0f);
  EXPECT_EQ(float(r.normal[2]), 1.0f);
  EXPECT_EQ(r.tag, 1);
  EXPECT_EQ(r.shape_entry, 6);
  EXPECT_EQ(Ids(), Set(200)) << "entry 1 of the object's list";
  EXPECT_EQ(uint32_t(r.face_id), 0xABABABABu) << "face fields only on the face path";

  EXPECT_EQ(Build(0), record_);
  EXPECT_EQ(Result().flags, RaycastResultFlags::kFilled | RaycastResultFlags::kNoFace) << "the normal not valid";

  // A tag past the list, or no list at all: no entry to copy from.
  Record().list_entry = 2;
  // Entry 2 is one past a list of two. The hit stays usable and only its ids become kRaycastNoId.
  EXPECT_EQ(Build(0), record_);
  EXPECT_EQ(Ids(), std::vector<uint16_t>(kRaycastResultIds, kRaycastNoId));
  Extension(object_).physics_side = 0;
  Record().list_entry = 0;
  // With list_entry 0 the index would fit any non-empty list, so the missing ids come from the
  // null list alone.
  EXPECT_EQ(Build(0), record_);
  EXPECT_EQ(Ids(), std::vector<uint16_t>(kRaycastResultIds, kRaycastNoId));
}

// The hit names face 2 throughout and the rows change what that face finds. Set index 7 in a table
// of 3 falls back to index 2, whose ids start at 30, but a face past the face count gets no ids.
TEST_F(RaycastResultTest, AFaceHitTakesTheIdsOfItsFacesSet) {
  const struct {
    const char* name;
    std::vector<uint16_t> faces;  // set index of faces 0, 1, 2...
    uint16_t sets;
    std::vector<uint16_t> ids;
  } cases[] = {
      {"face 2 names set 1", {0, 0, 1}, 3, Set(20)},
      {"a set past the table takes the last", {0, 0, 7}, 3, Set(30)},
      {"a face past the record's faces", {0, 0}, 3, std::vector<uint16_t>(kRaycastResultIds, kRaycastNoId)},
      {"a record without sets", {0, 0, 0}, 0, std::vector<uint16_t>(kRaycastResultIds, kRaycastNoId)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GiveOwnerList({0, NewFaceRecord(c.faces, c.sets)});  // the key, 1, picks the second record
    EXPECT_EQ(Build(kit::KitRaycastBit::kFaceIndex | kit::KitRaycastBit::kNormal), record_);
    const RaycastResult& r = Result();
    EXPECT_EQ(r.flags, RaycastResultFlags::kFilled | RaycastResultFlags::kNormal);
    // The face id is stored whole, including the high bits that are ignored when the face is
    // looked up.
    EXPECT_EQ(uint32_t(r.face_id), 0x10002u);
    EXPECT_EQ(uint32_t(r.internal_face_id), 9u);
    EXPECT_EQ(float(r.u), 0.25f);
    EXPECT_EQ(float(r.v), 0.5f);
    EXPECT_EQ(r.tag, 1) << "the key";
    EXPECT_EQ(Ids(), c.ids);
  }
}

TEST_F(RaycastResultTest, TheFaceRecordIsFoundThroughTheOwnerLink) {
  // The two records lead to different ids, 20 onward for own and 10 onward for listed, so the ids
  // alone tell which record was used.
  const uint32_t own = NewFaceRecord({1, 1, 1}, 2), listed = NewFaceRecord({0, 0, 0}, 2);
  const uint32_t kFaceHit = kit::KitRaycastBit::kFaceIndex;
  // A one-record list with the link bit: the link's selected element, whatever the key.
  GiveOwnerList({listed}, own);
  EXPECT_EQ(Build(kFaceHit), record_);
  EXPECT_EQ(Ids(), Set(20));
  // Without the bit the key indexes the list, and key 1 is past a one-record list.
  GiveOwnerList({listed}, own, false);
  EXPECT_EQ(Build(kFaceHit), record_);
  EXPECT_EQ(Ids(), std::vector<uint16_t>(kRaycastResultIds, kRaycastNoId));
  // Key 0 is inside the one-record list, so the listed record is now found and gives set 0.
  Record().mesh_index = 0;
  EXPECT_EQ(Build(kFaceHit), record_);
  EXPECT_EQ(Ids(), Set(10));
  // A null entry, or an object without an owner link.
  GiveOwnerList({0, 0});
  EXPECT_EQ(Build(kFaceHit), record_);
  EXPECT_EQ(Ids(), std::vector<uint16_t>(kRaycastResultIds, kRaycastNoId));
  // The type still carries the link bit from the last GiveOwnerList, so a null owner has to be
  // handled even with the bit set.
  Object(object_).owner = 0;
  EXPECT_EQ(Build(kFaceHit), record_);
  EXPECT_EQ(Ids(), std::vector<uint16_t>(kRaycastResultIds, kRaycastNoId));
}

// Each refusal is set up separately and undone where it would hide the next one. The buffer is
// filled with 0xAB beforehand, so flags of 0 show that the builder wrote them.
TEST_F(RaycastResultTest, HitsOutsideTheGameAreNotUsable) {
  // An object kept out of queries: filled, then refused.
  Object(object_).flags8 = objects::ObjectFlagBits::kMarked;
  EXPECT_EQ(Build(0), 0u);
  EXPECT_EQ(uint32_t(Result().object), object_);
  Object(object_).flags8 = 0;
  // A shape without a record, a record without an object, no shape.
  kit::KitShapeSetUserData(Record().kit_shape, 0);
  EXPECT_EQ(Build(0), 0u);
  EXPECT_EQ(Result().flags, 0);
  // Putting the record back makes the missing object the sole reason for the next refusal.
  kit::KitShapeSetUserData(Record().kit_shape, record_);
  Record().object = 0;
  EXPECT_EQ(Build(0), 0u);
  EXPECT_EQ(Result().flags, 0);
  At<kit::KitRaycastHitRecord>(hit_).shape = 0;
  EXPECT_EQ(Build(0), 0u);
  EXPECT_EQ(Result().flags, 0);
}

}  // namespace
}  // namespace tarn::physics
