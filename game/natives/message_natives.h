// The natives of script messages: they stage the argument lists of the next message, post it on
// behalf of the current object, read the message being delivered and the value lists beside the
// board, cancel queued messages and read or set the state of the running handler. The board is
// the script runtime's message board, read afresh on every call; without one every reader gives
// its "no value" answer and nothing is posted.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Setters: the count of a kind runs to the last value that is not its marker (-1, the absent
// float, 0, a null address), at least 1; the first value is always staged.
void NativeSetMessageInts2(int32_t a, int32_t b);
void NativeSetMessageInts4(int32_t a, int32_t b, int32_t c, int32_t d);
void NativeSetMessageInts6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
void NativeSetMessageFloats2(float a, float b);
void NativeSetMessageFloats4(float a, float b, float c, float d);
void NativeSetMessageFloats6(float a, float b, float c, float d, float e, float f);
void NativeSetMessageRefs2(uint32_t a, uint32_t b);
void NativeSetMessageRefs4(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void NativeSetMessageRefs6(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
// A vector address that is null or not readable stages zeros, read from nowhere.
void NativeSetMessageVector1(uint32_t a);
void NativeSetMessageVectors2(uint32_t a, uint32_t b);
void NativeSetMessageVectors3(uint32_t a, uint32_t b, uint32_t c);
void NativeSetMessageVectors4(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Posts the staged arguments to the current object's thread of the running component; the id, or
// -1 when nothing was posted (a full board or pool, no current object, or a running component the
// object does not have).
int32_t NativePostMessage(uint8_t kind, int32_t value, float timer, int32_t word, uint8_t extra);

// The message being delivered; outside a delivery the null message (id -1, no arguments).
uint32_t NativeGetMessageId();
uint32_t NativeGetMessageValue();
// Argument i of a kind; the kind's marker for an index that is negative or not below its count.
int32_t NativeGetMessageInt(int32_t i);
float NativeGetMessageFloat(int32_t i);
uint32_t NativeGetMessageRef(int32_t i);
void NativeGetMessageVector(uint32_t out, int32_t i);

// The value lists beside the board, read the same way.
uint32_t NativeGetListIntCount();
uint32_t NativeGetListFloatCount();
uint32_t NativeGetListRefCount();
uint32_t NativeGetListVectorCount();
int32_t NativeGetListInt(int32_t i);
float NativeGetListFloat(int32_t i);
uint32_t NativeGetListRef(int32_t i);
void NativeGetListVector(uint32_t out, int32_t i);

// 1 when a queued message had that id and is removed.
uint32_t NativeCancelMessage(int32_t id);
// Removes every queued message of the current object.
void NativeCancelOwnMessages();
uint8_t NativeGetHandlerState();
void NativeSetHandlerState(uint8_t state);

}  // namespace tarn::natives
