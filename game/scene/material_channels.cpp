/*
 * Loads, copies and frees a material channel given by its guest address, handling all five curves
 * whatever the groups byte says.
 */
#include "game/scene/material_channels.h"

#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "game/math/curves/curve_storage.h"

namespace tarn::scene {

void MaterialChannelRead(uint32_t channel) {
  MaterialChannel& c = core::GuestRef<MaterialChannel>(channel);
  {
    // Committed before the curves are read: CurveReadFromStream is handed no stream, so the load
    // position must already be past these two bytes.
    core::LoadStream s = core::LoadStream::Open();
    c.stream_byte = s.U8();
    c.groups = s.U8();
    s.Commit();
  }
  for (uint32_t i = 0; i < kMaterialChannelCurves; ++i) math::CurveReadFromStream(MaterialChannelCurve(channel, i), 0);
}

void MaterialChannelCopy(uint32_t destination, uint32_t source) {
  // Copying a channel onto itself would free curves that are still to be read.
  if (destination == source) return;
  MaterialChannel& d = core::GuestRef<MaterialChannel>(destination);
  const MaterialChannel& s = core::GuestRef<MaterialChannel>(source);
  d.stream_byte = s.stream_byte;
  d.groups = s.groups;
  for (uint32_t i = 0; i < kMaterialChannelCurves; ++i) {
    math::CurveCopy(MaterialChannelCurve(destination, i), MaterialChannelCurve(source, i));
  }
}

void MaterialChannelFree(uint32_t channel) {
  for (uint32_t i = 0; i < kMaterialChannelCurves; ++i) math::CurveFreeData(MaterialChannelCurve(channel, i));
}

}  // namespace tarn::scene
