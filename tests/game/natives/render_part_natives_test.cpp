// The render-object part natives through the VM's native-call path over a current object with a
// render object and a two-level mesh set: flags and bytes, part counts, searches, elements and
// bounds, part levels with linked parts, queued part commands up to their limit, the world's
// value-pair list and the scene's request list; hostile parts, elements and objects without a
// render object or mesh set give the neutral answer and write nothing.
#include "game/natives/render_part_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "bridge/guest_function.h"
#include "game/render/device_lock.h"
#include "game/render/mesh_set.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/scene_requests.h"
#include "game/scene/weight_record.h"
#include "game/types/vertex_stream_set.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;
using render::RenderObject;
using render::RenderObjectFlags;

// Exercises the part natives against one render object whose mesh set has two base parts on two
// levels, so part indexes run from 0 to 3 with the second level at 2 and 3. Only part 0 gets a
// resource and elements, which leaves the others as examples of missing data. Levels and queued
// commands go into a pose record that does not exist at first; several tests check that refused
// calls do not create it. The accessors look up guest memory afresh, so they follow pointers that
// a native has replaced.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kIds[4] = {0x100, 0x200, 0x300, 0x400};

class RenderPartNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    render::DeviceLockStaticInit();
    At<be<float>>(0x8209AE0C) = 1.0f;
    At<be<float>>(0x8209B634) = 256.0f;
    render_ = render::RenderObjectCreate();
    ASSERT_NE(render_, 0u);
    Object(current_).render = render_;
    // Two base parts on two levels: four part records, ids kIds, part 0 linked to part 1.
    set_ = render::MeshSetCreate(2, 2);
    ASSERT_NE(set_, 0u);
    At<render::MeshSet>(set_).ref_count = 1;
    R().mesh_set = set_;
    for (uint32_t p = 0; p < 4; ++p) Part(p).cached_data = kIds[p];
    resource_ = NewZeroed(scene::kMeshResourceHeaderSize);
    // This byte is the link: a level set on part 0 also reaches the slot of part 1. The level test
    // later puts 40 here to point past the two slots.
    Resource().aux_byte = 1;
    Resource().low_x = -1.0f;
    Resource().low_y = -2.0f;
    Resource().low_z = -3.0f;
    Resource().high_x = 4.0f;
    Resource().high_y = 5.0f;
    Resource().high_z = 6.0f;
    const uint32_t table = NewZeroed(types::kVertexStreamSetHeader + 3 * sizeof(types::VertexStream));
    At<types::VertexStreamSet>(table).stream_count = 3;
    for (uint32_t i = 0; i < 3; ++i) At<types::VertexStream>(table + 12 + 8 * i).tag = 0x70 + i;
    Resource().stream_set = table;
    Part(0).resource = resource_;
    const uint32_t elements = NewZeroed(8);
    At<be<uint32_t>>(elements) = 0xE0;
    At<be<uint32_t>>(elements + 4) = 0xE1;
    Part(0).elements = elements;
    Part(0).element_count = 2;
  }
  RenderObject& R() { return At<RenderObject>(render_); }
  render::MeshPart& Part(uint32_t p) { return At<render::MeshPart>(render::MeshPartAddress(set_, p)); }
  scene::MeshResource& Resource() { return At<scene::MeshResource>(resource_); }
  // Valid only once a native has made the record, as pose is 0 before that. Slot and Unit depend
  // on it too, with strides of 4 and 6 bytes.
  render::PoseRecord& Pose() { return At<render::PoseRecord>(R().pose); }
  render::WeightEntry& Slot(uint32_t s) { return At<render::WeightEntry>(Pose().part_weights + 4 * s); }
  scene::BlendRecord& Unit(uint32_t u) { return At<scene::BlendRecord>(Pose().units + 6 * u); }
  // Takes the render object away from the current object.
  void WithoutRender() { Object(current_).render = 0; }

  uint32_t render_ = 0, set_ = 0, resource_ = 0;
};

#define N(name) TARN_GUEST_ADDRESS(name)

