// Loading a binary interface document of one screen with 500 elements of two keys each through the
// system base's LoadDocument (reader, stream and the document's objects made, then the document
// unloaded again), against memcpy of the document's bytes. Both sides timed in one run, so that the
// ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvix/registration/guest_function.h"
#include "support/ratio.h"
#include "tests/game/ui/fuzz/interface_document_input.h"
#include "tests/support/data_archive_environment.h"
#include "tools/interface_document/interface_document_writer.h"

namespace tarn::test {
TARN_GUEST_FUNCTION(TestObjectDelete);
TARN_GUEST_FUNCTION(TestFileDelete);
TARN_GUEST_FUNCTION(TestFileOpen);
TARN_GUEST_FUNCTION(TestFileClose);
TARN_GUEST_FUNCTION(TestFileRead);
TARN_GUEST_FUNCTION(TestCreateFile);
TARN_GUEST_FUNCTION(TestPageDelete);
TARN_GUEST_FUNCTION(TestPageAccept);
TARN_GUEST_FUNCTION(TestPageChanged);
TARN_GUEST_FUNCTION(TestCreateExtra);
TARN_GUEST_FUNCTION(TestResourceDelete);
TARN_GUEST_FUNCTION(TestResourceLoad);
TARN_GUEST_FUNCTION(TestResourceReadRecord);
TARN_GUEST_FUNCTION(TestCreateResource);
// The values go in by position, so their order has to follow that of DocumentRoutines; each
// routine also has its TARN_GUEST_FUNCTION line above.
DocumentRoutines RegisteredDocumentRoutines() {
  return {TARN_GUEST_ADDRESS(TestObjectDelete),  TARN_GUEST_ADDRESS(TestFileDelete),
          TARN_GUEST_ADDRESS(TestFileOpen),      TARN_GUEST_ADDRESS(TestFileClose),
          TARN_GUEST_ADDRESS(TestFileRead),      TARN_GUEST_ADDRESS(TestCreateFile),
          TARN_GUEST_ADDRESS(TestPageDelete),    TARN_GUEST_ADDRESS(TestPageAccept),
          TARN_GUEST_ADDRESS(TestPageChanged),   TARN_GUEST_ADDRESS(TestCreateExtra),
          TARN_GUEST_ADDRESS(TestResourceDelete), TARN_GUEST_ADDRESS(TestResourceLoad),
          TARN_GUEST_ADDRESS(TestResourceReadRecord), TARN_GUEST_ADDRESS(TestCreateResource)};
}
}  // namespace tarn::test

namespace {

using namespace tarn;

// The benchmark's name and the bound's label spell 500 out as text, and the bound of 4800 belongs
// to this size, so they change with it.
constexpr uint32_t kElements = 500;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "interface document bench: %s\n", what);
  std::abort();
}

struct Setup {
  test::DataArchiveEnvironment env;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> copy;
  // A pointer, so that the world can be made in the constructor's body, after DocumentStaticInit;
  // a member held by value would be built before the body runs.
  test::DocumentWorld* world = nullptr;

  Setup() {
    test::DocumentStaticInit();
    world = new test::DocumentWorld(test::RegisteredDocumentRoutines());
    bytes = tools::WriteDocument(tools::ManyElementsDocument(kElements));
    // Sized once here, so that the timed Memcpy allocates nothing.
    copy.resize(bytes.size());
    // This name is the folder and the file name that LoadAndUnload passes to Load, joined; they
    // have to change together.
    test::DocumentFileSet("bench/doc", bytes);
    // One pass before any timing ends the run early if the document does not load, and takes
    // first-use costs out of the measured calls.
    LoadAndUnload();
  }
  // Unloading in the same call keeps documents from piling up over the iterations. A result of 0
  // aborts, so that a failed load is not timed as a fast one.
  void LoadAndUnload() {
    const uint32_t document = world->Load("bench/", "doc");
    if (document == 0) Fail("the document did not load");
    world->Unload(document);
  }
  void Memcpy() {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  // Not deleted, so the world and the document's bytes stay until the process ends.
  static Setup* setup = new Setup();
  return *setup;
}

void BM_LoadDocument500(benchmark::State& state) {
  // Fetched ahead of the loop, so that the first call's setup is not timed.
  Setup& s = Shared();
  for (auto _ : state) s.LoadAndUnload();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}
BENCHMARK(BM_LoadDocument500)->Unit(benchmark::kMicrosecond);

void BM_MemcpyDocumentBytes(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Memcpy();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}
BENCHMARK(BM_MemcpyDocumentBytes);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.LoadAndUnload(); }, 2, [&] { s.Memcpy(); }, 5400);
  // Both are seconds per call, so the unequal counts of 2 and 5400 do not skew the ratio; rounds
  // of equal length would put a load at 2700 copies, under the bound of 4800.
  const double load = timed.first, copy = timed.second;
  std::printf("loading a %u-element document (%zu bytes) and unloading it: %.0f us; memcpy of its bytes: %.3f us; "
              "load over memcpy %.0f\n",
              kElements, s.bytes.size(), load * 1e6, copy * 1e6, load / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("interface: 500-element document load and unload / memcpy of its bytes", load / copy,
                            orvix::bench::Goal::kAtMost, 4800.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
