// The process-wide recursive lock that guest code holds while interrupts are disabled, and that
// guards the GPU mirror's page and watch state.
#pragma once

#include <mutex>

namespace orvix::thread {

class global_critical_region {
 public:
  static std::recursive_mutex& mutex();
};

}  // namespace orvix::thread
