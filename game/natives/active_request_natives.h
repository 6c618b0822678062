// The active request natives: the current object's top state layer and the layers below it read
// back, the top ended, and every layer above the base dropped.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The kind that the kind reader answers for a place without a layer.
inline constexpr uint32_t kNoRequestKind = 31;

// Fields of the top layer; without one 255 for the priority and bytes, 0 for the values and
// kRequestDefaultFloat for the floats.
uint32_t NativeGetRequestPriority();
uint32_t NativeGetRequestByteA();
uint32_t NativeGetRequestByteB();
uint32_t NativeGetRequestValueA();
uint32_t NativeGetRequestValueB();
float NativeGetRequestFloatA();
float NativeGetRequestFloatB();
// Writes the top layer's vector to out (a 12-byte result block); without a layer, or an out that
// is not writable guest memory, out is left as it was.
void NativeGetRequestPosition(uint32_t out);
// The layers the current object's stack counts, 0 without a stack.
uint32_t NativeGetRequestCount();
// The kind (low byte) of the layer n (a byte) places below the top; kNoRequestKind at or past the
// count or the stack's end.
uint32_t NativeGetRequestKindAt(uint32_t n);
// Ends the top layer (the argument is not used); the next one takes the top.
void NativeEndRequest(uint32_t unused);
// Drops every layer above the base.
void NativeClearRequests();

}  // namespace tarn::natives
