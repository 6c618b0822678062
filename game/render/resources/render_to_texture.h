// The end of a pass that drew into a texture record's render target: what was drawn is resolved
// into the texture (or the record's depth texture).
#pragma once

#include <cstdint>

namespace tarn::render {

// Least form: resolves the target the record's description names into the record's texture over
// rect (a pixel rectangle {left, top, right, bottom}; 0: the description's own), through RttResolve
// on the record behind DeviceRecordPointer. With a depth texture that one is the destination, with
// the colour and depth clears when clear is set and a clear colour of four HighConst. Otherwise clear
// asks for the colour clear only when colour_only is set, for all clears else. A six-face or layer
// texture (cube byte set) is only recorded. Every call is recorded.
void BeginRenderToTexture(uint32_t texture, uint8_t clear, uint32_t rect, uint8_t colour_only);

}  // namespace tarn::render