TEST_F(RenderPartNativesTest, FlagsApplySetAfterClearAndTheBytesAreStored) {
  // The first argument holds the bits to set and the second those to clear. With the same bit in
  // both, it ends up set only if clearing comes first.
  Call(N(NativeSetRenderFlags), {RenderObjectFlags::kPose, RenderObjectFlags::kPose});
  EXPECT_TRUE(R().flags & RenderObjectFlags::kPose) << "set is applied after clear";
  EXPECT_NE(uint32_t(R().pose), 0u) << "through the flag update: the record exists";
  // One shared bit is enough for 1: the mask also holds 0x1, which is not set, as the next check
  // shows. An empty mask gives 0.
  EXPECT_EQ(Call(N(NativeTestRenderFlags), {RenderObjectFlags::kPose | 0x1u}), 1u);
  EXPECT_EQ(Call(N(NativeTestRenderFlags), {0x1u}), 0u);
  EXPECT_EQ(Call(N(NativeTestRenderFlags), {0u}), 0u);
  Call(N(NativeSetRenderFlags), {0u, RenderObjectFlags::kPose});
  EXPECT_EQ(uint32_t(R().pose), 0u);

  Call(N(NativeSetRenderByte26), {0x1C5u});
  EXPECT_TRUE(R().flags & RenderObjectFlags::kHoldsByte);
  EXPECT_EQ(R().held_byte, 0xC5) << "the byte the VM passes";
  Call(N(NativeSetRenderByte93), {0x7Au});
  EXPECT_EQ(R().visible_mark, 0x7A);
}

TEST_F(RenderPartNativesTest, TheLevelIsHighOnlyWithTheObjectFlagAndAboveTheFloor) {
  struct Case {
    uint8_t flags8, level;
    uint32_t high;
  };
  // The level must exceed 225, so 226 passes and 225 does not. Bit 0x2 decides among the object
  // flags: without it even 255 fails, and the other bits of 0xFF make no difference.
  for (const Case c : {Case{0x2, 226, 1}, Case{0x2, 225, 0}, Case{0x0, 255, 0}, Case{0xFF, 255, 1}}) {
    Object(current_).flags8 = c.flags8;
    R().fade_countdown = c.level;
    EXPECT_EQ(Call(N(NativeIsRenderLevelHigh), {}), c.high) << int(c.flags8) << " " << int(c.level);
  }
}

TEST_F(RenderPartNativesTest, CountsSearchesElementsAndBoundsOfTheParts) {
  EXPECT_EQ(Call(N(NativeGetMeshSetCount), {}), 2u);
  EXPECT_EQ(Call(N(NativeGetPartElementCount), {0u}), 2u);
  EXPECT_EQ(Call(N(NativeGetPartElement), {0u, 1u}), 0xE1u);
  // A part on the second level: the base search misses it, the search of all parts finds it.
  EXPECT_EQ(Call(N(NativeFindMeshPart), {kIds[1]}), 1u);
  EXPECT_EQ(Call(N(NativeFindMeshPart), {kIds[3]}), 255u);
  EXPECT_EQ(Call(N(NativeFindMeshPartAny), {kIds[3]}), 3u);
  EXPECT_EQ(Call(N(NativeFindMeshPartAny), {0x999u}), 255u);
  Part(2).cached_data = kIds[0];
  EXPECT_EQ(Call(N(NativeFindMeshPartAny), {kIds[0]}), 0u) << "the lower index";
  // The result is the position of the stream with that tag: 0x72 is the third, index 2. The value
  // 255 means not found.
  EXPECT_EQ(Call(N(NativeFindPartElementById), {0u, 0x72u}), 2u);
  EXPECT_EQ(Call(N(NativeFindPartElementById), {0u, 0x73u}), 255u);

  const uint32_t a = NewVec({9, 9, 9}), b = NewVec({9, 9, 9});
  Call(N(NativeGetPartBounds), {0u, a, b});
  EXPECT_EQ(Vec(a), (math::Vec3f{-1, -2, -3}));
  EXPECT_EQ(Vec(b), (math::Vec3f{4, 5, 6}));
}

