// The sound stream against plain read() of the same file: the stream takes the whole file through
// its ring, fed by the file slots' overlapped reads of 640 KiB, handing out 64 KiB per service
// call; read() takes it in 64 KiB calls into a host buffer. And the engine's red-black tree walk
// and the handle map's search against std::map's find on the same keys. The file lies in shared
// memory where there is some, read once before timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <algorithm>
#include <random>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_stream.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/runtime/runtime.h"
#include "support/pattern_file.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::sound {
namespace {

// Times three pairs of equal jobs: taking one file whole through the sound stream or read(), and
// looking up one shuffled key list in two guest trees and their std::map twins. A single Setup,
// built on first use, writes the file, starts the file layer and fills the four containers from
// the same keys, so both sides of a pair work on the same data. Each benchmark function repeats
// one pass of a job. Report first checks that the finds agree, then times the same passes in
// alternation and holds the ratios against bounds.
constexpr uint32_t kFileBytes = 64u << 20;
constexpr uint32_t kPieceBytes = 64u << 10;
// Counts the draws, not the distinct keys: BuildTree skips a repeated draw, so the item rates
// below use probes.size() instead.
constexpr uint32_t kTreeKeys = 4096;

// The order of the members matters: program is constructed first and destroyed last, so it
// outlives the runtime. The uint32_t members are guest addresses, plain numbers that own nothing.
struct Setup {
  test::GuestProgram program{"sound stream bench", test::GuestProgram::kDefaultStackSize,
                             test::GuestProgram::Kernel::kStarted};
  std::filesystem::path folder;
  std::unique_ptr<orvix::Runtime> runtime;
  uint32_t name = 0;
  uint32_t out = 0;
  uint32_t handed = 0;
  uint32_t header = 0;
  std::map<uint32_t, uint32_t> host_map;
  uint32_t handle_map = 0;  // a SoundMapObject holding the probes as handles
  std::map<int32_t, uint32_t> host_handles;
  std::vector<uint32_t> probes;

  Setup() {
    folder = bench::BenchFolderMake("tarn-sound-bench");
    if (folder.empty()) program.Fail("no folder for the stream file");
    // The file must have its full length, since both readers abort unless they count exactly
    // kFileBytes.
    if (!bench::PatternFileWrite(folder / "stream.bin", kFileBytes)) program.Fail("the stream file cannot be written whole");
    runtime = std::make_unique<orvix::Runtime>(folder, folder, folder, folder, folder);
    if (SoundFileSystemStart(kSoundAsyncChunkBytes / 2) != 1) program.Fail("the file layer did not start");
    name = orvix::console::GuestMalloc(32);
    out = orvix::console::GuestMalloc(kPieceBytes);
    handed = orvix::console::GuestMalloc(4);
    if (name == 0 || out == 0 || handed == 0) std::abort();
    const char text[] = "game:\\stream.bin";
    // sizeof counts the terminating zero too, so 17 bytes go into the 32-byte block and the guest
    // name ends properly.
    for (uint32_t i = 0; i < sizeof(text); ++i) core::GuestRef<uint8_t>(name + i) = uint8_t(text[i]);
    BuildTree();
  }
  // This body runs before the members are destroyed, so the folder goes while the runtime still
  // exists.
  ~Setup() { std::filesystem::remove_all(folder); }

