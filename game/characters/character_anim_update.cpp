/*
 * Decides once per step which characters get animated and leaves their objects in the side
 * record's update list. CharacterAnimUpdate empties the shared event list and advances the frame
 * counter, then puts each character through CharacterUpdateDue and, unless it is always listed,
 * through the playback throttle. The due test is not a pure query: it advances the character's
 * clock, drops its old event chain and resets outputs, so a second call in the same step would
 * change the result.
 */
#include "game/characters/character_anim_update.h"

#include <bit>

#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/anim_events.h"
#include "game/characters/character_side_record.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_throttle.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/objects/game_object.h"
#include "game/render/render_object.h"

namespace tarn::characters {

using core::GuestRef;

bridge::PlacedGuestGlobal<FrameParity> g_frame_parity{"characters.frame_parity"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_shared_event_list{"characters.shared_event_list"};

namespace {

// The render object's size measure is its throttle level, its visibility mark its draw level.
const render::RenderObject* RenderOf(const objects::GameObject& g) {
  return core::GuestRecordOrNull<render::RenderObject>(g.render);
}

bool DrawnTest(const objects::GameObject& g) {
  if ((g.flags8 & kObjectDrawn) == 0) return false;
  // An object that is not level-throttled needs the drawn flag alone. A throttled one also needs a
  // render object with a mark above the floor: 0xE1 fails, 0xE2 passes.
  if ((g.type & kTypeLevelThrottled) == 0) return true;
  const render::RenderObject* r = RenderOf(g);
  return r != nullptr && orvix::load_shared<uint8_t>(&r->visible_mark) > kDrawnLevelFloor;
}

bool Eligible(const objects::GameObject& g, const AnimRecord& a, uint8_t hold) {
  // The exemption lifts the draw test and the suspension, but neither the world's hold nor the
  // character's own held bit.
  const bool exempt = (g.state & kStateExemptFromDrawTest) != 0;
  if (!exempt && (g.byte9 & kBehaviourOnlyWhileDrawn) != 0 && !DrawnTest(g)) return false;
  if (!exempt && (g.state & kStateAnimationSuspended) != 0) return false;
  if ((g.byte9 & kBehaviourIgnoresHold) == 0 && hold != 0) return false;
  return (a.state_flags & kCharacterHeld) == 0;
}

// The update clock: due when it wrapped at least once this step.
uint8_t ClockDue(AnimRecord& a, float step) {
  const float t = a.update_clock + step;
  // With rate 2 and period 0.5, a clock at 0.4 and a step of 0.3 give 0.7, one whole period, so
  // the clock keeps 0.2 and the character is due. A step of 1.2 gives 1.6, three periods, a rest
  // of 0.1 and still a single update.
  const int64_t k = math::TruncateToInt64Saturated(double(t * float(a.update_rate)));
  const float w = float(k) * float(a.update_period);
  a.update_clock = t - w;
  return std::bit_cast<uint32_t>(w) != 0 ? 1 : 0;
}

void ResetOutputs(AnimRecord& a) {
  a.orientation_tail = kNoOrientationRequest;
  a.orientation_head = kNoOrientationRequest;
  for (math::Vec3* v : {&a.root_velocity, &a.root_rotation_rate}) {
    v->x = kCharacterResetComponent;
    v->y = kCharacterResetComponent;
    v->z = kCharacterResetComponent;
  }
}

}  // namespace

uint8_t CharacterUpdateDue(uint32_t object, uint8_t hold, float step) {
  const objects::GameObject& g = GuestRef<objects::GameObject>(object);
  if ((g.flags8 & kObjectActive) == 0) return 0;
  AnimRecord* record = core::GuestRecordOrNull<AnimRecord>(g.anim);
  if (record == nullptr) return 0;  // not a character after all
  AnimRecord& a = *record;
  // Suspended updates return before anything is touched: flags, event chain, requests and clock
  // all stay.
  if ((a.skeleton_flags & kSkeletonUpdatesSuspended) != 0) return 0;
  // The mask 0xD7 clears bits 0x08 and 0x20; 0x08 is already clear once the test above has passed.
  a.skeleton_flags &= kSkeletonDueClearMask;
  // Done before the eligibility test, so a character skipped this step does not keep the event ids
  // of an earlier pass.
  if ((a.event_flags & kCharacterQueuedEvents) != 0) {
    a.last_queued_event = kNoQueuedEvent;
    a.first_queued_event = kNoQueuedEvent;
    a.event_flags &= uint8_t(~kCharacterQueuedEvents);
  }
  // The clock is not advanced on this path, so time spent ineligible does not count towards the
  // next update.
  if (!Eligible(g, a, hold)) {
    a.orientation_head = kNoOrientationRequest;
    a.orientation_tail = kNoOrientationRequest;
    return 0;
  }
  uint8_t due = (a.state_flags & kCharacterEveryStep) != 0 ? 1 : ClockDue(a, step);
  if ((g.type & kTypeLevelThrottled) != 0) {
    const render::RenderObject* r = RenderOf(g);
    const FrameParity& f = *g_frame_parity;
    // For small throttled objects parity replaces the answer above, even for characters due every
    // step. Serial 5 with parity 1 gives 4, an even number, so it is due; with parity 2 it gives 7
    // and waits. Serials of different parity thus update on opposite frames.
    if (r != nullptr && r->size_measure < f.throttle_threshold) due = ((g.serial ^ f.parity) & 1) == 0 ? 1 : 0;
  }
  if (due == 0) ResetOutputs(a);
  // The throttle may have cleared the animated bit at an earlier step; until
  // CharacterEvalSetAnimated sets it again, a due character does not get the palette bit.
  if (due != 0 && (a.state_flags & kCharacterAnimated) != 0) a.skeleton_flags |= kCharacterPaletteBuilt;
  return due;
}

void CharacterAnimUpdate(uint32_t world, float step) {
  const uint32_t side = *g_character_side_record;
  if (side == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "CharacterAnimUpdate: no character-side record; no character is animated");
    return;
  }
  if (EventList* shared = core::GuestRecordOrNull<EventList>(*g_shared_event_list)) shared->count = 0;
  CharacterSideRecord& r = GuestRef<CharacterSideRecord>(side);
  // Advanced before the walk, so the throttle checks of one step share one value; it wraps from
  // 255 to 0.
  r.frame_counter = uint8_t(r.frame_counter + 1);
  uint32_t n = 0;
  if (world != 0) {
    const uint8_t hold = GuestRef<app::WorldRecord>(world).step_hold;
    app::WorldListForEachWord(app::WorldKindListAddress(world, app::kKindListCharacters), [&](uint32_t object) {
      if (CharacterUpdateDue(object, hold, step) == 0) return;
      const uint32_t anim = GuestRef<objects::GameObject>(object).anim;
      AnimRecord& a = GuestRef<AnimRecord>(anim);
      // Either of the two bits in the mask skips the throttle call.
      if ((a.state_flags & kCharacterListedAlways) == 0 &&
          AnimThrottleCheck(anim, object, 0, 0, GuestRef<CharacterSideRecord>(side).frame_counter, step) == 0) {
        GuestRef<AnimRecord>(anim).state_flags &= uint8_t(~kCharacterAnimated);
        return;
      }
      // The walk continues after the list is full, so the clocks and flags of later characters
      // still move on.
      if (n < kUpdateListCapacity) GuestRef<CharacterSideRecord>(side).update_list[n++] = object;
    });
  }
  // Written even without a world, which leaves the list at 0 entries and not at the previous
  // step's count.
  GuestRef<CharacterSideRecord>(side).update_count = int32_t(n);
}

}  // namespace tarn::characters
