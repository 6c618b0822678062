// The tour's group of the bounds record's oriented parts on the tour object, whose record is a
// plain box: it holds no rows, no point and no tail, so the vector natives leave their out vector
// as it was and the tail's components read 0; it has no children, so none at index 0.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

void PlainBoundsParts(TourScript& t) {
  constexpr float kSevens[3] = {7, 7, 7};
  for (const uint32_t id : {47u, 48u, 49u, 50u, 55u}) {
    t.KeepVector(kTourOutVectorOffset, kSevens);
    t.Call(id, {Data(kTourOutVectorOffset)});
    t.Record(id, t.NearVector(kTourOutVectorOffset, kSevens, 0.0f));
  }
  for (const uint32_t id : {51u, 52u, 53u}) t.ExpectFloat({id}, id, {}, 0.0f, 0.0f);
  t.ExpectWord(61, {Word(0)}, 0);
}

}  // namespace tarn::tools::tour
