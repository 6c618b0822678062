// The request binding natives: one native per request kind, each binding its kind on the current
// object to the entry of the component whose script runs, with the entry's state and the states
// that run when a layer of the kind takes and leaves the top.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Arguments in script order: the activation state, the start state, the end state (bytes).
void NativeBindRequestKind0(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind1(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind2(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind3(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind4(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind5(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind6(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind7(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind8(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind9(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind10(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind11(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind12(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind13(uint32_t state, uint32_t start, uint32_t end);
void NativeBindRequestKind14(uint32_t state, uint32_t start, uint32_t end);

}  // namespace tarn::natives
