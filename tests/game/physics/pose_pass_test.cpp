// The pose pass over the controller sets, through the frame job: sets evaluated after the set of
// the object they hang from and once per frame (also when parent links form a cycle), the
// controllers collected by their flags and the owner's pose flag (at most 32), and owners being
// removed left alone.
#include "game/physics/pose_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/frame_job_functions.h"
#include "game/app/world_record.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/physics/bone_controller.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/object_id_list.h"
#include "orvix/registration/module.h"
#include "tests/game/physics/pose_pass_fixture.h"

namespace tarn::physics {

// A controller of these tests: the base part, the bone it writes and its number in the record.
struct TestController {
  // The base part comes first, so one guest address serves both as a BoneController for the pass
  // and as a TestController for the routines below.
  BoneController base;
  uint8_t bone;
  uint8_t padding21[3];
  be<uint32_t> id;
};
// Pins the guest layout: the base fills bytes 0 to 19, the bone is byte 20, and three padding
// bytes bring the id to its word at 24.
static_assert(offsetof(TestController, bone) == 20 && offsetof(TestController, id) == 24);

namespace {
// Ids in the order the routines ran. The routines are free functions reached through class slots
// and have no fixture at hand, so the record is global.
std::vector<uint32_t> g_updates, g_applies;
}  // namespace

// Adds only the logging: all three arguments go on unchanged to the base routine.
void TestControllerUpdate(uint32_t c, uint32_t list, float step) {
  g_updates.push_back(core::GuestRef<TestController>(c).id);
  BoneControllerUpdate(c, list, step);
}
TARN_GUEST_FUNCTION(TestControllerUpdate);

// The used mark makes the world pass build this bone's model matrix, which the apply routine then
// turns. Or-ing keeps the marks other controllers have set on the same bone.
void TestControllerMarkBones(uint32_t c, uint32_t, uint32_t work) {
  core::GuestRef<PoseWorkArea>(work).bone_flags[core::GuestRef<TestController>(c).bone] |= PoseBoneFlags::kUsed;
}
TARN_GUEST_FUNCTION(TestControllerMarkBones);

// Turns its bone a quarter turn about z in place.
void TestControllerApply(uint32_t c, uint32_t, uint32_t work) {
  const TestController& t = core::GuestRef<TestController>(c);
  g_applies.push_back(t.id);
  PoseWorkArea& w = core::GuestRef<PoseWorkArea>(work);
  math::Matrix44& m = w.model[t.bone];
  // Rows (1,0,0) and (0,1,0) become (0,1,0) and (-1,0,0). Row 2, the position row and the fourth
  // column stay as they are.
  for (int col = 0; col < 3; ++col) {
    // Both old values are read before either row is written; otherwise row 1 would be built from
    // the new row 0.
    const float x = m.m[0][col], y = m.m[1][col];
    m.m[0][col] = y;
    m.m[1][col] = -x;
  }
  // The rotation bit tells the write-back which part of the matrix is the controller's; the
  // changed bit makes it rewrite the bone and its children at all.
  w.bone_flags[t.bone] |= PoseBoneFlags::kWroteRotation | PoseBoneFlags::kChanged;
}
TARN_GUEST_FUNCTION(TestControllerApply);

namespace {

using Flags = PoseBoneFlags;

class PosePassTest : public test::PosedOwnerTest {
 protected:
  // The base fixture goes first because the guest allocations below depend on it. The base class
  // must be initialised before it is copied into the test class.
  void SetUp() override {
    PosedOwnerTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    BoneControllerBaseClassInit();
    *g_object_id_list = IdList{};
    // A zeroed world has step_hold 0, so the job runs unless a test sets the hold.
    world_ = NewZeroed(sizeof(app::WorldRecord));
    *app::kCurrentWorld = world_;
    class_ = NewZeroed(sizeof(BoneControllerClass));
    BoneControllerClass& k = At<BoneControllerClass>(class_);
    // Starting from a copy of the base class keeps the base routine in every slot that is not
    // replaced below.
    k = *g_bone_controller_base_class;
    k.slots[uint32_t(BoneControllerSlot::kUpdate)] = TARN_GUEST_ADDRESS(TestControllerUpdate);
    k.slots[uint32_t(BoneControllerSlot::kMarkBones)] = TARN_GUEST_ADDRESS(TestControllerMarkBones);
    k.slots[uint32_t(BoneControllerSlot::kApply)] = TARN_GUEST_ADDRESS(TestControllerApply);
    // The logs are globals and outlive a test, so each test starts by emptying them.
    g_updates.clear();
    g_applies.clear();
  }
  // The globals are reset before the base fixture goes down, so that they do not keep addresses of
  // this test's blocks.
  void TearDown() override {
    *app::kCurrentWorld = 0;
    *g_object_id_list = IdList{};
    PosedOwnerTest::TearDown();
  }

