#include "game/characters/playback/anim_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <set>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_range_lists.h"
#include "game/app/world_record.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/entry_table.h"
#include "game/characters/playback/link_weights.h"
#include "game/characters/playback/node_durations.h"
#include "game/characters/playback/node_weights.h"
#include "game/characters/playback/phase_advance.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/pose_evaluation_stage.h"
#include "game/characters/playback/root_motion_stage.h"
#include "game/characters/playback/sample_gathering.h"
#include "game/characters/pose_apply.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/render/effects/parts_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::characters {

using core::GuestRef;
using objects::GameObject;

namespace {

// The character's flags byte: the render object's visibility gate decides for it.
inline constexpr uint8_t kGateApplies = 0x02;
inline constexpr uint32_t kTypeRenderObject = objects::ObjectTypeBits::kRenderObject;
inline constexpr uint32_t kHiddenRenderObject = render::RenderObjectFlags::kFrozen;
// A render object passes the gate when its gate byte is set or its detail measure is this high.
inline constexpr uint8_t kGateLevelPasses = 243;
// The range of the view test, as a scale of each view's own range.
inline constexpr float kPassViewRange = 1.0f;
inline constexpr float kInverseRateDividend = kAnimK1;

// The layout counts come from mesh data; each is held to the room of its float block section.
uint32_t LayoutCount(uint32_t value, uint32_t section) { return std::min(value, kAnimFloatRefLengths[section]); }

// The 8-bit count of the character's attachment table, 0 without one.
uint32_t AttachmentCount(const GameObject& o) {
  if ((o.type & kTypeAlwaysEvaluated) != 0 || o.ext == 0) return 0;
  const uint32_t table = GuestRef<objects::ObjectExtension>(o.ext).parts;
  return table != 0 ? GuestRef<render::PartsObject>(table).part_count : 0u;
}

void LayoutCountsFill(AnimPassWork& w, const GameObject& character, const AnimBinding* binding) {
  uint32_t models = 0;
  uint32_t nodes = 0;
  const uint32_t render = binding != nullptr ? uint32_t(binding->render_object) : 0u;
  const uint32_t model = render != 0 ? uint32_t(GuestRef<render::RenderObject>(render).mesh_set) : 0u;
  if (model != 0) {
    const render::MeshSet& set = GuestRef<render::MeshSet>(model);
    models = set.count;
    nodes = set.node_table != 0 ? GuestRef<render::NodeTable>(set.node_table).node_count : 0u;
  }
  const uint32_t counts[kPassLayoutCounts] = {models, nodes, models, AttachmentCount(character), models};
  for (uint32_t k = 0; k < kPassLayoutCounts; ++k) w.layout_counts[k] = LayoutCount(counts[k], k);
}

// Entries too large for the node slots, each logged once.
class OversizedEntries {
 public:
  void Report(uint32_t entry, uint32_t nodes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!logged_.insert(entry).second) return;
    ORVIX_LOG_WARN(core::CoreLog(), "AnimPassStages: entry {:#010x} has {} nodes, past the {} node slots; not evaluated",
                   entry, nodes, kPassNodeSlots);
  }

 private:
  std::mutex mutex_;
  std::set<uint32_t> logged_;
};

OversizedEntries& Oversized() {
  static OversizedEntries entries;
  return entries;
}

bool StatesMatch(const AnimPlaybackRecord& p, const AnimEntry& e) {
  return p.node_states.count == e.node_list.count && p.link_params.count == e.link_list.count &&
         p.leaf_states.count == uint8_t(uint16_t(e.leaf_count));
}

// The entry whose states the playback record holds, 0 when there is none. A record whose states do
// not match the entry of its slot was bound to an entry that a manager reset freed and whose slot
// has been reused: it holds no count of the slot's entry, so it is rebound from scratch.
uint32_t PlaybackEntry(uint32_t playback) {
  AnimPlaybackRecord& p = GuestRef<AnimPlaybackRecord>(playback);
  uint32_t entry = AnimEntryAtSlot(p.entry_slot);
  if (entry == 0) return 0;
  if (StatesMatch(p, GuestRef<AnimEntry>(entry))) return entry;
  const AnimEntry& stale = GuestRef<AnimEntry>(entry);
  const uint16_t root = stale.root;
  const uint16_t filter = stale.filter;
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                          "AnimPassStages: playback record {:#010x} does not match entry slot {}; rebound", playback,
                          uint16_t(p.entry_slot));
  p.entry_slot = kNoEntrySlot;
  {
    // The halves may rebind records of the same entry at once; its count takes one at a time.
    static std::mutex rebinding;
    std::lock_guard<std::mutex> lock(rebinding);
    AnimPlaybackBind(playback, root, filter);
  }
  entry = AnimEntryAtSlot(p.entry_slot);
  if (entry == 0 || !StatesMatch(p, GuestRef<AnimEntry>(entry))) return 0;
  return entry;
}

bool RateIsSignificant(float rate) {
  return std::bit_cast<uint32_t>(std::fabs(rate)) >= std::bit_cast<uint32_t>(kPassSmallThreshold);
}

