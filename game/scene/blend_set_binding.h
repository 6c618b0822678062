// The two bindings every mesh draw of the scene makes between building its draw key and drawing:
// the blend targets of one blend set of an entry (two position streams per target, their weights
// and the target mask), and the mesh's vertex-declaration variant with its bounds constant.
#pragma once

#include <cstdint>

namespace tarn::scene {

// The value of a blend record's fixed-point weight; the mask of a bound target and of an unbound one.
inline constexpr float kBlendWeightScale = 1.0f / 4096.0f;
inline constexpr float kBlendMaskOn = 1.0f;
inline constexpr float kBlendMaskOff = 0.0f;
inline constexpr uint32_t kBlendMaskComponents = 4;
inline constexpr uint32_t kBlendStreamStride = 12;  // one position per vertex
// A mesh whose flags have kLayoutAlternate and whose key asks for the full declaration.
inline constexpr uint32_t kFullDeclarationStep = 5;

// Binds blend set s of the entry (the index of its header in the weight record's units): for
// target t the streams 2t + 1 and 2t + 2 from the mesh's blend blocks, weight t, mask component t;
// the number bound goes into key word B bits 5 to 7. A set past the units binds nothing; a set
// announcing more targets than seven, or than the units that follow it, binds those that exist up
// to seven. Writes all eight weights and the mask whatever it bound.
void BindObjectBlendSet(uint32_t renderer, uint32_t entry, uint8_t s, uint32_t key);

// Binds the mesh's declaration variant (its format, plus what the key and the entry ask for) from
// the device record's table on device and uploads its bounds constant. A variant past the table is
// refused (logged) and binds nothing.
void BindMeshVertexDecl(uint32_t device, uint32_t mesh, uint32_t entry, uint32_t key);

}  // namespace tarn::scene