  // With the default flags a controller is collected even though the owners of NewSet have their
  // pose flag clear.
  uint32_t NewController(uint32_t id, uint8_t bone, uint8_t flags = kBoneControllerEnabled | kBoneControllerRunsWithoutPose) {
    const uint32_t c = NewZeroed(sizeof(TestController));
    BoneControllerInitBase(c, class_);
    // Written after the base init, so the flags a test asks for are the ones that stand.
    At<TestController>(c).base.flags = flags;
    At<TestController>(c).bone = bone;
    At<TestController>(c).id = id;
    return c;
  }
  // A posed owner (a chain of four bones) with an animation record linking a set of controllers.
  uint32_t NewSet(const std::vector<uint32_t>& controllers, uint32_t parent_owner = 0) {
    // Bone 0 is the root and bones 1, 2 and 3 each hang from the one before. Parents must come
    // before their children, or PoseWorkInit refuses the skeleton.
    const uint32_t owner = MakeOwner({kPoseNoBone, 0, 1, 2},
                                     {test::Rigid({0, 0, 1}, 0.3f, {1, 2, 3}), test::Rigid({1, 0, 0}, 0.4f, {0, 1, 0}),
                                      test::Rigid({0, 1, 0}, -0.7f, {0, 1, 0}), test::Rigid({0, 0, 1}, 0.2f, {0, 1, 0})});
    Object(owner).anim = NewZeroed(sizeof(characters::AnimRecord));
    // One spare word keeps the block from having size 0 when there are no controllers.
    const uint32_t array = NewZeroed(uint32_t(4 * controllers.size() + 4));
    for (size_t i = 0; i < controllers.size(); ++i) At<be<uint32_t>>(array + 4 * uint32_t(i)) = controllers[i];
    const uint32_t set = NewZeroed(sizeof(BoneControllerSet));
    BoneControllerSet& s = At<BoneControllerSet>(set);
    s.controllers = array;
    s.controller_count = uint8_t(controllers.size());
    s.owner = owner;
    // The parent link names the owner object, not its set; 0 means the set hangs from nothing.
    s.parent = parent_owner;
    // The way back from an object to its set: object, animation record, id. A parent link can only
    // be followed to the parent's set through it.
    At<characters::AnimRecord>(Object(owner).anim).id = set;
    return set;
  }
  // Replaces the list's array, capacity and count but leaves frame_stamp alone, so stamps carry on
  // when a test lists new sets between jobs.
  void List(const std::vector<uint32_t>& sets) {
    IdList& l = *g_object_id_list;
    l.data = NewZeroed(uint32_t(4 * sets.size() + 4));
    l.capacity = uint32_t(sets.size());
    l.count = uint32_t(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) At<be<uint32_t>>(l.data + 4 * uint32_t(i)) = sets[i];
  }
  uint32_t OwnerOf(uint32_t set) { return At<BoneControllerSet>(set).owner; }
  // Follows set, owner, render object and pose record to the address of the matrices the
  // write-back changes.
  uint32_t PoseOf(uint32_t set) {
    const uint32_t render_object = Object(OwnerOf(set)).render;
    return At<render::PoseRecord>(At<render::RenderObject>(render_object).pose).node_matrices;
  }
  // Copies the matrices of all four bones of a NewSet owner. It has to be a copy because the job
  // rewrites the buffer in place.
  std::vector<uint8_t> PoseBytes(uint32_t set) {
    std::vector<uint8_t> bytes(4 * render::kPoseMatrixSize);
    std::memcpy(bytes.data(), &At<uint8_t>(PoseOf(set)), bytes.size());
    return bytes;
  }

