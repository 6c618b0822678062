/*
 * Builds and tears down the ambient area record in guest memory. The constructor zeroes the record
 * and sets its resting values; set-up then copies the description into it, allocates the arrays
 * and the scatter timer, gives the bed voices their directions and sounds, and ends with a first
 * update pass. Once set-up has begun to fill the record, its failures go through one routine that
 * frees the arrays and the timer and returns 0. Release frees those too, and also ends the fade
 * timer, the bed voices' playback and the one-shots.
 */
#include "game/sound/ambient/ambient_area_init.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_area_update.h"
#include "game/sound/ambient/ambient_bed.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/ambient_scatter.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_timer.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

AmbientArea& Area(uint32_t area) { return GuestRef<AmbientArea>(area); }

void SetIdentity(be<float>* m) {
  // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, so this writes the identity.
  for (uint32_t i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0f : kAmbientZero;
}

// The word is zeroed after the free, so calling this twice on the same word frees the block once.
void FreeWord(be<uint32_t>& word) {
  if (word != 0) SoundHeapFree(word);
  word = 0;
}

// Can run at any stage of set-up after the constructor: words still 0 and a timer still at
// kSoundNoTimer are skipped. bed_count drops to 0 with the array, so later loops over the voices
// do not index from a null base. The 0 returned is passed on as the result of AmbientAreaInit.
uint32_t Fail(uint32_t area) {
  AmbientArea& a = Area(area);
  FreeWord(a.points);
  FreeWord(a.segments);
  if (a.scatter_timer != kSoundNoTimer) SoundHandleFree(a.scatter_timer);
  a.scatter_timer = kSoundNoTimer;
  FreeWord(a.bed_voices);
  a.bed_count = 0;
  return 0;
}

// Gives voice i its direction around the listener. A lone voice sits on the listener: its cos and
// sin stay 0 from the fill, so an offset recomputed later is still zero. Otherwise only cos and
// sin are stored, and centred = 0 makes the first AmbientElementUpdate derive the offset from
// them.
void SetUpVoice(uint32_t area, uint32_t desc, uint32_t i) {
  const AmbientAreaDesc& d = GuestRef<AmbientAreaDesc>(desc);
  const AmbientArea& a = Area(area);
  AmbientBedVoice& v = GuestRef<AmbientBedVoice>(AmbientBedVoiceAt(area, i));
  if (a.bed_count == 1) {
    v.offset.x = kAmbientZero;
    v.offset.y = kAmbientZero;
    v.centred = 1;
  } else {
    float angle;
    // The description's angles count only if the whole table, one float per voice, is readable;
    // otherwise the voices get evenly spaced directions. With 4 voices the factor 2 * i / 4 runs
    // 0, 0.5, 1, 1.5.
    if (d.use_angles != 0 && d.angles != 0 && AmbientGuestReadable(d.angles, 4ull * a.bed_count)) {
      angle = GuestRef<be<float>>(d.angles + 4 * i);
    } else {
      angle = float(double(2 * i) * kAmbientDirectionScale / double(uint32_t(a.bed_count)));
    }
    v.cos = float(orvix::console::GuestCos(double(angle)));
    v.sin = float(orvix::console::GuestSin(double(angle)));
    v.centred = 0;
  }
  v.placement = 0;
  v.owner = area;
}

}  // namespace

void AmbientAreaCtor(uint32_t area, uint32_t owner) {
  // The fill leaves the heap words and bed_count at 0, which the release paths rely on. It must
  // come first, as it would wipe the values set below.
  SoundMemFill(area, 0, sizeof(AmbientArea));
  AmbientArea& a = Area(area);
  a.owner = owner;
  a.scatter_timer = kSoundNoTimer;
  a.fade_timer = kSoundNoTimer;
  a.due_time = kAmbientNotDue;
  a.cycle_length = kAmbientCycleLength;
  a.one_shot_sound = kAmbientNoVoice;
  a.level_offset = kAmbientZero;
  a.fade_duration = kAmbientZero;
  a.requested_level = kAmbientZero;
  a.request_applied = 1;  // no request is pending: the first starts take the zones' fades
  SetIdentity(a.to_plane);
  SetIdentity(a.from_plane);
}

