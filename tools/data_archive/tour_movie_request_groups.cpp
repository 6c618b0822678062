// The tour's groups of the movie requests on an id without a movie: the movie thread carries each
// out in its turn, and for such an id it does nothing.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kNoMovie = 0x7FF0;
constexpr uint32_t kBind = 2050, kPause = 2052, kResume = 2053, kSetLevel2 = 2058, kSeek = 2059;

}  // namespace

// The bind, pause, resume, second level and seek of an id no open made.
void MovieRequestsWithoutMovie(TourScript& t) {
  t.Call(kBind, {Word(kNoMovie), Word(0), Word(0), Word(0)});
  t.Call(kPause, {Word(kNoMovie)});
  t.Call(kResume, {Word(kNoMovie)});
  t.Call(kSetLevel2, {Word(kNoMovie), Real(-6.0f)});
  t.Call(kSeek, {Word(kNoMovie), Real(0.5f)});
}

// A tick later, once the thread could take them, the id still names no movie: not active, not
// open, no frame (-1) and the level of none.
void MovieRequestsDone(TourScript& t) {
  constexpr uint32_t kGetLevel = 2064, kIsActive = 2065, kIsOpen = 2066, kFrame = 2067, kNoFrame = 0xFFFFFFFF;
  const Arg id = Word(kNoMovie);
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Both(t.Equal(t.Result(kIsActive, {id}), t.Const(0u)),
                t.Both(t.Equal(t.Result(kIsOpen, {id}), t.Const(0u)), t.Equal(t.Result(kFrame, {id}), t.Const(kNoFrame)))));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kGetLevel, {id}));
  t.RecordAll({kBind, kPause, kResume, kSetLevel2, kSeek}, t.Both(t.IntAt(kTourHeldOffset), t.Near(kTourFloatOffset, 0.0f, 0.0f)));
}

}  // namespace tarn::tools::tour
