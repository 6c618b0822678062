// The Metal command processor as its subsystems see it: the stand-in's device, the submission
// numbers and whether a command buffer is open, each set by the test.
#pragma once

#include <cstdint>

#include "Metal/Metal.hpp"
#include "orvix/metal/ref.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"

namespace orvix::graphics::metal::test {

class ProcessorFixture {
 public:
  // A device from the default traits, lent to the processor; without one the processor has none.
  void CreateDevice() {
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
    processor_.SetDevice(device_.get(), queue_.get());
  }
  MTL::Device* device() const { return device_.get(); }
  MetalCommandProcessor& get() { return processor_; }

  // The submission being recorded (open: its command buffer is open) and the newest completed one.
  void SetSubmissions(uint64_t current, uint64_t completed, bool command_buffer_open) {
    processor_.SetSubmission(current);
    processor_.SetCompletedSubmission(completed);
    processor_.SetOpen(command_buffer_open ? queue_->commandBuffer() : nullptr, nullptr);
  }

 private:
  class Processor : public TestCommandProcessor {
   public:
    void SetCompletedSubmission(uint64_t completed) { completed_submission_.store(completed); }
  };

  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
  Processor processor_;
};

}  // namespace orvix::graphics::metal::test
