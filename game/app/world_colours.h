// The current world's colours: one of its six colour slots, or all six, from a packed colour.
#pragma once

#include <cstdint>

namespace tarn::app {

inline constexpr uint32_t kWorldColourWordsMirrored = 27;  // the six slots and the vector

// Sets slot (all six for 6 and above) of the current world's colour record to the packed ARGB
// colour, then copies the record's first 27 words into the mirror record when there is one.
void WorldSetColour(uint32_t colour, uint32_t slot);
// The packed ARGB colour of slot of the current world's colour record (slot 0 for 6 and above);
// 0 without a world or colour record.
uint32_t WorldColourGet(uint32_t slot);

// A channel's word: the bit pattern of channel times the title's channel scale plus its rounding
// addend, whose exponent bits ColourPackWords masks off so that the low byte carries the channel.
uint32_t ColourChannelWord(float channel);
// (alpha << 24) | (red << 16) | (green << 8) | blue of four channel words, each masked first.
uint32_t ColourPackWords(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue);

}  // namespace tarn::app
