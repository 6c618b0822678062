/*
 * Answers 0 for every box, reading neither its arguments nor guest memory.
 */
#include "game/render/node_box_test.h"


namespace tarn::render {

uint8_t NodeBoxTest(uint32_t, uint32_t, uint32_t) {
  return 0;
}

}  // namespace tarn::render
