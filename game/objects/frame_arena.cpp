/*
 * Takes memory from the frame arena in two ways: blocks from its cursor, for plain allocations and
 * view snapshots, and material commands queued in a buffer with a cursor of its own.
 * MaterialCommandPostBytes writes a header and its data at command_cursor and takes a count on the
 * target object. MaterialCommandsApply later walks the headers, writes the data into the object's
 * parameter block and drops the count; MaterialCommandsDiscard only drops what is held. Both end
 * by setting command_cursor back to 0, so offsets into the command buffer do not outlive them.
 */
#include "game/objects/frame_arena.h"

#include <bit>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/frame_arena_block.h"
#include "game/render/lights/light_services.h"
#include "game/render/material_param_block.h"
#include "game/render/material_param_setters.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/render_object.h"
#include "game/render/resources/texture.h"
#include "game/render/view_rect.h"
#include "game/scene/format_size.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

inline constexpr uint32_t kCommandDataBytes = sizeof(MaterialCommandData);
inline constexpr uint8_t kVectorParamId = 0;
// A texture command's second word carries two values: 0x80000005 splits into flag 1 and value 5.
inline constexpr uint32_t kTextureFlagShift = 31;
inline constexpr uint32_t kTextureValueMask = 0x7FFFFFFF;
inline constexpr uint32_t kParamType6Option = 0x2000;
inline constexpr uint32_t kParamType7Or8Option = 0x01000000;

// The parameter types that kinds 2 to 5 add.
inline constexpr uint8_t kKindParamType[4] = {2, 6, 8, 7};

struct CommandWords {
  uint32_t d[4];
};

CommandWords ReadData(uint32_t data) {
  const MaterialCommandData& words = GuestRef<MaterialCommandData>(data);
  return {{words.words[0], words.words[1], words.words[2], words.words[3]}};
}

// The element's payload word at offset, when the payload holds it.
bool StoreElementWord(uint32_t element, uint32_t offset, uint32_t value) {
  // The word must end inside the payload: one at offset 12 needs a payload of 16 bytes, so a
  // payload of 12 bytes refuses it.
  if (scene::FormatSizeLookup(element) < offset + sizeof(uint32_t)) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "MaterialCommandsApply: parameter element {:#010x} has no word {}",
                            element, offset);
    return false;
  }
  GuestRef<be<uint32_t>>(render::ParamElementPayload(element) + offset) = value;
  return true;
}

void SetVector(uint32_t block, bool second_list, uint32_t data, const CommandWords& w) {
  const uint32_t element =
      second_list ? render::FindElementAt24(block, kVectorParamId) : render::FindElementAt20(block, kVectorParamId);
  if (element == 0) {
    second_list ? render::ParamListAddAt24(block, kVectorParamId, data)
                : render::ParamListAddAt20(block, kVectorParamId, data);
    return;
  }
  // Only the first three words are replaced; the fourth belongs to kVectorW and keeps its value.
  for (uint32_t i = 0; i < 3; ++i) StoreElementWord(element, i * sizeof(uint32_t), w.d[i]);
}

