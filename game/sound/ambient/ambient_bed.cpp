#include "game/sound/ambient/ambient_bed.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/ambient_outline.h"
#include "game/sound/ambient/ambient_scatter.h"
#include "game/sound/ambient/ambient_zones.h"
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
  Vec2 edge{};
  bool valid = false;
};
thread_local NearestEdgeMemo* t_nearest_edge = nullptr;

class NearestEdgeScope {
 public:
  NearestEdgeScope() : outer_(t_nearest_edge) { t_nearest_edge = &memo_; }
  ~NearestEdgeScope() { t_nearest_edge = outer_; }
  NearestEdgeScope(const NearestEdgeScope&) = delete;
  NearestEdgeScope& operator=(const NearestEdgeScope&) = delete;

 private:
  NearestEdgeMemo memo_;
  NearestEdgeMemo* outer_;
};


// The listener's words one at a time: they were stored so just before, and a load of both at
// once could not take them from those stores.
uint32_t ListenerWord(uint32_t listener, uint32_t i) { return GuestRef<be<uint32_t>>(listener + 4 * i); }

void NearestEdge(uint32_t out, uint32_t area, uint32_t listener) {
  NearestEdgeMemo* m = t_nearest_edge;
  const AmbientArea& a = Area(area);
  if (m != nullptr && m->valid && m->area == area && m->segments == a.segments && m->count == a.point_count &&
      m->listener[0] == ListenerWord(listener, 0) && m->listener[1] == ListenerWord(listener, 1)) {
    GuestRef<Vec2>(out) = m->edge;
    return;
  }
  AmbientOutlineNearestPoint(out, area, listener);
  if (m == nullptr) return;
  *m = NearestEdgeMemo{area, a.segments, a.point_count, {ListenerWord(listener, 0), ListenerWord(listener, 1)},
                       GuestRef<Vec2>(out), true};
}

}  // namespace

uint32_t AmbientBedVoiceAt(uint32_t area, uint32_t i) { return Area(area).bed_voices + uint32_t(sizeof(AmbientBedVoice)) * i; }

float AmbientAreaLevel(uint32_t area) {
  const float level = Area(area).base_level + Area(area).level_offset;
  return level < kAmbientBedLevelFloor ? kAmbientBedLevelFloor : level;
}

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

uint32_t AmbientBedVoiceAssignSound(uint32_t area, uint32_t i, uint32_t list) {
  AmbientBedVoice& v = Voice(AmbientBedVoiceAt(area, i));
  const AmbientBedSoundList& l = GuestRef<AmbientBedSoundList>(list);
  uint32_t id;
  if (l.mode == 0) {
    id = l.value;
  } else if (l.mode == 1) {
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
      AmbientOpLevel(area, v.handle, 0, kAmbientZero);
      v.handle = kAmbientNoVoice;
      v.state = 0;
      AmbientBedVoiceStart(area, voice, 1);
      return;
    default:
      return;
  }
}

void AmbientBedVoiceFadeStep(uint32_t area, uint32_t voice) {
  AmbientBedVoice& v = Voice(voice);
  const AmbientArea& a = Area(area);
  if (v.state == 1) {
    float level;
    uint32_t time;
    if (a.request_applied == 0 && a.request != 0) {
      level = a.requested_level;
      time = a.requested_time;
    } else if (a.zone_shape == 2) {
      level = kAmbientZero;
      time = 0;
    } else {
      level = a.bed_zone_b.level;
      time = a.bed_zone_b.time;
    }
    if (a.paused == 0 && level > kAmbientZero) {
      AmbientOpLevel(area, v.handle, time, level);
      v.state = 2;
      return;
    }
    AmbientOpLevel(area, v.handle, 0, kAmbientZero);
  } else if (v.state == 2) {
    if (AmbientOpPlaying(area, BlockOf(voice)) != 0) return;
  } else {
    return;
  }
  v.handle = kAmbientNoVoice;
  v.placement = 0;
  v.state = 0;
}

void AmbientLevelStep(uint32_t area) {
  AmbientArea& a = Area(area);
  a.bed_zone = AmbientZoneWord(area, a.bed_zone_a, a.bed_zone_b, a.bed_zone);
}

