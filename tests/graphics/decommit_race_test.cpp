// A guest thread decommits and recommits the physical pages that command packets read or write
// while the command thread runs them. The GPU goes through its own view of physical memory once
// a range has passed its check, so the race gives at worst stale or zero data, never a fault.
// Each case runs many batches against a real racing thread, then checks that the path still works
// once the racing stops.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orvix/graphics/pm4.h"
#include "orvix/graphics/registers.h"
#include "orvix/thread/global_critical_region.h"
#include "tests/graphics/gpu_test_fixture.h"
#include "tests/support/decommit_racer.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::test {
namespace {

using namespace xenos;
using pm4::Pm4Writer;

constexpr uint32_t kRacedAddress = 0x00400000;  // guest physical, inside the committed range
constexpr uint32_t kRacedWords = memory::kPageSize / 4;
constexpr int kBatches = 300;

class DecommitRaceTest : public GpuTest {
 protected:
  // Stores through the GPU's view, which the racer cannot take away from the test either.
  void StoreBeGpu(uint32_t physical_address, uint32_t value) {
    store_be<uint32_t>(memory_->physical_membase() + physical_address, value);
  }
  void StoreStreamGpu(uint32_t physical_address, const Pm4Writer& stream) {
    for (uint32_t i = 0; i < stream.size_dwords(); ++i) StoreBeGpu(physical_address + 4 * i, stream.words()[i]);
  }
  // Submits batch(i) for kBatches rounds while the raced range is decommitted and recommitted.
  template <typename Batch>
  void Race(uint32_t address, uint32_t size, Batch&& batch) {
    orvix::test::QuietLogging quiet;  // the packets warn of the decommitted range every round
    orvix::test::DecommitRacer racer(*memory_, address, size);
    for (int i = 0; racer.KeepGoing(i, kBatches) && !HasFatalFailure(); ++i) batch(i);
    EXPECT_GT(racer.Stop(), 0u);
  }
};

TEST_F(DecommitRaceTest, MemoryWritesIntoARacedPage) {
  auto mem_write = [&](uint32_t value) {
    std::vector<uint32_t> data{kRacedAddress};
    data.insert(data.end(), kRacedWords, value);
    return Pm4Writer().Type3(PM4_MEM_WRITE, data);
  };
  Race(kRacedAddress, memory::kPageSize, [&](int i) {
    Pm4Writer stream;
    for (int k = 0; k < 3; ++k) stream.Words(mem_write(uint32_t(i)).words());
    Submit(stream);
  });
  Submit(mem_write(0xC0FFEE00));
  for (uint32_t w = 0; w < kRacedWords; w += 97) EXPECT_EQ(load_shared<uint32_t>(Physical(kRacedAddress + 4 * w)), 0xC0FFEE00u);
}

TEST_F(DecommitRaceTest, IndirectBuffersRunFromARacedPage) {
  // Register writes fill the buffer; its last packet counts the runs in a scratch register.
  auto indirect_buffer = [](uint32_t value) {
    Pm4Writer buffer;
    while (buffer.size_dwords() + 4 < kRacedWords) buffer.SetRegister(0x2000, value);
    return buffer.SetRegister(0x2001, value);
  };
  const uint32_t buffer_words = indirect_buffer(0).size_dwords();
  Race(kRacedAddress, memory::kPageSize, [&](int i) {
    StoreStreamGpu(kRacedAddress, indirect_buffer(uint32_t(i)));
    Pm4Writer stream;
    for (int k = 0; k < 8; ++k) stream.IndirectBuffer(kRacedAddress, buffer_words);
    Submit(stream);
  });
  StoreStreamGpu(kRacedAddress, indirect_buffer(0xB0B));
  Submit(Pm4Writer().IndirectBuffer(kRacedAddress, buffer_words));
  EXPECT_EQ(registers().Read(0x2001), 0xB0Bu);
}

TEST_F(DecommitRaceTest, ThePrimaryRingIsRaced) {
  constexpr uint32_t kRingBytes = kRingWords * 4;
  auto place_and_publish = [&](const Pm4Writer& stream) {
    for (uint32_t i = 0; i < stream.size_dwords(); ++i) {
      StoreBeGpu(kRingAddress + ((write_index_ + i) % kRingWords) * 4, stream.words()[i]);
    }
    PublishAndWait(write_index_ + stream.size_dwords());
  };
  auto batch = [](uint32_t value) {
    Pm4Writer stream;
    while (stream.size_dwords() < kRingWords / 2) stream.SetRegister(0x2000, value);
    return stream.SetRegister(0x2001, value);
  };
  Race(kRingAddress, kRingBytes, [&](int i) { place_and_publish(batch(uint32_t(i))); });
  place_and_publish(batch(0xD00D));
  EXPECT_EQ(registers().Read(0x2001), 0xD00Du);
}

TEST_F(DecommitRaceTest, AluConstantsLoadFromARacedPage) {
  constexpr uint32_t kRegisters = kRacedWords;
  Race(kRacedAddress, memory::kPageSize, [&](int i) {
    StoreBeGpu(kRacedAddress, uint32_t(i));
    Pm4Writer stream;
    for (int k = 0; k < 8; ++k) stream.LoadAluConstant(kRacedAddress, ConstantType::kAlu, 0, kRegisters);
    Submit(stream);
  });
  for (uint32_t w = 0; w < kRegisters; ++w) StoreBeGpu(kRacedAddress + 4 * w, 0x3F800000 + w);
  Submit(Pm4Writer().LoadAluConstant(kRacedAddress, ConstantType::kAlu, 0, kRegisters));
  EXPECT_EQ(registers().Read(reg::kAluConstantsBase), 0x3F800000u);
  EXPECT_EQ(registers().Read(reg::kAluConstantsBase + kRegisters - 1), 0x3F800000u + kRegisters - 1);
}

TEST_F(DecommitRaceTest, MicrocodeLoadsFromARacedPage) {
  Race(kRacedAddress, memory::kPageSize, [&](int i) {
    StoreBeGpu(kRacedAddress, uint32_t(i));
    Pm4Writer stream;
    for (int k = 0; k < 4; ++k) stream.Type3(PM4_IM_LOAD, {kRacedAddress | uint32_t(ShaderType::kVertex), kRacedWords});
    Submit(stream);
  });
  for (uint32_t w = 0; w < kRacedWords; ++w) StoreBeGpu(kRacedAddress + 4 * w, 0xA0000000 + w);
  Submit(Pm4Writer().Type3(PM4_IM_LOAD, {kRacedAddress | uint32_t(ShaderType::kPixel), kRacedWords}));
  const auto loads = processor().record().shader_loads;
  ASSERT_FALSE(loads.empty());
  ASSERT_EQ(loads.back().words.size(), kRacedWords);
  EXPECT_EQ(loads.back().words[0], 0xA0000000u);
  EXPECT_EQ(loads.back().words[kRacedWords - 1], 0xA0000000u + kRacedWords - 1);
}

// The GPU's stores do not fault any more, so the command processor tells the write watches itself:
// a cache that mirrors a page learns of a packet's write as it learns of a guest store.
TEST_F(DecommitRaceTest, PacketWritesStillRunTheWriteWatches) {
  struct Calls {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    uint32_t first_word_seen = 0;
    memory::Memory* memory = nullptr;
  } calls;
  calls.memory = memory_.get();
  auto callback = [](void* context, uint32_t start, uint32_t length, bool) {
    auto* c = static_cast<Calls*>(context);
    c->ranges.push_back({start, length});
    c->first_word_seen = load_be<uint32_t>(c->memory->physical_membase() + kRacedAddress);
    return memory::kNothingInvalidated;
  };
  memory::PhysicalWatches& watches = memory_->physical_watches();
  void* handle = watches.RegisterPhysicalMemoryInvalidationCallback(callback, &calls);
  ASSERT_NE(handle, nullptr);
  watches.EnablePhysicalMemoryAccessCallbacks(kRacedAddress, memory::kPageSize, true, false);
  const uint32_t unwatched = kRacedAddress + memory::kPageSize;

  Submit(Pm4Writer().MemWrite(unwatched, Endian::kNone, {1}).MemWrite(kRacedAddress, Endian::k8in32, {0x11223344}));
  {
    std::lock_guard lock(thread::global_critical_region::mutex());
    ASSERT_EQ(calls.ranges.size(), 1u) << "only the watched page";
    EXPECT_EQ(calls.ranges[0], std::make_pair(kRacedAddress, memory::kPageSize));
    EXPECT_EQ(calls.first_word_seen, 0x11223344u) << "the callback runs once the data has landed";
  }
  EXPECT_FALSE(memory_->IsPhysicalWriteWatched(kRacedAddress)) << "the watch is lifted as after a guest store";
  EXPECT_EQ(LoadBe(kRacedAddress), 0x11223344u);

  // A write once the watch is lifted runs nothing.
  Submit(Pm4Writer().MemWrite(kRacedAddress, Endian::k8in32, {5}));
  watches.UnregisterPhysicalMemoryInvalidationCallback(handle);
  EXPECT_EQ(calls.ranges.size(), 1u);
}

}  // namespace
}  // namespace orvix::graphics::test
