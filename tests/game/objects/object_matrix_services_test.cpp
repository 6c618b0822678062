// The object's world matrix against the base matrix, its physics-side record slot, the attachment of
// a group's members, and the batch binding's update with the object's matrix and the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/core/game_clock.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_placement.h"
#include "game/physics/shape_list.h"
#include "game/render/batch_instance.h"
#include "game/render/material_set.h"
#include "game/render/object_light_links.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_object.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/thread_local_storage.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/played_effect_tree.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
using Words = std::vector<uint32_t>;
using math::Mat4f;

// A quarter turn about y, moved 10 along x: turning and moving do not commute.
constexpr Mat4f kTurnedBase = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 0, 0, 1}}};

// SetUp runs the base matrix initializer for each test, because the base is a global that the
// tests overwrite. Without that, a turned base left by one test would change the results of the
// next.
class ObjectMatrixServicesTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    ObjectBaseMatrixStaticInit();
  }
  uint32_t NewMatrix() { return NewZeroed(sizeof(math::Matrix44)); }
  // Returns a host-side copy, so a later write to the same guest address does not change a value
  // already read.
  Mat4f MatrixAt(uint32_t at) { return math::Load(At<math::Matrix44>(at)); }
  // A bare object of that type word: the services only read the parts the test hangs on it.
  uint32_t Bare(uint32_t type) {
    // Apart from the type word the record is zero, so a test can set a bit whose slot is empty, or
    // fill a slot whose bit is missing.
    const uint32_t object = NewZeroed(sizeof(GameObject));
    Object(object).type = type;
    return object;
  }
};

// Row vectors are used, so the object's matrix stands on the left and the translation sits in row
// 3. The reverse order would give a last row of (11, 2, 3), since the object's move would then be
// added after the base's without being turned.
TEST_F(ObjectMatrixServicesTest, TheWorldMatrixIsTheObjectsTimesTheBaseMatrix) {
  math::Store(*g_object_base_matrix, kTurnedBase);
  // A pure translation leaves the first three rows of the product equal to the base's, so the last
  // row alone tells the two orders apart.
  const Mat4f moved = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
  // Moved, then turned and moved by the base: (1, 2, 3) turns to (3, 2, -1).
  const Mat4f product = {{kTurnedBase[0], kTurnedBase[1], kTurnedBase[2], {13, 2, -1, 1}}};
  // The expected matrix is the same for all three type words: neither the placed bit nor the home
  // copy may change how the current matrix is combined with the base.
  struct Case {
    const char* name;
    uint32_t type;
    Mat4f expected;
  } cases[] = {
      {"a placed matrix", Bits::kPlaced | Bits::kFullTransform, product},
      {"a matrix without the placed bit", Bits::kFullTransform, product},
      {"a matrix with its home copy", Bits::kPlaced | Bits::kFullTransform | Bits::kSavedTransform, product},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(c.type);
    // Matrix(object) is written through this pointer on the next line, so the test stops here if
    // no transform was allocated.
    ASSERT_NE(Object(object).transform, 0u);
    math::Store(Matrix(object), moved);
    const uint32_t out = NewMatrix();
    ObjectMatrixGet(object, out);
    EXPECT_EQ(MatrixAt(out), c.expected);
    // The base is an input and must come out unchanged. If the product were built in place, the
    // next case would start from a base that had already been moved.
    EXPECT_EQ(math::Load(*g_object_base_matrix), kTurnedBase);
  }
}

// An object with only a position takes a different path from one with a matrix. Position (1, 2, 3)
// and base translation (10, 0, 0) give (11, 2, 3), where the matrix path turns the position first
// and gives (13, 2, -1).
TEST_F(ObjectMatrixServicesTest, APositionIsAddedToTheBaseMatrixsTranslation) {
  math::Store(*g_object_base_matrix, kTurnedBase);
  const uint32_t placed = NewObject(Bits::kPlaced | Bits::kSavedTransform);
  math::Store(At<math::Vec3>(Object(placed).transform), {1, 2, 3});
  const uint32_t out = NewMatrix();
  ObjectMatrixGet(placed, out);
  EXPECT_EQ(MatrixAt(out), (Mat4f{{kTurnedBase[0], kTurnedBase[1], kTurnedBase[2], {11, 2, 3, 1}}}))
      << "added to the translation row, not stored over it, and not turned";

  // The output still holds the previous result with (11, 2, 3) in its last row, so this also shows
  // that the matrix is written when the object has no transform.
  ObjectMatrixGet(Bare(0), out);
  EXPECT_EQ(MatrixAt(out), kTurnedBase) << "no transform: the base matrix alone";
  // Running the initializer again overwrites the turned base with identity, which is what SetUp
  // relies on between tests.
  ObjectBaseMatrixStaticInit();
  EXPECT_EQ(math::Load(*g_object_base_matrix), math::kIdentity);
}

