// One light given the state of another (parameters, references with their counts, matrix), a
// light put back to the intensity, colour and shadow level it was loaded with, and the expansion
// of a loaded colour word that both this and the load stream use.
#pragma once

#include <cstdint>

#include "game/render/lights/loaded_record.h"

namespace tarn::render {

inline constexpr float kLightColourByteScale = 1.0f / 255.0f;

// colour = the bytes of word (A R G B from bit 31 down) times kLightColourByteScale, red, green
// and blue also times intensity.
void LightColourFromWord(LightColour& colour, uint32_t word, float intensity);

// Copies source's parameters, link object, curve and matrix onto target (target's slot, lists,
// render set, packed levels, falloffs and current colour stay). A type-4 source without a link
// links target to object when object is not 0. Nothing happens when target is source.
void LoadedObjectUpdate(uint32_t target, uint32_t source, uint32_t object);
// Intensity from the packed intensity (the zero value for 0), colour from the colour word, packed
// level from the loaded one, cleared word 0.
void LoadedRecordRestore(uint32_t record);

}  // namespace tarn::render
