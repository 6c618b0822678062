// A parameter change and the output values of 256 positioned voices, as each pass of the output
// layer makes them: SoundPlaybackSetParams (slot records, the slot's run to its playback object,
// the timeline step) and SoundOutputParamsCompute through the first listener, against a memcpy of
// the 256 parameter records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_playback_update.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kVoices = 256;
constexpr uint32_t kParamsBytes = sizeof(SoundPlayParams);

struct Setup {
  tarn::test::GuestProgram program{"sound playback params bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  uint32_t manager = SoundEngineManagerRecordAddress();
  uint32_t playbacks[kVoices] = {};
  uint32_t params = 0, outputs = 0;
  std::vector<uint8_t> copy_from, copy_to;

  uint32_t Zeroed(uint32_t bytes, const char* what) { return orvix::bench::GuestZeroed(program, bytes, what); }

  Setup() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    const uint32_t config = Zeroed(16, "the configuration");
    // The device's output thread takes lock B once a pass, every 10 ms, beside the measured work.
    SoundOutputDeviceTablesInit();
    if (SoundMgrOutputStart(config) != 1) program.Fail("the manager did not start");
    SoundListenerListInit();
    const uint32_t description = Zeroed(48, "the listener description");
    GuestRef<be<float>>(description + 32) = 1.0f;  // facing +z
    GuestRef<be<float>>(description + 40) = 1.0f;  // top +y
    const uint32_t listener = SoundManagerListenerCreate(description);
    // A silence node of an hour: its playbacks play on through every measured pass.
    const uint32_t node = Zeroed(sizeof(SoundBankNode), "the node");
    GuestRef<SoundBankNode>(node).word(2) = kSoundMgrNodeNoSegment;
    GuestRef<SoundBankNode>(node).word(8) = 1;  // present
    GuestRef<SoundMgrNodeType8>(node).length = 3600.0f;
    const uint32_t ref = Zeroed(4, "the node reference");
    GuestRef<be<uint32_t>>(ref) = node;
    const uint32_t record = Zeroed(sizeof(SoundStartRecord), "the start record");
    GuestRef<SoundStartRecord>(record).kind = 1;
    params = Zeroed(kVoices * kParamsBytes, "the parameter records");
    outputs = Zeroed(kVoices * sizeof(SoundVoiceOutput), "the outputs");
    for (uint32_t i = 0; i < kVoices; ++i) {
      SoundPlayParams& p = GuestRef<SoundPlayParams>(params + i * kParamsBytes);
      p.pitch = 0x10000;
      p.pan = 64;
      p.position[0] = float(i % 16) - 8.0f;
      p.position[2] = float(i / 16) + 1.0f;
      p.velocity[0] = 0.5f;
      p.listener_count = 1;
      p.listeners[0].listener = listener;
      p.listeners[0].enabled = 1;
      p.block_selector = -1;
      playbacks[i] = SoundPlaybackStart(manager, kSoundStartFailed, ref, 0, params + i * kParamsBytes, record, 0, 0, 0);
      if (playbacks[i] == kSoundStartFailed) program.Fail("a playback did not start");
    }
    copy_from.resize(kVoices * kParamsBytes);
    copy_to.resize(copy_from.size());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void UpdateAll() {
  Setup& s = Shared();
  for (uint32_t i = 0; i < kVoices; ++i) {
    const uint32_t params = s.params + i * kParamsBytes;
    if (SoundPlaybackSetParams(s.manager, s.playbacks[i], params, 0) == 0) s.program.Fail("a playback ended");
    SoundOutputParamsCompute(params, s.outputs + i * uint32_t(sizeof(SoundVoiceOutput)), kSoundOutputPan, 0);
  }
}

void CopyAll() {
  Setup& s = Shared();
  std::memcpy(s.copy_to.data(), s.copy_from.data(), s.copy_to.size());
  benchmark::DoNotOptimize(s.copy_to.data());
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, UpdateAll, kVoices>)->Name("SoundPlaybackSetParamsAndOutput256");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, CopyAll, kVoices>)->Name("PlayParamsMemcpy256");

void Report() {
  const double update = orvix::bench::SecondsPerCall(UpdateAll, 50, 5);
  const double copy = orvix::bench::SecondsPerCall(CopyAll, 2000, 5);
  orvix::bench::PrintAgainstFloor("SoundPlaybackSetParams + SoundOutputParamsCompute, 256 voices", update, kVoices,
                                  "voice", "memcpy of the parameter records", copy);
  orvix::bench::ReportGoal("SoundPlaybackSetParams + output 256 / memcpy of 256 records", update / copy,
                           orvix::bench::Goal::kAtMost, 100.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