TEST_F(RenderPartNativesTest, HostilePartsElementsAndMissingRecordsGiveTheNeutralAnswer) {
  const uint32_t a = NewVec({9, 9, 9}), b = NewVec({9, 9, 9});
  auto untouched = [&] { return Vec(a) == math::Vec3f{9, 9, 9} && Vec(b) == math::Vec3f{9, 9, 9}; };
  EXPECT_EQ(Call(N(NativeGetPartElementCount), {4u}), 0u) << "past the part count";
  EXPECT_EQ(Call(N(NativeGetPartElement), {0u, 2u}), 0u) << "past the element count";
  EXPECT_EQ(Call(N(NativeGetPartElement), {0xFFFFFFFFu, 0u}), 0u);
  EXPECT_EQ(Call(N(NativeFindPartElementById), {1u, 0x70u}), 255u) << "a part without resource";
  Call(N(NativeGetPartBounds), {1u, a, b});
  Call(N(NativeGetPartBounds), {200u, a, b});
  // The part and the first output are valid here, yet a must keep its nines, so both outputs have
  // to be checked before either is written.
  Call(N(NativeGetPartBounds), {0u, a, 0x10u});  // an unwritable output
  EXPECT_TRUE(untouched());
  Call(N(NativeSetPartLevel), {9u, 1.0f});
  EXPECT_EQ(uint32_t(R().pose), 0u) << "a part past the count makes no record";

  R().mesh_set = 0;
  EXPECT_EQ(Call(N(NativeGetMeshSetCount), {}), 0u);
  EXPECT_EQ(Call(N(NativeFindMeshPart), {kIds[0]}), 255u);
  EXPECT_EQ(Call(N(NativeFindMeshPartAny), {kIds[0]}), 255u);
  Call(N(NativeQueuePartCommand), {0u, 1u});
  Call(N(NativeSetPartLevel), {0u, 1.0f});
  Call(N(NativeMakeMeshSetPrivate), {});
  Call(N(NativeMakePartElementPrivate), {0u, 0u});
  EXPECT_EQ(uint32_t(R().pose), 0u);
  EXPECT_EQ(uint32_t(R().flags2) & render::RenderObjectFlags2::kPrivateMeshSet, 0u);
  R().mesh_set = set_;

  WithoutRender();
  EXPECT_EQ(Call(N(NativeTestRenderFlags), {0xFFFFFFFFu}), 0u);
  EXPECT_EQ(Call(N(NativeIsRenderLevelHigh), {}), 0u);
  EXPECT_EQ(Call(N(NativeGetPartElementCount), {0u}), 0u);
  EXPECT_EQ(Call(N(NativeFindPartElementById), {0u, 0x70u}), 255u);
  Call(N(NativeSetRenderFlags), {0xFFFFFFFFu, 0u});
  Call(N(NativeSetRenderByte26), {1u});
  Call(N(NativeQueuePartValue), {0u, 0u, 1.0f});
  Call(N(NativeClearPartCommands), {});
  Call(N(NativeGetPartBounds), {0u, a, b});
  EXPECT_TRUE(untouched());
  // The render object still exists in memory at render_, merely detached, so its flags can show
  // that neither setter reached it.
  EXPECT_EQ(uint32_t(R().flags) & RenderObjectFlags::kHoldsByte, 0u);
  SetCurrent(0);
  EXPECT_EQ(Call(N(NativeGetMeshSetCount), {}), 0u);
}

