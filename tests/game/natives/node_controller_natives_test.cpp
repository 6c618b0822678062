// The node controller natives through the VM's native call: the table made for the current object
// and listed for the pose pass, each kind built in a slot with its nodes by index and by id, the
// old controller destroyed on replacement, the settings of every kind, and tables, slots, kinds
// and objects that must not be written through.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_record.h"
#include "game/natives/node_controller_natives.h"
#include "game/natives/node_controller_setting_natives.h"
#include "game/physics/bone_controller.h"
#include "game/physics/bone_controller_kinds.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/object_id_list.h"
#include "game/physics/pose_pass.h"
#include "game/render/pose_record.h"
#include "game/app/world_record.h"
#include "game/physics/two_bone_ik.h"
#include "game/physics/two_bone_ik_pair.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/render_object.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;
using physics::BoneControllerSet;

// Valid indexes are 0 to 3 and, with SetUp's numbering, valid ids are 100 to 103. Some tests pass
// 5 or 7 as an index on purpose: an index is stored as given, while an id has to be found in the
// node table.
constexpr uint8_t kNodes = 4;

// Every test starts with an animated current object on a four-node model and a second object that
// shares the model. An id therefore resolves to the same index on either object, for example 102
// to node 2.
class NodeControllerNativesTest : public test::NativeTest {
 protected:
  // The base fixture has to run first, because the lines below already use the current object it
  // provides.
  void SetUp() override {
    NativeTest::SetUp();
    // The id list is a global, so it is reset before it gets storage: room for 64 entries of four
    // bytes each. It starts with a count of zero, which lets the tests compare absolute counts and
    // positions.
    physics::IdList& list = *physics::g_object_id_list;
    list = physics::IdList{};
    list.data = NewZeroed(64 * 4);
    list.capacity = 64;
    list.growth = 2.0f;
    anim_ = NewZeroed(sizeof(characters::AnimRecord));
    // Both the type bit and the record are set up here. Without the bit the natives create
    // nothing, even when the record is in place, as a later test shows.
    Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kAnimation;
    Object(current_).anim = anim_;
    // Node k carries id 100 + k.
    const uint32_t nodes = NewZeroed(render::kNodeTableHeaderSize + kNodes * uint32_t(sizeof(render::NodeRecord)));
    At<render::NodeTable>(nodes).node_count = kNodes;
    for (uint8_t k = 0; k < kNodes; ++k) At<render::NodeRecord>(render::NodeRecordAddress(nodes, k)).id = 100u + k;
    const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
    At<render::MeshSet>(set).node_table = nodes;
    const uint32_t model = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(model).mesh_set = set;
    Object(current_).render = model;
    other_ = NewObject(objects::ObjectTypeBits::kPlaced);
    Object(other_).render = model;
    // With a starting count of 1, a controller's reference shows as 2, and dropping it returns the
    // object to 1 and not to zero.
    Object(other_).count = 1;  // held by its world
  }
  // The list's storage belongs to this test, so the global is emptied before the base fixture is
  // torn down. Otherwise the next user of the list would find an address from a finished test.
  void TearDown() override {
    *physics::g_object_id_list = physics::IdList{};
    NativeTest::TearDown();
  }

  // The record's id field holds the address of the controller table, and reads 0 until one is
  // created. It is read afresh on each call because creating a second table changes it.
  uint32_t Table() { return At<characters::AnimRecord>(anim_).id; }
  BoneControllerSet& Set() { return At<BoneControllerSet>(Table()); }
  // A slot is a big-endian 32-bit address, four bytes apart, so slot 2 is read 8 bytes into the
  // array. Zero means the slot is empty.
  uint32_t SlotOf(uint32_t k) { return At<be<uint32_t>>(Set().controllers + 4 * k); }
  // The kind is not checked here: the caller must know that slot k is filled and holds a T. The
  // reference stays with the controller that was in the slot at the time of the call, so fetch it
  // again after replacing one.
  template <typename T>
  T& C(uint32_t k) {
    return At<T>(SlotOf(k));
  }
  uint16_t Count(uint32_t object) { return Object(object).count; }
  void CreateTable(uint32_t n) { Call(TARN_GUEST_ADDRESS(NativeCreateControllerTable), {n}); }

