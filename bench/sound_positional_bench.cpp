// The positional layer's per-frame update with 64 emitters (16 free, 48 attached to them through
// three further listeners) and 4 listeners, each turned its own way, each voice alive: the sorts
// and walks, the game's callbacks, the listeners' axes and inverses and the relative placement;
// against the same update written plainly over host records (the same sorts, the same vectors
// asked of the same routines, each later listener's inverse and product, each attached emitter's
// relative position and velocity), whose emitters and listeners are checked against the game's
// before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_start.h"
#include "orvix/registration/guest_function.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/guest_program.h"
#include "tests/support/sound_silence_node.h"

namespace tarn::sound {

// The vectors the game's callbacks give, shared by the guest callbacks and the plain update.
std::array<float, 3> BenchVector(uint32_t first) { return {float(first & 0xFF), 1.0f, float((first >> 8) & 0xFF)}; }
// Each listener faces its own way about the vertical, so that its inverse is not the identity.
std::array<float, 3> BenchFront(uint32_t first) {
  const float angle = float((first >> 4) & 7) * 0.7f;
  return {std::sin(angle), 0.0f, std::cos(angle)};
}

void StoreBenchVector(uint32_t out, const std::array<float, 3>& value) {
  auto& v = core::GuestRef<orvix::be<float>[3]>(out);
  for (int c = 0; c < 3; ++c) v[c] = value[c];
}
void PositionalBenchVector(uint32_t first, uint32_t out) { StoreBenchVector(out, BenchVector(first)); }
void PositionalBenchFront(uint32_t first, uint32_t out) { StoreBenchVector(out, BenchFront(first)); }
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

using Vec = std::array<float, 3>;

struct HostListener {
  uint32_t address = 0;  // the callbacks' first argument
  Vec position{}, velocity{}, front{}, top{}, side{};
  std::array<float, 9> derived{};
};
struct HostEmitter {
  uint32_t user = 0, use_count = 0;
  int32_t reference = -1;  // index of the emitter it was made under, -1 for a free one
  uint32_t listener = 0;   // index into the listeners
  Vec position{}, velocity{};
};
struct HostVoice {
  uint32_t children = 0;
  bool alive = true;
};

// x1 * y1 + (z1 * z2 + y1 * y2), the fused order the game's placement uses.
float Dot(const Vec& a, const Vec& b) { return std::fma(a[0], b[0], std::fma(a[2], b[2], a[1] * b[1])); }
Vec Minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The positional update as a plain loop over host records.
struct PlainPositional {
  std::vector<HostVoice> voices;
  std::vector<HostEmitter> emitters;
  std::vector<HostListener> listeners;  // the first is the primary one
  std::vector<uint32_t> order;
  float length_factor = 0;

  float InverseLength(const Vec& v) const {
    const float x = std::fabs(v[0]), y = std::fabs(v[1]), z = std::fabs(v[2]);
    const float m = std::fma(length_factor, std::fmin(x, y), std::fmax(x, y));
    const float length = std::fma(length_factor, std::fmin(m, z), std::fmax(m, z));
    return length > 0.0f && std::isfinite(length) ? 1.0f / length : 0.0f;
  }

