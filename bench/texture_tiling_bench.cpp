// Tiling a 1280 x 720 level through the graphics library (the game's upload of a tiled level)
// against copying the same bytes with memcpy, for 32-bit texels and for 64-bit ones.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"
#include "support/ratio.h"

namespace {

namespace console = orvix::console;

// Each texel size gets one level, made on first use and kept: a tiled texture locked for writing,
// and a linear staging copy filled with a pattern. Tiling and memcpy both read that staging copy
// and write to the same locked bits, so the two times differ by the work and not by the memory
// touched. Any library call that fails while making or tiling a level aborts the run.
constexpr uint32_t kWidth = 1280, kHeight = 720;

struct Level {
  uint32_t description = 0, staging = 0, bits = 0, bytes = 0;
};

struct Setup {
  orvix::memory::Memory memory;
  uint32_t scratch = 0;

  Setup() {
    if (!memory.Initialize()) std::abort();
    scratch = console::GuestPhysicalAlloc(0x10000, 0xFFFFFFFF, 0, 0);
    if (scratch == 0) std::abort();
  }

  // A tiled level of the format code, its description, a filled linear copy and its locked bits.
  Level Make(uint32_t code, uint32_t slot) {
    Level l;
    const uint32_t texture = console::GpuCreateTexture(kWidth, kHeight, 1, 1, 0, code, 0, 3);
    const uint32_t surface = texture ? console::GpuTextureGetSurfaceLevel(texture, 0) : 0;
    // Each slot is 0x100 bytes of the scratch block, with the description at its start and the
    // locked rectangle 0x80 further on: slot 1 uses 0x100 and 0x180. Slots must differ between
    // levels, since tiling reads the description again on every call.
    l.description = scratch + slot * 0x100;
    // A texture that was not created also leaves the surface at 0, so this one test covers both.
    if (surface == 0 || console::GpuSurfaceDescribe(surface, l.description) != console::kGpuOk) std::abort();
    const auto& d = *memory.At<console::GpuSurfaceDescription>(l.description);
    l.bytes = d.pitch * d.height;
    l.staging = console::GuestPhysicalAlloc(d.size * 4, 0xFFFFFFFF, 0, 0);
    if (l.staging == 0) std::abort();
    uint8_t* linear = memory.TranslateVirtual(l.staging);
    // The pattern repeats every 256 bytes and moves on by one every 512: byte 0 is 0 and byte 512
    // is 3,585, stored as 1.
    for (uint32_t i = 0; i < l.bytes; ++i) linear[i] = uint8_t(i * 7 + (i >> 9));
    const uint32_t locked = scratch + slot * 0x100 + 0x80;
    if (console::GpuTextureLockRect(texture, 0, locked, 0, 0) != console::kGpuOk) std::abort();
    l.bits = memory.At<console::GpuLockedRect>(locked)->bits;
    return l;
  }
};

// The setup is never deleted, so the guest addresses held in the levels stay good until the
// process ends.
Setup& Library() {
  static Setup* setup = new Setup;
  return *setup;
}

const Level& LevelOf(int bytes_per_texel) {
  // Both levels are made by the first call, whichever size it asks for.
  static const Level argb = Library().Make(0x18280186, 1);  // 8_8_8_8, tiled
  static const Level wide = Library().Make(0x1A20015A, 2);  // 16_16_16_16, tiled
  return bytes_per_texel == 4 ? argb : wide;
}

void TileLevel(int bytes_per_texel) {
  const Level& l = LevelOf(bytes_per_texel);
  // These equal the low six bits of the codes given to Make, 0x06 and 0x1A, and have to change
  // with them.
  const uint32_t format = bytes_per_texel == 4 ? 6 : 26;
  if (console::GpuSurfaceTile(l.description, 0, format, 1, l.bits, l.staging) != console::kGpuOk) std::abort();
}

void CopyLevel(int bytes_per_texel) {
  const Level& l = LevelOf(bytes_per_texel);
  orvix::memory::Memory& memory = Library().memory;
  std::memcpy(memory.TranslateVirtual(l.bits), memory.TranslateVirtual(l.staging), l.bytes);
}

void BM_TileA1280x720Level(benchmark::State& state) {
  // Fetching the level here keeps its making out of the timed loop.
  const Level& l = LevelOf(int(state.range(0)));
  for (auto _ : state) {
    TileLevel(int(state.range(0)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * l.bytes);
}
BENCHMARK(BM_TileA1280x720Level)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheLevel(benchmark::State& state) {
  const Level& l = LevelOf(int(state.range(0)));
  for (auto _ : state) {
    CopyLevel(int(state.range(0)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * l.bytes);
}
BENCHMARK(BM_MemcpyOfTheLevel)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void Report() {
  // Indexed like the loop: the first bound is for 4-byte texels, the second for 8-byte ones.
  constexpr double kGoals[2] = {17.5, 18.0};
  for (int i = 0; i < 2; ++i) {
    const int bytes_per_texel = i == 0 ? 4 : 8;
    // Rounds of milliseconds, each side's first call untimed: after the other side has run, it finds the caches cold.
    const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedLongRounds(
        [&] { TileLevel(bytes_per_texel); }, [&] { CopyLevel(bytes_per_texel); }, 31, orvix::bench::Caches::kWarmed);
    const double tile = timed.first, copy = timed.second;
    char path[96];
    std::snprintf(path, sizeof(path), "tiling a 1280x720 level of %d-bit texels, time over a memcpy of its bytes",
                  bytes_per_texel * 8);
    // regression bound: no goal was set
    orvix::bench::ReportBound(path, tile / copy, orvix::bench::Goal::kAtMost, kGoals[i]);
    orvix::bench::PrintSpreads("tiling and memcpy", timed);
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
