// The scene passes' element loops of a part. Special elements (a special resource, a blended or
// alpha-tested material, or a fading node) are drawn in the normal target mode only when their
// material is alpha-tested and the node is not fading; in a target mode they are drawn with their
// material's sampler-0 stage and the pass material's binding mode 1.
//
// The texture-transform variants (key word B kTextureTransformA/B and the four-register block)
// are not drawn: the registered resource holds no link to a texture matrix.
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/render/device_state.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/renderer.h"
#include "game/scene/draw_key.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/mesh_set.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/skinned_entry_pass_draw.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;

constexpr uint32_t kSpecialBoundState = 96;  // 1 while a special element is bound in a target mode
constexpr uint32_t kState340 = 340;
constexpr uint32_t kRunState = 100;          // set once per merged-run loop
constexpr uint32_t kRunStateValue = 0x80;
constexpr uint8_t kKindNotDrawn = 4;
constexpr uint8_t kRunKindForNotDrawn = 2;  // the first run's kind when element 0 is not drawn

// The element's kind: state 56's value, or kKindNotDrawn. A material without records is not drawn.
uint8_t MaterialKind(uint32_t material) {
  const render::MaterialSet& m = GuestRef<render::MaterialSet>(material);
  if (m.record_count == 0) return kKindNotDrawn;
  return GuestRef<render::MaterialRecord>(render::MaterialSetRecord(material, 0)).channel_info &
         render::kChannelInfoState56Mask;
}

bool Special(const PartDraw& d, uint32_t material) { return ElementClassify(d, material) != ElementClass::kPlain; }

// Drawn in the normal target mode: the material allows it and the node is not fading.
bool NormalModeDrawn(const PartDraw& d, uint32_t material) {
  return (GuestRef<render::MaterialSet>(material).flags_byte & ElementMaterialFlags::kAlphaTested) != 0 && !d.fading;
}

uint8_t TargetMode(const PartDraw& d) { return GuestRef<render::SceneRenderer>(d.renderer).target_mode; }

void KeyWordB(const PartDraw& d, uint32_t word) { GuestRef<DrawKey>(d.key).flag_word = word; }
uint32_t KeyWordB(const PartDraw& d) { return GuestRef<DrawKey>(d.key).flag_word; }
uint32_t CallerTargetMode(const PartDraw& d) {
  return uint32_t(GuestRef<DrawKey>(d.caller_key).flag_word) & DrawKeyWordB::kTargetMode;
}

void TargetModeBind(const PartDraw& d, uint32_t material) {
  KeyWordB(d, KeyWordB(d) & ~DrawKeyWordB::kTargetMode);
  render::DeviceStateSet(d.device, kSpecialBoundState, 1);
  BatchModeSet(d, kBatchModeAlpha);
  Sampler0StageBind(d.device, material);
}
void TargetModeUnbind(const PartDraw& d) {
  KeyWordB(d, (KeyWordB(d) & ~DrawKeyWordB::kTargetMode) | CallerTargetMode(d));
  render::DeviceStateSet(d.device, kSpecialBoundState, 0);
  BatchModeSet(d, 0);
}

}  // namespace

void PassElementsDraw(PartDraw& d) {
  const MeshResource& m = GuestRef<MeshResource>(d.mesh);
  const bool target_mode = TargetMode(d) != 0;
  for (uint32_t e = 0; e < m.sub_mesh_count; ++e) {
    const uint32_t sub = SubMeshAddress(d.mesh, e);
    const uint32_t material = ElementMaterial(d, sub);
    if (material == 0 || MaterialKind(material) == kKindNotDrawn) continue;
    const bool special = Special(d, material);
    if (special && !target_mode && !NormalModeDrawn(d, material)) continue;
    const bool bound = special && target_mode;
    if (bound) TargetModeBind(d, material);
    PaletteUpload(d, sub);
    if (PartDrawBatch(d) != 0) {
      render::DeviceStateSet(d.device, render::kRenderState56, MaterialKind(material));
      ElementPrimitivesDraw(d, sub);
    }
    if (bound) {
      TargetModeUnbind(d);
      if (State340Enabled()) render::DeviceStateSet(d.device, kState340, 0);
    }
  }
}

namespace {

// The batch configuration last set up through PartDrawBatch.
enum class Configuration : uint8_t { kNone, kPlain, kTargetSpecial };

struct Runs {
  PartDraw& d;
  uint8_t kind;
  uint32_t start = 0;
  uint32_t primitives = 0;  // 0: no run open
  Configuration configuration = Configuration::kNone;
  uint8_t ready = 0;

  void Configure(Configuration c) {
    if (configuration == c) return;
    ready = PartDrawBatch(d);
    configuration = c;
  }
  // A guarded flush leaves the run undrawn while the batch is not ready; an unguarded one draws
  // it whatever the batch code answered.
  void Flush(bool guarded) {
    if (primitives == 0) return;
    Configure(Configuration::kPlain);
    if (guarded && ready == 0) return;
    TrianglesDraw(d, kind, start, primitives);
  }
  void Skip() {
    start += kIndicesPerTriangle * primitives;
    primitives = 0;
  }
  void Open(const SubMesh& s) {
    start = s.first_index;
    primitives = s.primitive_count;
  }
};

void SpecialRun(Runs& runs, const SubMesh& s, uint32_t material, uint8_t k) {
  PartDraw& d = runs.d;
  runs.Flush(true);
  runs.Open(s);
  if (k == kKindNotDrawn) return runs.Skip();
  runs.kind = k;
  if (TargetMode(d) != 0) {
    if (runs.primitives == 0) return;
    TargetModeBind(d, material);
    runs.Configure(Configuration::kTargetSpecial);
    if (runs.ready != 0) TrianglesDraw(d, k, runs.start, runs.primitives);
    TargetModeUnbind(d);
    return runs.Skip();
  }
  if (NormalModeDrawn(d, material)) TrianglesDraw(d, k, runs.start, runs.primitives);
  runs.Skip();
}

}  // namespace

void PassMergedRuns(PartDraw& d) {
  render::DeviceStateSet(d.device, kRunState, kRunStateValue);
  const MeshResource& m = GuestRef<MeshResource>(d.mesh);
  const uint32_t count = m.sub_mesh_count;
  Runs runs{.d = d, .kind = kRunKindForNotDrawn};
  if (count != 0) {
    if (const uint32_t first = ElementMaterial(d, SubMeshAddress(d.mesh, 0))) {
      const uint8_t k = MaterialKind(first);
      runs.kind = k == kKindNotDrawn ? kRunKindForNotDrawn : k;
    }
  }
  for (uint32_t e = 0; e < count; ++e) {
    const uint32_t sub = SubMeshAddress(d.mesh, e);
    const SubMesh& s = GuestRef<SubMesh>(sub);
    const uint32_t material = ElementMaterial(d, sub);
    // Nothing to draw it with: the run ends before it and goes on past it.
    const uint8_t k = material != 0 ? MaterialKind(material) : kKindNotDrawn;
    if (material != 0 && Special(d, material)) {
      SpecialRun(runs, s, material, k);
    } else if (k == kKindNotDrawn) {
      runs.Flush(false);
      runs.Open(s);
      runs.Skip();
    } else if (k == runs.kind) {
      runs.primitives += s.primitive_count;
    } else {
      runs.Flush(false);
      runs.Open(s);
      runs.kind = k;
    }
  }
  runs.Flush(false);
}

}  // namespace tarn::scene
