// Guest command streams are outside input: execute arbitrary bytes as the primary ring, and walk
// them with the packet disassembler. Guest physical memory keeps one layout for the whole run:
// small read-write ranges (the ring's among them), a read-only range, and everything else
// uncommitted, so that packets meet every kind of page. The writable ranges are zeroed before
// every input, so that a finding reproduces from its input alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <orvix/log.h>

#include "orvix/graphics/command_processor.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/packet_disassembler.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_dispatcher.h"

namespace {

using namespace orvix;
using namespace orvix::graphics;

constexpr uint32_t kRingAddress = 0x00100000;  // guest physical
constexpr uint32_t kRingSizeLog2 = 13;         // 64 KiB
constexpr uint32_t kRingBytes = 1u << (kRingSizeLog2 + 3);
// The command processor keeps registers past its file in a map that a stream can grow; a fresh
// one now and then keeps the fuzzer's memory bounded.
constexpr uint32_t kIterationsPerGpu = 2000;

struct PhysicalRange {
  uint32_t address;
  uint32_t size;
};
// Read-write: the ring's range and the last megabyte, where ranges run into the end of memory.
constexpr PhysicalRange kWritableRanges[] = {{0x00000000, 0x00400000}, {0x1FF00000, 0x00100000}};
// Committed but read-only; it stays zero.
constexpr PhysicalRange kReadOnlyRange = {0x00400000, 0x00100000};

// A back end that reads everything it is handed, so that the sanitizers check the bounds.
class FuzzCommandProcessor : public CommandProcessor {
 public:
  using CommandProcessor::CommandProcessor;
  void Run(uint32_t word_count) { ExecutePrimaryBuffer(0, word_count); }

 protected:
  bool SetupContext() override { return true; }
  void ShutdownContext() override {}
  void IssueSwap(uint32_t address, uint32_t width, uint32_t height) override { sink_ += address + width + height; }
  Shader* LoadShader(xenos::ShaderType, uint32_t, const uint32_t* host_address, uint32_t dword_count) override {
    for (uint32_t i = 0; i < dword_count; ++i) {
      uint32_t word;
      std::memcpy(&word, host_address + i, sizeof(word));
      sink_ += word;
    }
    return nullptr;
  }
  bool IssueDraw(xenos::PrimitiveType primitive_type, uint32_t index_count, IndexBufferInfo* index_buffer,
                 bool major_mode_explicit) override {
    sink_ += uint32_t(primitive_type) + index_count + major_mode_explicit;
    if (index_buffer) sink_ += index_buffer->guest_base + index_buffer->length;
    return (sink_ & 1) != 0;  // both outcomes
  }
  bool IssueCopy() override { return true; }

 private:
  uint64_t sink_ = 0;
};

class FuzzGraphicsSystem : public GraphicsSystem {
 public:
  std::string name() const override { return "FuzzGraphicsSystem"; }
  FuzzCommandProcessor* processor() const { return static_cast<FuzzCommandProcessor*>(command_processor()); }

 protected:
  void CreateProvider(bool) override {}
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override {
    return std::make_unique<FuzzCommandProcessor>(this, kernel_state());
  }
};

struct Guest {
  memory::Memory memory;
  std::unique_ptr<kernel::KernelState> kernel_state;
  std::unique_ptr<runtime::FunctionDispatcher> dispatcher;
  std::unique_ptr<FuzzGraphicsSystem> graphics;
  uint32_t iterations = 0;

  // A set-up GPU whose command thread is stopped: the fuzzer runs the ring itself, and waits end
  // after one poll.
  void NewGpu() {
    if (graphics) graphics->Shutdown();
    graphics = std::make_unique<FuzzGraphicsSystem>();
    graphics->SetupGuestGpu(dispatcher.get(), kernel_state.get());
    graphics->processor()->Shutdown();
    graphics->InitializeRingBuffer(kRingAddress, kRingSizeLog2);
    graphics->EnableReadPointerWriteBack(0, 0);
  }
};

Guest* guest = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (LogCategoryId id : {log::gpu(), log::core(), log::cpu()}) {
    if (spdlog::logger* logger = GetLoggerRaw(id)) logger->set_level(spdlog::level::off);
  }
  guest = new Guest;
  if (!guest->memory.Initialize()) return 1;
  for (const PhysicalRange& range : kWritableRanges) {
    if (!guest->memory.Commit(memory::kFirstPhysicalView + range.address, range.size)) return 1;
  }
  if (!guest->memory.Commit(memory::kFirstPhysicalView + kReadOnlyRange.address, kReadOnlyRange.size,
                            memory::kProtectRead)) {
    return 1;
  }
  guest->kernel_state = std::make_unique<kernel::KernelState>(&guest->memory);
  guest->dispatcher = std::make_unique<runtime::FunctionDispatcher>(&guest->memory);
  guest->NewGpu();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size = std::min<size_t>(size, kRingBytes);
  // Decommitting discards the pages: only those the last input touched cost anything.
  for (const PhysicalRange& range : kWritableRanges) {
    guest->memory.Decommit(memory::kFirstPhysicalView + range.address, range.size);
    guest->memory.Commit(memory::kFirstPhysicalView + range.address, range.size);
  }
  if (++guest->iterations % kIterationsPerGpu == 0) guest->NewGpu();

  std::memcpy(guest->memory.TranslatePhysical(kRingAddress), data, size);
  const uint32_t word_count = uint32_t(size / sizeof(uint32_t));
  if (word_count) guest->graphics->processor()->Run(word_count);

  // The disassembler on a heap copy of the exact input, so that a read past it is caught.
  std::vector<uint8_t> stream(data, data + size);
  size_t offset = 0;
  while (offset < stream.size()) {
    PacketInfo info;
    PacketDisassembler::DisasmPacket(stream.data() + offset, stream.size() - offset, &info);
    PacketDisassembler::GetPacketCategory(stream.data() + offset, stream.size() - offset);
    if (info.count == 0) break;
    offset += size_t(info.count) * sizeof(uint32_t);
  }
  return 0;
}
