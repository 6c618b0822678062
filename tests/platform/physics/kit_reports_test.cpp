// What the kit hands the game's report objects after a step, through their class tables, and what
// it does with handles that name nothing.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "orvix/physics/kit_records.h"
#include "tests/platform/physics/kit_fixture.h"

namespace orvix::physics {
namespace {

using KitReportsTest = KitTest;

// A copy taken while the report runs, so that the test can check it after the step has returned.
// Notices are value-initialised, so shapes, points and normal_z stay 0 when the stream holds no
// shape pairs.
struct ContactNotice {
  uint32_t actors[2];
  uint32_t events;
  uint32_t pairs;      // shape pairs in the stream
  uint32_t shapes[2];  // of the first pair
  uint32_t points;     // of its first patch
  float normal_z;
  uint32_t user_data;  // actor 0's user data as the report reads it
};

// Three steps take one pair through its life: start of touch, plain touch, end of touch. The
// second ball also lies on the ground, at x = 3 and so clear of the first, but its group pair (1,
// 3) has no flags set and must add no notice.
TEST_F(KitReportsTest, ContactReportSeesStartTouchAndEndOfTouchingGroups) {
  const uint32_t scene = NewScene();
  std::vector<ContactNotice> notices;
  const uint32_t report = Report(0, [&](PPCContext& ctx) {
    const uint32_t pair = ctx.r4.u32;
    const auto& record = *memory().At<KitContactPairRecord>(pair);
    ContactNotice n{};
    n.actors[0] = record.actors[0];
    n.actors[1] = record.actors[1];
    n.events = ctx.r5.u32;
    const uint32_t stream = record.stream;
    // The stream opens with its count of shape pairs. The first pair follows: two shape handles at
    // +4 and +8, a patch count at +12, then the first patch at +16 with a three-float normal and a
    // point count. That puts the normal's z at 16 + 8 = 24 and the points at 16 + 12 = 28.
    n.pairs = Word(stream);
    // An end of touch comes with a count of 0, and then nothing past that word may be read as a
    // pair.
    if (n.pairs != 0) {
      n.shapes[0] = Word(stream + 4);
      n.shapes[1] = Word(stream + 8);
      n.normal_z = Float(stream + 24);
      n.points = Word(stream + 28);
    }
    n.user_data = Word(n.actors[0] + 4);
    notices.push_back(n);
    return 0u;
  });
  KitSceneSetUserContactReport(scene, report);
  const uint32_t ground = Ground(scene);
  KitActorSetGroup(ground, 1);
  const uint32_t ball = DynamicActor(scene, {0, 0, 0.5f}, SphereDesc(0.5f));
  const uint32_t other = DynamicActor(scene, {3, 0, 0.5f}, SphereDesc(0.5f));
  KitActorSetGroup(other, 3);
  KitActorSetGroup(ball, 2);
  // The collector rewrites user data in guest memory; the kit reads what is there.
  memory().At<KitObjectRecord>(ground)->user_data = 0x1234;
  memory().At<KitObjectRecord>(ball)->user_data = 0x1234;
  KitSceneSetActorGroupPairFlags(
      scene, 1, 2, KitContactPairFlag::kStartTouch | KitContactPairFlag::kEndTouch | KitContactPairFlag::kTouch);
  // Changed again after the pair flags are set. The report must find 0x5678; a kit that put back a
  // copy kept from before that call would show 0x1234.
  memory().At<KitObjectRecord>(ground)->user_data = 0x5678;
  memory().At<KitObjectRecord>(ball)->user_data = 0x5678;
  Step(scene, 1);
  ASSERT_EQ(notices.size(), 1u) << "groups 1 and 3 are not asked for";
  const ContactNotice& first = notices[0];
  EXPECT_EQ(first.events, KitContactPairFlag::kStartTouch | KitContactPairFlag::kTouch);
  // Which actor comes first in the pair is left open here, so the lower handles are compared. For
  // the same reason the normal is checked below by its size and not its sign.
  EXPECT_EQ(std::min(first.actors[0], first.actors[1]), std::min(ground, ball));
  EXPECT_EQ(first.user_data, 0x5678u);
  ASSERT_EQ(first.pairs, 1u);
  // The stream's shapes are the pair's actors' own, in the pair's order.
  EXPECT_EQ(KitShapeGetActor(first.shapes[0]), first.actors[0]);
  EXPECT_EQ(KitShapeGetActor(first.shapes[1]), first.actors[1]);
  EXPECT_GE(first.points, 1u);
  EXPECT_NEAR(std::fabs(first.normal_z), 1.0f, 1e-3f);
  Step(scene, 1);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].events, KitContactPairFlag::kTouch);
  // At z = 5 the ball's underside is 4.5 above the ground, and with its velocity cleared it cannot
  // fall back within one step. The pair must then report the end of touch alone, without kTouch.
  KitActorSetGlobalPosition(ball, {0, 0, 5});
  KitActorSetLinearVelocity(ball, {0, 0, 0});
  Step(scene, 1);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[2].events, KitContactPairFlag::kEndTouch);
  EXPECT_EQ(notices[2].pairs, 0u);
}

