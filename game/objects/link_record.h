// The link record that an object-creation entry reads from the object directory's load stream:
// three words and its flags from the bytes, up to four references acquired by id from the
// resource registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

// StreamLinkRecord::flags bits.
struct LinkRecordFlags {
  static constexpr uint32_t kSecond = 0x2;  // a second reference follows
  static constexpr uint32_t kThird = 0x8;   // a mode byte and a third reference follow
};

struct StreamLinkRecord {
  be<uint32_t> flags;
  uint8_t mode;  // 0: the third id is acquired into fourth, completed by a deferred call
  uint8_t padding5[3];
  be<uint32_t> first;
  be<uint32_t> second;
  be<uint32_t> words[3];
  be<uint32_t> third;
  be<uint32_t> fourth;
};
static_assert(offsetof(StreamLinkRecord, mode) == 4 && offsetof(StreamLinkRecord, first) == 8);
static_assert(offsetof(StreamLinkRecord, words) == 16 && offsetof(StreamLinkRecord, third) == 28);
static_assert(offsetof(StreamLinkRecord, fourth) == 32 && sizeof(StreamLinkRecord) == 36);

// Reads the record at the load stream; the result of the later of the first two acquisitions, or
// 1 when neither was made.
uint32_t LinkRecordRead(uint32_t record);

}  // namespace tarn::objects
