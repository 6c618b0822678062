/*
 * Builds the one material that the renderer holds in pass_material. Each check returns early with
 * a log line, so the renderer's record is changed only once the block has been allocated. The
 * parameter is then put together in a guest stack frame, and ElementListBuild gets its address and
 * that of its values.
 */
#include "game/scene/scene_pass_material.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/material_param_block.h"
#include "game/render/material_set.h"
#include "game/render/renderer.h"
#include "game/scene/format_size.h"

namespace tarn::scene {
namespace {

using core::GuestRef;

// The descriptor's four bytes and twelve of padding put the values at offset 16, which the
// assertion below holds fixed.
struct PassMaterialParam {
  ParamElement descriptor;
  uint8_t padding4[12];
  orvix::be<float> value[4];
};
static_assert(offsetof(PassMaterialParam, value) == 16);

}  // namespace

void ScenePassMaterialCreate(uint32_t) {
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ScenePassMaterialCreate: there is no scene renderer");
    return;
  }
  render::SceneRenderer& r = GuestRef<render::SceneRenderer>(renderer);
  if (r.pass_material != 0u) {
    ORVIX_LOG_WARN(core::CoreLog(), "ScenePassMaterialCreate: the renderer has its pass material {:#x} already",
                   uint32_t(r.pass_material));
    return;
  }
  const uint32_t material = core::NewLockedZeroed(sizeof(render::MaterialSet));
  if (material == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ScenePassMaterialCreate: no room for the pass material");
    return;
  }
  render::MaterialSet& m = GuestRef<render::MaterialSet>(material);
  m.record_count = 1;
  r.pass_material = material;
  // The block comes zeroed, so this makes the count 1: the reference that pass_material holds.
  m.count = uint16_t(m.count + 1);

  bridge::GuestStackFrame frame;
  auto param = frame.Local<PassMaterialParam>();
  param->descriptor = {kPassMaterialParamId, uint8_t(kPassMaterialRegisterWord & 0xFF), kPassMaterialParamFormat,
                       kPassMaterialParamCount};
  for (auto& v : param->value) v = kPassMaterialValue;
  render::ElementListBuild(material + uint32_t(offsetof(render::MaterialSet, records)), render::kVertexParamList,
                           param.address(), param.address() + uint32_t(offsetof(PassMaterialParam, value)));
}

}  // namespace tarn::scene
