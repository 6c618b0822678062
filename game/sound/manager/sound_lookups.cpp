/*
 * Turns a sound id into the guest address of a loaded bank record, with 0 for none. Two functions
 * scan the arrays and compare stored ids; the other two work out the address from the id's own
 * bits. In the direct lookups a bank half without a header gives a quiet 0, while a record outside
 * its array goes through Missing, which also settles a report flag.
 */
#include "game/sound/manager/sound_lookups.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/manager/sound_manager_settings.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kDefBytes = sizeof(SoundDefRecord);

uint32_t FindDefinitionIn(const SoundBankHalf& half, uint32_t id) {
  if (half.header == 0) return 0;
  const SoundBankHeader& h = GuestRef<SoundBankHeader>(half.header);
  for (uint32_t i = 0; h.definitions != 0 && i < h.definition_count; ++i) {
    const uint32_t record = h.definitions + i * kDefBytes;
    if (GuestRef<SoundDefRecord>(record).id == id) return record;
  }
  return 0;
}

uint32_t FindNodeIn(const SoundBankHalf& half, uint32_t id) {
  for (uint32_t i = 0; half.nodes != 0 && i < half.node_count; ++i) {
    const uint32_t node = half.nodes + i * uint32_t(sizeof(SoundBankNode));
    if (GuestRef<SoundBankNode>(node).word(1) == id) return node;
  }
  return 0;
}

uint32_t Missing() {
  SoundSlotFlagSettle(kSoundReportRequest);
  return 0;
}

}  // namespace

// The word at out is written on a miss too, so the caller need not clear it first. An id present
// in several halves resolves to the first match in search order.
uint32_t SoundDefFindById(uint32_t out, uint32_t id) {
  SoundBankRegistry& r = SoundBankRegistryGet();
  uint32_t found = FindDefinitionIn(r.level_slot.halves[0], id);
  if (found == 0) found = FindDefinitionIn(r.global_slot.halves[0], id);
  if (found == 0 && SoundMgrBankVariantOption() != 0) {
    found = FindDefinitionIn(r.level_slot.halves[1], id);
    if (found == 0) found = FindDefinitionIn(r.global_slot.halves[1], id);
  }
  GuestRef<be<uint32_t>>(out) = found;
  return out;
}

uint32_t SoundDefAtId(uint32_t id) {
  const SoundBankHalf& half = SoundBankHalfOf(SoundBankRegistryGet(), id);
  if (half.header == 0) return 0;
  const SoundBankHeader& h = GuestRef<SoundBankHeader>(half.header);
  // The index comes from the data: one past the records names none.
  if (h.definitions == 0 || SoundIdIndex(id) >= h.definition_count) return Missing();
  return h.definitions + SoundIdIndex(id) * kDefBytes;
}

uint32_t SoundNodeRecordAtId(uint32_t id) {
  const SoundBankHalf& half = SoundBankHalfOf(SoundBankRegistryGet(), id);
  if (half.header == 0) return 0;
  const SoundBankHeader& h = GuestRef<SoundBankHeader>(half.header);
  const uint32_t index = SoundIdIndex(id);
  uint32_t array = h.first_nodes, position = index, count = h.first_node_count;
  if ((id & kSoundIdSecondArrayBit) != 0) {
    // Indexes run on from the first array into the second: with 10 first nodes, index 12 is
    // position 2 there. A smaller index would wrap in the subtraction below.
    if (index < h.first_node_count) return Missing();
    array = h.second_block;
    position = index - h.first_node_count;
    count = h.second_node_count;
  }
  if (array == 0 || position >= count) return Missing();
  return array + position * uint32_t(sizeof(SoundNodeRecord));
}

// Unlike SoundDefFindById, this searches both halves whatever the variant option says.
uint32_t SoundNodeFind(uint32_t id) {
  const SoundBankRegistry& r = SoundBankRegistryGet();
  for (const SoundBankSlot* slot : {&r.global_slot, &r.level_slot}) {
    if (slot->loaded == 0) continue;
    for (const SoundBankHalf& half : slot->halves) {
      if (const uint32_t node = FindNodeIn(half, id); node != 0) return node;
    }
  }
  return 0;
}

}  // namespace tarn::sound
