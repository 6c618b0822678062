/*
 * Finds one node in the current object's effect tree and reads or changes its live instance. A
 * script handle becomes a checked byte path, EffectPathResolve walks it from the root binding, and
 * NodeInstance gives the instance address that the natives write through. The walk syncs child
 * bindings as it goes, so even a query can change the tree, and an instance address should be
 * looked up again for each call instead of being kept. Updates also share a single scratch matrix
 * and a pair of guest globals that note the last update.
 */
#include "game/natives/effect_node_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/core/game_clock.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_instance_walk.h"
#include "game/render/effects/effect_spawn.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;
using render::Binding;
using render::Instance;

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectUpdateCount{0x828F12A4};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kEffectUpdateObject{0x828F12A8};
// The title's colour scale: packed channel bytes to the instance's float range.
inline constexpr uint32_t kColourScale = 0x8209AE04;
inline constexpr uint32_t kPathSlots = 16;

// One matrix shared by the update natives; its contents hold only until the next update writes it.
bridge::PlacedGuestGlobal<math::Matrix44> g_effect_world_matrix{"natives.effect_world_matrix"};

// A path byte of 1 to 16 picks slot byte - 1; every other byte picks slot 0.
uint32_t PathSlot(uint8_t b) { return b >= 1 && b <= kPathSlots ? b - 1u : 0u; }

// A checked path: the guest address of its bytes and their number. A count of 0 names the root.
struct Path {
  uint32_t elements = 0;
  uint32_t count = 0;
};

// The path a handle names: false for a handle that names no array, or an array whose bytes are
// not all there to read.
bool PathOf(uint32_t handle, Path* out) {
  const uint32_t array = script::HandleToEntry(handle);
  if (array == 0 || !GuestReadable(array, sizeof(script::ScriptArray))) return false;
  const script::ScriptArray& a = script::ArrayRecord(array);
  const int32_t count = a.count;
  // The count is signed in the record; a negative one would turn into a huge length in the
  // conversion below.
  if (count < 0) return false;
  // An empty path needs no data, so its address is not tested.
  if (count > 0 && !GuestReadable(a.data, uint32_t(count))) return false;
  *out = {a.data, uint32_t(count)};
  return true;
}

// The instance the path's binding owns, or 0: the natives' one way to a node.
uint32_t NodeInstance(uint32_t handle, Path* path = nullptr) {
  Path p;
  if (!PathOf(handle, &p)) return 0;
  // Filled in as soon as the handle is good, even if the walk then finds no node; callers must
  // test the returned instance before they trust it.
  if (path != nullptr) *path = p;
  const uint32_t binding = EffectPathResolve(CurrentObject(), p.elements, p.count);
  return binding != 0 ? uint32_t(Binding(binding).instance) : 0u;
}

// A script that passes no vector leaves the instance's vector as it was.
void StoreVector(orvix::be<float> (&out)[4], uint32_t address) {
  if (address == 0) return;
  const math::Vec3& v = VecAt(address);
  // Three of the four floats are written; the fourth keeps its value.
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

void StoreVector(math::Vec3& out, uint32_t address) {
  if (address != 0) out = VecAt(address);
}

// Unpacks alpha, red, green, blue from the high byte down and stores them as red, green, blue,
// alpha. Intensity scales the colour but not the alpha: 0x80FF4020 with intensity 2 gives 510k,
// 128k, 64k and 128k.
void StoreColour(orvix::be<float> (&out)[4], uint32_t argb, float intensity, float k) {
  const auto channel = [argb](int shift) { return float((argb >> shift) & 0xFFu); };
  out[0] = channel(16) * intensity * k;
  out[1] = channel(8) * intensity * k;
  out[2] = channel(0) * intensity * k;
  out[3] = channel(24) * k;
}

void SetShape(uint32_t path, int32_t mode, uint32_t a, uint32_t b) {
  const uint32_t i = NodeInstance(path);
  if (i == 0) return;
  // The mode is set even when both vector addresses are 0, which switches the kind while keeping
  // the vectors already there.
  Instance(i).emission_kind = mode;
  StoreVector(Instance(i).colour_min, a);
  StoreVector(Instance(i).colour_max, b);
}

// The counterpart of SetShape for the modes that take two plain numbers; it leaves the vectors of
// the other modes alone.
void SetShapeValues(uint32_t path, int32_t mode, float a, float b) {
  const uint32_t i = NodeInstance(path);
  if (i == 0) return;
  Instance(i).emission_kind = mode;
  Instance(i).shape_a = a;
  Instance(i).shape_b = b;
}

}  // namespace