  // The same keys in the engine's tree (as a container links them) and in a std::map.
  void BuildTree() {
    header = SoundHeapAlloc(sizeof(SoundTreeHeader));
    SoundTreeHeaderInit(header);
    // A fixed seed gives the same keys, and so the same tree, on each run.
    std::mt19937 random(155);
    for (uint32_t n = 0; n < kTreeKeys; ++n) {
      const uint32_t key = random();
      // The std::map also filters duplicates: a key it already holds gets no tree node and no
      // second probe, which keeps both containers equal in size.
      if (!host_map.emplace(key, n).second) continue;
      probes.push_back(key);
      SoundTreeHeader& h = core::GuestRef<SoundTreeHeader>(header);
      uint32_t parent = header;
      bool left = true;
      // Goes down to the free place for the key, keeping the last node passed and the side taken.
      // With 50 at the root and 30 on its left, key 40 goes left, then right, and ends with parent
      // 30 and left false.
      for (uint32_t at = h.root; at != 0;) {
        parent = at;
        left = key < core::GuestRef<SoundMapNode>(at).key;
        at = left ? uint32_t(core::GuestRef<SoundTreeNode>(at).left) : uint32_t(core::GuestRef<SoundTreeNode>(at).right);
      }
      const uint32_t node = SoundHeapAlloc(sizeof(SoundMapNode));
      core::GuestRef<SoundMapNode>(node).key = key;
      // In an empty tree the descent does not run and the parent is still the header; that case is
      // linked as a left child.
      SoundTreeLink(header, parent, node, parent == header || left);
    }
    // Lookups in insertion order would follow the order in which the nodes were allocated;
    // shuffling breaks that link.
    std::shuffle(probes.begin(), probes.end(), random);
    handle_map = SoundHeapAlloc(sizeof(SoundMapObject));
    const uint32_t handles = handle_map + uint32_t(offsetof(SoundMapObject, header));
    SoundTreeHeaderInit(handles);
    const uint32_t word = orvix::console::GuestMalloc(4);
    for (const uint32_t key : probes) {
      // One guest word carries each key in turn, because the call takes the key's address. The
      // cast to signed is one to one, so distinct keys stay distinct, but the order changes:
      // 0xFFFFFFFF becomes -1 and sorts before 0.
      core::GuestRef<orvix::be<int32_t>>(word) = int32_t(key);
      // Keeps the returned element address, which CheckSameFinds later compares with the one it
      // works out from the found node.
      host_handles.emplace(int32_t(key), SoundHandleMapFindOrAdd(handles, word));
    }
  }
};

// The static is built on the first call, so each benchmark calls this ahead of its timed loop.
Setup& Shared() {
  static Setup setup;
  return setup;
}

// The whole file taken through the stream's ring.
void StreamThroughRing(Setup& s) {
  const uint32_t stream = SoundStreamOpen(s.name, kSoundStreamDefaultBuffering);
  if (stream == kSoundNoStream || SoundStreamRequestRead(stream, 0, kFileBytes) != 1) std::abort();
  uint64_t got = 0;
  // Starting from "not yet" makes the loop run at least once; it ends when the last piece is
  // handed over.
  for (uint32_t result = kSoundStreamNotYet; result != kSoundStreamHandedLast;) {
    // The file layer is serviced before the stream on each turn, so reads can move forward while
    // the stream has nothing to hand out.
    SoundAsyncFileService();
    result = SoundStreamService(stream, kPieceBytes, s.out, s.handed);
    // Neither result is the one the loop waits for, so without this check the loop could spin for
    // good.
    if (result == kSoundStreamEnded || result == kSoundStreamRingTooSmall) std::abort();
    // Added after each service call, even one that says "not yet", so such a call has to leave 0
    // here or the total comes out too high. Full pieces add up as 1,024 times 65,536 bytes.
    got += uint32_t(core::GuestRef<orvix::be<uint32_t>>(s.handed));
  }
  if (got != kFileBytes) std::abort();
  SoundStreamClose(stream);
}

void PlainRead(Setup& s, std::vector<uint8_t>& buffer) {
  // Opened anew on each pass, as the stream is, so both sides pay for opening and closing.
  const int fd = ::open((s.folder / "stream.bin").c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  uint64_t got = 0;
  // Ends on 0 at the end of the file and on -1 for an error; the total checked below tells the two
  // apart.
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) got += uint64_t(n);
  ::close(fd);
  if (got != kFileBytes) std::abort();
  benchmark::DoNotOptimize(buffer.data());
}

void SoundTreeFindAll(Setup& s) {
  for (const uint32_t key : s.probes) {
    uint32_t at = core::GuestRef<SoundTreeHeader>(s.header).root;
    // Stops at the equal key or at 0, the mark of a missing child. CheckSameFinds repeats this
    // walk, so a change here belongs there too.
    while (at != 0 && core::GuestRef<SoundMapNode>(at).key != key) {
      at = key < core::GuestRef<SoundMapNode>(at).key ? uint32_t(core::GuestRef<SoundTreeNode>(at).left)
                                                        : uint32_t(core::GuestRef<SoundTreeNode>(at).right);
    }
    benchmark::DoNotOptimize(at);
  }
}

void StdMapFindAll(Setup& s) {
  for (const uint32_t key : s.probes) benchmark::DoNotOptimize(s.host_map.find(key));
}

void HandleMapFindAll(Setup& s) {
  const uint32_t header = s.handle_map + uint32_t(offsetof(SoundMapObject, header));
  for (const uint32_t key : s.probes) benchmark::DoNotOptimize(SoundTreeFindInt(header, int32_t(key)));
}

void StdMapFindHandlesAll(Setup& s) {
  for (const uint32_t key : s.probes) benchmark::DoNotOptimize(s.host_handles.find(int32_t(key)));
}

void BM_StreamThroughRing(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) StreamThroughRing(s);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
// Real time includes waiting for reads, which this thread's CPU time would leave out.
BENCHMARK(BM_StreamThroughRing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRead(benchmark::State& state) {
  Setup& s = Shared();
  // Allocated once outside the loop, so the passes time the reads and not the allocation.
  std::vector<uint8_t> buffer(kPieceBytes);
  for (auto _ : state) PlainRead(s, buffer);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoundTreeFind(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) SoundTreeFindAll(s);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.probes.size()));
}
BENCHMARK(BM_SoundTreeFind);

