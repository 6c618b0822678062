#include "tests/support/definition_environment.h"

#include <cstdio>
#include <cstdlib>

#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/types/image_data.h"
#include "tests/support/guest_text_stream.h"

namespace tarn::test {
namespace {

constexpr uint32_t kStackLimit = 0x7E000000;
constexpr uint32_t kStackSize = 0x40000;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "definition environment: %s\n", what);
  std::abort();
}

}  // namespace

DefinitionEnvironment::DefinitionEnvironment() {
  if (!memory_.Initialize()) Fail("no guest memory");
  if (!bridge::PlaceGuestGlobals(memory_)) Fail("the placed globals do not fit");
  core::HeapLockStaticInit();
  core::GcWorkerLocksStaticInit();
  if (!memory_.Commit(kStackLimit, kStackSize)) Fail("no guest stack");
  thread_ = std::make_unique<orvix::runtime::ThreadState>(memory_, 1, kStackLimit, kStackSize);
  orvix::runtime::ThreadState::Bind(thread_.get());
  if (!table_.Initialize(memory_, PPCImageConfig)) Fail("no indirect-call table");
  tarnbrumo_RegisterFunctions(&table_);
  types::DefinitionImageDataInit();
  InstallTextStreamClass();
}

DefinitionEnvironment::~DefinitionEnvironment() { orvix::runtime::ThreadState::Bind(nullptr); }

}  // namespace tarn::test
