/*
 * Sets up, empties and frees the mark manager's containers, and sorts draw entries into groups
 * that share a texture pair. ShapeManagerInit builds the node and block pools with their free
 * chains ready; ShapeDrawEntryAdd looks for an equal entry before it adds one. Three lists must
 * agree: groups hold a start and a count into entry_order, whose words are indices into entries.
 * Only a group's head entry holds texture references, so a reset must walk the entries before
 * their count is cleared.
 */
#include "game/core/shape_manager.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/resources/texture.h"
#include "game/scene/short_array_ensure.h"
#include "orvix/console/memory_routines.h"

namespace tarn::core {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shape_manager_instance{"core.shape_manager_instance"};

namespace {

using orvix::be;

// The buffers' creation flags: dynamic, outside the default memory.
inline constexpr uint32_t kShapeGpuBufferFlags = render::kGpuBufferFlagDynamic | render::kGpuBufferFlagOwnMemory;

struct BlendKeyMode {
  uint32_t key;
  uint8_t mode;
  uint8_t flags;
};
// Looked up when a group is created; a key that is not listed keeps the default mode 3 and no
// flags. Keys must stay unique, because the lookup does not stop at a match and a later duplicate
// would overwrite the mode.
inline constexpr BlendKeyMode kBlendKeyModes[] = {
    {0x3800B2F9, 3, 0}, {0x3800B2FA, 3, 0}, {0x3800B2FB, 8, 0},
    {0x3800B2FC, 3, 0}, {0x3800B2FD, 0, kShapeEntryFlagBlendKey}, {0x3800B2FE, 4, 0},
    {0x3800B722, 1, 0}, {0x3800D8A3, 2, 0}, {0x98004DDD, 1, 0},
};

ShapeManager& Manager(uint32_t manager) { return GuestRef<ShapeManager>(manager); }
uint32_t Field(uint32_t manager, size_t offset) { return manager + uint32_t(offset); }

// Does no range check, so the index must be below entries.count. The reference must be fetched
// again after a push that may move the array.
ShapeDrawEntry& Entry(const ShapeManager& m, uint32_t index) {
  return GuestRef<ShapeDrawEntry>(m.entries.data + index * uint32_t(sizeof(ShapeDrawEntry)));
}
ShapeDrawGroup& Group(const ShapeManager& m, uint32_t index) {
  return GuestRef<ShapeDrawGroup>(m.groups.data + index * uint32_t(sizeof(ShapeDrawGroup)));
}
uint32_t OrderAddress(const ShapeManager& m, uint32_t position) { return m.entry_order.data + 4 * position; }
uint32_t OrderAt(const ShapeManager& m, uint32_t position) { return GuestRef<be<uint32_t>>(OrderAddress(m, position)); }

void ClearShortArray(ShortArray& a) {
  a.data = 0;
  a.capacity = 0;
  a.count = 0;
}
void ClearVector(scene::RecordVector& v) {
  v.data = 0;
  v.capacity = 0;
  v.count = 0;
}

void FreeShortArray(ShortArray& a) {
  if (a.data != 0u) HeapFreeLocked(a.data);
  ClearShortArray(a);
}
void FreeVector(scene::RecordVector& v) {
  if (v.data != 0u) HeapFreeLocked(v.data);
  ClearVector(v);
}

// A slot with a fallback draws what it was given; the others resolve first.
uint32_t SlotTexture(uint32_t slot) {
  if (GuestRef<render::TextureSlot>(slot).fallback == 0u) render::ResolveBoundTexture(slot);
  return GuestRef<render::TextureSlot>(slot).resolved;
}

void HoldTexture(uint32_t texture) {
  if (texture == 0) return;
  be<uint16_t>& count = GuestRef<render::TextureRecord>(texture).ref_count;
  count = uint16_t(count + 1);
}

// A new entry with its parameters, textures 0 and the default blend mode; its index, or
// kShapeEntryNotAdded when the entries cannot grow.
uint32_t AppendEntry(uint32_t manager, const float (&p)[4]) {
  const uint32_t index = Manager(manager).entries.count;
  const uint32_t at = scene::RecordVectorPush60(Field(manager, offsetof(ShapeManager, entries)));
  if (at == 0) return kShapeEntryNotAdded;
  // Zeroing leaves both textures 0, so an entry that joins an existing group has nothing to
  // release at reset.
  orvix::console::GuestMemset(at, 0, sizeof(ShapeDrawEntry));
  ShapeDrawEntry& e = GuestRef<ShapeDrawEntry>(at);
  for (int i = 0; i < 4; ++i) e.p[i] = p[i];
  // Turns remaining life into opacity by a multiplication: a fade start of 0.5 gives 2, so a life
  // of 0.25 gives a factor of 0.5.
  e.fade_scale = kShapeEntryNumerator / p[MarkClassParameter::kFadeStart];
  e.blend_mode = kShapeDefaultBlendMode;
  return index;
}

// Room for one more index in the entry order; false (logged) when it cannot grow.
bool EnsureOrderRoom(uint32_t manager) {
  const uint16_t count = Manager(manager).entry_order.count;
  if (count != kShortArrayCapacityLimit &&
      scene::ShortArrayEnsure32(Field(manager, offsetof(ShapeManager, entry_order)), uint16_t(count + 1))) {
    return true;
  }
  ORVIX_LOG_ERROR(CoreLog(), "ShapeDrawEntryAdd: the entry order cannot hold {} indices", count + 1);
  return false;
}

bool SameParameters(const ShapeDrawEntry& e, const float (&p)[4]) {
  for (int i = 0; i < 4; ++i) {
    // Written as a negated equality, so a NaN parameter matches no stored entry, while 0 and -0
    // count as equal.
    if (!(float(e.p[i]) == p[i])) return false;
  }
  return true;
}

// Adds an entry to group g right after its last entry, the later groups moving up by one.
uint32_t AddToGroup(uint32_t manager, uint32_t g, const float (&p)[4]) {
  // Room in the order is secured before the entry is appended, so a failure leaves no entry that
  // the order does not list.
  if (!EnsureOrderRoom(manager)) return kShapeEntryNotAdded;
  const uint32_t index = AppendEntry(manager, p);
  if (index == kShapeEntryNotAdded) return index;
  ShapeManager& m = Manager(manager);
  ShapeDrawGroup& group = Group(m, g);
  Entry(m, index).head = uint32_t(group.head);
  const uint32_t count = m.entry_order.count;
  const uint32_t group_end = uint32_t(group.first) + group.count;
  const uint32_t at = group_end < count ? group_end : count;
  // The ranges overlap, so this must be a memmove. With five indices and a group of first 1 and
  // count 2, at is 3: positions 3 and 4 move to 4 and 5, and the new index goes into 3.
  orvix::console::GuestMemmove(OrderAddress(m, at + 1), OrderAddress(m, at), (count - at) * 4);
  GuestRef<be<uint32_t>>(OrderAddress(m, at)) = index;
  m.entry_order.count = uint16_t(count + 1);
  group.count = uint16_t(group.count + 1);
  // Groups stand in the same sequence as their ranges in entry_order, so each group after g now
  // starts one place later.
  for (uint32_t later = g + 1; later < m.groups.count; ++later) {
    ShapeDrawGroup& l = Group(m, later);
    l.first = uint16_t(l.first + 1);
  }
  return index;
}

uint32_t AddGroup(uint32_t manager, uint32_t item, uint32_t texture_a, uint32_t texture_b, const float (&p)[4]) {
  if (!EnsureOrderRoom(manager)) return kShapeEntryNotAdded;
  const uint32_t index = AppendEntry(manager, p);
  if (index == kShapeEntryNotAdded) return index;
  const uint32_t group_at = scene::ShortArrayPush64(Field(manager, offsetof(ShapeManager, groups)));
  ShapeManager& m = Manager(manager);
  if (group_at == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "ShapeDrawEntryAdd: no room for group {}", uint32_t(m.groups.count));
    // Takes the appended entry off again; no texture is held yet at this point, so lowering the
    // count is enough.
    m.entries.count = index;
    return kShapeEntryNotAdded;
  }
  ShapeDrawEntry& e = Entry(m, index);
  e.head = index;
  e.texture_a = texture_a;
  e.texture_b = texture_b;
  // References are taken once both lists have room. If the two slots give the same texture it is
  // counted twice, and the reset releases it twice.
  HoldTexture(texture_a);
  HoldTexture(texture_b);
  const uint32_t key = GuestRef<ShapeDrawItem>(item).blend_key;
  for (const BlendKeyMode& k : kBlendKeyModes) {
    if (k.key != key) continue;
    e.blend_mode = k.mode;
    e.flags = uint8_t(e.flags | k.flags);
  }
  ShapeDrawGroup& group = GuestRef<ShapeDrawGroup>(group_at);
  // A new group takes the end of the order, which keeps the ranges contiguous: with five indices
  // already listed, first becomes 5, count 1 and the order's count 6.
  const uint16_t position = m.entry_order.count;
  group.head = index;
  group.first = position;
  group.count = 1;
  GuestRef<be<uint32_t>>(OrderAddress(m, position)) = index;
  m.entry_order.count = uint16_t(position + 1);
  return index;
}

}  // namespace

