/*
 * Meets the start-up's call with an empty body that changes no state.
 */
#include "timer_resolution.h"

void TarnRaiseTimerResolution() {}
