// Guest memory, the heap and a guest thread for the particle code's tests, with the image pages
// of the effect globals committed, and builders of sources, tracks, instances and slots.
#pragma once

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/effect_random.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/key_track.h"
#include "game/scene/particles/particle_globals.h"
#include "game/app/static_globals.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_shape_record.h"
#include "orvix/physics/kit.h"
#include "tests/support/kit_scene.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/heap_fixture.h"

namespace tarn::scene::test {

using render::BatchInstance;
using render::BatchSource;

class ParticleUpdateFixture : public ::tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);  // the effect globals
    render::BatchSourceLockStaticInit();
    render::EffectSectionStaticInit();
    render::EffectTitleConstantsStaticInit();
    for (uint32_t i = 0; i < core::kRandomFloatCount; ++i) {
      core::g_random_float_table->entries[i] = float(i % 100) / 100.0f;
    }
    *render::kEffectRandomCursor = 0;
    *g_slot_step_length = kStep;
    app::PhysicsLockTableStaticInit();  // rays take their thread's physics lock
    orvix::physics::KitReset();
  }
  void TearDown() override {
    *physics::g_physics_system = 0;
    orvix::physics::KitReset();
    CollectorTest::TearDown();
  }
  // A physics state whose scene has a static box from min to max, a game shape (its shape record
  // names no object), as the physics state; the box's kit shape.
  uint32_t StateWithBox(orvix::physics::KitVec3 min, orvix::physics::KitVec3 max) {
    const uint32_t state = Zeroed(sizeof(physics::PhysicsSystem));
    At<physics::PhysicsSystem>(state).scene = ::tarn::test::NewKitScene();
    *physics::g_physics_system = state;
    const uint32_t shape = ::tarn::test::AddKitStaticBox(At<physics::PhysicsSystem>(state).scene, min, max, 0);
    if (shape != 0) orvix::physics::KitShapeSetUserData(shape, Zeroed(sizeof(physics::PhysicsShapeRecord)));
    return shape;
  }

  static constexpr float kStep = 1.0f / 60.0f;

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  // A two-key track from key a at time 0 to key b at time 1; Key has x.. lanes then time.
  template <typename Key>
  void SetTrack(KeyTrack& track, std::vector<float> a, std::vector<float> b) {
    const uint32_t keys = Zeroed(2 * sizeof(Key));
    for (int k = 0; k < 2; ++k) {
      orvix::be<float>* lanes = &At<Key>(keys + k * sizeof(Key)).x;
      const std::vector<float>& v = k == 0 ? a : b;
      for (size_t l = 0; l < v.size(); ++l) lanes[l] = v[l];
      At<Key>(keys + k * sizeof(Key)).time = float(k);
    }
    track.count = 2;
    track.keys = keys;
  }
  void SetScalar(KeyTrack& track, float a, float b) {
    const uint32_t keys = Zeroed(2 * sizeof(ScalarKey));
    At<ScalarKey>(keys) = {a, 0.0f};
    At<ScalarKey>(keys + 8) = {b, 1.0f};
    track.count = 2;
    track.keys = keys;
  }
  // A source whose tracks are constant: size 1 x 1, white at full alpha, no motion, no spin.
  uint32_t NewSource() {
    const uint32_t source = Zeroed(sizeof(BatchSource));
    BatchSource& s = At<BatchSource>(source);
    SetTrack<Vec2Key>(s.size_a, {1, 1}, {1, 1});
    SetTrack<Vec2Key>(s.size_b, {1, 1}, {1, 1});
    SetTrack<Vec4Key>(s.colour_a, {1, 1, 1, 1}, {1, 1, 1, 1});
    SetTrack<Vec4Key>(s.colour_b, {1, 1, 1, 1}, {1, 1, 1, 1});
    for (KeyTrack* t : {&s.intensity_a, &s.intensity_b, &s.alpha_a, &s.alpha_b}) SetScalar(*t, 1, 1);
    for (KeyTrack* t : {&s.spin_a, &s.spin_b}) SetScalar(*t, 0, 0);
    for (KeyTrack* t : {&s.velocity_a, &s.velocity_b, &s.acceleration_a, &s.acceleration_b, &s.axis_track}) {
      SetTrack<Vec3Key>(*t, {0, 0, 0}, {0, 0, 0});
    }
    s.slot_count = 8;
    s.duration_max = 1.0f;
    return source;
  }
  // An instance whose step fields update with source at the frame (identity by default).
  uint32_t NewInstance(uint32_t source, uint32_t child_instance = 0) {
    const uint32_t instance = Zeroed(sizeof(BatchInstance));
    frame_ = Zeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(frame_), math::kIdentity);
    BatchInstance& in = At<BatchInstance>(instance);
    in.step_frame = frame_;
    in.step_source = source;
    in.step_length = kStep;
    in.child_instance = child_instance;
    in.size_scale = 1.0f;
    in.alpha_scale = 1.0f;
    return instance;
  }
  // A live slot aged time with duration, at the origin, following the instance's frame.
  uint32_t NewSlot(float time, float duration) {
    const uint32_t slot = Zeroed(sizeof(BatchSlot));
    BatchSlot& s = At<BatchSlot>(slot);
    s.flags = kSlotLive | kSlotSpawned;
    s.time = time;
    s.duration = duration;
    s.size_scale = 1.0f;
    s.alpha_scale = 1.0f;
    math::Store(s.local_matrix, math::kIdentity);
    s.local_position.w = 1.0f;
    s.position.w = 1.0f;
    return slot;
  }
  math::Vec4f Vec(const SlotVec4& v) { return {v.x, v.y, v.z, v.w}; }

  uint32_t frame_ = 0;
};

}  // namespace tarn::scene::test