  uint32_t anim_ = 0;
  uint32_t other_ = 0;
};

// Creating a second table puts its address in the animation record but leaves the first in the id
// list. The list then holds both in order of creation: the first at offset 0, the second at offset
// 4.
TEST_F(NodeControllerNativesTest, TheTableIsListedForThePosePassAndASecondOneStaysListed) {
  CreateTable(3);
  const uint32_t first = Table();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Set().controller_count, 3u);
  EXPECT_EQ(uint32_t(Set().owner), current_);
  EXPECT_EQ(uint32_t(Set().parent), 0u);
  // A new table starts with all its slots empty, which the setters and the creating natives rely
  // on to tell a free slot from a filled one.
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(SlotOf(k), 0u);
  CreateTable(2);
  EXPECT_NE(Table(), first);
  const physics::IdList& list = *physics::g_object_id_list;
  ASSERT_EQ(uint32_t(list.count), 2u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(list.data)), first);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(list.data + 4)), Table());
}

// For the kinds that take one, the last argument chooses how nodes are named: 0 looks the number
// up as an id, 1 takes it as an index. Thus 101 with 0 becomes node 1, and 999, which no node
// carries, becomes kNoNode. The matrix kind has an object in that place and takes its node by
// index.
TEST_F(NodeControllerNativesTest, EachKindIsBuiltWithItsNodesByIndexAndById) {
  CreateTable(7);
  Call(TARN_GUEST_ADDRESS(NativeCreateChainController), {0u, 101u, 102u, 999u, 0u});  // ids; 999 is none
  // Only the low byte of an index counts: 0x103 & 0xFF is 3, which is the hub bone expected below.
  Call(TARN_GUEST_ADDRESS(NativeCreateChainPairController), {1u, 0x103u, 1u});      // index, low byte
  Call(TARN_GUEST_ADDRESS(NativeCreateMatrixController), {2u, 2u, other_});
  Call(TARN_GUEST_ADDRESS(NativeCreateTargetController), {3u, 1u, 2u, 1u, 1u});
  Call(TARN_GUEST_ADDRESS(NativeCreatePairController), {4u, 100u, 103u, 0u});
  // The nodes are given in the order twisted, driver, reference, so 3, 5, 7 must come out as twist
  // 3, driver 5 and reference 7. The last two lie past the four-node table and are still stored
  // unchanged.
  Call(TARN_GUEST_ADDRESS(NativeCreateTripleController), {5u, 3u, 5u, 7u, 1u});
  Call(TARN_GUEST_ADDRESS(NativeCreatePairModeController), {6u, 1u, 2u, 5u, 1u});

  const auto& ik = C<physics::TwoBoneIkController>(0);
  // The class table address is what tells the kinds apart in memory, so comparing it proves which
  // kind was built before its fields are read as that type.
  EXPECT_EQ(uint32_t(ik.base.class_table), physics::g_two_bone_ik_class.address());
  EXPECT_EQ(ik.root_bone, 1u);
  EXPECT_EQ(ik.middle_bone, 2u);
  EXPECT_EQ(ik.end_bone, render::kNoNode);
  EXPECT_EQ(uint32_t(C<physics::TwoBoneIkPairController>(1).base.class_table),
            physics::g_two_bone_ik_pair_class.address());
  EXPECT_EQ(C<physics::TwoBoneIkPairController>(1).hub_bone, 3u);
  const auto& attach = C<physics::AttachToBoneController>(2);
  EXPECT_EQ(attach.carrying_bone, 2u);
  EXPECT_EQ(uint32_t(attach.carried_object), other_);
  EXPECT_EQ(Count(other_), 2u) << "the matrix controller holds a reference";
  const auto& look = C<physics::LookAtTargetController>(3);
  EXPECT_EQ(look.turned_bone, 1u);
  // 0x91 is 10 01 0001 in binary: the top two bits equal the argument 2 and the next two the
  // argument 1. The whole byte is compared, so the low bits are covered as well.
  EXPECT_EQ(look.aim_mode, 0x91u);
  const auto& orient = C<physics::OrientFromBoneController>(4);
  EXPECT_EQ(orient.turned_bone, 0u);
  EXPECT_EQ(orient.source_bone, 3u);
  const auto& twist = C<physics::BoneTwistController>(5);
  EXPECT_EQ(twist.twist_bone, 3u);
  EXPECT_EQ(twist.reference_bone, 7u);
  EXPECT_EQ(twist.driver_bone, 5u);
  const auto& aim = C<physics::AimAtBoneController>(6);
  EXPECT_EQ(aim.turned_bone, 1u);
  EXPECT_EQ(aim.aimed_at_bone, 2u);
  EXPECT_EQ(aim.aim_mode & 0xE0u, 0x60u);  // bits 7-5: 0, 1, 1

  // Replacing the matrix controller destroys the old one: its reference goes.
  Call(TARN_GUEST_ADDRESS(NativeCreatePairController), {2u, 0u, 1u, 1u});
  EXPECT_EQ(Count(other_), 1u);
  EXPECT_EQ(uint32_t(C<physics::OrientFromBoneController>(2).base.class_table),
            physics::g_orient_from_bone_class.address());
}

