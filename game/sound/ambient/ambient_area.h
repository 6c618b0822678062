// The ambient area: a closed outline in the plane of its own frame with a height band, a bed of
// up to eleven voices kept around the listener, and one-shots scattered around the listener at a
// configured rate. The records the layer keeps in guest memory and the layer's constants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/planar_vector.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kAmbientNoVoice = 0xFFFFFFFF;     // a voice handle or sound id of -1
inline constexpr uint32_t kAmbientMaxBedVoices = 11;
// The most outline points a description may ask for; n x 16 bytes stays far from wrapping.
inline constexpr uint32_t kAmbientMaxOutlinePoints = 4096;
inline constexpr uint32_t kAmbientCircleHitCapacity = 64;

// A block a description names: readable guest memory, not 0, not wrapping.
inline bool AmbientGuestReadable(uint32_t address, uint64_t size) {
  if (address == 0 || size > 0xFFFFFFFFull || uint64_t(address) > 0xFFFFFFFFull - size) return false;
  return size == 0 || core::GuestReadable(address, uint32_t(size));
}

// Z, R, T, H, O, N and L of the layer, the cycle length, the schedule's time scale (the timer's
// 16.16 seconds into seconds), the bed level floor and D of the default bed directions.
inline constexpr float kAmbientZero = 0.0f;
inline constexpr float kAmbientRandScale = 1.0f / 32767.0f;
inline constexpr float kAmbientAngleRange = 6.28318530718f;
inline constexpr float kAmbientHalf = 0.5f;
inline constexpr float kAmbientIntervalUnit = 1.0f;
inline constexpr float kAmbientNotDue = -1.0f;
// Levels are the engine's decibels, added up; their floor is its mix floor, silence.
inline constexpr float kAmbientLevelFloor = -96.0f;
inline constexpr float kAmbientCycleLength = 60.0f;
inline constexpr float kAmbientScheduleScale = 1.0f / 65536.0f;
inline constexpr float kAmbientBedLevelFloor = kAmbientLevelFloor;
inline constexpr double kAmbientDirectionScale = 3.14159265358979323846;
// A bed voice off the outline fans out by the spread angle times H at an odd index and times
// this at an even one; its smoothing weighs the old position by kAmbientSmoothingOne minus the
// area's weight and snaps to the goal once every component is nearer than kAmbientSnap.
inline constexpr float kAmbientEvenSide = -0.5f;
inline constexpr float kAmbientSmoothingOne = 1.0f;
inline constexpr float kAmbientSnap = 1.0e-3f;

// A sphere's radius in size[0], or a box's sizes; then a level and a time.
struct AmbientZoneBlock {
  be<float> size[3];
  be<float> fade_time;  // of the voices this zone ends (or, for the bed's inner zone, starts)
  be<uint32_t> fade_mode;
};
static_assert(offsetof(AmbientZoneBlock, fade_time) == 12 && sizeof(AmbientZoneBlock) == 20);

// What the playback operations receive; the word after it is always the owning area.
struct AmbientVoiceBlock {
  be<uint32_t> word0;
  be<uint32_t> word4;
  math::Vec3 positioned;  // the world position when the area's positional flag is set
  math::Vec3 plain;       // the world position otherwise
};
static_assert(offsetof(AmbientVoiceBlock, positioned) == 8 && offsetof(AmbientVoiceBlock, plain) == 20);
static_assert(sizeof(AmbientVoiceBlock) == 32);

