/*
 * Answers the reader of type 0x4D04 by logging the type and the entry's index and returning 0 in
 * place of an object.
 */
#include "game/render/resources/resource_readers.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"

namespace tarn::render {
namespace {

uint32_t Refuse(uint16_t type, uint32_t index) {
  ORVIX_LOG_ERROR(core::CoreLog(), "Resource reader {:#06x}: entry {} is not read yet", type, index);
  return 0;
}

}  // namespace

uint32_t ResourceReader4D04(uint32_t index) { return Refuse(0x4D04, index); }
TARN_GUEST_FUNCTION(ResourceReader4D04);

}  // namespace tarn::render