// Each refusal is tried with all seven kinds: no table, a slot past the count, an object without
// the animation bit, no current object, and a full heap. Afterwards the slots, the table, the id
// list and the reference count must be as they were.
TEST_F(NodeControllerNativesTest, NoTableASlotPastTheCountOrNoAnimationRecordCreatesNothing) {
  // The node arguments are acceptable for every kind, so a refusal can only come from the slot,
  // the table, the object or the heap.
  const auto create_all = [&](uint32_t slot) {
    Call(TARN_GUEST_ADDRESS(NativeCreateChainController), {slot, 1u, 2u, 3u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeCreateChainPairController), {slot, 1u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeCreateMatrixController), {slot, 1u, other_});
    Call(TARN_GUEST_ADDRESS(NativeCreateTargetController), {slot, 1u, 0u, 0u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeCreatePairController), {slot, 1u, 2u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeCreateTripleController), {slot, 1u, 2u, 3u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeCreatePairModeController), {slot, 1u, 2u, 0u, 1u});
  };
  create_all(0);  // no table yet
  EXPECT_EQ(Table(), 0u);
  CreateTable(2);
  // With two slots, 2 is the first number past the end. 0x1FF has the low byte 255, so it is out
  // of range whether or not the upper bits are cut off.
  for (const uint32_t slot : {2u, 255u, 0x1FFu}) create_all(slot);
  EXPECT_EQ(SlotOf(0), 0u);
  EXPECT_EQ(SlotOf(1), 0u);
  // The matrix kind was asked to carry this object on each refused call, so a count of 1 shows
  // that no reference was taken before the refusal.
  EXPECT_EQ(Count(other_), 1u);
  // The record and its table stay in place while only the type bit is cleared, so it is the bit
  // that stops both the controllers and the new table. The bit is put back before the results are
  // read.
  Object(current_).type = Object(current_).type & ~objects::ObjectTypeBits::kAnimation;
  create_all(0);
  CreateTable(4);
  Object(current_).type = Object(current_).type | objects::ObjectTypeBits::kAnimation;
  EXPECT_EQ(SlotOf(0), 0u);
  EXPECT_EQ(Set().controller_count, 2u);
  SetCurrent(0);
  create_all(0);
  CreateTable(4);
  SetCurrent(current_);
  // Only the table of two was ever listed. Both refused requests for a table of four left the list
  // alone.
  EXPECT_EQ(uint32_t((*physics::g_object_id_list).count), 1u);
  // Slot 0 is valid here, so only the failed allocation can stop the controllers. The slot must
  // stay 0 and not point at something half built.
  ExhaustHeap();
  create_all(0);
  ReleaseHeap();
  EXPECT_EQ(SlotOf(0), 0u);
}