// The slot owns one count of the record it points to: taking a record adds one, leaving it gives
// one back. The counts below follow one object through taking, repeating, swapping and emptying.
TEST_F(ObjectMatrixServicesTest, ThePhysicsSideSlotHoldsOneCountOfItsRecord) {
  const uint32_t object = Bare(Bits::kExtension | Bits::kPhysicsSide);
  ObjectExtension& e = Extension(object);
  const uint32_t a = NewZeroed(sizeof(physics::ShapeList)), b = NewZeroed(sizeof(physics::ShapeList));
  // The count is the big-endian 16-bit value at the very start of the record, read afresh on each
  // call.
  auto count = [this](uint32_t rec) { return uint32_t(At<orvix::be<uint16_t>>(rec)); };
  // One holder is assumed for b before the object takes it, so the swap below must bring it to 2.
  // Record a starts at 0 and goes to 1.
  At<orvix::be<uint16_t>>(b) = 1;

  ObjectSetPhysicsRecord(object, a);
  EXPECT_EQ(uint32_t(e.physics_side), a);
  EXPECT_EQ(count(a), 1u);
  ObjectSetPhysicsRecord(object, a);
  EXPECT_EQ(count(a), 1u) << "the record already held changes no count";

  // With two holders the release in the swap leaves 1, so the object is not the last holder and
  // the count can still be read afterwards.
  At<orvix::be<uint16_t>>(a) = 2;  // someone else holds it too
  ObjectSetPhysicsRecord(object, b);
  EXPECT_EQ(uint32_t(e.physics_side), b);
  EXPECT_EQ(count(a), 1u) << "the old record released once";
  EXPECT_EQ(count(b), 2u);

  // Raised to 3 so that emptying the slot gives 2, and a second, wrong release on the empty slot
  // would show as 1.
  At<orvix::be<uint16_t>>(b) = 3;
  ObjectSetPhysicsRecord(object, 0);
  EXPECT_EQ(uint32_t(e.physics_side), 0u);
  EXPECT_EQ(count(b), 2u);
  ObjectSetPhysicsRecord(object, 0);
  EXPECT_EQ(count(b), 2u) << "an empty slot releases nothing";

  // Record a still has the count of 1 left by the swap. An object without the extension has
  // nowhere to keep the pointer, so taking a count for it would leave one that nobody gives back.
  ObjectSetPhysicsRecord(Bare(0), a);
  EXPECT_EQ(count(a), 1u) << "no extension: no slot";
}

// Builds groups, members and light records by hand and reads back which lights ended up in a list.
// Each member is an ordinary object whose extension points to a loaded record, and the group's
// extension points to an array of member addresses.
class GroupMembersTest : public ObjectMatrixServicesTest {
 protected:
  // A group needs the object array bit and the attachable bit together; the extension bit covers
  // the record that holds the array. The second test drops one of the two at a time.
  static constexpr uint32_t kGroup = Bits::kExtension | Bits::kObjectArray | Bits::kAttachable;
  // An empty light list at the origin with room for 8.
  uint32_t NewList() {
    const uint32_t list = NewZeroed(sizeof(render::RenderObject));
    render::RenderObject& r = At<render::RenderObject>(list);
    r.lights = NewZeroed(8 * sizeof(render::LightLink));
    // The allocation and light_capacity must agree, since the capacity is the limit the list
    // states for links written to this block.
    r.light_capacity = 8;
    r.light_mask = 0x00FF;
    // This flag goes with the transform allocated below, which is a bare position of three floats
    // and not a whole matrix.
    r.flags = render::RenderObjectFlags::kPositionOnly;
    r.transform = NewZeroed(sizeof(math::Vec3));
    return list;
  }
  // State and flags are the same for all kinds, so when two of these lights are treated
  // differently the kind is the reason. The tests use 1 for point, 2 for spot and 3 for
  // directional.
  uint32_t Light(uint8_t kind) {
    const uint32_t light = NewZeroed(sizeof(render::LoadedRecord));
    render::LoadedRecord& l = At<render::LoadedRecord>(light);
    l.type = kind;
    l.state = 1;
    l.flags = render::LightFlags::kLinkable;
    return light;
  }
  // A member that carries record as its loaded record.
  uint32_t Member(uint32_t record, uint32_t type = Bits::kExtension | Bits::kLoadedRecord) {
    const uint32_t member = Bare(type);
    // The slot is filled whatever the type word says, which lets a test offer a valid record
    // behind a missing bit. A record of 0 gives a member with the bit and an empty slot.
    Extension(member).loaded_record = record;
    return member;
  }
  // The count comes from the vector while the capacity is given separately, so a test can state a
  // count larger than the capacity.
  void SetMembers(uint32_t group, const Words& members, uint16_t capacity) {
    ObjectExtension& e = Extension(group);
    e.object_array = NewZeroed(uint32_t(4 * members.size()));
    // Entries are big-endian words four bytes apart, so member i sits at offset 4 * i. An entry of
    // 0 is an empty place in the array.
    for (uint32_t i = 0; i < members.size(); ++i) At<orvix::be<uint32_t>>(e.object_array + 4 * i) = members[i];
    e.object_count = uint16_t(members.size());
    e.object_capacity = capacity;
  }
  // Walks light_count links in the order they are stored, so comparing the result checks the order
  // as well as the set of lights.
  Words Linked(uint32_t list) {
    const render::RenderObject& r = At<render::RenderObject>(list);
    Words lights;
    for (uint32_t i = 0; i < r.light_count; ++i) {
      lights.push_back(At<render::LightLink>(r.lights + i * sizeof(render::LightLink)).light);
    }
    return lights;
  }
};

