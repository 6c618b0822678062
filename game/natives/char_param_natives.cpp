/*
 * Reads and writes one shared block of animation floats, reaching the values through the addresses
 * in its reference table. A global lock makes the setters, the fills and the plain reset do
 * nothing; reads ignore it, and loading a preset or restoring works regardless and clears it. Bone
 * values sit in one section of the block and are indexed by node number, which lets the chain and
 * subtree setters take parents from the current object's node table.
 */
#include "game/natives/char_param_natives.h"

#include <algorithm>
#include <array>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/char_params.h"
#include "game/characters/playback/float_blocks.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/render_object.h"
#include "orvix/log.h"

namespace tarn::natives {

using characters::AnimFloatBlock;
using characters::kAnimK0;
using core::GuestRef;

namespace {

constexpr uint32_t kBoneSection = 1;  // the bone values: reference s1, count 1
constexpr uint32_t kMaxBones = 128;   // the bone values and the subtree's mark list

uint32_t Block() { return characters::AnimScratchFloatBlock(); }
AnimFloatBlock& B() { return GuestRef<AnimFloatBlock>(Block()); }
bool Locked() { return *characters::g_char_param_lock != 0; }

// The float that reference ref of the block names; 0 when the block has no layout yet.
uint32_t RefAddress(uint32_t ref) { return B().refs[ref]; }

// A locked block and one without a layout both drop the value silently.
void SetRef(uint32_t ref, float value) {
  if (Locked()) return;
  if (const uint32_t a = RefAddress(ref)) GuestRef<orvix::be<float>>(a) = value;
}
// Reads do not look at the lock. A block without a layout gives kAnimK0, which a caller cannot
// tell from a stored value that is the same.
float GetRef(uint32_t ref) {
  const uint32_t a = RefAddress(ref);
  return a != 0 ? float(GuestRef<orvix::be<float>>(a)) : kAnimK0;
}

// How many bone values the block holds: its count, held to the section's 128.
uint32_t BoneCount() {
  // The section's own reference shows whether there is a layout; until then there are no bones,
  // and SetBoneValue and the bone read touch no memory.
  if (RefAddress(characters::kFloatRefFirstSection + kBoneSection) == 0) return 0;
  return std::min<uint32_t>(B().counts[kBoneSection], kMaxBones);
}
// Bone writes all come through here for the range test, but the lock is not tested: callers must
// do that first. Bone 5 lies 20 bytes into the section.
void SetBoneValue(uint32_t bone, float value) {
  if (bone >= BoneCount()) return;
  GuestRef<orvix::be<float>>(RefAddress(characters::kFloatRefFirstSection + kBoneSection) + 4 * bone) = value;
}

// The current object's skeleton (its render object's mesh set's node table), or 0.
uint32_t Skeleton() {
  // Each pointer is tested before the next record is read, so an object with no render object or
  // mesh set simply has no skeleton.
  const uint32_t object = CurrentObject();
  if (object == 0) return 0;
  const uint32_t render = Object(object).render;
  if (render == 0) return 0;
  const uint32_t mesh_set = GuestRef<render::RenderObject>(render).mesh_set;
  if (mesh_set == 0) return 0;
  return GuestRef<render::MeshSet>(mesh_set).node_table;
}
uint32_t NodeCount(uint32_t skeleton) { return GuestRef<render::NodeTable>(skeleton).node_count; }
// The skeleton must not be 0 and the bone must be below its node count; neither is tested here.
uint8_t Parent(uint32_t skeleton, uint32_t bone) {
  return GuestRef<render::NodeRecord>(render::NodeRecordAddress(skeleton, bone)).node_bytes[render::kNodeParentByte];
}

// A preset fits when every section and the float count stay within the block's.
bool PresetFits(uint32_t preset) {
  // Needed because the copy goes into a block of fixed size. Each section is compared with its own
  // limit, and a count equal to the limit fits.
  const AnimFloatBlock& p = GuestRef<AnimFloatBlock>(preset);
  for (uint32_t k = 0; k < characters::kAnimFloatCounts; ++k) {
    if (p.counts[k] > characters::kAnimFloatRefLengths[k]) return false;
  }
  // The copy takes the whole count word, its top bits too.
  return uint32_t(p.float_count) <= characters::kAnimFloatCount;
}

}  // namespace

// The loaded flag and index are set, and the lock cleared, even when no preset is copied. The
// index kept is the byte the script gave, not the entry picked from the table.
void NativeCharParamsLoadPreset(uint32_t n) {
  *characters::g_char_param_preset_loaded = 1;
  *characters::g_char_param_preset_index = uint8_t(n);
  const uint32_t table = *characters::g_char_param_presets;
  if (table == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "NativeCharParamsLoadPreset: no preset table");
  } else {
    const uint8_t count = GuestRef<uint8_t>(table);
    const uint32_t i = uint8_t(n) < count ? uint8_t(n) : count;
    const uint32_t preset = table + characters::kCharParamPresetsOffset + uint32_t(sizeof(AnimFloatBlock)) * i;
    if (!PresetFits(preset)) {
      ORVIX_LOG_ERROR(core::CoreLog(), "NativeCharParamsLoadPreset: preset {} passes the block's sections", i);
    } else {
      // The layout comes first, so that the block is arranged like the preset before the preset's
      // floats are copied in.
      characters::PackedBlockLayout(Block(), preset);
      characters::FloatArrayCopy(characters::FloatBlockArray(Block()), characters::FloatBlockArray(preset));
    }
  }
  *characters::g_char_param_lock = 0;
}
TARN_GUEST_FUNCTION(NativeCharParamsLoadPreset);