// Follows one chain's target through an object, the same object again, a matrix, the current
// object and none, watching the reference counts. A counted target is released when it is
// replaced; the current object is never counted.
TEST_F(NodeControllerNativesTest, ChainTargetsCountObjectsButNotTheCurrentOne) {
  CreateTable(2);
  Call(TARN_GUEST_ADDRESS(NativeCreateChainController), {0u, 0u, 1u, 2u, 1u});
  const auto& ik = C<physics::TwoBoneIkController>(0);
  Call(TARN_GUEST_ADDRESS(NativeSetChainTargetObject), {0u, other_, 102u, 0u});
  EXPECT_EQ(uint32_t(ik.target_object), other_);
  EXPECT_EQ(ik.target_bone, 2u);
  EXPECT_EQ(Count(other_), 2u);
  Call(TARN_GUEST_ADDRESS(NativeSetChainTargetObject), {0u, other_, 1u, 1u});
  EXPECT_EQ(Count(other_), 2u) << "the same target keeps its one reference";
  const uint32_t m = NewZeroed(sizeof(math::Matrix44));
  math::Store(At<math::Matrix44>(m), math::kIdentity);
  At<math::Matrix44>(m).m[3][0] = 9;
  // Setting a matrix replaces the object target: the object's count falls from 2 to 1 and the
  // matrix is copied into the controller, shown by the 9 in its translation.
  Call(TARN_GUEST_ADDRESS(NativeSetChainTargetMatrix), {0u, m});
  EXPECT_EQ(uint32_t(ik.target_object), 0u);
  EXPECT_EQ(Count(other_), 1u);
  EXPECT_EQ(float(ik.target_matrix.m[3][0]), 9.0f);
  // The current object's count is taken first, because its starting value is set by the base
  // fixture and not by this one.
  const uint16_t own = Count(current_);
  // The flag records that no reference is held for this target. The next call replaces it, and the
  // count must not drop then, since nothing was added here.
  Call(TARN_GUEST_ADDRESS(NativeSetChainTargetObject), {0u, current_, 0u, 1u});
  EXPECT_NE(ik.chain_flags & physics::kIkTargetNotCounted, 0u);
  EXPECT_EQ(Count(current_), own);
  Call(TARN_GUEST_ADDRESS(NativeSetChainTargetObject), {0u, 0u, 5u, 0u});  // no object: no hierarchy
  EXPECT_EQ(Count(current_), own);
  EXPECT_EQ(ik.target_bone, render::kNoNode);

  // 0xA goes into the high nibble of end_flags, giving 0xA0. The options 1 and 2 together give
  // 0x28 in chain_flags, and the mask keeps unrelated flags out of the comparison.
  Call(TARN_GUEST_ADDRESS(NativeSetChainOptions), {0u, 1u, 0xAu, 2u});
  EXPECT_EQ(ik.chain_flags & (physics::kIkBendFromPose | physics::kIkAimModeMask), 0x28u);
  EXPECT_EQ(ik.end_flags & 0xF0u, 0xA0u);
}

