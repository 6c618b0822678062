// A parameter change and the output values of 256 positioned voices, as each pass of the output
// layer makes them: SoundPlaybackSetParams (slot records, the slot's run to its playback object,
// the timeline step) and SoundOutputParamsCompute through the first listener, against the same
// work written plainly on host records: the change's words and vectors copied into the voice's
// slot record, then the listener-relative offset, its approximate length, the default model's
// table level, the pan along the listener's right axis and the Doppler ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_services.h"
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

// The listener: off the origin and moving, facing +z, its right axis (the description's "top"
// words, which the pan is taken along) +x.
constexpr float kListenerPosition[3] = {0.5f, 1.0f, -2.0f};
constexpr float kListenerVelocity[3] = {1.0f, 0.0f, 0.5f};
constexpr float kListenerFront[3] = {0, 0, 1};
constexpr float kListenerRight[3] = {1, 0, 0};

struct Voice {
  int32_t pitch, level;
  float position[3], velocity[3];
};

// Voices all around the listener, from inside the full-level radius to some 900 units away, at a
// few units a second; every 37th moves a hundred times faster, and those closing on the listener
// at or above the speed of sound keep the unit ratio. The first sits on the listener (centred, no
// Doppler).
Voice VoiceAt(uint32_t i) {
  const uint32_t col = i % 16, row = i / 16;
  const float scale = 0.1f * float(1 + row * row * row) / 4.0f + 0.05f * float(col);
  Voice v{};
  v.pitch = int32_t(0x10000 + (i % 8) * 0x1000);
  v.level = -int32_t(i % 5) * 0x10000;
  const float direction[3] = {float(col) - 7.5f, float(int32_t(row % 3) - 1) * 0.5f, float(row) - 7.0f};
  const float fast = i % 37 == 0 ? 100.0f : 1.0f;
  const float velocity[3] = {float(int32_t(col % 5) - 2) * 3.0f, 0.5f, float(int32_t(row % 7) - 3) * 2.0f};
  for (int k = 0; k < 3; ++k) {
    v.position[k] = i == 0 ? kListenerPosition[k] : kListenerPosition[k] + direction[k] * scale;
    v.velocity[k] = velocity[k] * fast;
  }
  return v;
}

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
  int32_t pitch, level;
  uint8_t pan;
};

// The title's constants the steps use: the length's factor, the speed of sound, the near
// tolerances, the axis pan's scales, and the default model (full level within half a unit).
constexpr float kLengthFactor = 0.25f;
constexpr int32_t kPropagationSpeed = 340;
constexpr float kNearTolerance = 0.001f;
constexpr float kAxisDistanceScale = 2.0f;
constexpr float kPanScale = 128.0f;
constexpr float kPanCentre = 64.0f;
constexpr float kFullLevelDistance = 0.5f;
constexpr int32_t kLevelFloor = -0x600000;
constexpr int32_t kLastStep = 127;

// floor(|a| * |b| / 65536) modulo 2^32, with the product's sign.
int32_t FixedMul(int32_t a, int32_t b) {
  const uint64_t ma = a < 0 ? 0u - uint32_t(a) : uint32_t(a), mb = b < 0 ? 0u - uint32_t(b) : uint32_t(b);
  const uint32_t kept = uint32_t((ma * mb) >> 16);
  return (a < 0) != (b < 0) ? int32_t(0u - kept) : int32_t(kept);
}

// The length without a square root: the larger of two components plus a quarter of the smaller,
// twice, each step fused as the game's.
float ApproxLength(const float v[3]) {
  const float x = std::fabs(v[0]), y = std::fabs(v[1]), z = std::fabs(v[2]);
  const float m = std::fma(kLengthFactor, std::fmin(x, y), std::fmax(x, y));
  return std::fma(kLengthFactor, std::fmin(m, z), std::fmax(m, z));
}

float Dot(const float a[3], const float b[3]) { return std::fma(a[0], b[0], std::fma(a[2], b[2], a[1] * b[1])); }

