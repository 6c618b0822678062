/*
 * Fills the global parameter block a group of fields at a time: begin stores the defaults and
 * opens it, the setters overwrite their own fields, and end clears the open byte alone. No setter
 * tests that byte, so values passed after end still land in the block.
 */
#include "game/natives/create_param_natives.h"

#include "bridge/guest_function.h"
#include "game/natives/guest_range.h"

namespace tarn::natives {

void NativeBeginCreateParams() {
  ObjectCreateParams& p = *kObjectCreateParams;
  p.open = 1;
  p.scale = kZero;
  p.flags = 0;
  p.width = kZero;
  p.style = 0;
  p.height = kZero;
  p.font_id = kNoFontId;
}
TARN_GUEST_FUNCTION(NativeBeginCreateParams, 821038A0);

void NativeEndCreateParams() { kObjectCreateParams->open = 0; }
TARN_GUEST_FUNCTION(NativeEndCreateParams, 82103890);

void NativeSetCreateParams1(int32_t font_id, uint32_t flags, float scale) {
  ObjectCreateParams& p = *kObjectCreateParams;
  p.flags = uint8_t(flags);
  p.scale = scale;
  p.font_id = font_id;
}
TARN_GUEST_FUNCTION(NativeSetCreateParams1, 82103B20);

void NativeSetCreateParams2(float width, float height) {
  ObjectCreateParams& p = *kObjectCreateParams;
  p.width = width;
  p.height = height;
}
TARN_GUEST_FUNCTION(NativeSetCreateParams2, 82103B38);

void NativeSetCreateParams3(uint32_t style, float first, float second) {
  ObjectCreateParams& p = *kObjectCreateParams;
  // The low byte is kept, so 0x100 stores 0, which means no style.
  p.style = uint8_t(style);
  p.style_values[0] = first;
  p.style_values[1] = second;
}
TARN_GUEST_FUNCTION(NativeSetCreateParams3, 82103B50);

}  // namespace tarn::natives