// One controller of each of four kinds is built first, then every setter is called and its fields
// read back. The steps share other_, so the expected reference counts build on the earlier steps.
TEST_F(NodeControllerNativesTest, PairMatrixTargetAndTripleSettingsWriteTheirFields) {
  CreateTable(4);
  Call(TARN_GUEST_ADDRESS(NativeCreateChainPairController), {0u, 0u, 1u});
  // An object of 0 is accepted when the matrix controller is created; the object is supplied by
  // its own setter further down.
  Call(TARN_GUEST_ADDRESS(NativeCreateMatrixController), {1u, 0u, 0u});
  Call(TARN_GUEST_ADDRESS(NativeCreateTargetController), {2u, 0u, 0u, 0u, 1u});
  Call(TARN_GUEST_ADDRESS(NativeCreateTripleController), {3u, 0u, 1u, 2u, 1u});

  const auto& pair = C<physics::TwoBoneIkPairController>(0);
  // The first chain is named by ids and the second by indexes in reverse order, so mixing up the
  // two chains or the two ways of naming would show in the vectors below.
  Call(TARN_GUEST_ADDRESS(NativeSetFirstChainNodes), {0u, 100u, 101u, 102u, 0u});
  Call(TARN_GUEST_ADDRESS(NativeSetSecondChainNodes), {0u, 3u, 2u, 1u, 1u});
  // The pair holds the addresses of two separate chain controllers, so each chain is reached
  // through its own address and not as a part of the pair.
  const auto& first = At<physics::TwoBoneIkController>(pair.first_chain);
  const auto& second = At<physics::TwoBoneIkController>(pair.second_chain);
  EXPECT_EQ((std::vector<uint8_t>{first.root_bone, first.middle_bone, first.end_bone}), (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ((std::vector<uint8_t>{second.root_bone, second.middle_bone, second.end_bone}),
            (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(first.chain_flags & physics::kIkBlendByWeight, 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetChainPairParams), {0u, 1u, 0u, 0.25f, 0.5f});
  EXPECT_EQ(float(pair.first_end_offset), 0.25f);
  EXPECT_EQ(float(pair.second_end_offset), 0.5f);
  // The mask picks bits 7 and 5. The first switch, 1, sets bit 7 and the second, 0, leaves bit 5
  // clear, which gives 0x80.
  EXPECT_EQ(pair.pair_flags & 0xA0u, 0x80u);
  Call(TARN_GUEST_ADDRESS(NativeSetChainPairValue), {0u, 3.0f});
  EXPECT_EQ(float(pair.fade_duration), 3.0f);
  // The level takes effect at once: the current fade reads 0.75 with no time left, while the
  // fade's target reads 1.0.
  Call(TARN_GUEST_ADDRESS(NativeSetChainPairLevels), {0u, 0.75f});
  EXPECT_EQ(float(pair.offset_fade_time_left), 0.0f);
  EXPECT_EQ(float(pair.offset_fade_target), 1.0f);
  EXPECT_EQ(float(pair.offset_fade), 0.75f);

  const auto& attach = C<physics::AttachToBoneController>(1);
  Call(TARN_GUEST_ADDRESS(NativeSetMatrixControllerObject), {1u, other_});
  EXPECT_EQ(uint32_t(attach.carried_object), other_);
  EXPECT_EQ(Count(other_), 2u);
  const uint32_t m = NewZeroed(sizeof(math::Matrix44));
  At<math::Matrix44>(m).m[2][1] = 4;
  Call(TARN_GUEST_ADDRESS(NativeSetMatrixControllerMatrix), {1u, m});
  EXPECT_EQ(float(attach.offset.m[2][1]), 4.0f);
  EXPECT_EQ(attach.use_offset, 1u);
  // Clearing only switches the offset off. The matrix keeps its contents, so the 4 written above
  // is still there.
  Call(TARN_GUEST_ADDRESS(NativeClearMatrixControllerMatrix), {1u});
  EXPECT_EQ(attach.use_offset, 0u);
  EXPECT_EQ(float(attach.offset.m[2][1]), 4.0f);
  // Only the low byte is kept as the bone, 0x105 & 0xFF being 5, and alignment is on afterwards.
  // Unlike the matrix, clearing this value resets both fields to 0.
  Call(TARN_GUEST_ADDRESS(NativeSetMatrixControllerValue), {1u, 0x105u});
  EXPECT_EQ(attach.carried_bone, 5u);
  EXPECT_EQ(attach.align_carried_bone, 1u);
  Call(TARN_GUEST_ADDRESS(NativeClearMatrixControllerValue), {1u});
  EXPECT_EQ(attach.carried_bone, 0u);
  EXPECT_EQ(attach.align_carried_bone, 0u);

  const auto& look = C<physics::LookAtTargetController>(2);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetTargetStateA), {2u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetTargetStateB), {2u}), 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetTargetObject), {2u, 1u, other_, 101u, 0u});
  EXPECT_EQ(uint32_t(look.slot_targets[1]), other_);
  EXPECT_EQ(look.slot_target_bones[1], 1u);
  // The three references are the starting one, the matrix controller's and this target slot's.
  // Dropping the target below leaves the matrix controller's in place, hence 2.
  EXPECT_EQ(Count(other_), 3u);
  // The last argument decides what happens to the slot's object: 0 stores the offset beside it, 1
  // stores the offset and releases the object. The third argument is the target slot.
  Call(TARN_GUEST_ADDRESS(NativeSetTargetOffset), {2u, NewVec({1, 2, 3}), 1u, 0u});  // kept
  EXPECT_EQ(uint32_t(look.slot_targets[1]), other_);
  EXPECT_EQ(math::Load(look.slot_offsets[1]), (math::Vec3f{1, 2, 3}));
  Call(TARN_GUEST_ADDRESS(NativeSetTargetOffset), {2u, NewVec({4, 5, 6}), 1u, 1u});  // dropped
  EXPECT_EQ(uint32_t(look.slot_targets[1]), 0u);
  EXPECT_EQ(Count(other_), 2u);
  EXPECT_EQ(math::Load(look.slot_offsets[1]), (math::Vec3f{4, 5, 6}));
  // A time of 0 sets the blend immediately. With a time of 2 the blend stays at 0.5, and only the
  // ramp's target and remaining time are stored.
  Call(TARN_GUEST_ADDRESS(NativeSetTargetWeight), {2u, 0.5f, 0.0f});
  EXPECT_EQ(float(look.blend), 0.5f);
  Call(TARN_GUEST_ADDRESS(NativeSetTargetWeight), {2u, 0.9f, 2.0f});
  EXPECT_EQ(float(look.blend), 0.5f);
  EXPECT_EQ(float(look.blend_ramp_target), 0.9f);
  EXPECT_EQ(float(look.blend_ramp_time_left), 2.0f);
  Call(TARN_GUEST_ADDRESS(NativeSetTargetPairA), {2u, 2u, -0.5f, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetTargetPairB), {2u, 1u, -0.25f, 0.25f});
  // The two modes share one byte: 2 in bits 7-6 and 1 in bits 5-4 make 10 01, which is 0x90. One
  // lower and one upper limit are read to show that each pair reaches its own stage.
  EXPECT_EQ(look.stage_mode & 0xF0u, 0x90u);
  EXPECT_EQ(float(look.stage1_lower), -0.5f);
  EXPECT_EQ(float(look.stage2_upper), 0.25f);

  const auto& twist = C<physics::BoneTwistController>(3);
  Call(TARN_GUEST_ADDRESS(NativeSetTripleParams), {3u, 2u, 0.125f});
  EXPECT_EQ(twist.axis, 2u);
  EXPECT_EQ(float(twist.kept_fraction), 0.125f);

  // Any nonzero value sets the flag, as 7 does here, and 0 clears it again.
  Call(TARN_GUEST_ADDRESS(NativeSetControllerInactive), {3u, 7u});
  EXPECT_NE(twist.base.flags & physics::kBoneControllerTargetMissing, 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetControllerInactive), {3u, 0u});
  EXPECT_EQ(twist.base.flags & physics::kBoneControllerTargetMissing, 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetControllerTableWord), {other_});
  EXPECT_EQ(uint32_t(Set().parent), other_);
  // This address is 16 bytes below the top of the 32-bit range. It is refused, and the parent set
  // just before must survive.
  Call(TARN_GUEST_ADDRESS(NativeSetControllerTableWord), {0xFFFFFFF0u});
  EXPECT_EQ(uint32_t(Set().parent), other_);
}

