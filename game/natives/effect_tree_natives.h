// The script natives on the current object's whole effect tree or one child slot of its root:
// updates, idle tests and the measure of one run of the root's source or a child source. An object
// without a tree, root instance or transform updates nothing and answers idle.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeUpdateEffectTree();
void NativeUpdateEffectChild(uint32_t slot);
uint32_t NativeIsEffectTreeIdle();
uint32_t NativeIsEffectChildIdle(uint32_t slot);
float NativeMeasureEffectRun(float t);
float NativeMeasureEffectChildRun(uint32_t slot, float t);

}  // namespace tarn::natives
