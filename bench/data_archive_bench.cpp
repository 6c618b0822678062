// The data archive reader against plain read() of the same large file: the reader serves the whole
// file as 64 KiB requests (queued in bursts, joined into 4 MiB reads, each landing through the
// console's overlapped read and the chunk marks), read() takes it in 4 MiB calls into a host buffer
// as large as the reader's slot buffers, walked through in turn. The pair is timed on equal terms:
// the file lies in the page cache (in shared memory where there is some, and read whole once before
// timing), both sides' buffers are faulted in by a first pass, and the two sides run alternately
// for several rounds, their medians compared and their spreads printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "support/ratio.h"
#include "bridge/guest_function.h"
#include "game/core/data_archive_reader.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "orvix/console/files.h"
#include "orvix/runtime/runtime.h"
#include "support/pattern_file.h"
#include "tests/support/guest_program.h"

namespace tarn::core {

uint64_t g_bench_bytes_delivered = 0;
uint32_t g_bench_requests_delivered = 0;
// While set, the file as read() gave it, and the delivered bytes that differ from it.
const std::vector<uint8_t>* g_bench_plain_file = nullptr;
uint64_t g_bench_bytes_differing = 0;

void CountArchiveDelivery(uint32_t address, uint32_t offset, uint32_t length, uint32_t user) {
  (void)user;
  if (address == 0) std::abort();
  g_bench_bytes_delivered += length;
  ++g_bench_requests_delivered;
  if (g_bench_plain_file == nullptr) return;
  const uint8_t* delivered = &GuestRef<uint8_t>(address);
  for (uint32_t i = 0; i < length; ++i) {
    const uint64_t at = uint64_t(offset) + i;
    g_bench_bytes_differing += at >= g_bench_plain_file->size() || delivered[i] != (*g_bench_plain_file)[at];
  }
}
TARN_GUEST_FUNCTION(CountArchiveDelivery);

namespace {

constexpr uint32_t kFileBytes = 256u << 20;
constexpr uint32_t kRequestBytes = 64u << 10;
constexpr uint32_t kPlainReadBytes = kArchiveJoinSpan;
// As much host memory as the reader's slots cover with their longest reads.
constexpr size_t kPlainBufferBytes = size_t(kArchiveSlotCount) * kPlainReadBytes;
constexpr int kRounds = 15;

struct Setup {
  tarn::test::GuestProgram program{"data archive bench"};
  std::filesystem::path folder;
  std::unique_ptr<orvix::Runtime> runtime;
  uint32_t reader = 0;

