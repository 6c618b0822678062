// The framework's child elements as the node base drives them, in their least form: the clock
// and the advance reach the child's target, the update pass is recorded, and the vectors' length
// error is raised. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::ui {

// Target slot 7 with the clock.
void ElementChildSetClock(uint32_t child, int32_t step_length, uint32_t sync, float clock);
// Target slot 6 with the clock and the elapsed time.
void ElementChildAdvance(uint32_t child, int32_t step_length, uint32_t flag, float clock, float elapsed);
void ElementChildUpdate(uint32_t child);
// The standard length error of vectors: logged; the caller leaves its vector as it was.
void ElementRaiseError();

}  // namespace tarn::ui
