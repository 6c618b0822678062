// The tube table's per-frame entry: starts the instances once after each table reset, advances
// each by at most one simulation period per frame, and lets their body chains follow the points.
#include "game/core/guest_ref.h"
#include "game/physics/slot_table.h"
#include "game/physics/tube_step.h"

namespace tarn::physics {

namespace {

using core::GuestRef;

// The used list's next slot after index, or kSlotListEnd. A link with the no-slot bit ends the
// walk, and so does a walk longer than the table (a list that loops).
struct UsedListWalk {
  uint32_t table;
  uint8_t index;
  uint32_t steps = 0;
  bool Done() const { return (index & kSlotNoneBit) != 0 || steps > kSlotCount; }
  uint32_t Instance() const { return SlotAddress(table, index); }
  void Advance() {
    index = GuestRef<TubeInstance>(Instance()).next;
    ++steps;
  }
};

// The chain of id-list entry j, or 0 for an entry that names none.
uint32_t ListedChain(uint32_t table, const TubeInstance& t, uint32_t j) {
  if (t.chain_ids == 0) return 0;
  const uint16_t id = GuestRef<be<uint16_t>>(uint32_t(t.chain_ids) + 2 * j);
  if (id == kTubeNoChain || id >= kBodyChainCount) return 0;
  return BodyChainAddress(table, id);
}

void PeriodChainsStep(uint32_t table, uint32_t instance) {
  for (uint32_t j = 0; j < GuestRef<TubeInstance>(instance).id_count; ++j) {
    const uint32_t chain = ListedChain(table, GuestRef<TubeInstance>(instance), j);
    if (chain != 0) TubeBodyChainPeriodStep(chain);
  }
}

void TubeInstanceStep(uint32_t table, uint32_t instance, float dt) {
  TubeInstance& t = GuestRef<TubeInstance>(instance);
  const float accumulated = float(t.time_accumulator) + dt;
  t.time_accumulator = accumulated;
  const float period = t.period;
  if (accumulated >= period) {
    // One period at most: what is left over waits for the next frames.
    t.time_accumulator = accumulated - period;
    t.buffer_flags = uint8_t(t.buffer_flags ^ TubeBufferFlags::kCurrentBuffer);
    PeriodChainsStep(table, instance);
    TubeIntegrate(instance);
    TubeSolveLinks(instance);
    TubeMeshUpdate(instance);
  }
  TubeInstanceChainsFrame(instance);
}

}  // namespace

void TubeInstanceChainsFrame(uint32_t instance) {
  const uint32_t table = *g_slot_table;
  if (table == 0) return;
  for (uint32_t j = 0; j < GuestRef<TubeInstance>(instance).id_count; ++j) {
    const uint32_t chain = ListedChain(table, GuestRef<TubeInstance>(instance), j);
    if (chain != 0) TubeBodyChainFrameStep(chain);
  }
}

void TubeTableFrame(float dt) {
  const uint32_t table = *g_slot_table;
  if (table == 0) return;
  SlotTable& s = GuestRef<SlotTable>(table);
  if (s.started == 0) {
    s.started = 1;
    for (UsedListWalk w{table, s.used_head}; !w.Done(); w.Advance()) TubeInstanceStart(table, w.Instance());
  }
  for (UsedListWalk w{table, s.used_head}; !w.Done(); w.Advance()) TubeInstanceStep(table, w.Instance(), dt);
}

}  // namespace tarn::physics
