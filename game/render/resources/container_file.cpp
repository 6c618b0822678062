/*
 * Only passes the engine to the call record; it opens no file.
 */
#include "game/render/resources/container_file.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

void ContainerFileRotate(uint32_t engine) { core::LeastFormCallRecord("ContainerFileRotate", engine); }

}  // namespace tarn::render
