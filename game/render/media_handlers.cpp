#include "game/render/media_handlers.h"

#include "game/core/core_log.h"
#include "game/core/least_form_calls.h"

namespace tarn::render {

void MediaResourceHandlersRegister() {
  core::LeastFormCallRecord("MediaResourceHandlersRegister", 0);
  // None of the layer's readers is built yet: their types stay without a handler.
  for (uint16_t type : kMediaHandlerTypes) {
    ORVIX_LOG_WARN(core::CoreLog(), "MediaResourceHandlersRegister: no handler of type {} yet", type);
  }
}

}  // namespace tarn::render