void ShapeManagerInit(uint32_t manager) {
  // Clears just the containers in front of the scratch array, the first 60 bytes, so the pushes
  // below start from data 0 and count 0.
  orvix::console::GuestMemset(manager, 0, offsetof(ShapeManager, triangle_scratch));
  const uint32_t nodes = Field(manager, offsetof(ShapeManager, nodes));
  const uint32_t blocks = Field(manager, offsetof(ShapeManager, blocks));
  if (!scene::RecordVectorReserve36(nodes, kShapePrelinkedNodes) ||
      !scene::RecordVectorReserve140(blocks, kShapePrelinkedBlocks)) {
    ORVIX_LOG_ERROR(CoreLog(), "ShapeManagerInit: no room for the node and block pools");
  }

  ShapeManager& m = Manager(manager);
  const uint32_t items = HeapReallocLocked(0, uint32_t(kShapeItemCapacity) * sizeof(ShapeItem));
  if (items == 0) ORVIX_LOG_ERROR(CoreLog(), "ShapeManagerInit: no room for the items array");
  m.clip_requests.data = items;
  m.clip_requests.capacity = items != 0 ? kShapeItemCapacity : 0;

  m.chain_selector = 0;
  m.free_blocks = 0;
  m.free_nodes = 0;
  m.buffer_index = 0;
  m.write_address = 0;
  m.serial = 1;
  m.high_water = 0;
  m.live_count = 0;
  m.decay_rate = kMarkDeathThreshold;
  m.disabled = 0;

  for (uint32_t i = 0; i < kShapePrelinkedNodes; ++i) {
    const uint32_t at = scene::RecordVectorPush36(nodes);
    if (at == 0) break;
    orvix::console::GuestMemset(at, 0, sizeof(ShapeNode));
    ShapeNode& n = GuestRef<ShapeNode>(at);
    n.life = kMarkFreeLife;
    n.previous = int32_t(i) - 1;
    // Node 0 gets previous -1 and next 1; node 9 gets previous 8 and next -1, which ends the
    // chain.
    n.next = i + 1 < kShapePrelinkedNodes ? int32_t(i + 1) : kShapeNone;
    n.blocks = kShapeNone;
  }
  for (uint32_t j = 0; j < kShapePrelinkedBlocks; ++j) {
    const uint32_t at = scene::RecordVectorPush140(blocks);
    if (at == 0) break;
    ShapeBlock& b = GuestRef<ShapeBlock>(at);
    b.previous = int32_t(j) - 1;
    b.next = j + 1 < kShapePrelinkedBlocks ? int32_t(j + 1) : kShapeNone;
  }
  // A pool that could not be pre-linked whole starts with no free chain: records are appended.
  ShapeManager& after = Manager(manager);
  // The free head set above is 0, which is right only for a fully linked pool. With 7 nodes
  // pushed, node 6 would name node 7, an index outside the pool; a head of -1 makes
  // ShapeNodeCreate append instead.
  if (after.nodes.count != kShapePrelinkedNodes) after.free_nodes = kShapeNone;
  if (after.blocks.count != kShapePrelinkedBlocks) after.free_blocks = kShapeNone;

  for (uint32_t i = 0; i < kShapeGpuBufferCount; ++i) {
    render::GpuBufferCreateA(Field(manager, offsetof(ShapeManager, gpu_buffers) + i * sizeof(render::GpuBufferRecord)),
                             kShapeGpuBufferSize, kShapeGpuBufferFlags);
  }
}

