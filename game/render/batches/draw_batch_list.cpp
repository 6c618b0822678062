/*
 * The answer depends on batch alone; entry and key are just recorded, and the float is ignored.
 */
#include "game/render/batches/draw_batch_list.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

uint8_t DrawBatchList(uint32_t batch, uint32_t entry, uint32_t key, float) {
  core::LeastFormCallRecord("DrawBatchList", batch, entry, key);
  return batch != 0 ? 1 : 0;
}

}  // namespace tarn::render
