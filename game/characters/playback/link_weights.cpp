/*
 * Fills the weights of a node's child links, in the work record's link cells, from the parameters
 * held in the playback record. The stage entry builds a walk record in a guest stack frame and
 * starts at position 0. For each node visited, the walk looks up its state and picks a weighting
 * routine by kind. Weights and parameters are both indexed by link position, while the order of
 * the children matters to the layered and cross-fade routines. Those two also write parameters
 * back, so their results carry over into the next pass.
 */
#include "game/characters/playback/link_weights.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/entry_table.h"
#include "game/characters/playback/entry_walks.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

AnimEntryWalk& Walk(uint32_t walk) { return GuestRef<AnimEntryWalk>(walk); }
AnimPassWork& Work(uint32_t work) { return GuestRef<AnimPassWork>(work); }

// The link positions of a node's children in child order (all of them: a child whose link is not
// valid still has its weight written), bounded by the entry's child lists.
struct ChildLinkPositions {
  uint8_t count = 0;
  uint8_t positions[kAnimListLimit];
};

// Copies from the prepared table when the entry has one, otherwise decodes the entry's own
// storage. A failed read of the first child or the count gives an empty list.
ChildLinkPositions ChildLinksOf(uint32_t entry, uint8_t position) {
  ChildLinkPositions out;
  if (const AnimEntryTable* t = AnimEntryTableFor(entry)) {
    out.count = t->link_listed[position];
    // The table keeps the links of all positions in one run: with first 5 and count 3, elements 5,
    // 6 and 7 are copied.
    std::copy_n(t->link_position + t->first[position], out.count, out.positions);
    return out;
  }
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  uint16_t first = 0;
  uint16_t count = 0;
  if (!entry_walk_detail::StorageValue(e.first_child, position, &first) ||
      !entry_walk_detail::StorageValue(e.child_count, position, &count)) {
    return out;
  }
  for (uint8_t k = 0; k < uint8_t(count); ++k) {
    uint16_t c = 0;
    // A link that cannot be read ends the list; the ones before it are kept.
    if (!entry_walk_detail::StorageValue(e.child_links, uint32_t(first) + k, &c)) break;
    out.positions[out.count++] = uint8_t(c);
  }
  return out;
}

// The playback record's parameter of link position c, or null when the record has none for it.
be<float>* LinkParam(uint32_t playback, uint8_t c) {
  const AnimCompactList& params = GuestRef<AnimPlaybackRecord>(playback).link_params;
  if (params.data == 0 || c >= params.count) return nullptr;
  // Points into guest memory, not at a copy, because the layered and cross-fade routines store
  // through it. Link 3 lies 12 bytes past data.
  return &GuestRef<be<float>>(params.data + 4u * c);
}

be<float>& LinkWeight(uint32_t work, uint8_t c) { return Work(work).link_cells[c].weight; }

// The children's link positions of the node at position in the work record's entry, each with its
// parameter (null where the record has none).
template <typename Each>
void ForEachChildParam(uint32_t work, uint8_t position, Each each) {
  const AnimPassWork& w = Work(work);
  if (w.entry == 0 || w.playback_record == 0) return;
  const ChildLinkPositions links = ChildLinksOf(w.entry, position);
  for (uint8_t k = 0; k < links.count; ++k) each(k, links.positions[k], LinkParam(w.playback_record, links.positions[k]));
}

}  // namespace

void AnimWeightsFromLinks(uint32_t /*node_state*/, uint32_t work, uint16_t /*node*/, uint8_t position) {
  ForEachChildParam(work, position, [work](uint8_t, uint8_t c, be<float>* param) {
    // A link without a parameter keeps the weight its cell already holds.
    if (param != nullptr) LinkWeight(work, c) = float(*param);
  });
}
TARN_GUEST_FUNCTION(AnimWeightsFromLinks);