  template <typename Key>
  void SortedWalk(size_t n, Key key) {
    order.resize(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  }

  // Gauss-Jordan with partial pivoting; a singular matrix leaves the identity.
  static std::array<float, 9> Inverse(std::array<float, 9> m) {
    std::array<float, 9> inv{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int c = 0; c < 3; ++c) {
      int pivot = c;
      for (int r = c + 1; r < 3; ++r)
        if (std::fabs(m[3 * r + c]) > std::fabs(m[3 * pivot + c])) pivot = r;
      if (m[3 * pivot + c] == 0.0f) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
      for (int k = 0; k < 3; ++k) {
        std::swap(m[3 * c + k], m[3 * pivot + k]);
        std::swap(inv[3 * c + k], inv[3 * pivot + k]);
      }
      const float scale = 1.0f / m[3 * c + c];
      for (int k = 0; k < 3; ++k) {
        m[3 * c + k] *= scale;
        inv[3 * c + k] *= scale;
      }
      for (int r = 0; r < 3; ++r) {
        if (r == c) continue;
        const float f = m[3 * r + c];
        for (int k = 0; k < 3; ++k) {
          m[3 * r + k] -= f * m[3 * c + k];
          inv[3 * r + k] -= f * inv[3 * c + k];
        }
      }
    }
    return inv;
  }

  void Update() {
    SortedWalk(voices.size(), [&](uint32_t v) { return voices[v].children; });
    uint32_t alive = 0;
    for (const uint32_t v : order) alive += voices[v].alive || voices[v].children != 0 ? 1 : 0;
    benchmark::DoNotOptimize(alive);
    SortedWalk(emitters.size(), [&](uint32_t e) { return emitters[e].use_count; });
    for (const uint32_t e : order) {
      HostEmitter& m = emitters[e];
      if (m.reference >= 0) continue;
      m.position = BenchVector(m.user);
      m.velocity = BenchVector(m.user);
    }
    const HostListener& p = listeners[0];
    for (HostListener& l : listeners) {
      l.position = BenchVector(l.address);
      l.velocity = BenchVector(l.address);
      l.front = BenchFront(l.address);
      l.top = {0.0f, 1.0f, 0.0f};
      const Vec& t = l.top;
      const Vec& f = l.front;
      l.side = {std::fma(t[1], f[2], -(t[2] * f[1])), std::fma(f[0], t[2], -(f[2] * t[0])),
                std::fma(t[0], f[1], -(t[1] * f[0]))};
      for (int c = 0; c < 3; ++c) {
        l.derived[c] = l.top[c];
        l.derived[3 + c] = l.side[c];
        l.derived[6 + c] = l.front[c];
      }
      if (&l == &p) continue;
      const std::array<float, 9> inverse = Inverse(l.derived);
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          float sum = 0.0f;
          for (int k = 0; k < 3; ++k) sum += p.derived[3 * i + k] * inverse[3 * k + j];
          l.derived[3 * i + j] = sum;
        }
      }
    }
    for (const uint32_t e : order) {
      HostEmitter& m = emitters[e];
      if (m.reference < 0) continue;
      const HostEmitter& r = emitters[uint32_t(m.reference)];
      const HostListener& l = listeners[m.listener];
      if (&l == &p) {
        m.position = r.position;
        m.velocity = r.velocity;
        continue;
      }
      const Vec q = Minus(r.position, l.position);
      for (int n = 0; n < 3; ++n) {
        m.position[n] = Dot(q, {l.derived[3 * n], l.derived[3 * n + 1], l.derived[3 * n + 2]}) + p.position[n];
      }
      const Vec d = Minus(l.position, r.position);
      const Vec f = Minus(p.position, r.position);
      const float a = InverseLength(d), b = InverseLength(f);
      const float s = std::fma(a, Dot(r.velocity, d), a * Dot(l.velocity, d));
      const float k = -(std::fma(b, Dot(p.velocity, f), -s) * b);
      m.velocity = {k * f[0], k * f[1], k * f[2]};
    }
    benchmark::DoNotOptimize(emitters.data());
  }
};

struct Setup {
  tarn::test::GuestProgram program{"sound positional bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  PlainPositional plain;

  Setup() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    *g_sound_instance_id_counter = 1;
    SoundInstanceSlotsReset();  // each voice takes an instance slot
    // The voices are the manager's sounds of a long silence.
    SoundOutputDeviceTablesInit();
    g_sound_engine_manager->record = SoundEngineManager{};
    if (SoundMgrStart(orvix::bench::GuestZeroed(program, 16, "the configuration")) != 1) program.Fail("the manager did not start");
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
    GuestRef<be<uint32_t>>(action + 8) = tarn::test::SoundSilenceNode();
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
    // One update settles the lists' order; the plain update's records are read after it.
    SoundPositionalUpdate();
    ReadPlain();
  }

