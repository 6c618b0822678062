/*
 * Turns a manager node into what a player needs to play it: default settings, the node's segment
 * record, and a voice of the kind its type calls for. Nodes arrive through a slot holding their
 * address, and the type word in the common header decides how the rest is read.
 */
#include "game/sound/output/sound_segment_records.h"

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_positional_pan.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_track_mix_node.h"
#include "game/sound/voices/sound_track_output_node.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/memory_routines.h"

namespace tarn::sound {

using core::GuestRecordOrNull;
using core::GuestRef;

namespace {

// The node whose address the slot holds, or 0.
uint32_t NodeInSlot(uint32_t node_slot) {
  // A null slot and an empty one both give 0, so callers need a single test for having no node.
  const be<uint32_t>* slot = GuestRecordOrNull<be<uint32_t>>(node_slot);
  return slot == nullptr ? 0 : uint32_t(*slot);
}

}  // namespace

void SoundOutSettingsDefaults(uint32_t block) {
  // Clearing the whole block first means that a field not set below starts at 0.
  orvix::console::GuestMemset(block, 0, sizeof(SoundPlayParams));
  SoundPlayParams& b = GuestRef<SoundPlayParams>(block);
  b.pitch = kSoundOutRatioUnity;
  b.level = 0;
  b.pan = kSoundPanCentre;
  b.flags = kSoundOutSettingsAtListener;
}

// The two types keep their segment at different places, so the type is tested before the address
// is formed. The answer points into the node itself and is good only as long as the node is.
uint32_t SoundMgrNodeSegment(uint32_t node) {
  const SoundMgrNodeType1* n = GuestRecordOrNull<SoundMgrNodeType1>(node);
  if (n == nullptr) return 0;
  if (n->h.type == kSoundMgrNodeSegmentType1) return core::GuestFieldAddress<SoundMgrNodeType1>(node, n->segment);
  if (n->h.type == kSoundMgrNodeMultiStream) {
    return core::GuestFieldAddress<SoundMgrNodeType6>(node, GuestRef<SoundMgrNodeType6>(node).segment);
  }
  return 0;
}

uint32_t SoundMgrNodeHasActiveEntry(uint32_t node) {
  const SoundMgrNodeType6* n = GuestRecordOrNull<SoundMgrNodeType6>(node);
  if (n == nullptr || n->h.type != kSoundMgrNodeMultiStream || n->entry_count == 0) return 0;
  // The count is copied once, so the range check and the loop use the same value; the size is
  // multiplied in 64 bits, so a huge count cannot wrap round to a small one.
  const uint32_t entries = n->entries;
  const uint32_t count = n->entry_count;
  // The count comes with the bank's data: the whole array must lie in guest memory.
  if (!orvix::console::GuestRangeInMemory("SoundMgrNodeHasActiveEntry", entries,
                                          uint64_t{count} * sizeof(SoundMgrNodeEntry))) {
    // An array that fails the check counts as having no active entry, which sends a multi-stream
    // node to the shared mix.
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (GuestRef<SoundMgrNodeEntry>(entries + i * uint32_t(sizeof(SoundMgrNodeEntry))).active != 0) return 1;
  }
  return 0;
}

// The destination is filled in either case: a node without a segment gives an all-zero record, not
// leftovers from an earlier one.
uint32_t SoundOutSegmentCopy(uint32_t destination, uint32_t node_slot) {
  SoundOutSegmentRecord& out = GuestRef<SoundOutSegmentRecord>(destination);
  const uint32_t segment = SoundMgrNodeSegment(NodeInSlot(node_slot));
  if (segment == 0) {
    orvix::console::GuestMemset(destination, 0, sizeof(SoundOutSegmentRecord));
  } else {
    out = GuestRef<SoundOutSegmentRecord>(segment);
  }
  return destination;
}

int32_t SoundOutVoiceCreateForNode(uint32_t voice_slot, uint32_t segment, uint32_t format, uint32_t node_slot,
                                   uint32_t settings) {
  const uint32_t node = NodeInSlot(node_slot);
  const SoundMgrNodeType1* n = GuestRecordOrNull<SoundMgrNodeType1>(node);
  if (n == nullptr) return -1;
  switch (uint32_t(n->h.type)) {
    case kSoundMgrNodeSegmentType1:
      return SoundSingleVoiceCreate(voice_slot, segment, format, node_slot, settings);
    case kSoundMgrNodeMultiStream:
      // A track that asks for an output of its own gets one: each track ends in its own stage.
      if (SoundMgrNodeHasActiveEntry(node) != 0) {
        return SoundMultiTrackOutNodeCreate(voice_slot, segment, format, node_slot, settings);
      }
      return SoundMultiTrackMixNodeCreate(voice_slot, segment, format, node_slot, settings);
    case kSoundMgrNodeNoSegment:
      // Silence has no segment to play, so that argument is not passed on.
      return SoundSilenceNodeCreate(voice_slot, format, node_slot, settings);
    default:
      return -1;
  }
}

}  // namespace tarn::sound
