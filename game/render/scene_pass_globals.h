// The globals the scene passes and the scene constants share: the current scene, the scaled-view
// switch that turns the passes' drawing off, and the constant register numbers that device
// start-up chooses.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_scene_pointer;  // the current SceneRecord, 0 for none
// While set the shadow passes draw nothing and the light constants take their scaled-view terms.
extern bridge::PlacedGuestGlobal<uint8_t> g_scaled_view_flag;  // ScaledViewFlag
extern bridge::PlacedGuestGlobal<uint32_t> g_cascade_constant_register;  // CascadeConstantRegister

}  // namespace tarn::render
