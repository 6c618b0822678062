#include "game/render/effect_lists.h"

#include <algorithm>
#include <atomic>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/effects/batch_transform.h"
#include "game/render/effects/parts_object.h"
#include "game/render/renderer.h"
#include "game/render/shared_shader_tables.h"
#include "game/scene/scene_shaders.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kMatrixRows = 4;
constexpr uint32_t kEffectBlendOp = 72;
constexpr uint32_t kEffectBlendOpValue = 6;
constexpr uint32_t kEffectBlend = 76;
constexpr StateValue kEffectStateValues[] = {{48, 0}, {60, 1}, {96, 0}};
constexpr StateValue kEffectSamplerStates[] = {{408, 1}, {404, 1}, {412, 2}, {388, 2}, {392, 2}};

// The items of a short array that its storage holds.
uint32_t StoredCount(const core::ShortArray& a) {
  return a.data != 0 ? std::min<uint32_t>(a.count, a.capacity) : 0u;
}

void LogOnce(std::atomic<bool>& logged, const char* what, uint32_t value) {
  if (!logged.exchange(true)) ORVIX_LOG_ERROR(core::CoreLog(), "{} {}", what, value);
}

}  // namespace

void EffectSetUp(uint32_t renderer, uint32_t blend, SavedRenderStates& saved) {
  for (uint32_t s : kEffectSavedStates) saved.Push(s);
  const uint32_t device = CurrentGpuDevice();
  for (const StateValue& v : kEffectStateValues) DeviceStateSet(device, v.state, v.value);
  DeviceStateSet(device, kEffectBlendOp, kEffectBlendOpValue);
  DeviceStateSet(device, kEffectBlend, blend);
  console::GpuBindShaderA(device, ShaderObjectOf(g_shader_table_a->entries[scene::kEffectShaderSlot]));
  for (const StateValue& v : kEffectSamplerStates) DeviceSamplerStateSet(device, kEffectSampler, v.state, v.value);
  console::GpuSetVertexShaderConstants(device, kVsRegEffectViewProjection,
                                       renderer + uint32_t(offsetof(SceneRenderer, view_projection_t)), kMatrixRows);
}

void EffectTearDown(SavedRenderStates& saved) {
  for (uint32_t s : kEffectSavedStates) saved.Pop(s);
}

bool EffectListEffect(uint32_t renderer, uint32_t k, uint32_t i, uint32_t& effect) {
  const core::ShortArray& list = GuestRef<SceneRenderer>(renderer).effect_lists[k];
  if (i >= StoredCount(list)) return false;
  const uint32_t item = GuestRef<orvix::be<uint32_t>>(list.data + 4 * i);
  if (item == 0) return false;
  effect = GuestRef<EffectListItem>(item).effect;
  return true;
}

void EffectListDrawBlended(uint32_t renderer, uint32_t k) {
  static std::atomic<bool> logged{false};
  if (k >= kEffectListCount) return LogOnce(logged, "EffectListDrawBlended: no effect list", k);
  if (renderer == 0) return;
  const uint32_t n = GuestRef<SceneRenderer>(renderer).effect_lists[k].count;
  if (n == 0) return;
  SavedRenderStates saved(*g_device_record_pointer);
  EffectSetUp(renderer, EffectListBlend(k), saved);
  const uint32_t flag = k & 1;
  uint32_t effect = 0;
  if (k < kFirstBatchEffectList) {
    const uint32_t device = CurrentGpuDevice();
    saved.Push(kEffectKindState);
    saved.Push(kEffectCameraState);
    DeviceStateSet(device, kEffectKindState, kEffectKindValue);
    DeviceStateSet(device, kEffectCameraState, kEffectCameraValue);
    for (uint32_t i = 0; i < n; ++i) {
      if (EffectListEffect(renderer, k, i, effect)) EffectDrawWithCamera(renderer, effect, flag);
    }
    saved.Pop(kEffectKindState);
    saved.Pop(kEffectCameraState);
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      if (EffectListEffect(renderer, k, i, effect)) BatchTransformUpdate(effect, flag);
    }
  }
  EffectTearDown(saved);
}

void EffectDrawWithCamera(uint32_t renderer, uint32_t effect, uint32_t flag) {
  core::LeastFormCallRecord("EffectDrawWithCamera", renderer, effect, flag);
}

void EffectListsBuild(uint32_t renderer) {
  if (renderer == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  for (core::ShortArray& list : r.effect_lists) list.count = 0;
  static std::atomic<bool> kind_logged{false};
  const uint32_t objects = StoredCount(r.effect_objects);
  for (uint32_t o = 0; o < objects; ++o) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(r.effect_objects.data + 4 * o);
    if (object == 0) continue;
    const uint32_t parts = GuestRef<PartsObject>(object).part_count;
    for (uint32_t p = 0; p < parts; ++p) {
      const uint32_t part = PartsObjectPart(object, p);
      const uint32_t kind = GuestRef<PartRecord>(part).kind;
      if (kind >= kEffectListCount) {
        LogOnce(kind_logged, "EffectListsBuild: no effect list for part kind", kind);
        continue;
      }
      core::ShortArrayPushWord(renderer + uint32_t(offsetof(SceneRenderer, effect_lists)) + uint32_t(sizeof(core::ShortArray)) * kind,
                               part);
    }
  }
}

}  // namespace tarn::render
