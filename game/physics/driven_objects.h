// The table of the lookup-table driver, which a per-frame job steps.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_lookup_driver_table;  // the lookup-table driver's table

}  // namespace tarn::physics