bool Near(float value) { return -kNearTolerance <= value && value <= kNearTolerance; }

struct PlainWork {
  std::vector<PlainParams> params = std::vector<PlainParams>(kVoices);
  std::vector<PlainSlot> slots = std::vector<PlainSlot>(kVoices);
  std::vector<PlainOutput> outputs = std::vector<PlainOutput>(kVoices);
  // A host copy of the image's level tables: 16.16 levels by the ratio of the unit distance to
  // the voice's.
  int32_t rows[kSoundLevelRows][kSoundLevelSteps] = {};
  int32_t multipliers[kSoundLevelRows] = {}, offsets[kSoundLevelRows] = {}, bounds[kSoundLevelRows] = {};
  int32_t multiplier_above = 0, offset_above = 0;

  void Build() {
    for (uint32_t i = 0; i < kVoices; ++i) {
      const Voice v = VoiceAt(i);
      params[i] = PlainParams{v.pitch, v.level, 64, {}, {}};
      std::copy(std::begin(v.position), std::end(v.position), params[i].position);
      std::copy(std::begin(v.velocity), std::end(v.velocity), params[i].velocity);
    }
    const SoundLevelTables& t = *g_sound_level_tables;
    for (uint32_t r = 0; r < kSoundLevelRows; ++r) {
      for (uint32_t s = 0; s < kSoundLevelSteps; ++s) rows[r][s] = t.rows[r][s];
      multipliers[r] = t.multipliers[r];
      offsets[r] = t.offsets[r];
      bounds[r] = t.bounds[r];
    }
    multiplier_above = t.multiplier_above;
    offset_above = t.offset_above;
  }

  int32_t Step(uint32_t row, int32_t g) const {
    return int32_t(uint32_t(FixedMul(multipliers[row], g)) + uint32_t(offsets[row])) >> 16;
  }
  int32_t RowLevel(uint32_t row, int32_t g) const {
    return rows[row][std::clamp(Step(row, g), 0, kLastStep)];
  }
  // The level of the unit distance over the distance's 16.16 units, by the tables. The voices'
  // distances keep every conversion in range, so plain truncations do for the saturating ones.
  int32_t DistanceLevel(float distance) const {
    if (distance < kFullLevelDistance) return 0;
    const int32_t units = int32_t(distance * 65536.0f);
    const int32_t g = int32_t(65536.0f * (65536.0f / float(units)));
    if (g > bounds[3]) {
      if (Step(3, g) > kLastStep) return int32_t(uint32_t(FixedMul(multiplier_above, g)) + uint32_t(offset_above));
      return RowLevel(3, g);
    }
    uint32_t row = 0;
    if (g > bounds[0]) {
      row = 1;
      while (row < 3 && bounds[row] < g) ++row;
    }
    return RowLevel(row, g);
  }

