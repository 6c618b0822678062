/*
 * Lets scripts create, test, hand back and switch render layers, which they name by a one-byte
 * index. Creation and switching are passed on to the render code with the arguments narrowed,
 * while the depth test and the hand-back first look the index up in the layer table. Handing a
 * layer back only adds its index to the table's free list; its record stays in its slot.
 */
#include "game/natives/render_layer_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/frame_hooks.h"
#include "game/render/render_core_services.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture.h"
#include "game/sound/ptr_vector.h"

namespace tarn::natives {
namespace {

using render::kNoLayer;
using render::RenderLayerTable;

// The layers' hand-back and creation flags as the natives pass them.
inline constexpr uint8_t kScriptLayerTransient = 1;

// Only the low byte counts, so 0x100 asks for no depth.
uint8_t DepthCode(uint32_t with_depth) {
  return (with_depth & 0xFFu) != 0 ? render::LayerDepthCode::kCurrent : render::LayerDepthCode::kNone;
}

// The layer record of index, or 0 for no table, an index past the table or an empty slot.
uint32_t LayerRecord(uint32_t index) {
  const uint32_t table = *render::g_layer_table;
  if (table == 0) return 0;
  const core::ByteArray& layers = core::GuestRef<RenderLayerTable>(table).layers;
  // The slots are 4-byte addresses and the count is in slots: index 3 is read at data + 12.
  if (layers.data == 0 || index >= layers.count) return 0;
  return core::GuestRef<orvix::be<uint32_t>>(layers.data + 4 * index);
}

// This list holds one-byte layer indices, unlike the layer table with its 4-byte slots, though
// both are a ByteArray.
bool OnReuseList(const core::ByteArray& list, uint8_t index) {
  for (uint8_t i = 0; i < list.count; ++i) {
    if (core::GuestRef<uint8_t>(list.data + i) == index) return true;
  }
  return false;
}

}  // namespace

uint32_t NativeCreateRenderLayer(uint32_t width, uint32_t height, uint32_t colour_kind, uint32_t with_depth,
                                 uint32_t extra) {
  // Width and height keep their low 16 bits and the colour kind its low 8, so a width of 65537
  // arrives as 1.
  return render::RenderLayerCreate(uint16_t(width), uint16_t(height), uint8_t(colour_kind), DepthCode(with_depth), extra,
                                   kScriptLayerTransient, 0, 0);
}
TARN_GUEST_FUNCTION(NativeCreateRenderLayer, 821027E8);

uint32_t NativeCreateFixedFormatLayer(uint32_t width, uint32_t height, uint32_t with_depth, uint32_t extra) {
  return render::RenderLayerCreate(uint16_t(width), uint16_t(height), kFixedLayerColourKind, DepthCode(with_depth),
                                   extra, kScriptLayerTransient, 0, 1);
}
TARN_GUEST_FUNCTION(NativeCreateFixedFormatLayer, 82102810);

uint32_t NativeGetLayerWithDepth(uint32_t layer) {
  // Cut to a byte before the lookup, so 0x105 tests layer 5 and returns 5.
  layer &= 0xFFu;
  const uint32_t record = LayerRecord(layer);
  const uint32_t target = record != 0 ? uint32_t(core::GuestRef<render::TextureRecord>(record).render_target) : 0u;
  if (target == 0 || core::GuestRef<render::RenderTargetRecord>(target).depth_surface == 0) return kNoLayer;
  return layer;
}
TARN_GUEST_FUNCTION(NativeGetLayerWithDepth, 82102998);

uint32_t NativeReleaseRenderLayer(uint32_t layer) {
  const uint8_t index = uint8_t(layer);
  // A non-zero record also proves that the layer table exists, so its address is used below
  // without another test.
  if (LayerRecord(index) == 0) return 0;
  const uint32_t table = *render::g_layer_table;
  const uint32_t list = table + uint32_t(offsetof(RenderLayerTable, free_layers));
  // Listed twice, one layer would serve two later creations.
  if (OnReuseList(core::GuestRef<RenderLayerTable>(table).free_layers, index)) return 1;
  bridge::GuestStackFrame frame;
  // The push takes the element by guest address, so the index needs a place in a guest stack frame
  // that lasts until the push is done.
  auto byte = frame.Local<uint8_t>();
  *byte = index;
  return sound::PtrVectorPush(list, byte.address()) ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeReleaseRenderLayer, 82102928);

void NativeSwitchRenderLayer(uint32_t from, uint32_t to) {
  // Only the destination is tested; from is handed on as it is, 255 included.
  if (uint8_t(to) == kNoLayer) return;
  render::RenderTargetSwitch(uint8_t(from), uint8_t(to));
}
TARN_GUEST_FUNCTION(NativeSwitchRenderLayer, 821029D8);

// Only stores the low byte as a request; no target is changed here.
void NativeSetRenderTargetMode(uint32_t mode) { *kRequestedRenderTargetMode = uint8_t(mode); }
TARN_GUEST_FUNCTION(NativeSetRenderTargetMode, 82102B88);

}  // namespace tarn::natives
