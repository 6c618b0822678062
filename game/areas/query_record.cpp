#include "game/areas/query_record.h"

#include <algorithm>

#include "game/areas/area_agent.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

QueryClass QueryRecordClassify(uint32_t record) {
  // The same bytes hold the agent's detour vector, whose capacity stands where the state's address
  // does: a word that names no readable state is no query.
  const QueryState* state = core::GuestRecordOrNull<const QueryState>(core::GuestRef<AreaAgent>(record).query_state);
  if (state == nullptr) return kQueryIdle;
  const QueryState& s = *state;
  if (s.answer_id != kNoAnswer) return kQueryAnswered;
  if (s.open_count == 0 && s.target_id == kNoTarget) return kQueryIdle;
  return kQueryPending;
}

uint32_t QueryRecordStep(uint32_t record, uint32_t max_steps) {
  if (QueryRecordClassify(record) != kQueryPending) return 0;
  QueryState& s = core::GuestRef<QueryState>(core::GuestRef<AreaAgent>(record).query_state);
  const uint32_t steps = std::min<uint32_t>(s.open_count, max_steps);
  s.open_count = uint16_t(s.open_count - steps);
  if (s.open_count == 0 && s.target_id != kNoTarget) s.answer_id = uint16_t(s.target_id);
  return steps;
}

}  // namespace tarn::areas
