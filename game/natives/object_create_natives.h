// The natives that make a new object showing a text, or give the current object a new text, from
// a description: the text is a script number's decimal text or a script string, then the font
// and flags, and a scale and the box size. The natives with one float give the box size the
// default, which lets the text's own size decide. String texts are handed back to the string
// pool afterwards, whatever the service did with them.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The box size that the one-float natives pass.
inline constexpr float kDefaultBoxSize = 0.0f;

// The new object, 0 when none was made.
uint32_t NativeCreateObjectById(int32_t id, int32_t a, int32_t b, float f);
uint32_t NativeCreateObjectById3(int32_t id, int32_t a, int32_t b, float f1, float f2, float f3);
uint32_t NativeCreateObjectByName(uint32_t name, int32_t a, int32_t b, float f);
uint32_t NativeCreateObjectByNameB(uint32_t name, int32_t a, int32_t b, float f);
uint32_t NativeCreateObjectByName3(uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3);
uint32_t NativeCreateObjectByName3B(uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3);

// On the current object; without one they change nothing.
void NativeRebindObjectById(int32_t id, int32_t a, int32_t b, float f);
void NativeRebindObjectById3(int32_t id, int32_t a, int32_t b, float f1, float f2, float f3);
void NativeRebindObjectByName(uint32_t name, int32_t a, int32_t b, float f);
void NativeRebindObjectByNameB(uint32_t name, int32_t a, int32_t b, float f);
void NativeRebindObjectByName3(uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3);
void NativeRebindObjectByName3B(uint32_t name, int32_t a, int32_t b, float f1, float f2, float f3);

}  // namespace tarn::natives
