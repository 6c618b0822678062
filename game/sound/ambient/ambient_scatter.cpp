/*
 * Scatters short voices at random points around the listener inside an ambient area and clears
 * them away again. AmbientAreaTickOneShots drives a pass: it reaps ended voices, refreshes the
 * area's zone word, and then either schedules new starts or winds the running ones down. Each
 * one-shot is a heap record with its voice block inside, held by a node of the area's list; Drop
 * undoes all of it. The scheduler shares the started count, due time and timer with the other
 * methods, and works from the limits that AmbientScatterConfigure derives.
 */
#include "game/sound/ambient/ambient_scatter.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/ambient_outline.h"
#include "game/sound/ambient/ambient_zones.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/voices/sound_list_append.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/crt_random.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

AmbientArea& Area(uint32_t area) { return GuestRef<AmbientArea>(area); }

// Each call advances the guest's random sequence, so the order of the draws decides which value
// gets which number.
float Unit() { return float(double(orvix::console::GuestRand())) * kAmbientRandScale; }

// The block lies inside the record, so its address is good only while the record is allocated.
uint32_t BlockOf(uint32_t record) { return record + uint32_t(offsetof(AmbientOneShot, block)); }

// Takes the node off the one-shot list, frees it and the record, and releases the voice.
void Drop(uint32_t area, uint32_t node) {
  AmbientArea& a = Area(area);
  // A copy, since the links and the payload are still needed after the node is freed.
  const SoundListNode n = GuestRef<SoundListNode>(node);
  if (uint32_t(a.one_shots.head) == node) {
    a.one_shots.head = uint32_t(n.next);
  } else {
    GuestRef<SoundListNode>(n.prev).next = uint32_t(n.next);
  }
  if (uint32_t(a.one_shots.tail) == node) {
    a.one_shots.tail = uint32_t(n.prev);
  } else {
    GuestRef<SoundListNode>(n.next).prev = uint32_t(n.prev);
  }
  SoundHeapFree(node);
  a.one_shots.count = a.one_shots.count - 1;
  // The release names the voice by the block's address inside the record, so the record is freed
  // last.
  AmbientOpRelease(area, BlockOf(n.payload), 0, kAmbientZero);
  SoundHeapFree(n.payload);
}

}  // namespace

void AmbientScatterConfigure(uint32_t area, uint32_t params) {
  AmbientArea& a = Area(area);
  const AmbientScatterParams& p = GuestRef<AmbientScatterParams>(params);
  a.radius = float(p.radius);
  // The larger of minimum and radius: minimum 2 with radius 5 gives 5.
  a.min_distance = p.minimum < p.radius ? float(p.radius) : float(p.minimum);
  a.max_distance = float(p.maximum);
  a.scatter_third = float(p.third);
  a.max_alive = uint32_t(p.max_alive);
  a.rate = float(p.rate);
  // Binds the same id again for the sake of its check, which reads the rate and max_alive stored
  // just above.
  if (a.enabled != 0) AmbientBindOneShotSound(area, a.one_shot_sound);
  // The cycle length must already be set. The product is cut to whole starts: a rate of 0.5 over a
  // cycle of 5 gives 2.5, so 2 per cycle.
  const float per_cycle = a.rate * a.cycle_length;
  a.per_cycle = uint32_t(uint64_t(math::TruncateToInt64Saturated(double(per_cycle))));
  a.mean_interval = a.rate == kAmbientZero ? kAmbientZero : kAmbientIntervalUnit / a.rate;
  a.started = 0;
  if (a.scatter_timer != kSoundNoTimer) {
    SoundTimerRestart(a.scatter_timer);
    // Makes the next scheduling pass draw a fresh moment instead of acting on one from the old
    // settings.
    a.due_time = kAmbientNotDue;
  }
}

uint32_t AmbientScatterConfigureEntry(uint32_t area, uint32_t params) {
  AmbientScatterConfigure(area, params);
  return 1;
}

uint32_t AmbientBindOneShotSound(uint32_t area, uint32_t id) {
  AmbientArea& a = Area(area);
  // The id for no sound is refused while the area still asks for one-shots, and the earlier sound
  // stays bound. To clear the sound, set the rate or max_alive to 0 first.
  if (id == kAmbientNoVoice && a.rate > kAmbientZero && a.max_alive != 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X}: one-shots asked for without a sound", area);
    return 0;
  }
  a.one_shot_sound = id;
  return 1;
}

