// The natives that create a text object, or give the current object another text, from a name
// text and the values of the creation parameter block (create_param_natives.h). The A natives lay
// the text out with the plain builder, the B natives with the wrapped one. The name text is
// released afterwards: a temporary text's cells are freed, any other text is left alone.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The new object with type bit kBoundsBox applied, or 0 when none was made.
uint32_t NativeCreateObjectA(uint32_t name);
uint32_t NativeCreateObjectB(uint32_t name);
// Without a current object they change nothing but the release of the name.
void NativeRebuildCurrentObjectA(uint32_t name);
void NativeRebuildCurrentObjectB(uint32_t name);

}  // namespace tarn::natives
