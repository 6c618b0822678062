// Every tick of the game clock steps by the same delta while this lives, whatever the machine's
// load: tests that count what a number of frames does hold on a loaded machine too.
#pragma once

#include "game/core/game_clock.h"

namespace tarn::test {

class FixedFrameStep {
 public:
  explicit FixedFrameStep(double seconds) { ::tarn_fixed_frame_step.set(seconds); }
  ~FixedFrameStep() { ::tarn_fixed_frame_step.set(0.0); }
  FixedFrameStep(const FixedFrameStep&) = delete;
  FixedFrameStep& operator=(const FixedFrameStep&) = delete;
};

}  // namespace tarn::test
