// The view and box containment natives over the message being delivered: which object is the
// subject and which the target, inclusive box faces, a view volume that follows its subject only
// with the placed bit, the volume bit without the sensing bit, and arguments that are no objects.
#include "game/natives/view_containment_natives.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/guest_function.h"
#include "game/natives/thread_arguments.h"
#include "tests/game/natives/thread_native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;

class ViewContainmentTest : public test::ThreadNativeTest {
 protected:
  void SetUp() override {
    ThreadNativeTest::SetUp();
    owner_ = Placed({0, 0, 0});
  }
  uint32_t Placed(math::Vec3f p) {
    const uint32_t o = NewObject(Bits::kPlaced);
    math::Store(At<math::Vec3>(Object(o).transform), p);
    return o;
  }
  // A box sensing volume (0, 0, 0)-(10, 10, 10) on object.
  void GiveBox(uint32_t object) {
    Object(object).type = Object(object).type | Bits::kBoundsBox;
    objects::ObjectBounds& b = SetBounds(object, objects::kBoundsBoxBytes);
    math::Store(b.world.min, {0, 0, 0});
    math::Store(b.world.max, {10, 10, 10});
  }
  // A view volume centred on centre, 2 wide on every axis.
  void GiveView(uint32_t object, math::Vec3f centre, bool with_sense_bit = true) {
    Object(object).type = Object(object).type | Bits::kOrientedBounds | (with_sense_bit ? Bits::kBoundsBox : 0u);
    objects::ObjectBounds& b = SetBounds(object);
    math::Store(b.matrix, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {centre.x, centre.y, centre.z, 1}}});
    for (auto& w : b.tail) w = std::bit_cast<uint32_t>(2.0f);
  }
  // Delivers to the owner with objects a, b (b given as a second argument even when 0).
  void Deliver(uint32_t a, uint32_t b, bool two = true) {
    script::MessageSetObjects(a, two ? 0xABCD0000u : 0u, 0, 0, 0, 0);
    PostAndDeliver(owner_);
    if (!two) return;
    const script::MessageRecord& m = Message(Board().current_message_index);
    ASSERT_TRUE(ThreadSlotWrite(uint32_t(m.param_start) + m.counts.ints + m.counts.floats + 1, b));
  }
  uint32_t InView() { return Call(TARN_GUEST_ADDRESS(NativeObjectInView), {}); }
  uint32_t NotInView() { return Call(TARN_GUEST_ADDRESS(NativeObjectNotInView), {}); }

  uint32_t owner_ = 0;
};

TEST_F(ViewContainmentTest, BoxFacesAreInsideAndTheOppositeNativeNegates) {
  const uint32_t subject = Placed({0, 0, 0});
  GiveBox(subject);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    math::Vec3f at;
    uint32_t in;
  } cases[] = {{{10, 5, 5}, 1}, {{10.5f, 5, 5}, 0}, {{0, 0, 0}, 1}, {{5, -0.5f, 5}, 0},
               {{5, 5, 10.001f}, 0}, {{nan, 5, 5}, 1}};
  for (const Case& c : cases) {
    const uint32_t target = Placed(c.at);
    Deliver(subject, target);
    EXPECT_EQ(InView(), c.in) << c.at;
    EXPECT_EQ(NotInView(), 1 - c.in) << c.at;
  }
}

TEST_F(ViewContainmentTest, WithoutASecondObjectTheOwnerSensesObjectZero) {
  GiveBox(owner_);
  const uint32_t other = Placed({50, 50, 50});  // outside the owner's box, and has no volume itself
  const uint32_t inside = Placed({5, 5, 5});
  Deliver(inside, 0);
  EXPECT_EQ(InView(), 1u) << "a second argument of 0: the owner against argument 0";
  Deliver(other, 0, false);
  EXPECT_EQ(InView(), 0u);
  Deliver(other, inside);
  EXPECT_EQ(InView(), 0u) << "argument 0 is the subject and it has no volume";
  EXPECT_EQ(NotInView(), 1u);
}

TEST_F(ViewContainmentTest, AViewVolumeFollowsItsSubjectOnlyWhenPlaced) {
  const uint32_t subject = Placed({100, 0, 0});
  GiveView(subject, {1, 0, 0});
  const uint32_t near_origin = Placed({1.5f, 0, 0}), near_subject = Placed({101.5f, 0, 0});
  Deliver(subject, near_subject);
  EXPECT_EQ(InView(), 1u) << "moved by the subject's position";
  Deliver(subject, near_origin);
  EXPECT_EQ(InView(), 0u);
  Object(subject).type = Object(subject).type & ~Bits::kPlaced;
  Deliver(subject, near_origin);
  EXPECT_EQ(InView(), 1u) << "the stored volume unchanged";
  Deliver(subject, near_subject);
  EXPECT_EQ(InView(), 0u);
}

TEST_F(ViewContainmentTest, NoSensingBitOrNoObjectsGiveZero) {
  const uint32_t subject = Placed({0, 0, 0});
  GiveView(subject, {0, 0, 0}, false);
  Object(subject).bounds = 0xFFFFFF00u;  // not read without the sensing bit
  const uint32_t target = Placed({0, 0, 0});
  Deliver(subject, target);
  EXPECT_EQ(InView(), 0u);
  EXPECT_EQ(NotInView(), 1u);

  const uint32_t boxed = Placed({0, 0, 0});
  GiveBox(boxed);
  const uint32_t no_transform = NewObject(0);
  for (uint32_t bad : {0xFFFFFFF0u, no_transform}) {
    Deliver(boxed, bad);
    EXPECT_EQ(InView(), 0u) << "target " << bad;
    Deliver(bad, target);
    EXPECT_EQ(InView(), 0u) << "subject " << bad;
  }
  Object(boxed).bounds = 0;
  Deliver(boxed, target);
  EXPECT_EQ(InView(), 0u) << "a sensing bit without its record";
  EndDelivery();
  EXPECT_EQ(InView(), 0u) << "outside a delivery";
  EXPECT_EQ(NotInView(), 1u);
}

}  // namespace
}  // namespace tarn::natives