  Setup() {
    folder = bench::BenchFolderMake("tarn-archive-bench");
    if (folder.empty()) program.Fail("no folder for the archive file");
    if (!bench::PatternFileWrite(folder / "bench.arc", kFileBytes)) {
      std::filesystem::remove_all(folder);
      program.Fail("the archive file cannot be written whole");
    }
    runtime = std::make_unique<orvix::Runtime>(folder, folder, folder, folder, folder);

    uint32_t name = 0;
    {
      HeapLockScope lock;
      reader = HeapNew(sizeof(ArchiveReader));
      name = HeapNew(64);
    }
    if (reader == 0 || name == 0) std::abort();
    ArchiveReader& r = *program.memory().At<ArchiveReader>(reader);
    for (ArchiveSlot& s : r.slots) {
      s.file_handle = 0;
      s.state = kArchiveSlotEmpty;
      s.lock = 0;
    }
    PagePoolInit(reader + uint32_t(offsetof(ArchiveReader, page_pool)));
    ArchiveReaderInit(reader);
    *g_archive_reader = reader;
    if (ArchiveCallbackRegister(reader, TARN_GUEST_ADDRESS(CountArchiveDelivery)) != 0) std::abort();
    std::snprintf(program.memory().At<char>(name), 64, "game:\\bench.arc");
    r.file_handle = orvix::console::GuestCreateFile(
        name, orvix::console::kGenericRead, orvix::console::kFileShareRead, 0, orvix::console::kOpenExisting,
        orvix::console::kFileFlagOverlapped | orvix::console::kFileFlagNoBuffering, 0);
    if (r.file_handle == orvix::console::kInvalidHandleValue) std::abort();
  }
  ~Setup() {
    orvix::console::GuestCloseHandle(program.memory().At<ArchiveReader>(reader)->file_handle);
    std::filesystem::remove_all(folder);
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// The whole file through the reader, from an empty cache, the requests queued in bursts as the
// registries queue them while the reads run.
void ReadThroughReader() {
  ArchiveCancelAll();
  ArchiveReader& r = *Shared().program.memory().At<ArchiveReader>(Shared().reader);
  r.read_position = kArchiveUnit;  // the pivot at the file's start
  g_bench_bytes_delivered = 0;
  g_bench_requests_delivered = 0;
  constexpr uint32_t kRequests = kFileBytes / kRequestBytes;
  constexpr uint32_t kBurst = 256;
  uint32_t queued = 0;
  while (g_bench_requests_delivered < kRequests) {
    if (queued < kRequests && queued - g_bench_requests_delivered < 4 * kBurst) {
      for (uint32_t k = 0; k < kBurst && queued < kRequests; ++k, ++queued) {
        ArchiveRequest(queued * kRequestBytes, kRequestBytes, queued, 0);
      }
    }
    ArchiveReadEntry();
    ArchivePoll();
  }
  if (g_bench_bytes_delivered != kFileBytes) std::abort();
}

// The whole file by read(), each call into the next 4 MiB of buffer.
void ReadPlainly(std::vector<uint8_t>& buffer) {
  const int fd = ::open((Shared().folder / "bench.arc").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  uint64_t total = 0;
  size_t at = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data() + at, kPlainReadBytes);
    if (got <= 0) break;
    total += uint64_t(got);
    at = at + kPlainReadBytes < buffer.size() ? at + kPlainReadBytes : 0;
  }
  ::close(fd);
  if (total != kFileBytes) std::abort();
}

// The plain side's buffer, faulted in.
std::vector<uint8_t> PlainBuffer() { return std::vector<uint8_t>(kPlainBufferBytes, 1); }

void BM_ArchiveReaderWholeFile(benchmark::State& state) {
  Shared();
  for (auto _ : state) ReadThroughReader();
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_ArchiveReaderWholeFile)->Unit(benchmark::kMillisecond);

void BM_PlainReadWholeFile(benchmark::State& state) {
  Shared();
  std::vector<uint8_t> buffer = PlainBuffer();
  for (auto _ : state) ReadPlainly(buffer);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_PlainReadWholeFile)->Unit(benchmark::kMillisecond);

// The bytes the reader delivers against the file as read() reads it whole.
uint64_t DifferingBytes() {
  std::vector<uint8_t> file(kFileBytes);
  ReadPlainly(file);
  g_bench_plain_file = &file;
  g_bench_bytes_differing = 0;
  ReadThroughReader();
  g_bench_plain_file = nullptr;
  return g_bench_bytes_differing;
}

void ReportRatio() {
  Shared();
  orvix::bench::RequireSameResult("data archive bench", "bytes delivered against read()'s", DifferingBytes());
  std::vector<uint8_t> buffer = PlainBuffer();
  ReadPlainly(buffer);  // the file in the page cache
  ReadThroughReader();  // the slot buffers' pages committed and faulted in
  const orvix::bench::AlternatedTiming t =
      orvix::bench::TimeAlternated(ReadThroughReader, [&] { ReadPlainly(buffer); }, kRounds);
  const double mib = double(kFileBytes >> 20);
  std::printf("%u MiB as %u KiB requests, median of %d alternated rounds: archive reader %.0f MiB/s (spread %.0f%%), "
              "plain read() %.0f MiB/s (spread %.0f%%), time ratio %.2f\n",
              kFileBytes >> 20, kRequestBytes >> 10, kRounds, mib / t.first_median, 100 * t.first_spread,
              mib / t.second_median, 100 * t.second_spread, t.first_median / t.second_median);
  orvix::bench::ReportGoal("data archive reader, 64 KiB requests, time over plain read()",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, 1.3);
}

}  // namespace
}  // namespace tarn::core

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::core::ReportRatio); }