void ApplyOne(uint8_t kind, uint8_t flags, uint32_t block, uint32_t data) {
  const CommandWords w = ReadData(data);
  const bool second = (flags & MaterialCommandFlags::kSecondList) != 0;
  const bool first = (flags & MaterialCommandFlags::kFirstList) != 0;
  switch (kind) {
    case MaterialCommandKind::kVector:
      if (second) SetVector(block, true, data, w);
      if (first) SetVector(block, false, data, w);
      return;
    case MaterialCommandKind::kVectorW: {
      // This kind touches the first list alone; a command with only kSecondList does nothing.
      if (!first) return;
      const uint32_t element = render::FindElementAt20(block, kVectorParamId);
      if (element != 0) {
        StoreElementWord(element, 3 * sizeof(uint32_t), w.d[3]);
      } else {
        render::ParamListAddAt20(block, kVectorParamId, data);
      }
      return;
    }
    case MaterialCommandKind::kParamType2:
    case MaterialCommandKind::kParamType6:
    case MaterialCommandKind::kParamType8:
    case MaterialCommandKind::kParamType7: {
      // The table is indexed by distance from kParamType2, so the four kinds must stay consecutive
      // in the order 2, 6, 8, 7.
      const uint8_t type = kKindParamType[kind - MaterialCommandKind::kParamType2];
      if (second) render::ParamListAddAt24(block, type, data);
      if (first) render::ParamListAddAt20(block, type, data);
      render::MaterialRecord& r = GuestRef<render::MaterialRecord>(block);
      // Both option bits are cleared first, so the last command of these kinds decides them:
      // kParamType6 after kParamType8 leaves only 0x2000, and kParamType2 leaves neither. The list
      // flags play no part here.
      uint32_t options = r.options & ~(kParamType6Option | kParamType7Or8Option);
      if (kind == MaterialCommandKind::kParamType6) options |= kParamType6Option;
      if (kind == MaterialCommandKind::kParamType8 || kind == MaterialCommandKind::kParamType7) {
        options |= kParamType7Or8Option;
      }
      r.options = options;
      return;
    }
    case MaterialCommandKind::kTexture:
      // The block is set before the poster's reference goes, so the texture is still held while
      // the block takes over.
      render::ParamBlockSetTexture(block, w.d[0], w.d[1] & kTextureValueMask, w.d[1] >> kTextureFlagShift, 1, 1);
      // The poster's reference: the parameter block holds its own.
      if (w.d[0] != 0) render::TextureRecordRelease(w.d[0]);
      return;
    case MaterialCommandKind::kTwoFloatsA:
      // The words hold float bit patterns, reinterpreted and not converted: 0x3F800000 is 1.0.
      render::ParamBlockSetTwoFloatsA(block, w.d[0], std::bit_cast<float>(w.d[1]), std::bit_cast<float>(w.d[2]));
      return;
    case MaterialCommandKind::kFloat:
      render::ParamBlockSetFloat(block, w.d[0], std::bit_cast<float>(w.d[1]));
      return;
    case MaterialCommandKind::kTwoFloatsB:
      render::ParamBlockSetTwoFloatsB(block, w.d[0], std::bit_cast<float>(w.d[1]), std::bit_cast<float>(w.d[2]));
      return;
    default:
      return;  // kinds past the table change nothing
  }
}

// The data of a checked command when it holds a whole data record, else 0 (logged).
uint32_t CommandData(const render::FrameArena& a, const MaterialCommand& c) {
  // MaterialCommandPostBytes lets shorter data through, and reading a full record from it could
  // run into the next header; the command is stepped over instead.
  if (c.data_size < kCommandDataBytes) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "material command of kind {} carries {} data bytes", c.kind,
                            uint32_t(c.data_size));
    return 0;
  }
  return a.command_base + c.data_offset;
}

// Releases what the commands from offset to end hold: each object's reference and a texture
// command's texture reference.
void DiscardCommands(uint32_t arena, uint32_t offset, uint32_t end) {
  while (offset < end) {
    const render::FrameArena& a = GuestRef<render::FrameArena>(arena);
    const uint32_t at = MaterialCommandAt(a, offset, end);
    // Without a valid header there is no size to step by, so the walk ends here.
    if (at == 0) return;
    const MaterialCommand c = GuestRef<MaterialCommand>(at);
    if (c.kind == MaterialCommandKind::kTexture) {
      if (const uint32_t data = CommandData(a, c); data != 0) {
        if (const uint32_t texture = ReadData(data).d[0]; texture != 0) render::TextureRecordRelease(texture);
      }
    }
    // The next header follows the data directly, with no padding, just as MaterialCommandPostBytes
    // advances the cursor.
    offset += uint32_t(sizeof(MaterialCommand)) + c.data_size;
    if (c.object != 0) render::RefObjectRelease(c.object);
  }
}

uint32_t UsedCommandBytes(const render::FrameArena& a) {
  const uint32_t used = a.command_cursor;
  if (used <= a.command_limit) return used;
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "material command buffer counts {} bytes of {}", used,
                          uint32_t(a.command_limit));
  return a.command_limit;
}

}  // namespace

void ArenaBlockPastPage(uint32_t cursor, uint32_t n, std::string_view who) {
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: {} bytes at {:#010x} pass the arena page's end", who, n, cursor);
  orvix::console::GuestDebugBreak();
}

void ArenaBlockOfAnotherTag(const render::FrameArena& arena, uint32_t cursor, std::string_view who) {
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "{}: cursor {:#010x} is not of the arena's tag {:#010x}", who, cursor,
                          uint32_t(arena.generation));
  orvix::console::GuestDebugBreak();
}

void ArenaCopyIn(uint32_t at, uint32_t source, uint32_t size, const char* who) {
  if (size == 0 || !orvix::console::GuestRangeInMemory(who, source, size)) return;
  // std::memcpy needs both ranges contiguous in host memory, so a copy that crosses the start of
  // the high view goes by guest addresses instead.
  if (orvix::memory::CrossesHighViewStart(at, size) || orvix::memory::CrossesHighViewStart(source, size)) {
    orvix::console::GuestMemcpy(at, source, size);
    return;
  }
  std::memcpy(&GuestRef<uint8_t>(at), &GuestRef<uint8_t>(source), size);
}