  uint32_t world_ = 0;
  uint32_t class_ = 0;
};

TEST_F(PosePassTest, ASetRunsAfterTheSetOfTheObjectItHangsFromAndOncePerFrame) {
  const uint32_t parent = NewSet({NewController(1, 1)});
  const uint32_t child = NewSet({NewController(2, 2)}, OwnerOf(parent));
  // The child is listed first, so plain list order would give 2, 1; the expected 1, 2 comes from
  // the parent link.
  List({child, parent});
  app::DrivenObjectJobB(0);
  EXPECT_EQ(g_applies, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(g_updates, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(At<BoneControllerSet>(parent).frame_stamp, g_object_id_list->frame_stamp);
  EXPECT_EQ(At<BoneControllerSet>(child).frame_stamp, g_object_id_list->frame_stamp);
  // Already done at this stamp: the chain does nothing.
  BoneControllerSetUpdateChain(g_object_id_list.address(), child, 1.0f / 30);
  EXPECT_EQ(g_updates.size(), 2u);
  // A new job moves the list to a new stamp, so both sets count as not yet done and run again in
  // the same order.
  app::DrivenObjectJobB(0);
  EXPECT_EQ(g_applies, (std::vector<uint32_t>{1, 2, 1, 2}));
}

TEST_F(PosePassTest, ParentLinksFormingACycleVisitEachSetOnce) {
  const uint32_t a = NewSet({NewController(1, 1)});
  const uint32_t b = NewSet({NewController(2, 1)}, OwnerOf(a));
  // Closed afterwards because b's parent link needs a's owner to exist first. The third set is the
  // shortest cycle, its own parent.
  At<BoneControllerSet>(a).parent = OwnerOf(b);
  const uint32_t self = NewSet({NewController(3, 1)});
  At<BoneControllerSet>(self).parent = OwnerOf(self);
  List({a, b, self});
  app::DrivenObjectJobB(0);
  // Which set of a cycle runs first is left open, so the ids are sorted and only "each exactly
  // once" is checked.
  std::vector<uint32_t> sorted = g_applies;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(PosePassTest, ControllersAreCollectedByTheirFlagsAndTheOwnersPoseFlag) {
  struct Case {
    uint8_t flags;
    bool pose_flag;
    bool applied;
  };
  // Read together: a controller applies when 0x80 is set, 0x20 is clear, and either 0x40 or the
  // owner's pose flag is set. So 0x80 alone fails without the pose flag and passes with it, while
  // 0xA0 fails even with it.
  const Case cases[] = {
      {0x80, false, false}, {0xC0, false, true}, {0xE0, false, false}, {0x80, true, true},
      {0xA0, true, false},  {0x40, true, false}, {0x00, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(k.flags) << " pose flag " << k.pose_flag);
    g_updates.clear();
    g_applies.clear();
    const uint32_t set = NewSet({NewController(7, 1, k.flags)});
    // This 0x20 is a bit of the owner's animation record and has nothing to do with the 0x20 in
    // the controller's own flags.
    At<characters::AnimRecord>(Object(OwnerOf(set)).anim).skeleton_flags = k.pose_flag ? 0x20 : 0;
    const std::vector<uint8_t> before = PoseBytes(set);
    List({set});
    app::DrivenObjectJobB(0);
    // The flags decide only about applying; the update runs in every case.
    EXPECT_EQ(g_updates.size(), 1u);
    EXPECT_EQ(g_applies.size(), k.applied ? 1u : 0u);
    // A controller that is not collected leaves the pose bit-identical.
    EXPECT_EQ(PoseBytes(set) == before, !k.applied);
  }
}

TEST_F(PosePassTest, AtMostThirtyTwoControllersApply) {
  std::vector<uint32_t> controllers;
  // Two more than the limit, all on bone 1, numbered in array order.
  for (uint32_t i = 0; i < 34; ++i) controllers.push_back(NewController(i, 1));
  List({NewSet(controllers)});
  app::DrivenObjectJobB(0);
  EXPECT_EQ(g_updates.size(), 34u);
  // An assertion, because back() on an empty vector would be undefined.
  ASSERT_EQ(g_applies.size(), kPoseCollectedControllers);
  // The last id applied is 31, so the controllers dropped are the ones at the end of the array, 32
  // and 33. All 34 were still updated.
  EXPECT_EQ(g_applies.back(), kPoseCollectedControllers - 1);
}

TEST_F(PosePassTest, AnOwnerBeingRemovedIsLeftAlone) {
  // Either bit alone has to be enough, so each is tried by itself.
  for (const uint8_t removing : {objects::ObjectFlagBits::kMarked, objects::ObjectFlagBits::kMarkedToo}) {
    g_updates.clear();
    const uint32_t set = NewSet({NewController(1, 1)});
    Object(OwnerOf(set)).flags8 = removing;
    const std::vector<uint8_t> before = PoseBytes(set);
    List({set});
    app::DrivenObjectJobB(0);
    EXPECT_TRUE(g_updates.empty());
    EXPECT_EQ(PoseBytes(set), before);
  }
}

TEST_F(PosePassTest, TheWorldsStepHoldStopsTheJob) {
  const uint32_t set = NewSet({NewController(1, 1)});
  List({set});
  At<app::WorldRecord>(world_).step_hold = 1;
  app::DrivenObjectJobB(0);
  EXPECT_TRUE(g_updates.empty());
  // SetUp left the stamp at 0 and it is still 0: the job stops before it starts a new frame for
  // the list, not merely before the controllers.
  EXPECT_EQ(g_object_id_list->frame_stamp, 0);
}

}  // namespace
}  // namespace tarn::physics