TEST_F(GroupMembersTest, MembersWithALoadedRecordAreAttachedExceptDirectionalOnes) {
  // The light called beyond is a spot, a kind that is attached elsewhere in this test. Its place
  // in the array is therefore the sole reason for it to be missing from the result.
  const uint32_t point = Light(1), spot = Light(2), directional = Light(3), beyond = Light(2);
  const Words members = {
      Member(point),
      Member(directional),
      Member(Light(2), Bits::kExtension),  // no loaded-record bit
      0,
      Bare(Bits::kLoadedRecord),  // the bit without an extension
      Member(0),
      Member(spot),
      Member(beyond),  // past the array's capacity
  };
  const uint32_t group = Bare(kGroup);
  // Eight members with a capacity of 7: the walk has to stop at the smaller number, so index 7 is
  // not reached although the count includes it.
  SetMembers(group, members, uint16_t(members.size() - 1));
  const uint32_t list = NewList();
  ObjectAttachGroupMembers(group, list);
  // Order matters in this comparison: the spot from index 6 comes before the point light from
  // index 0.
  EXPECT_EQ(Linked(list), (Words{spot, point}));
}

TEST_F(GroupMembersTest, WithoutBothGroupBitsNothingIsAttached) {
  // Each type word has one of the two bits and lacks the other. The member is a point light of the
  // kind attached in the test above, so the group's type is what stops it.
  for (const uint32_t type : {Bits::kExtension | Bits::kObjectArray, Bits::kExtension | Bits::kAttachable}) {
    SCOPED_TRACE(type);
    const uint32_t group = Bare(type);
    SetMembers(group, {Member(Light(1))}, 1);
    const uint32_t list = NewList();
    ObjectAttachGroupMembers(group, list);
    EXPECT_TRUE(Linked(list).empty());
  }
}

// Supplies what the update reads: a clock record behind the global pointer, an object with a
// played effect, and on request a frame arena with a snapshot. The results are read from the batch
// instance, and the globals are zeroed again in TearDown.
class BatchBindingUpdateTest : public ObjectMatrixServicesTest {
 protected:
  // The arena's generation, carried by a handle in the bits above its offset. With the block
  // below, a current handle is 0x00302000.
  static constexpr uint32_t kTag = 0x00300000;
  static constexpr uint32_t kSnapshotBlock = 0x2000;

