/*
 * Places an area's bed voices around the listener and keeps them sounding or fades them out.
 * AmbientElementsUpdate refreshes the bed zone word, then takes path B (place, then start or
 * restart) when both the request and the zone word are 0, and path A (place, then fade and end)
 * otherwise. Placement reads a snapshot of the area, while the state word of a voice (0 idle, 1
 * playing, 2 fading out) is moved by the two step functions. A request clears request_applied and
 * runs an update at once, so the starts or fades in that update use its values.
 */
#include "game/sound/ambient/ambient_bed.h"

#include <cmath>
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/ambient_outline.h"
#include "game/sound/ambient/ambient_scatter.h"
#include "game/sound/ambient/ambient_zones.h"
#include "game/sound/ambient/fused_twice.h"
#include "game/sound/ambient/sound_vec3.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_object_entries.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

AmbientArea& Area(uint32_t area) { return GuestRef<AmbientArea>(area); }
AmbientBedVoice& Voice(uint32_t voice) { return GuestRef<AmbientBedVoice>(voice); }
uint32_t BlockOf(uint32_t voice) { return voice + uint32_t(offsetof(AmbientBedVoice, block)); }

// Every voice of one elements update asks for the outline point nearest to the same listener:
// the update keeps the first answer for the others. The key holds everything the answer depends
// on, so a callback that moves the listener or the outline in between only costs a new query.
struct NearestEdgeMemo {
  uint32_t area = 0, segments = 0, count = 0;
  uint32_t listener[2] = {0, 0};  // the listener's x and y words
  PlanarPoint edge{};
  bool valid = false;
};
// Null outside an elements update, in which case NearestEdge queries the outline each time. Being
// per thread, it is not shared between updates on different threads.
thread_local NearestEdgeMemo* t_nearest_edge = nullptr;

class NearestEdgeScope {
 public:
  // The outer memo is kept and put back on exit, so an update nested inside another gets an empty
  // memo of its own and the outer one then finds its answer intact.
  NearestEdgeScope() : outer_(t_nearest_edge) { t_nearest_edge = &memo_; }
  ~NearestEdgeScope() { t_nearest_edge = outer_; }
  NearestEdgeScope(const NearestEdgeScope&) = delete;
  NearestEdgeScope& operator=(const NearestEdgeScope&) = delete;

 private:
  NearestEdgeMemo memo_;
  NearestEdgeMemo* outer_;
};

// The memo key compares raw words, not floats: a NaN coordinate then matches itself, and 0.0 and
// -0.0 count as different keys.
uint32_t Bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof(w));
  return w;
}

PlanarPoint NearestEdge(const AmbientPlacementView& view) {
  NearestEdgeMemo* m = t_nearest_edge;
  const uint32_t key[2] = {Bits(view.listener.x), Bits(view.listener.y)};
  if (m != nullptr && m->valid && m->area == view.area && m->segments == view.segments &&
      m->count == view.point_count && m->listener[0] == key[0] && m->listener[1] == key[1]) {
    return m->edge;
  }
  const PlanarPoint edge = AmbientOutlineNearestPoint(view.area, view.listener);
  if (m != nullptr) *m = NearestEdgeMemo{view.area, view.segments, view.point_count, {key[0], key[1]}, edge, true};
  return edge;
}

PlanarPoint Plus(PlanarPoint a, PlanarPoint b) { return {a.x + b.x, a.y + b.y}; }
PlanarPoint Minus(PlanarPoint a, PlanarPoint b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

// Plain address arithmetic with no bounds check: bed_voices must be allocated and i must be below
// bed_count.
uint32_t AmbientBedVoiceAt(uint32_t area, uint32_t i) { return Area(area).bed_voices + uint32_t(sizeof(AmbientBedVoice)) * i; }

float AmbientAreaLevel(uint32_t area) {
  const float level = Area(area).base_level + Area(area).level_offset;
  return level < kAmbientBedLevelFloor ? kAmbientBedLevelFloor : level;
}

// Returns 1 only if one shared sound can feed the whole bed: it must resolve, list exactly
// bed_count entries, and have no zero entry. A bed of 4 refuses a sound of 3 or of 5 entries.
uint32_t AmbientBedSoundCheck(uint32_t area, uint32_t id) {
  if (id == kAmbientNoVoice) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: bed without a sound", area);
    return 0;
  }
  bridge::GuestStackFrame frame;
  const uint32_t object = frame.Allocate(4);
  const uint32_t entries = frame.Allocate(4 * kAmbientMaxBedVoices);
  const uint32_t count = frame.Allocate(4);
  if (GuestRef<be<uint32_t>>(SoundModeDispatchChecked(object, id)) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: bed sound {:08X} is not known", area, id);
    return 0;
  }
  if (SoundObjectEnumerate(object, kAmbientMaxBedVoices, entries, count) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: bed sound {:08X} has no entries", area, id);
    return 0;
  }
  const uint32_t bed = Area(area).bed_count, n = GuestRef<be<uint32_t>>(count);
  // The bed limit is tested as well as the match, because entries has only kAmbientMaxBedVoices
  // slots and the loop below reads n of them.
  if (bed > kAmbientMaxBedVoices || n != bed) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: bed sound of {} entries for {} voices", area, n, bed);
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (GuestRef<be<uint32_t>>(entries + 4 * i) == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: bed sound entry {} is empty", area, i);
      return 0;
    }
  }
  return 1;
}