  void UpdateAll() {
    for (uint32_t i = 0; i < kVoices; ++i) {
      const PlainParams& p = params[i];
      PlainSlot& slot = slots[i];
      slot.words[0] = p.pitch;
      slot.words[1] = p.level;
      slot.words[2] = p.pan;
      std::copy(std::begin(p.position), std::end(p.position), slot.position);
      std::copy(std::begin(p.velocity), std::end(p.velocity), slot.velocity);
      float from_listener[3], to_listener[3];
      for (int k = 0; k < 3; ++k) {
        from_listener[k] = slot.position[k] - kListenerPosition[k];
        to_listener[k] = kListenerPosition[k] - slot.position[k];
      }
      const float distance = ApproxLength(from_listener);
      // Along the right axis, 0 to 128.
      uint8_t pan = 64;
      const float along = Dot(from_listener, kListenerRight), span = distance * kAxisDistanceScale;
      if (!Near(span)) {
        if (along <= -distance) {
          pan = 0;
        } else if (along >= distance) {
          pan = 128;
        } else {
          pan = uint8_t(int32_t(std::clamp(kPanCentre + along * kPanScale / span, 0.0f, kPanScale)));
        }
      }
      // The listener's and the voice's speeds toward each other against the speed of sound.
      float doppler = 1.0f;
      if (!Near(distance)) {
        const float reach = distance * float(kPropagationSpeed);
        const float heard = Dot(kListenerVelocity, to_listener), sent = Dot(slot.velocity, to_listener);
        if (heard < reach && sent < reach) doppler = (reach - heard) / (reach - sent);
      }
      const int64_t level = int64_t(slot.words[1]) + DistanceLevel(distance);
      outputs[i].pitch = FixedMul(slot.words[0], int32_t(doppler * 65536.0f));
      outputs[i].level = int32_t(std::clamp<int64_t>(level, kLevelFloor, INT32_MAX));
      outputs[i].pan = pan;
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
    // The start-up initialiser of the title's constants: the level tables, the default distance
    // model, the speed of sound and the pan's scales, which the empty image lacks.
    SoundImageConstantsStaticInit();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    const uint32_t config = Zeroed(16, "the configuration");
    // The device's output thread takes lock B once a pass, every 10 ms, beside the measured work.
    SoundOutputDeviceTablesInit();
    if (SoundMgrOutputStart(config) != 1) program.Fail("the manager did not start");
    SoundListenerListInit();
    const uint32_t description = Zeroed(48, "the listener description");
    for (uint32_t k = 0; k < 3; ++k) {
      GuestRef<be<float>>(description + 4 * k) = kListenerPosition[k];
      GuestRef<be<float>>(description + 12 + 4 * k) = kListenerVelocity[k];
      GuestRef<be<float>>(description + 24 + 4 * k) = kListenerFront[k];
      GuestRef<be<float>>(description + 36 + 4 * k) = kListenerRight[k];
    }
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
      const Voice v = VoiceAt(i);
      p.pitch = v.pitch;
      p.level = v.level;
      p.pan = 64;
      for (uint32_t k = 0; k < 3; ++k) {
        p.position[k] = v.position[k];
        p.velocity[k] = v.velocity[k];
      }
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

// Every voice's pitch, level and pan from one pass of each side, counted where they differ; both
// follow the same float and fixed-point steps, so they must agree to the bit. The voices must also
// be heard apart, or a set-up that leaves every voice alike would pass.
void CheckSameOutputs() {
  Setup& s = Shared();
  UpdateAll();
  s.plain.UpdateAll();
  uint64_t differing = 0;
  std::set<int32_t> pitches, levels, pans;
  for (uint32_t i = 0; i < kVoices; ++i) {
    const SoundVoiceOutput& o = GuestRef<SoundVoiceOutput>(s.outputs + i * uint32_t(sizeof(SoundVoiceOutput)));
    const PlainOutput& plain = s.plain.outputs[i];
    const int32_t pan = int32_t(uint32_t(o.position) >> 24);
    differing += (int32_t(o.pitch) != plain.pitch) + (int32_t(o.level) != plain.level) + (pan != plain.pan);
    pitches.insert(o.pitch);
    levels.insert(o.level);
    pans.insert(pan);
  }
  orvix::bench::RequireSameResult("sound playback params bench", "the voices' pitches, levels and pans", differing);
  if (pitches.size() < kVoices / 4 || levels.size() < kVoices / 4 || pans.size() < kVoices / 8) {
    std::fprintf(stderr,
                 "sound playback params bench: the voices are heard alike (%zu pitches, %zu levels, %zu pans)\n",
                 pitches.size(), levels.size(), pans.size());
    std::exit(1);
  }
}

void Prepare() {
  static const bool checked = (CheckSameOutputs(), true);
  (void)checked;
}
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, UpdateAll, kVoices>)->Name("SoundPlaybackSetParamsAndOutput256");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, PlainAll, kVoices>)->Name("PlainParamsAndOutput256");

void Report() {
  Prepare();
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
