// The tour's groups of the natives over handles: the object query lists and the parameter entries.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

}  // namespace

// A query of a class no object carries (descriptor 0) is a list of none: at its end from the start,
// with no current word, rewound and stepped alike; its copy is a list of its own, as empty. Once
// released, neither index names a list: the end test answers 1 and a copy is refused.
void ObjectQueries(TourScript& t) {
  constexpr uint32_t kQuery = 2385, kCopy = 2386, kRelease = 2387, kRewind = 2388, kNext = 2389, kCurrent = 2390;
  constexpr uint32_t kAtEnd = 2391;
  constexpr uint16_t kList = kTourHeldOffset, kCopied = kTourMatrixOffset;
  const auto list = [&t] { return Pushed(t.IntAt(kList)); };
  const auto copied = [&t] { return Pushed(t.IntAt(kCopied)); };
  t.Keep(kList, ScriptType::kInt32, t.Result(kQuery, {Word(0), Word(0)}));
  t.Record(kQuery, t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kList), t.Const(kNone)),
                          t.Equal(t.Result(kAtEnd, {list()}), t.Const(1u))));
  t.ExpectWord(kCurrent, {list()}, 0);
  t.Call(kNext, {list()});
  t.Call(kRewind, {list()});
  t.RecordAll({kNext, kRewind, kAtEnd},
              t.Both(t.Equal(t.Result(kAtEnd, {list()}), t.Const(1u)), t.Equal(t.Result(kCurrent, {list()}), t.Const(0u))));
  t.Keep(kCopied, ScriptType::kInt32, t.Result(kCopy, {list()}));
  t.Record(kCopy, t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kCopied), t.Const(kNone)),
                         t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kCopied), t.IntAt(kList)),
                                t.Equal(t.Result(kAtEnd, {copied()}), t.Const(1u)))));
  t.Call(kRelease, {copied()});
  t.Call(kRelease, {list()});
  t.RecordAll({kRelease}, t.Both(t.Equal(t.Result(kCopy, {list()}), t.Const(kNone)),
                                 t.Equal(t.Result(kCopy, {copied()}), t.Const(kNone))));
  t.ExpectWord(kAtEnd, {Word(100)}, 1);  // past the table's lists
}

// No parameter entry is made without a listed definition (source 0, or the tour object, which is
// none); the no-entry handle reads 0 everywhere, before and after every setter and step.
void ParamEntriesAbsent(TourScript& t) {
  constexpr uint32_t kCreate = 2283, kDelete = 2284, kSource = 2285, kWord = 2286, kRunning = 2287;
  constexpr uint32_t kValue = 2288, kScaledValue = 2289, kScale = 2290, kLength = 2291, kDuration = 2300;
  constexpr uint32_t kStart = 2301, kStop = 2302, kResume = 2303, kJumpToEnd = 2304, kSetValueB = 2305;
  constexpr uint32_t kSetTimeB = 2306, kSetValueC = 2307, kSetTimeC = 2308, kSetScale = 2309, kSetDuration = 2310;
  constexpr uint32_t kCurrentObject = 40;
  t.ExpectWord(kCreate, {Word(0)}, kNone);
  t.ExpectWord(kCreate, {Pushed(t.Result(kCurrentObject, {}))}, kNone);
  const Arg none = Word(kNone);
  t.Call(kStart, {none, Word(1), Word(0)});
  t.Call(kSetValueB, {none, Real(1.0f)});
  t.Call(kSetTimeB, {none, Real(1.0f)});
  t.Call(kSetValueC, {none, Real(1.0f)});
  t.Call(kSetTimeC, {none, Real(1.0f)});
  t.Call(kSetScale, {none, Real(2.0f)});
  t.Call(kSetDuration, {none, Real(2.0f)});
  t.Call(kStop, {none});
  t.Call(kResume, {none});
  t.Call(kJumpToEnd, {none});
  t.Call(kDelete, {none});
  const std::initializer_list<uint32_t> setters = {kStart, kSetValueB, kSetTimeB, kSetValueC, kSetTimeC, kSetScale,
                                                   kSetDuration, kStop, kResume, kJumpToEnd, kDelete};
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Both(t.Equal(t.Result(kSource, {none}), t.Const(0u)),
                t.Both(t.Equal(t.Result(kWord, {none, Word(0)}), t.Const(0u)), t.Equal(t.Result(kRunning, {none}), t.Const(0u)))));
  t.RecordAll({kSource, kWord, kRunning}, t.IntAt(kTourHeldOffset));
  for (const uint32_t reader : {kValue, kScaledValue, kScale, kLength, kDuration}) {
    t.ExpectFloat({reader}, reader, {none}, 0.0f, 0.0f);
  }
  for (const uint32_t setter : setters) t.Record(setter, t.IntAt(kTourHeldOffset));
}

}  // namespace tarn::tools::tour