// Decides bit 6 of the animation flags for this tick.
bool EvaluatedThisTick(uint32_t character, uint8_t flags, const AnimBinding& binding) {
  const GameObject& o = GuestRef<GameObject>(character);
  if ((o.type & kTypeAlwaysEvaluated) != 0) return true;
  const uint32_t render = binding.render_object;
  if (render == 0) return false;
  if ((flags & kAnimEveryTick) != 0) return true;
  const render::RenderObject& r = GuestRef<render::RenderObject>(render);
  if ((o.type & kTypeRenderObject) != 0 && (r.flags & kHiddenRenderObject) != 0) return false;
  const bool gate = orvix::load_shared<uint8_t>(&r.visible_mark) != 0 || r.size_measure >= kGateLevelPasses;
  if ((o.flags8 & kGateApplies) != 0 && gate) return true;
  const uint32_t world = *app::kCurrentWorld;
  return world != 0 && app::ObjectInViewRange(world, character, render, kPassViewRange) != 0;
}

}  // namespace

void AnimPassCharacter(uint32_t anim_record, uint32_t /*list_element*/, uint32_t work, uint32_t character,
                       uint32_t /*flag*/, uint32_t output, float step) {
  AnimRecord& r = GuestRef<AnimRecord>(anim_record);
  float dt = (r.state_flags & kAnimEveryTick) == 0 ? float(r.pending_time) : step;
  r.pending_time = kAnimK0;

  bridge::GuestStackFrame frame;
  const auto binding = frame.Local<AnimBinding>();
  AnimBindingFill(binding.address(), character, 1);
  if (binding->render_object != 0 && binding->skeleton != 0) {
    render::ObjectListPendingUpdateB(binding->render_object, GuestRef<render::NodeTable>(binding->skeleton).node_count);
  }

  const uint8_t flags = r.state_flags;
  const bool evaluated = EvaluatedThisTick(character, flags, *binding);
  r.state_flags = evaluated ? uint8_t(flags | kAnimEvaluated) : uint8_t(flags & ~kAnimEvaluated);
  if (!evaluated && (flags & kAnimOnlyWhenEvaluated) != 0) return;
  if ((flags & kAnimPlayBackwards) != 0) dt = -dt;

  AnimPassWork& w = GuestRef<AnimPassWork>(work);
  const uint32_t eval_record = w.eval_record;
  if (eval_record == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "AnimPassCharacter: work record {:#010x} has no evaluation record", work);
    return;
  }
  CharacterEvalBind(eval_record, binding.address());
  CharacterEvalRecord& e = GuestRef<CharacterEvalRecord>(eval_record);
  e.event_list = output;
  e.skeleton_flag = binding->skeleton != 0 ? 1 : 0;
  AnimPassStages(anim_record + uint32_t(offsetof(AnimRecord, playback)), work, 0, eval_record, dt);
  CharacterPoseApply(eval_record);
  e.binding = 0;
  e.game_object = 0;
  e.character_record = 0;
  w.character = 0;
  w.anim_record = 0;
  w.playback_record = 0;
  w.entry = 0;
}
TARN_GUEST_FUNCTION(AnimPassCharacter);

void AnimPassStages(uint32_t playback_record, uint32_t work, uint32_t /*unused*/, uint32_t /*eval_record*/, float step) {
  if (GuestRef<AnimPlaybackRecord>(playback_record).entry_slot == kNoEntrySlot) return;
  AnimPassWork& w = GuestRef<AnimPassWork>(work);
  const uint32_t eval_record = w.eval_record;
  if (eval_record == 0) return;
  const CharacterEvalRecord& e = GuestRef<CharacterEvalRecord>(eval_record);
  const uint32_t anim_record = e.character_record;
  const uint32_t character = e.game_object;
  if (anim_record == 0 || character == 0) return;
  const uint32_t entry = PlaybackEntry(playback_record);
  if (entry == 0) return;
  const uint32_t nodes = GuestRef<AnimEntry>(entry).node_list.count;
  if (nodes > kPassNodeSlots) {
    Oversized().Report(entry, nodes);
    return;
  }
  w.character = character;
  w.anim_record = anim_record;
  w.playback_record = playback_record;
  w.entry = entry;
  w.rate = GuestRef<AnimRecord>(anim_record).rate;
  w.step = step;
  const uint32_t binding = e.binding;
  LayoutCountsFill(w, GuestRef<GameObject>(character), binding != 0 ? &GuestRef<AnimBinding>(binding) : nullptr);
  // The stages below only read the entry and the pools: their look-ups are resolved once.
  const AnimEntryPassScope resolved(entry, work);

  AnimStageLinkWeights(playback_record, work);
  AnimStageNodeWeights(playback_record, work);
  {
    bridge::GuestStackFrame frame;
    const auto walk = frame.Local<AnimEntryWalk>();
    walk->entry = entry;
    walk->work = work;
    walk->playback_record = playback_record;
    AnimStageDurations(walk.address(), 0);
  }
  {
    w.phases.count = 1;
    w.phases.values[0] = kNoPhase;
    bridge::GuestStackFrame frame;
    const auto walk = frame.Local<AnimEntryWalk>();
    walk->entry = entry;
    walk->work = work;
    walk->playback_record = playback_record;
    walk->step = float(w.step);
    AnimStagePhases(walk.address(), 0);
  }
  AnimStageRootMotion(playback_record, work);
  const float rate = w.rate;
  if (!RateIsSignificant(rate)) return;
  const float inverse_rate = kInverseRateDividend / rate;
  w.inverse_rate = inverse_rate;
  AnimStageGatherSamples(playback_record, work, inverse_rate);
  AnimStageEvaluatePose(playback_record, work);
}
TARN_GUEST_FUNCTION(AnimPassStages);

}  // namespace tarn::characters
