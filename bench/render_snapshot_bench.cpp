// One frame's render snapshot of a world with 2,000 lights in its list 3, each reaching two of 200
// render objects: the lights' and the render objects' records, the lights' reached arrays, the
// record index and the world copy with its copied lists, against a memcpy of the same bytes into
// the same page: the snapshot's own work over moving its bytes. Both sides are timed in one run
// and their ratio printed. Each frame starts as the present job leaves it: handles of none.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/app/hud_passes.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/render_snapshot.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_object.h"
#include "orvix/console/graphics.h"
#include "orvix/console/thread_local_storage.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using Bits = objects::ObjectTypeBits;
using orvix::be;

constexpr uint32_t kLights = 2000;
constexpr uint32_t kCasters = 200;
constexpr uint32_t kReached = 2;
// Must be at least kLights, the longer of the two lists, as FillList doesn't check its entries
// against it.
constexpr uint32_t kListCapacity = 2048;
constexpr uint32_t kObjectListCapacity = 4096;  // every object gets a record
// The cursor value that stands for offset zero: Frame rewinds to it, and the arena carries it as
// its generation.
constexpr uint32_t kTag = 0x00500000;
// One byte more than the largest offset the mask can hold, so every masked offset falls inside the
// page.
constexpr uint32_t kPageBytes = render::kArenaOffsetMask + 1;

uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }

// Declaration order matters: program comes first because the initializers of arena and world
// already allocate from the game heap.
struct Setup {
  test::GuestProgram program{"render snapshot bench"};
  uint32_t arena = Zeroed(sizeof(render::FrameArena));
  uint32_t world = Zeroed(sizeof(app::WorldRecord));
  std::vector<uint32_t> objects;
  uint32_t bytes = 0;  // what one frame writes
  // Filler of the same length as a snapshot, which Copy moves into the page.
  std::vector<uint8_t> source;

