#include "game/characters/variant_records.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

uint16_t GetVariantRecordHalf(uint32_t record, uint16_t index, uint32_t element) {
  core::LeastFormCallRecord("GetVariantRecordHalf", record, index, element);
  const VariantRecord& v = core::GuestRef<VariantRecord>(record);
  // The map and the rows are game data: an index past either would read whatever follows them.
  if (v.index_map == 0 || index >= v.entry_count || v.row_table == 0) return kVariantNoValue;
  const VariantRowTable& t = core::GuestRef<VariantRowTable>(v.row_table);
  if (t.rows == 0 || t.row_count == 0) return kVariantNoValue;
  const uint32_t mapped = core::GuestRef<be<uint16_t>>(v.index_map + 2u * index);
  const uint32_t row = std::min<uint32_t>(mapped, uint32_t(t.row_count) - 1);
  const uint32_t column = std::min<uint32_t>(element, kVariantRowValues - 1);
  return core::GuestRef<be<uint16_t>>(t.rows + 2u * (row * kVariantRowValues + column));
}

}  // namespace tarn::characters
