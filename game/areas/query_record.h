// The incremental query of an area-side record (AreaAgent's query fields) and its state: stepped a
// few steps at a time until it is answered or runs out of open work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::areas {

struct QueryState {
  orvix::be<uint16_t> answer_id;  // kNoAnswer until answered
  orvix::be<int16_t> target_id;   // kNoTarget: none
  uint8_t parked;                 // non-zero: stepped after every unparked query
  uint8_t padding5;
  orvix::be<uint16_t> open_count;  // steps of work left; non-zero keeps the query pending
};
static_assert(offsetof(QueryState, target_id) == 2 && offsetof(QueryState, parked) == 4 &&
              offsetof(QueryState, open_count) == 6 && sizeof(QueryState) == 8);

inline constexpr uint16_t kNoAnswer = 0xFFFF;
inline constexpr int16_t kNoTarget = -1;

enum QueryClass : uint32_t { kQueryPending = 0, kQueryAnswered = 1, kQueryIdle = 2 };

// Of an AreaAgent: idle without a state (0, or a word that names no readable state: the detour
// vector's capacity shares its place), answered once it has an answer, idle with no open work and
// no target, pending otherwise.
QueryClass QueryRecordClassify(uint32_t record);

// The incremental query: a pending query takes up to max_steps of its open work
// (one step each) and, when none is left and it has a target, is answered with the target's id.
// Returns the steps taken, 0 when the query is not pending.
uint32_t QueryRecordStep(uint32_t record, uint32_t max_steps);

}  // namespace tarn::areas