// In mode 0 the list's value is the id shared by the bed; in mode 1 it is the address of a table
// with one id per voice. Returns 0 or a code that is negative as int32_t. The id is stored before
// the shared sound is checked, so a misfit still leaves the new id in the voice.
uint32_t AmbientBedVoiceAssignSound(uint32_t area, uint32_t i, uint32_t list) {
  AmbientBedVoice& v = Voice(AmbientBedVoiceAt(area, i));
  const AmbientBedSoundList& l = GuestRef<AmbientBedSoundList>(list);
  uint32_t id;
  if (l.mode == 0) {
    id = l.value;
  } else if (l.mode == 1) {
    // Summed in 64 bits so that a high table address cannot wrap round to a low one: 0xFFFFFFF0
    // with i = 4 gives 0x100000000, which fails the limit and counts as no sound.
    const uint64_t at = uint64_t(l.value) + 4ull * i;
    id = at <= 0xFFFFFFFBull && AmbientGuestReadable(uint32_t(at), 4) ? uint32_t(GuestRef<be<uint32_t>>(uint32_t(at)))
                                                                       : kAmbientNoVoice;
  } else {
    return kAmbientSoundInvalid;
  }
  if (id == kAmbientNoVoice) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: bed voice {} without a sound", area, i);
    return kAmbientSoundInvalid;
  }
  v.sound_id = id;
  if (l.mode == 1) return 0;
  return AmbientBedSoundCheck(area, id) == 1 ? 0 : kAmbientSoundMisfit;
}

// Switches the bed voice by voice. A failing voice stops the loop with 0: the voices before it
// already have their new ids, and those after it are neither released nor changed. Released voices
// are left in state 0, so the next B pass starts them again.
uint32_t AmbientBedChangeSounds(uint32_t area, uint32_t list, uint32_t flags, float time) {
  AmbientArea& a = Area(area);
  a.single_sound = GuestRef<AmbientBedSoundList>(list).mode == 0 ? 1 : 0;
  for (uint32_t i = 0; i < a.bed_count; ++i) {
    const uint32_t voice = AmbientBedVoiceAt(area, i);
    AmbientOpRelease(area, BlockOf(voice), flags, time);
    const int32_t result = int32_t(AmbientBedVoiceAssignSound(area, i, list));
    // The voice was released either way: it must not be asked about again.
    Voice(voice).handle = kAmbientNoVoice;
    Voice(voice).state = 0;
    if (result < 0) return 0;
  }
  return 1;
}

// Keeps a voice sounding on path B. An idle voice starts with a fade in, and one that has played
// to its end restarts without one. One still fading out when the bed is wanted again is cut and
// started afresh.
void AmbientBedVoiceStep(uint32_t area, uint32_t voice) {
  AmbientBedVoice& v = Voice(voice);
  switch (uint32_t(v.state)) {
    case 0:
      AmbientBedVoiceStart(area, voice, 1);
      return;
    case 1:
      if (AmbientOpPlaying(area, BlockOf(voice)) != 0) return;
      v.handle = kAmbientNoVoice;
      v.state = 0;
      AmbientBedVoiceStart(area, voice, 0);
      return;
    case 2:
      // The old playback is ended through its handle before the start below, which overwrites that
      // handle.
      AmbientOpFadeOut(area, v.handle, 0, kAmbientZero);
      v.handle = kAmbientNoVoice;
      v.state = 0;
      AmbientBedVoiceStart(area, voice, 1);
      return;
    default:
      return;
  }
}

