#include "game/render/view_box_tests.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

uint32_t ViewVectorKernel(uint32_t frustum, math::Vec4f, math::Vec4f) {
  core::LeastFormCallRecord("ViewVectorKernel", frustum);
  return kBoxInside;
}

uint32_t ViewVectorKernelB(uint32_t frustum, uint32_t record) {
  core::LeastFormCallRecord("ViewVectorKernelB", frustum, record);
  return kBoxInside;
}

}  // namespace tarn::render
