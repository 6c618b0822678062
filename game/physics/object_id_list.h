// The global controller-set list: one placed IdList, built at engine start-up by the character code.
#pragma once

#include "bridge/guest_global.h"
#include "game/physics/bone_controller_set.h"

namespace tarn::physics {

extern bridge::PlacedGuestGlobal<IdList> g_object_id_list;

}  // namespace tarn::physics
