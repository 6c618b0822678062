// Guest memory with the game's globals placed, the heap's locks, the program's registered
// routines, a kernel state and the test's own guest thread bound: what tests need that call game
// routines which start or wait on guest threads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"

namespace tarn::test {

class GuestKernelTest : public orvix::test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kTestThreadId = 0x7000;  // far from the kernel's thread ids
  static constexpr uint32_t kStackSize = 0x40000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    ASSERT_TRUE(bridge::PlaceGuestGlobals(memory()));
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);  // the globals at known addresses
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                             orvix::ppc::kImageSize, nullptr, 0, nullptr};
    ASSERT_TRUE(table_.Initialize(memory(), image));
    tarnbrumo_RegisterFunctions(&table_);
    kernel_ = std::make_unique<orvix::kernel::KernelState>(&memory());
    const uint32_t stack = kernel_->guest_stacks().Allocate(kStackSize);
    ASSERT_NE(stack, 0u);
    thread_ = std::make_unique<orvix::runtime::ThreadState>(memory(), kTestThreadId, stack, kStackSize);
    orvix::runtime::ThreadState::Bind(thread_.get());
  }
  void TearDown() override {
    kernel_.reset();  // ends the guest threads in their waits
    orvix::runtime::ThreadState::Bind(nullptr);
  }

  orvix::runtime::FunctionTable table_;
  std::unique_ptr<orvix::kernel::KernelState> kernel_;
  std::unique_ptr<orvix::runtime::ThreadState> thread_;
};

}  // namespace tarn::test
