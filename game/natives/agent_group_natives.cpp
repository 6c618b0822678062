/*
 * Reads and edits two packed words of the current agent, each holding a group number in bits 24 to
 * 30 and a mask in bits 0 to 23. GroupWord finds the word, and the natives go through it, so a
 * missing agent is handled in one place. Only the first word is ever written here; the second is
 * read-only to scripts.
 */
#include "game/natives/agent_group_natives.h"

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"

namespace tarn::natives {

namespace {

using orvix::be;

// The first or second group word of the current agent, null without one.
be<uint32_t>* GroupWord(bool second) {
  const uint32_t agent = CurrentAgent();
  if (agent == 0) return nullptr;
  areas::AreaAgent& a = core::GuestRef<areas::AreaAgent>(agent);
  return second ? &a.parameter_word_default : &a.parameter_word;
}

uint32_t Group(bool second) {
  const be<uint32_t>* w = GroupWord(second);
  // For a word of 0x85000003 the group is 5, since bit 31 is masked off before the shift, and Mask
  // gives 3.
  return w != nullptr ? (uint32_t(*w) & kAgentGroupBits) >> kAgentGroupShift : 0;
}

uint32_t Mask(bool second) {
  const be<uint32_t>* w = GroupWord(second);
  return w != nullptr ? uint32_t(*w) & kAgentMaskBits : 0;
}

// Rewrites the first word's mask in one store.
void StoreMask(uint32_t mask) {
  if (be<uint32_t>* w = GroupWord(false)) *w = (uint32_t(*w) & ~kAgentMaskBits) | (mask & kAgentMaskBits);
}

}  // namespace

// Looked up on each call, so the answer follows the current object. The agent area and field
// natives depend on it too.
uint32_t CurrentAgent() {
  const uint32_t object = CurrentObject();
  return object != 0 ? objects::AreaSideRecord(object) : 0;
}

// Cutting the group to 7 bits keeps it out of bit 31: 0x85 is stored as 5.
void NativeSetAgentGroup(uint32_t group) {
  if (be<uint32_t>* w = GroupWord(false)) {
    *w = (uint32_t(*w) & ~kAgentGroupBits) | ((group & 0x7Fu) << kAgentGroupShift);
  }
}
TARN_GUEST_FUNCTION(NativeSetAgentGroup);

uint32_t NativeGetAgentGroup() { return Group(false); }
TARN_GUEST_FUNCTION(NativeGetAgentGroup);

uint32_t NativeGetAgentGroup2() { return Group(true); }
TARN_GUEST_FUNCTION(NativeGetAgentGroup2);

void NativeSetAgentMask(uint32_t mask) { StoreMask(mask); }
TARN_GUEST_FUNCTION(NativeSetAgentMask);

// With mask 0x0F, set 0x30 and clear 0x11 the result is 0x3F & ~0x11 = 0x2E.
void NativeChangeAgentMask(uint32_t set, uint32_t clear) { StoreMask((Mask(false) | set) & ~clear); }
TARN_GUEST_FUNCTION(NativeChangeAgentMask);

uint32_t NativeGetAgentMask() { return Mask(false); }
TARN_GUEST_FUNCTION(NativeGetAgentMask);

uint32_t NativeGetAgentMask2() { return Mask(true); }
TARN_GUEST_FUNCTION(NativeGetAgentMask2);

// Bits 24 and up in the argument never match, because Mask has already removed the group: testing
// 0x01000000 answers 0.
uint32_t NativeTestAgentMask(uint32_t bits) { return (Mask(false) & bits) != 0 ? 1 : 0; }
TARN_GUEST_FUNCTION(NativeTestAgentMask);

uint32_t NativeTestAgentMask2(uint32_t bits) { return (Mask(true) & bits) != 0 ? 1 : 0; }
TARN_GUEST_FUNCTION(NativeTestAgentMask2);

}  // namespace tarn::natives