// Operation 5 is each kind's weight ramp: the chain's own (which also switches it on) and the base
// one of the pair kind; an empty slot or one past the count takes no call.
TEST_F(NodeControllerNativesTest, InvokingAControllerRunsItsKindsWeightRamp) {
  CreateTable(3);
  Call(TARN_GUEST_ADDRESS(NativeCreateChainController), {0u, 1u, 2u, 3u, 1u});
  Call(TARN_GUEST_ADDRESS(NativeCreatePairController), {1u, 0u, 1u, 1u});
  auto& chain = C<physics::TwoBoneIkController>(0).base;
  auto& pair = C<physics::OrientFromBoneController>(1).base;
  // The enabled flag is cleared by hand so that finding it set after the call proves the chain's
  // ramp switched it on.
  chain.flags = uint8_t(chain.flags & ~physics::kBoneControllerEnabled);
  // The slot is taken from the low byte, so 0x100 reaches slot 0, the chain.
  Call(TARN_GUEST_ADDRESS(NativeInvokeController), {0x100u, 0.5f, 0.0f});
  EXPECT_EQ(float(chain.weight), 0.5f) << "a ramp of no time jumps";
  EXPECT_NE(chain.flags & physics::kBoneControllerEnabled, 0u);
  // The weight starts apart from the target of 0.75, so a ramp that jumped would be told from one
  // that only stored its target and time.
  pair.weight = 0.25f;
  Call(TARN_GUEST_ADDRESS(NativeInvokeController), {1u, 0.75f, 2.0f});
  EXPECT_EQ(float(pair.target_weight), 0.75f);
  EXPECT_EQ(float(pair.ramp_time_left), 2.0f);
  EXPECT_EQ(float(pair.weight), 0.25f);
  // Slot 2 is empty, slot 3 is the first past the count of three, and 255 is the largest a byte
  // can hold.
  for (const uint32_t slot : {2u, 3u, 255u}) Call(TARN_GUEST_ADDRESS(NativeInvokeController), {slot, 1.0f, 0.0f});
  EXPECT_EQ(SlotOf(2), 0u);
}

