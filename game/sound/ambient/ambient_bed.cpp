#include "game/sound/ambient/ambient_bed.h"

#include <cmath>
#include <optional>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/ambient_outline.h"
#include "game/sound/ambient/ambient_scatter.h"
#include "game/sound/ambient/ambient_zones.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_object_entries.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

AmbientArea& Area(uint32_t area) { return GuestRef<AmbientArea>(area); }
AmbientBedVoice& Voice(uint32_t voice) { return GuestRef<AmbientBedVoice>(voice); }
uint32_t BlockOf(uint32_t voice) { return voice + uint32_t(offsetof(AmbientBedVoice, block)); }

struct P2 {
  float x, y;
};

// Where the ray from o along dir first meets an outline segment (parameter t >= 0).
std::optional<P2> RayCrossing(const AmbientArea& a, P2 o, P2 dir) {
  std::optional<P2> best;
  float best_t = 0;
  for (uint32_t i = 0; i < a.point_count; ++i) {
    const Segment2& s = GuestRef<Segment2>(a.segments + 16 * i);
    const P2 so{s.origin.x, s.origin.y}, se{s.extent.x, s.extent.y};
    const float den = dir.x * se.y - dir.y * se.x;
    if (den == kAmbientZero) continue;
    const P2 w{so.x - o.x, so.y - o.y};
    const float t = (w.x * se.y - w.y * se.x) / den;
    const float u = (w.x * dir.y - w.y * dir.x) / den;
    if (!(t >= kAmbientZero) || !(u >= kAmbientZero) || !(u <= 1.0f)) continue;
    if (!best || t < best_t) {
      best = P2{o.x + dir.x * t, o.y + dir.y * t};
      best_t = t;
    }
  }
  return best;
}

void ForEachVoice(uint32_t area, void (*step)(uint32_t, uint32_t)) {
  for (uint32_t i = 0; i < Area(area).bed_count; ++i) step(area, AmbientBedVoiceAt(area, i));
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

void AmbientRequestStep(uint32_t area) {
  AmbientLevelStep(area);
  if (Area(area).request == 0 && Area(area).bed_zone == 0) {
    AmbientBedStepAll(area);
  } else {
    AmbientBedFadeAll(area);
  }
  Area(area).request_applied = 1;
}

static void Request(uint32_t area, uint32_t on, uint32_t time, float level) {
  AmbientArea& a = Area(area);
  a.requested_level = level;
  a.requested_time = time;
  a.request = on;
  a.request_applied = 0;
  AmbientRequestStep(area);
}

void AmbientAreaRequestOn(uint32_t area, uint32_t, uint32_t time, float level) { Request(area, 1, time, level); }
void AmbientAreaRequestOff(uint32_t area, uint32_t, uint32_t time, float level) { Request(area, 0, time, level); }

void AmbientBedStepAll(uint32_t area) { ForEachVoice(area, &AmbientBedVoiceStep); }
void AmbientBedFadeAll(uint32_t area) { ForEachVoice(area, &AmbientBedVoiceFadeStep); }

void AmbientBedPlace(uint32_t area) {
  const uint32_t listener = core::GuestFieldAddress<AmbientArea>(area, Area(area).listener);
  for (uint32_t i = 0; i < Area(area).bed_count; ++i) AmbientBedVoicePlace(area, AmbientBedVoiceAt(area, i), listener);
}

void AmbientBedVoicePlace(uint32_t area, uint32_t voice, uint32_t listener) {
  const AmbientArea& a = Area(area);
  AmbientBedVoice& v = Voice(voice);
  const P2 l{GuestRef<Vec2>(listener).x, GuestRef<Vec2>(listener).y};
  const float r = a.radius;
  const P2 dir = v.centred != 0 ? P2{v.offset.x, v.offset.y} : P2{v.cos * r, v.sin * r};
  bridge::GuestStackFrame frame;
  const uint32_t point = frame.Allocate(sizeof(Vec2));
  const uint32_t reference = frame.Allocate(sizeof(Vec2));
  GuestRef<Vec2>(point).x = l.x + dir.x;
  GuestRef<Vec2>(point).y = l.y + dir.y;
  if (AmbientOutlineContains(a.points, a.point_count, point) != 0) {
    v.placement = 1;
  } else {
    const std::optional<P2> cut = RayCrossing(a, l, dir);
    const P2 crossing = cut.value_or(P2{GuestRef<Vec2>(point).x, GuestRef<Vec2>(point).y});
    const float dx = crossing.x - l.x, dy = crossing.y - l.y;
    if (cut && dx * dx + dy * dy >= r * r) {
      v.placement = 3;
      GuestRef<Vec2>(point).x = crossing.x;
      GuestRef<Vec2>(point).y = crossing.y;
    } else {
      const bool placed = v.placement != 0;
      GuestRef<Vec2>(reference).x = placed ? float(v.planar.x) : crossing.x;
      GuestRef<Vec2>(reference).y = placed ? float(v.planar.y) : crossing.y;
      v.placement = 2;
      AmbientOutlineNearestCircleHit(point, area, 0, reference, listener);
    }
  }
  v.planar.x = float(GuestRef<Vec2>(point).x);
  v.planar.y = float(GuestRef<Vec2>(point).y);
  const uint32_t position = core::GuestFieldAddress<AmbientBedVoice>(voice, v.position);
  AmbientAreaClampHeight(area, point, position, a.listener.z);
  AmbientPlaceVoiceBlock(area, position, BlockOf(voice));
}

void AmbientBedVoiceStart(uint32_t area, uint32_t voice, uint32_t fresh) {
  AmbientBedVoice& v = Voice(voice);
  if (v.sound_id == kAmbientNoVoice) return;
  bridge::GuestStackFrame frame;
  const uint32_t object = frame.Allocate(4);
  if (GuestRef<be<uint32_t>>(SoundModeDispatchChecked(object, v.sound_id)) == 0) return;
  if (fresh != 0 || v.placement == 0) {
    AmbientBedVoicePlace(area, voice, core::GuestFieldAddress<AmbientArea>(area, Area(area).listener));
  }
  AmbientOpSetLevel(area, BlockOf(voice), AmbientAreaLevel(area));
  v.handle = AmbientOpCreate(area, BlockOf(voice), object);
  v.state = v.handle == kAmbientNoVoice ? 0 : 1;
}

}  // namespace tarn::sound
