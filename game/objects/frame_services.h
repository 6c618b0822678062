// The game-object service records that per-frame jobs step; 0 until their owners create them.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_game_object_service;  // GameObjectsFrameRelease's

}  // namespace tarn::objects
