// Two natives that hand the script a new wide text: a count as display text with the console
// language's digit grouping (at or past its limit: the limit and the overflow suffix), and the
// name of the localized sound data, loaded first when it is not. With no cells free both answer
// the game data's second empty text.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The overflow suffix behind a limit that a count reached.
inline constexpr char kCountOverflowSuffix[] = "+";

uint32_t NativeFormatCount(int32_t value, int32_t limit);
uint32_t NativeSoundLoadLocalized();

}  // namespace tarn::natives
