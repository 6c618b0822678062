// A stand-in GPU for tests of the console graphics library's callers: it takes the library's ring
// and reads all of it the moment the write pointer moves, carrying out only the fences' memory
// writes, so that every wait of the library ends at once. Installed for the life of the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "orvix/console/graphics.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/mmio_handler.h"
#include "orvix/system/graphics_system.h"

namespace orvix::test {

class InstantGpu : public system::IGraphicsSystem {
 public:
  static constexpr uint32_t kRegisterWindow = 0x7FC80000;
  static constexpr uint32_t kRegisterWindowSize = 0x20000;
  static constexpr uint32_t kWritePointerRegister = 0x01C5;

  explicit InstantGpu(memory::Memory& memory) : memory_(memory) {
    runtime::MMIOHandler::global_handler()->RegisterRange(kRegisterWindow, kRegisterWindowSize, this, &Load, &Store);
    console::GpuUseGraphicsSystem(this);
  }
  ~InstantGpu() override {
    console::GpuUseGraphicsSystem(nullptr);
    runtime::MMIOHandler::global_handler()->UnregisterRange(kRegisterWindow);
  }
  InstantGpu(const InstantGpu&) = delete;
  InstantGpu& operator=(const InstantGpu&) = delete;

  uint32_t SetupPresentation(ui::WindowedAppContext*) override { return 0; }
  uint32_t SetupGuestGpu(runtime::FunctionDispatcher*, kernel::KernelState*) override { return 0; }
  bool has_presentation() const override { return false; }
  ui::GraphicsProvider* provider() const override { return nullptr; }
  ui::Presenter* presenter() const override { return nullptr; }
  void SetInterruptCallback(uint32_t, uint32_t) override {}
  void EnableReadPointerWriteBack(uint32_t address, uint32_t) override { read_back_ = address; }
  void InitializeShaderStorage(const std::filesystem::path&, uint32_t, bool) override {}
  void Shutdown() override {}
  std::string name() const override { return "InstantGpu"; }
  void ClearCaches() override {}
  void InvalidateGpuMemory() override {}
  void InitializeRingBuffer(uint32_t address, uint32_t size_log2) override {
    ring_ = address;
    ring_words_ = (1u << (size_log2 + 3)) / 4;
    read_ = 0;
    ++rings_;
  }

  uint32_t rings() const { return rings_; }
  // While held the GPU reads nothing, as a GPU frames behind; Release reads what came meanwhile.
  void Hold() { held_ = true; }
  void Release() {
    if (!held_) return;
    held_ = false;
    if (written_) Read(write_);
  }
  // Word index of the ring, as the library wrote it.
  uint32_t RingWord(uint32_t index) const {
    return load_be<uint32_t>(memory_.TranslatePhysical(ring_ + (index % ring_words_) * 4));
  }
  // The ring's words from index from up to index to, across its end.
  std::vector<uint32_t> RingWords(uint32_t from, uint32_t to) const {
    std::vector<uint32_t> out;
    for (uint32_t i = from % ring_words_; i != to % ring_words_; i = (i + 1) % ring_words_) out.push_back(RingWord(i));
    return out;
  }

 private:
  static uint32_t Load(void*, uint32_t) { return 0; }
  static void Store(void* self, uint32_t address, uint32_t value) {
    auto* gpu = static_cast<InstantGpu*>(self);
    if (address != kRegisterWindow + kWritePointerRegister * 4 || gpu->read_back_ == 0) return;
    gpu->write_ = value;
    gpu->written_ = true;
    if (!gpu->held_) gpu->Read(value);
  }

  void Read(uint32_t write) {
    Execute(write);
    store_be<uint32_t>(memory_.TranslatePhysical(read_back_), write);
  }

  void Execute(uint32_t write) {
    constexpr uint32_t kEventWriteShd = 0x58;
    auto word = [&](uint32_t i) { return RingWord(i); };
    while (read_ != write % ring_words_) {
      const uint32_t header = word(read_);
      const uint32_t type = header >> 30;
      const uint32_t count = type == 0 || type == 3 ? ((header >> 16) & 0x3FFF) + 1 : type == 1 ? 2 : 0;
      if (type == 3 && ((header >> 8) & 0x7F) == kEventWriteShd && count == 3) {
        store_be<uint32_t>(memory_.TranslatePhysical(word(read_ + 2) & 0x1FFFFFFC), word(read_ + 3));
      }
      read_ = (read_ + 1 + count) % ring_words_;
    }
  }

  memory::Memory& memory_;
  uint32_t read_back_ = 0;
  uint32_t ring_ = 0, ring_words_ = 1, read_ = 0;
  uint32_t rings_ = 0;
  bool held_ = false;
  bool written_ = false;  // write_ holds the last write pointer
  uint32_t write_ = 0;
};

}  // namespace orvix::test
