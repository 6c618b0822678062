// Setting the device up for one batch record of a material (its textures, shaders, bindings and
// constants) for a scene entry under a draw key.
#pragma once

#include <cstdint>

namespace tarn::render {

// 1 when the draw may follow, 0 when it is to be skipped. entry may be 0 (its float then reads as
// zero); batch is read, with the binding mode its caller set in bits 16 and 17 of its options, and
// so is the key, as they are at the call.
//
// Until the batch code's own form is built this records its call and answers 1 for any batch
// record, 0 for none.
uint8_t DrawBatchList(uint32_t batch, uint32_t entry, uint32_t key, float object_param);

}  // namespace tarn::render
