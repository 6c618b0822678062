// One frame step of the entry handle table over 1,000 ramping parameter entries of one definition
// with 64 breakpoints (32 ports), each step sweeping the breakpoints between the old and the new
// value in a pooled slot, against memcpy of the bytes of the entries and slots that the step
// touches. Both sides of the ratio are timed in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/ratio.h"
#include "game/app/static_globals.h"
#include "game/physics/entry_handle_table.h"
#include "game/physics/ref_lists.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "orvix/memory/memory.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kEntries = 1000;
constexpr uint32_t kPorts = 32;  // two bounds each: 64 breakpoints
constexpr float kFrameStep = 1.0f / 60.0f;

struct Setup {
  test::GuestProgram program{"param entries bench"};
  uint32_t table = 0;
  std::vector<uint32_t> entries;
  std::vector<uint8_t> copy;

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    if (block == 0) program.Fail("no heap for the records");
    return block;
  }

  Setup() {
    app::StartupLocksStaticInit();
    objects::ObjectLockStaticInit();
    objects::ParamLocksStaticInit();
    table = Zeroed(sizeof(physics::EntryHandleTable));
    *physics::g_entry_handle_table = table;
    if (!objects::ParamSlotPoolCreate()) program.Fail("no slot pool");
    const uint32_t def = Zeroed(sizeof(objects::ParamDef));
    GuestRef<objects::ParamDef>(def).duration = 2.0f;
    const uint32_t group = Zeroed(sizeof(objects::ParamGroup));
    const uint32_t element = Zeroed(sizeof(objects::ParamElement));
    for (uint32_t i = 0; i < kPorts; ++i) {
      const uint32_t port = Zeroed(sizeof(objects::ParamPort));
      objects::ParamPort& p = GuestRef<objects::ParamPort>(port);
      p.lower = float(i) / kPorts;
      p.upper = (float(i) + 0.5f) / kPorts;
      physics::SmallVectorPush8(element + uint32_t(offsetof(objects::ParamElement, ports)), port);
    }
    physics::SmallVectorPush8(group + uint32_t(offsetof(objects::ParamGroup, elements)), element);
    physics::SmallVectorPush8(def + uint32_t(offsetof(objects::ParamDef, groups)), group);
    objects::ParamDefComputeSizes(def);
    objects::ParamDefLayout(def);
    objects::ParamDefBuildBreakpoints(def);
    if (GuestRef<objects::ParamDef>(def).breakpoints.count != 2 * kPorts) program.Fail("not 64 breakpoints");
    for (uint32_t i = 0; i < kEntries; ++i) {
      const uint32_t object = Zeroed(sizeof(objects::GameObject));
      if (physics::EntryHandleTableAdd(table, object, def) == physics::kNoEntryHandle) program.Fail("no entry");
      const auto& pair = GuestRef<physics::EntryHandlePair>(GuestRef<physics::EntryHandleTable>(table).pairs.data +
                                                               8 * i);
      entries.push_back(pair.entry);
      objects::ParamEntrySetC(pair.entry, float(i % 97) / 97.0f);
      objects::ParamEntrySetA(pair.entry, uint8_t(i & 1));
    }
    copy.resize(kEntries * (sizeof(objects::ParamEntry) + sizeof(objects::ParamSlot)));
  }

  // A ramp that reached its bound turns back, so that every frame steps 1,000 ramps.
  void Rearm() {
    for (const uint32_t entry : entries) {
      objects::ParamEntry& e = GuestRef<objects::ParamEntry>(entry);
      if (e.finished == 0) continue;
      e.finished = 0;
      e.ramping = 1;
      e.direction = e.direction == 0 ? 1 : 0;
    }
  }
  void Frame() {
    physics::EntryHandleTableFrameStep(table, kFrameStep);
    Rearm();
  }
  // The bytes the frame reads and writes of each entry and of the slot it borrows.
  void CopyTouched() {
    auto* memory = orvix::memory::Memory::active();
    const uint32_t slot = *objects::g_param_slot_pool + uint32_t(offsetof(objects::ParamSlotPool, slots));
    uint8_t* out = copy.data();
    for (const uint32_t entry : entries) {
      std::memcpy(out, memory->At<uint8_t>(entry), sizeof(objects::ParamEntry));
      out += sizeof(objects::ParamEntry);
      std::memcpy(out, memory->At<uint8_t>(slot), sizeof(objects::ParamSlot));
      out += sizeof(objects::ParamSlot);
    }
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_EntryTableFrameStep(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Frame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_EntryTableFrameStep);

void BM_MemcpyOfTouchedBytes(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.CopyTouched();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.copy.size()));
}
BENCHMARK(BM_MemcpyOfTouchedBytes);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Frame(); }, 6, [&] { s.CopyTouched(); }, 600);
  const double step = timed.first, copy = timed.second;
  std::printf("frame step of %u ramping entries, 64 breakpoints: %.1f us; memcpy of the %zu bytes of their entries "
              "and slots: %.1f us; ratio %.1f\n",
              kEntries, step * 1e6, s.copy.size(), copy * 1e6, step / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("frame step of 1,000 ramping entries, time over a memcpy of their entries and slots",
                            step / copy, orvix::bench::Goal::kAtMost, 140.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
