// One frame's 4,000 object snapshot packets (render objects with a light attachment, plain placed
// objects and lights) written into the frame arena's page, against a memcpy of the same bytes
// into the same page: the packets' own work over moving their bytes. Both sides are timed in one
// run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/objects/object_snapshot.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_object.h"
#include "orvix/console/graphics.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using Bits = objects::ObjectTypeBits;
using orvix::be;

// Builds a scene of 4,000 objects in guest memory once, then times Frame, which rewinds the arena
// and writes a packet for each object, against Copy, which moves as many bytes into the same page.
// The constructor runs one untimed Frame, because the byte count comes from where the arena's
// cursor ends up, and Copy, the throughput figures and the report depend on that count. Both
// benchmarks and the report share one Setup, so they work on the same arena and page.
constexpr uint32_t kPackets = 4000;
constexpr uint32_t kLights = 200;
// Leaves 4,000 - 200 - 800 = 3,000 render objects.
constexpr uint32_t kPlain = 800;  // the rest are render objects
// The cursor starts from this value in each frame and the constructor masks it to get the byte
// count, so none of its bits may lie within kArenaOffsetMask.
constexpr uint32_t kTag = 0x00500000;
constexpr uint32_t kPageBytes = render::kArenaOffsetMask + 1;

uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }

struct Setup {
  // Has to stay the first member: members are initialised in declaration order, and the next one
  // already allocates guest memory.
  test::GuestProgram program{"object snapshot bench"};
  uint32_t arena = Zeroed(sizeof(render::FrameArena));
  std::vector<uint32_t> objects;
  uint32_t bytes = 0;  // what one frame writes
  std::vector<uint8_t> source;

  Setup() {
    if (arena == 0) program.Fail("no heap for the arena");
    render::FrameArena& a = core::GuestRef<render::FrameArena>(arena);
    a.page = orvix::console::GuestPhysicalAlloc(kPageBytes, 0xFFFFFFFF, 0, 4);
    a.generation = kTag;
    a.light_index = {0, render::kFrameArenaLightIndexCapacity, Zeroed(4 * render::kFrameArenaLightIndexCapacity)};
    // Room for one four-byte entry per object, 16,000 bytes in all.
    a.object_list = {0, kPackets, Zeroed(4 * kPackets)};
    if (a.page == 0 || a.light_index.data == 0 || a.object_list.data == 0) program.Fail("no room for the arena");
    *render::g_render_frame_arena = arena;
    std::vector<uint32_t> lights;
    for (uint32_t i = 0; i < kLights; ++i) {
      const uint32_t light = Zeroed(sizeof(render::LoadedRecord));
      core::GuestRef<render::LoadedRecord>(light).slot = uint16_t(i);
      lights.push_back(light);
      const uint32_t object = NewObject(Bits::kPlaced | Bits::kLoadedRecord | Bits::kExtension);
      core::GuestRef<objects::ObjectExtension>(core::GuestRef<objects::GameObject>(object).ext).loaded_record = light;
      objects.push_back(object);
    }
    for (uint32_t i = 0; i < kPlain; ++i) objects.push_back(NewObject(Bits::kPlaced | Bits::kBoundsBox));
    // Runs from 1,000 to 3,999, after the lights and the plain objects.
    for (uint32_t i = kLights + kPlain; i < kPackets; ++i) {
      const uint32_t object = NewObject(Bits::kPlaced | Bits::kFullTransform | Bits::kRenderObject | Bits::kBoundsBox);
      const uint32_t r = core::GuestRef<objects::GameObject>(object).render;
      render::RenderObject& ro = core::GuestRef<render::RenderObject>(r);
      ro.light_count = 1;
      ro.light_capacity = 1;
      ro.lights = Zeroed(sizeof(render::LightLink));
      // Shares the 200 lights out evenly: object 1,000 gets light 0, object 1,199 light 199 and
      // object 1,200 light 0 again, so each light serves 15 objects.
      core::GuestRef<render::LightLink>(ro.lights).light = lights[i % kLights];
      objects.push_back(object);
    }
    // Must come after the last object is added and before the byte count is read, since the count
    // is taken from what this frame wrote.
    Frame();
    bytes = a.cursor & render::kArenaOffsetMask;
    source.assign(bytes, 0x5A);
  }
  // Each type gets a transform, but bounds, render and ext are allocated only for their own bit.
  // Callers may therefore follow render or ext only when they passed that bit, as the loops above
  // do.
  uint32_t NewObject(uint32_t type) {
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
    o.type = type;
    o.transform = Zeroed(sizeof(math::Matrix44));
    if (type & Bits::kBoundsBox) o.bounds = Zeroed(sizeof(objects::ObjectBounds));
    if (type & Bits::kRenderObject) o.render = Zeroed(sizeof(render::RenderObject));
    if (type & Bits::kExtension) o.ext = Zeroed(sizeof(objects::ObjectExtension));
    if (object == 0 || o.transform == 0) program.Fail("no heap for the objects");
    return object;
  }
  // Rewinds the cursor and empties both lists first, so that each call starts from the same arena
  // state. Without this, a call would carry on from where the previous one stopped.
  void Frame() {
    render::FrameArena& a = core::GuestRef<render::FrameArena>(arena);
    a.cursor = kTag;
    a.light_index.count = 0;
    a.object_list.count = 0;
    for (uint32_t object : objects) benchmark::DoNotOptimize(objects::ObjectSnapshotWrite(arena, object));
  }
  // Overwrites the packets in the page, which does no harm because the next Frame writes them
  // again. The clobber keeps the compiler from dropping stores that nothing here reads.
  void Copy() {
    const render::FrameArena& a = core::GuestRef<render::FrameArena>(arena);
    uint8_t* page = program.memory().At<uint8_t>(a.page);
    std::memcpy(page, source.data(), bytes);
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_SnapshotFrame(benchmark::State& state) {
  for (auto _ : state) Shared().Frame();
  state.SetBytesProcessed(int64_t(state.iterations()) * Shared().bytes);
}
BENCHMARK(BM_SnapshotFrame);

void BM_SameBytesMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().Copy();
  state.SetBytesProcessed(int64_t(state.iterations()) * Shared().bytes);
}
BENCHMARK(BM_SameBytesMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Frame(); }, 9, [&] { s.Copy(); }, 100);
  // Seconds per call, so the different call counts, 9 and 100, do not affect the ratio.
  const double frame = timed.first, copy = timed.second;
  std::printf("%u snapshot packets (%u bytes): %.1f us; memcpy of their bytes: %.1f us: %.1fx\n", kPackets, s.bytes,
              frame * 1e6, copy * 1e6, frame / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("object snapshot of 4,000 packets / memcpy of their bytes", frame / copy,
                            orvix::bench::Goal::kAtMost, 19.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
