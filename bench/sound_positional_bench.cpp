// The positional layer's per-frame update with 64 emitters (16 free, 48 attached to them through
// three further listeners) and 4 listeners, each voice alive: the sorts and walks, the game's
// callbacks, the listeners' axes and inverses and the relative placement; against 64 direct
// 3 x 3 float matrix products.
#include <benchmark/benchmark.h>

#include <array>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_source_requests.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "orvix/registration/guest_function.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tests/support/sound_voice_node.h"

namespace tarn::sound {

void PositionalBenchVector(uint32_t first, uint32_t out) {
  auto& v = core::GuestRef<orvix::be<float>[3]>(out);
  v[0] = float(first & 0xFF);
  v[1] = 1.0f;
  v[2] = float((first >> 8) & 0xFF);
}
void PositionalBenchFront(uint32_t, uint32_t out) {
  auto& v = core::GuestRef<orvix::be<float>[3]>(out);
  v[0] = 0.0f;
  v[1] = 0.0f;
  v[2] = 1.0f;
}
void PositionalBenchTop(uint32_t, uint32_t out) {
  auto& v = core::GuestRef<orvix::be<float>[3]>(out);
  v[0] = 0.0f;
  v[1] = 1.0f;
  v[2] = 0.0f;
}
TARN_GUEST_FUNCTION(PositionalBenchVector);
TARN_GUEST_FUNCTION(PositionalBenchFront);
TARN_GUEST_FUNCTION(PositionalBenchTop);

}  // namespace tarn::sound

namespace {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kEmitters = 64;
constexpr uint32_t kListeners = 4;
constexpr uint32_t kFree = kEmitters / kListeners;

struct Setup {
  tarn::test::GuestProgram program{"sound positional bench"};
  std::array<std::array<float, 9>, kEmitters> left{}, right{}, product{};

  Setup() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    *g_sound_instance_id_counter = 1;
    SoundInstanceSlotsReset();  // each voice takes an instance slot
    *g_sound_default_listener = kSoundNoListener;
    *g_sound_selected_listener = kSoundNoListener;
    if (SoundPositionalInit() != 1) program.Fail("no start-up");
    const uint32_t callbacks = orvix::bench::GuestZeroed(program, 16, "the listener callbacks");
    GuestRef<be<uint32_t>>(callbacks) = TARN_GUEST_ADDRESS(PositionalBenchVector);
    GuestRef<be<uint32_t>>(callbacks + 4) = TARN_GUEST_ADDRESS(PositionalBenchVector);
    GuestRef<be<uint32_t>>(callbacks + 8) = TARN_GUEST_ADDRESS(PositionalBenchFront);
    GuestRef<be<uint32_t>>(callbacks + 12) = TARN_GUEST_ADDRESS(PositionalBenchTop);
    SoundSetListenerCallbacks(callbacks);
    std::array<uint32_t, kListeners> listeners{};
    for (uint32_t& l : listeners) l = SoundListenerCreate();
    const uint32_t table = orvix::bench::GuestZeroed(program, 24, "the object callbacks");
    GuestRef<be<uint32_t>>(table) = TARN_GUEST_ADDRESS(PositionalBenchVector);
    GuestRef<be<uint32_t>>(table + 4) = TARN_GUEST_ADDRESS(PositionalBenchVector);
    const uint32_t object = SoundPositionalObjectCreate(table, 0);
    const uint32_t action = orvix::bench::GuestZeroed(program, 96, "the action");
    GuestRef<be<uint32_t>>(action + 4) = 1;
    GuestRef<be<uint32_t>>(action + 8) = tarn::test::SoundTestVoiceNode();
    GuestRef<be<uint32_t>>(action + 56) = 1;
    GuestRef<be<uint32_t>>(action + 72) = 1;
    const uint32_t slot = orvix::bench::GuestZeroed(program, 4, "the action slot");
    GuestRef<be<uint32_t>>(slot) = action;
    // Each of 16 game objects plays on every listener: one free emitter and three attached ones.
    for (uint32_t user = 1; user <= kFree; ++user) {
      for (uint32_t l : listeners) {
        if (SoundSourceCreate(int32_t(user * 0x101), object, l, slot, 1, 0, 0, 0, 0.0f) == kSoundNoRecord) {
          program.Fail("no voice");
        }
      }
    }
    for (uint32_t i = 0; i < kEmitters; ++i) {
      for (uint32_t k = 0; k < 9; ++k) {
        left[i][k] = float(i + k) * 0.25f;
        right[i][k] = float(k % 4 == 0);
      }
    }
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void UpdateAll() {
  Shared();
  SoundPositionalUpdate();
}

void MultiplyAll() {
  Setup& s = Shared();
  for (uint32_t n = 0; n < kEmitters; ++n) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        float sum = 0;
        for (int k = 0; k < 3; ++k) sum += s.left[n][i * 3 + k] * s.right[n][k * 3 + j];
        s.product[n][i * 3 + j] = sum;
      }
    }
  }
  benchmark::DoNotOptimize(s.product.data());
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, UpdateAll, kEmitters>)->Name("SoundPositionalUpdate64x4");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, MultiplyAll, kEmitters>)->Name("Matrix3Products64");

void Report() {
  // The set-up first: a run whose filter leaves out both benchmarks has no guest memory before it.
  Shared();
  const SoundPlatformArray& emitters = g_sound_positional->emitters;
  if ((emitters.last - emitters.first) / 4 != kEmitters) Shared().program.Fail("the emitters did not stay");
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t =
      orvix::bench::AlternatedSecondsPerCall(UpdateAll, 20, MultiplyAll, 4000);
  orvix::bench::PrintAgainstFloor("SoundPositionalUpdate, 64 emitters and 4 listeners", t.first, kEmitters, "emitter",
                                  "64 direct 3 x 3 products", t.second);
  orvix::bench::ReportGoal("SoundPositionalUpdate 64 x 4 / 64 3 x 3 products", t.first / t.second,
                           orvix::bench::Goal::kAtMost, 60.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
