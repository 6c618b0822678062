/*
 * Appends fixed-size records to guest vectors through one template, which copies the record out,
 * has the vector make room and then fills the new element.
 */
#include "game/physics/record_vector.h"

#include <array>

#include "game/core/guest_ref.h"

namespace tarn::physics {

namespace {

template <uint32_t kBytes>
bool PushRecord(uint32_t vector, uint32_t record, uint32_t (*emplace)(uint32_t)) {
  // Read first: the record may lie in the storage that growing replaces.
  std::array<uint32_t, kBytes / 4> words;
  // The record moves as whole words, 3 for 12 bytes and 17 for 68, whatever fields it holds.
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = core::GuestRef<orvix::be<uint32_t>>(record + 4 * i);
  const uint32_t element = emplace(vector);
  if (element == 0) return false;
  for (uint32_t i = 0; i < words.size(); ++i) core::GuestRef<orvix::be<uint32_t>>(element + 4 * i) = words[i];
  return true;
}

}  // namespace

bool RecordVectorPush12(uint32_t vector, uint32_t record) {
  return PushRecord<kRecord12Bytes>(vector, record, &core::Vector12Emplace);
}

bool RecordVectorPush68(uint32_t vector, uint32_t record) {
  return PushRecord<kRecord68Bytes>(vector, record, &core::Vector68Emplace);
}

}  // namespace tarn::physics