  void ReadPlain() {
    const SoundPositionalBlock& b = *g_sound_positional;
    auto addresses = [](const SoundPlatformArray& a) {
      std::vector<uint32_t> out;
      for (uint32_t at = a.first; at < a.last; at += 4) out.push_back(GuestRef<be<uint32_t>>(at));
      return out;
    };
    const std::vector<uint32_t> listeners = addresses(b.listeners), emitters = addresses(b.emitters);
    auto index_of = [this](const std::vector<uint32_t>& list, uint32_t address) {
      const auto at = std::find(list.begin(), list.end(), address);
      if (at == list.end()) program.Fail("an emitter names a record that is not listed");
      return uint32_t(at - list.begin());
    };
    for (const uint32_t l : listeners) plain.listeners.push_back({l, {}, {}, {}, {}, {}, {}});
    for (const uint32_t e : emitters) {
      const SoundEmitter& m = GuestRef<SoundEmitter>(e);
      HostEmitter h;
      h.user = m.user;
      h.use_count = m.use_count;
      if (m.reference != 0) {
        h.reference = int32_t(index_of(emitters, m.reference));
        h.listener = index_of(listeners, m.listener);
      }
      plain.emitters.push_back(h);
    }
    for (const uint32_t v : addresses(b.voices)) plain.voices.push_back({GuestRef<SoundEmitterVoice>(v).children, true});
    plain.length_factor = *g_sound_length_factor;
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void UpdateAll() {
  Shared();
  SoundPositionalUpdate();
}

void PlainAll() { Shared().plain.Update(); }

// Every emitter's position and velocity and every listener's derived rows, both sides after one
// update each.
void CheckSamePlacement() {
  Setup& s = Shared();
  UpdateAll();
  PlainAll();
  const SoundPositionalBlock& b = *g_sound_positional;
  double largest = 0;
  auto compare = [&largest](const be<float>* guest, const float* host, int n) {
    for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(double(guest[i]) - double(host[i])));
  };
  for (uint32_t i = 0; i < s.plain.emitters.size(); ++i) {
    const SoundEmitter& m = GuestRef<SoundEmitter>(GuestRef<be<uint32_t>>(b.emitters.first + 4 * i));
    compare(m.position, s.plain.emitters[i].position.data(), 3);
    compare(m.velocity, s.plain.emitters[i].velocity.data(), 3);
  }
  for (uint32_t i = 0; i < s.plain.listeners.size(); ++i) {
    compare(GuestRef<SoundEngineListener>(GuestRef<be<uint32_t>>(b.listeners.first + 4 * i)).derived,
            s.plain.listeners[i].derived.data(), 9);
  }
  // Positions up to a few hundred units, through an inverse: a few float roundings apart.
  orvix::bench::RequireAgreement("sound positional bench", "the emitters and listeners", largest, 1e-3);
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, UpdateAll, kEmitters>)->Name("SoundPositionalUpdate64x4");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, PlainAll, kEmitters>)->Name("PlainPositionalUpdate64x4");

void Report() {
  // The set-up first: a run whose filter leaves out both benchmarks has no guest memory before it.
  Shared();
  const SoundPlatformArray& emitters = g_sound_positional->emitters;
  if ((emitters.last - emitters.first) / 4 != kEmitters) Shared().program.Fail("the emitters did not stay");
  CheckSamePlacement();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(UpdateAll, 50, PlainAll, 1000);
  orvix::bench::PrintAgainstFloor("SoundPositionalUpdate, 64 emitters and 4 listeners", t.first, kEmitters, "emitter",
                                  "the same update written plainly", t.second);
  // The game's update calls its vectors through the guest call path (six a listener, two a free
  // emitter) and keeps its records in guest memory under its lock; held to eight times the plain
  // update, which makes the same calls directly on host records.
  orvix::bench::ReportGoal("SoundPositionalUpdate 64 x 4 / the same update written plainly", t.first / t.second,
                           orvix::bench::Goal::kAtMost, 8.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
