/*
 * Builds a render::BatchSource in guest heap memory from a plain description and takes it apart
 * again. WriteEffectSource allocates the zeroed record, has WriteTrack give each track its key
 * block, adds the rotation range table and copies the scalar settings last. The record owns these
 * blocks through the guest addresses stored in it, and an address of 0 means there is no block.
 * FreeEffectSource relies on that, so it can release a half-built source as well as a finished
 * one.
 */
#include "tools/particle_data/particle_data_writer.h"

#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/key_track.h"

namespace tarn::tools {
namespace {

// The keys of a track in the layout of its key size (the time after `values` floats).
uint32_t WriteTrack(scene::KeyTrack& track, const TrackDesc& keys, uint32_t values, uint32_t key_bytes) {
  track.count = uint32_t(keys.size());
  // Stays 0 until the block exists, so that after a failed allocation FreeEffectSource finds
  // nothing to free here.
  track.keys = 0;
  // No keys is a success, with count 0 and no block; a return of 0 is kept for a full heap.
  if (keys.empty()) return 1;
  const uint32_t block = core::NewLockedZeroed(uint32_t(keys.size()) * key_bytes);
  if (block == 0) return 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    orvix::be<float>* k = &core::GuestRef<orvix::be<float>>(block + uint32_t(i) * key_bytes);
    for (uint32_t v = 0; v < values; ++v) k[v] = keys[i].value[v];
    // With 4 values and 32-byte keys the time lands at byte 16, and the 12 bytes after it stay
    // zero from the allocation. key_bytes must hold values + 1 floats.
    k[values] = keys[i].time;
  }
  track.keys = block;
  return 1;
}

}  // namespace


uint32_t WriteEffectSource(const EffectSourceDesc& d) {
  const uint32_t source = core::NewLockedZeroed(sizeof(render::BatchSource));
  if (source == 0) return 0;
  render::BatchSource& s = core::GuestRef<render::BatchSource>(source);
  // Pairs each track with its description, the floats used of a key's four, and its key size in
  // bytes. A size key, for one, is two values and the time, 12 bytes.
  const struct {
    scene::KeyTrack* track;
    const TrackDesc* keys;
    uint32_t values, bytes;
  } tracks[] = {
      {&s.colour_a, &d.colour_a, 4, 32},           {&s.colour_b, &d.colour_b, 4, 32},
      {&s.size_a, &d.size_a, 2, 12},               {&s.size_b, &d.size_b, 2, 12},
      {&s.intensity_a, &d.intensity_a, 1, 8},      {&s.intensity_b, &d.intensity_b, 1, 8},
      {&s.alpha_a, &d.alpha_a, 1, 8},              {&s.alpha_b, &d.alpha_b, 1, 8},
      {&s.velocity_a, &d.velocity_a, 3, 16},       {&s.velocity_b, &d.velocity_b, 3, 16},
      {&s.acceleration_a, &d.acceleration_a, 3, 16}, {&s.acceleration_b, &d.acceleration_b, 3, 16},
      {&s.axis_track, &d.axis, 3, 16},             {&s.spin_a, &d.spin_a, 1, 8},
      {&s.spin_b, &d.spin_b, 1, 8},
  };
  for (const auto& t : tracks) {
    if (WriteTrack(*t.track, *t.keys, t.values, t.bytes) == 0) {
      // Tracks not reached yet still have address 0 from the zeroed record, so they are skipped.
      FreeEffectSource(source);
      return 0;
    }
  }
  if (!d.rotation_ranges.empty()) {
    const uint32_t n = uint32_t(d.rotation_ranges.size());
    // One block holds n addresses and then the n ranges they point to: with two ranges the first
    // starts at byte 8. A single free therefore releases both.
    const uint32_t table = core::NewLockedZeroed(n * 4 + n * sizeof(scene::RotationRange));
    if (table == 0) {
      FreeEffectSource(source);
      return 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t range = table + n * 4 + i * uint32_t(sizeof(scene::RotationRange));
      core::GuestRef<orvix::be<uint32_t>>(table + 4 * i) = range;
      scene::RotationRange& r = core::GuestRef<scene::RotationRange>(range);
      for (int k = 0; k < 3; ++k) {
        r.angle[k][0] = d.rotation_ranges[i][2 * k];
        r.angle[k][1] = d.rotation_ranges[i][2 * k + 1];
      }
    }
    s.rotation_ranges = table;
    s.rotation_range_count = n;
  }
  s.ref_count = d.ref_count;
  for (int k = 0; k < 2; ++k) {
    s.spin_centre_min[k] = d.spin_centre_min[k];
    s.spin_centre_max[k] = d.spin_centre_max[k];
  }
  s.spin_angle_min = d.spin_angle_min;
  s.spin_angle_max = d.spin_angle_max;
  s.collide_chance = d.collide_chance;
  s.duration_min = d.duration_min;
  s.duration_max = d.duration_max;
  s.delay_min = d.delay_min;
  s.delay_max = d.delay_max;
  s.flip_loop_time = d.flip_loop_time;
  s.flip_frames = d.flip_frames;
  s.orient_mode = d.orient_mode;
  s.flags = d.flags;
  s.draw_flags = d.draw_flags;
  // Both counts are copied as numbers; no slot or child is allocated for them here.
  s.slot_count = d.slot_count;
  s.child_count = d.child_count;
  return source;
}

// Reads the record at once, so source must be an address WriteEffectSource gave, not its failure
// value 0.
void FreeEffectSource(uint32_t source) {
  render::BatchSource& s = core::GuestRef<render::BatchSource>(source);
  for (uint32_t k = 0; k < render::kBatchSourceTracks; ++k) {
    // Steps through the tracks by address as one unbroken run, so a track placed outside that run
    // would keep its block.
    scene::KeyTrack& t = core::GuestRef<scene::KeyTrack>(source + render::kBatchSourceTracksOffset + k * uint32_t(sizeof(scene::KeyTrack)));
    if (t.keys != 0) core::HeapFreeLocked(t.keys);
  }
  if (s.rotation_ranges != 0) core::HeapFreeLocked(s.rotation_ranges);
  // Goes last, because the addresses of the other blocks are read from this record.
  core::HeapFreeLocked(source);
}

}  // namespace tarn::tools