struct AmbientArea {
  be<uint32_t> owner;
  be<uint32_t> context;  // the voice context word of every block operation
  math::Vec3 origin;
  math::Vec3 listener;         // in the area's frame; x and y are the planar point
  math::Vec3 listener_second;  // in the area's frame
  math::Vec3 host_vector;
  be<float> cached[3];  // the owner's three values, asked for once per update
  be<uint32_t> host_word68;
  be<uint32_t> cached_valid[3];
  be<uint32_t> unused84;
  be<float> base_level;
  be<uint32_t> points;  // n Vec2
  be<float> height;
  be<uint32_t> zone_shape;  // 0 spheres, 1 boxes, 2 no zones
  be<uint32_t> point_count;
  AmbientZoneBlock bed_zone_a;
  AmbientZoneBlock bed_zone_b;  // its level and time are the bed's defaults
  be<float> scatter_third;  // the bed's smoothing weight
  be<float> radius;
  be<float> value156;  // the bed's spread angle
  be<uint32_t> bed_count;
  be<uint32_t> single_sound;
  be<uint32_t> bed_voices;  // bed_count AmbientBedVoice
  be<uint32_t> unused172;
  AmbientZoneBlock inner_zone;
  AmbientZoneBlock outer_zone;  // its level and time start the alternative schedule's one-shots
  be<uint32_t> max_alive;
  be<uint32_t> one_shot_sound;
  be<float> min_distance;
  be<float> max_distance;
  be<float> rate;
  SoundList one_shots;  // payloads AmbientOneShot
  math::Vec3 axis_y;  // the last axes the owner's frame gave
  math::Vec3 axis_x;
  be<uint32_t> request_applied;
  be<uint32_t> request;  // 1 on, 0 off
  be<float> requested_level;
  be<uint32_t> requested_time;
  be<uint32_t> bed_zone;
  be<uint32_t> schedule_mode;  // 0 scatter, 1 alternative
  be<float> mean_interval;
  be<uint32_t> started;
  be<uint32_t> per_cycle;
  be<float> cycle_length;
  be<uint32_t> segments;  // n Segment2
  be<uint32_t> scatter_timer;
  be<float> due_time;
  be<uint32_t> enabled;
  be<uint32_t> paused;
  be<float> to_plane[9];    // the transpose of from_plane: world offsets into the frame
  be<float> from_plane[9];  // rows X, Y and Z = X x Y; points are row vectors
  be<uint32_t> ops;       // AmbientPlaybackOps
  be<uint32_t> positional;
  be<uint32_t> host_word412;
  be<uint32_t> fade_timer;
  be<float> fade_duration;
  be<float> level_offset;
  be<uint32_t> fade_curve;
  be<uint32_t> finished;
  be<uint32_t> value436;  // non-zero: the bed's ring offsets are turned anew on every pass
};
static_assert(offsetof(AmbientArea, origin) == 8 && offsetof(AmbientArea, listener) == 20);
static_assert(offsetof(AmbientArea, listener_second) == 32 && offsetof(AmbientArea, host_vector) == 44);
static_assert(offsetof(AmbientArea, host_word68) == 68 && offsetof(AmbientArea, base_level) == 88);
static_assert(offsetof(AmbientArea, points) == 92 && offsetof(AmbientArea, point_count) == 104);
static_assert(offsetof(AmbientArea, bed_zone_a) == 108 && offsetof(AmbientArea, bed_zone_b) == 128);
static_assert(offsetof(AmbientArea, scatter_third) == 148 && offsetof(AmbientArea, bed_count) == 160);
static_assert(offsetof(AmbientArea, bed_voices) == 168 && offsetof(AmbientArea, inner_zone) == 176);
static_assert(offsetof(AmbientArea, outer_zone) == 196 && offsetof(AmbientArea, max_alive) == 216);
static_assert(offsetof(AmbientArea, rate) == 232 && offsetof(AmbientArea, one_shots) == 236);
static_assert(offsetof(AmbientArea, request_applied) == 272 && offsetof(AmbientArea, bed_zone) == 288);
static_assert(offsetof(AmbientArea, schedule_mode) == 292 && offsetof(AmbientArea, cycle_length) == 308);
static_assert(offsetof(AmbientArea, segments) == 312 && offsetof(AmbientArea, paused) == 328);
static_assert(offsetof(AmbientArea, axis_y) == 248 && offsetof(AmbientArea, axis_x) == 260);
static_assert(offsetof(AmbientArea, to_plane) == 332 && offsetof(AmbientArea, from_plane) == 368);
static_assert(offsetof(AmbientArea, ops) == 404 && offsetof(AmbientArea, fade_timer) == 416);
static_assert(offsetof(AmbientArea, finished) == 432 && sizeof(AmbientArea) == 440);

struct AmbientOneShot {
  be<uint32_t> state;  // 1 once the alternative schedule applied its level
  be<uint32_t> handle;
  math::Vec3 position;  // in the area's frame
  AmbientVoiceBlock block;
  be<uint32_t> owner;
};
static_assert(offsetof(AmbientOneShot, position) == 8 && offsetof(AmbientOneShot, block) == 20);
static_assert(offsetof(AmbientOneShot, owner) == 52 && sizeof(AmbientOneShot) == 56);

