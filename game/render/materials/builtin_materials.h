// The definitions of three of the device layer's built-in materials: each builds a small constant
// graph of definition nodes into the first program set (material graph) of its resource, the
// root becoming the set's definition. The fallback material's programs stand in for a set whose
// own text does not compile.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Constants of the definitions, by role.
inline constexpr float kBuiltinZero = 0.0f;
inline constexpr float kBuiltinUnit = 1.0f;
inline constexpr float kBuiltinC1 = 0.5f;
inline constexpr float kBuiltinC2 = 0.25f;

// Each creates its nodes with set as their owner, in its fixed order. A node the factory cannot
// make ends the definition: what was made is deleted and the set keeps no definition (logged).
void FallbackMaterialDefine(uint32_t set);
void BuiltinMaterialDefineB(uint32_t set);
void BuiltinMaterialDefineC(uint32_t set);

// The material resource of definition C, which the map noise overlay draws with; 0 until the
// device start-up makes it.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_builtin_material_c;

}  // namespace tarn::render
