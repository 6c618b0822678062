// The script natives on the parts of the current object's parts object: vectors, switches, the
// active tests, resets to the template's parts, the kind record's values and the table's flags and
// byte. A part index at or past the part count, or an object without parts object, does nothing and
// answers 0; the kind-record setters write particle-system parts only, the one kind whose record
// carries those fields.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeSetPartVectorA(uint32_t n, uint32_t v);
void NativeGetPartVectorA(uint32_t out, uint32_t n);
void NativeSetPartVectorB(uint32_t n, uint32_t v);
void NativeGetPartVectorB(uint32_t out, uint32_t n);
void NativeSetPartEnabled(uint32_t n, uint32_t on);
void NativeSetAllPartsEnabled(uint32_t on);
uint32_t NativeIsPartEnabled(uint32_t n);
uint32_t NativeIsPartActive(uint32_t n);
uint32_t NativeIsAnyPartActive();
uint32_t NativeGetPartCount();
void NativeResetPart(uint32_t n);
void NativeResetAllParts();
void NativeSetPartFloatA(uint32_t n, float v);
void NativeSetPartFloatB(uint32_t n, float v);
void NativeSetPartFloatC(uint32_t n, float v);
void NativeSetAllPartsFloatA(float v);
void NativeSetAllPartsFloatB(float v);
void NativeSetAllPartsFloatC(float v);
void NativeSetPartSquaredLimit(uint32_t n, uint32_t on, float v);
void NativeSetPartRecordVector(uint32_t n, uint32_t v);
void NativeSetPartsFlagA(uint32_t on);
void NativeSetPartsFlagB(uint32_t on);
void NativeSetPartsFlagC(uint32_t on);
void NativeSetPartsByte(uint32_t v);
uint32_t NativeGetPartsByte();

}  // namespace tarn::natives
