// What the effect instance code shares between its files: access to instances, bindings and slots,
// the live bits, and the depth rule of every tree walk.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_instance.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {

inline constexpr uint32_t kBatchSlotBytes = sizeof(scene::BatchSlot);
// Title floats: the unset value (also the empty level threshold and the filler of vectors) and the
// diagonal of a fresh matrix.
inline constexpr uint32_t kUnsetFloat = 0x8209A474;
inline constexpr uint32_t kDiagonalFloat = 0x8209A484;

// The drawable memo of a template tree (BatchSourceTreeDrawable).
inline constexpr uint8_t kTreeDrawable = 1, kTreeNotDrawable = 2;
// A child index is given in the low byte of its word.
inline constexpr uint32_t kChildIndexMask = 0xFF;

// Holds the effect section (kEffectSection) for its scope.
class EffectSectionScope {
 public:
  EffectSectionScope() { orvix::console::RtlEnterCriticalSection(kEffectSection.address()); }
  ~EffectSectionScope() { orvix::console::RtlLeaveCriticalSection(kEffectSection.address()); }
  EffectSectionScope(const EffectSectionScope&) = delete;
  EffectSectionScope& operator=(const EffectSectionScope&) = delete;
};

inline BatchInstance& Instance(uint32_t instance) { return core::GuestRef<BatchInstance>(instance); }
inline scene::BatchBinding& Binding(uint32_t binding) { return core::GuestRef<scene::BatchBinding>(binding); }
inline BatchSource& SourceRecord(uint32_t source) { return core::GuestRef<BatchSource>(source); }

// The tree's root: the instance's root word, or the instance itself in a root.
inline uint32_t RootOf(uint32_t instance) {
  const uint32_t root = Instance(instance).root_instance;
  return root != 0 ? root : instance;
}

// The instance of child binding k, or 0.
inline uint32_t ChildInstance(uint32_t instance, uint32_t k) {
  const uint32_t binding = Instance(instance).child_bindings[k];
  return binding != 0 ? uint32_t(Binding(binding).instance) : 0;
}

// The child template of the template's child slot k, or 0.
inline uint32_t ChildSource(uint32_t source, uint32_t k) { return SourceRecord(source).child_emitters[k].source; }

inline uint32_t SlotAddress(uint32_t slots, uint32_t i) { return slots + i * kBatchSlotBytes; }
inline uint32_t LiveWordCount(int32_t slot_count) { return (uint32_t(slot_count) >> 5) + 1; }

inline orvix::be<uint32_t>& LiveWord(uint32_t words, uint32_t i) {
  return core::GuestRef<orvix::be<uint32_t>>(words + (i >> 5) * 4);
}
inline bool LiveBit(uint32_t words, uint32_t i) { return ((uint32_t(LiveWord(words, i)) >> (i & 31)) & 1u) != 0; }
inline void SetLiveBit(uint32_t words, uint32_t i) {
  orvix::be<uint32_t>& w = LiveWord(words, i);
  w = uint32_t(w) | (1u << (i & 31));
}
inline void ClearLiveBit(uint32_t words, uint32_t i) {
  orvix::be<uint32_t>& w = LiveWord(words, i);
  w = uint32_t(w) & ~(1u << (i & 31));
}

// Whether a walk at depth may go on to the level below; a cyclic tree stops (logged) at the limit.
inline bool DescendOrLog(const char* walk, uint32_t at, uint32_t depth) {
  if (depth < scene::kBindingTreeDepthLimit) return true;
  scene::BindingTreeTooDeep(walk, at);
  return false;
}

// Makes the instance's child binding k match its template's child slot k: creates, re-points or
// deletes it (setting kChildBindingsChanged first when mark_changes). The binding after, or 0.
uint32_t ChildBindingMatch(uint32_t instance, uint32_t source, uint32_t k, bool mark_changes);

// The same for a walk over a template tree, which follows kBatchSourceMaxDepth levels.
inline bool DescendTemplateOrLog(const char* walk, uint32_t source, uint32_t depth) {
  if (depth + 1 < kBatchSourceMaxDepth) return true;
  scene::BindingTreeTooDeep(walk, source);
  return false;
}

}  // namespace tarn::render