void AmbientElementsUpdate(uint32_t area) {
  AmbientLevelStep(area);
  const NearestEdgeScope nearest_edge;
  if (Area(area).request == 0 && Area(area).bed_zone == 0) {
    AmbientElementsUpdateB(area);
  } else {
    AmbientElementsUpdateA(area);
  }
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

void AmbientAreaRequestOn(uint32_t area, uint32_t, uint32_t time, float level) { Request(area, 1, time, level); }
void AmbientAreaRequestOff(uint32_t area, uint32_t, uint32_t time, float level) { Request(area, 0, time, level); }

// A shared sound plays one voice for the whole bed: its step runs once, on voice 0, after every
// voice is placed.
void AmbientElementsUpdateA(uint32_t area) {
  const uint32_t n = Area(area).bed_count;
  if (Area(area).single_sound != 0) {
    for (uint32_t i = 0; i < n; ++i) AmbientElementUpdate(area, i);
    if (n != 0) AmbientBedVoiceFadeStep(area, AmbientBedVoiceAt(area, 0));
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    AmbientElementUpdate(area, i);
    AmbientBedVoiceFadeStep(area, AmbientBedVoiceAt(area, i));
  }
}

void AmbientElementsUpdateB(uint32_t area) {
  const uint32_t n = Area(area).bed_count;
  for (uint32_t i = 0; i < n; ++i) AmbientElementUpdate(area, i);
  if (Area(area).single_sound != 0) {
    if (n != 0) AmbientBedVoiceStep(area, AmbientBedVoiceAt(area, 0));
    return;
  }
  for (uint32_t i = 0; i < n; ++i) AmbientBedVoiceStep(area, AmbientBedVoiceAt(area, i));
}

void AmbientElementUpdate(uint32_t area, uint32_t index) {
  const AmbientArea& a = Area(area);
  AmbientBedVoice& v = Voice(AmbientBedVoiceAt(area, index));
  // One block for the locals: this runs for every voice on every pass.
  bridge::GuestStackFrame frame;
  const uint32_t locals = frame.Allocate(48);
  const uint32_t listener = locals, edge = locals + 8, ray = locals + 16, index_word = locals + 32;
  Vec3ToVec2(listener, core::GuestFieldAddress<AmbientArea>(area, a.listener));
  NearestEdge(edge, area, listener);
  Segment2FromPoints(ray, listener, edge);
  if (a.value436 != 0 || v.centred == 0) {
    const float dx = a.listener_second.x, dy = a.listener_second.y, ux = v.cos, uy = v.sin;
    const float x = std::fma(dx, ux, -(dy * uy));
    const float y = std::fma(dx, uy, dy * ux);
    v.offset = Vec2{a.radius * x, a.radius * y};
    v.centred = 1;
  }
  GuestRef<be<uint32_t>>(index_word) = index;
  AmbientElementPlace(area, index_word, ray, listener);
}

void AmbientElementPlace(uint32_t area, uint32_t index_word, uint32_t ray, uint32_t listener) {
  const AmbientArea& a = Area(area);
  const uint32_t index = GuestRef<be<uint32_t>>(index_word);
  const uint32_t voice = AmbientBedVoiceAt(area, index);
  AmbientBedVoice& v = Voice(voice);
  const uint32_t offset = core::GuestFieldAddress<AmbientBedVoice>(voice, v.offset);
  // One block for every local of the placement: this runs for every voice on every pass.
  bridge::GuestStackFrame frame;
  const uint32_t locals = frame.Allocate(144);
  const uint32_t target = locals, turned = locals + 16, hit = locals + 32, gap = locals + 48, start = locals + 64;
  const uint32_t goal = locals + 80, weights = locals + 96, kept = locals + 112, gained = locals + 128;
  Vec2Add(target, listener, offset);
  const uint32_t old = v.placement;
  const bool fresh = old == 0;
  uint32_t state;
  if (AmbientOutlineContains(a.points, a.point_count, target) != 0) {
    state = 1;
  } else {
    const float side = (index & 1) != 0 ? kAmbientHalf : kAmbientEvenSide;
    GuestRef<Segment2>(turned) = GuestRef<Segment2>(ray);
    Segment2RotateExtent(turned, a.value156 * side);
    Segment2Translate(turned, v.offset.x, v.offset.y);
    AmbientOutlineNearest(hit, area, turned);
    Segment2FromTo(gap, listener, hit);
    if (Segment2LengthSquared(gap) < a.radius * a.radius) {
      state = 2;
      GuestRef<Vec2>(start) = fresh ? GuestRef<Vec2>(hit) : Vec2(v.planar);
      AmbientOutlineNearestCircleHit(target, area, voice, start, listener);
    } else {
      state = 3;
      GuestRef<Vec2>(target) = GuestRef<Vec2>(hit);
    }
  }
  v.placement = state;
  v.planar = GuestRef<Vec2>(target);
  const bool changed = state != old && !fresh;
  AmbientAreaClampHeight(area, target, goal, a.listener.z);
  const uint32_t smoothed = core::GuestFieldAddress<AmbientBedVoice>(voice, v.position);
  if (fresh) {
    v.word44 = state == 1 ? 1 : 0;
    SoundVec3Copy(smoothed, goal);
  } else {
    if (changed || state == 2 || state == 3) v.word44 = 0;
    if (v.word44 == 0) {
      GuestRef<be<float>>(weights) = kAmbientSmoothingOne - a.scatter_third;
      GuestRef<be<float>>(weights + 4) = a.scatter_third;
      GuestRef<be<float>>(weights + 8) = kAmbientSnap;
      SoundVec3ScaleBy(kept, smoothed, weights);
      SoundVec3ScaleBy(gained, goal, weights + 4);
      SoundVec3Sum(smoothed, kept, gained);
      Vec3Sub(kept, smoothed, goal);
      Vec3Abs(kept, kept);
      if (Vec3AllBelow(kept, weights + 8) != 0) SoundVec3Copy(smoothed, goal);
      if (state == 1 && SoundVec3Equal(smoothed, goal) != 0) v.word44 = 1;
    }
    if (v.word44 == 1) SoundVec3Copy(smoothed, goal);
  }
  AmbientEmitterPlacePoint(area, smoothed, BlockOf(voice));
}

void AmbientBedVoiceStart(uint32_t area, uint32_t voice, uint32_t) {
  AmbientBedVoice& v = Voice(voice);
  if (v.sound_id == kAmbientNoVoice) return;
  bridge::GuestStackFrame frame;
  const uint32_t object = frame.Allocate(4);
  if (GuestRef<be<uint32_t>>(SoundModeDispatchChecked(object, v.sound_id)) == 0) return;
  AmbientOpSetLevel(area, BlockOf(voice), AmbientAreaLevel(area));
  v.handle = AmbientOpCreate(area, BlockOf(voice), object);
  v.state = v.handle == kAmbientNoVoice ? 0 : 1;
}

}  // namespace tarn::sound