// Slot 0 holds a controller of the wrong kind for the setters in the loop, slot 1 is empty, and 2
// and 255 lie past the count. Comparing every byte of the controller catches a write to any field,
// not just to those a setter is known to touch.
TEST_F(NodeControllerNativesTest, SettingsOnAnotherKindAnEmptySlotOrPastTheCountChangeNothing) {
  CreateTable(2);
  Call(TARN_GUEST_ADDRESS(NativeCreatePairController), {0u, 1u, 2u, 1u});  // a kind that only the inactive bit's setter takes
  const uint32_t c = SlotOf(0);
  std::vector<uint8_t> before(sizeof(physics::OrientFromBoneController));
  std::memcpy(before.data(), &At<uint8_t>(c), before.size());
  const uint32_t m = NewZeroed(sizeof(math::Matrix44)), v = NewVec({1, 1, 1});
  for (const uint32_t slot : {0u, 1u, 2u, 255u}) {
    SCOPED_TRACE(slot);
    Call(TARN_GUEST_ADDRESS(NativeSetChainTargetMatrix), {slot, m});
    Call(TARN_GUEST_ADDRESS(NativeSetChainTargetObject), {slot, other_, 1u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeSetChainOptions), {slot, 1u, 0xFu, 3u});
    Call(TARN_GUEST_ADDRESS(NativeSetFirstChainNodes), {slot, 1u, 1u, 1u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeSetSecondChainNodes), {slot, 1u, 1u, 1u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeSetChainPairParams), {slot, 1u, 1u, 1.0f, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeSetChainPairValue), {slot, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeSetChainPairLevels), {slot, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeSetMatrixControllerObject), {slot, other_});
    Call(TARN_GUEST_ADDRESS(NativeSetMatrixControllerMatrix), {slot, m});
    Call(TARN_GUEST_ADDRESS(NativeClearMatrixControllerMatrix), {slot});
    Call(TARN_GUEST_ADDRESS(NativeSetMatrixControllerValue), {slot, 1u});
    Call(TARN_GUEST_ADDRESS(NativeClearMatrixControllerValue), {slot});
    Call(TARN_GUEST_ADDRESS(NativeSetTargetObject), {slot, 0u, other_, 1u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeSetTargetOffset), {slot, v, 0u, 1u});
    Call(TARN_GUEST_ADDRESS(NativeSetTargetWeight), {slot, 1.0f, 0.0f});
    Call(TARN_GUEST_ADDRESS(NativeSetTargetPairA), {slot, 3u, 1.0f, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeSetTargetPairB), {slot, 3u, 1.0f, 1.0f});
    // A target controller made with zero modes answers 1 to state A, so 0 here shows that the
    // getter did not read the wrong kind.
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetTargetStateA), {slot}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetTargetStateB), {slot}), 0u);
    Call(TARN_GUEST_ADDRESS(NativeSetTripleParams), {slot, 1u, 1.0f});
    // Slot 0 is left out because this setter accepts every kind. It would change the controller's
    // flags and make the byte comparison fail.
    if (slot != 0) Call(TARN_GUEST_ADDRESS(NativeSetControllerInactive), {slot, 1u});
  }
  std::vector<uint8_t> after(before.size());
  std::memcpy(after.data(), &At<uint8_t>(c), after.size());
  EXPECT_EQ(after, before);
  // Three of the setters above were given this object in each round, and none of them may have
  // taken a reference.
  EXPECT_EQ(Count(other_), 1u);
  EXPECT_EQ(SlotOf(1), 0u);
}

