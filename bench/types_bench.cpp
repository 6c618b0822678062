// The class factory against the bare allocation, initialisation and release of the same sizes,
// and the field-by-field definition text reader against one host pass over the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "support/ratio.h"
#include "game/core/heap.h"
#include "game/core/heap_allocator.h"
#include "game/types/class_bindings.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/definition_environment.h"
#include "tests/support/guest_text_stream.h"

namespace {

using namespace tarn;
using namespace tarn::types;

test::DefinitionEnvironment& Environment() {
  static test::DefinitionEnvironment environment;
  return environment;
}

void CreateAndDeleteEveryClass() {
  uint32_t objects[kClassCount];
  for (uint32_t id = 0; id < kClassCount; ++id) objects[id] = CreateObjectByType(0, id);
  for (uint32_t object : objects) VirtualDelete(object);
}

void AllocateClearAndFreeTheSameSizes() {
  uint32_t blocks[kClassCount];
  for (uint32_t id = 0; id < kClassCount; ++id) {
    core::HeapLockScope lock;
    blocks[id] = core::HeapNew(BindingOf(id).size);
    orvix::console::GuestMemset(blocks[id], 0, BindingOf(id).size);
  }
  for (uint32_t block : blocks) {
    core::HeapLockScope lock;
    core::HeapFree(block);
  }
}

// Twenty fields for three objects: five floats and five texts, nine floats, one integer.
std::string DefinitionText() {
  std::string text = "// a definition\n";
  for (int i = 1; i <= 5; ++i) text += "\tValue" + std::to_string(i) + " = " + std::to_string(i * 0.25) + "\n";
  for (int i = 1; i <= 5; ++i) text += "\tText" + std::to_string(i) + " = text_number_" + std::to_string(i) + "\n";
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c) text += "\tM" + std::to_string(r) + std::to_string(c) + " = " + std::to_string(r - c) + "\n";
  }
  text += "\tIndex = 12\n";
  return text;
}

struct TextObjects {
  uint32_t stream = 0;
  uint32_t reader = 0;
  uint32_t objects[3] = {};
  TextObjects() {
    Environment();
    stream = test::NewTextStream(DefinitionText(), 0x10000);
    reader = core::NewLocked(sizeof(DefinitionReader));
    orvix::console::GuestMemset(reader, 0, sizeof(DefinitionReader));
    core::GuestRef<DefinitionReader>(reader).stream = stream;
    objects[0] = CreateObjectByType(0, 73);
    objects[1] = CreateObjectByType(0, 89);
    objects[2] = CreateObjectByType(0, 29);
  }
  void Read() {
    for (uint32_t object : objects) CallSlot<uint32_t>(object, kSlotReadFieldsText, reader);
  }
};

TextObjects& Objects() {
  static TextObjects objects;
  return objects;
}

// One pass over the text: lines without blanks, split at the delimiter, into a map.
size_t HostPass(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::string line;
  for (char c : text + "\n") {
    if (c == '\n' || c == '\r') {
      const size_t comment = line.find("//");
      if (comment != std::string::npos) line.resize(comment);
      const size_t split = line.find('=');
      if (!line.empty()) fields[line.substr(0, split)] = split == std::string::npos ? "" : line.substr(split + 1);
      line.clear();
    } else if (c != ' ' && c != '\t') {
      line += c;
    }
  }
  return fields.size();
}

void BM_FactoryCreateDelete(benchmark::State& state) {
  Environment();
  for (auto _ : state) CreateAndDeleteEveryClass();
  state.SetItemsProcessed(state.iterations() * kClassCount);
}
BENCHMARK(BM_FactoryCreateDelete)->Unit(benchmark::kMicrosecond);

void BM_AllocateClearFree(benchmark::State& state) {
  Environment();
  for (auto _ : state) AllocateClearAndFreeTheSameSizes();
  state.SetItemsProcessed(state.iterations() * kClassCount);
}
BENCHMARK(BM_AllocateClearFree)->Unit(benchmark::kMicrosecond);

void BM_ReadTwentyFieldsFromText(benchmark::State& state) {
  TextObjects& objects = Objects();
  for (auto _ : state) objects.Read();
}
BENCHMARK(BM_ReadTwentyFieldsFromText)->Unit(benchmark::kMicrosecond);

void BM_HostPassOverTheText(benchmark::State& state) {
  const std::string text = DefinitionText();
  for (auto _ : state) benchmark::DoNotOptimize(HostPass(text));
}
BENCHMARK(BM_HostPassOverTheText)->Unit(benchmark::kMicrosecond);

void ReportRatios() {
  Environment();
  const double factory = orvix::bench::SecondsPerCall(CreateAndDeleteEveryClass, 200, 3);
  const double bare = orvix::bench::SecondsPerCall(AllocateClearAndFreeTheSameSizes, 200, 3);
  std::printf("factory: 103 objects made and deleted %.1f us, bare allocation, clear and free %.1f us, ratio %.1f\n",
              factory * 1e6, bare * 1e6, factory / bare);
  TextObjects& objects = Objects();
  const std::string text = DefinitionText();
  const double reader = orvix::bench::SecondsPerCall([&] { objects.Read(); }, 50, 3);
  const double host = orvix::bench::SecondsPerCall([&] { benchmark::DoNotOptimize(HostPass(text)); }, 50, 3);
  std::printf("definition text: 20 fields read %.1f us, one host pass %.1f us, ratio %.0f (a rescan per field)\n",
              reader * 1e6, host * 1e6, reader / host);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
