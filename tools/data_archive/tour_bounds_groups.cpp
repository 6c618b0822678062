// The tour's group of the bounds record's oriented parts on the tour object, whose record is a
// plain box: it holds no rows, no point and no tail, so the vector natives leave their out vector
// as it was, the tail's components read 0 and a direction turned by its rows is zero; it has no
// children, so none at index 0.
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
  // Directions turned by the bounds' rows: with no rows, the zero vector.
  constexpr float kZero[3] = {0, 0, 0};
  t.KeepVector(kTourVectorOffset, {1, 2, 3});
  for (const uint32_t id : {331u, 332u}) {
    t.KeepVector(kTourOutVectorOffset, kSevens);
    t.Call(id, {Data(kTourOutVectorOffset), Data(kTourVectorOffset)});
    t.Record(id, t.NearVector(kTourOutVectorOffset, kZero, 0.0f));
  }
}

}  // namespace tarn::tools::tour
