// The request for a finer system timer that the start-up makes. This platform's sleeps and timers
// are fine-grained already, so there is nothing to ask for: `tarn_timer_resolution_us` is kept
// only for the settings files that carry it.
#pragma once

void TarnRaiseTimerResolution();
