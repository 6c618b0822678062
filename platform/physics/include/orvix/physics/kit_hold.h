// The kit's lock held around a run of kit calls: a game routine that makes several calls one
// after the other on one object (a getter, then the setter it feeds) takes the lock once, and the
// calls inside take none of their own. Held only around kit calls and plain reads of guest memory:
// never while guest code runs or while another lock is taken.
#pragma once

namespace orvix::physics {

class KitHold {
 public:
  KitHold();
  ~KitHold();
  KitHold(const KitHold&) = delete;
  KitHold& operator=(const KitHold&) = delete;
};

}  // namespace orvix::physics
