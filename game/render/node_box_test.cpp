#include "game/render/node_box_test.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

uint8_t NodeBoxTest(uint32_t node, uint32_t box, uint32_t mode) {
  core::LeastFormCallRecord("NodeBoxTest", node, box, mode);
  return 0;
}

}  // namespace tarn::render