void BM_StdMapFind(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) StdMapFindAll(s);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.probes.size()));
}
BENCHMARK(BM_StdMapFind);

// The handle map's search and std::map's find over the same signed handles.
void BM_HandleMapFind(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) HandleMapFindAll(s);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.probes.size()));
}
BENCHMARK(BM_HandleMapFind);

void BM_StdMapFindHandles(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) StdMapFindHandlesAll(s);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.probes.size()));
}
BENCHMARK(BM_StdMapFindHandles);

// Both sides of each find row answer every probe alike: the tree's node holds the key std::map
// holds, and the handle map's node holds the element std::map recorded for the handle.
void CheckSameFinds(Setup& s) {
  uint64_t tree = 0, handles = 0;
  const uint32_t handle_header = s.handle_map + uint32_t(offsetof(SoundMapObject, header));
  for (const uint32_t key : s.probes) {
    uint32_t at = core::GuestRef<SoundTreeHeader>(s.header).root;
    while (at != 0 && core::GuestRef<SoundMapNode>(at).key != key) {
      at = key < core::GuestRef<SoundMapNode>(at).key ? uint32_t(core::GuestRef<SoundTreeNode>(at).left)
                                                        : uint32_t(core::GuestRef<SoundTreeNode>(at).right);
    }
    // Counts a probe that one side finds and the other does not. The keys need no comparison, as
    // the walk stops at a node only when its key is equal.
    tree += (at != 0) != (s.host_map.find(key) != s.host_map.end()) ? 1 : 0;
    const auto host = s.host_handles.find(int32_t(key));
    const uint32_t node = SoundTreeFindInt(handle_header, int32_t(key));
    const uint32_t element = node + uint32_t(offsetof(SoundHandleMapNode, entry));
    // A miss in the handle map comes back as the header itself, not 0. The tests run in order, so
    // host->second is read only once the std::map entry is known to exist.
    handles += host == s.host_handles.end() || node == handle_header || element != host->second ? 1 : 0;
  }
  orvix::bench::RequireSameResult("sound stream bench", "the tree's finds", tree);
  orvix::bench::RequireSameResult("sound stream bench", "the handle map's finds", handles);
}

void Report() {
  Setup& s = Shared();
  // Checked before timing, so that no ratio is reported for finds that disagree.
  CheckSameFinds(s);
  std::vector<uint8_t> buffer(kPieceBytes);
  // Each pair in alternated rounds: two 64 MiB streams a round, finds in rounds of about a millisecond.
  const orvix::bench::PerCallMedians streams = orvix::bench::AlternatedSecondsPerCall(
      [&] { StreamThroughRing(s); }, 2, [&] { PlainRead(s, buffer); }, 2, 7);
  const orvix::bench::PerCallMedians trees =
      orvix::bench::AlternatedSecondsPerCall([&] { SoundTreeFindAll(s); }, 20, [&] { StdMapFindAll(s); }, 20);
  const orvix::bench::PerCallMedians handle_finds = orvix::bench::AlternatedSecondsPerCall(
      [&] { HandleMapFindAll(s); }, 20, [&] { StdMapFindHandlesAll(s); }, 20);
  const double stream = streams.first, read = streams.second, tree = trees.first, map = trees.second;
  const double handles = handle_finds.first, map_handles = handle_finds.second;
  using orvix::bench::Goal;
  using orvix::bench::ReportBound;
  using orvix::bench::ReportGoal;
  // regression bounds: no goal was set
  ReportBound("sound stream of 64 MiB through its ring, time over plain read()", stream / read, Goal::kAtMost,
              4.3);
  // Both times cover one pass over the same probes, so the list's length cancels out: 200 us
  // against 100 us gives 2.0, inside the bound of 2.3.
  ReportBound("sound tree find of 4,096 keys, time over std::map find", tree / map, Goal::kAtMost, 2.3);
  ReportBound("sound handle map find of 4,096 handles, time over std::map find", handles / map_handles,
              Goal::kAtMost, 3.3);
}

}  // namespace
}  // namespace tarn::sound


int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::sound::Report); }
