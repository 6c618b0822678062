// The globals the scene passes and the scene constants share (the scene is the renderer behind
// g_renderer): the constant register numbers that device start-up chooses (the scaled-view switch is the passes' register
// set's).
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/pass_registers.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

extern bridge::PlacedGuestGlobal<uint32_t> g_cascade_constant_register;  // CascadeConstantRegister

}  // namespace tarn::render
