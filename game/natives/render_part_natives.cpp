/*
 * Natives that act on the current object's render object, plus two on a list in the world record
 * and one on the scene's request list. The render natives walk guest addresses afresh on each
 * call, from object to render object to mesh set to part to mesh resource, and the lookup helpers
 * turn a missing step into 0 or null that the next lookup accepts. No address is kept between
 * calls, so the natives share state through guest memory alone. Flag changes go through
 * ObjectListUpdate instead of a plain store, and the level and queue natives depend on the pose
 * record that hangs off the render object.
 */
#include "game/natives/render_part_natives.h"

#include <bit>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/app/grow_vector.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/mesh_part_index.h"
#include "game/natives/pose_entry_natives.h"
#include "game/render/mesh_set.h"
#include "game/render/object_mesh_set.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/scene_requests.h"
#include "game/scene/weight_record.h"
#include "game/types/vertex_stream_set.h"

namespace tarn::natives {
namespace {

using core::GuestRef;
using orvix::be;
using render::RenderObject;

// Image constants: the scale of a script level into the slot's byte, and of a queued value.
inline constexpr bridge::GuestGlobal<be<float>> kPartLevelScale{0x8209AE0C};
inline constexpr bridge::GuestGlobal<be<float>> kPartValueScale{0x8209B634};

inline constexpr uint8_t kHighLevelFlag = 0x2;  // GameObject::flags8
// The comparison is strict: a countdown of 225 is not high, 226 is.
inline constexpr uint8_t kHighLevelFloor = 225;
// Value of a mesh resource's aux_byte that names no second weight slot.
inline constexpr uint8_t kNoLinkedPart = 0xFF;

// The current object's render object, or 0.
uint32_t CurrentRender() {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0;
  const uint32_t render = Object(object).render;
  // The whole record is range-checked here, so callers may dereference any nonzero result without
  // a check of their own.
  return GuestWritable(render, sizeof(RenderObject)) ? render : 0u;
}
RenderObject& Render(uint32_t render) { return GuestRef<RenderObject>(render); }

// The render object's mesh set, or 0.
uint32_t MeshSetOf(uint32_t render) {
  // Accepting 0 lets callers pass CurrentRender() straight in. A nonzero result therefore also
  // proves that render is nonzero.
  if (render == 0) return 0;
  const uint32_t set = Render(render).mesh_set;
  return GuestReadable(set, render::kMeshSetHeaderSize) ? set : 0u;
}

// Part part of the render object's mesh set, or null past its part count.
const render::MeshPart* PartOf(uint32_t render, uint32_t part) {
  const uint32_t set = MeshSetOf(render);
  // The bound is part_count, not the set's separate count field, which NativeGetMeshSetCount
  // reports and NativeQueuePartCommand checks against.
  if (set == 0 || part >= GuestRef<render::MeshSet>(set).part_count) return nullptr;
  return &GuestRef<render::MeshPart>(render::MeshPartAddress(set, part));
}

// The mesh resource of the part, or null.
const scene::MeshResource* ResourceOf(uint32_t render, uint32_t part) {
  const render::MeshPart* p = PartOf(render, part);
  // Only the resource's header is checked, so anything the header points at, such as stream_set,
  // needs its own range check.
  if (p == nullptr || !GuestReadable(p->resource, scene::kMeshResourceHeaderSize)) return nullptr;
  return &GuestRef<scene::MeshResource>(p->resource);
}

// Slot slot of the pose record's part weights, or null past its slot count.
render::WeightEntry* WeightSlot(const render::PoseRecord& pose, uint32_t slot) {
  // The slot count belongs to the pose record, so an index that is valid for the mesh set can
  // still have no slot here.
  if (pose.part_weights == 0 || slot >= pose.part_slots) return nullptr;
  return &GuestRef<render::WeightEntry>(pose.part_weights + slot * uint32_t(sizeof(render::WeightEntry)));
}

// Whether the render object's unit list has room under the natives' limit (true without a list).
bool RoomForPartCommand(uint32_t render) {
  // Needs a nonzero render, as it dereferences it unchecked. With the limit of 127, a list of 126
  // units takes one more and a list of 127 refuses.
  const uint32_t pose = Render(render).pose;
  return pose == 0 || GuestRef<render::PoseRecord>(pose).unit_count < kQueuedPartCommandsMost;
}

// Null without a current world. The list is embedded in the world record, so the pointer is only
// good for that world and is looked up on each call.
app::WorldListRecord* ValuePairList() {
  const uint32_t world = *app::kCurrentWorld;
  return world != 0 ? &GuestRef<app::WorldRecord>(world).script_list : nullptr;
}
// The first index whose object word is object; count when none.
uint32_t ValuePairIndex(const app::WorldListRecord& list, uint32_t object) {
  const uint32_t count = list.count;
  if (list.data == 0) return count;
  // Bounded by capacity as well as count, so the scan stays inside the storage. Callers detect a
  // miss by comparing the result with count, which is why count is the answer for an empty or
  // absent array too.
  for (uint32_t i = 0; i < count && i < list.capacity; ++i) {
    if (GuestRef<app::WorldListPair>(list.data + 8 * i).object == object) return i;
  }
  return count;
}

}  // namespace

uint32_t NativeTestRenderFlags(uint32_t mask) {
  const uint32_t render = CurrentRender();
  return render != 0 && (Render(render).flags & mask) != 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeTestRenderFlags, 820FBB08);

void NativeSetRenderFlags(uint32_t set, uint32_t clear) {
  const uint32_t render = CurrentRender();
  // Bits in set win over the same bits in clear, because the clearing happens first. With flags
  // 0x6, set 0x1 and clear 0x3 the result is 0x4 | 0x1 = 0x5.
  if (render != 0) render::ObjectListUpdate(render, set | (Render(render).flags & ~clear));
}
TARN_GUEST_FUNCTION(NativeSetRenderFlags, 820FBB38);

void NativeSetRenderByte26(uint8_t value) {
  const uint32_t render = CurrentRender();
  if (render == 0) return;
  // The flag is raised first and the byte stored last, so the script's value is what remains
  // whatever the update does to the record.
  render::ObjectListUpdate(render, Render(render).flags | render::RenderObjectFlags::kHoldsByte);
  Render(render).held_byte = value;
}
TARN_GUEST_FUNCTION(NativeSetRenderByte26, 820FC418);

void NativeSetRenderByte93(uint8_t value) {
  const uint32_t render = CurrentRender();
  if (render != 0) Render(render).visible_mark = value;
}
TARN_GUEST_FUNCTION(NativeSetRenderByte93, 820FC8D8);

uint32_t NativeIsRenderLevelHigh() {
  const uint32_t render = CurrentRender();
  // The render object's level counts only while the game object carries the flag; without it the
  // answer is 0 at any countdown.
  if (render == 0 || (Object(CurrentObject()).flags8 & kHighLevelFlag) == 0) return 0;
  return Render(render).fade_countdown > kHighLevelFloor ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeIsRenderLevelHigh, 820FC3C0);

uint8_t NativeGetMeshSetCount() {
  const uint32_t set = MeshSetOf(CurrentRender());
  return set != 0 ? GuestRef<render::MeshSet>(set).count : uint8_t(0);
}
TARN_GUEST_FUNCTION(NativeGetMeshSetCount, 820FC878);

uint8_t NativeGetPartElementCount(uint8_t part) {
  const render::MeshPart* p = PartOf(CurrentRender(), part);
  return p != nullptr ? p->element_count : uint8_t(0);
}
TARN_GUEST_FUNCTION(NativeGetPartElementCount, 820FC8A8);

uint32_t NativeGetPartElement(uint32_t part, uint32_t index) {
  const render::MeshPart* p = PartOf(CurrentRender(), part);
  // A 0 answer is ambiguous to the script: it can mean a missing part, an index out of range or an
  // element word that is itself 0.
  if (p == nullptr || index >= p->element_count || p->elements == 0) return 0;
  return GuestRef<be<uint32_t>>(p->elements + 4 * index);
}
TARN_GUEST_FUNCTION(NativeGetPartElement, 820FC6F0);

uint8_t NativeFindMeshPart(uint32_t id) {
  const uint32_t render = CurrentRender();
  return MeshSetOf(render) != 0 ? MeshPartIndexById(render, id) : kNoMeshPart;
}
TARN_GUEST_FUNCTION(NativeFindMeshPart, 820FC0B8);

uint8_t NativeFindMeshPartAny(uint32_t id) {
  const uint32_t set = MeshSetOf(CurrentRender());
  if (set == 0) return kNoMeshPart;
  const uint32_t parts = GuestRef<render::MeshSet>(set).part_count;
  // Stops before index 255 because that value is the miss answer. A match further on could not be
  // told apart from no match.
  for (uint32_t i = 0; i < parts && i < kNoMeshPart; ++i) {
    if (GuestRef<render::MeshPart>(render::MeshPartAddress(set, i)).cached_data == id) return uint8_t(i);
  }
  return kNoMeshPart;
}
TARN_GUEST_FUNCTION(NativeFindMeshPartAny, 820FC2D0);

uint8_t NativeFindPartElementById(uint8_t part, uint32_t id) {
  const scene::MeshResource* r = ResourceOf(CurrentRender(), part);
  // The header has to be readable before stream_count is read from it; the second check then
  // covers the header and all the entries that count announces.
  if (r == nullptr || !GuestReadable(r->stream_set, types::kVertexStreamSetHeader)) return kNoMeshPart;
  const uint32_t table = r->stream_set;
  const uint32_t count = GuestRef<types::VertexStreamSet>(table).stream_count;
  if (!GuestReadable(table, types::kVertexStreamSetHeader + count * uint32_t(sizeof(types::VertexStream)))) {
    return kNoMeshPart;
  }
  for (uint32_t i = 0; i < count && i < kNoMeshPart; ++i) {
    const uint32_t entry = table + types::kVertexStreamSetHeader + i * uint32_t(sizeof(types::VertexStream));
    if (GuestRef<types::VertexStream>(entry).tag == id) return uint8_t(i);
  }
  return kNoMeshPart;
}
TARN_GUEST_FUNCTION(NativeFindPartElementById, 820FC338);

void NativeGetPartBounds(uint32_t part, uint32_t first, uint32_t second) {
  const scene::MeshResource* r = ResourceOf(CurrentRender(), part);
  // Both destinations are checked before either is written, so one bad address leaves the other
  // untouched. The first receives the low corner, the second the high one.
  if (r == nullptr || !GuestWritable(first, sizeof(math::Vec3)) || !GuestWritable(second, sizeof(math::Vec3))) return;
  const math::Vec3f low{r->low_x, r->low_y, r->low_z}, high{r->high_x, r->high_y, r->high_z};
  math::Store(VecAt(first), low);
  math::Store(VecAt(second), high);
}
TARN_GUEST_FUNCTION(NativeGetPartBounds, 820FC7F8);

// Works in stages: make sure a pose record exists, make sure it has part weights, store the level
// in the part's slot, then pass the product on to a linked slot. Each stage can fail, and a
// failure ends the call with the later stages undone.
void NativeSetPartLevel(uint32_t part, float level) {
  const uint32_t render = CurrentRender();
  const uint32_t set = MeshSetOf(render);
  if (set == 0 || part >= GuestRef<render::MeshSet>(set).part_count) return;
  if ((Render(render).flags & render::RenderObjectFlags::kPose) == 0) {
    render::ObjectListUpdate(render, Render(render).flags | render::RenderObjectFlags::kPose);
  }
  if (Render(render).pose == 0) return;  // the heap gave no record (logged)
  // The weights are a separate block from the pose record, so a record that already existed may
  // still lack them.
  if (GuestRef<render::PoseRecord>(Render(render).pose).part_weights == 0) {
    render::ObjectListPendingUpdate(render, GuestRef<render::MeshSet>(set).count);
  }
  // Fetched again after the update calls instead of being carried across them, since they work on
  // the render object that holds this address.
  const uint32_t pose = Render(render).pose;
  if (pose == 0) return;
  render::WeightEntry* slot = WeightSlot(GuestRef<render::PoseRecord>(pose), part);
  if (slot == nullptr) return;
  const float scaled = level * float(*kPartLevelScale);
  // Truncates toward zero and keeps the low eight bits: a scaled level of 127.9 is stored as 127.
  slot->weight_scale = uint8_t(math::TruncateToInt64Saturated(double(scaled)));
  // Uses the stored byte, not the float, so the product agrees with the weight_scale that readers
  // of the slot see.
  const uint16_t product = uint16_t(slot->weight * slot->weight_scale);
  slot->weight_product = product;
  const scene::MeshResource* r = ResourceOf(render, part);
  if (r == nullptr || r->aux_byte == kNoLinkedPart) return;
  // The linked slot takes over the product alone; its own weight and weight_scale stay as they
  // were, so there the product need not match them.
  if (render::WeightEntry* linked = WeightSlot(GuestRef<render::PoseRecord>(pose), r->aux_byte)) {
    linked->weight_product = product;
  }
}
TARN_GUEST_FUNCTION(NativeSetPartLevel, 820FC0D0);

void NativeQueuePartCommand(uint8_t part, uint8_t value) {
  const uint32_t render = CurrentRender();
  const uint32_t set = MeshSetOf(render);
  // The order matters: set is tested first because a nonzero set guarantees a nonzero render,
  // which RoomForPartCommand needs. A render object without a pose record passes the room test.
  if (set == 0 || !RoomForPartCommand(render) || part >= GuestRef<render::MeshSet>(set).count) return;
  RenderPoseEntryHeaderAdd(render, part, value);
}
TARN_GUEST_FUNCTION(NativeQueuePartCommand, 820FC218);

void NativeQueuePartValue(uint8_t code, uint8_t byte, float value) {
  const uint32_t render = CurrentRender();
  // Unlike NativeQueuePartCommand, this one refuses when there is no pose record yet.
  if (render == 0 || Render(render).pose == 0 || !RoomForPartCommand(render)) return;
  const int32_t v = math::TruncateToInt32Saturated(double(value * float(*kPartValueScale)));
  scene::BlendRecord entry;
  entry.a = code;
  entry.c = byte;
  // Keeps the low 16 bits and reads them as signed: -1 stays -1, while 40000 becomes -25536.
  entry.weight = int16_t(uint16_t(uint32_t(v)));
  RenderPoseEntryAppend(render, entry);
}
TARN_GUEST_FUNCTION(NativeQueuePartValue, 820FC268);

void NativeClearPartCommands() {
  const uint32_t render = CurrentRender();
  if (render != 0) render::ClearPendingEntries(render);
}
TARN_GUEST_FUNCTION(NativeClearPartCommands, 820FC3A8);

void NativeMakeMeshSetPrivate() {
  const uint32_t render = CurrentRender();
  if (MeshSetOf(render) != 0) render::ObjectMeshSetMakePrivate(render);
}
TARN_GUEST_FUNCTION(NativeMakeMeshSetPrivate, 820FC7E0);

void NativeMakePartElementPrivate(uint8_t part, uint8_t element) {
  const uint32_t render = CurrentRender();
  if (MeshSetOf(render) != 0) render::ObjectPartMaterialMakePrivate(render, part, element);
}
TARN_GUEST_FUNCTION(NativeMakePartElementPrivate, 820FC6D0);

void NativeRegisterObjectValue(float value) {
  const uint32_t object = CurrentObject();
  app::WorldListRecord* list = ValuePairList();
  // An index below count means the object is already listed. It then keeps its first value, and
  // the new one is dropped.
  if (object == 0 || list == nullptr || ValuePairIndex(*list, object) < list->count) return;
  const uint32_t address = *app::kCurrentWorld + uint32_t(offsetof(app::WorldRecord, script_list));
  // The pair's second word carries the float's bit pattern, not a converted integer: 1.0 travels
  // as 0x3F800000.
  app::GrowVectorPushPair(address, object, std::bit_cast<uint32_t>(value));
}
TARN_GUEST_FUNCTION(NativeRegisterObjectValue, 820FC470);

void NativeUnregisterObjectValue() {
  const uint32_t object = CurrentObject();
  app::WorldListRecord* list = ValuePairList();
  if (object == 0 || list == nullptr) return;
  const uint32_t i = ValuePairIndex(*list, object);
  if (i >= list->count) return;
  // Entries under sweep_write have a tally of their own, which has to rise together with
  // tagged_count below.
  if (i < list->sweep_write) list->tagged_below_write = list->tagged_below_write + 1;
  auto& word = GuestRef<app::WorldListPair>(list->data + 8 * i).object;
  // The pair is marked, not removed, so the other entries keep their indexes. The marked word no
  // longer equals the plain object address, so a repeated call finds nothing to count twice.
  word = word | app::kWorldListTag;
  list->tagged_count = list->tagged_count + 1;
}
TARN_GUEST_FUNCTION(NativeUnregisterObjectValue, 820FC500);

void NativePostSceneRequest(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t object = CurrentObjectWord();
  const uint32_t record = *scene::kSceneRequestRecord;
  // Checks the fields ahead of the request array first, since the count and capacity are read from
  // there; the chosen entry is checked separately below.
  if (!GuestWritable(record, offsetof(scene::SceneRequestRecord, requests))) return;
  scene::SceneRequestRecord& list = GuestRef<scene::SceneRequestRecord>(record);
  const uint32_t n = list.request_count;
  if (n >= list.request_capacity) return;
  // Each request is four words, 16 bytes: with three requests held, the new one goes 48 bytes into
  // the array.
  const uint32_t at = record + uint32_t(offsetof(scene::SceneRequestRecord, requests)) + 16 * n;
  if (!GuestWritable(at, sizeof(scene::SceneRequest))) return;
  scene::SceneRequest& r = GuestRef<scene::SceneRequest>(at);
  r.object = object;
  r.a = a;
  r.b = b;
  r.c = c;
  // Raised last, once all four words are in place, so the count covers filled entries only.
  list.request_count = n + 1;
}
TARN_GUEST_FUNCTION(NativePostSceneRequest, 820FC740);

}  // namespace tarn::natives
