// The current world's colours: one of its six colour slots, or all six, from a packed colour.
#pragma once

#include <cstdint>

namespace tarn::app {

inline constexpr uint32_t kWorldColourWordsMirrored = 27;  // the six slots and the vector

// Sets slot (all six for 6 and above) of the current world's colour record to the packed ARGB
// colour, then copies the record's first 27 words into the mirror record when there is one.
void WorldSetColour(uint32_t colour, uint32_t slot);

}  // namespace tarn::app
