#include "orvix/thread/global_critical_region.h"

namespace orvix::thread {

std::recursive_mutex& global_critical_region::mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace orvix::thread
