// The object creation parameters: one global block that a script opens with defaults, fills and
// closes before and after the creation natives (create_desc_natives.h) read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

struct ObjectCreateParams {
  uint8_t open;        // 1 between begin and end; the creation natives do not read it
  uint8_t flags;       // the build context's flag byte
  uint8_t style;       // 0: no style
  uint8_t padding3;
  orvix::be<int32_t> font_id;
  orvix::be<float> scale;
  orvix::be<float> width;   // 0: measured
  orvix::be<float> height;
  orvix::be<float> style_values[2];  // kept across begin
};
static_assert(offsetof(ObjectCreateParams, flags) == 1 && offsetof(ObjectCreateParams, style) == 2);
static_assert(offsetof(ObjectCreateParams, font_id) == 4 && offsetof(ObjectCreateParams, scale) == 8);
static_assert(offsetof(ObjectCreateParams, width) == 12 && offsetof(ObjectCreateParams, height) == 16);
static_assert(offsetof(ObjectCreateParams, style_values) == 20 && sizeof(ObjectCreateParams) == 28);

inline constexpr bridge::GuestGlobal<ObjectCreateParams> kObjectCreateParams{0x828F1B90};
inline constexpr int32_t kNoFontId = -1;

void NativeBeginCreateParams();
void NativeEndCreateParams();
void NativeSetCreateParams1(int32_t font_id, uint32_t flags, float scale);
void NativeSetCreateParams2(float width, float height);
void NativeSetCreateParams3(uint32_t style, float first, float second);

}  // namespace tarn::natives