uint32_t EffectTreeRoot(uint32_t object) {
  if (object == 0 || (Object(object).type & ObjectTypeBits::kEffectTree) == 0) return 0;
  const uint32_t ext = Object(object).ext;
  return ext != 0 ? uint32_t(core::GuestRef<objects::ObjectExtension>(ext).batch_binding) : 0u;
}

uint32_t EffectPathResolve(uint32_t object, uint32_t elements, uint32_t count) {
  uint32_t binding = EffectTreeRoot(object);
  // Each byte goes one level down: the path {3, 0} takes slot 2 of the root, then slot 0 of that
  // child. An empty slot gives binding 0, which ends the loop and is returned.
  for (uint32_t i = 0; binding != 0 && i < count; ++i) {
    const uint32_t slot = PathSlot(core::GuestRef<uint8_t>(elements + i));
    if (Binding(binding).instance == 0) return 0;
    // Must come before child_bindings is read, since the sync brings that slot into line with its
    // source.
    render::BatchInstanceSyncChild(Binding(binding).instance, slot);
    // The sync may have rebuilt the instance: read it anew.
    const uint32_t instance = Binding(binding).instance;
    if (instance == 0) return 0;
    binding = Instance(instance).child_bindings[slot];
  }
  return binding;
}

bool CurrentObjectWorldMatrix(uint32_t object, uint32_t out) {
  const uint32_t transform = object != 0 ? uint32_t(Object(object).transform) : 0u;
  if (transform == 0) return false;
  math::Matrix44& m = core::GuestRef<math::Matrix44>(out);
  // The transform address has two layouts: with the bit it is a whole matrix, without it only a
  // position, so copying a matrix there would read past the record.
  const bool full = (Object(object).type & ObjectTypeBits::kFullTransform) != 0;
  if (full) {
    m = core::GuestRef<math::Matrix44>(transform);
    return true;
  }
  const float one = render::TitleK(0x8209A484), zero = render::TitleK(0x8209A474);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? one : zero;
  const math::Vec3& p = VecAt(transform);
  // The translation sits in row 3, as row vectors multiplied from the left (v·m) need it.
  m.m[3][0] = p.x;
  m.m[3][1] = p.y;
  m.m[3][2] = p.z;
  return true;
}

void EffectUpdateNote(uint32_t object) {
  *kEffectUpdateCount = *kEffectUpdateCount + 1u;
  *kEffectUpdateObject = object;
}

float EffectGameTime() {
  const uint32_t clock = *core::g_game_clock;
  // Narrowed from double to float, so steps between times grow coarser as the clock runs on.
  // Without a clock the time is 0.
  return clock != 0 ? float(double(core::GuestRef<core::GameClock>(clock).accumulated_seconds)) : 0.0f;
}

uint32_t EffectWorldMatrixScratch() { return g_effect_world_matrix.address(); }

uint32_t NativeIsEffectNodeIdle(uint32_t path) {
  const uint32_t i = NodeInstance(path);
  // A path that leads nowhere counts as idle, so a script waiting for the effect to end is not
  // held up by a missing node.
  return i != 0 ? render::BatchInstanceTreeIdle(i) : 1u;
}
TARN_GUEST_FUNCTION(NativeIsEffectNodeIdle, 820FF080);

void NativeUpdateEffectNode(uint32_t path) {
  const uint32_t object = CurrentObject();
  // Noted before the path is resolved, so calls that find no node are counted too.
  EffectUpdateNote(object);
  const uint32_t i = NodeInstance(path);
  // The node is tested first, so the scratch matrix is written only when there is an instance to
  // update.
  if (i == 0 || !CurrentObjectWorldMatrix(object, EffectWorldMatrixScratch())) return;
  render::BatchInstanceUpdate(i, EffectWorldMatrixScratch(), 0, EffectGameTime());
}
TARN_GUEST_FUNCTION(NativeUpdateEffectNode, 820FF0F0);

void NativeSetEffectNodeVectors(uint32_t path, uint32_t a, uint32_t b) {
  const uint32_t i = NodeInstance(path);
  if (i == 0) return;
  StoreVector(Instance(i).launch_velocity_min, a);
  StoreVector(Instance(i).launch_velocity_max, b);
}
TARN_GUEST_FUNCTION(NativeSetEffectNodeVectors, 820FF238);

