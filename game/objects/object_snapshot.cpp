/*
 * Copies objects into the frame arena as packets whose inner addresses point at copies rather than
 * at live data where a copy was made. ObjectSnapshotWrite picks a packet shape from the type word,
 * writes the head, then adds either a light copy or a render part with its lights, pose and
 * lighting appended at a moving cursor. The arena's own cursor and object list change only at the
 * end, so a failed packet is not named. Light links find copies through the light index, so a
 * light has to be written before the objects it lights. SnapshotApplyQueuedRefs separately moves
 * queued references into mesh parts and empties the queue.
 */
#include "game/objects/object_snapshot.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_identity.h"
#include "game/objects/frame_arena.h"
#include "game/objects/frame_arena_block.h"
#include "game/objects/game_object.h"
#include "game/render/lights/light_services.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/object_light_links.h"
#include "game/render/pose_record.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/shadows/lighting_record.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

// Marks a light index entry whose light has no copy in the page.
inline constexpr uint32_t kNoLightPacket = render::kNoArenaHandle;
// RefObjectArraySetSize sizes by a byte: the last slot it can make.
inline constexpr uint32_t kLastElementSlot = 254;

// Settled from the type word alone, before any arena space is taken, so the block can be reserved
// at its full fixed size.
struct PacketShape {
  uint16_t tag;
  uint16_t flags;
  uint32_t size;
};

// A light takes precedence: it gets no box flag and keeps the light packet's size even when it
// also has a render object. Its render flag is still set in that case, which is why
// ObjectSnapshotWrite tests the tag before the flag.
PacketShape ShapeOf(uint32_t type) {
  const bool light = (type & ObjectTypeBits::kLoadedRecord) != 0;
  PacketShape s{light ? kLightPacketTag : kObjectPacketTag, SnapshotPacketFlags::kWritten, 0};
  if (!light && (type & ObjectTypeBits::kBoundsBox)) s.flags |= SnapshotPacketFlags::kBox;
  if (type & ObjectTypeBits::kRenderObject) s.flags |= SnapshotPacketFlags::kRenderPart;
  if (type & ObjectTypeBits::kPartsObject) s.flags |= SnapshotPacketFlags::kPartsObject;
  if (light) {
    s.size = sizeof(LightSnapshotPacket);
  } else if (s.flags & SnapshotPacketFlags::kRenderPart) {
    s.size = sizeof(ObjectSnapshotPacket);
  } else {
    // Without a render object the packet is the head alone.
    s.size = sizeof(SnapshotPacketHead);
  }
  return s;
}

// The head carries a full matrix for either form, so its readers need not know which one the
// object has. A position of (1, 2, 3) becomes the identity with 1, 2, 3 in its last row; an object
// without a transform gets the plain identity.
void WriteHead(uint32_t packet, const GameObject& o, const PacketShape& s) {
  SnapshotPacketHead& h = GuestRef<SnapshotPacketHead>(packet);
  h.tag = s.tag;
  h.flags = s.flags;
  if ((o.type & ObjectTypeBits::kFullTransform) && o.transform != 0) {
    // Only the current matrix is taken; the stored one behind it stays out of the packet.
    h.matrix = GuestRef<math::Matrix44>(o.transform);
  } else {
    math::Matrix44SetIdentity(&h.matrix);
    if (o.transform != 0) {
      const math::Vec3& p = GuestRef<math::Vec3>(o.transform);
      h.matrix.m[3][0] = float(p.x);
      h.matrix.m[3][1] = float(p.y);
      h.matrix.m[3][2] = float(p.z);
    }
  }
  // The flag comes from the type bit, so it can be set while the bounds record is missing; the box
  // is then zero.
  if ((s.flags & SnapshotPacketFlags::kBox) && o.bounds != 0) {
    h.box = GuestRef<ObjectBounds>(o.bounds).world;
  } else {
    h.box = math::Aabb{};  // all zero bytes
  }
}

