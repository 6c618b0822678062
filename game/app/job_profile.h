// The frame profile of the job system: at the end of every frame, on the main thread after every
// worker has finished, the six timelines become display bars scaled to the frame's length, and
// short histories keep how many 60 Hz periods the work spanned, which thread ended last, and the
// flagged time (the run time of the jobs registered as profiled).
#pragma once

#include <cstdint>

#include "game/app/job_queue.h"

namespace tarn::app {

inline constexpr uint32_t kJobTicksPerPeriod = 16667;  // one 60 Hz period
// Values of the game's data: the display spans this many units over the largest period count of
// the history; flagged time is in milliseconds; the displayed mean range moves in whole steps.
inline constexpr float kJobProfileScaleNumerator = 1.0f;
inline constexpr float kJobFlaggedTimeFactor = 0.001f;
inline constexpr float kJobProfileDisplayStep = 1.0f;

// The start values: histories cleared, flagged times and the six floats at kJobProfileBase.
void JobProfileStateInit(JobProfileState& profile);

// frame: the work area's JobFrame (its base time and what follows it).
void JobFrameProfile(uint32_t frame);

// Fills the timeline's bars and bar count from its entries, as offsets from base times scale, and
// returns its flagged time: kJobProfileBase plus, over the profiled entries, (end - start) times
// kJobFlaggedTimeFactor.
float TimingBlockSummarize(uint32_t timeline, uint32_t base, float scale);

}  // namespace tarn::app
