// The geometry-only draw of one mesh part of a scene entry, for the depth pre-pass of the draw
// lists and the occlusion pass: every element is drawn with the renderer's pass material; the
// element's own material decides only whether it is drawn in the mode, whether its first stage
// and alpha reference are bound, and render state 56. Entries with a bone table and transforms
// draw element by element with their skin palettes; the others merge runs of plain elements into
// single triangle-list draws.
#pragma once

#include <cstdint>

namespace tarn::scene {

struct PartDrawMode {
  static constexpr uint32_t kPrePass = 3;       // the draw lists' depth pre-pass
  static constexpr uint32_t kOcclusion = 4;     // a plain draw of the occlusion pass
  static constexpr uint32_t kInsideQuery = 5;   // a draw inside an occlusion query
};

// The element's material flag byte (MaterialSet::flags_byte) and its resource's draw flags
// (RegisteredResource::header_word) as the part draws read them.
struct ElementMaterialFlags {
  static constexpr uint8_t kBlended = 0x1;
  static constexpr uint8_t kAlphaTested = 0x4;
  static constexpr uint8_t kSpecial = kAlphaTested;  // as the immediate draws name it
};
struct ResourceDrawFlags {
  static constexpr uint32_t kSpecial = 0x1000;
};

// Constants of the part draws.
inline constexpr float kFadeThreshold = 0.999f;  // a current opacity below it fades the node
inline constexpr float kOpaqueLevel = 0.5f;      // the alpha reference, four times, while alpha-tested
inline constexpr uint32_t kNoBindingState56 = 2;  // state 56 of element 0 whose material binds nothing
inline constexpr uint32_t kBatchModeMask = 0x30000;  // of the pass material's record 0 options
inline constexpr uint32_t kBatchModeAlpha = 0x10000;

// The index count of n primitives of a type: n × multiplier + addend. Types past the table draw
// nothing.
struct PrimitiveCount {
  uint32_t multiplier;
  uint32_t addend;
};
inline constexpr PrimitiveCount kPrimitiveCountTable[] = {
    {0, 0}, {1, 0}, {2, 0}, {1, 1}, {3, 0}, {1, 2}, {1, 2},
};

// Draws part (a MeshPart of the entry's set) of entry in mode under key (read, not written).
// variant_part is not read. State 48 is 1 again on return whenever the draw turned it off.
void EntryPartDraw(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t mode,
                   uint32_t variant_part);

}  // namespace tarn::scene
