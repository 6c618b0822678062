// Counted references of registered object kinds: the dispatch on an object's kind in the object
// registry.
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/relocate_mark.h"
#include "game/objects/counted_record40.h"
#include "game/objects/object_release.h"
#include "game/objects/param_def.h"
#include "game/render/material_set.h"
#include "game/script/field_table.h"

namespace tarn::script {

namespace {

// Ends the index list that ReleaseIndexedRefs walks, so 0xFFFF cannot serve as a word index there.
constexpr uint16_t kIndexListEnd = 0xFFFF;

}  // namespace

// These kinds must stay the same as the cases of KindRelease: KindAddRef takes a count only for
// them, and a kind listed in one place alone would have its counts unbalanced.
bool KindIsCounted(uint16_t kind) {
  switch (kind) {
    case ObjectKind::kCurveResource:
    case ObjectKind::kEngineObject:
    case ObjectKind::kParamDef:
    case ObjectKind::kSoundObject:
    case ObjectKind::kStreamRecord168:
    case ObjectKind::kStreamRecord264:
      return true;
    default:
      return false;
  }
}

// Null, a missing directory and an address the directory does not hold all give kNone, which makes
// the callers' dispatch do nothing.
uint16_t ObjectKindOf(uint32_t p) {
  const uint32_t dir = *core::g_object_directory;
  if (p == 0 || dir == 0) return ObjectKind::kNone;
  const int32_t e = core::DirectoryFindObject(dir, p);
  if (e == core::kIdHashNotFound) return ObjectKind::kNone;
  return core::DirectoryEntry(dir, uint32_t(e))->type;
}

void KindAddRef(uint32_t p) {
  if (KindIsCounted(ObjectKindOf(p))) core::RefCounted16Add(p);
}

// Each counted kind has its own release routine, while the add in KindAddRef is shared by all of
// them.
void KindRelease(uint32_t p) {
  switch (ObjectKindOf(p)) {
    case ObjectKind::kCurveResource:
      math::CurveResourceRelease(p);
      break;
    case ObjectKind::kEngineObject:
      render::RefObjectRelease(p);
      break;
    case ObjectKind::kParamDef:
      objects::RefCounted16ReleaseC(p);
      break;
    case ObjectKind::kSoundObject:
      objects::RefCounted16ReleaseB(p);
      break;
    case ObjectKind::kStreamRecord168:
      objects::RefCounted16ReleaseE(p);
      break;
    case ObjectKind::kStreamRecord264:
      objects::RefCounted16ReleaseD(p);
      break;
    default:
      break;
  }
}

// The word is relocated first, and the kind is then looked up with the address that
// GcRelocateField returned, not with the one read before.
void GcMarkKindRef(uint32_t w) {
  be<uint32_t>& word = core::GuestRef<be<uint32_t>>(w);
  if (word == 0) return;
  const uint32_t p = core::GcRelocateField(word);
  switch (ObjectKindOf(p)) {
    case ObjectKind::kCurveResource:
      math::GcMarkObjectCB(p);
      break;
    case ObjectKind::kEngineObject:
      render::GcMarkObjectB(p);
      break;
    case ObjectKind::kParamDef:
      objects::GcMarkObjectKind19633(p);
      break;
    case ObjectKind::kSoundObject:
      math::GcMarkRelocateB(p);
      break;
    case ObjectKind::kStreamRecord168:
      objects::GcMarkObjectKind19915(p);
      break;
    case ObjectKind::kStreamRecord264:
      objects::GcMarkObjectKind20179(p);
      break;
    // Marked here although KindIsCounted leaves it out, so this kind is followed by the collector
    // but takes no counts.
    case ObjectKind::kKind23609:
      objects::GcMarkObjectKind23609(p);
      break;
    default:
      break;
  }
}

// The halfword at r gives the list's distance from r in 32-bit words, and each list entry gives a
// reference's distance in the same unit. With 6 at r the list starts at r + 24, and an entry of 2
// names the word at r + 8. The words are not cleared, so a second call would release them again.
void ReleaseIndexedRefs(uint32_t r) {
  const uint32_t list = r + 4 * uint32_t(core::GuestRef<be<uint16_t>>(r));
  for (uint32_t at = list;; at += 2) {
    const uint16_t c = core::GuestRef<be<uint16_t>>(at);
    if (c == kIndexListEnd) break;
    const uint32_t p = core::GuestRef<be<uint32_t>>(r + 4 * uint32_t(c));
    if (p == 0) continue;
    // Game objects are released apart because KindRelease has no case for them.
    if (ObjectKindOf(p) == ObjectKind::kGameObject) {
      objects::GameObjectRelease(p, 0);
    } else {
      KindRelease(p);
    }
  }
}

}  // namespace tarn::script
