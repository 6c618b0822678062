// The natives that make a new object showing a text, or give the current object a new text, from
// a description: the text is a script number's decimal text or a script string, then the font
// and flags, and a scale and the box size. The natives with one float give the box size the
// default, which lets the text's own size decide. String texts are handed back to the string
// pool afterwards, whatever the service did with them.
#pragma once

#include <cstdint>

namespace tarn::natives {

// A text object service (physics/object_create.h): creating into a result word, or giving an
// object another text.
using DescService = void (*)(uint32_t target, uint32_t text, int32_t font_id, uint32_t flags, float scale, float width,
                             float height, uint8_t style, uint32_t style_values);

// Calls the service with the 8-bit text at name widened, as the services read 16-bit text: read
// over readable memory only and up to one character more than the largest text (which then has no
// buffers), widened once into a block of the heap that goes when the call is done. No room for it
// passes no text (the default text).
void CallWithWideText(DescService service, uint32_t target, uint32_t name, int32_t a, int32_t b, float f1, float f2,
                      float f3, uint8_t style, uint32_t style_values);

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