void ShapeManagerResetFrame(uint32_t manager) {
  ShapeManager& m = Manager(manager);
  const uint32_t count = m.entries.count;
  for (uint32_t i = 0; i < count; ++i) {
    const ShapeDrawEntry& e = Entry(m, i);
    const uint32_t a = e.texture_a;
    const uint32_t b = e.texture_b;
    // Group members carry textures 0, so each reference is released through the head entry that
    // took it.
    if (a != 0) render::TextureRecordRelease(a);
    if (b != 0) render::TextureRecordRelease(b);
  }
  ShapeManager& after = Manager(manager);
  after.entries.count = 0;
  after.groups.count = 0;
  after.entry_order.count = 0;
}

void ShapeManagerRelease(uint32_t manager) {
  // Must come first: it reads the texture references out of the entries that are freed below.
  ShapeManagerResetFrame(manager);
  ShapeManager& m = Manager(manager);
  FreeShortArray(m.groups);
  FreeShortArray(m.entry_order);
  FreeVector(m.entries);
  FreeVector(m.nodes);
  FreeVector(m.blocks);
  for (uint32_t i = 0; i < kShapeGpuBufferCount; ++i) {
    render::GpuBufferRelease(Field(manager, offsetof(ShapeManager, gpu_buffers) + i * sizeof(render::GpuBufferRecord)));
  }
  FreeShortArray(Manager(manager).clip_requests);
}

