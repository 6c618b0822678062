// The device's render-state ids for the ids that material records store.
#pragma once

#include <cstdint>

namespace tarn::render {

uint32_t RenderStateIdConvert(uint32_t stored_id);

}  // namespace tarn::render