uint32_t AmbientAreaInit(uint32_t area, uint32_t desc, uint32_t listener, uint32_t context) {
  AmbientArea& a = Area(area);
  if (!AmbientGuestReadable(desc, sizeof(AmbientAreaDesc))) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: description {:08X} is not readable", area, desc);
    return 0;
  }
  const AmbientAreaDesc& d = GuestRef<AmbientAreaDesc>(desc);
  const uint32_t n = d.point_count, bed = d.bed_count;
  // Both counts and the point array are checked before anything is stored, so a refusal here
  // leaves the area as it was and needs no clean-up.
  if (n > kAmbientMaxOutlinePoints || bed > kAmbientMaxBedVoices ||
      (n != 0 && !AmbientGuestReadable(d.points, 8ull * n))) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: {} outline points at {:08X}, {} bed voices refused", area,
                   n, uint32_t(d.points), bed);
    return 0;
  }
  a.base_level = float(d.base_level);
  a.context = context;
  a.point_count = n;
  a.height = float(d.height);
  a.zone_shape = uint32_t(d.zone_shape);
  AmbientScatterConfigure(area, core::GuestFieldAddress<AmbientAreaDesc>(desc, d.scatter));
  if (AmbientBindOneShotSound(area, d.one_shot_sound) == 0) return Fail(area);
  a.bed_zone_a = d.bed_zone_a;
  a.bed_zone_b = d.bed_zone_b;
  a.value156 = float(d.value56);
  // Must be stored before the voice loop: SetUpVoice and AmbientBedSoundCheck read the count back
  // from the area.
  a.bed_count = bed;
  a.value436 = uint32_t(d.use_angles);
  a.inner_zone = d.inner_zone;
  a.outer_zone = d.outer_zone;
  // An outline of no points needs no arrays: every one-shot then lands on (Z, Z).
  if (n != 0) {
    a.points = SoundHeapAlloc(8 * n);
    if (a.points == 0) return Fail(area);
    a.segments = SoundHeapAlloc(16 * n);
    if (a.segments == 0) return Fail(area);
  }
  if (bed != 0) {
    a.bed_voices = SoundHeapAlloc(uint32_t(sizeof(AmbientBedVoice)) * bed);
    if (a.bed_voices == 0) return Fail(area);
    SoundMemFill(a.bed_voices, 0, uint32_t(sizeof(AmbientBedVoice)) * bed);
  }
  a.scatter_timer = SoundTimerCreate();
  if (a.scatter_timer == kSoundNoTimer) return Fail(area);
  // The description's points are the caller's memory, which may even lie over the block just
  // taken (a description naming memory it does not own): a move, not a copy.
  if (n != 0) orvix::console::GuestMemmove(a.points, d.points, 8 * n);
  for (uint32_t i = 0; i < n; ++i) {
    // Segment i runs from point i to the next, and the modulo closes the outline: with n = 4,
    // segment 3 goes from point 3 to point 0. It reads the area's own points, so the move has to
    // come first.
    Segment2FromPoints(a.segments + 16 * i, a.points + 8 * i, a.points + 8 * ((i + 1) % n));
  }
  a.single_sound = d.bed_sounds.mode == 0 ? 1 : 0;
  const uint32_t sounds = core::GuestFieldAddress<AmbientAreaDesc>(desc, d.bed_sounds);
  for (uint32_t i = 0; i < bed; ++i) {
    SetUpVoice(area, desc, i);
    // The failure codes have their top bit set (0x80070057, for example), so they are negative as
    // int32_t.
    if (int32_t(AmbientBedVoiceAssignSound(area, i, sounds)) < 0) return Fail(area);
    AmbientBedVoice& v = GuestRef<AmbientBedVoice>(AmbientBedVoiceAt(area, i));
    v.handle = kAmbientNoVoice;
    v.state = 0;
    v.word44 = 0;
  }
  a.positional = uint32_t(d.positional);
  // Chosen before the update below, which can already start bed voices.
  a.ops = AmbientPlaybackOpsFor(a.positional);
  a.enabled = 1;
  AmbientAreaUpdate(area, listener);
  return 1;
}

void AmbientAreaRelease(uint32_t area) {
  AmbientArea& a = Area(area);
  FreeWord(a.points);
  FreeWord(a.segments);
  SoundHandleFree(a.scatter_timer);
  a.scatter_timer = kSoundNoTimer;
  SoundHandleFree(a.fade_timer);
  a.fade_timer = kSoundNoTimer;
  if (a.bed_voices != 0) {
    for (uint32_t i = 0; i < a.bed_count; ++i) {
      // Playback is released before the voice array is freed, because each block passed here lies
      // inside that array.
      AmbientOpRelease(area, AmbientBedVoiceAt(area, i) + uint32_t(offsetof(AmbientBedVoice, block)), 0, kAmbientZero);
    }
  }
  FreeWord(a.bed_voices);
  a.bed_count = 0;
  AmbientOneShotStopAll(area);
  SoundListFreeAll(core::GuestFieldAddress<AmbientArea>(area, a.one_shots));
}

}  // namespace tarn::sound