// Takes a voice towards silence on path A: from 1 to 2 when there is a fade time, or straight to 0
// when there is none, and from 2 to 0 once it stops playing. An idle voice returns at once, so
// this can run on every pass.
void AmbientBedVoiceFadeStep(uint32_t area, uint32_t voice) {
  AmbientBedVoice& v = Voice(voice);
  const AmbientArea& a = Area(area);
  if (v.state == 1) {
    float fade;
    uint32_t mode;
    if (a.request_applied == 0 && a.request != 0) {
      // requested_level serves as the fade time here and requested_time as the fade mode;
      // AmbientBedVoiceStart reads the pair the same way.
      fade = a.requested_level;
      mode = a.requested_time;
    } else if (a.zone_shape == 2) {
      fade = kAmbientZero;
      mode = 0;
    } else {
      fade = a.bed_zone_b.fade_time;
      mode = a.bed_zone_b.fade_mode;
    }
    if (a.paused == 0 && fade > kAmbientZero) {
      AmbientOpFadeOut(area, v.handle, mode, fade);
      v.state = 2;
      return;
    }
    AmbientOpFadeOut(area, v.handle, 0, kAmbientZero);
  } else if (v.state == 2) {
    if (AmbientOpPlaying(area, BlockOf(voice)) != 0) return;
  } else {
    return;
  }
  v.handle = kAmbientNoVoice;
  // Placement 0 marks the voice as fresh, so its next placement jumps to the goal instead of
  // gliding from the old position. AmbientBedVoiceStep leaves placement alone, so a restarted
  // voice keeps its smooth path.
  v.placement = 0;
  v.state = 0;
}

void AmbientLevelStep(uint32_t area) {
  AmbientArea& a = Area(area);
  // The previous zone word is passed back in with both zones, so the new answer can depend on the
  // last one.
  a.bed_zone = AmbientZoneWord(area, a.bed_zone_a, a.bed_zone_b, a.bed_zone);
}

void AmbientElementsUpdate(uint32_t area) {
  AmbientLevelStep(area);
  const NearestEdgeScope nearest_edge;
  // A non-zero zone word is enough for path A, so clearing the request does not bring the bed back
  // by itself.
  if (Area(area).request == 0 && Area(area).bed_zone == 0) {
    AmbientElementsUpdateB(area);
  } else {
    AmbientElementsUpdateA(area);
  }
  // Set after the voice steps because they read it to choose between the request's fade and the
  // zones'. Later passes fall back to the zones.
  Area(area).request_applied = 1;
}

static void Request(uint32_t area, uint32_t on, uint32_t time, float level) {
  AmbientArea& a = Area(area);
  a.requested_level = level;
  a.requested_time = time;
  a.request = on;
  a.request_applied = 0;
  AmbientElementsUpdate(area);
}

// On means request = 1, which selects path A and fades the bed out; off lets the bed play again if
// the zone word is 0 too.
void AmbientAreaRequestOn(uint32_t area, uint32_t, uint32_t time, float level) { Request(area, 1, time, level); }
void AmbientAreaRequestOff(uint32_t area, uint32_t, uint32_t time, float level) { Request(area, 0, time, level); }

void AmbientPlacementView::Read(uint32_t at) {
  const AmbientArea& a = Area(at);
  area = at;
  listener = {a.listener.x, a.listener.y};
  listener_z = a.listener.z;
  listener_second = {a.listener_second.x, a.listener_second.y};
  radius = a.radius;
  spread = a.value156;
  smoothing = a.scatter_third;
  height = a.height;
  turn_offsets = a.value436;
  bed_voices = a.bed_voices;
  points = a.points;
  point_count = a.point_count;
  segments = a.segments;
  frame = AmbientAreaFrameOf(at);
  // A count the set-up would have refused is read in place, as before.
  outline = nullptr;
  if (point_count > kAmbientMaxOutlinePoints) return;
  PlanarPoint* copy = inline_points_;
  // Up to 16 points fit the inline array; an outline of 17 goes to the vector, whose storage is
  // kept for later reads of the same view.
  if (point_count > kInlinePoints) {
    more_points_.resize(point_count);
    copy = more_points_.data();
  }
  outline_nan_free = true;
  for (uint32_t i = 0; i < point_count; ++i) {
    copy[i] = PlanarLoad(GuestRef<Vec2>(points + 8 * i));
    // A single NaN coordinate clears the flag for the whole outline; Place hands it to
    // AmbientOutlineContains with the points.
    if (std::isnan(copy[i].x) || std::isnan(copy[i].y)) outline_nan_free = false;
  }
  // Points into this view's own storage, so it holds only while the view lives and until the next
  // Read.
  outline = copy;
}

