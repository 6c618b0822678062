// The area-side record of a game object (type bits 0x40000 and 0x100, ObjectExtension::area_side):
// the object's part in the area system. The record's own routines are not built yet: its creation,
// detachment and collector mark are least forms that record their calls
// (game/core/least_form_calls.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// 160 bytes from the game heap; the fields the object code and the query stepping read. The
// first four are the record's incremental query (game/areas/query_record.h).
struct AreaAgent {
  uint8_t query_priority;  // 0 and 1 are budgeted
  uint8_t padding1[3];
  orvix::be<uint32_t> query_age;    // frames waited
  orvix::be<uint32_t> query_state;  // QueryState, or 0
  orvix::be<uint32_t> query_class;  // QueryClass, written after each step
  uint8_t bytes16[4];
  orvix::be<uint32_t> parameter_word;  // bit 31: a re-evaluation request
  orvix::be<uint32_t> parameter_word_default;
  orvix::be<float> parameter_float;
  orvix::be<float> parameter_float_default;
  uint8_t parameter_byte;
  uint8_t parameter_byte_default;
  orvix::be<uint16_t> parameter_half;  // taken over by a copy of the object with the fields above
  uint8_t bytes40[120];
};
static_assert(offsetof(AreaAgent, query_age) == 4 && offsetof(AreaAgent, query_state) == 8 &&
              offsetof(AreaAgent, query_class) == 12);
static_assert(offsetof(AreaAgent, parameter_word) == 20 && offsetof(AreaAgent, parameter_byte) == 36);
static_assert(offsetof(AreaAgent, parameter_half) == 38);
static_assert(sizeof(AreaAgent) == 160);

// A new zeroed record for object; 0 when the heap has no room.
uint32_t AreaRecordCreate(uint32_t object);
// Takes the record (or 0) out of the area lists before it is freed; the record itself stays.
void AreaRecordDetach(uint32_t record, uint32_t object);
// The collector's mark of the record: its block once.
void GcMarkAreaRecord(uint32_t record);

}  // namespace tarn::areas
