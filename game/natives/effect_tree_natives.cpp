#include "game/natives/effect_tree_natives.h"

#include <array>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/natives/current_object.h"
#include "game/natives/effect_node_natives.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_instance_walk.h"
#include "game/render/effects/effect_spawn.h"

namespace tarn::natives {
namespace {

using render::Binding;
using render::Instance;

inline constexpr uint32_t kChildSlots = 16;
inline constexpr uint32_t kNeutralFloat = 0x8209A474;

// The emission vector the measures draw for the root (three floats and a spare word).
bridge::PlacedGuestGlobal<std::array<orvix::be<float>, 4>> g_measure_emission{"natives.effect_measure_emission"};

// The root instance of the current object's tree, or 0.
uint32_t RootInstance() {
  const uint32_t root = EffectTreeRoot(CurrentObject());
  return root != 0 ? uint32_t(Binding(root).instance) : 0u;
}

// The root instance of an update, or 0 when there is nothing to update; the world matrix built.
uint32_t UpdateStart() {
  const uint32_t object = CurrentObject();
  EffectUpdateNote(object);
  const uint32_t root = RootInstance();
  if (root == 0 || !CurrentObjectWorldMatrix(object, EffectWorldMatrixScratch())) return 0;
  return root;
}

// Runs a source from its start in a scratch slot with the root's drawn emission vector: the root's
// own source, or the child source of slot (none past the slots; the draw is made either way).
float MeasureRun(bool child, uint32_t slot, float t) {
  const float neutral = render::TitleK(kNeutralFloat);
  const uint32_t object = CurrentObject();
  const uint32_t root = EffectTreeRoot(object);
  if (root == 0 || Binding(root).source == 0 || Binding(root).instance == 0) return neutral;
  if (!CurrentObjectWorldMatrix(object, EffectWorldMatrixScratch())) return neutral;
  const uint32_t instance = Binding(root).instance;
  const uint32_t source = Binding(root).source;
  render::BatchInstanceSampleEmission(instance, g_measure_emission.address());
  const uint32_t measured = !child ? source : slot < kChildSlots ? render::ChildSource(source, slot) : 0u;
  if (measured == 0) return neutral;
  return render::BatchSlotSimulate(measured, EffectWorldMatrixScratch(), g_measure_emission.address(), instance, t);
}

}  // namespace

void NativeUpdateEffectTree() {
  if (const uint32_t root = UpdateStart()) {
    render::BatchInstanceUpdate(root, EffectWorldMatrixScratch(), 0, EffectGameTime());
  }
}
TARN_GUEST_FUNCTION(NativeUpdateEffectTree, 820FE2D0);

void NativeUpdateEffectChild(uint32_t slot) {
  const uint32_t root = UpdateStart();
  slot &= 0xFFu;
  if (root == 0 || slot >= kChildSlots) return;
  render::BatchInstanceUpdateChild(root, slot, EffectWorldMatrixScratch(), EffectGameTime());
}
TARN_GUEST_FUNCTION(NativeUpdateEffectChild, 820FE0B8);

uint32_t NativeIsEffectTreeIdle() {
  const uint32_t root = RootInstance();
  return root != 0 ? render::BatchInstanceTreeIdle(root) : 1u;
}
TARN_GUEST_FUNCTION(NativeIsEffectTreeIdle, 820FE288);

uint32_t NativeIsEffectChildIdle(uint32_t slot) {
  slot &= 0xFFu;
  const uint32_t root = RootInstance();
  if (root == 0 || slot >= kChildSlots) return 1;
  // Read as it stands: not synced with the source, and the child's own children not looked at.
  const uint32_t binding = Instance(root).child_bindings[slot];
  const uint32_t child = binding != 0 ? uint32_t(Binding(binding).instance) : 0u;
  return child != 0 && Instance(child).live_count != 0 ? 0u : 1u;
}
TARN_GUEST_FUNCTION(NativeIsEffectChildIdle, 820FE200);

float NativeMeasureEffectRun(float t) { return MeasureRun(false, 0, t); }
TARN_GUEST_FUNCTION(NativeMeasureEffectRun, 820FE418);

float NativeMeasureEffectChildRun(uint32_t slot, float t) { return MeasureRun(true, slot & 0xFFu, t); }
TARN_GUEST_FUNCTION(NativeMeasureEffectChildRun, 820FE610);

}  // namespace tarn::natives
