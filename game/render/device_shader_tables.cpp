/*
 * Places the shared shader table words in guest memory by name.
 */
#include "game/render/device_shader_tables.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<DeviceShaderTables> g_device_shader_tables{"render.device_shader_tables"};

}  // namespace tarn::render