// A resting stack: one report per touching pair a step, in pair order, each with only its own
// actors' shapes and the weight it carries.
TEST_F(KitReportsTest, EachTouchingPairOfAStackIsReportedWithTheForceItCarries) {
  const uint32_t scene = NewScene();
  struct Notice {
    uint32_t actors[2];
    bool shapes_are_the_pairs = true;
    float normal_force_z;
  };
  std::vector<Notice> notices;
  const uint32_t report = Report(0, [&](PPCContext& ctx) {
    const auto& record = *memory().At<KitContactPairRecord>(ctx.r4.u32);
    // The sign of the force depends on which actor the pair names first, so its magnitude is kept.
    Notice n{{record.actors[0], record.actors[1]}, true, std::fabs(float(record.sum_normal_force[2]))};
    const uint32_t stream = record.stream;
    // Entries vary in length, so the walk has to add up sizes to find the next one. A shape pair
    // takes 12 bytes (two handles and a patch count), a patch takes 16 plus 16 for each point. One
    // pair with a single patch of four points therefore moves the cursor by 12 + 16 + 64 = 92.
    for (uint32_t i = 0, at = stream + 4; i < Word(stream); ++i) {
      n.shapes_are_the_pairs = n.shapes_are_the_pairs && KitShapeGetActor(Word(at)) == n.actors[0] &&
                               KitShapeGetActor(Word(at + 4)) == n.actors[1];
      const uint32_t patches = Word(at + 8);
      at += 12;
      for (uint32_t k = 0; k < patches; ++k) at += 16 + 16 * Word(at + 12);
    }
    notices.push_back(n);
    return 0u;
  });
  KitSceneSetUserContactReport(scene, report);
  const uint32_t ground = Ground(scene);
  KitActorSetGroup(ground, 1);
  std::vector<uint32_t> stack;
  // Made top first, so that handle order and stacking order differ.
  for (int level = 2; level >= 0; --level) {
    // Inserting at the front keeps the vector in stacking order although the boxes are made in
    // reverse: stack[0] is the bottom box at z = 0.5 and stack[2] the top one at z = 2.5.
    stack.insert(stack.begin(), DynamicActor(scene, {0, 0, 0.5f + float(level)}, BoxDesc({0.5f, 0.5f, 0.5f})));
    KitActorSetGroup(stack.front(), 1);
  }
  Step(scene, 120);
  // Reports are asked for after the stack has settled, so that the forces of landing and settling
  // stay out of the notices and the single step below yields the resting loads.
  KitSceneSetActorGroupPairFlags(scene, 1, 1, KitContactPairFlag::kTouch);
  notices.clear();
  Step(scene, 1);
  ASSERT_EQ(notices.size(), 3u);
  // The load of one box of unit mass. The ground contact carries three of them (29.43), the next
  // contact up two (19.62) and the top contact one (9.81), each checked to within 5 percent.
  const float weight = 9.81f;
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, float>> expected = {
      {std::minmax(ground, stack[0]), 3 * weight},
      {std::minmax(stack[0], stack[1]), 2 * weight},
      {std::minmax(stack[1], stack[2]), weight},
  };
  // The reports are expected with the lower handle first and the pairs in ascending order. minmax
  // arranges the handles within a pair, and this sort arranges the pairs while keeping each force
  // with its own pair.
  std::sort(expected.begin(), expected.end());
  for (size_t i = 0; i < notices.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::make_pair(notices[i].actors[0], notices[i].actors[1]), expected[i].first);
    EXPECT_TRUE(notices[i].shapes_are_the_pairs);
    EXPECT_NEAR(notices[i].normal_force_z, expected[i].second, 0.05f * expected[i].second);
  }
}

