// Device ranges mapped into guest memory through Memory::AddVirtualMappedRange.
#include <gtest/gtest.h>

#include <vector>

#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::memory {
namespace {

// The low 16 bits are clear, as the mask 0xFFFF0000 demands: the block runs from 0x7FC80000 to
// 0x7FC8FFFF.
constexpr uint32_t kBase = 0x7FC80000;

struct Device {
  std::vector<uint32_t> reads;
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  // Starts non-null, so the later check for null can pass only if a callback has overwritten it.
  void* last_ppc_context = reinterpret_cast<void*>(1);
};

uint32_t Read(void* ppc_context, void* context, uint32_t address) {
  auto* device = static_cast<Device*>(context);
  device->last_ppc_context = ppc_context;
  device->reads.push_back(address);
  // The answer depends on the address, so the loaded value itself shows that the callback got the
  // full guest address and not an offset into the range.
  return address ^ 0xFFFFFFFF;
}

void Write(void* ppc_context, void* context, uint32_t address, uint32_t value) {
  auto* device = static_cast<Device*>(context);
  device->last_ppc_context = ppc_context;
  device->writes.emplace_back(address, value);
}

using MappedRangeTest = test::GuestMemoryTest;

TEST_F(MappedRangeTest, GuestAccessesReachTheCallbacksUntilRemoved) {
  Device device;
  ASSERT_TRUE(memory().AddVirtualMappedRange(kBase, 0xFFFF0000, 0xFFFF, &device, &Read, &Write));
  EXPECT_EQ(ppc::MmioLoad(kBase + 0x10), (kBase + 0x10) ^ 0xFFFFFFFF);
  // The last aligned word of the block, 0x7FC8FFFC, still belongs to the range.
  ppc::MmioStore(kBase + 0xFFFC, 7);
  EXPECT_EQ(device.reads, std::vector<uint32_t>{kBase + 0x10});
  ASSERT_EQ(device.writes.size(), 1u);
  EXPECT_EQ(device.writes[0], std::make_pair(kBase + 0xFFFC, 7u));
  EXPECT_EQ(device.last_ppc_context, nullptr) << "a host thread has no register context";

  memory().RemoveVirtualMappedRange(kBase);
  test::LogCapture log;  // unclaimed accesses are logged
  EXPECT_EQ(ppc::MmioLoad(kBase + 0x10), 0u);
  EXPECT_EQ(device.reads.size(), 1u);
}

TEST_F(MappedRangeTest, MalformedOrOverlappingRangesAreRefused) {
  Device device;
  test::LogCapture log;
  EXPECT_FALSE(memory().AddVirtualMappedRange(kBase + 4, 0xFFFF0000, 0x100, &device, &Read, &Write))
      << "base inside a mask block";
  // The mask leaves 16 bits, or 0x10000 bytes; 0x10001 is one byte too many.
  EXPECT_FALSE(memory().AddVirtualMappedRange(kBase, 0xFFFF0000, 0x10001, &device, &Read, &Write))
      << "larger than the block";
  EXPECT_FALSE(memory().AddVirtualMappedRange(kBase, 0xFFFF0000, 0, &device, &Read, &Write));
  EXPECT_FALSE(memory().AddVirtualMappedRange(kBase, 0xFFFF0000, 0x100, &device, nullptr, &Write));
  ASSERT_TRUE(memory().AddVirtualMappedRange(kBase, 0xFFFF0000, 0x100, &device, &Read, &Write));
  EXPECT_FALSE(memory().AddVirtualMappedRange(kBase, 0xFFFF0000, 0x100, &device, &Read, &Write)) << "taken";
  // Removal by base frees the block, so the call that was just refused as taken succeeds when
  // repeated. The range keeps a pointer to the local device, so the second one is removed as well
  // before the device goes out of scope.
  memory().RemoveVirtualMappedRange(kBase);
  EXPECT_TRUE(memory().AddVirtualMappedRange(kBase, 0xFFFF0000, 0x100, &device, &Read, &Write));
  memory().RemoveVirtualMappedRange(kBase);
}

}  // namespace
}  // namespace orvix::memory
