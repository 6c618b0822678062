/*
 * Finds the shader variant that a draw key and pass flags ask for, binds it, and has it built when
 * it is missing. ProgramKeyOf packs the state into one number, ProgramSetFind turns that into a
 * variant entry, and ProgramSetBind binds the entry's pair or builds it under
 * g_program_build_lock. After a build, ProgramSetPrebuild also prepares related variants of the
 * owner's four graphs. Adding a variant can move a graph's table, so an entry address must be
 * looked up again after any step that may add one.
 */
#include "game/render/materials/program_cache.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/program_build.h"
#include "game/render/object_lights.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "game/render/shadergen/shader_source.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

// Must be initialised by ProgramBuildLockStaticInit before the first bind that has to build. It is
// held over the build and the pre-builds that follow.
bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_program_build_lock{"render.program_build_lock"};

namespace {

using core::GuestRef;
using orvix::be;
using K = DrawKeyBits;

// Pass flags kept by the second derived key, and the bits it sets.
constexpr uint32_t kPrebuildKeptPass = 0x3;
constexpr uint32_t kPrebuildPass = 0x2C;
constexpr uint32_t kPrebuildClearedB = 0x80003;

// The batch draw hands its light set as the draw key.
static_assert(sizeof(PassLightSet) == sizeof(DrawStateRecord));
// Keys are read through DrawStateRecord, so a moved field or a changed bit would silently select
// another variant.
static_assert(offsetof(PassLightSet, second_word) == offsetof(DrawStateRecord, flag_word));
static_assert(offsetof(PassLightSet, light_count) == offsetof(DrawStateRecord, zero_byte));
static_assert(offsetof(PassLightSet, lighting_flags) == offsetof(DrawStateRecord, flag_byte));
static_assert(kShadowAllowed == DrawKeyBits::kAShadowed && PassSecondBits::kShadows == DrawKeyBits::kBSecond);
static_assert(kRestrictedLighting == DrawKeyBits::kFlagOption1);

const DrawStateRecord& Key(uint32_t key) { return GuestRef<DrawStateRecord>(key); }

bool PairComplete(uint32_t pair) {
  if (pair == 0) return false;
  const BufferPairRecord& p = GuestRef<BufferPairRecord>(pair);
  return p.shader_b != 0u && p.shader_a != 0u;
}

// A missing record gives object 0.
uint32_t ShaderObject(uint32_t record) { return record != 0 ? uint32_t(GuestRef<GpuBufferRecord>(record).resource) : 0u; }

void PairBind(uint32_t pair) {
  const BufferPairRecord& p = GuestRef<BufferPairRecord>(pair);
  const uint32_t device = CurrentGpuDevice();
  orvix::console::GpuBindShaderB(device, ShaderObject(p.shader_b));
  orvix::console::GpuBindShaderA(device, ShaderObject(p.shader_a));
}

// The graph must have an owner; ProgramSetPrebuild checks this before any use.
uint32_t OwnerSet(uint32_t set, uint32_t i) { return MaterialGraphAddress(GuestRef<MaterialGraph>(set).owner, i); }

// The pre-build step of one set: sets with fewer than two sources have nothing worth building.
void PrebuildOne(uint32_t set, uint32_t key, uint32_t pass) {
  if (GuestRef<MaterialGraph>(set).node_count <= 1u) return;
  bridge::GuestStackFrame frame;
  auto kind = frame.Local<be<uint32_t>>();
  // The lookup adds the variant when it is new, so an empty entry remains even if nothing is built
  // below.
  const uint32_t entry = ProgramSetFind(set, key, pass, kind.address());
  if (entry == 0 || PairComplete(GuestRef<VariantEntry>(entry).pair)) return;
  if (GuestRef<MaterialGraph>(set).build_lock != 0) return;
  // The result is ignored: a failed pre-build must not spoil the draw whose own pair is ready.
  ProgramSetBuild(set, key, pass, 1, -1, entry, *kind);
}

// A skip of 0 matches no graph, so all four are handled.
void PrebuildAll(uint32_t set, uint32_t skip, uint32_t key, uint32_t pass) {
  for (uint32_t i = 0; i < kMaterialGraphCount; ++i) {
    const uint32_t s = OwnerSet(set, i);
    if (s != skip) PrebuildOne(s, key, pass);
  }
}

}  // namespace

void ProgramBuildLockStaticInit() { orvix::console::RtlInitializeCriticalSection(g_program_build_lock.address()); }
TARN_GUEST_FUNCTION(ProgramBuildLockStaticInit);

// The tests are ordered: per-pixel lights win over shadows, and among shadowed keys kBSecond wins
// over kBFirst. A shadowed key with only kBFirst gives 2. With neither state bit, a zero_byte of 0
// gives 6 and any other value 0.
uint32_t ProgramLightingKind(uint32_t key) {
  const DrawStateRecord& k = Key(key);
  const uint32_t a = k.state_word, b = k.flag_word;
  if ((a & K::kALightsPerPixel) != 0) return (b & K::kBFirst) != 0 ? 4 : 5;
  if ((a & K::kAShadowed) != 0) {
    if ((b & K::kBSecond) != 0) return (b & K::kBAlternate) != 0 ? kLightingKindShadowedCascade : kLightingKindShadowed;
    return (b & K::kBFirst) != 0 ? 2 : 3;
  }
  return k.zero_byte == 0 ? 6 : 0;
}

