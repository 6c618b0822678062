// Fixtures of the game heap's tests: guest memory with the placed globals, HeapLock and the
// GcWorkerLocks set up, a kernel state as the runtime makes one (so that code under test may start
// and wait on guest threads), and a guest thread context on the test's thread (GameHeapTest); and the
// collector harness (CollectorTest): the collector's root callback routed to a host function,
// fixture objects with pointer fields and patterned payloads, and a root array outside the heap.
// Later subsystems reuse CollectorTest for their collector routines through SetRoots.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "orvix/console/heaps.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::test {

class GameHeapTest : public orvix::test::GuestMemoryTest {
 protected:
  // The test thread's guest stack, outside the kernel's range of thread stacks, below the game
  // heap's first region and far from both ends of the placed allocations (which grow up from the
  // bottom and down from the kernel's range): tests commit further stacks at
  // kStackLimit + n * kStackSize, which must land on nobody's pages.
  static constexpr uint32_t kStackLimit = 0x3E000000;
  static_assert(kStackLimit + 64 * 0x40000 <= core::kHeapFirstRegionBase);
  static constexpr uint32_t kStackSize = 0x40000;
  static constexpr uint32_t kThreadId = 0x7000;  // far from the kernel's thread ids, which count from 1

  void SetUp() override {
    kernel_.reset();  // a test that sets up again ends the last kernel while its memory is there
    GuestMemoryTest::SetUp();
    ASSERT_TRUE(bridge::PlaceGuestGlobals(memory()));
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);  // the globals at known addresses
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    CommitOrFail(kStackLimit, kStackSize);
    kernel_ = std::make_unique<orvix::kernel::KernelState>(&memory());
    thread_ = std::make_unique<orvix::runtime::ThreadState>(memory(), kThreadId, kStackLimit, kStackSize);
    orvix::runtime::ThreadState::Bind(thread_.get());
  }
  void TearDown() override {
    kernel_.reset();  // ends the guest threads in their waits while the test's thread is bound
    orvix::runtime::ThreadState::Bind(nullptr);
  }

  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }

  // Reserves every free page of [from, to), as other users of the address space would, until
  // UnblockFreeSpace gives them back.
  void ReserveFreeSpace(uint32_t from, uint32_t to) {
    for (uint64_t at = from; at < to;) {
      const orvix::memory::RegionInfo info = memory().Query(uint32_t(at));
      const uint64_t end = std::min<uint64_t>(at + info.region_size, to);
      if (info.state == orvix::memory::PageState::kFree) {
        ASSERT_TRUE(memory().Reserve(uint32_t(at), uint32_t(end - at))) << std::hex << at;
        blocked_.push_back({uint32_t(at), uint32_t(end - at)});
      }
      at = end;
    }
  }
  void UnblockFreeSpace() {
    for (const auto& [at, size] : blocked_) ASSERT_TRUE(memory().Release(at, size));
    blocked_.clear();
  }

  std::unique_ptr<orvix::kernel::KernelState> kernel_;
  std::unique_ptr<orvix::runtime::ThreadState> thread_;
  std::vector<std::pair<uint32_t, uint32_t>> blocked_;
};

// The fixture objects: {id, field count, fields of {kind, value}} and then patterned bytes.
enum class FieldKind : uint32_t {
  kWord = 0,      // any word; relocated by the visit rule but never followed
  kObject = 1,    // points at an object's payload start; followed
  kInterior = 2,  // may point into the middle of an object; relocated with the interior flag
};

struct FixtureField {
  orvix::be<FieldKind> kind;
  orvix::be<uint32_t> value;
};

struct FixtureObject {
  orvix::be<uint32_t> id;
  orvix::be<uint32_t> field_count;
  FixtureField fields[1];  // field_count of them
};

class CollectorTest : public GameHeapTest {
 protected:
  // The last slot of the synthetic code range: the indirect-call table's fast path, and the slot
  // that a test program's own registrations reach last.
  static constexpr uint32_t kRootsRoutine =
      orvix::ppc::kCodeBase + orvix::ppc::kCodeSize + orvix::runtime::kSyntheticCodeRange - 4;