  void SetUp() override {
    // The clock below is allocated through the fixture, so the base setup has to run first.
    ObjectMatrixServicesTest::SetUp();
    test::EffectTreeGlobalsInit();
    clock_ = NewZeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
    SetClock(1.0f / 60.0f, 1.25);
  }
  void TearDown() override {
    // The thread value goes first, while the global still points to the arena record that holds
    // the thread slot's number. A test that never used the arena gets here with no arena at all.
    render::RenderFrameArenaSetThreadValue(0);
    *render::g_render_frame_arena = 0;
    *core::g_game_clock = 0;
    // The page comes from the physical allocator and not from NewZeroed, so it is given back by
    // hand. It is 0 when the test never called UseArena.
    if (page_ != 0) orvix::console::GuestPhysicalFree(page_);
    ObjectMatrixServicesTest::TearDown();
  }
  void SetClock(float step, double time) {
    core::GameClock& c = At<core::GameClock>(clock_);
    c.frame_delta = step;
    c.accumulated_seconds = time;
  }
  // The frame arena with the calling thread working on its snapshot when on.
  void UseArena(bool on) {
    // The page and arena are made on the first call only. Later calls just switch the thread's
    // value, so a snapshot position written once stays in place for all the cases of a test.
    if (page_ == 0) {
      // The size is the offset mask plus one, so every offset a handle can hold lies inside the
      // page. The four bytes added when a handle is resolved can still carry the address past its
      // end.
      page_ = orvix::console::GuestPhysicalAlloc(render::kArenaOffsetMask + 1, 0xFFFFFFFF, 0, 4);
      // A failed ASSERT returns from this helper only, and the calling test goes on.
      ASSERT_NE(page_, 0u);
      orvix::console::GuestMemset(page_, 0, render::kArenaOffsetMask + 1);
      const uint32_t arena = NewZeroed(sizeof(render::FrameArena));
      render::FrameArena& a = At<render::FrameArena>(arena);
      a.page = page_;
      a.generation = kTag;
      a.thread_slot = orvix::console::KeTlsAlloc();
      *render::g_render_frame_arena = arena;
    }
    render::RenderFrameArenaSetThreadValue(on ? 1 : 0);
  }
  // The snapshot's position: 48 bytes into the block, past the block's first word.
  void SetSnapshotPosition(const math::Vec3f& p) {
    // The block is at 0x2000, so the position goes to page + 0x2034. The page has to exist
    // already, which means UseArena must be called before this.
    math::Store(At<math::Vec3>(page_ + kSnapshotBlock + 4 + 48), p);
  }
  // An object carrying a played effect: its instance has live slots.
  uint32_t WithEffect(uint32_t type) {
    // The latest instance is kept in instance_, and Instance() and Row3() read that one. A test
    // that makes two objects must check the first before it makes the second.
    const uint32_t object = NewObject(type);
    // Something to draw with, or the burst emits nothing.
    const uint32_t drawn_with = NewZeroed(sizeof(render::MaterialSet));
    At<render::MaterialSet>(drawn_with).resource = 1;
    const uint32_t binding = test::SpriteTreeBinding(drawn_with);
    // ASSERT can be used only in functions that return void, so this helper reports failures with
    // EXPECT and carries on.
    EXPECT_NE(binding, 0u);
    instance_ = At<scene::BatchBinding>(binding).instance;
    const uint32_t matrix = NewMatrix();
    // The burst is played at identity, so an instance that is never updated keeps (0, 0, 0, 1) as
    // its last row. The test for skipped updates depends on that.
    math::Store(At<math::Matrix44>(matrix), math::kIdentity);
    test::PlayBurst(instance_, matrix, 4);
    EXPECT_GT(Instance().live_count, 0);
    // The bits are added to the type word that NewObject set up, so the object keeps its position
    // or matrix form.
    Object(object).type = Object(object).type | Bits::kExtension | Bits::kEffectTree;
    Extension(object).batch_binding = binding;
    return object;
  }
  render::BatchInstance& Instance() { return At<render::BatchInstance>(instance_); }
  math::Vec4f Row3() { return math::Load(Instance().matrix)[3]; }

  uint32_t clock_ = 0;
  uint32_t page_ = 0;
  uint32_t instance_ = 0;
};

// A step of up to 1 passes through unchanged, and a larger one is replaced by the fallback
// constant. NaN compares false with everything, so a bare test for "greater than 1" would let it
// through; it must end at the fallback too.
TEST_F(BatchBindingUpdateTest, TheInstanceStepsWithTheClocksTimeAndALimitedStep) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float limit = float(core::kFrameStepFallback);
  struct Case {
    const char* name;
    float step;
    float expected;
  } cases[] = {
      {"a frame's step", 0.02f, 0.02f},
      {"the unit itself", 1.0f, 1.0f},
      {"above the unit", std::nextafter(1.0f, 2.0f), limit},
      {"far above", 40.0f, limit},
      {"not a number", nan, limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh object and instance, so a value left by the previous case cannot
    // satisfy the check.
    const uint32_t object = WithEffect(Bits::kPlaced);
    SetClock(c.step, 1.25);
    ObjectBatchBindingUpdate(object);
    EXPECT_EQ(float(Instance().step_length), c.expected);
    // The clock keeps its time as a double and the instance as a float. 1.25 is exact in both, so
    // plain equality works here.
    EXPECT_EQ(float(Instance().step_time), 1.25f);
  }
}