void AnimWeightsLayered(uint32_t /*node_state*/, uint32_t work, uint16_t /*node*/, uint8_t position) {
  const AnimPassWork& w = Work(work);
  if (w.entry == 0 || w.playback_record == 0) return;
  const ChildLinkPositions links = ChildLinksOf(w.entry, position);
  if (links.count == 0) return;
  if (be<float>* first = LinkParam(w.playback_record, links.positions[0])) *first = kAnimK1;
  float remaining = kAnimK1;
  // Goes from the last child down to the first. Parameters 1, 0.5 and 0.25 give the last 0.25, the
  // middle 0.5 × 0.75 = 0.375 and the first the remaining 0.375, so the weights sum to 1. A child
  // without a parameter takes no share.
  for (uint8_t k = links.count; k-- > 0;) {
    const be<float>* param = LinkParam(w.playback_record, links.positions[k]);
    if (param == nullptr) continue;
    const float weight = float(*param) * remaining;
    LinkWeight(work, links.positions[k]) = weight;
    remaining = remaining - weight;
  }
}
TARN_GUEST_FUNCTION(AnimWeightsLayered);

void AnimWeightsCrossFade(uint32_t node_state, uint32_t work, uint16_t /*node*/, uint8_t position, float step) {
  AnimCrossFadeState& s = GuestRef<AnimCrossFadeState>(node_state);
  const uint8_t selected = s.selected_child;
  const float time_left = s.fade_time_left;
  // The magnitude is used, so a negative step also advances the fade.
  const float a = std::fabs(step);
  // An ordered comparison: a fade time that is not a number ends the fade.
  const bool fading = time_left > a + kPassSmallThreshold;
  ForEachChildParam(work, position, [&](uint8_t k, uint8_t c, be<float>* param) {
    if (param == nullptr) return;
    const float target = k == selected ? kAnimK1 : kAnimK0;
    float v = target;
    if (fading) {
      const float current = *param;
      // Dividing by the time left keeps the change linear. With 0.4 left, a step of 0.1 and target
      // 1, a parameter of 0.2 becomes 0.4, then 0.6 on the next pass with 0.3 left.
      v = std::fma((target - current) / time_left, a, current);
    }
    *param = v;
    LinkWeight(work, c) = v;
  });
  // Runs down once per call, even when no child has a parameter.
  s.fade_time_left = fading ? time_left - a : kAnimK0;
}
TARN_GUEST_FUNCTION(AnimWeightsCrossFade);

uint8_t AnimNodeLinkWeights(uint32_t walk, uint16_t node, uint8_t position) {
  const AnimEntryWalk& w = Walk(walk);
  const uint32_t state = AnimNodeStateAtPosition(w.playback_record, position);
  if (state == 0) return 1;
  switch (uint32_t(GuestRef<AnimNodeState>(state).kind)) {
    case kAnimBlendNode:
    case kAnimSyncBlendNode:
      AnimWeightsFromLinks(state, w.work, node, position);
      break;
    case kAnimLayeredBlendNode:
      AnimWeightsLayered(state, w.work, node, position);
      break;
    case kAnimCrossFadeNode:
      AnimWeightsCrossFade(state, w.work, node, position, w.step);
      break;
    default:
      break;  // clip and motion nodes have no links to weight
  }
  return 1;
}
TARN_GUEST_FUNCTION(AnimNodeLinkWeights);

void AnimWalkLinkWeights(uint32_t walk, uint8_t position) {
  // Recursion passes the same walk record on, so its state is shared by the whole walk.
  AnimEntryWalkShape(
      walk, position, AnimWalkOrder::kNodeFirst, [walk](uint8_t child) { AnimWalkLinkWeights(walk, child); },
      [walk](uint16_t node, uint8_t p) { return AnimNodeLinkWeights(walk, node, p); }, [](uint8_t) {});
}
TARN_GUEST_FUNCTION(AnimWalkLinkWeights);

void AnimStageLinkWeights(uint32_t /*playback_record*/, uint32_t work) {
  const AnimPassWork& w = Work(work);
  bridge::GuestStackFrame frame;
  const auto walk = frame.Local<AnimEntryWalk>();  // zeroed: every position unvisited
  walk->entry = uint32_t(w.entry);
  walk->work = work;
  walk->playback_record = uint32_t(w.playback_record);
  walk->step = float(w.step);
  AnimWalkLinkWeights(walk.address(), 0);
}
TARN_GUEST_FUNCTION(AnimStageLinkWeights);

}  // namespace tarn::characters
