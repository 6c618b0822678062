// Start-up's fill of the binding-type and group-type tables. Slot n of an entry is the word at
// 8 + 4n; a slot that needs nothing holds GuestEmptyFunction, so that every call through the
// tables lands on a routine.
#include <array>

#include "bridge/guest_function.h"
#include "game/objects/creation/binding_groups.h"
#include "game/objects/creation/binding_types.h"
#include "game/objects/creation/sound_descriptors.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

namespace {

constexpr uint32_t kBindingSlots = (sizeof(BindingTypeEntry) - 8) / 4;
constexpr uint32_t kGroupSlots = (sizeof(GroupTypeEntry) - 8) / 4;
static_assert(kBindingSlots == 11 && kGroupSlots == 6);

uint32_t EmptyRoutine() { return TARN_GUEST_ADDRESS(GuestEmptyFunction); }

// The payload and state sizes, then the routine slots in order; empty slots are written as 0 here
// and become GuestEmptyFunction.
template <typename Entry, uint32_t Slots>
void EntryFill(Entry& entry, uint32_t payload_size, uint32_t state_size, const std::array<uint32_t, Slots>& slots) {
  static_assert(sizeof(Entry) == 8 + 4 * Slots);
  entry.payload_size = payload_size;
  entry.state_size = state_size;
  const uint32_t empty = EmptyRoutine();
  auto* words = reinterpret_cast<be<uint32_t>*>(&entry) + 2;
  for (uint32_t i = 0; i < Slots; ++i) words[i] = slots[i] != 0 ? slots[i] : empty;
}

using BindingSlots = std::array<uint32_t, kBindingSlots>;
using GroupSlots = std::array<uint32_t, kGroupSlots>;

}  // namespace

void BindingTypeTablesFill() {
  orvix::console::GuestMemset(g_binding_type_table.address(), 0, sizeof(BindingTypeTable));
  orvix::console::GuestMemset(g_group_type_table.address(), 0, sizeof(GroupTypeTable));
  BindingTypeEntry* b = g_binding_type_table->types;
  GroupTypeEntry* g = g_group_type_table->types;

  // Object reference: entering the window attaches the binding to the target's mask record, a
  // pass only when the holder's step did not jump; applying it takes its object out of the world.
  const uint32_t attach = TARN_GUEST_ADDRESS(MaskListAttachAlt);
  EntryFill<BindingTypeEntry, kBindingSlots>(
      b[0], sizeof(ObjectRefBinding) - kBindingHeaderBytes, 0,
      BindingSlots{attach, attach, 0, TARN_GUEST_ADDRESS(MaskListAttachIfClear), 0, 0,
                   TARN_GUEST_ADDRESS(ObjectRefBindingInit), TARN_GUEST_ADDRESS(ObjectRefBindingRelease),
                   TARN_GUEST_ADDRESS(ObjectRefBindingRemove), TARN_GUEST_ADDRESS(ObjectRefBindingMark),
                   TARN_GUEST_ADDRESS(ObjectRefBindingLoad)});
  // Parameter curve: its state word holds an entry handle.
  EntryFill<BindingTypeEntry, kBindingSlots>(
      b[1], sizeof(RefWordBinding) - kBindingHeaderBytes, sizeof(uint32_t),
      BindingSlots{TARN_GUEST_ADDRESS(ParamCurveStart), TARN_GUEST_ADDRESS(ParamCurveUpdate),
                   TARN_GUEST_ADDRESS(ParamCurveStop), TARN_GUEST_ADDRESS(ParamCurveOneShot),
                   TARN_GUEST_ADDRESS(HandleSlotClear), TARN_GUEST_ADDRESS(HandleSlotRelease),
                   TARN_GUEST_ADDRESS(RefWordBindingInit), TARN_GUEST_ADDRESS(RefWordBindingRelease),
                   TARN_GUEST_ADDRESS(BindingPayloadForward), TARN_GUEST_ADDRESS(RefWordBindingMark),
                   TARN_GUEST_ADDRESS(RefWordBindingLoad)});
  // Sound cue: its state word holds the channel handle, which releasing the state stops.
  EntryFill<BindingTypeEntry, kBindingSlots>(
      b[2], sizeof(SoundCueBinding) - kBindingHeaderBytes, sizeof(uint32_t),
      BindingSlots{TARN_GUEST_ADDRESS(SoundCueBindingApply), 0, 0, 0, 0, TARN_GUEST_ADDRESS(SoundCueBindingStop),
                   TARN_GUEST_ADDRESS(SoundCueBindingInit), 0, 0, TARN_GUEST_ADDRESS(SoundCueBindingMark),
                   TARN_GUEST_ADDRESS(SoundCueBindingLoad)});
  // Mask bit.
  const uint32_t mask_bit = TARN_GUEST_ADDRESS(MaskBitBindingApplyAlt);
  EntryFill<BindingTypeEntry, kBindingSlots>(
      b[3], sizeof(ByteBinding) - kBindingHeaderBytes, 0,
      BindingSlots{mask_bit, mask_bit, 0, 0, 0, 0, TARN_GUEST_ADDRESS(BindingPayloadClear), 0, 0, 0,
                   TARN_GUEST_ADDRESS(BindingPayloadRead)});
  // Sound request.
  EntryFill<BindingTypeEntry, kBindingSlots>(
      b[4], sizeof(SoundRequestBinding) - kBindingHeaderBytes, sizeof(uint32_t),
      BindingSlots{TARN_GUEST_ADDRESS(SoundRequestBindingApply), 0, 0, 0, 0, 0,
                   TARN_GUEST_ADDRESS(SoundRequestBindingInit), 0, 0, TARN_GUEST_ADDRESS(SoundRequestBindingMark),
                   TARN_GUEST_ADDRESS(SoundRequestBindingLoad)});

  // Groups: a plain byte, a byte that starts as none, and the sound-set reference.
  const uint32_t byte_read = TARN_GUEST_ADDRESS(BindingPayloadReadB);
  EntryFill<GroupTypeEntry, kGroupSlots>(g[0], sizeof(ByteBinding) - kBindingHeaderBytes, 0,
                                         GroupSlots{0, 0, 0, 0, byte_read, 0});
  EntryFill<GroupTypeEntry, kGroupSlots>(g[1], sizeof(ByteBinding) - kBindingHeaderBytes, 0,
                                         GroupSlots{0, 0, TARN_GUEST_ADDRESS(ByteBindingInit), 0, byte_read, 0});
  EntryFill<GroupTypeEntry, kGroupSlots>(
      g[2], sizeof(SoundSetBinding) - kBindingHeaderBytes, 0,
      GroupSlots{0, 0, TARN_GUEST_ADDRESS(SoundSetBindingInit), TARN_GUEST_ADDRESS(SoundSetBindingRelease),
                 TARN_GUEST_ADDRESS(SoundSetBindingLoad), TARN_GUEST_ADDRESS(SoundSetBindingMark)});
}

}  // namespace tarn::objects
