// The pass slots' results bound for the scene's extra draws.
#include <array>
#include <cstddef>

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/pass_registers.h"
#include "game/render/resources/texture.h"
#include "game/render/scene_record.h"
#include "game/scene/scene_objects_pass.h"
#include "game/scene/shadows/scene_passes.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

using core::GuestRef;
using render::LoadedRecord;
using render::PassRecordFlags;
using render::ScenePassState;
using render::SceneRenderer;

namespace {

// A register holds four floats, so a 4x4 matrix takes four.
constexpr uint32_t kSlotMatrixRegisters = 4;
constexpr uint32_t kAuxColumns = 2;
constexpr uint32_t kSamplerValueDepthInColour = 0;
constexpr uint32_t kSamplerValueDefault = 0xFFFFFFFF;

uint32_t Device() { return GuestRef<render::DeviceRecord>(*render::g_device_record_pointer).device; }

// The states the extra draws run under, in the order they are set.
constexpr std::array<uint32_t, 5> kApplyStates = {ScenePassState::kState60, ScenePassState::kState72,
                                                  ScenePassState::kState76, ScenePassState::kState48,
                                                  ScenePassState::kState312};

}  // namespace

// Uploads the first two columns of the viewport matrix, each as one register: column 0 becomes
// m[0][0], m[1][0], m[2][0], m[3][0]. A shader can then get each transformed coordinate with a
// single dot product.
void AuxColumnsUpload(uint32_t scene) {
  const math::Matrix44& aux = GuestRef<SceneRenderer>(scene).viewport_matrix;
  bridge::GuestStackFrame frame;
  // The upload takes a guest address, so the columns are gathered in a guest stack frame instead
  // of a host local.
  auto columns = frame.Local<std::array<render::ShaderVector, kAuxColumns>>();
  for (uint32_t c = 0; c < kAuxColumns; ++c)
    for (uint32_t r = 0; r < 4; ++r) (*columns)[c].v[r] = float(aux.m[r][c]);
  orvix::console::GpuSetVertexShaderConstants(Device(), *render::g_aux_columns_register, columns.address(),
                                              kAuxColumns);
}

// Sets what differs per slot and what the slots share before one draw: texture, sampler value,
// pass constant and slot matrix. The matrix argument is the guest address of four registers' worth
// of floats; a texture of 0 unbinds the sampler.
void ScenePassBindResult(uint32_t scene, uint32_t texture, uint32_t matrix) {
  const SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  const uint32_t device = Device();
  const uint32_t sampler = *render::g_shadow_sampler_slot;
  orvix::console::GpuSetTexture(device, sampler,
                                texture != 0 ? uint32_t(GuestRef<render::TextureRecord>(texture).texture) : 0u);
  // Depends on the same target_mode test by which ScenePassApply chooses the depth texture, so the
  // two have to change together.
  render::DeviceSamplerStateSet(device, sampler, ScenePassState::kSamplerValue,
                                s.target_mode != 0 ? kSamplerValueDepthInColour : kSamplerValueDefault);
  // The pass constant's register counts from the first pixel constant, so that base is added; the
  // vertex register below is used as it is.
  render::ConstantShadowWrite(device, orvix::console::kGpuPixelConstantFirst + *render::g_pass_constant_register,
                              scene + offsetof(SceneRenderer, slot_pass_constant));
  orvix::console::GpuSetVertexShaderConstants(device, *render::g_slot_matrix_register, matrix, kSlotMatrixRegisters);
  if (int32_t(*render::g_device_mode_class) < render::kAuxColumnsModeLimit) AuxColumnsUpload(scene);
}

// Slot i holds element i's result only when the prepare step rendered element i (its kRendered
// flag), so the first four elements are walked and each rendered one is drawn with its own slot.
void ScenePassApply(uint32_t scene) {
  const SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  // Leaves before any device state is changed, so there is nothing to restore.
  if (s.slot_count == 0) return;
  bridge::GuestStackFrame frame;
  // One save per state, filled through its guest address as the state is set and read back at the
  // end.
  auto saves = frame.Local<std::array<render::RenderStateSave, kApplyStates.size()>>();
  for (uint32_t i = 0; i < kApplyStates.size(); ++i)
    render::CallStateTableEntryPair(saves.address() + i * sizeof(render::RenderStateSave), kApplyStates[i], 1);

  // A list without data counts as empty. The cap also keeps k inside small_targets and
  // slot_matrices, which are indexed by it.
  const uint32_t n = s.projector_list.data != 0 ? std::min<uint32_t>(s.projector_list.count, render::kPassSlotCount) : 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t pass = GuestRef<orvix::be<uint32_t>>(s.projector_list.data + k * sizeof(uint32_t));
    // A skipped element still uses up its index: with elements 0 and 2 rendered, the draws use
    // slots 0 and 2, not 0 and 1.
    if (pass == 0 || (GuestRef<LoadedRecord>(pass).flags & PassRecordFlags::kRendered) == 0) continue;
    uint32_t t = s.small_targets[k];
    // In this mode the depth texture is bound in place of the target itself; a slot without a
    // target stays 0 and is not looked up.
    if (s.target_mode != 0 && t != 0) t = GuestRef<render::TextureRecord>(t).depth_texture;
    ScenePassBindResult(scene, t, scene + offsetof(SceneRenderer, slot_matrices) + k * sizeof(math::Matrix44));
    SceneObjectsPass(scene, pass);
  }
  // The last slot's texture would otherwise stay bound for later draws, although it is a render
  // target.
  orvix::console::GpuSetTexture(Device(), *render::g_shadow_sampler_slot, 0);

  const uint32_t device = Device();
  // Restores in reverse order, so that if two entries touched the same state, the value saved
  // first is the one that remains. The test decrements after comparing, so the unsigned index runs
  // from 4 down to 0 and the loop ends without using a wrapped value.
  for (uint32_t i = kApplyStates.size(); i-- > 0;) {
    const render::RenderStateSave& save = (*saves)[i];
    render::DeviceStateSet(device, save.state, save.previous);
  }
}


}  // namespace tarn::scene
