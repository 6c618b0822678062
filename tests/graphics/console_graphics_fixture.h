// A console graphics device with its rings on the test GPU, for the library's tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>

#include "orvix/console/graphics.h"
#include "orvix/memory/byte_order.h"
#include "tests/graphics/gpu_test_fixture.h"

namespace orvix::graphics::test {

using console::CommandRingParameters;
using console::GpuDevice;

inline constexpr uint32_t kScratchSize = 0x10000;
inline constexpr std::chrono::seconds kWaitLimit{10};

// Holds the command thread in a closure, so that the GPU reads nothing, until Release (at the
// latest when the hold goes, so that a failed test still lets the GPU shut down). The hold is in
// effect once the constructor returns: the command thread runs queued closures only between
// batches, and a GPU still reading would free ring room the test counts on staying taken.
class GpuHold {
 public:
  explicit GpuHold(CommandProcessor& processor) {
    const auto holding = std::make_shared<std::promise<void>>();
    std::future<void> held = holding->get_future();
    processor.CallInThread([released = released_, holding] {
      holding->set_value();
      released.wait();
    });
    EXPECT_EQ(held.wait_for(kWaitLimit), std::future_status::ready) << "the command thread never took the hold";
  }
  ~GpuHold() { Release(); }
  GpuHold(const GpuHold&) = delete;
  GpuHold& operator=(const GpuHold&) = delete;
  void Release() {
    std::call_once(once_, [this] { release_.set_value(); });
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::once_flag once_;
};

// A device with its ring on the test GPU; scratch is guest memory for the calls' arguments.
class ConsoleGraphicsTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    console::GpuUseGraphicsSystem(graphics_.get());
    scratch_ = console::GuestPhysicalAlloc(kScratchSize, 0xFFFFFFFF, 0, 0);
    ASSERT_NE(scratch_, 0u);
    ASSERT_EQ(console::GpuCreateDevice(0, 1, 0, 1, 0, scratch_), console::kGpuOk);
    device_ = load_be<uint32_t>(memory_->TranslateVirtual(scratch_));
    ASSERT_NE(device_, 0u);
    ConfigureRing(ring_size_);
  }
  void TearDown() override {
    console::GpuSetRingWaitHook(nullptr);
    console::GpuUseGraphicsSystem(nullptr);
    GpuTest::TearDown();
  }

  void ConfigureRing(uint32_t size) {
    ring_ = console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0x404);
    ASSERT_NE(ring_, 0u);
    auto& p = *memory_->At<CommandRingParameters>(scratch_ + kParameters);
    p = {};
    p.primary_size = size;
    p.primary = ring_;
    data_ring_ = console::GuestPhysicalAlloc(data_ring_size_, 0xFFFFFFFF, 0, 0x20000404);
    ASSERT_NE(data_ring_, 0u);
    p.secondary_size = data_ring_size_;
    p.secondary = data_ring_;
    ASSERT_EQ(console::GpuConfigureCommandRing(device_, scratch_ + kParameters), console::kGpuOk);
    configured_index_ = WriteIndex();
  }

  GpuDevice& device() { return *memory_->At<GpuDevice>(device_); }
  uint32_t WriteIndex() { return console::GpuRingWriteIndex(device_); }
  // The write index once the ring was configured: what the ring starts with lies before it.
  uint32_t configured_index_ = 0;

  // Guest floats at scratch + kData for constant calls.
  uint32_t Floats(std::initializer_list<float> values) {
    uint32_t i = 0;
    for (float v : values) store_be<uint32_t>(memory_->TranslateVirtual(scratch_ + kData + i++ * 4), std::bit_cast<uint32_t>(v));
    return scratch_ + kData;
  }

  // Waits until the command processor has drawn count draws in all.
  void WaitForDraws(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (processor().record().draws.size() < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "only " << processor().record().draws.size() << " draws";
      std::this_thread::yield();
    }
    SyncWithCommandThread();
  }

  static constexpr uint32_t kParameters = 0x100;
  static constexpr uint32_t kData = 0x1000;
  uint32_t ring_size_ = 0x40000;
  uint32_t data_ring_size_ = 0x10000;
  uint32_t data_ring_ = 0;
  uint32_t scratch_ = 0;
  uint32_t device_ = 0;
  uint32_t ring_ = 0;
};

}  // namespace orvix::graphics::test