uint32_t ShapeDrawEntryAdd(uint32_t manager, uint32_t item, float p1, float p2, float p3, float p4) {
  const float p[4] = {p1, p2, p3, p4};
  const ShapeDrawItem& it = GuestRef<ShapeDrawItem>(item);
  const uint32_t material = it.material;
  const uint32_t slots = material + uint32_t(offsetof(ShapeMaterial, slots));
  const uint32_t texture_a = SlotTexture(slots);
  const uint32_t texture_b = it.layer_count < 2 ? 0 : SlotTexture(slots + uint32_t(sizeof(render::TextureSlot)));

  const ShapeManager& m = Manager(manager);
  const uint32_t entry_count = m.entries.count;
  for (uint32_t g = 0; g < m.groups.count; ++g) {
    const ShapeDrawGroup& group = Group(m, g);
    if (group.head >= entry_count) continue;
    const ShapeDrawEntry& head = Entry(m, group.head);
    // The pair is ordered, and the blend key takes no part in the match: an item that joins an
    // existing group leaves the head's blend mode as it was set at creation.
    if (head.texture_a != texture_a || head.texture_b != texture_b) continue;
    const uint32_t end = uint32_t(group.first) + group.count;
    for (uint32_t k = group.first; k < end && k < m.entry_order.count; ++k) {
      const uint32_t index = OrderAt(m, k);
      if (index < entry_count && SameParameters(Entry(m, index), p)) return index;
    }
    // Reached when the pair matches but no entry has these parameters; the search ends here, since
    // a pair has one group.
    return AddToGroup(manager, g, p);
  }
  return AddGroup(manager, item, texture_a, texture_b, p);
}

}  // namespace tarn::core
