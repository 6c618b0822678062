// Any bytes as a text laid out by the wrapped and the plain text builders in a box and style: byte 0 the ramp
// mode, byte 1 the escape byte, byte 2 the advance mode, bytes 3 to 7 the box width and height (in
// quarter units), the ramp's start and end and the spacing (signed, in sixteenths); the rest the
// text's big-endian 16-bit characters. Every layout ends, and writes no more quads than the text
// has characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/core/guest_ref.h"
#include "game/physics/text_meshes.h"
#include "game/render/device_lock.h"
#include "game/render/mesh_set.h"
#include "game/render/text_mesh.h"
#include "game/render/text_mesh_state.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/grid_font.h"

namespace tarn::test {

inline constexpr size_t kTextLayoutHeader = 8;
inline constexpr size_t kTextLayoutSizeLimit = kTextLayoutHeader + 2 * 1024;

inline void TextLayoutInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < kTextLayoutHeader || size > kTextLayoutSizeLimit) return;
  DataArchiveEnvironment env;
  render::DeviceLockStaticInit();
  const uint32_t state = render::TextMeshStateCreate();
  const uint32_t font = GridFontCreate(16, 16);
  if (state == 0 || font == 0) std::abort();
  render::TextMeshState& s = GuestRef<render::TextMeshState>(state);
  s.font = font;
  s.ramp_mode = data[0];
  s.escape = data[1];
  s.advance_mode = uint32_t(data[2] % 4);
  const float width = float(data[3]) / 4.0f, height = float(data[4]) / 4.0f;
  s.ramp_start = float(int8_t(data[5])) / 16.0f;
  s.ramp_end = float(int8_t(data[6])) / 16.0f;
  s.spacing = float(int8_t(data[7])) / 16.0f;
  std::u16string text;
  for (size_t i = kTextLayoutHeader; i + 1 < size; i += 2) text.push_back(char16_t(data[i] << 8 | data[i + 1]));
  const size_t end = text.find(char16_t(0));
  const size_t length = text.empty() || text[0] == u' ' || end == 0 ? 1 : std::min(text.size(), end);

  for (const bool wrapped : {true, false}) {
    const uint32_t set = wrapped ? physics::WrappedTextMeshBuild(state, text, width, height)
                                 : render::TextMeshBuild(state, text, width, height);
    if (set == 0) std::abort();
    const uint32_t mesh = GuestRef<render::MeshPart>(render::MeshPartAddress(set, 0)).resource;
    if (GuestRef<scene::MeshResource>(mesh).sub_meshes[0].vertex_count > 4 * length) std::abort();
    GuestRef<render::MeshSet>(set).ref_count = 1;
    render::MeshSetRelease(set);
  }
  s.font = 0;  // the environment's heap takes it
  render::TextMeshStateDestroy(state);
}

}  // namespace tarn::test
