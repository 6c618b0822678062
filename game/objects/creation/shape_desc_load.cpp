#include "game/objects/creation/shape_desc_load.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/physics/shape_entry.h"

namespace tarn::objects {

namespace {

using orvix::be;
using physics::ShapeEntry;
using physics::ShapeEntryFlags;
using physics::ShapeEntryKind;

constexpr uint32_t kStored = physics::kShapeVolumeWords;  // the data's words, which a reset restores
constexpr uint8_t kNoSecondNode = 0xFF;

// The words of a kind's data go to the stored volume words in up to two runs, in data order.
struct WordRun {
  uint8_t first;
  uint8_t count;
};
struct KindWords {
  WordRun runs[2];
};
// Kind 4 keeps its placement (16 words) ahead of its half extents in the data.
constexpr KindWords kKindWords[] = {
    {{{0, 3}, {0, 0}}},  {{{0, 6}, {0, 0}}}, {{{0, 4}, {0, 0}}},
    {{{0, 6}, {0, 0}}},  {{{3, 16}, {0, 3}}}, {{{0, 7}, {0, 0}}},
};
static_assert(std::size(kKindWords) == ShapeEntryKind::kNone);
static_assert(3 + 16 <= physics::kShapeVolumeWords);

}  // namespace

uint32_t ShapeDescLoad(uint32_t node, uint32_t) {
  bool has_data = false;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    has_data = core::RegistryBlockFetch(*core::g_object_directory, node, length.address()) != 0;
  }
  const uint32_t shape = physics::ShapeEntryCreateDefault();
  if (!has_data) return shape;
  core::LoadStream s = core::LoadStream::Open();
  if (shape == 0) {
    s.End("a shape description without room");
    s.Commit();
    return 0;
  }
  ShapeEntry& e = core::GuestRef<ShapeEntry>(shape);
  e.flags = s.U16();
  e.kind = s.U8();
  e.variant = s.U8();
  if (e.kind < ShapeEntryKind::kNone) {
    for (const WordRun& run : kKindWords[e.kind].runs) {
      for (uint32_t i = 0; i < run.count; ++i) e.geometry[kStored + run.first + i] = s.U32();
    }
  }
  // The working words start as the stored ones, whatever the kind read.
  for (uint32_t i = 0; i < physics::kShapeVolumeWords; ++i) e.geometry[i] = e.geometry[kStored + i];
  e.node = s.U8();
  e.node2 = (e.flags & ShapeEntryFlags::kSwept) != 0 ? s.U8() : kNoSecondNode;
  e.mass = s.U16();
  e.density = s.U16();
  for (auto& id : e.ids) id = s.U16();
  s.Commit();
  if (s.ok()) return shape;
  core::HeapFreeLocked(shape);
  return 0;
}
TARN_GUEST_FUNCTION(ShapeDescLoad);

}  // namespace tarn::objects