struct AmbientBedVoice {
  be<uint32_t> state;
  be<uint32_t> sound_id;
  be<uint32_t> handle;
  math::Vec3 position;  // in the area's frame, smoothed towards the target
  Vec2 planar;          // the target
  Vec2 offset;          // cos and sin turned by the listener's direction, times the radius
  be<uint32_t> placement;  // 0 none, 1 inside, 2 on the radius circle, 3 on the outline
  be<uint32_t> word44;     // 1 once an inside voice has reached its target
  be<uint32_t> centred;    // 1 while offset holds: a centred single voice keeps (Z, Z)
  AmbientVoiceBlock block;
  be<uint32_t> owner;
  be<float> cos;
  be<float> sin;
};
static_assert(offsetof(AmbientBedVoice, position) == 12 && offsetof(AmbientBedVoice, planar) == 24);
static_assert(offsetof(AmbientBedVoice, placement) == 40 && offsetof(AmbientBedVoice, block) == 52);
static_assert(offsetof(AmbientBedVoice, owner) == 84 && sizeof(AmbientBedVoice) == 96);

struct AmbientScatterParams {
  be<uint32_t> max_alive;
  be<float> rate;
  be<float> third;
  be<float> minimum;
  be<float> maximum;
  be<float> radius;
};
static_assert(sizeof(AmbientScatterParams) == 24);

// Mode 0: one sound id for every voice; mode 1: the address of one id per voice.
struct AmbientBedSoundList {
  be<uint32_t> mode;
  be<uint32_t> value;
};
static_assert(sizeof(AmbientBedSoundList) == 8);

struct AmbientAreaDesc {
  be<uint32_t> point_count;
  be<uint32_t> points;
  be<float> height;
  be<uint32_t> zone_shape;
  AmbientZoneBlock bed_zone_b;
  AmbientZoneBlock bed_zone_a;
  be<float> value56;
  be<uint32_t> bed_count;
  be<uint32_t> angles;  // one float per bed voice, or 0
  be<uint32_t> use_angles;
  AmbientBedSoundList bed_sounds;
  AmbientZoneBlock outer_zone;
  AmbientZoneBlock inner_zone;
  be<uint32_t> one_shot_sound;
  be<float> base_level;
  AmbientScatterParams scatter;
  be<uint32_t> positional;
};
static_assert(offsetof(AmbientAreaDesc, bed_zone_b) == 16 && offsetof(AmbientAreaDesc, bed_zone_a) == 36);
static_assert(offsetof(AmbientAreaDesc, bed_count) == 60 && offsetof(AmbientAreaDesc, bed_sounds) == 72);
static_assert(offsetof(AmbientAreaDesc, outer_zone) == 80 && offsetof(AmbientAreaDesc, inner_zone) == 100);
static_assert(offsetof(AmbientAreaDesc, one_shot_sound) == 120 && offsetof(AmbientAreaDesc, scatter) == 128);
static_assert(offsetof(AmbientAreaDesc, positional) == 152 && sizeof(AmbientAreaDesc) == 156);

// Seven guest routines; every one but kFadeOut takes (block, context word, ...).
struct AmbientPlaybackOps {
  be<uint32_t> entries[7];
};
static_assert(sizeof(AmbientPlaybackOps) == 28);
enum AmbientPlaybackEntry : uint32_t {
  kAmbientOpCreate = 0,
  kAmbientOpFadeOut = 1,  // by handle
  kAmbientOpPlaying = 2,
  kAmbientOpPause = 3,
  kAmbientOpResume = 4,
  kAmbientOpRelease = 5,
  kAmbientOpSetLevel = 6,
};

// The game's eleven callback words, then the word the host word entry sets.
struct AmbientHostCallbackTable {
  be<uint32_t> entries[11];
  be<uint32_t> unused44;
  be<uint32_t> word48;
};
static_assert(offsetof(AmbientHostCallbackTable, word48) == 48 && sizeof(AmbientHostCallbackTable) == 52);

}  // namespace tarn::sound
