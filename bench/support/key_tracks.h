// Two-key tracks of an effect template for the effect benches: the first key at time 0, the
// second at time 1, so that every evaluation interpolates.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/scene/particles/key_track.h"
#include "support/guest_blocks.h"
#include "tests/support/guest_program.h"

namespace orvix::bench {

// Key must keep its values as consecutive big-endian floats starting at x. No length is checked,
// so a or b with more entries than Key has such floats would write over other fields or past the
// key.
template <typename Key>
void TwoKeyTrack(const tarn::test::GuestProgram& program, tarn::scene::KeyTrack& track, const std::vector<float>& a,
                 const std::vector<float>& b) {
  using tarn::core::GuestRef;
  const uint32_t keys = GuestZeroed(program, 2 * sizeof(Key), "the key tracks");
  for (uint32_t k = 0; k < 2; ++k) {
    orvix::be<float>* lanes = &GuestRef<Key>(keys + k * uint32_t(sizeof(Key))).x;
    const std::vector<float>& v = k == 0 ? a : b;
    // Lanes beyond the end of v keep the zero of the fresh block.
    for (size_t l = 0; l < v.size(); ++l) lanes[l] = v[l];
    GuestRef<Key>(keys + k * uint32_t(sizeof(Key))).time = float(k);
  }
  track.count = 2;
  // The track holds the block's guest address; nothing here frees it or the keys the track had
  // before.
  track.keys = keys;
}

inline void TwoKeyScalarTrack(const tarn::test::GuestProgram& program, tarn::scene::KeyTrack& track, float a, float b) {
  using tarn::core::GuestRef;
  const uint32_t keys = GuestZeroed(program, 2 * sizeof(tarn::scene::ScalarKey), "the key tracks");
  // Value first, then time: a at 0, b at 1.
  GuestRef<tarn::scene::ScalarKey>(keys) = {a, 0.0f};
  GuestRef<tarn::scene::ScalarKey>(keys + sizeof(tarn::scene::ScalarKey)) = {b, 1.0f};
  track.count = 2;
  track.keys = keys;
}

}  // namespace orvix::bench
