#include "game/areas/area_load.h"

#include "game/areas/area_connections.h"
#include "game/areas/area_vectors.h"
#include "game/areas/outline_read.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/objects/creation/counted_record_loads.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFF;

// Binds the field at slot to the registry object with id, now or when it is loaded; one of kinds.
void Bind(uint32_t slot, uint32_t id, core::RecordKinds kinds) {
  GuestRef<be<uint32_t>>(slot) = 0;
  if (id != kNoId) core::RegistryAcquireByIdOfKind(id, kinds, 0, 0, slot);
}

bool Refuse(uint32_t area, const char* why) {
  ORVIX_LOG_ERROR(core::CoreLog(), "AreaLoad: area {:#010x} refused: {}", area, why);
  return false;
}

bool ReadLinkTables(core::LoadStream& s, uint32_t area) {
  const uint16_t n = s.U16();
  if (n == 0) return s.ok();
  if (s.ids_left() < n) {
    s.End("link-table ids");
    return false;
  }
  const uint32_t tables = area + uint32_t(offsetof(TableRecord, link_tables));
  const uint32_t count = GuestRef<AreaVector>(tables).count;
  // The bindings hold addresses inside the list: it must not move after the first one.
  if (!AreaVectorGrow(tables, count + n, 4)) return false;
  for (uint32_t i = 0; i < n; ++i) Bind(AreaVectorEmplace(tables, 4), s.Id(), objects::kCountedRecord40Kind);
  return true;
}

// Why the connections are refused, or nullptr.
const char* ReadConnections(core::LoadStream& s, uint32_t area) {
  const char* const no_fit = "its connections do not fit the block";
  const uint16_t m = s.U16();
  if (m == 0) return s.ok() ? nullptr : no_fit;
  if (!s.Holds(m, kConnectionBlockSize, "area connections")) return no_fit;
  if (s.ids_left() < uint64_t(m) * kConnectionIds) {
    s.End("connection ids");
    return no_fit;
  }
  const uint32_t list = area + uint32_t(offsetof(TableRecord, connections));
  const uint16_t old = GuestRef<core::ShortArray>(list).count;
  if (uint32_t(old) + m > core::kShortArrayCapacityLimit) return "too many connections";
  // Reserved once for every connection: the bindings hold addresses inside the block.
  if (GuestRef<core::ShortArray>(list).capacity < old + m &&
      !core::ShortArrayResize(list, uint16_t(old + m), sizeof(AreaConnection))) {
    return "no room for its connections";
  }
  const uint32_t vertices = GuestRef<TableRecord>(area).outline.vertices.count;
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t c = ShortArrayPush448(list);
    ConnectionRead(s, c);
    AreaConnection& connection = GuestRef<AreaConnection>(c);
    connection.area = area;
    if (connection.own_first >= vertices || connection.own_second >= vertices) {
      GuestRef<core::ShortArray>(list).count = old;
      return "a connection names a vertex past the outline";
    }
  }
  return nullptr;
}

}  // namespace

void ConnectionRead(core::LoadStream& s, uint32_t connection) {
  AreaConnection& c = GuestRef<AreaConnection>(connection);
  c.partner = 0;
  c.other_side = 0;
  c.first_link = 0;
  c.second_link = 0;
  c.flags = s.U16();
  c.own_first = s.U16();
  c.own_second = s.U16();
  c.other_first = s.U16();
  c.other_second = s.U16();
  for (math::Vec3* p : {&c.first_point, &c.second_point}) {
    const float x = s.F32(), y = s.F32(), z = s.F32();
    *p = {x, y, z};
  }
  // The other side is a link table; a link is a link record or whatever object the passage binds.
  Bind(connection + uint32_t(offsetof(AreaConnection, other_side)), s.Id(), objects::kCountedRecord40Kind);
  Bind(connection + uint32_t(offsetof(AreaConnection, first_link)), s.Id(), core::kAnyRecordKind);
  Bind(connection + uint32_t(offsetof(AreaConnection, second_link)), s.Id(), core::kAnyRecordKind);
}

bool AreaLoad(core::LoadStream& s, uint32_t area, uint8_t with_links, uint8_t with_outline) {
  s.Id();  // the registry's own word
  GuestRef<TableRecord>(area).area_id = s.U16();
  if (!s.ok()) return Refuse(area, "the block holds no area id");
  // The stream has said why.
  if (with_links != 0 && !ReadLinkTables(s, area)) return false;
  if (with_outline == 0) return true;
  // The outline's reader has said why.
  if (!OutlineRead(s, area, 1)) return false;
  const float low = s.F32(), high = s.F32();
  TableRecord& r = GuestRef<TableRecord>(area);
  r.outline.min_height = low;
  r.outline.max_height = high;
  const char* why = s.ok() ? ReadConnections(s, area) : "its heights do not fit the block";
  if (why != nullptr) {
    FreeRecordArrays(area);
    return Refuse(area, why);
  }
  return true;
}

bool AreaLoad(uint32_t area, uint8_t with_links, uint8_t with_outline) {
  core::LoadStream s = core::LoadStream::Open();
  const bool loaded = AreaLoad(s, area, with_links, with_outline);
  s.Commit();
  return loaded;
}

}  // namespace tarn::areas
