/*
 * Gives the waiting area queries of the current world a bounded share of work in each run.
 * BudgetedQueryJob walks the world list twice, first to count the pending records and then to
 * collect their addresses in a stack array, which it sorts with QueryOrderCompare and steps from
 * the front. The age it writes to each record feeds the next run's sort, so a query that was
 * passed over moves forward.
 */
#include "game/characters/query_stepping.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/areas/area_agent.h"
#include "game/areas/query_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/objects/game_object.h"
#include "orvix/console/search.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_query_stop_byte{"characters.query_stop_byte"};

namespace {

using areas::AreaAgent;
using core::GuestRef;
using objects::ObjectTypeBits;

constexpr uint8_t kHighestBudgetedPriority = 1;

// The zero test comes first because ObjectQueryRecord returns 0 for objects without a query, and
// those must not reach the classification.
bool Pending(uint32_t record) { return record != 0 && areas::QueryRecordClassify(record) == areas::kQueryPending; }

bool Parked(const AreaAgent& r) {
  return r.query_state != 0 && GuestRef<areas::QueryState>(r.query_state).parked != 0;
}

bool StopRaised() {
  const uint32_t at = *g_query_stop_byte;
  return at != 0 && GuestRef<uint8_t>(at) == kQueryStopValue;
}

// Calls visit(record) for each pending query record of the list's untagged entries, in order.
template <typename Visit>
void ForEachPending(uint32_t list, Visit&& visit) {
  app::WorldListForEachWord(list, [&](uint32_t object) {
    if (const uint32_t record = ObjectQueryRecord(object); Pending(record)) visit(record);
  });
}

}  // namespace

uint32_t ObjectQueryRecord(uint32_t object) {
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  constexpr uint32_t kBits = ObjectTypeBits::kAreaQuery | ObjectTypeBits::kExtension;
  // Both type bits must be set; testing for a nonzero result would also accept an object with just
  // one of them.
  if ((o.type & kBits) != kBits || o.ext == 0) return 0;
  return GuestRef<objects::ObjectExtension>(o.ext).area_side;
}

void BudgetedQueryJob() {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return;
  const uint32_t list = app::WorldKindListAddress(world, app::kKindListAreaQueries);
  const app::WorldListRecord& l = GuestRef<app::WorldListRecord>(list);
  if (l.count == 0 || l.count == l.tagged_count) return;
  uint32_t pending = 0;
  ForEachPending(list, [&](uint32_t) { ++pending; });
  if (pending == 0) return;
  if (pending > kQueryStepCapacity) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "BudgetedQueryJob: {} pending queries, {} ordered per frame", pending,
                             kQueryStepCapacity);
  }
  const uint32_t k = pending < kQueryStepCapacity ? pending : kQueryStepCapacity;
  bridge::GuestStackFrame frame;
  const uint32_t array = frame.Allocate(4 * k);
  uint32_t filled = 0;
  ForEachPending(list, [&](uint32_t record) {
    // The walk still visits pending records past the capacity, and this bound keeps them from
    // being written beyond the array. They are neither stepped nor aged in this run.
    if (filled < k) GuestRef<orvix::be<uint32_t>>(array + 4 * filled++) = record;
  });
  orvix::console::GuestQsort(array, filled, 4, TARN_GUEST_ADDRESS(QueryOrderCompare));
  uint32_t total = 0;
  uint32_t stopped = filled;
  for (uint32_t i = 0; i < filled; ++i) {
    const uint32_t record = GuestRef<orvix::be<uint32_t>>(array + 4 * i);
    core::StepOrderLogStep("QueryRecordStep", record, kQueryStepsPerCall);
    total += areas::QueryRecordStep(record, kQueryStepsPerCall);
    GuestRef<AreaAgent>(record).query_class = areas::QueryRecordClassify(record);
    // The check follows the step, so the query that exceeds the budget has already run. Steps of
    // higher priorities count towards the total, but such a query does not end the loop here.
    if (GuestRef<AreaAgent>(record).query_priority <= kHighestBudgetedPriority && total > kQueryStepBudget) {
      stopped = i;
      break;
    }
    if (Pending(record)) GuestRef<AreaAgent>(record).query_age = 0;
    if (StopRaised()) {
      stopped = i;
      break;
    }
  }
  // Aging starts after the query that stopped the loop: with 5 collected and a stop at index 2,
  // entries 3 and 4 grow older. After a full run stopped equals filled and nothing ages.
  for (uint32_t i = stopped + 1; i < filled; ++i) {
    AreaAgent& r = GuestRef<AreaAgent>(GuestRef<orvix::be<uint32_t>>(array + 4 * i));
    r.query_age = r.query_age + 1;
  }
}
TARN_GUEST_FUNCTION(BudgetedQueryJob);

int32_t QueryOrderCompare(uint32_t a, uint32_t b) {
  const AreaAgent& ra = GuestRef<AreaAgent>(GuestRef<orvix::be<uint32_t>>(a));
  const AreaAgent& rb = GuestRef<AreaAgent>(GuestRef<orvix::be<uint32_t>>(b));
  if (Parked(ra)) return 1;
  if (Parked(rb)) return -1;
  const uint32_t key_a = ra.query_priority + uint32_t(ra.query_age);
  const uint32_t key_b = rb.query_priority + uint32_t(rb.query_age);
  // A positive result puts b first. Priority 2 with age 1 gives key 3, priority 0 with age 5 gives
  // key 5, and the result 2 lets the longer wait win.
  return int32_t(key_b - key_a);
}
TARN_GUEST_FUNCTION(QueryOrderCompare);

}  // namespace tarn::characters