void AmbientOneShotSpawn(uint32_t area) {
  if (Area(area).paused != 0) return;
  const uint32_t record = SoundHeapAlloc(sizeof(AmbientOneShot));
  if (record == 0) return;
  // The zero fill also sets state to 0, which AmbientAltSchedule takes as not yet fading.
  SoundMemFill(record, 0, sizeof(AmbientOneShot));
  AmbientOneShot& r = GuestRef<AmbientOneShot>(record);
  r.owner = area;
  AmbientArea& a = Area(area);
  const PlanarPoint listener{a.listener.x, a.listener.y};
  bridge::GuestStackFrame frame;
  const uint32_t object = frame.Allocate(4);
  const uint32_t payload = frame.Allocate(4);
  // A listener outside the outline is replaced by the outline point nearest to it, so the scatter
  // stays around the part of the area closest by.
  const PlanarPoint centre = AmbientOutlineContains(a.points, a.point_count, listener) != 0
                                 ? listener
                                 : AmbientOutlineNearestPoint(area, listener);
  // A distance between the two limits: with 5 and 25, a draw of 0.5 gives 15.
  const float d = std::fma(Unit(), a.max_distance - a.min_distance, float(a.min_distance));
  const float angle = kAmbientAngleRange * Unit();
  const float c = float(orvix::console::GuestCos(double(angle)));
  const float s = float(orvix::console::GuestSin(double(angle)));
  PlanarPoint q{centre.x + c * d, centre.y + s * d};
  // A point outside is pulled back to the outline, which can bring it closer to the centre than
  // min_distance.
  if (AmbientOutlineContains(a.points, a.point_count, q) == 0) q = AmbientOutlineNearestPoint(area, q);
  // Heights are spread about the frame's origin: a height of 10 and a draw of 0.75 give 2.5.
  const float h = (Unit() - kAmbientHalf) * a.height;
  const math::Vec3f position{q.x, q.y, h};
  math::Store(r.position, position);
  AmbientEmitterPlacePoint(AmbientAreaFrameOf(area), position, BlockOf(record));
  const uint32_t id = a.one_shot_sound;
  if (id != kAmbientNoVoice && GuestRef<be<uint32_t>>(SoundModeDispatchChecked(object, id)) != 0) {
    float level = a.base_level + a.level_offset;
    if (level < kAmbientLevelFloor) level = kAmbientLevelFloor;
    // Place and level are both handed over under the block's address before the voice is created.
    AmbientOpSetLevel(area, BlockOf(record), level);
    r.handle = AmbientOpCreate(area, BlockOf(record), object);
    if (r.handle != kAmbientNoVoice) {
      GuestRef<be<uint32_t>>(payload) = record;
      if (SoundListAppend(core::GuestFieldAddress<AmbientArea>(area, a.one_shots), payload) != 0) {
        // Counted only once the voice plays and is listed, so a failed start uses up none of the
        // cycle's budget.
        a.started = a.started + 1;
        return;
      }
      // Without a node nothing would ever release the voice.
      AmbientOpRelease(area, BlockOf(record), 0, kAmbientZero);
    }
  }
  // Every failure after the allocation ends here; a started one-shot has returned above and its
  // record now belongs to the list.
  SoundHeapFree(record);
}

void AmbientEmitterPlaceOneShots(uint32_t area) {
  // Positions are kept in the area's frame, so placing them again carries running one-shots along
  // when the area moves or turns.
  for (uint32_t node = Area(area).one_shots.head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    const uint32_t record = GuestRef<SoundListNode>(node).payload;
    // The frame is read per point: the owner's callback for the last one may have changed it.
    AmbientEmitterPlacePoint(AmbientAreaFrameOf(area), math::Load(GuestRef<AmbientOneShot>(record).position),
                             BlockOf(record));
  }
}

void AmbientOneShotReap(uint32_t area) {
  uint32_t node = Area(area).one_shots.head;
  while (node != 0) {
    // Read before Drop, which frees the node. An area without a playing routine answers 0, so its
    // one-shots are dropped too.
    const uint32_t next = GuestRef<SoundListNode>(node).next;
    const uint32_t record = GuestRef<SoundListNode>(node).payload;
    if (AmbientOpPlaying(area, BlockOf(record)) == 0) Drop(area, node);
    node = next;
  }
}

