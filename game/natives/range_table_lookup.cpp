#include "game/natives/range_table_lookup.h"

#include <algorithm>

#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/anim_sets.h"

namespace tarn::natives {

using core::GuestRef;

namespace {

// A clip count is one byte, so no bank covers more than 256 ids past its first.
constexpr uint32_t kBankIdRange = 256;

}  // namespace

uint32_t BankClipLookup(uint32_t bank, uint16_t clip_id) {
  const objects::AnimSequence& b = GuestRef<objects::AnimSequence>(bank);
  if (clip_id < b.base_index) return 0;
  const uint32_t d = uint32_t(clip_id) - b.base_index;
  if (d >= kBankIdRange || d >= b.part_count) return 0;
  return GuestRef<orvix::be<uint32_t>>(objects::AnimSequencePartSlot(bank, d));
}

uint32_t RangeTableLookup(uint32_t anim_record, uint16_t clip_id) {
  const characters::AnimRecord& r = GuestRef<characters::AnimRecord>(anim_record);
  if (r.bank != 0) return BankClipLookup(r.bank, clip_id);
  if (r.bank_set == 0) return 0;
  const objects::AnimSet& s = GuestRef<objects::AnimSet>(r.bank_set);
  // The set's count is a byte of loaded data; the set holds at most kAnimSetSlots banks.
  const uint32_t banks = std::min<uint32_t>(s.sequence_count, objects::kAnimSetSlots);
  for (uint32_t i = 0; i < banks; ++i) {
    if (s.sequences[i] == 0) continue;
    if (const uint32_t clip = BankClipLookup(s.sequences[i], clip_id); clip != 0) return clip;
  }
  return 0;
}

}  // namespace tarn::natives