uint32_t ArenaAlloc(uint32_t arena, uint32_t n) {
  if (arena == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ArenaAlloc: no frame arena for {} bytes", n);
    return 0;
  }
  render::FrameArena& a = GuestRef<render::FrameArena>(arena);
  const auto block = ArenaBlockAt(a, a.cursor, n, "ArenaAlloc");
  if (!block) return 0;
  // Moved only once the block is granted: a refused request leaves the cursor where it was.
  a.cursor = block->end;
  return ArenaBlockAddress(a, block->start);
}

// Takes a new block each time; no earlier pool is read, reused or freed.
uint32_t NodePoolRebuild(uint32_t arena, uint32_t size) { return ArenaAlloc(arena, size); }
TARN_GUEST_FUNCTION(NodePoolRebuild);

uint32_t ViewSnapshotCreate(uint32_t, uint32_t view) {
  const uint32_t arena = *render::g_render_frame_arena;
  const uint32_t render_record = view != 0 ? uint32_t(GuestRef<render::ViewRecord>(view).render_record) : 0;
  if (arena == 0 || render_record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ViewSnapshotCreate: view {:#010x} without {}", view,
                    arena == 0 ? "a frame arena" : "a render record");
    return render::kNoArenaHandle;
  }
  render::FrameArena& a = GuestRef<render::FrameArena>(arena);
  const auto block = ArenaBlockAt(a, a.cursor, sizeof(ViewSnapshot), "ViewSnapshotCreate");
  if (!block) return render::kNoArenaHandle;
  a.cursor = block->end;
  const uint32_t s = ArenaBlockAddress(a, block->start);
  const uint32_t view_copy = s + uint32_t(offsetof(ViewSnapshot, view));
  const uint32_t render_copy = s + uint32_t(offsetof(ViewSnapshot, render));
  const uint32_t camera_copy = s + uint32_t(offsetof(ViewSnapshot, camera));
  ViewSnapshot& snapshot = GuestRef<ViewSnapshot>(s);
  snapshot.magic = kViewSnapshotMagic;
  snapshot.zero = 0;
  // Copied before the pending bit is cleared in the source, so the clearing does not reach the
  // copy.
  orvix::console::GuestMemcpy(view_copy, view, kViewSnapshotViewBytes);
  render::ViewRecord& source = GuestRef<render::ViewRecord>(view);
  source.flag_word = source.flag_word & ~kViewSnapshotPendingBit;
  orvix::console::GuestMemcpy(render_copy, render_record, sizeof(render::ViewRenderRecord));
  // The source's count is taken and given back around the copy, so it ends where it started; the
  // copy holds one more. A source held without a count is not freed: the view still names it.
  snapshot.render.ref_count = uint16_t(GuestRef<render::ViewRenderRecord>(render_record).ref_count + 1);
  // Until here the copied view still names the source's render record. The switch comes before
  // ViewUpdateParams so that what it reaches through the copy is the snapshot's own record.
  GuestRef<render::ViewRecord>(view_copy).render_record = render_copy;
  render::ViewUpdateParams(view_copy);
  // A record without a camera pointer reads its own matrix: the copy keeps the pointer at 0.
  if (const uint32_t camera = snapshot.render.inverse_target; camera != 0) {
    // The matrix comes into the snapshot and the pointer follows it, so later changes to the
    // source camera do not show in the snapshot.
    orvix::console::GuestMemcpy(camera_copy, camera, sizeof(math::Matrix44));
    snapshot.render.inverse_target = camera_copy;
  } else {
    snapshot.camera = snapshot.render.matrix;
  }
  // A handle in the cursor's terms, not an address; ArenaAlloc converts the same value with
  // ArenaBlockAddress.
  return block->start;
}

// A whole-struct assignment that raises no counts for what the copied fields name.
void RenderObjectCopy(uint32_t dst, uint32_t src) {
  GuestRef<render::RenderObject>(dst) = GuestRef<render::RenderObject>(src);
}

// Posts a full data record; a refusal is logged but not passed on to the caller.
void MaterialCommandPost(uint32_t, uint32_t object, uint8_t kind, uint8_t flags, uint32_t data) {
  MaterialCommandPostBytes(object, kind, flags, data, kCommandDataBytes);
}