// Unlike NativeCharParamsReset, this works while the lock is set, and it also drops the loaded
// flag.
void NativeCharParamsRestore() {
  *characters::g_char_param_preset_loaded = 0;
  *characters::g_char_param_lock = 0;
  characters::AnimScratchBlockReset();
}
TARN_GUEST_FUNCTION(NativeCharParamsRestore);

void NativeCharParamsReset() {
  if (!Locked()) characters::AnimScratchBlockReset();
}
TARN_GUEST_FUNCTION(NativeCharParamsReset);

// Fills the block's whole float array, scalars included, after a reset; NativeCharParamsFillBones
// changes the bone section only.
void NativeCharParamsFill(float value) {
  if (Locked()) return;
  characters::AnimScratchBlockReset();
  characters::FloatArrayFill(characters::FloatBlockArray(Block()), value);
}
TARN_GUEST_FUNCTION(NativeCharParamsFill);

void NativeCharParamsSetScalarA(float value) { SetRef(characters::kFloatRefA, value); }
TARN_GUEST_FUNCTION(NativeCharParamsSetScalarA);
float NativeCharParamsGetScalarA() { return GetRef(characters::kFloatRefA); }
TARN_GUEST_FUNCTION(NativeCharParamsGetScalarA);
void NativeCharParamsSetScalarB(float value) { SetRef(characters::kFloatRefB, value); }
TARN_GUEST_FUNCTION(NativeCharParamsSetScalarB);
float NativeCharParamsGetScalarB() { return GetRef(characters::kFloatRefB); }
TARN_GUEST_FUNCTION(NativeCharParamsGetScalarB);
void NativeCharParamsSetScalarC(float value) { SetRef(characters::kFloatRefC, value); }
TARN_GUEST_FUNCTION(NativeCharParamsSetScalarC);
float NativeCharParamsGetScalarC() { return GetRef(characters::kFloatRefC); }
TARN_GUEST_FUNCTION(NativeCharParamsGetScalarC);

void NativeCharParamsFillBones(float value) {
  if (Locked()) return;
  for (uint32_t b = 0; b < BoneCount(); ++b) SetBoneValue(b, value);
}
TARN_GUEST_FUNCTION(NativeCharParamsFillBones);

void NativeCharParamsSetBone(uint32_t bone, float value) {
  // The bone is cut to a byte: 259 writes bone 3.
  if (!Locked()) SetBoneValue(uint8_t(bone), value);
}
TARN_GUEST_FUNCTION(NativeCharParamsSetBone);

float NativeCharParamsGetBone(uint32_t bone) {
  const uint32_t b = uint8_t(bone);
  if (b >= BoneCount()) return kAnimK0;
  return GuestRef<orvix::be<float>>(RefAddress(characters::kFloatRefFirstSection + kBoneSection) + 4 * b);
}
TARN_GUEST_FUNCTION(NativeCharParamsGetBone);

// Gives the bone and its ancestors the same value. If the parent of 7 is 3, that of 3 is 0 and
// that of 0 is 255, bones 7, 3 and 0 are written and 255 ends the walk.
void NativeCharParamsSetBoneChain(uint32_t bone, float value) {
  if (Locked()) return;
  const uint32_t skeleton = Skeleton();
  if (skeleton == 0) return;
  const uint32_t nodes = NodeCount(skeleton);
  // Parent bytes that form a cycle would never reach a root: no chain is longer than 128 bones.
  uint32_t b = uint8_t(bone);
  for (uint32_t steps = 0; b < kMaxBones && b < nodes && steps < kMaxBones; ++steps) {
    // A bone past the block's count is not written, but the walk still goes on to its parent.
    SetBoneValue(b, value);
    b = Parent(skeleton, b);
  }
  // The walk normally ends on a number that is no node. A b that is still valid means all 128
  // steps were used up.
  if (b < kMaxBones && b < nodes) {
    ORVIX_LOG_WARN(core::CoreLog(), "NativeCharParamsSetBoneChain: the parents of bone {} form a cycle", uint8_t(bone));
  }
}
TARN_GUEST_FUNCTION(NativeCharParamsSetBoneChain);

void NativeCharParamsSetBoneSubtree(uint32_t bone, float value) {
  if (Locked()) return;
  const uint32_t skeleton = Skeleton();
  if (skeleton == 0) return;
  // The mark list holds 128 bones: bones past it are not walked.
  const uint32_t n = std::min<uint32_t>(NodeCount(skeleton), kMaxBones);
  const uint32_t b = uint8_t(bone);
  if (b >= n) return;
  std::array<bool, kMaxBones> marked{};
  SetBoneValue(b, value);
  marked[b] = true;
  // One forward pass is enough when parents are stored before their children. If 4 hangs from 2
  // and 6 from 4, starting at 2 marks 4 and then 6; a child stored before its parent would be
  // missed.
  for (uint32_t h = b; h < n; ++h) {
    const uint8_t p = Parent(skeleton, h);
    // A parent byte can be as high as 255, so it is tested before it indexes the 128 marks.
    if (p < kMaxBones && marked[p]) {
      SetBoneValue(h, value);
      marked[h] = true;
    }
  }
}
TARN_GUEST_FUNCTION(NativeCharParamsSetBoneSubtree);

}  // namespace tarn::natives