// The cursor after size bytes of source copied (the last word padded with zeros) at cursor; none
// when they would leave the page (logged, debug break).
std::optional<uint32_t> AppendCopy(const render::FrameArena& a, uint32_t cursor, uint32_t source, uint32_t size) {
  // Tested before a byte is written, so a copy that does not fit leaves the page as it was.
  if (!render::PageBumpFits(cursor, size)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "SnapshotAppendCopy: {} bytes at {:#010x} pass the arena page's end",
                             size, cursor);
    orvix::console::GuestDebugBreak();
    return std::nullopt;
  }
  // A cursor with another tag is reported, but the copy still goes ahead.
  if ((cursor & render::kArenaGenerationMask) != a.generation) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "SnapshotAppendCopy: cursor {:#010x} is not of the arena's tag {:#010x}",
                            cursor, uint32_t(a.generation));
    orvix::console::GuestDebugBreak();
  }
  const uint32_t end = render::PageBumpAdvanceB(cursor, size);
  const uint32_t at = ArenaBlockAddress(a, cursor);
  // The tag bits are masked off so that only offsets are subtracted. If a size of 10 moves the
  // cursor by 12, copied is 12 and the 2 bytes after the source are zeroed below.
  const uint32_t copied = (end & render::kArenaOffsetMask) - (cursor & render::kArenaOffsetMask);
  ArenaCopyIn(at, source, size, "SnapshotAppendCopy");
  if (copied != size) orvix::console::GuestMemset(at + size, 0, copied - size);
  return end;
}

// The light copy of this page that the light index names for the light record, or 0.
uint32_t LightCopyOf(const render::FrameArena& a, uint32_t light) {
  if (light == 0) return 0;
  const uint32_t index = GuestRef<render::LoadedRecord>(light).slot;
  const render::FrameArenaList& li = a.light_index;
  // A missing list counts as empty, and the count is capped at the capacity before it bounds the
  // lookup.
  const uint32_t count = li.data != 0 ? std::min<uint32_t>(li.count, li.capacity) : 0;
  // An index at or past the count has no entry yet. The 0 makes the caller keep the link to the
  // live light.
  if (index >= count) return 0;
  const uint32_t cursor = GuestRef<be<uint32_t>>(li.data + 4 * index);
  if (cursor == kNoLightPacket) return 0;
  if ((cursor & render::kArenaGenerationMask) != a.generation) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                            "ObjectSnapshotWrite: light {} names {:#010x}, not of the arena's tag {:#010x}", index,
                            cursor, uint32_t(a.generation));
    orvix::console::GuestDebugBreak();
  }
  return ArenaBlockAddress(a, cursor);
}

void LightIndexStore(render::FrameArena& a, uint32_t light, uint32_t cursor) {
  const uint16_t index = GuestRef<render::LoadedRecord>(light).slot;
  // A light without a slot is copied but not indexed, so links to it keep the live address.
  if (index == render::kNoRecordSlot) return;
  render::FrameArenaList& li = a.light_index;
  if (li.data == 0 || index >= li.capacity) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "ObjectSnapshotWrite: light index {} past the index's {} entries", index,
                            li.data != 0 ? uint32_t(li.capacity) : 0u);
    orvix::console::GuestDebugBreak();
    return;
  }
  // Entries skipped on the way to index are marked empty, so LightCopyOf never reads an unset one.
  // With count 2 and index 5, entries 2, 3 and 4 are marked and the count becomes 6; an index
  // below the count just overwrites its entry.
  for (uint32_t i = li.count; i < index; ++i) GuestRef<be<uint32_t>>(li.data + 4 * i) = kNoLightPacket;
  if (index >= li.count) li.count = index + 1u;
  GuestRef<be<uint32_t>>(li.data + 4 * index) = cursor;
}

