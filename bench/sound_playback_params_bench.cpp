// A parameter change and the output values of 256 positioned voices, as each pass of the output
// layer makes them: SoundPlaybackSetParams (slot records, the slot's run to its playback object,
// the timeline step) and SoundOutputParamsCompute through the first listener, against the same
// work written plainly on host records: the change's words and vectors copied into the voice's
// slot record, then the listener-relative direction, distance level, pan and Doppler ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

struct PlainParams {
  int32_t pitch, level;
  uint8_t pan;
  float position[3], velocity[3];
};
struct PlainSlot {
  int32_t words[3];
  float position[3], velocity[3];
};
struct PlainOutput {
  float gain, pan, ratio;
};

struct PlainWork {
  std::vector<PlainParams> params = std::vector<PlainParams>(kVoices);
  std::vector<PlainSlot> slots = std::vector<PlainSlot>(kVoices);
  std::vector<PlainOutput> outputs = std::vector<PlainOutput>(kVoices);
  const float front[3] = {0, 0, 1}, top[3] = {0, 1, 0}, listener[3] = {0, 0, 0}, listener_velocity[3] = {0, 0, 0};

  void Build() {
    for (uint32_t i = 0; i < kVoices; ++i) {
      params[i] = PlainParams{0x10000, 0, 64, {float(i % 16) - 8.0f, 0, float(i / 16) + 1.0f}, {0.5f, 0, 0}};
    }
  }
  void UpdateAll() {
    const float right[3] = {top[1] * front[2] - top[2] * front[1], top[2] * front[0] - top[0] * front[2],
                            top[0] * front[1] - top[1] * front[0]};
    for (uint32_t i = 0; i < kVoices; ++i) {
      const PlainParams& p = params[i];
      PlainSlot& slot = slots[i];
      slot.words[0] = p.pitch;
      slot.words[1] = p.level;
      slot.words[2] = p.pan;
      std::copy(std::begin(p.position), std::end(p.position), slot.position);
      std::copy(std::begin(p.velocity), std::end(p.velocity), slot.velocity);
      float d[3], along = 0, side = 0, distance = 0, closing = 0;
      for (int k = 0; k < 3; ++k) d[k] = slot.position[k] - listener[k];
      for (int k = 0; k < 3; ++k) distance += d[k] * d[k];
      distance = std::sqrt(distance);
      for (int k = 0; k < 3; ++k) {
        along += d[k] * front[k];
        side += d[k] * right[k];
        closing += (listener_velocity[k] - slot.velocity[k]) * d[k];
      }
      closing = distance > 0 ? closing / distance : 0;
      const float level_db = float(slot.words[1]) / 65536.0f - 20.0f * std::log10(std::max(distance, 1.0f));
      outputs[i].gain = std::pow(10.0f, level_db / 20.0f);
      outputs[i].pan = std::atan2(side, along);
      outputs[i].ratio = (343.5f + closing) / 343.5f * float(slot.words[0]) / 65536.0f;
    }
  }
};

struct Setup {
  tarn::test::GuestProgram program{"sound playback params bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  uint32_t manager = SoundEngineManagerRecordAddress();
  uint32_t playbacks[kVoices] = {};
  uint32_t params = 0, outputs = 0;
  PlainWork plain;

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
      p.listener.listener = listener;
      p.listener.enabled = 1;
      p.owner = -1;
      playbacks[i] = SoundPlaybackStart(manager, kSoundStartFailed, ref, 0, params + i * kParamsBytes, record, 0, 0, 0);
      if (playbacks[i] == kSoundStartFailed) program.Fail("a playback did not start");
    }
    plain.Build();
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

void PlainAll() {
  Setup& s = Shared();
  s.plain.UpdateAll();
  benchmark::DoNotOptimize(s.plain.outputs.data());
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, UpdateAll, kVoices>)->Name("SoundPlaybackSetParamsAndOutput256");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, PlainAll, kVoices>)->Name("PlainParamsAndOutput256");

void Report() {
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(UpdateAll, 3, PlainAll, 100);
  const double update = t.first, plain = t.second;
  orvix::bench::PrintAgainstFloor("SoundPlaybackSetParams + SoundOutputParamsCompute, 256 voices", update, kVoices,
                                  "voice", "the same change and output written plainly", plain);
  orvix::bench::ReportGoal("SoundPlaybackSetParams + output 256 / the plain change and output of 256", update / plain,
                           orvix::bench::Goal::kAtMost, 100.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
