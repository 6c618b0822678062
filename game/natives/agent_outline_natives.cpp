/*
 * Each native finds the area record under the current agent, resolves its outline into a local
 * OutlineInfo and runs one geometric query on that. AgentAreaRecord is the common gate, and its 0
 * leads to the empty answer. The pair native collects silhouette records in host memory, converts
 * them through PairOf into a zeroed guest block, and frees that block once ArrayOfRecords has
 * built the script array from it. The search native passes the script's two buffers on to the
 * clipping routine.
 */
#include "game/natives/agent_outline_natives.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_object.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/outline_silhouette.h"
#include "game/natives/agent_group_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/outline_natives.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/natives/world_area_natives.h"
#include "game/objects/object_area.h"

namespace tarn::natives {

namespace {

using core::GuestRef;

constexpr uint32_t kListEntryBytes = 2;

// The smaller of count and capacity bounds later indexing: a count of 9 with room for 6 gives 6,
// and a null data pointer gives 0.
uint32_t HeldCount(const areas::AreaVector& v) { return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity); }

// The area record of the current agent's area, 0 without an agent, area or readable record.
uint32_t AgentAreaRecord() {
  const uint32_t agent = CurrentAgent();
  const uint32_t area = agent != 0 ? uint32_t(GuestRef<areas::AreaAgent>(agent).current_area) : 0u;
  if (!GuestReadable(area, sizeof(areas::AreaObject))) return 0;
  const uint32_t record = objects::GetOwnerLinkChecked(area);
  return GuestReadable(record, sizeof(areas::TableRecord)) ? record : 0u;
}

// The vertex total of the info's contours, in 16 bits as the outline's counts are.
uint16_t VertexTotal(const math::OutlineInfo& info) {
  uint16_t total = 0;
  math::OutlineView(&info).ForEachContour([&](uint32_t, uint32_t, uint32_t n) { total = uint16_t(total + n); });
  return total;
}

// Fills pair from the silhouette record r of record's outline; false when a vertex lies in no
// polygon or past the vertex array, or b is not in a's polygon.
bool PairOf(uint32_t record, const math::SilhouetteRecord& r, OutlineVertexPair& pair) {
  // Vertices and polygon starts are read from the forwarded source, while the id below is formed
  // from record itself.
  const uint32_t source = areas::ForwardOrSelf(record);
  const areas::AreaVector& vertices = GuestRef<areas::AreaOutline>(source).vertices;
  const uint32_t a = r.vertex, b = r.chosen;
  orvix::be<uint32_t> start = 0;
  const uint32_t polygon = areas::FindCumulativeIndex(source, a, &start);
  // The test of b against start keeps b - start from wrapping, and the second lookup catches a b
  // past the polygon's end. With start 10, a 12 and b 15 the stored indices are 2 and 5.
  if (polygon == areas::kNoPolygon || b < start) return false;
  orvix::be<uint32_t> start_b = 0;
  if (areas::FindCumulativeIndex(source, b, &start_b) != polygon) return false;
  const uint32_t n = HeldCount(vertices);
  if (a >= n || b >= n) return false;
  const auto vertex = [&](uint32_t v) {
    return GuestRef<math::Vec3>(vertices.data + v * uint32_t(sizeof(math::Vec3)));
  };
  pair.polygon_id = areas::TableRecordIdOfIndex(record, polygon);
  pair.a = vertex(a);
  pair.index_a = a - start;
  pair.b = vertex(b);
  pair.index_b = b - start;
  return true;
}

}  // namespace

uint32_t NativeListOutlinePairs(uint32_t point, uint8_t mode) {
  const uint32_t record = AgentAreaRecord();
  if (record == 0 || !Vec3Readable(point)) return ArrayOfRecords(1, 0, 0);
  math::OutlineInfo info;
  areas::TableRecordGetResolvedInfo(record, &info, 0);
  const uint16_t total = VertexTotal(info);
  std::vector<math::SilhouetteRecord> scratch(total);
  const math::Vec3 p = VecAt(point);
  const uint16_t count = uint16_t(math::OutlineVisibleSilhouette(&info, &p, scratch.data(), total, mode));
  constexpr uint32_t kPairBytes = sizeof(OutlineVertexPair);
  // Without a block the loop is skipped and the script gets an array with no elements.
  const uint32_t block = count != 0 ? core::NewLockedZeroed(count * kPairBytes) : 0u;
  uint32_t m = 0;
  for (uint32_t k = 0; block != 0 && k < count; ++k) {
    // PairOf writes nothing when it refuses, so m stays and the next record takes the slot: of
    // three records with the middle one refused, elements 0 and 1 hold records 0 and 2.
    if (PairOf(record, scratch[k], GuestRef<OutlineVertexPair>(block + m * kPairBytes))) ++m;
  }
  const uint32_t handle = ArrayOfRecords(kPairBytes, block, m);
  if (block != 0) core::HeapFreeLocked(block);
  return handle;
}
TARN_GUEST_FUNCTION(NativeListOutlinePairs);

uint32_t NativeOutlineSearch(uint32_t start, uint32_t, uint32_t first_out, uint32_t second_out, float radius) {
  const uint32_t record = AgentAreaRecord();
  // The search needs room for two list entries, whereas the branch below needs one for its lone
  // terminator.
  if (record != 0 && Vec3Readable(start) && GuestWritable(second_out, 2 * kListEntryBytes)) {
    math::OutlineInfo info;
    areas::TableRecordGetResolvedInfo(record, &info, 0);
    OutlineClipToCircleInto(&info, VecAt(start), radius, first_out, second_out);  // terminated there
  } else if (GuestWritable(second_out, kListEntryBytes)) {
    GuestRef<orvix::be<uint16_t>>(second_out) = 0;
  }
  return second_out;
}
TARN_GUEST_FUNCTION(NativeOutlineSearch);

}  // namespace tarn::natives