// Copies the render object's light links after cursor and points them at this frame's light copies.
std::optional<uint32_t> AppendAttachments(const render::FrameArena& a, uint32_t cursor, uint32_t part) {
  // This is the copied render object; until it is redirected below, its lights field still names
  // the live array that serves as the source.
  render::RenderObject& rp = GuestRef<render::RenderObject>(part);
  const uint32_t count = rp.lights != 0 ? std::min(rp.light_count, rp.light_capacity) : 0;
  uint32_t signature = 0;
  if (count != 0) {
    // The address is taken before the append because the cursor moves past the copy.
    const uint32_t copy = ArenaBlockAddress(a, cursor);
    const auto end = AppendCopy(a, cursor, rp.lights, count * uint32_t(sizeof(render::LightLink)));
    if (!end) return std::nullopt;
    cursor = *end;
    GuestRef<render::RenderObject>(part).lights = copy;
    for (uint32_t i = 0; i < count; ++i) {
      render::LightLink& link = GuestRef<render::LightLink>(copy + i * uint32_t(sizeof(render::LightLink)));
      if (const uint32_t here = LightCopyOf(a, link.light); here != 0) link.light = here;
      // The signature is the XOR of the final addresses, so the order of the links does not matter
      // and the same address twice cancels out. With no links it is 0.
      signature ^= link.light;
    }
  }
  GuestRef<render::RenderObject>(part).light_signature = signature;
  return cursor;
}

// Copies the block a copied record's field names (a pose array, the lighting record) after cursor
// and points the field at the copy.
std::optional<uint32_t> AppendBlockCopy(const render::FrameArena& a, uint32_t cursor, be<uint32_t>& field,
                                        uint32_t bytes) {
  // Nothing to copy costs no space and leaves the field as it is. The field is redirected only
  // after a successful copy, since its old value is the source.
  if (field == 0u || bytes == 0) return cursor;
  const uint32_t copy = ArenaBlockAddress(a, cursor);
  const auto end = AppendCopy(a, cursor, field, bytes);
  if (!end) return std::nullopt;
  field = copy;
  return end;
}

// The pose is read from the live render object, not from the copied part, because PoseNodesRefresh
// may have changed it after the part was copied. The record goes first and its three arrays
// follow.
std::optional<uint32_t> AppendPose(const render::FrameArena& a, uint32_t cursor, uint32_t part, uint32_t render) {
  const render::RenderObject& live = GuestRef<render::RenderObject>(render);
  if (!(live.flags & render::RenderObjectFlags::kPose) || live.pose == 0u) return cursor;
  const uint32_t copy = ArenaBlockAddress(a, cursor);
  auto end = AppendCopy(a, cursor, live.pose, sizeof(render::PoseRecord));
  if (!end) return std::nullopt;
  GuestRef<render::RenderObject>(part).pose = copy;
  // From here on p is the copied pose record, so redirecting its fields leaves the live pose
  // untouched.
  render::PoseRecord& p = GuestRef<render::PoseRecord>(copy);
  // Each array's size is its count times its element size. The first append that fails leaves end
  // empty and skips the rest.
  end = AppendBlockCopy(a, *end, p.node_matrices, p.node_count * render::kPoseMatrixSize);
  if (end) end = AppendBlockCopy(a, *end, p.part_matrices, p.part_slots * render::kPoseMatrixSize);
  if (end) end = AppendBlockCopy(a, *end, p.units, p.unit_count * render::kPoseUnitSize);
  return end;
}

// The node count of the render object's mesh set's node table changes its pose before the copy.
void PoseNodesRefresh(uint32_t render) {
  const uint32_t set = GuestRef<render::RenderObject>(render).mesh_set;
  if (set == 0) return;
  const uint32_t nodes = GuestRef<render::MeshSet>(set).node_table;
  if (nodes != 0) render::ObjectListPendingUpdateB(render, GuestRef<render::NodeTable>(nodes).node_count);
}

