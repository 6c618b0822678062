/*
 * Reads the running chain entry for scripts and sets node overrides, all for the current object.
 * The getters start from the current animation holder and fall back to a fixed value when no entry
 * is found. The setter goes through an animation binding built on the guest stack: it first has
 * AnimNodeLinkSet update the record, then reads the record's flags back to learn which reference
 * slot the node got, and writes the pose there.
 */
#include "game/natives/node_override_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/node_links.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/anim_holder_natives.h"
#include "game/natives/anim_playback_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/node_orient_natives.h"

namespace tarn::natives {

using characters::AnimBinding;
using core::GuestRef;
using math::Matrix44;

namespace {

constexpr uint8_t kReferenceAsIs = 1;
constexpr uint8_t kReferenceInParent = 2;

// Turns the entry's guest address into a pointer, with null for address 0, so that each getter can
// choose its own fallback.
const characters::AnimChainEntry* CurrentChainEntry() {
  const uint32_t entry = AnimChainEntryCurrent(CurrentAnimHolder());
  return entry != 0 ? &GuestRef<characters::AnimChainEntry>(entry) : nullptr;
}

}  // namespace

uint32_t NativeGetAnimChainEntryIndex() { return AnimHolderRunningChainEntry(CurrentAnimHolder(), 0); }
TARN_GUEST_FUNCTION(NativeGetAnimChainEntryIndex, 82101A10);

uint32_t NativeGetAnimChainEntryRepeat() {
  const characters::AnimChainEntry* e = CurrentChainEntry();
  return e != nullptr ? e->repeat : 0;
}
TARN_GUEST_FUNCTION(NativeGetAnimChainEntryRepeat, 82101A60);

float NativeGetAnimChainEntryParam() {
  const characters::AnimChainEntry* e = CurrentChainEntry();
  return e != nullptr ? float(e->frames_per_second) : characters::kAnimK0;
}
TARN_GUEST_FUNCTION(NativeGetAnimChainEntryParam, 82101AB8);

void NativeSetNodeOverride(uint32_t node_word, uint32_t take_position, uint32_t take_scale, uint32_t take_rotation,
                           uint32_t reference_kind) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  // Tested on the full word, since the cast below would turn 256 into node 0.
  if (node_word > 0xFF) {
    ORVIX_LOG_ERROR(core::CoreLog(), "NativeSetNodeOverride: node {} of object {:08X} is no node", node_word, object);
    return;
  }
  const uint8_t node = uint8_t(node_word);
  bridge::GuestStackFrame frame;
  auto binding = frame.Local<AnimBinding>();
  // The binding has to be filled before character_record is read from it; a record of 0 means
  // there is nothing to override.
  characters::AnimBindingFill(binding.address(), object, 1);
  const uint32_t anim = binding->character_record;
  if (anim == 0) return;
  const uint8_t kind = uint8_t(reference_kind);
  // This has to run before the flags are read below, because the slot bits looked up there depend
  // on it.
  characters::AnimNodeLinkSet(anim, node, uint8_t(take_position), uint8_t(take_scale), uint8_t(take_rotation), kind);
  // With no component taken there is no pose to store. Only the low bytes count, so a take word of
  // 0x100 is the same as 0.
  if (uint8_t(take_position) == 0 && uint8_t(take_scale) == 0 && uint8_t(take_rotation) == 0) return;
  const characters::AnimRecord& r = GuestRef<characters::AnimRecord>(anim);
  // The node indexes the flag bytes directly, so it must lie below kNodeLinkNodes before the read.
  if (r.override_flags == 0 || node >= characters::kNodeLinkNodes) return;
  const uint8_t flags = GuestRef<uint8_t>(r.override_flags + node);
  // A refused override left the node without one: its slot bits name another node's reference.
  if ((flags & characters::kNodeLinkAxes) == characters::kNodeLinkAxes) return;
  // The slot number sits inside the flag byte and indexes an array of 4-byte guest addresses: slot
  // 2 is read from override_targets + 8.
  const uint32_t slot = (flags >> characters::kNodeLinkSlotShift) & characters::kNodeLinkSlotMask;
  const uint32_t reference = GuestRef<orvix::be<uint32_t>>(r.override_targets + 4 * slot);
  if (reference == 0) return;
  // A kind without a meaning gets a defined reference: the install takes the identity for it too.
  if (kind > kReferenceInParent) {
    math::Store(GuestRef<Matrix44>(reference), math::kIdentity);
    return;
  }
  // Covers kinds 0 and 1, where the current matrix is written straight into the reference.
  if (kind <= kReferenceAsIs) {
    NodeCurrentMatrix(&GuestRef<Matrix44>(reference), binding.address(), node);
    return;
  }
  // Kind 2 needs a temporary: the current matrix is taken first, and only if that succeeds is it
  // converted, with the result going to the reference.
  auto current = frame.Local<Matrix44>();
  if (NodeCurrentMatrix(current.get(), binding.address(), node)) {
    NodeMatrixToParentSpace(binding.address(), reference, node, current.address());
  }
}
TARN_GUEST_FUNCTION(NativeSetNodeOverride, 82101F58);

}  // namespace tarn::natives