// A shared sound plays one voice for the whole bed: its step runs once, on voice 0, after every
// voice is placed. The view is read again after every guest call.
void AmbientElementsUpdateA(uint32_t area) {
  const uint32_t n = Area(area).bed_count;
  if (n == 0) return;
  AmbientPlacementView view(area);
  if (Area(area).single_sound != 0) {
    for (uint32_t i = 0; i < n; ++i) {
      if (i != 0 && view.frame.positional != 0) view.Read(area);
      AmbientElementUpdate(view, i);
    }
    AmbientBedVoiceFadeStep(area, AmbientBedVoiceAt(area, 0));
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Here a fade step runs between two voices and can call playback operations, so the view is
    // refreshed whether or not the frame is positional.
    if (i != 0) view.Read(area);
    AmbientElementUpdate(view, i);
    AmbientBedVoiceFadeStep(area, AmbientBedVoiceAt(area, i));
  }
}

void AmbientElementsUpdateB(uint32_t area) {
  const uint32_t n = Area(area).bed_count;
  if (n == 0) return;
  {
    // This view ends before any voice is stepped, so the steps cannot leave a stale copy in use.
    // Each start then finds its voice's position already stored.
    AmbientPlacementView view(area);
    for (uint32_t i = 0; i < n; ++i) {
      if (i != 0 && view.frame.positional != 0) view.Read(area);
      AmbientElementUpdate(view, i);
    }
  }
  if (Area(area).single_sound != 0) {
    AmbientBedVoiceStep(area, AmbientBedVoiceAt(area, 0));
    return;
  }
  for (uint32_t i = 0; i < n; ++i) AmbientBedVoiceStep(area, AmbientBedVoiceAt(area, i));
}

void AmbientElementUpdate(const AmbientPlacementView& view, uint32_t index) {
  const uint32_t voice = view.bed_voices + uint32_t(sizeof(AmbientBedVoice)) * index;
  AmbientBedVoice& v = Voice(voice);
  const PlanarPoint listener = view.listener;
  const PlanarSegment ray{listener, Minus(NearestEdge(view), listener)};
  // With turn_offsets set the offset follows the listener on each pass. Otherwise it is computed
  // once and centred = 1 keeps it, even if the listener's second vector or the radius changes
  // later.
  if (view.turn_offsets != 0 || v.centred == 0) {
    const float dx = view.listener_second.x, dy = view.listener_second.y, ux = v.cos, uy = v.sin;
    // Rotates the listener's second vector by the voice's angle. A vector (1, 0) with cos 0 and
    // sin 1 gives (0, 1), so a radius of 5 yields the offset (0, 5). The fused form skips one
    // rounding; plain multiplies could differ in the last bits.
    const float x = std::fma(dx, ux, -(dy * uy));
    const float y = std::fma(dx, uy, dy * ux);
    v.offset = Vec2{view.radius * x, view.radius * y};
    v.centred = 1;
  }
  AmbientElementPlace(view, index, voice, ray);
}

