#include "game/characters/playback/anim_throttle.h"

#include "bridge/guest_function.h"
#include "game/app/world_range_lists.h"
#include "game/app/world_record.h"
#include "game/characters/playback/anim_pass.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/render/render_object.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// The allowed distance is the record's update distance per elapsed tick, times the first factor;
// the second scales the bound handed to the view test.
inline constexpr float kThrottleDistanceFactor = 1.0f;
inline constexpr float kThrottleBoundFactor = 1.0f;
// Equal counters stand for a full round of the counter.
inline constexpr uint8_t kTicksRound = 255;

uint8_t ElapsedTicks(uint8_t tick, uint8_t last) {
  return tick > last ? uint8_t(tick - last) : uint8_t(tick - last + kTicksRound);
}

// A render object without a model record has no node table to evaluate into.
bool RenderObjectWithoutModel(uint32_t character) {
  const objects::GameObject& o = GuestRef<objects::GameObject>(character);
  if ((o.type & objects::ObjectTypeBits::kRenderObject) == 0 || o.render == 0) return false;
  return GuestRef<render::RenderObject>(o.render).mesh_set == 0;
}

}  // namespace

uint8_t AnimThrottleCheck(uint32_t anim_record, uint32_t character, uint32_t /*unused0*/, uint32_t /*unused1*/,
                          uint8_t tick, float step) {
  AnimRecord& r = GuestRef<AnimRecord>(anim_record);
  r.pending_time = float(r.pending_time) + step;
  const float x = float(r.update_distance) * float(ElapsedTicks(tick, r.last_update_tick));
  const uint32_t world = *app::kCurrentWorld;
  const uint8_t test =
      world != 0 ? app::WorldViewDistanceTest(world, character, 0, kThrottleDistanceFactor * x,
                                              kThrottleDistanceFactor, kThrottleBoundFactor * x)
                 : 0;
  if (test != 0) r.last_update_tick = tick;
  if (r.playback.entry_slot == kNoEntrySlot && (r.state_flags & kAnimOnlyWhenEvaluated) != 0) return 0;
  if (r.bank == 0 && r.bank_set == 0) return 0;
  if (RenderObjectWithoutModel(character)) return 0;
  return test;
}
TARN_GUEST_FUNCTION(AnimThrottleCheck);

}  // namespace tarn::characters