TEST_F(RenderPartNativesTest, APartLevelMakesTheSlotsAndReachesTheLinkedPart) {
  Call(N(NativeSetPartLevel), {0u, 2.0f});
  ASSERT_NE(uint32_t(R().pose), 0u) << "the record and its slots are made";
  ASSERT_EQ(Pose().part_slots, 2);
  // The slots exist only after the first call, so the weights are set by hand now and the level is
  // applied a second time.
  Slot(0).weight = 200;
  Slot(1).weight = 7;
  Slot(1).weight_scale = 9;
  Call(N(NativeSetPartLevel), {0u, 2.0f});
  EXPECT_EQ(Slot(0).weight_scale, 2);
  // The product is weight times level: 200 * 2 = 400.
  EXPECT_EQ(uint16_t(Slot(0).weight_product), 400);
  // Part 1 receives part 0's product rather than one from its own values, 7 * 9 = 63, and keeps
  // its weight and scale.
  EXPECT_EQ(uint16_t(Slot(1).weight_product), 400) << "the linked part";
  EXPECT_EQ(Slot(1).weight, 7);
  EXPECT_EQ(Slot(1).weight_scale, 9);

  // The scaled level keeps its low eight bits; NaN truncates to the most negative value.
  Call(N(NativeSetPartLevel), {1u, 258.9f});
  // 258.9 truncates to 258, or 0x102, whose low byte is 2.
  EXPECT_EQ(Slot(1).weight_scale, 2);
  Call(N(NativeSetPartLevel), {1u, kNaN});
  EXPECT_EQ(Slot(1).weight_scale, 0);
  Resource().aux_byte = 40;  // a link past the slots reaches nothing
  Call(N(NativeSetPartLevel), {0u, 1.0f});
  EXPECT_EQ(uint16_t(Slot(0).weight_product), 200);
  Call(N(NativeSetPartLevel), {2u, 1.0f});  // a second-level part has no slot
  EXPECT_EQ(Pose().part_slots, 2);
}

TEST_F(RenderPartNativesTest, PartCommandsQueueBelowTheBaseCountAndStopAtTheirLimit) {
  // Queuing a value does not create the pose record, unlike queuing a command, and does not test
  // the part against the base count: part 9 is accepted further down.
  Call(N(NativeQueuePartValue), {3u, 4u, 1.0f});
  EXPECT_EQ(uint32_t(R().pose), 0u) << "a value needs an existing record";
  Call(N(NativeQueuePartCommand), {2u, 5u});
  EXPECT_EQ(uint32_t(R().pose), 0u) << "part equal to the count queues nothing";
  Call(N(NativeQueuePartCommand), {1u, 5u});
  ASSERT_NE(uint32_t(R().pose), 0u);
  EXPECT_EQ(Pose().unit_count, 1);
  EXPECT_EQ(Unit(0).a, 1);
  EXPECT_EQ(Unit(0).c, 5);
  EXPECT_EQ(int16_t(Unit(0).weight), 0);

  struct Case {
    float value;
    int16_t stored;
  };
  // Values are multiplied by 256, truncated to 32 bits with saturation, and cut to the low 16
  // bits. So 0.5 gives 128, 200 gives 51200 = 0xC800, read back as -14336, and 1.0e10 saturates to
  // 0x7FFFFFFF, whose low half 0xFFFF reads as -1. NaN becomes 0x80000000, whose low half is 0.
  for (const Case c : {Case{0.5f, 128}, Case{-1.0f, -256}, Case{kNaN, 0}, Case{1.0e10f, -1}, Case{200.0f, -14336}}) {
    const uint8_t at = Pose().unit_count;
    Call(N(NativeQueuePartValue), {9u, 8u, c.value});
    ASSERT_EQ(Pose().unit_count, at + 1);
    EXPECT_EQ(Unit(at).a, 9);
    EXPECT_EQ(Unit(at).c, 8);
    EXPECT_EQ(int16_t(Unit(at).weight), c.stored) << c.value;
  }
  // Both natives share one limit: six units were queued before these loops, and the count must end
  // at the constant although 210 more are offered.
  for (int k = 0; k < 200; ++k) Call(N(NativeQueuePartCommand), {0u, 1u});
  for (int k = 0; k < 10; ++k) Call(N(NativeQueuePartValue), {0u, 1u, 1.0f});
  EXPECT_EQ(Pose().unit_count, kQueuedPartCommandsMost);
  Call(N(NativeClearPartCommands), {});
  EXPECT_EQ(Pose().unit_count, 0);
}