uint32_t ProgramKeyOf(uint32_t key, uint32_t pass) {
  const DrawStateRecord& k = Key(key);
  const uint32_t b = k.flag_word;
  // kBBlendTargets counts only together with kBTransform; alone it leaves t at 0.
  const uint32_t t = (b & K::kBTransform) == 0 ? 0 : (b & K::kBBlendTargets) != 0 ? 2 : 1;
  const uint32_t h = ((pass & K::kPassOption0) != 0 ? 1u : 0u) | ((k.flag_byte & K::kFlagOption1) != 0 ? 2u : 0u) |
                     ((b & K::kBOption2) != 0 ? 4u : 0u) | ((b & K::kBOption3) != 0 ? 8u : 0u);
  // A mixed-radix number, unique only while t stays below kTransformClasses and the lighting kind
  // below kLightingKinds. Pass option 0 with key option 2 gives h = 1 + 4 = 5.
  return (kTransformClasses * h + t) * kLightingKinds + ProgramLightingKind(key);
}

uint32_t ProgramSetFind(uint32_t set, uint32_t key, uint32_t pass, uint32_t kind_out) {
  // kind_out may be 0 when only the entry is wanted.
  if (kind_out != 0) GuestRef<be<uint32_t>>(kind_out) = ProgramLightingKind(key) << kKindWordShift;
  return VariantTableFindOrAdd(VariantTableAddress(set), ProgramKeyOf(key, pass), set);
}

uint8_t ProgramSetBind(uint32_t set, uint32_t key, uint32_t pass) {
  bridge::GuestStackFrame frame;
  auto kind = frame.Local<be<uint32_t>>();
  uint32_t entry = ProgramSetFind(set, key, pass, kind.address());
  if (entry == 0) return 0;
  // The usual path: a finished pair is bound without taking the lock.
  if (const uint32_t pair = GuestRef<VariantEntry>(entry).pair; PairComplete(pair)) {
    PairBind(pair);
    return 1;
  }
  if (GuestRef<MaterialGraph>(set).build_lock != 0) return 0;
  // Tries instead of waiting, so a draw that meets a build on another thread gets 0 at once and
  // can ask again later.
  if (orvix::console::RtlTryEnterCriticalSection(g_program_build_lock.address()) == 0) return 0;
  if (ProgramSetBuild(set, key, pass, 1, -1, entry, *kind) == 0) {
    orvix::console::RtlLeaveCriticalSection(g_program_build_lock.address());
    return 0;
  }
  ProgramSetPrebuild(set, key, pass);
  // The pre-builds may have moved the table.
  entry = ProgramSetFind(set, key, pass, kind.address());
  orvix::console::RtlLeaveCriticalSection(g_program_build_lock.address());
  // Tested again because the entry was looked up afresh.
  if (entry == 0 || !PairComplete(GuestRef<VariantEntry>(entry).pair)) return 0;
  PairBind(GuestRef<VariantEntry>(entry).pair);
  return 1;
}

void ProgramSetPrebuild(uint32_t set, uint32_t key, uint32_t pass) {
  if (GuestRef<MaterialGraph>(set).owner == 0u) return;
  // The given key for the owner's other graphs; this one has just been built.
  PrebuildAll(set, set, key, pass);
  const DrawStateRecord& given = Key(key);
  bridge::GuestStackFrame frame;
  auto derived = frame.Local<DrawStateRecord>();
  if ((pass & K::kPassOption0) == 0) {
    *derived = given;
    // With both bits cleared, ProgramLightingKind falls through to zero_byte, and the 1 stored
    // below makes it 0 instead of 6.
    derived->state_word = uint32_t(given.state_word) & ~(K::kALightsPerPixel | K::kAShadowed);
    derived->flag_word = uint32_t(given.flag_word) & ~kPrebuildClearedB;
    derived->zero_byte = 1;
    derived->flag_byte = uint8_t(given.flag_byte & ~K::kFlagRenderMode);
    // The key differs from the one just built, so the graph itself is included. A pass of 0x1
    // becomes 0x2D.
    PrebuildAll(set, 0, derived.address(), (pass & kPrebuildKeptPass) | kPrebuildPass);
  }
  if ((given.flag_byte & K::kFlagOption1) != 0) return;
  const uint32_t a = Key(key).state_word, b = Key(key).flag_word;
  if ((pass & K::kPassOption0) == 0 && (a & K::kAShadowed) != 0 && (b & K::kBSecond) != 0) {
    *derived = Key(key);
    // Flips between the plain and the cascade shadow kind, so whichever was drawn first, the other
    // is built too.
    derived->flag_word = b ^ K::kBAlternate;
    PrebuildAll(set, 0, derived.address(), pass);
  }
  *derived = Key(key);
  derived->state_word = a | K::kAShadowed;
  // With neither bit set the lighting kind is 3, or 5 when the key has per-pixel lights.
  derived->flag_word = b & ~(K::kBFirst | K::kBSecond);
  PrebuildAll(set, 0, derived.address(), pass);
}

// Accepts 0, so callers can pass a block that was never allocated.
void HeapFreeLockedIfSet(uint32_t block) {
  if (block != 0) core::HeapFreeLocked(block);
}

}  // namespace tarn::render
