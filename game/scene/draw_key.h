// The records every scene draw works on: the scene entry (the engine's render object as the draw
// code reads it) and the draw key, five words built on the stack of each draw that tell the
// batch code which program variant and which transforms the draw needs.
#pragma once

#include <cstdint>

#include "game/render/materials/program_cache.h"
#include "game/render/render_object.h"
#include "game/render/shadergen/shader_source.h"

namespace tarn::scene {

using SceneEntry = render::RenderObject;

// RenderObject fields under the draw code's names.
//   variant: level_index (the detail level drawn selects the mesh set's variant);
//   drawFlags: flags2; fadeLevel: draw_word_a; weight record: pose.
struct SceneEntryFlags {
  static constexpr uint32_t kBlendDeclaration = 0x8;  // with key word A kEntryDeclaration: the +1 declaration
  static constexpr uint32_t kNodeStreams = kBlendDeclaration;  // the node's own stream 1 is bound
  static constexpr uint32_t kNodeWeights = 0x10;      // the weight record's node weight table is read
  static constexpr uint32_t kAmbientKey = 0x80000;    // with the ambient record's kAmbientKeyFlag: kAmbientKey of key word A
  // Drawn without node transforms: always, or while the entry's size_measure is below kYoungClass.
  static constexpr uint32_t kAlwaysRigid = 0x00800000;
  static constexpr uint32_t kRigidWhileYoung = 0x01000000;
};
inline constexpr uint8_t kYoungClass = 8;
struct SceneEntryDrawFlags {
  static constexpr uint16_t kBatchDrawParam = 0x40;  // objectParam from batch_draw_param
  static constexpr uint16_t kNoTransform = 0x400;    // no node matrix and no skin palette
};

// Sets or clears the entry's SceneEntryDrawFlags::kNoTransform from its flag word and class byte.
inline void EntryNoTransformUpdate(SceneEntry& e) {
  const uint32_t word = e.flags;
  const bool rigid = (word & SceneEntryFlags::kAlwaysRigid) != 0 ||
                     ((word & SceneEntryFlags::kRigidWhileYoung) != 0 && e.size_measure < kYoungClass);
  e.flags2 = rigid ? uint16_t(e.flags2 | SceneEntryDrawFlags::kNoTransform)
                   : uint16_t(e.flags2 & ~SceneEntryDrawFlags::kNoTransform);
}

// The lighting record a draw of the entry passes as the key's context word: the object's working
// record when its loader read one, else the renderer's ambient record.
inline uint32_t EntryLightingRecord(const SceneEntry& e, uint32_t ambient) {
  const uint32_t own = e.lighting;
  return own != 0 ? own : ambient;
}

// The draw key is the batch code's draw-state record: key word A is its state_word, key word B its
// flag_word, the lighting record (EntryLightingRecord) its context_word; then the light list, the light count and the
// flag byte.
using DrawKey = render::DrawStateRecord;

struct DrawKeyFlags {
  static constexpr uint8_t kRenderMode = render::DrawKeyBits::kFlagRenderMode;  // render_mode bit 0
  static constexpr uint8_t kImmediate = 0x80;  // forces an immediate draw
};
struct DrawKeyWordA {
  static constexpr uint32_t kEntryDeclaration = 0x400;
};
struct DrawKeyWordB {
  static constexpr uint32_t kPass1 = render::DrawKeyBits::kBFirst;
  static constexpr uint32_t kOneMatrix = 0x8;        // a node matrix or a single palette slot bound
  static constexpr uint32_t kPaletteMatrices = 0x10;  // several palette slots bound
  static constexpr uint32_t kTransformMask = render::DrawKeyBits::kBTransform;
  static constexpr uint32_t kBlendCountShift = 5;
  static constexpr uint32_t kBlendCountMask = render::DrawKeyBits::kBBlendTargets;  // targets bound, 0 to 7
  static constexpr uint32_t kMeshFlag = 0x400;       // the mesh's MeshResourceFlags::kQuantised
  static constexpr uint32_t kFullDeclaration = 0x800;
  static constexpr uint32_t kTargetMode = 0x10000;   // cleared while an alpha-tested element is bound
  static constexpr uint32_t kTextureTransformA = 0x20000;
  static constexpr uint32_t kTextureTransformB = 0x40000;
};
static_assert((DrawKeyWordB::kOneMatrix | DrawKeyWordB::kPaletteMatrices) == DrawKeyWordB::kTransformMask);
// The bits of an entry's pose_bits that the scene passes' and depth draws' key word B keeps.
inline constexpr uint32_t kKeyWordBFromEntry = 0xF8;
inline constexpr uint32_t kMostBlendTargets = DrawKeyWordB::kBlendCountMask >> DrawKeyWordB::kBlendCountShift;

}  // namespace tarn::scene