void NativeSetEffectNodeEmitCount(uint32_t path, uint32_t low, uint32_t high) {
  const uint32_t i = NodeInstance(path);
  if (i == 0) return;
  // The bits are taken as signed: 0xFFFFFFFF becomes -1. Low and high are stored as given, without
  // being put in order.
  Instance(i).burst_min = int32_t(low);
  Instance(i).burst_max = int32_t(high);
}
TARN_GUEST_FUNCTION(NativeSetEffectNodeEmitCount, 820FF2E8);

void NativeSetEffectNodeEmitValueA(uint32_t path, float v) {
  if (const uint32_t i = NodeInstance(path)) Instance(i).size_scale = v;
}
TARN_GUEST_FUNCTION(NativeSetEffectNodeEmitValueA, 820FF368);

void NativeSetEffectNodeEmitValueB(uint32_t path, float v) {
  if (const uint32_t i = NodeInstance(path)) Instance(i).alpha_scale = v;
}
TARN_GUEST_FUNCTION(NativeSetEffectNodeEmitValueB, 820FFA48);

// The four shape natives write the same emission_kind, so the last call decides the mode. Modes 0
// and 1 take a pair of vectors, 2 and 3 a pair of floats.
void NativeSetEffectNodeShapeMode0(uint32_t path, uint32_t a, uint32_t b) { SetShape(path, 0, a, b); }
TARN_GUEST_FUNCTION(NativeSetEffectNodeShapeMode0, 820FF458);

void NativeSetEffectNodeShapeMode1(uint32_t path, uint32_t a, uint32_t b) { SetShape(path, 1, a, b); }
TARN_GUEST_FUNCTION(NativeSetEffectNodeShapeMode1, 820FF598);

void NativeSetEffectNodeShapeMode2(uint32_t path, float a, float b) { SetShapeValues(path, 2, a, b); }
TARN_GUEST_FUNCTION(NativeSetEffectNodeShapeMode2, 820FF510);

void NativeSetEffectNodeShapeMode3(uint32_t path, float a, float b) { SetShapeValues(path, 3, a, b); }
TARN_GUEST_FUNCTION(NativeSetEffectNodeShapeMode3, 820FF3D0);

void NativeSetEffectNodeOrigin(uint32_t path, uint32_t v) {
  if (const uint32_t i = NodeInstance(path)) StoreVector(Instance(i).offset, v);
}
TARN_GUEST_FUNCTION(NativeSetEffectNodeOrigin, 820FF650);

void NativeSetEffectNodeOriginAndAxis(uint32_t path, uint32_t a, uint32_t b) {
  const uint32_t i = NodeInstance(path);
  if (i == 0) return;
  StoreVector(Instance(i).offset, a);
  StoreVector(Instance(i).emission_direction, b);
}
TARN_GUEST_FUNCTION(NativeSetEffectNodeOriginAndAxis, 820FF7A8);

void NativeClearEffectNodeSlots(uint32_t path) {
  if (const uint32_t i = NodeInstance(path)) render::ProcessDirtySlots(i);
}
TARN_GUEST_FUNCTION(NativeClearEffectNodeSlots, 820FF6D0);

void NativeSetEffectNodeEnabled(uint32_t path, uint32_t on) {
  Path p;
  // The path is asked for as well because its length, not the instance, tells the root from other
  // nodes.
  const uint32_t i = NodeInstance(path, &p);
  // The root's switch is the whole tree's; any other node switches alone.
  if (i != 0) render::BatchInstanceSetStopped(i, on == 0 ? 1u : 0u, p.count == 0 ? 1u : 0u);
}
TARN_GUEST_FUNCTION(NativeSetEffectNodeEnabled, 820FF730);

void NativeSetEffectNodeColours(uint32_t path, uint32_t colour_a, uint32_t colour_b, float intensity_a,
                                float intensity_b) {
  const uint32_t i = NodeInstance(path);
  if (i == 0) return;
  const float k = render::TitleK(kColourScale);
  StoreColour(Instance(i).colour_a, colour_a, intensity_a, k);
  StoreColour(Instance(i).colour_b, colour_b, intensity_b, k);
  // Marks the instance as carrying its own colours; no native here clears the mark again.
  Instance(i).colour_override = 1;
}
TARN_GUEST_FUNCTION(NativeSetEffectNodeColours, 820FF858);

}  // namespace tarn::natives
