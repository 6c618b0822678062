// A queue held up as by a GPU that hangs: a command buffer that waits for an event goes first, so
// that what is committed to the queue after it completes only once the hold is let go (at the
// latest when the hold goes).
#pragma once

#include "Metal/Metal.hpp"
#include "orvix/metal/ref.h"

namespace orvix::graphics::metal::test {

class QueueHold {
 public:
  QueueHold(MTL::Device* device, MTL::CommandQueue* queue)
      : gate_(orvix::metal::Ref<MTL::SharedEvent>::Adopt(device->newSharedEvent())),
        blocker_(orvix::metal::Ref<MTL::CommandBuffer>(queue->commandBuffer())) {
    blocker_->encodeWait(gate_.get(), 1);
    blocker_->commit();
  }
  ~QueueHold() { Release(); }
  QueueHold(const QueueHold&) = delete;
  QueueHold& operator=(const QueueHold&) = delete;

  void Release() { gate_->setSignaledValue(1); }

 private:
  orvix::metal::Ref<MTL::SharedEvent> gate_;
  orvix::metal::Ref<MTL::CommandBuffer> blocker_;
};

// Every command buffer committed to the queue before has completed, with its handlers.
inline void FinishQueue(MTL::CommandQueue* queue) {
  MTL::CommandBuffer* last = queue->commandBuffer();
  last->commit();
  last->waitUntilCompleted();
}

}  // namespace orvix::graphics::metal::test
