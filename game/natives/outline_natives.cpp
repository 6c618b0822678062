/*
 * Tests and clips outlines that a script describes by an array of vertices and a list of contour
 * sizes. Each operation comes in two forms, by address and by array handle; AddressOutline or
 * HandleOutline turns the arguments into an OutlineInfo, and the query helpers then serve both
 * forms alike. Any outline with contours passes through OutlineInfoFromArrays, which checks that
 * the list and all the vertices it adds up to can be read. When that fails, the queries answer 0
 * and the clips write nothing.
 */
#include "game/natives/outline_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_intersect.h"
#include "game/math/wall_span.h"
#include "game/math/wall_span_outline.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"

namespace tarn::natives {
namespace {

using core::GuestRef;
using math::OutlineInfo;

constexpr uint32_t kVec3Bytes = sizeof(math::Vec3);
constexpr uint32_t kListEntryBytes = 2;
constexpr uint32_t kPageBytes = 0x1000;

uint16_t ListEntry(uint32_t list, uint32_t k) { return GuestRef<orvix::be<uint16_t>>(list + kListEntryBytes * k); }

// The entries before the first 0 of the list, at most kOutlineListMostEntries; false when an entry
// up to there cannot be read.
bool CountListEntries(uint32_t list, uint32_t* count) {
  if (!GuestReadable(list, kListEntryBytes)) return false;
  // For a list at 0x1FFE this is 0x2000: entry 0 just fits, and entry 1 at 0x2000 brings the next
  // check, good up to 0x3000. The sums are 64-bit so that a list near the top of the address space
  // cannot wrap to 0.
  uint64_t readable_end = (uint64_t(list) & ~uint64_t(kPageBytes - 1)) + kPageBytes;  // checked a page at a time
  uint32_t k = 0;
  for (; k < kOutlineListMostEntries; ++k) {
    const uint64_t entry = uint64_t(list) + kListEntryBytes * k;
    // The test is on the entry's end, since an entry at an odd address can lie across two pages.
    if (entry + kListEntryBytes > readable_end) {
      if (entry + kListEntryBytes > 0x100000000ull || !GuestReadable(uint32_t(entry), kListEntryBytes)) return false;
      readable_end = (entry & ~uint64_t(kPageBytes - 1)) + kPageBytes;
    }
    if (ListEntry(list, k) == 0) break;
  }
  *count = k;
  return true;
}

// The address form's block; false when the list or its vertices cannot be read.
bool AddressOutline(OutlineInfo* info, uint32_t vertices, uint32_t list) {
  uint32_t count = 0;
  // The count has to come first, as it is the last argument of the second call.
  return CountListEntries(list, &count) && OutlineInfoFromArrays(info, vertices, list, count);
}

// The handle form's block: an empty outline when a handle names no array.
bool HandleOutline(OutlineInfo* info, uint32_t vertices_handle, uint32_t list_handle) {
  *info = {};
  const uint32_t vertices = script::HandleToEntry(vertices_handle);
  const uint32_t list = script::HandleToEntry(list_handle);
  if (vertices == 0 || list == 0) return true;
  const script::ScriptArray& l = script::ArrayRecord(list);
  // The length comes from the array's count, so a 0 in the list does not end it as it does in the
  // address form. Only the low 16 bits are used, the width of contour_count.
  return OutlineInfoFromArrays(info, script::ArrayRecord(vertices).data, l.data, uint16_t(uint32_t(l.count)));
}

// The Vec3s that fit in the committed, writable memory from address on, at most most.
uint32_t WritableVec3Room(uint32_t address, uint32_t most) {
  if (address == 0) return 0;
  const uint64_t want = uint64_t(most) * kVec3Bytes;
  uint64_t bytes = 0;
  while (bytes < want) {
    const uint64_t at = uint64_t(address) + bytes;
    // The end of the page that holds the first unchecked byte, measured from address. From 0x1FF0
    // with most 100, the first step covers 16 bytes and the second all 1200; if the second page is
    // not writable, 16 bytes leave room for 1 vertex.
    const uint64_t next = std::min<uint64_t>(want, (at & ~uint64_t(kPageBytes - 1)) + kPageBytes - address);
    // The whole room so far in one check: pages on either side of the high view's seam are two
    // host spans.
    if (uint64_t(address) + next > 0x100000000ull || !GuestWritable(address, uint32_t(next))) break;
    bytes = next;
  }
  return uint32_t(bytes / kVec3Bytes);
}

uint32_t ContainsPoint(bool readable, const OutlineInfo& info, uint32_t point) {
  return readable && Vec3Readable(point) ? math::OutlineContainsPoint(&info, &VecAt(point)) : 0;
}

uint32_t SegmentIntersect(bool readable, const OutlineInfo& info, uint32_t start, uint32_t end, uint32_t crossing) {
  if (!readable || !Vec3Readable(start) || !Vec3Readable(end)) return 0;
  // A crossing address of 0 means that only the answer is wanted. Any other address must be
  // writable, or the test is refused as a whole.
  if (crossing != 0 && !Vec3Writable(crossing)) return 0;
  return math::OutlineSegmentIntersect(&info, &VecAt(start), &VecAt(end), crossing != 0 ? &VecAt(crossing) : nullptr,
                                       nullptr, nullptr);
}

float SignedArea(bool readable, const OutlineInfo& info) {
  return readable ? math::OutlineSignedArea(&info) : kZero;
}

// A negative area counts as clockwise; unreadable input has area 0 and so answers 0.
uint32_t IsClockwise(bool readable, const OutlineInfo& info) { return SignedArea(readable, info) < kZero ? 1 : 0; }

}  // namespace

void OutlineClipToCircleInto(math::OutlineInfo* info, const math::Vec3& centre, float radius, uint32_t out_vertices,
                             uint32_t out_list) {
  const uint32_t room = WritableVec3Room(out_vertices, math::kWallSpanOutlineMostPoints);
  math::WallSpanList work;
  // The work list must be built while info still describes the input, because the lines below
  // point the same block at the output arrays.
  math::WallSpanListBuild(&work, info, &centre, radius);
  info->vertices = out_vertices;
  info->contour_sizes = out_list;
  math::WallSpanListToOutline(&work, info, room);
  // The closing 0 goes behind the last size, at out_list + 2 for one contour, so the result can be
  // passed back in as an address-form list.
  const uint32_t end = out_list + kListEntryBytes * info->contour_count;
  if (GuestWritable(end, kListEntryBytes)) GuestRef<orvix::be<uint16_t>>(end) = 0;
}

bool OutlineInfoFromArrays(OutlineInfo* info, uint32_t vertices, uint32_t list, uint32_t contour_count) {
  *info = {};
  if (contour_count == 0) return true;
  if (!GuestReadable(list, kListEntryBytes * contour_count)) return false;
  // Sizes 4 and 3 ask for 7 vertices, or 84 bytes. The 64-bit sum keeps large sizes from wrapping
  // to a small range that would pass the check.
  uint64_t total = 0;
  for (uint32_t k = 0; k < contour_count; ++k) total += ListEntry(list, k);
  if (total != 0 && (total * kVec3Bytes > UINT32_MAX || !GuestReadable(vertices, uint32_t(total * kVec3Bytes)))) {
    return false;
  }
  // The block is filled only after every check, so a false answer leaves it empty.
  info->contour_count = uint16_t(contour_count);
  info->vertices = vertices;
  info->contour_sizes = list;
  return true;
}

uint32_t NativeOutlineContainsPoint(uint32_t vertices, uint32_t list, uint32_t point) {
  OutlineInfo info;
  const bool readable = AddressOutline(&info, vertices, list);
  return ContainsPoint(readable, info, point);
}
TARN_GUEST_FUNCTION(NativeOutlineContainsPoint);

uint32_t NativeOutlineContainsPointByHandle(uint32_t vertices, uint32_t list, uint32_t point) {
  OutlineInfo info;
  const bool readable = HandleOutline(&info, vertices, list);
  return ContainsPoint(readable, info, point);
}
TARN_GUEST_FUNCTION(NativeOutlineContainsPointByHandle);

uint32_t NativeOutlineSegmentIntersect(uint32_t vertices, uint32_t list, uint32_t start, uint32_t end,
                                       uint32_t crossing) {
  OutlineInfo info;
  const bool readable = AddressOutline(&info, vertices, list);
  return SegmentIntersect(readable, info, start, end, crossing);
}
TARN_GUEST_FUNCTION(NativeOutlineSegmentIntersect);

uint32_t NativeOutlineSegmentIntersectByHandle(uint32_t vertices, uint32_t list, uint32_t start, uint32_t end,
                                               uint32_t crossing) {
  OutlineInfo info;
  const bool readable = HandleOutline(&info, vertices, list);
  return SegmentIntersect(readable, info, start, end, crossing);
}
TARN_GUEST_FUNCTION(NativeOutlineSegmentIntersectByHandle);

float NativeOutlineSignedArea(uint32_t vertices, uint32_t list) {
  OutlineInfo info;
  const bool readable = AddressOutline(&info, vertices, list);
  return SignedArea(readable, info);
}
TARN_GUEST_FUNCTION(NativeOutlineSignedArea);

float NativeOutlineSignedAreaByHandle(uint32_t vertices, uint32_t list) {
  OutlineInfo info;
  const bool readable = HandleOutline(&info, vertices, list);
  return SignedArea(readable, info);
}
TARN_GUEST_FUNCTION(NativeOutlineSignedAreaByHandle);

uint32_t NativeOutlineIsClockwise(uint32_t vertices, uint32_t list) {
  OutlineInfo info;
  const bool readable = AddressOutline(&info, vertices, list);
  return IsClockwise(readable, info);
}
TARN_GUEST_FUNCTION(NativeOutlineIsClockwise);

uint32_t NativeOutlineIsClockwiseByHandle(uint32_t vertices, uint32_t list) {
  OutlineInfo info;
  const bool readable = HandleOutline(&info, vertices, list);
  return IsClockwise(readable, info);
}
TARN_GUEST_FUNCTION(NativeOutlineIsClockwiseByHandle);

void NativeOutlineClipToCircle(uint32_t vertices, uint32_t list, uint32_t centre, float radius, uint32_t out_vertices,
                               uint32_t out_list) {
  OutlineInfo info;
  if (!AddressOutline(&info, vertices, list) || !Vec3Readable(centre)) return;
  // Two entries are the size of one contour and the closing 0. The vertex output is not checked
  // here: its writable room is measured later and becomes the limit of the conversion.
  if (!GuestWritable(out_list, 2 * kListEntryBytes)) return;
  const math::Vec3 c = VecAt(centre);
  OutlineClipToCircleInto(&info, c, radius, out_vertices, out_list);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeOutlineClipToCircle);  // the outputs come in the fifth and sixth positions

void NativeOutlineClipToCircleByHandle(uint32_t vertices, uint32_t list, uint32_t centre, float radius,
                                       uint32_t out_vertices, uint32_t out_list) {
  OutlineInfo info;
  if (!HandleOutline(&info, vertices, list) || !Vec3Readable(centre)) return;
  const uint32_t out_v = script::HandleToEntry(out_vertices);
  const uint32_t out_l = script::HandleToEntry(out_list);
  if (out_v == 0 || out_l == 0) return;
  math::WallSpanList work;
  const math::Vec3 c = VecAt(centre);
  // The input is taken into the work list before either output array grows, so an array given as
  // both input and output is still read in its old state.
  math::WallSpanListBuild(&work, &info, &c, radius);
  const uint32_t wanted = math::WallSpanListCount(&work) + kOutlineClipSpareVertices;
  if (!script::ArrayGrow(out_v, wanted) || !script::ArrayGrow(out_l, 1)) return;
  // Looked up after both grow calls, because growing can change an array's data address and
  // capacity.
  const script::ScriptArray& v = script::ArrayRecord(out_v);
  const script::ScriptArray& l = script::ArrayRecord(out_l);
  // The element sizes are the arrays' own: only whole Vec3s and list entries of their blocks count.
  const uint64_t v_bytes = uint64_t(uint32_t(v.capacity)) * uint16_t(v.element_size);
  const uint64_t l_bytes = uint64_t(uint32_t(l.capacity)) * uint16_t(l.element_size);
  if (l_bytes < kListEntryBytes || !GuestWritable(l.data, kListEntryBytes)) return;
  // A block of 10 elements of 8 bytes holds 80 bytes, so 6 whole vertices, even if more were
  // wanted.
  const uint32_t room = uint32_t(std::min<uint64_t>(wanted, v_bytes / kVec3Bytes));
  if (room != 0 && !GuestWritable(v.data, room * kVec3Bytes)) return;
  info.vertices = v.data;
  info.contour_sizes = l.data;
  math::WallSpanListToOutline(&work, &info, room);
  // The vertex array's new count is the size in the first list entry. The list's own count of 1
  // marks its end, so this form needs no closing 0.
  script::ArrayRecord(out_v).count = int32_t(GuestRef<orvix::be<uint16_t>>(l.data));
  script::ArrayRecord(out_l).count = 1;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeOutlineClipToCircleByHandle);

}  // namespace tarn::natives