std::optional<uint32_t> WriteRenderPart(const render::FrameArena& a, uint32_t packet, uint32_t end, uint32_t render,
                                        bool box) {
  const uint32_t part = packet + uint32_t(offsetof(ObjectSnapshotPacket, render_part));
  if (render == 0) {
    // The packet already has room for a render part, so a missing render object is written as
    // zeros instead of leaving old arena bytes there.
    orvix::console::GuestMemset(part, 0, sizeof(render::RenderObject));
    return end;
  }
  RenderObjectCopy(part, render);
  render::RenderObject& rp = GuestRef<render::RenderObject>(part);
  // The head always holds a full matrix, so the copy must not claim to have only a position.
  rp.flags = rp.flags & ~render::RenderObjectFlags::kPositionOnly;
  // The transform, and the box if there is one, come from this packet's head, which keeps the copy
  // independent of later moves of the object.
  rp.transform = packet + uint32_t(offsetof(SnapshotPacketHead, matrix));
  rp.bounds = box ? packet + uint32_t(offsetof(SnapshotPacketHead, box)) : 0u;
  // Has to run before AppendPose, which sizes its copies by the live pose's counts.
  PoseNodesRefresh(render);
  auto cursor = AppendAttachments(a, end, part);
  if (cursor) cursor = AppendPose(a, *cursor, part, render);
  // The draws light the object with its working record; the loaded one stays the game's.
  rp.lighting_loaded = 0;
  // By now rp.lighting is still the live address copied with the render object; this swaps it for
  // the address of the copy.
  if (cursor) cursor = AppendBlockCopy(a, *cursor, rp.lighting, uint32_t(sizeof(scene::LightingRecord)));
  return cursor;
}

}  // namespace

// Returns the packet's cursor, or 0 when nothing was recorded. The space is written first and
// claimed last.
uint32_t ObjectSnapshotWrite(uint32_t state, uint32_t object) {
  if (state == 0 || object == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ObjectSnapshotWrite: object {:#010x} without a frame arena", object);
    return 0;
  }
  render::FrameArena& a = GuestRef<render::FrameArena>(state);
  const render::FrameArenaList& list = a.object_list;
  // Checked before any writing: a packet that the object list could not take would be lost.
  if (list.data == 0 || list.count >= list.capacity) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "ObjectSnapshotWrite: the object list is full at {} objects",
                            uint32_t(list.count));
    orvix::console::GuestDebugBreak();
    return 0;
  }
  const GameObject& o = GuestRef<GameObject>(object);
  const PacketShape shape = ShapeOf(o.type);
  // Kept so that a failed render part can put the arena back where it was.
  const uint32_t start_cursor = a.cursor;
  const auto block = ArenaBlockAt(a, start_cursor, shape.size, "ObjectSnapshotWrite");
  if (!block) return 0;
  const uint32_t packet = ArenaBlockAddress(a, block->start);
  WriteHead(packet, o, shape);
  uint32_t end = block->end;
  if (shape.tag == kLightPacketTag) {
    const uint32_t copy = packet + uint32_t(offsetof(LightSnapshotPacket, light));
    const uint32_t light = o.ext != 0 ? uint32_t(GuestRef<ObjectExtension>(o.ext).loaded_record) : 0;
    if (light == 0) {
      // Nothing to copy: the packet says where the light stands, and no index names it.
      orvix::console::GuestMemset(copy, 0, sizeof(render::LoadedRecord));
    } else {
      ArenaCopyIn(copy, light, sizeof(render::LoadedRecord), "ObjectSnapshotWrite");
      // The copied light takes its matrix from the packet's head, not from the live object.
      GuestRef<render::LoadedRecord>(copy).matrix = packet + uint32_t(offsetof(SnapshotPacketHead, matrix));
      // The index names the light record inside the packet, not the packet's start, because links
      // expect the address of a light record.
      LightIndexStore(a, light, block->start + uint32_t(offsetof(LightSnapshotPacket, light)));
    }
  } else if (shape.flags & SnapshotPacketFlags::kRenderPart) {
    const auto after = WriteRenderPart(a, packet, end, o.render, (shape.flags & SnapshotPacketFlags::kBox) != 0);
    if (!after) {
      a.cursor = start_cursor;  // what was written lies inside the page and is not named
      return 0;
    }
    end = *after;
  }
  render::FrameArenaList& objects = a.object_list;
  // The list holds the live object's address; the packet itself is named by the returned cursor.
  GuestRef<be<uint32_t>>(objects.data + 4 * objects.count) = object;
  objects.count = objects.count + 1;
  // Claims the packet and everything appended after it; the next write starts here.
  a.cursor = end;
  return block->start;
}

