// The opacity the object draws hand to the batch code: the material binding reads it as the
// fourth component of one of its constants.
#pragma once

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

extern bridge::PlacedGuestGlobal<orvix::be<float>> g_current_draw_opacity;  // currentDrawOpacity

}  // namespace tarn::scene