  Setup() {
    if (arena == 0 || world == 0) program.Fail("no heap for the arena and the world");
    render::FrameArena& a = core::GuestRef<render::FrameArena>(arena);
    a.page = orvix::console::GuestPhysicalAlloc(kPageBytes, 0xFFFFFFFF, 0, 4);
    a.generation = kTag;
    a.object_list = {0, kObjectListCapacity, Zeroed(4 * kObjectListCapacity)};
    // The slot has to be allocated before KeTlsSetValue below can mark this thread through it.
    a.thread_slot = orvix::console::KeTlsAlloc();
    if (a.page == 0 || a.object_list.data == 0) program.Fail("no room for the arena");
    *render::g_render_frame_arena = arena;
    orvix::console::KeTlsSetValue(a.thread_slot, 1);  // as the snapshot job runs

    // Casters come before the lights, whose reached lists store the casters' addresses.
    std::vector<uint32_t> casters;
    for (uint32_t i = 0; i < kCasters; ++i) {
      casters.push_back(NewObject(Bits::kPlaced | Bits::kFullTransform | Bits::kRenderObject | Bits::kBoundsBox));
    }
    std::vector<uint32_t> lights;
    for (uint32_t i = 0; i < kLights; ++i) {
      const uint32_t object = NewObject(Bits::kPlaced | Bits::kLoadedRecord | Bits::kExtension);
      const uint32_t light = Zeroed(sizeof(render::LoadedRecord));
      render::LoadedRecord& r = core::GuestRef<render::LoadedRecord>(light);
      r.slot = render::kNoRecordSlot;
      r.flags = render::LightFlags::kOwnsLists;
      // Two parallel lists: entry k of the first holds a caster's render object, entry k of the
      // second the caster itself. Both are created full, with count equal to capacity, and filled
      // in the loop below.
      r.first_list = {Zeroed(4 * kReached), kReached, kReached};
      r.second_list = {Zeroed(4 * kReached), kReached, kReached};
      for (uint32_t k = 0; k < kReached; ++k) {
        // Neighbouring lights share a caster and the index wraps: light 0 reaches casters 0 and 1,
        // light 199 reaches 199 and 0. Over 2,000 lights each caster is reached 20 times.
        const uint32_t caster = casters[(i + k) % kCasters];
        core::GuestRef<be<uint32_t>>(r.first_list.data + 4 * k) = core::GuestRef<objects::GameObject>(caster).render;
        core::GuestRef<be<uint32_t>>(r.second_list.data + 4 * k) = caster;
      }
      // The record hangs off the object's extension, which exists because kExtension was among the
      // type bits given to NewObject.
      core::GuestRef<objects::ObjectExtension>(core::GuestRef<objects::GameObject>(object).ext).loaded_record = light;
      lights.push_back(object);
    }
    app::WorldRecord& w = core::GuestRef<app::WorldRecord>(world);
    FillList(w.kind_lists[app::kKindListLights], lights);
    FillList(w.kind_lists[app::kKindListRenderNodes], casters);
    w.lighting.colour = Zeroed(sizeof(app::WorldColourRecord));
    // The pass list has its storage but no entries.
    w.hud_passes = {Zeroed(app::kWorldHudPassCapacity * sizeof(app::HudPassEntry)),
                    uint16_t(app::kWorldHudPassCapacity), 0};
    // A trial frame, run once everything is linked, to learn how many bytes a snapshot takes.
    // Later frames start from the same state, so its size stands for them all.
    Frame();
    if (*render::g_world_copy_reference == render::kNoArenaHandle) program.Fail("the snapshot did not fit");
    // Masking the cursor leaves the offset reached from the start of the page, which is the byte
    // count because Frame rewinds to offset zero.
    bytes = a.cursor & render::kArenaOffsetMask;
    // The value of the filler is irrelevant to a memcpy; writing it also touches the source's
    // memory before any timing.
    source.assign(bytes, 0x5A);
  }
  // Besides filling the world's list, it appends the entries to objects, so that Frame can reset
  // their handles. An object put in two lists would be reset twice, which does no harm.
  void FillList(app::WorldListRecord& list, const std::vector<uint32_t>& entries) {
    list.data = Zeroed(4 * kListCapacity);
    list.capacity = kListCapacity;
    list.count = uint32_t(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) core::GuestRef<be<uint32_t>>(list.data + 4 * i) = entries[i];
    objects.insert(objects.end(), entries.begin(), entries.end());
  }
  // The type bits decide which optional parts are allocated, so the type word and the pointers
  // agree. Every object gets a transform, whatever its type.
  uint32_t NewObject(uint32_t type) {
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
    o.type = type;
    o.transform = Zeroed(sizeof(math::Matrix44));
    o.arena_handle = render::kNoArenaHandle;
    if (type & Bits::kBoundsBox) o.bounds = Zeroed(sizeof(objects::ObjectBounds));
    if (type & Bits::kRenderObject) o.render = Zeroed(sizeof(render::RenderObject));
    if (type & Bits::kExtension) o.ext = Zeroed(sizeof(objects::ObjectExtension));
    if (object == 0 || o.transform == 0) program.Fail("no heap for the objects");
    return object;
  }
  // Everything a build leaves behind in the arena and the objects is reset first. Without the
  // rewind, successive frames would move on through the page until it was full; without the handle
  // reset, objects would still carry handles from the previous frame. The resets over 2,200
  // objects count in the frame's time.
  void Frame() {
    render::FrameArena& a = core::GuestRef<render::FrameArena>(arena);
    a.cursor = kTag;
    a.object_list.count = 0;
    for (const uint32_t object : objects) core::GuestRef<objects::GameObject>(object).arena_handle = render::kNoArenaHandle;
    characters::RenderSnapshotBuild(world);
    benchmark::ClobberMemory();
  }
  // Overwrites the last snapshot from the start of the page. Frame can follow at once, as it
  // rewinds and builds anew.
  void Copy() {
    const render::FrameArena& a = core::GuestRef<render::FrameArena>(arena);
    // The arena keeps a guest address, which has to be turned into a host pointer for memcpy.
    uint8_t* page = program.memory().At<uint8_t>(a.page);
    std::memcpy(page, source.data(), bytes);
    benchmark::ClobberMemory();
  }
};

// Built on the first call and then shared, so both sides work on the same arena page and world.
Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_RenderSnapshotFrame(benchmark::State& state) {
  for (auto _ : state) Shared().Frame();
  // Both benchmarks report the snapshot's byte count per iteration, which makes their throughputs
  // directly comparable.
  state.SetBytesProcessed(int64_t(state.iterations()) * Shared().bytes);
}
BENCHMARK(BM_RenderSnapshotFrame);

void BM_SameBytesMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().Copy();
  state.SetBytesProcessed(int64_t(state.iterations()) * Shared().bytes);
}
BENCHMARK(BM_SameBytesMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // Each side its own count of calls for rounds of milliseconds, its first call of a round untimed.
  const auto frame_times =
      orvix::bench::AlternatedLongRounds([&] { s.Frame(); }, [&] { s.Copy(); }, 31, orvix::bench::Caches::kWarmed);
  // First is the frame and second the copy, following the order of the two lambdas; both are in
  // seconds, hence the 1e6 for microseconds.
  const double frame = frame_times.first, copy = frame_times.second;
  std::printf("render snapshot of %u lights (%u bytes): %.1f us; memcpy of its bytes: %.1f us: %.1fx\n", kLights,
              s.bytes, frame * 1e6, copy * 1e6, frame / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("render snapshot of 2,000 lights, time over a memcpy of its bytes", frame / copy,
                            orvix::bench::Goal::kAtMost, 19.0);
  // Takes the same timing result as the ratio, so the spreads describe the very rounds it came
  // from.
  orvix::bench::PrintSpreads("snapshot and memcpy", frame_times);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