// Builds a controller through the natives, then runs the table's update and looks for a change in
// bone 3's palette matrix. Bone 3 has no parent, so bone 0's turn can only reach it through the
// controller.
TEST_F(NodeControllerNativesTest, ControllersMadeByTheNativesRunInThePosePass) {
  // The current object gets a posed skeleton of four bones along x, bone 0 turned, bone 3 a root
  // of its own (so that it does not inherit the turn).
  const uint32_t nodes = NewZeroed(render::kNodeTableHeaderSize + kNodes * uint32_t(sizeof(render::NodeRecord)));
  At<render::NodeTable>(nodes).node_count = kNodes;
  const uint32_t pose = NewZeroed(kNodes * render::kPoseMatrixSize);
  for (uint8_t k = 0; k < kNodes; ++k) {
    render::NodeRecord& n = At<render::NodeRecord>(render::NodeRecordAddress(nodes, k));
    n.id = 100u + k;
    // Bones 0 and 3 get no parent, bone 1 hangs from 0 and bone 2 from 1.
    n.node_bytes[render::kNodeParentByte] = k == 0 || k == 3 ? render::kNoNode : uint8_t(k - 1);
    math::Store(n.bind_matrix, math::kIdentity);
    math::Store(n.inverse_bind, math::kIdentity);
    // Bone k rests at x = k and its inverse bind moves it back by k, so for bone 2 the offsets 2
    // and -2 cancel. The two must stay matched if the layout is changed.
    n.bind_matrix.m[3][0] = float(k);
    n.inverse_bind.m[3][0] = -float(k);
    math::Store(At<math::Matrix44>(pose + k * render::kPoseMatrixSize), math::kIdentity);
  }
  // Bone 0's palette turns it a quarter about z (stored transposed).
  math::Matrix44& p0 = At<math::Matrix44>(pose);
  p0.m[0][0] = 0;
  p0.m[0][1] = -1;
  p0.m[1][0] = 1;
  p0.m[1][1] = 0;
  const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
  At<render::MeshSet>(set).node_table = nodes;
  const uint32_t record = NewZeroed(sizeof(render::PoseRecord));
  At<render::PoseRecord>(record).node_count = kNodes;
  At<render::PoseRecord>(record).node_matrices = pose;
  const uint32_t model = NewZeroed(sizeof(render::RenderObject));
  At<render::RenderObject>(model).mesh_set = set;
  At<render::RenderObject>(model).pose = record;
  Object(current_).render = model;
  Object(current_).transform = NewZeroed(sizeof(math::Matrix44));
  math::Store(At<math::Matrix44>(Object(current_).transform), math::kIdentity);
  At<characters::AnimRecord>(anim_).skeleton_flags = characters::kCharacterPaletteBuilt;
  // The current world is a global, so it is set back to 0 at the end of the test. The final check
  // is an EXPECT, which does not leave the test early, so the reset is still reached.
  const uint32_t world = NewZeroed(sizeof(app::WorldRecord));
  *app::kCurrentWorld = world;

  CreateTable(1);
  Call(TARN_GUEST_ADDRESS(NativeCreatePairController), {0u, 103u, 100u, 0u});  // bone 3 from bone 0, by id
  // The weight is given by a direct call on the controller's address and not through a native. It
  // comes before the snapshot, so the comparison covers only what the update does.
  physics::BoneControllerCallSetWeight(SlotOf(0), physics::kBoneControllerUnit, physics::kBoneControllerRestWeight);
  std::vector<uint8_t> before(render::kPoseMatrixSize);
  std::memcpy(before.data(), &At<uint8_t>(pose + 3 * render::kPoseMatrixSize), before.size());
  (*physics::g_object_id_list).frame_stamp = 1;  // a new pass: the set has not run in it
  // Runs one step of a thirtieth of a second for this table alone, given the list's address, and
  // not the pass over the whole list.
  physics::BoneControllerSetUpdateChain(physics::g_object_id_list.address(), Table(), 1.0f / 30);
  std::vector<uint8_t> after(render::kPoseMatrixSize);
  std::memcpy(after.data(), &At<uint8_t>(pose + 3 * render::kPoseMatrixSize), after.size());
  EXPECT_NE(after, before) << "bone 3 took bone 0's orientation";
  *app::kCurrentWorld = 0;
}

}  // namespace
}  // namespace tarn::natives
