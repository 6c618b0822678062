/*
 * Builds nested records from the inside out: a list appends its groups, a group its bindings, a
 * binding its payload. No record stores its length, so a reader finds the next one only by taking
 * the whole of the one before.
 */
#include "tools/level_records/binding_group_writer.h"

namespace tarn::tools {

MaterialStream WriteBinding(const LevelBindingDesc& d) {
  MaterialStream s;
  s.U8(d.type).U8(d.flags).U16(d.event_mask).F32(d.window_start).F32(d.window_end);
  return s.Append(d.payload);
}

MaterialStream WriteBindingGroup(const BindingGroupDesc& d) {
  MaterialStream s;
  s.U8(d.type).U8(d.flags).U8(d.byte2).U16(d.value4).U16(d.value6);
  s.U8(d.binding_count.value_or(uint8_t(d.bindings.size())));
  for (const LevelBindingDesc& b : d.bindings) s.Append(WriteBinding(b));
  return s.Append(d.payload);
}

MaterialStream WriteBindingGroupList(const std::vector<BindingGroupDesc>& groups, std::optional<uint8_t> group_count) {
  MaterialStream s;
  s.U8(group_count.value_or(uint8_t(groups.size())));
  for (const BindingGroupDesc& g : groups) s.Append(WriteBindingGroup(g));
  return s;
}

MaterialStream ObjectRefPayload(uint32_t id, std::optional<std::pair<uint32_t, uint32_t>> values) {
  MaterialStream s;
  s.words.push_back(id);
  // The binding's flags are not seen here; the caller sets them to match.
  if (values) s.U32(values->first).U32(values->second);
  return s;
}

}  // namespace tarn::tools
