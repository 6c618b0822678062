/*
 * Binds one shader stage for a draw: it looks up the shader record in a key table, binds the
 * record's resource, then walks a packed list of parameter elements and uploads their values to
 * constant registers. Both stages share BindConstants; a StageSetters supplies the device calls
 * that differ, and a flag decides what a missing shader does. The plain entry points fetch the
 * current device and hand it to the On variants, whose device must be that same one because the
 * float path does not receive it.
 */
#include "game/render/batches/shader_binding.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/batches/batch_constants.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/batches/texture_transform.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_param_block.h"
#include "game/render/object_batches.h"
#include "game/scene/format_size.h"
#include "game/scene/shadows/lighting_record.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

using core::GuestRef;

namespace {

// What differs between the two stages.
struct StageSetters {
  // Prefix of the log lines, so an error tells which stage it came from.
  const char* name;
  uint32_t (*bind)(uint32_t device, uint32_t shader);
  void (*floats)(uint32_t first, uint32_t data, uint32_t count);
  void (*integers)(uint32_t device, uint32_t first, uint32_t data, uint32_t count);
  void (*booleans)(uint32_t device, uint32_t first, uint32_t data, uint32_t count);
};

// Gives the cached vertex setter the three-argument shape of StageSetters::floats by adding the
// current device record, read from the global at call time.
void VertexFloats(uint32_t first, uint32_t data, uint32_t count) {
  SetVsConstantsCached(*g_device_record_pointer, first, data, count);
}

// The letters cross over: the vertex stage binds with B and sets constants with A, the pixel stage
// the reverse.
constexpr StageSetters kVertexStage{"VertexShaderBindConstants", orvix::console::GpuBindShaderB, VertexFloats,
                                    orvix::console::GpuSetLoopConstantsA, orvix::console::GpuSetIntConstantsA};
constexpr StageSetters kPixelStage{"PixelShaderBindConstants", orvix::console::GpuBindShaderA, SetPsConstantsCached,
                                   orvix::console::GpuSetLoopConstantsB, orvix::console::GpuSetIntConstantsB};

enum ConstantSubType : uint32_t { kFloatConstants = 0, kIntegerConstants = 1, kBooleanConstants = 2 };
// For a curve element the type is also the number of curves, so the highest type equals the curve
// maximum.
inline constexpr uint32_t kLastCurveType = scene::kElementMaxCurves;

// The element's curves as one float register, the missing components the matrix zero.
void UploadCurves(const StageSetters& stage, uint32_t element, uint32_t curves, float time) {
  // The float setter takes a guest address, so the register is assembled in a guest stack frame
  // rather than in a host variable.
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<scene::LightingVector> value = frame.Local<scene::LightingVector>();
  for (uint32_t i = 0; i < 4; ++i) {
    // An element of two curves gives {curve 0, curve 1, 0, 0}; all four components are written
    // because the upload covers a whole register.
    value->v[i] = i < curves ? MaterialCurveValue(ParamElementCurve(element, i), time) : kMatrixZero;
  }
  stage.floats(GuestRef<scene::ParamElement>(element).reg, value.address(), 1);
}

void UploadConstants(const StageSetters& stage, uint32_t device, uint32_t element) {
  const scene::ParamElement& e = GuestRef<scene::ParamElement>(element);
  const uint32_t reg = e.reg, count = e.count;
  // The end may equal the limit: register 250 with count 6 ends at 256 and is uploaded, with count
  // 7 the whole element is skipped rather than cut short.
  if (reg + count > kShaderStageRegisters) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: element {} of registers {} + {} runs past the stage's registers", stage.name,
                    e.id, reg, count);
    return;
  }
  const uint32_t payload = ParamElementPayload(element);
  switch (scene::ElementSubType(e)) {
    case kFloatConstants: stage.floats(reg, payload, count); break;
    case kIntegerConstants: stage.integers(device, reg, payload, count); break;
    case kBooleanConstants: stage.booleans(device, reg, payload, count); break;
    default: break;  // sub-type 3 sets nothing
  }
}

void BindConstants(const StageSetters& stage, bool bind_without_shader, uint32_t device, uint32_t table, uint32_t index,
                   uint32_t elements, uint32_t count, float time) {
  // An index past the table's entries, kNoShaderKeyEntry included, also gives 0 here and is
  // treated as a missing shader.
  const uint32_t value = table != 0 ? ShaderKeyTableShader(table, index) : 0;
  // Without a shader the vertex stage leaves the bound one in place, while the pixel stage binds
  // 0. The constants are uploaded in both cases.
  if (value != 0 || bind_without_shader) {
    stage.bind(device, value != 0 ? uint32_t(GuestRef<GpuBufferRecord>(value).resource) : 0);
  }
  uint32_t element = elements;
  // A list address of 0 ends the loop before anything is read, whatever the count says.
  for (uint32_t i = 0; i < count && element != 0; ++i) {
    const scene::ParamElement& e = GuestRef<scene::ParamElement>(element);
    const uint32_t type = scene::ElementType(e);
    if (type == 0) {
      UploadConstants(stage, device, element);
    } else if (type <= kLastCurveType) {
      UploadCurves(stage, element, type, time);
    }
    // Elements vary in size, so the next one is found only by adding this one's header and data
    // size. The step is taken for skipped and unknown elements too, or the rest of the list would
    // be misread.
    element += uint32_t(sizeof(scene::ParamElement)) + scene::FormatSizeLookup(element);
  }
}

}  // namespace

void VertexShaderBindConstants(uint32_t table, uint32_t index, uint32_t elements, uint32_t count, float time) {
  VertexShaderBindConstantsOn(CurrentGpuDevice(), table, index, elements, count, time);
}
TARN_GUEST_FUNCTION(VertexShaderBindConstants);

void PixelShaderBindConstants(uint32_t table, uint32_t index, uint32_t elements, uint32_t count, float time) {
  PixelShaderBindConstantsOn(CurrentGpuDevice(), table, index, elements, count, time);
}
TARN_GUEST_FUNCTION(PixelShaderBindConstants);

void VertexShaderBindConstantsOn(uint32_t device, uint32_t table, uint32_t index, uint32_t elements, uint32_t count,
                                 float time) {
  BindConstants(kVertexStage, false, device, table, index, elements, count, time);
}

void PixelShaderBindConstantsOn(uint32_t device, uint32_t table, uint32_t index, uint32_t elements, uint32_t count,
                                float time) {
  BindConstants(kPixelStage, true, device, table, index, elements, count, time);
}

}  // namespace tarn::render