  void SetUp() override {
    GameHeapTest::SetUp();
    const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                             orvix::ppc::kImageSize, nullptr, 0, nullptr};
    ASSERT_TRUE(table_.Initialize(memory(), image));
    table_.RegisterFunction(kRootsRoutine, &RootsTrampoline);
    *core::g_gc_root_callback = kRootsRoutine;
    Roots() = [this] { MarkRootArray(); };
  }
  void TearDown() override {
    Roots() = nullptr;
    GameHeapTest::TearDown();
  }

  // The table through which guest function pointers are called; a test program registers its
  // routines here.
  orvix::runtime::FunctionTable& function_table() { return table_; }

  // What the collector's root callback runs.
  void SetRoots(std::function<void()> roots) { Roots() = std::move(roots); }

  // A fixture object of at least payload_size bytes with field_count fields of kind kWord (value
  // 0); the bytes after the fields hold a pattern of id. Allocated under HeapLock.
  uint32_t NewObject(uint32_t id, uint32_t payload_size, uint32_t field_count = 0) {
    const uint32_t fields_end = 8 + 8 * field_count;
    if (payload_size < fields_end) payload_size = fields_end;
    const uint32_t object = core::NewLocked(payload_size);
    EXPECT_NE(object, 0u);
    if (object == 0) return 0;
    auto& o = At<FixtureObject>(object);
    o.id = id;
    o.field_count = field_count;
    for (uint32_t i = 0; i < field_count; ++i) o.fields[i] = {FieldKind::kWord, 0};
    const uint32_t usable = UsableBytes(object);
    for (uint32_t i = fields_end; i < usable; ++i) At<uint8_t>(object + i) = PatternByte(id, i);
    return object;
  }
  void SetField(uint32_t object, uint32_t i, FieldKind kind, uint32_t value) {
    At<FixtureObject>(object).fields[i] = {kind, value};
  }
  uint32_t Field(uint32_t object, uint32_t i) { return At<FixtureObject>(object).fields[i].value; }
  uint32_t Id(uint32_t object) { return At<FixtureObject>(object).id; }

  // Whether every pattern byte of the object is as NewObject wrote it.
  bool PatternIntact(uint32_t object) {
    const uint32_t id = Id(object);
    const uint32_t fields_end = 8 + 8 * At<FixtureObject>(object).field_count;
    const uint32_t usable = UsableBytes(object);
    for (uint32_t i = fields_end; i < usable; ++i) {
      if (At<uint8_t>(object + i) != PatternByte(id, i)) return false;
    }
    return true;
  }

  // The bytes of an object's payload that belong to it: its block less the two header words, plus
  // the next block's previous-size word, which an in-use block owns; a directly mapped block ends
  // its run and has no next block.
  uint32_t UsableBytes(uint32_t object) {
    const core::HeapBlock& block = core::Block(core::BlockOfPayload(object));
    return block.size() - core::kHeapPayloadOffset + (block.directly_mapped() ? 0 : 4);
  }

  // The root array: words outside the game heap, each relocated (with its interior flag) and,
  // when it is an object, followed.
  size_t AddRoot(uint32_t value, FieldKind kind = FieldKind::kObject) {
    roots_.push_back({kind, value});
    return roots_.size() - 1;
  }
  uint32_t Root(size_t i) const { return roots_[i].value; }
  void SetRoot(size_t i, uint32_t value) { roots_[i].value = value; }

  // The fixture's mark routine: the visit rule on an object and what its fields reach.
  void Visit(uint32_t object) {
    if (!core::GcVisitObject(object)) return;
    auto& o = At<FixtureObject>(object);
    for (uint32_t i = 0; i < o.field_count; ++i) RelocateAndFollow(o.fields[i]);
  }

  void RelocateAndFollow(FixtureField& field) {
    const FieldKind kind = field.kind;
    const uint32_t value = core::GcRelocateField(field.value, kind == FieldKind::kInterior ? 1 : 0);
    if (kind == FieldKind::kObject && value >= core::kGcPlainNumberLimit) Visit(value);
  }

  void MarkRootArray() {
    // The array lives on the host, outside the game heap; its words go through the same field
    // helper as game code's.
    for (RootWord& root : roots_) {
      FixtureField field{root.kind, root.value};
      RelocateAndFollow(field);
      root.value = field.value;
    }
  }

  static uint8_t PatternByte(uint32_t id, uint32_t i) { return uint8_t(id * 131 + i * 7 + (i >> 8)); }

 private:
  struct RootWord {
    FieldKind kind;
    uint32_t value;
  };

  static std::function<void()>& Roots() {
    static std::function<void()> roots;
    return roots;
  }
  static void RootsTrampoline(PPCContext&, uint8_t*) {
    if (Roots()) Roots()();
  }

  orvix::runtime::FunctionTable table_;
  std::vector<RootWord> roots_;
};

}  // namespace tarn::test
