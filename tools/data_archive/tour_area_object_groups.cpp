// The tour's group of an object in another's bounds: the tour object's view test from a plain
// state; the search for a group's end near it.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

// A plain state has no acting object to test against the tour object's box: not in view, and so
// the other test's answer is its complement.
void ObjectInViewPlain(TourScript& t) {
  constexpr uint32_t kInView = 2752, kNotInView = 2753;
  t.ExpectWord(kInView, {}, 0);
  t.ExpectWord(kNotInView, {}, 1);
  // The tour world's objects form no group whose ends a search may take: none is found near the
  // tour object, however far the search reaches.
  constexpr uint32_t kNearestGroupEnd = 1356;
  t.KeepVector(kTourVectorOffset, kTourObjectPosition);
  t.ExpectWord(kNearestGroupEnd, {Data(kTourVectorOffset), Real(1.0e6f)}, 0);
}

}  // namespace tarn::tools::tour