TEST_F(RenderPartNativesTest, TheValuePairListHoldsTheObjectOnceUntilItIsUnregistered) {
  app::WorldListRecord& list = World().script_list;
  list.growth = 2.0f;
  Call(N(NativeRegisterObjectValue), {1.5f});
  // The second registration finds the object and changes nothing, so the pair keeps the bits of
  // 1.5.
  Call(N(NativeRegisterObjectValue), {2.5f});
  ASSERT_EQ(uint32_t(list.count), 1u);
  const uint32_t data = list.data;
  EXPECT_EQ(uint32_t(At<app::WorldListPair>(data).object), current_);
  EXPECT_EQ(uint32_t(At<app::WorldListPair>(data).type_word), std::bit_cast<uint32_t>(1.5f));

  list.sweep_write = 1;  // the entry lies below the walk cursor
  Call(N(NativeUnregisterObjectValue), {});
  // The entry is tagged in its low bit instead of being removed, so positions do not shift under a
  // walk in progress. Being at index 0, below the cursor at 1, it counts in both tallies.
  EXPECT_EQ(uint32_t(At<app::WorldListPair>(data).object), current_ | 1u);
  EXPECT_EQ(uint32_t(list.tagged_count), 1u);
  EXPECT_EQ(uint32_t(list.tagged_below_write), 1u);
  Call(N(NativeUnregisterObjectValue), {});
  EXPECT_EQ(uint32_t(list.tagged_count), 1u) << "nothing left to unregister";

  // A tagged address differs from the object's, so the search misses it and a second entry is
  // appended.
  Call(N(NativeRegisterObjectValue), {3.5f});
  EXPECT_EQ(uint32_t(list.count), 2u) << "the tagged entry no longer matches";
  *app::kCurrentWorld = 0;
  Call(N(NativeRegisterObjectValue), {1.0f});
  Call(N(NativeUnregisterObjectValue), {});
}

TEST_F(RenderPartNativesTest, SceneRequestsAppendUntilTheListIsFull) {
  EXPECT_NO_FATAL_FAILURE(Call(N(NativePostSceneRequest), {1u, 2u, 3u})) << "no scene record";
  // The 16 spare bytes past the second request keep the third slot's object field readable, so a
  // write beyond the capacity would show.
  const uint32_t record = NewZeroed(offsetof(scene::SceneRequestRecord, requests) + 2 * sizeof(scene::SceneRequest) + 16);
  *scene::kSceneRequestRecord = record;
  scene::SceneRequestRecord& r = At<scene::SceneRequestRecord>(record);
  r.request_capacity = 2;
  Call(N(NativePostSceneRequest), {1u, 2u, 3u});
  // The address goes into the request as it is: 0x1234 is no object made by the fixture.
  // SetCurrent leaves current_ alone, so it still names the first poster.
  SetCurrent(0x1234);
  Call(N(NativePostSceneRequest), {4u, 5u, 6u});
  Call(N(NativePostSceneRequest), {7u, 8u, 9u});  // full: dropped
  EXPECT_EQ(uint32_t(r.request_count), 2u);
  const scene::SceneRequest* q = &At<scene::SceneRequest>(record + 44);
  EXPECT_EQ(uint32_t(q[0].object), current_);
  EXPECT_EQ(uint32_t(q[0].c), 3u);
  EXPECT_EQ(uint32_t(q[1].object), 0x1234u);
  EXPECT_EQ(uint32_t(q[1].a), 4u);
  EXPECT_EQ(uint32_t(q[2].object), 0u) << "nothing past the capacity";
  *scene::kSceneRequestRecord = 0;
}

TEST_F(RenderPartNativesTest, TheMeshSetBecomesTheObjectsOwn) {
  // The copy takes references on resources and elements: the fixture's stand-ins are not real ones.
  Part(0).resource = 0;
  Part(0).elements = 0;
  Part(0).element_count = 0;
  Call(N(NativeMakeMeshSetPrivate), {});
  EXPECT_NE(uint32_t(R().mesh_set), set_);
  EXPECT_TRUE(R().flags2 & render::RenderObjectFlags2::kPrivateMeshSet);
}

}  // namespace
}  // namespace tarn::natives