// The ball is moved by hand into and out of a box trigger with half extents of 1. Without gravity,
// its position changes only if the test moves it or something pushes it.
TEST_F(KitReportsTest, TriggerReportSeesEnterStayAndLeave) {
  const uint32_t scene = NewScene({0, 0, 0});
  std::vector<std::array<uint32_t, 3>> notices;
  KitSceneSetUserTriggerReport(scene, Report(1, [&](PPCContext& ctx) {
                                 notices.push_back({ctx.r4.u32, ctx.r5.u32, ctx.r6.u32});
                                 return 0u;
                               }));
  KitShapeDesc zone = BoxDesc({1, 1, 1});
  zone.flags |= KitShapeFlag::kTriggerEnable;
  const uint32_t trigger_actor = StaticActor(scene, {0, 0, 0}, zone);
  const uint32_t trigger = KitActorGetShapes(trigger_actor)[0];
  const uint32_t ball = DynamicActor(scene, {5, 0, 0}, SphereDesc(0.25f));
  const uint32_t ball_shape = KitActorGetShapes(ball)[0];
  Step(scene, 1);
  EXPECT_TRUE(notices.empty());
  KitActorSetGlobalPosition(ball, {0, 0, 0});
  // Two steps inside the box: the first reports the enter, the second the stay.
  Step(scene, 2);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], (std::array<uint32_t, 3>{trigger, ball_shape, kKitTriggerOnEnter}));
  EXPECT_EQ(notices[1][2], kKitTriggerOnStay);
  EXPECT_NEAR(KitActorGetGlobalPosition(ball).x, 0.0f, 1e-4f) << "a trigger does not push";
  KitActorSetGlobalPosition(ball, {5, 0, 0});
  Step(scene, 1);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[2][2], kKitTriggerOnLeave);
  // Only the statuses the shape asks for.
  KitShapeSetFlag(trigger, KitShapeFlag::kTriggerOnStay, false);
  KitActorSetGlobalPosition(ball, {0, 0, 0});
  // Three steps inside would give one enter and two stays. With the stay status cleared the count
  // rises by one, from 3 to 4.
  Step(scene, 3);
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[3][2], kKitTriggerOnEnter);
}