// A full transform is taken over whole. An object with just a position has no rows to give, so
// identity rows are put above it.
TEST_F(BatchBindingUpdateTest, TheInstanceTakesTheMatrixOrAnIdentityAtThePosition) {
  const uint32_t turned = WithEffect(Bits::kPlaced | Bits::kFullTransform);
  const Mat4f m = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {4, 5, 6, 1}}};
  math::Store(Matrix(turned), m);
  ObjectBatchBindingUpdate(turned);
  EXPECT_EQ(math::Load(Instance().matrix), m);

  // From here instance_ refers to the second object's instance, which is why the turned one was
  // checked first.
  const uint32_t placed = WithEffect(Bits::kPlaced);
  math::Store(At<math::Vec3>(Object(placed).transform), {7, 8, 9});
  ObjectBatchBindingUpdate(placed);
  EXPECT_EQ(math::Load(Instance().matrix), (Mat4f{{math::kIdentity[0], math::kIdentity[1], math::kIdentity[2],
                                                    {7, 8, 9, 1}}}));
}

TEST_F(BatchBindingUpdateTest, TheFrameWorkerReadsTheObjectsSnapshot) {
  const uint32_t placed = WithEffect(Bits::kPlaced);
  // The live position and the snapshot's (1, 2, 3) differ in each component, so the row in the
  // instance shows which of the two was read.
  math::Store(At<math::Vec3>(Object(placed).transform), {7, 8, 9});
  UseArena(true);
  SetSnapshotPosition({1, 2, 3});
  // The thread value selects the source, and the live transform is the fallback when the handle
  // cannot be resolved. A handle of another generation is still followed, but logs one debug
  // break. The past-the-page handle has the largest offset, and with four bytes added it falls
  // outside the page.
  struct Case {
    const char* name;
    bool worker;
    uint32_t handle;
    math::Vec4f row;
    size_t breaks;
  } cases[] = {
      {"the worker, the snapshot", true, kTag | kSnapshotBlock, {1, 2, 3, 1}, 0},
      {"the world thread, the live transform", false, kTag | kSnapshotBlock, {7, 8, 9, 1}, 0},
      {"a stale snapshot, read all the same", true, 0x00400000 | kSnapshotBlock, {1, 2, 3, 1}, 1},
      {"the worker without a snapshot", true, kNoArenaHandle, {7, 8, 9, 1}, 0},
      {"a handle past the page", true, kTag | render::kArenaOffsetMask, {7, 8, 9, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseArena(c.worker);
    Object(placed).arena_handle = c.handle;
    // A capture of its own for each case starts the break count from zero.
    orvix::test::LogCapture log;
    ObjectBatchBindingUpdate(placed);
    EXPECT_EQ(Row3(), c.row);
    EXPECT_EQ(log.Count("GuestDebugBreak"), c.breaks);
  }
}

TEST_F(BatchBindingUpdateTest, NothingIsUpdatedWithoutTheBitABindingOrAnInstance) {
  const uint32_t placed = WithEffect(Bits::kPlaced);
  math::Store(At<math::Vec3>(Object(placed).transform), {7, 8, 9});
  // The binding and its instance stay attached, so the missing bit alone must prevent the update.
  Object(placed).type = Object(placed).type & ~Bits::kEffectTree;
  ObjectBatchBindingUpdate(placed);
  EXPECT_EQ(Row3(), (math::Vec4f{0, 0, 0, 1})) << "the burst's identity stays";

  Object(placed).type = Object(placed).type | Bits::kEffectTree;
  const uint32_t binding = Extension(placed).batch_binding;
  // The two remaining gaps are tried in turn: first a binding that holds no instance, then an
  // extension that holds no binding. Either would mean using a null address if the update did not
  // test for it.
  At<scene::BatchBinding>(binding).instance = 0;
  ObjectBatchBindingUpdate(placed);
  Extension(placed).batch_binding = 0;
  ObjectBatchBindingUpdate(placed);
  EXPECT_EQ(Row3(), (math::Vec4f{0, 0, 0, 1}));
  At<scene::BatchBinding>(binding).instance = instance_;
}

}  // namespace
}  // namespace tarn::objects
