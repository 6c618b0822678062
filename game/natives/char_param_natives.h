// The natives over the character parameter block (docs: characters::AnimScratchFloatBlock): load
// it from a preset, reset and fill it, read and write its scalars and per-bone values, and write a
// bone with its ancestors or its descendants in the current object's skeleton. While the lock flag
// (characters::g_char_param_lock) is set the writing natives change nothing; the getters always
// read. The two natives that do nothing are NativeNoOp (handle_slot_sort_natives.h).
//
// Bone indices are held below the block's bone-value count (at most 128); the skeleton walks stop
// after 128 steps and at the skeleton's node count, so a cyclic or oversized skeleton ends.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Preset n (low byte), or the one at the table's count when n is not below it. A preset whose
// counts pass the block's sections is refused (logged) and the block kept; the flags are set
// either way.
void NativeCharParamsLoadPreset(uint32_t n);
void NativeCharParamsRestore();
void NativeCharParamsReset();
void NativeCharParamsFill(float value);
void NativeCharParamsSetScalarA(float value);
float NativeCharParamsGetScalarA();
void NativeCharParamsSetScalarB(float value);
float NativeCharParamsGetScalarB();
void NativeCharParamsSetScalarC(float value);
float NativeCharParamsGetScalarC();
void NativeCharParamsFillBones(float value);
void NativeCharParamsSetBone(uint32_t bone, float value);
// kAnimK0 for a bone past the values.
float NativeCharParamsGetBone(uint32_t bone);
void NativeCharParamsSetBoneChain(uint32_t bone, float value);
void NativeCharParamsSetBoneSubtree(uint32_t bone, float value);

}  // namespace tarn::natives
