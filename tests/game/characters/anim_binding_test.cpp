// The animation binding filled from game objects through its guest registration: no object, an
// object without an animation record, an animated object without a render object (the caller's
// later fields kept), without a mesh set or node table, and with all of it.
#include "game/characters/playback/anim_binding.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::characters {
namespace {

// Fills an AnimBinding through the guest address of AnimBindingFill and checks its six fields for
// objects that lack one part after another. Object and Render build just the records the fill
// reads, and the type bits are chosen apart from the pointers. The fields start at this non-zero
// pattern, so one the fill leaves alone can be told from one it sets to zero.
constexpr uint32_t kStale = 0xA5A5A5A5;

class AnimBindingTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // The functions must be in the table before Fill, which calls by guest address and not
    // directly.
    tarnbrumo_RegisterFunctions(&function_table());
    binding_ = NewZeroed(sizeof(AnimBinding));
    AnimBinding& b = Binding();
    b.game_object = b.character_record = b.render_object = kStale;
    b.skeleton = b.skin_palette = b.bone_table = kStale;
  }
  AnimBinding& Binding() { return At<AnimBinding>(binding_); }
  void Fill(uint32_t object) { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimBindingFill), binding_, object, 1u); }

  // A game object (not built by the type word: the binding reads only its fields).
  uint32_t Object(uint32_t type, uint32_t anim, uint32_t render) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    objects::GameObject& o = At<objects::GameObject>(object);
    o.type = type;
    o.anim = anim;
    o.render = render;
    return object;
  }
  // A node_table of 0 gives a render object with no mesh set at all, not a mesh set with an empty
  // table. The pose record is made in either case.
  uint32_t Render(uint32_t node_table, uint32_t matrices) {
    const uint32_t render = NewZeroed(sizeof(render::RenderObject));
    if (node_table != 0) {
      const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
      At<render::MeshSet>(set).node_table = node_table;
      At<render::RenderObject>(render).mesh_set = set;
    }
    const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
    At<render::PoseRecord>(pose).node_matrices = matrices;
    At<render::RenderObject>(render).pose = pose;
    return render;
  }

  uint32_t binding_ = 0;
};

// All members have one type and are filled by position, so a swapped pair in a test would compile
// unnoticed; the order is that of the checks in ExpectBinding.
struct Expected {
  uint32_t object, anim, render, skeleton, palette, bones;
};
void ExpectBinding(const AnimBinding& b, const Expected& e) {
  EXPECT_EQ(uint32_t(b.game_object), e.object);
  EXPECT_EQ(uint32_t(b.character_record), e.anim);
  EXPECT_EQ(uint32_t(b.render_object), e.render);
  EXPECT_EQ(uint32_t(b.skeleton), e.skeleton);
  EXPECT_EQ(uint32_t(b.skin_palette), e.palette);
  EXPECT_EQ(uint32_t(b.bone_table), e.bones);
}

TEST_F(AnimBindingTest, WithoutAnAnimationRecordOnlyTheObjectIsSet) {
  Fill(0);
  ExpectBinding(Binding(), {0, 0, 0, 0, 0, 0});

  const uint32_t anim = NewZeroed(16);
  // Both pointers are set here, but the type lacks the animation bit, and the binding still gets
  // neither: the type decides, not a non-null anim field.
  const uint32_t plain = Object(objects::ObjectTypeBits::kRenderObject, anim, Render(0, 0));
  Fill(plain);
  ExpectBinding(Binding(), {plain, 0, 0, 0, 0, 0});
}

TEST_F(AnimBindingTest, AnAnimatedObjectWithoutRenderObjectKeepsTheCallersLaterFields) {
  const uint32_t anim = NewZeroed(16);
  const uint32_t object = Object(objects::ObjectTypeBits::kAnimation, anim, 0);
  Fill(object);
  // The render object is written as 0, while the three fields after it keep what the caller had
  // there. Code reading them must look at render_object first.
  ExpectBinding(Binding(), {object, anim, 0, kStale, kStale, kStale});
}

TEST_F(AnimBindingTest, TheSkeletonComesFromTheMeshSetAndTheMatricesFromThePose) {
  const uint32_t anim = NewZeroed(16);
  const uint32_t type = objects::ObjectTypeBits::kAnimation | objects::ObjectTypeBits::kRenderObject;

  // This pose does hold a matrices address, yet the palette is expected to be 0: without a node
  // table the matrices are not handed out either.
  const uint32_t no_mesh = Render(0, 0x1234);
  const uint32_t bare = Object(type, anim, no_mesh);
  Fill(bare);
  ExpectBinding(Binding(), {bare, anim, no_mesh, 0, 0, 0});

  // Room for the header and one node record, since the bone table is expected to be the address
  // straight after the header.
  const uint32_t table = NewZeroed(render::kNodeTableHeaderSize + sizeof(render::NodeRecord));
  const uint32_t matrices = NewZeroed(64);
  const uint32_t full = Render(table, matrices);
  const uint32_t object = Object(type, anim, full);
  Fill(object);
  ExpectBinding(Binding(), {object, anim, full, table, matrices, table + render::kNodeTableHeaderSize});

  // A render object without a pose record has no matrices to give.
  At<render::RenderObject>(full).pose = 0;
  // The binding still holds the matrices from the fill before, so a palette of 0 now proves that
  // the field is written and not skipped.
  Fill(object);
  ExpectBinding(Binding(), {object, anim, full, table, 0, table + render::kNodeTableHeaderSize});
}

}  // namespace
}  // namespace tarn::characters
