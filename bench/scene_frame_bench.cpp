// One frame of the frame scene through RenderScene (its 18 draws) against the same library calls
// made plainly: the frame's calls as recorded at set-up (states, sampler states, constant shadow
// writes and blocks, shaders, streams, indices, declarations, textures, the clear and the draws,
// with copies of every block they name) made again one after the other, without the frame's walks,
// sorts, light gathering and pass lookups. A stand-in GPU empties the ring at once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/renderer.h"
#include "game/scene/map_rects.h"
#include "game/scene/scene_frame.h"
#include "game/scene/scene_renderer.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pm4.h"
#include "support/ratio.h"
#include "support/recorded_library_calls.h"
#include "tests/support/scene_frame_fixture.h"

#include "support/scene_draw_device.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
using core::GuestRef;

struct Setup : bench::SceneDrawDevice {
  std::vector<bench::LibraryCall> calls;  // the frame's, recorded after a frame of its own
  uint64_t frame_draws = 0;

  Setup() : SceneDrawDevice("scene frame bench", kMapRectDeclaration + 1) {
    *render::g_renderer = renderer;
    // The map's panel binds the game's declaration of its vertices, as the renderer's set-up makes it.
    const uint32_t panel_elements = SceneElementListsAddress() +
                                    kMapRectDeclaration * uint32_t(sizeof(SceneElementLists::lists[0]));
    orvix::be<uint32_t>& panel = GuestRef<orvix::be<uint32_t>>(
        GuestRef<render::DeviceRecord>(record).vertex_declarations + 4 * kMapRectDeclaration);
    console::GpuVertexDeclarationRelease(panel);
    panel = console::GpuCreateVertexDeclaration(panel_elements);
    if (panel == 0) Fail("no declaration of the panel's vertices");
    test::FrameSceneBuilder::Build(renderer);
    Frame();  // the first frame sets up what later ones keep
    const uint64_t before = console::GpuDrawsSent();
    calls = bench::RecordLibraryCalls([this] { Frame(); });
    frame_draws = console::GpuDrawsSent() - before;
    if (frame_draws == 0) Fail("the frame drew nothing");
  }
  void Frame() { RenderScene(0, 0, kMainLoopSceneFlags); }
  void PlainFrame() const { bench::MakeLibraryCalls(calls); }

  // The ring words one call of side writes, after an untimed call of its own (the library writes
  // only the registers that changed), with the values that count up through a run (the fences',
  // and the data ring's addresses of user vertices) replaced by their order of first appearance,
  // and without the filler packets the library puts at the ring's end when a packet would wrap:
  // where the ring wraps depends on how many calls the timed loops made before.
  template <typename Side>
  std::vector<uint32_t> RingWordsOf(Side&& side) const {
    namespace xenos = orvix::graphics::xenos;
    side();
    const uint32_t from = console::GpuRingWriteIndex(device);
    side();
    const uint32_t to = console::GpuRingWriteIndex(device);
    std::vector<uint32_t> words;
    for (uint32_t i = from; i != to; i = (i + 1) % kRingWords) words.push_back(ring.At(i));
    std::map<uint32_t, uint32_t> fences, data_addresses;
    auto in_order = [](std::map<uint32_t, uint32_t>& seen, uint32_t& word) {
      word = seen.try_emplace(word, uint32_t(seen.size())).first->second;
    };
    const uint32_t data_first = data_block & xenos::MemoryAddressWord::kAddressMask;
    std::vector<bool> filler(words.size(), false);
    ring.ForEachPacket(from, to, [&](uint32_t header, uint32_t at) {
      const uint32_t offset = (at + kRingWords - from) % kRingWords;  // of the header in words
      if (xenos::PacketHeader{header}.type == xenos::PacketType::kType2) filler[offset] = true;
      if (xenos::PacketHeader{header}.type != xenos::PacketType::kType3) return;
      const uint32_t opcode = xenos::PacketType3Header{header}.opcode;
      if (opcode == xenos::PM4_EVENT_WRITE_SHD) in_order(fences, words[offset + 3]);
      if (opcode != xenos::PM4_SET_CONSTANT ||
          xenos::SetConstantWord{words[offset + 1]}.type != uint32_t(xenos::ConstantType::kFetch)) {
        return;
      }
      const uint32_t address = xenos::MemoryAddressWord{words[offset + 2]}.address();
      if (address >= data_first && address - data_first < kRingBytes) in_order(data_addresses, words[offset + 2]);
    });
    std::vector<uint32_t> packets;
    for (size_t i = 0; i < words.size(); ++i) {
      if (!filler[i]) packets.push_back(words[i]);
    }
    return packets;
  }
};

Setup& Shared() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  return *setup;
}

void BM_SceneFrame(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Frame();
}
BENCHMARK(BM_SceneFrame);

void BM_TheFrameWrittenPlainly(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.PlainFrame();
}
BENCHMARK(BM_TheFrameWrittenPlainly);

// Words of two lists that differ, a missing word counting as one; the first such word to stderr.
uint64_t WordsDiffering(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  uint64_t differing = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  bool shown = false;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!shown) std::fprintf(stderr, "ring word %zu: the frame's %#010x, the plain calls' %#010x\n", i, a[i], b[i]);
    shown = true;
    ++differing;
  }
  return differing;
}

// The frame adds its walks, sorts, light gathering, pass lookups and state saves to the same
// library calls: at most three times their time.
constexpr double kGoal = 3;

void ReportRatio() {
  Setup& s = Shared();
  uint64_t draws = console::GpuDrawsSent();
  const std::vector<uint32_t> frame_words = s.RingWordsOf([&] { s.Frame(); });
  const uint64_t frame_draws = (console::GpuDrawsSent() - draws) / 2;
  draws = console::GpuDrawsSent();
  const std::vector<uint32_t> plain_words = s.RingWordsOf([&] { s.PlainFrame(); });
  const uint64_t plain_draws = (console::GpuDrawsSent() - draws) / 2;
  std::printf("\na frame: %llu draws, %zu ring words; its %zu library calls made plainly: %llu draws, %zu ring words\n",
              (unsigned long long)frame_draws, frame_words.size(), s.calls.size(), (unsigned long long)plain_draws,
              plain_words.size());
  orvix::bench::RequireSameResult("scene frame bench", "the draws of a frame and of its calls made plainly",
                                  (frame_draws != s.frame_draws) + (plain_draws != frame_draws));
  orvix::bench::RequireSameResult("scene frame bench", "the ring words of a frame and of its calls made plainly",
                                  WordsDiffering(frame_words, plain_words));
  const auto t = orvix::bench::TimeAlternated([&] { s.Frame(); }, [&] { s.PlainFrame(); }, 201);
  orvix::bench::PrintAgainstFloor("a scene frame", t.first_median, frame_draws, "draw", "its calls made plainly",
                                  t.second_median);
  orvix::bench::ReportGoal("scene frame (18 draws) / the same library calls written plainly",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kGoal);
}

}  // namespace
}  // namespace tarn::scene

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::scene::ReportRatio); }