bool MaterialCommandPostBytes(uint32_t object, uint8_t kind, uint8_t flags, uint32_t data, uint32_t size) {
  const uint32_t arena = *render::g_render_frame_arena;
  if (arena == 0 || data == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MaterialCommandPost: a command of kind {} without {}", kind,
                             arena == 0 ? "a frame arena" : "data");
    return false;
  }
  render::FrameArena& a = GuestRef<render::FrameArena>(arena);
  const uint32_t e = a.command_cursor, limit = a.command_limit;
  const uint32_t bytes = uint32_t(sizeof(MaterialCommand)) + size;
  // The order matters in unsigned arithmetic: e > limit is tested before limit - e, which for a
  // limit of 96 and e of 100 would wrap to 4294967292 and seem to leave room.
  if (a.command_base == 0 || size > kCommandDataBytes || e > limit || limit - e < bytes) {
    ORVIX_LOG_WARN(core::CoreLog(), "MaterialCommandPost: no room for a command of kind {} at {} of {} bytes: dropped",
                   kind, e, limit);
    return false;
  }
  const uint32_t header = a.command_base + e;
  MaterialCommand& c = GuestRef<MaterialCommand>(header);
  c.kind = kind;
  c.flags = flags;
  c.data_size = uint16_t(size);
  c.object = object;
  c.data_offset = e + uint32_t(sizeof(MaterialCommand));
  // The count keeps the object alive until the command is applied or discarded; it is taken only
  // after the last refusal, so a dropped command holds nothing.
  if (object != 0) {
    render::MaterialSet& held = GuestRef<render::MaterialSet>(object);
    held.count = uint16_t(held.count + 1);
  }
  orvix::console::GuestMemcpy(header + sizeof(MaterialCommand), data, size);
  // Moved last, when header and data are written, as the walks take whatever lies below the cursor
  // for whole commands.
  a.command_cursor = e + bytes;
  return true;
}

uint32_t MaterialCommandAt(const render::FrameArena& arena, uint32_t offset, uint32_t used) {
  const uint32_t limit = arena.command_limit < used ? uint32_t(arena.command_limit) : used;
  constexpr uint32_t kHead = sizeof(MaterialCommand);
  // limit < kHead is tested first, or limit - kHead would wrap and let too large an offset pass.
  if (arena.command_base == 0 || limit < kHead || offset > limit - kHead) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "material command at {} passes the {} bytes in use", offset, limit);
    return 0;
  }
  const uint32_t at = arena.command_base + offset;
  const MaterialCommand& c = GuestRef<MaterialCommand>(at);
  const uint32_t size = c.data_size, data = c.data_offset;
  // The data must lie inside the used bytes, wherever data_offset points, and the step to the next
  // header must too. With limit 64 and size 16, data at 50 is refused because it exceeds 48.
  if (size > limit || data > limit - size || size > limit - offset - kHead) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "material command at {}: {} data bytes at {} pass the {} bytes in use",
                            offset, size, data, limit);
    return 0;
  }
  return at;
}

void MaterialCommandsApply(uint32_t arena) {
  if (arena == 0) return;
  // Fixed before the loop, so commands posted while others are being applied do not lengthen this
  // pass.
  const uint32_t end = UsedCommandBytes(GuestRef<render::FrameArena>(arena));
  uint32_t offset = 0;
  while (offset < end) {
    const render::FrameArena& a = GuestRef<render::FrameArena>(arena);
    const uint32_t at = MaterialCommandAt(a, offset, end);
    if (at == 0) break;
    const MaterialCommand c = GuestRef<MaterialCommand>(at);
    if (const uint32_t data = CommandData(a, c); data != 0 && c.object != 0) {
      ApplyOne(c.kind, c.flags, c.object + render::kEngineObjectParamBlock, data);
    }
    offset += uint32_t(sizeof(MaterialCommand)) + c.data_size;
    // Comes after ApplyOne because the parameter block lies inside the object, which this release
    // may free.
    if (c.object != 0) render::RefObjectRelease(c.object);
  }
  // Commands the application posted lie past end: they are not applied, but their references go.
  DiscardCommands(arena, end, UsedCommandBytes(GuestRef<render::FrameArena>(arena)));
  GuestRef<render::FrameArena>(arena).command_cursor = 0;
}

// Empties the buffer without changing any material, giving back the object and texture references
// as it goes.
void MaterialCommandsDiscard(uint32_t arena) {
  if (arena == 0) return;
  DiscardCommands(arena, 0, UsedCommandBytes(GuestRef<render::FrameArena>(arena)));
  GuestRef<render::FrameArena>(arena).command_cursor = 0;
}

}  // namespace tarn::objects
