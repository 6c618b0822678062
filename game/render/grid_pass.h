// The grid render pass: each presented view's picture, rendered into a layer, goes through the
// reduction, ramp, downsample and filter passes and is composited into an intermediate or the final
// target; a composite into a render texture or a layer ends with the map, blur and screen-grid stage.
// The render states and targets the pass changes are put back.
#pragma once

#include <cstdint>

namespace tarn::render {

// output_view and grid_view are ViewRecords, source_layer, output_layer and alternate_layer
// TextureRecords (the last two may be 0). Without a source layer or its texture only the saved
// targets and the four saved render states are put back.
void RenderGridPass(uint32_t device_record, uint32_t output_view, uint32_t grid_view, uint32_t source_layer,
                    uint32_t output_layer, uint32_t alternate_layer);

}  // namespace tarn::render