namespace {

// The voice's words are read once and its results stored once: this runs for every voice on
// every pass.
[[gnu::always_inline]] inline void Place(const AmbientPlacementView& view, uint32_t index, uint32_t voice,
                                         const PlanarSegment& ray) {
  const uint32_t area = view.area;
  const PlanarPoint listener = view.listener;
  AmbientBedVoice& v = Voice(voice);
  const PlanarPoint offset = PlanarLoad(v.offset);
  PlanarPoint target = Plus(listener, offset);
  // Placement values: 0 is not placed yet, 1 is inside the outline at the ring point, 2 is on the
  // outline where the listener's circle meets it, and 3 is at the outline point found by the
  // turned ray.
  const uint32_t old = v.placement;
  const bool fresh = old == 0;
  const uint32_t inside = view.outline != nullptr ? AmbientOutlineContains(view.outline, view.point_count, view.outline_nan_free, target)
                                                  : AmbientOutlineContains(view.points, view.point_count, target);
  uint32_t state;
  if (inside != 0) {
    state = 1;
  } else {
    // Odd and even voices turn the ray by different multiples of spread, so that they fan out
    // along the outline instead of sharing one direction.
    const float side = (index & 1) != 0 ? kAmbientHalf : kAmbientEvenSide;
    const PlanarSegment turned{Plus(ray.origin, offset), Vec2Rotate(ray.extent, view.spread * side)};
    const PlanarPoint hit = AmbientOutlineNearest(area, turned);
    const PlanarPoint gap = Minus(hit, listener);
    // Compares squares, which saves a root. A gap of (3, 4) gives 25: a radius of 6 (36) selects
    // state 2, while a radius of 5 fails the strict test and selects state 3.
    if (gap.y * gap.y + gap.x * gap.x < view.radius * view.radius) {
      state = 2;
      // A voice placed before passes its last planar point as the reference, and a fresh one,
      // having none, passes the hit. This must be read before v.planar is overwritten below.
      target = AmbientOutlineNearestCircleHit(area, fresh ? hit : PlanarLoad(v.planar), listener);
    } else {
      state = 3;
      target = hit;
    }
  }
  v.placement = state;
  PlanarStore(v.planar, target);
  const bool changed = state != old && !fresh;
  const math::Vec3f goal = AmbientAreaClampHeight(view.height, target, view.listener_z);
  math::Vec3f smoothed = goal;
  // While settled is 1 the voice sits exactly on its goal and follows it without smoothing; at 0
  // it glides.
  uint32_t settled = v.word44;
  if (fresh) {
    settled = state == 1 ? 1 : 0;
  } else {
    smoothed = math::Load(v.position);
    // A change of state or a place on the outline reopens the smoothing, so only a voice that
    // stays inside can remain settled.
    if (changed || state == 2 || state == 3) settled = 0;
    if (settled == 0) {
      const math::Vec3f last = smoothed;
      const float keep = kAmbientSmoothingOne - view.smoothing, gain = view.smoothing;
      // Each pass covers a fixed share of the remaining distance. With smoothing 0.25, a last
      // value of 0 and a goal of 8, the voice goes to 2, then 3.5.
      smoothed = {keep * last.x + gain * goal.x, keep * last.y + gain * goal.y, keep * last.z + gain * goal.z};
      const bool near = std::fabs(smoothed.x - goal.x) < kAmbientSnap && std::fabs(smoothed.y - goal.y) < kAmbientSnap &&
                        std::fabs(smoothed.z - goal.z) < kAmbientSnap;
      // Blending alone closes in on the goal without a definite end, so a voice near it on all
      // three axes is put exactly there. The equality test for settling depends on this.
      if (near) smoothed = goal;
      if (state == 1 && smoothed.x == goal.x && smoothed.y == goal.y && smoothed.z == goal.z) settled = 1;
    }
    if (settled == 1) smoothed = goal;
  }
  v.word44 = settled;
  math::Store(v.position, smoothed);
  AmbientEmitterPlacePoint(view.frame, smoothed, BlockOf(voice));
}

}  // namespace

TARN_AMBIENT_BUILT_TWICE(void, AmbientElementPlace, Place,
                         (const AmbientPlacementView& view, uint32_t index, uint32_t voice, const PlanarSegment& ray),
                         (view, index, voice, ray))

void AmbientBedVoiceStart(uint32_t area, uint32_t voice, uint32_t fade_in) {
  AmbientBedVoice& v = Voice(voice);
  // A fresh start fades in as the request being applied asks, else over the inner zone's time
  // (none without zones); a restart after the wave's end does not.
  const AmbientArea& a = Area(area);
  float fade = kAmbientZero;
  uint32_t mode = 0;
  if (fade_in != 0 && a.request_applied == 0) {
    fade = a.requested_level;
    mode = a.requested_time;
  } else if (fade_in != 0) {
    fade = a.zone_shape != 2 ? float(a.bed_zone_a.fade_time) : kAmbientZero;
    mode = a.bed_zone_a.fade_mode;
  }
  // This return and the next leave state at the 0 set by the caller, so the following B pass tries
  // the voice again.
  if (v.sound_id == kAmbientNoVoice) return;
  bridge::GuestStackFrame frame;
  const uint32_t object = frame.Allocate(4);
  if (GuestRef<be<uint32_t>>(SoundModeDispatchChecked(object, v.sound_id)) == 0) return;
  // The level is set before playback is created, so the voice begins at the area's present level.
  AmbientOpSetLevel(area, BlockOf(voice), AmbientAreaLevel(area));
  v.handle = AmbientOpCreate(area, BlockOf(voice), object, mode, fade);
  // A refused creation goes back to idle, which also means another attempt on the next B pass.
  v.state = v.handle == kAmbientNoVoice ? 0 : 1;
}

}  // namespace tarn::sound
