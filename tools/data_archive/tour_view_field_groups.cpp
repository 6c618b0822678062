// The tour's group of the view field setters, whose fields only the frame's passes read.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

// On a member past the world's views each setter finds no view and writes nothing; with a view they
// set its panel flag, enable bit, matrix block, pairs and levels, which no native reads back.
void ViewFieldSetters(TourScript& t) {
  constexpr uint32_t kPast = 99;
  t.Call(1552, {Word(kPast), Word(1)});
  t.Call(1553, {Word(kPast), Word(1)});
  t.Call(1554, {Word(kPast), Data(kTourMatrixOffset)});
  t.Call(1555, {Word(kPast), Word(1), Word(0), Real(1.0f)});
  t.Call(1556, {Word(kPast), Real(1.0f)});
  t.Call(1557, {Word(kPast), Real(1.0f)});
}

}  // namespace tarn::tools::tour
