/*
 * Answers questions about a bank node before it plays: whether the output device can take it
 * directly, and which format words it needs at most. Both of these walks start at depth 0 and
 * descend through playlists, reading each child from the first word of its entry, until they reach
 * a type-1 or type-6 node or pass the container depth bound. Type-6 nodes are judged by their slot
 * table, type-1 waves by the device. A null node, another type or a walk past the bound answers 0
 * or zeros.
 */
#include "game/sound/manager/sound_node_queries.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_track_mix.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_wave_record.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

// No bank has more channels than this; a longer table is taken as damaged.
constexpr uint32_t kSlotLimit = 4096;
// What the device described of a type-1 node's wave starts at its sixth word.
constexpr uint32_t kSoundWaveInfoOffset = offsetof(SoundOutWaveDesc, info);
static_assert(kSoundWaveInfoOffset == 5 * 4);

uint32_t Type6Playable(const SoundMgrNodeType6& n) {
  if (n.present == 0) return 0;
  const uint32_t count = n.entry_count;
  // Checked before the table is read, so a damaged count refuses the node instead of driving a
  // long walk.
  if (count > kSlotLimit) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const SoundNodeSlot* s = GuestRecordOrNull<SoundNodeSlot>(n.entries + i * uint32_t(sizeof(SoundNodeSlot)));
    if (s == nullptr || s->channel != 1) return 0;
  }
  // A present node with no slots also gets here and counts as playable.
  return 1;
}

// A playlist's entries, each beginning with its node.
template <typename Visit>
bool EachPlaylistNode(const SoundPlaylistNode& n, Visit&& visit) {
  for (uint32_t i = 0; i < n.count; ++i) {
    // The first refusal ends the walk, so later entries are not looked at.
    if (!visit(uint32_t(GuestRef<be<uint32_t>>(n.table + i * uint32_t(sizeof(SoundPlaylistEntry)))))) return false;
  }
  return true;
}

// Playlists whose unloaded entries name playlists again could lead a walk round in a ring: it
// ends at the container depth bound.
uint32_t Playable(uint32_t device, uint32_t node, uint32_t depth) {
  // The starting node has depth 0, so a node at the limit itself is still examined. One past it
  // answers 0, which makes every playlist above it unplayable too.
  if (node == 0 || depth > kSoundContainerDepthLimit) return 0;
  const SoundBankNode& n = GuestRef<SoundBankNode>(node);
  switch (n.word(2)) {
    case 1: return SoundOutputDeviceCanPlayWave(device, node + kSoundWaveInfoOffset);
    case kSoundNodeTypePlaylist:
      return EachPlaylistNode(GuestRef<SoundPlaylistNode>(node),
                              [&](uint32_t child) { return Playable(device, child, depth + 1) != 0; })
                 ? 1
                 : 0;
    case 6: return Type6Playable(GuestRef<SoundMgrNodeType6>(node));
    default: return 0;
  }
}

void FormatMax(uint32_t node, uint32_t out[3], uint32_t depth) {
  // Cleared first, so each early return leaves zeros. This is also why a child gets its own array:
  // passing out down would wipe the maxima gathered so far.
  out[0] = out[1] = out[2] = 0;
  if (node == 0 || depth > kSoundContainerDepthLimit) return;
  const SoundBankNode& n = GuestRef<SoundBankNode>(node);
  if (n.word(2) == kSoundNodeTypePlaylist) {
    EachPlaylistNode(GuestRef<SoundPlaylistNode>(node), [&](uint32_t child) {
      uint32_t t[3];
      FormatMax(child, t, depth + 1);
      for (int k = 0; k < 3; ++k) out[k] = std::max(out[k], t[k]);
      return true;
    });
    return;
  }
  const SoundMgrNodeType6& m = GuestRef<SoundMgrNodeType6>(node);
  // The type is tested first, so entry_count is read only from a type-6 node.
  if (n.word(2) != 6 || m.entry_count > kSlotLimit) return;
  for (uint32_t i = 0; i < m.entry_count; ++i) {
    const SoundNodeSlot* s = GuestRecordOrNull<SoundNodeSlot>(m.entries + i * uint32_t(sizeof(SoundNodeSlot)));
    if (s == nullptr) return;
    // The slot words land in reverse order. Slots with first word, second word and channel of 5,
    // 2, 1 and 3, 7, 2 give out = 7, 2, 5. A null slot ends the loop with the maxima found until
    // then.
    out[2] = std::max<uint32_t>(out[2], s->words0_4[0]);
    out[1] = std::max<uint32_t>(out[1], s->channel);
    out[0] = std::max<uint32_t>(out[0], s->words0_4[1]);
  }
}

}  // namespace

uint32_t SoundNodeIsPlayable(uint32_t node, uint32_t request) {
  const uint32_t device = GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress());
  if (device == 0 || SoundOutputDeviceAvailable(device) == 0) return 0;
  if ((GuestRef<SoundPlayParams>(request).flags & kSoundPlayDirect) != 0) return 0;
  return Playable(device, node, 0);
}

void SoundNodeFormatMax(uint32_t node, uint32_t out[3]) { FormatMax(node, out, 0); }

int32_t SoundNodeQueryA(uint32_t node) {
  const SoundBankNode* n = GuestRecordOrNull<SoundBankNode>(node);
  if (n == nullptr) return 0;
  switch (n->word(2)) {
    // SoundOutputParamsCompute acts on this answer only when it is above 1.
    case 1: case 6: case 9: return int32_t(SoundDescriptionChannels(node));
    default: return 0;
  }
}

uint32_t SoundMgrNodePredicate(uint32_t) { return 0; }

}  // namespace tarn::sound