// Whether a step looks for triggers follows every way a shape becomes or stops being one.
TEST_F(KitReportsTest, ATriggerMadeOrUnmadeByItsFlagsIsReportedAsOne) {
  const uint32_t scene = NewScene({0, 0, 0});
  std::vector<std::array<uint32_t, 3>> notices;
  KitSceneSetUserTriggerReport(scene, Report(1, [&](PPCContext& ctx) {
                                 notices.push_back({ctx.r4.u32, ctx.r5.u32, ctx.r6.u32});
                                 return 0u;
                               }));
  const uint32_t zone_actor = StaticActor(scene, {0, 0, 0}, BoxDesc({1, 1, 1}));
  const uint32_t trigger = KitActorGetShapes(zone_actor)[0];
  const uint32_t ball = DynamicActor(scene, {0, 0, 0}, SphereDesc(0.25f));
  const uint32_t ball_shape = KitActorGetShapes(ball)[0];
  KitActorRaiseBodyFlag(ball, KitBodyFlag::kKinematic);  // held inside the box whatever it is
  // Gives zeros while there are no notices, so that a failed expectation never reads the back of
  // an empty vector.
  auto last = [&] { return notices.empty() ? std::array<uint32_t, 3>{} : notices.back(); };
  Step(scene, 1);
  EXPECT_TRUE(notices.empty()) << "no shape of the scene is a trigger yet";
  KitShapeSetFlag(trigger, KitShapeFlag::kTriggerEnable, true);
  Step(scene, 1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(last(), (std::array<uint32_t, 3>{trigger, ball_shape, kKitTriggerOnEnter}));
  // One status less leaves it a trigger.
  KitShapeSetFlag(trigger, KitShapeFlag::kTriggerOnStay, false);
  // This step overlaps with the stay status off and reports nothing. Once the status is back the
  // next notice is a stay and not an enter, which shows that the overlap was remembered through
  // the silent step.
  Step(scene, 1);
  KitShapeSetFlag(trigger, KitShapeFlag::kTriggerOnStay, true);
  Step(scene, 1);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(last()[2], kKitTriggerOnStay);
  // No status at all while overlapped: the overlap is forgotten, so that a trigger made again
  // enters anew rather than stays.
  KitShapeSetFlag(trigger, KitShapeFlag::kTriggerEnable, false);
  Step(scene, 2);
  EXPECT_EQ(notices.size(), 2u);
  KitShapeSetFlag(trigger, KitShapeFlag::kTriggerEnable, true);
  Step(scene, 1);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(last(), (std::array<uint32_t, 3>{trigger, ball_shape, kKitTriggerOnEnter}));
  KitShapeSetFlag(trigger, KitShapeFlag::kTriggerEnable, false);
  // A step with the flags off lets the first box's overlap be forgotten before the second trigger
  // arrives, so the notices that follow belong to the second trigger.
  Step(scene, 1);
  // A trigger made with its actor counts too, and one released with its actor stops counting.
  KitShapeDesc zone = BoxDesc({1, 1, 1});
  zone.flags |= KitShapeFlag::kTriggerEnable;
  const uint32_t second = StaticActor(scene, {0, 0, 0}, zone);
  const uint32_t second_shape = KitActorGetShapes(second)[0];
  Step(scene, 1);
  // It enters the ball and the first box, no trigger now.
  ASSERT_EQ(notices.size(), 5u);
  // The two enters may come in either order, so the ball's is counted among the notices from index
  // 3 on instead of being looked up at a fixed place.
  EXPECT_EQ(std::count(notices.begin() + 3, notices.end(),
                       std::array<uint32_t, 3>{second_shape, ball_shape, kKitTriggerOnEnter}),
            1);
  KitSceneReleaseActor(scene, second);
  Step(scene, 2);
  EXPECT_EQ(notices.size(), 5u) << "a released trigger reports nothing more";
  // The enter status by itself is enough to make the shape a trigger again.
  KitShapeSetFlag(trigger, KitShapeFlag::kTriggerOnEnter, true);
  Step(scene, 1);
  ASSERT_EQ(notices.size(), 6u);
  EXPECT_EQ(last(), (std::array<uint32_t, 3>{trigger, ball_shape, kKitTriggerOnEnter}));
}

TEST_F(KitReportsTest, BrokenJointIsReportedAndReleasedWhenTheReportAgrees) {
  const uint32_t scene = NewScene({0, 0, 0});
  std::vector<uint32_t> broken;
  // The report captures this by reference, so changing it between the two breaks changes what the
  // report replies: 1 lets the joint be released, 0 keeps it.
  uint32_t answer = 1;
  KitSceneSetUserNotify(scene, Report(2, [&](PPCContext& ctx) {
                          broken.push_back(ctx.r4.u32);
                          return answer;
                        }));
  // The joint comes back through a pointer because ASSERT_NE can be used only in a function that
  // returns void. A failed assertion leaves just the lambda, and the caller's check of the broken
  // count then stops the test.
  auto pull_apart = [&](uint32_t* joint) {
    const uint32_t a = DynamicActor(scene, {0, 0, 0}, SphereDesc(0.5f));
    const uint32_t b = DynamicActor(scene, {2, 0, 0}, SphereDesc(0.5f));
    KitJointDesc desc;
    desc.type = KitJointType::kFixed;
    desc.actor[0] = a;
    desc.actor[1] = b;
    KitJointDescSetGlobalAnchor(&desc, {1, 0, 0});
    desc.max_force = 1.0f;
    desc.max_torque = 1.0f;
    *joint = KitSceneCreateJoint(scene, desc);
    ASSERT_NE(*joint, 0u);
    // The anchor lies midway between the two bodies. Holding back a body that moves at 50 takes
    // far more than the joint's limits of 1, so it breaks within the two steps.
    KitActorSetLinearVelocity(b, {50, 0, 0});
    Step(scene, 2);
  };
  uint32_t first = 0, second = 0;
  pull_apart(&first);
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0], first);
  EXPECT_EQ(KitJointGetType(first), KitJointType::kNone) << "released: the handle names nothing";
  answer = 0;
  pull_apart(&second);
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_TRUE(KitJointIsBroken(second)) << "kept broken when the report says so";
}

