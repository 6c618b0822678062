/*
 * Wraps a parameter id in a one-vector element template placed in scratch heap memory, then passes
 * the template's address and the caller's data address to ElementListBuild, which finds or adds
 * the element and stores the values. The two list entry points differ only in the list selector
 * they pass.
 */
#include "game/render/material_param_setters.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_scratch.h"
#include "game/render/material_param_block.h"
#include "game/scene/format_size.h"
#include "orvix/log.h"

namespace tarn::render {

namespace {

inline constexpr uint8_t kOneVector = 1;

// ElementListBuild reads its template from guest memory: one vector element of the id.
void VectorParamSet(uint32_t record, uint8_t list, uint8_t id, uint32_t data) {
  core::HeapScratch header(sizeof(scene::ParamElement));
  if (!header) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ParamListAdd: no room for the template of parameter {}", id);
    return;
  }
  // Format 0 with count 1 describes one plain vector, the same shape as template 0 in
  // kParamTemplates.
  core::GuestRef<scene::ParamElement>(header.address()) = {id, kNoParamRegister, 0, kOneVector};
  ElementListBuild(record, list, header.address(), data);
}

}  // namespace

void ParamListAddAt20(uint32_t record, uint8_t id, uint32_t data) {
  VectorParamSet(record, kVertexParamList, id, data);
}

void ParamListAddAt24(uint32_t record, uint8_t id, uint32_t data) {
  VectorParamSet(record, kPixelParamList, id, data);
}

void ParamBlockSetTexture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

void ParamBlockSetFloat(uint32_t, uint32_t, float) {}

void ParamBlockSetTwoFloatsA(uint32_t, uint32_t, float, float) {}

void ParamBlockSetTwoFloatsB(uint32_t, uint32_t, float, float) {}

}  // namespace tarn::render
