// The tour's groups of the movie requests on a movie that plays: a third open of the sample movie,
// played looped, paused, taken back to its start, resumed and stopped. The movie thread carries out
// each request in the order they were queued, so each group waits for what the one before asked.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint16_t kMovie = kTourSixthVectorOffset + 12;
constexpr uint32_t kOpen = 2029, kPlay = 2051, kPause = 2052, kResume = 2053, kStopOne = 2055, kSetLevel2 = 2058;
constexpr uint32_t kSeek = 2059, kIsOpen = 2066, kFrame = 2067, kNoFrame = 0xFFFFFFFF;
// Ticks a paused movie is watched for: a playing one would move on from its start within a tick
// of the movie thread.
constexpr uint32_t kPausedTicks = 8;

Arg Movie(TourScript& t) { return Pushed(t.IntAt(kMovie)); }
Emit BeforeItsFirstFrame(TourScript& t) { return t.Equal(t.Result(kFrame, {Movie(t)}), t.Const(kNoFrame)); }

}  // namespace

void MoviePlayOpen(TourScript& t) {
  t.Keep(kMovie, ScriptType::kInt32, t.Result(kOpen, {Text(kSampleMovieName), Word(0), Word(0), Word(0)}));
}

void MoviePlayStarted(TourScript& t) {
  t.WaitUntil(t.Result(kIsOpen, {Movie(t)}));
  t.Call(kPlay, {Movie(t), Word(1)});
}

// Once it shows a frame it is paused and then sought to its start: the seek, carried out after the
// pause, leaves its progress at 0, so its frame reads -1 (before its first frame).
void MoviePlayPaused(TourScript& t) {
  t.WaitUntil(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kFrame, {Movie(t)}), t.Const(kNoFrame)));
  t.Call(kPause, {Movie(t)});
  t.Call(kSeek, {Movie(t), Real(0.0f)});
}

void MoviePlaySought(TourScript& t) {
  t.WaitUntil(BeforeItsFirstFrame(t));
  t.Record(kSeek, BeforeItsFirstFrame(t));
}

// Paused, the movie's progress step does not run: its frame stays at -1 tick after tick, where a
// playing movie would show its next frame. Resumed, it moves on. The second level (the fade the
// movie's volume adds) is given the full level, which no native reads back.
void MoviePlayHeld(TourScript& t) {
  InSteps(t, kPausedTicks, [&t](uint32_t step) {
    t.Record(kPause, BeforeItsFirstFrame(t));
    if (step + 1 == kPausedTicks) {
      t.Call(kResume, {Movie(t)});
      t.Call(kSetLevel2, {Movie(t), Real(0.0f)});
    }
  });
}

void MoviePlayResumed(TourScript& t) {
  t.WaitUntil(t.Equal(BeforeItsFirstFrame(t), t.Const(0u)));
  t.Record(kResume, t.Equal(BeforeItsFirstFrame(t), t.Const(0u)));
  t.Call(kStopOne, {Movie(t)});
}

void MoviePlayStopped(TourScript& t) {
  t.WaitUntil(t.Equal(t.Result(kIsOpen, {Movie(t)}), t.Const(0u)));
  t.Record(kStopOne, t.Equal(t.Result(kIsOpen, {Movie(t)}), t.Const(0u)));
}

}  // namespace tarn::tools::tour
