/*
 * Refuses each stored per-part buffer entry: it logs the index and gives 0, without touching the
 * load stream.
 */
#include "game/render/part_buffer_reader.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"

namespace tarn::render {

uint32_t PartBufferLoad(uint32_t index) {
  ORVIX_LOG_ERROR(core::CoreLog(), "PartBufferLoad: entry {} is not read yet", index);
  return 0;
}
TARN_GUEST_FUNCTION(PartBufferLoad);

}  // namespace tarn::render