// Releases without a fade, and leaves the started count and due time as they are.
void AmbientOneShotStopAll(uint32_t area) {
  while (Area(area).one_shots.count != 0 && Area(area).one_shots.head != 0) Drop(area, Area(area).one_shots.head);
}

void AmbientOneShotTrim(uint32_t area) {
  AmbientArea& a = Area(area);
  // Drops from the head: with 5 alive and a max_alive of 3, two go, and a started count of 4 falls
  // to 2.
  while (a.one_shots.count > a.max_alive && a.one_shots.head != 0) {
    Drop(area, a.one_shots.head);
    // A dropped one-shot frees its slot, so a replacement may start in the same cycle.
    if (a.started != 0) a.started = a.started - 1;
  }
}

void AmbientScatterSchedule(uint32_t area) {
  AmbientArea& a = Area(area);
  // A held area's timer stands still; starting a one-shot now would play it unheld.
  if (a.paused != 0) return;
  // At the limit nothing is scheduled and the cycle is not renewed either; trimming matters only
  // when max_alive was lowered below the current count.
  if (!(uint32_t(a.one_shots.count) < uint32_t(a.max_alive))) {
    AmbientOneShotTrim(area);
    return;
  }
  const float elapsed = float(SoundTimerElapsedInt(a.scatter_timer)) * kAmbientScheduleScale;
  // Skipped when no moment has been drawn yet or the cycle's budget is spent; the code below then
  // draws one or waits for the cycle to end.
  if (uint32_t(a.started) < uint32_t(a.per_cycle) && a.due_time != kAmbientNotDue) {
    if (elapsed < a.due_time) return;
    AmbientOneShotSpawn(area);
  }
  if (!(a.cycle_length > elapsed)) a.started = 0;
  if (uint32_t(a.started) < uint32_t(a.per_cycle)) {
    // Each start gets a random moment in its own interval: with 3 started, a draw of 0.5 and a
    // mean interval of 2, it is due at 7.
    const float slot = std::fma(float(double(orvix::console::GuestRand())), kAmbientRandScale, float(uint32_t(a.started)));
    a.due_time = slot * a.mean_interval;
    // Due times count from the start of the cycle, so the timer restarts with the cycle's first
    // slot.
    if (a.started == 0) SoundTimerRestart(a.scatter_timer);
  }
}

void AmbientAltSchedule(uint32_t area) {
  AmbientArea& a = Area(area);
  // Repeated on every pass in this mode, so that scheduling later resumes with a full budget and a
  // newly drawn moment.
  a.started = 0;
  SoundTimerRestart(a.scatter_timer);
  a.due_time = kAmbientNotDue;
  // The outer zone's fade time decides between fading and releasing; without zones the fade
  // itself is immediate.
  const bool zoned = a.zone_shape != 2;
  const float fade = zoned ? float(a.outer_zone.fade_time) : kAmbientZero;
  const uint32_t mode = zoned ? uint32_t(a.outer_zone.fade_mode) : 0;
  uint32_t node = a.one_shots.head;
  while (node != 0) {
    const uint32_t next = GuestRef<SoundListNode>(node).next;
    AmbientOneShot& r = GuestRef<AmbientOneShot>(GuestRef<SoundListNode>(node).payload);
    // State 1 marks a fade already asked for, so later passes do not ask again. The record stays
    // listed until AmbientOneShotReap finds its voice ended.
    if (r.state == 0) {
      if (a.paused == 0 && a.outer_zone.fade_time > kAmbientZero) {
        AmbientOpFadeOut(area, r.handle, mode, fade);
        r.state = 1;
      } else {
        Drop(area, node);
      }
    }
    node = next;
  }
}

void AmbientAreaPassStep(uint32_t area) {
  AmbientArea& a = Area(area);
  // The previous word goes in as well as coming out, so the zone decision can depend on it.
  a.schedule_mode = AmbientZoneWord(area, a.inner_zone, a.outer_zone, a.schedule_mode);
}

void AmbientAreaTickOneShots(uint32_t area) {
  // Reaping comes first so that ended voices no longer count against max_alive when the scheduler
  // compares; the zone word must be fresh before it picks the branch.
  AmbientOneShotReap(area);
  AmbientAreaPassStep(area);
  if (Area(area).schedule_mode == 0) {
    AmbientScatterSchedule(area);
  } else {
    AmbientAltSchedule(area);
  }
}

}  // namespace tarn::sound