// Turns the missing cursor of a failed copy into 0, which is also the answer without an arena.
uint32_t SnapshotAppendCopy(uint32_t state, uint32_t cursor, uint32_t source, uint32_t size) {
  if (state == 0) return 0;
  return AppendCopy(GuestRef<render::FrameArena>(state), cursor, source, size).value_or(0);
}

void SnapshotApplyQueuedRefs() {
  const uint32_t state = *render::g_render_frame_arena;
  if (state == 0) return;
  render::FrameArena& a = GuestRef<render::FrameArena>(state);
  uint32_t count = a.queue_count;
  // The queue is an array inside the arena record, so its fixed capacity bounds the walk even if
  // the stored capacity is larger.
  const uint32_t capacity = std::min<uint32_t>(a.queue_capacity, render::kFrameArenaQueueCapacity);
  if (count > capacity) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "SnapshotApplyQueuedRefs: {} queued of {}: only those are applied", count,
                            capacity);
    orvix::console::GuestDebugBreak();
    count = capacity;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Copied out by value, so the resize and release calls below cannot change the entry in use.
    const render::FrameArenaQueueEntry e = GuestRef<render::FrameArena>(state).queue[i];
    const uint32_t set = e.holder != 0 ? uint32_t(GuestRef<render::RenderObject>(e.holder).mesh_set) : 0;
    // Slot 254 still gives a size of 255; slot 255 would need 256, which wraps to 0 in a byte. An
    // entry that fails the tests is skipped and not tried again.
    if (set == 0 || e.part_index >= GuestRef<render::MeshSet>(set).part_count || e.slot > kLastElementSlot) {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "SnapshotApplyQueuedRefs: no slot {} in part {} of holder {:#010x}",
                              uint32_t(e.slot), uint32_t(e.part_index), uint32_t(e.holder));
      continue;
    }
    const uint32_t part = render::MeshPartAddress(set, e.part_index);
    const uint32_t slot = e.slot;
    if (GuestRef<render::MeshPart>(part).element_count <= slot) {
      scene::RefObjectArraySetSize(part, uint8_t(slot + 1));
    }
    const render::MeshPart& p = GuestRef<render::MeshPart>(part);
    // The part is read afresh because the resize may have moved its elements or found no room.
    if (p.elements == 0u || p.element_count <= slot) {
      ORVIX_LOG_ERROR(core::CoreLog(), "SnapshotApplyQueuedRefs: no room for slot {} of part {:#010x}", slot, part);
      continue;
    }
    const uint32_t object = e.object;
    if (object != 0) {
      render::MaterialSet& held = GuestRef<render::MaterialSet>(object);
      // The new count is taken before the old reference is released. If the slot already holds
      // this object, releasing first could end it.
      held.count = uint16_t(held.count + 1);
    }
    const uint32_t element = p.elements + 4 * slot;
    if (const uint32_t old = GuestRef<be<uint32_t>>(element); old != 0) render::RefObjectRelease(old);
    // The elements address is read again after the release. An object of 0 simply empties the
    // slot.
    GuestRef<be<uint32_t>>(GuestRef<render::MeshPart>(part).elements + 4 * slot) = object;
  }
  // The whole queue is dropped, skipped entries and those past the cap included.
  GuestRef<render::FrameArena>(state).queue_count = 0;
  SnapshotQueueFinish(state);
}

void SnapshotQueueFinish(uint32_t) {}

}  // namespace tarn::objects
