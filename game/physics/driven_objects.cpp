/*
 * Binds the table's global to its place under the name physics.lookup_driver_table.
 */
#include "game/physics/driven_objects.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_lookup_driver_table{"physics.lookup_driver_table"};

}  // namespace tarn::physics
