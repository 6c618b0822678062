// Spliced before the guest's floating-point control writes (and at the entry of one audio routine)
// so that they run with every host floating-point exception trap disabled.
#pragma once

void TarnGuardFpscr();
