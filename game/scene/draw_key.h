// The records every scene draw works on: the scene entry (the engine's render object as the draw
// code reads it) and the draw key, five words built on the stack of each draw that tell the
// batch code which program variant and which transforms the draw needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/render_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

using SceneEntry = render::RenderObject;

// RenderObject fields under the draw code's names.
//   variant: level_index (the detail level drawn selects the mesh set's variant);
//   drawFlags: flags2; fadeLevel: draw_word_a; weight record: pose.
struct SceneEntryFlags {
  static constexpr uint32_t kBlendDeclaration = 0x8;  // with key word A kEntryDeclaration: the +1 declaration
  static constexpr uint32_t kNodeWeights = 0x10;      // the weight record's node weight table is read
};
struct SceneEntryDrawFlags {
  static constexpr uint16_t kBatchDrawParam = 0x40;  // objectParam from batch_draw_param
  static constexpr uint16_t kNoTransform = 0x400;    // no node matrix and no skin palette
};

struct DrawKey {
  orvix::be<uint32_t> word_a;
  orvix::be<uint32_t> word_b;
  orvix::be<uint32_t> ambient;  // AmbientRecord
  orvix::be<uint32_t> lights;   // light list
  uint8_t light_count;
  uint8_t flag_byte;  // DrawKeyFlags
  uint8_t padding18[2];
};
static_assert(offsetof(DrawKey, word_b) == 4 && offsetof(DrawKey, ambient) == 8);
static_assert(offsetof(DrawKey, lights) == 12 && offsetof(DrawKey, light_count) == 16);
static_assert(offsetof(DrawKey, flag_byte) == 17 && sizeof(DrawKey) == 20);

struct DrawKeyFlags {
  static constexpr uint8_t kRenderMode = 0x40;  // bit 0 of the renderer's render_mode
  static constexpr uint8_t kImmediate = 0x80;   // forces an immediate draw
};
struct DrawKeyWordA {
  static constexpr uint32_t kEntryDeclaration = 0x400;
};
struct DrawKeyWordB {
  static constexpr uint32_t kPass1 = 0x1;
  static constexpr uint32_t kOneMatrix = 0x8;        // a node matrix or a single palette slot bound
  static constexpr uint32_t kPaletteMatrices = 0x10;  // several palette slots bound
  static constexpr uint32_t kTransformMask = kOneMatrix | kPaletteMatrices;
  static constexpr uint32_t kBlendCountShift = 5;
  static constexpr uint32_t kBlendCountMask = 0xE0;  // blend targets bound, 0 to 7
  static constexpr uint32_t kMeshFlag = 0x400;       // the mesh's MeshResourceFlags::kQuantised
  static constexpr uint32_t kFullDeclaration = 0x800;
  static constexpr uint32_t kTargetMode = 0x10000;   // cleared while an alpha-tested element is bound
  static constexpr uint32_t kTextureTransformA = 0x20000;
  static constexpr uint32_t kTextureTransformB = 0x40000;
};
inline constexpr uint32_t kMostBlendTargets = DrawKeyWordB::kBlendCountMask >> DrawKeyWordB::kBlendCountShift;

}  // namespace tarn::scene