// Handles are tried that name a released object, a live object of another kind, and no record at
// all. Setters must leave things as they are, and getters must give their answer for "no object".
TEST_F(KitReportsTest, AHandleThatNamesNoLiveObjectOfItsKindDoesNothing) {
  const uint32_t scene = NewScene();
  const uint32_t actor = DynamicActor(scene, {1, 2, 3}, BoxDesc({1, 1, 1}));
  const uint32_t shape = KitActorGetShapes(actor)[0];
  KitSceneReleaseActor(scene, actor);
  EXPECT_EQ(KitSceneGetNbActors(scene), 0u);
  EXPECT_EQ(KitShapeGetType(shape), 0xFFFFFFFFu) << "the actor's shapes went with it";
  // Replays can name released actors: every call does nothing and reads back zeros.
  KitActorSetGlobalPosition(actor, {5, 5, 5});
  KitActorAddForce(actor, {0, 0, 1}, KitForceMode::kForce);
  KitActorRaiseBodyFlag(actor, KitBodyFlag::kKinematic);
  KitSceneReleaseActor(scene, actor);
  EXPECT_EQ(KitActorGetGlobalPosition(actor), (KitVec3{0, 0, 0}));
  EXPECT_FALSE(KitActorIsDynamic(actor));
  EXPECT_EQ(KitActorGetMass(actor), 0.0f);
  EXPECT_EQ(KitActorGetUserData(actor), 0u);
  // A handle of another kind, and one that is no record at all.
  EXPECT_FALSE(KitActorIsDynamic(scene));
  EXPECT_EQ(KitActorGetNbShapes(0), 0u);
  EXPECT_EQ(KitActorGetNbShapes(0xFFFFFFF0u), 0u);
  // An actor's handle passed as a scene: no step is recorded, so there is nothing to fetch and the
  // fetch returns false.
  KitSceneSimulate(actor, kStep);
  EXPECT_FALSE(KitSceneFetchResults(actor, kKitRigidBodyFinished, true));
  // A new actor made after the release gets a record of its own, not the released one's.
  const uint32_t again = DynamicActor(scene, {0, 0, 0}, BoxDesc({1, 1, 1}));
  // Were the handle given out again at once, a late call that still names the released actor would
  // act on the new one.
  EXPECT_NE(again, actor);
  EXPECT_EQ(KitLiveObjectCount(KitObjectKind::kActor), 1u);
}

TEST_F(KitReportsTest, ObjectRecordsCarryTheirClassTableAndUserData) {
  const uint32_t scene = NewScene();
  KitActorDesc desc;
  desc.user_data = 0xAB;
  KitShapeDesc sphere = SphereDesc(1);
  sphere.user_data = 0xCD;
  desc.shapes = {sphere};
  const uint32_t a = KitSceneCreateActor(scene, desc);
  const uint32_t b = StaticActor(scene, {3, 0, 0}, SphereDesc(1));
  // References into guest memory and not copies, so the last check, made after
  // KitActorSetUserData, sees what that call wrote into the record.
  const auto& ra = *memory().At<KitObjectRecord>(a);
  const auto& rb = *memory().At<KitObjectRecord>(b);
  EXPECT_NE(uint32_t(ra.class_table), 0u);
  EXPECT_EQ(ra.class_table, rb.class_table) << "one class table per kind";
  EXPECT_NE(ra.class_table, memory().At<KitObjectRecord>(scene)->class_table);
  EXPECT_EQ(ra.user_data, 0xABu);
  EXPECT_EQ(memory().At<KitObjectRecord>(KitActorGetShapes(a)[0])->user_data, 0xCDu);
  KitActorSetUserData(b, 0x77);
  EXPECT_EQ(rb.user_data, 0x77u);
}

}  // namespace
}  // namespace orvix::physics
