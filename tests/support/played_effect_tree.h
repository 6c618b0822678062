// A played effect: a template of unit white sprites in the xy plane that live a second, drawn with a
// given render object, bound at the root of a tree whose instance a burst and one frame of the
// tree update gave live slots. Needs the game heap and the image's globals.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/core/core_math.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/key_track.h"
#include "game/scene/particles/particle_globals.h"
#include "game/scene/particles/sprite_quad.h"

namespace tarn::test {

// The effect code's locks, title constants, random table and slot step.
inline void EffectTreeGlobalsInit() {
  render::BatchSourceLockStaticInit();
  render::EffectSectionStaticInit();
  render::EffectTitleConstantsStaticInit();
  for (uint32_t i = 0; i < core::kRandomFloatCount; ++i) core::g_random_float_table->entries[i] = float(i % 97) / 97.0f;
  *scene::g_slot_step_length = 1.0f / 60.0f;
}

template <typename Key>
void ConstantTrack(scene::KeyTrack& track, const Key& key) {
  const uint32_t keys = core::NewLockedZeroed(2 * sizeof(Key));
  ASSERT_NE(keys, 0u);
  core::GuestRef<Key>(keys) = key;
  core::GuestRef<Key>(keys + sizeof(Key)) = key;
  core::GuestRef<Key>(keys + sizeof(Key)).time = 1.0f;
  track.count = 2;
  track.keys = keys;
}

// The root binding of a tree of that template, drawn with render_object; 0 without heap room.
inline uint32_t SpriteTreeBinding(uint32_t render_object) {
  const uint32_t source = core::NewLockedZeroed(sizeof(render::BatchSource));
  if (source == 0) return 0;
  render::BatchSource& s = core::GuestRef<render::BatchSource>(source);
  s.slot_count = 8;
  s.duration_min = 1.0f;
  s.duration_max = 1.0f;
  s.pivot[0] = 0.5f;
  s.pivot[1] = 0.5f;
  s.orient_mode = scene::kOrientPlaneXY;
  s.update_distance_sq = 1.0e30f;
  s.render_object = render_object;
  s.layer_mask = 1;
  for (scene::KeyTrack* t : {&s.size_a, &s.size_b}) ConstantTrack(*t, scene::Vec2Key{1.0f, 1.0f, 0.0f});
  for (scene::KeyTrack* t : {&s.colour_a, &s.colour_b}) ConstantTrack(*t, scene::Vec4Key{1, 1, 1, 1, 0, {}});
  for (scene::KeyTrack* t : {&s.intensity_a, &s.intensity_b, &s.alpha_a, &s.alpha_b}) {
    ConstantTrack(*t, scene::ScalarKey{1.0f, 0.0f});
  }
  render::BatchSourceAddRef(source);
  const uint32_t binding = scene::BatchBindingCreate(0);
  if (binding != 0) scene::BatchBindingSetSource(binding, source);
  return binding;
}

// A burst of count elements at matrix, then one frame of the tree update (emitting no more).
inline void PlayBurst(uint32_t instance, uint32_t matrix, int32_t count) {
  render::BatchInstance& in = core::GuestRef<render::BatchInstance>(instance);
  in.burst_min = count;
  in.burst_max = count;
  in.stopped = 0;
  render::BatchInstanceUpdate(instance, matrix, 0, 1.0f);
  in.burst_min = 0;
  const uint32_t counter = core::NewLockedZeroed(4);
  ASSERT_NE(counter, 0u);
  render::BatchInstanceTreeUpdate(instance, 0, matrix, 0, 0, counter, 1.0f, 1.0f / 60.0f);
  core::HeapFreeLocked(counter);
}

}  // namespace tarn::test
