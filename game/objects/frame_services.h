// The game-object service records that per-frame jobs step; 0 until their owners create them.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_game_object_service;  // GameObjectsFrameRelease's

// The per-frame release step of the service: what it releases is not known, so it leaves the
// service (0 or not) as it is.
void GameObjectsFrameRelease(uint32_t service);

}  // namespace tarn::objects
