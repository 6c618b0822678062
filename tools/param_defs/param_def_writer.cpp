/*
 * Turns a ParamDefDesc into its stored stream, and works out breakpoints from the windows of its
 * ports. WriteParamDef recasts each element as a binding group so that WriteBindingGroupList does
 * the layout. ParamDefBuiltBreakpoints writes nothing; its result can be put into a desc that is
 * then written.
 */
#include "tools/param_defs/param_def_writer.h"

#include <algorithm>
#include <utility>

#include "tools/level_records/binding_group_writer.h"

namespace tarn::tools {

MaterialStream WriteParamDef(const ParamDefDesc& d) {
  MaterialStream s;
  s.U32(d.instance_size).U32(d.block_size).F32(d.duration);
  // A set count changes only this byte: the loop still writes every group in the desc.
  s.U8(d.group_count.value_or(uint8_t(d.groups.size())));
  for (const ParamGroupDesc& g : d.groups) {
    std::vector<BindingGroupDesc> list;
    for (const ParamElementDesc& e : g.elements) {
      BindingGroupDesc b;
      b.type = e.type;
      b.flags = e.byte1;
      // The high half goes first: a word4 of 0x00050001 gives value4 5 and value6 1.
      b.value4 = uint16_t(e.word4 >> 16);
      b.value6 = uint16_t(e.word4);
      for (const ParamPortDesc& p : e.ports) {
        b.bindings.push_back({.type = p.type, .flags = p.flags, .event_mask = p.event_mask, .window_start = p.lower,
                              .window_end = p.upper, .payload = p.payload});
      }
      b.payload = e.payload;
      list.push_back(std::move(b));
    }
    s.U32(g.reference).Append(WriteBindingGroupList(list));
  }
  s.U16(d.breakpoint_count.value_or(uint16_t(d.breakpoints.size())));
  for (const ParamBreakpointDesc& b : d.breakpoints) s.F32(b.key).U16(b.port).U16(b.element);
  return s;
}

std::vector<ParamBreakpointDesc> ParamDefBuiltBreakpoints(const ParamDefDesc& d) {
  std::vector<ParamBreakpointDesc> out;
  // Both numbers run on across groups and are not reset: elements with two ports and one port give
  // ports 0, 1, 2 on elements 0, 0, 1.
  uint16_t element = 0, port = 0;
  for (const ParamGroupDesc& g : d.groups) {
    for (const ParamElementDesc& e : g.elements) {
      for (const ParamPortDesc& p : e.ports) {
        out.push_back({p.lower, port, element});
        // A window of zero width gives one breakpoint, not two with the same key.
        if (p.upper - p.lower != 0.0f) out.push_back({p.upper, port, element});
        ++port;
      }
      ++element;
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const ParamBreakpointDesc& a, const ParamBreakpointDesc& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.element != b.element) return a.element < b.element;
    return a.port < b.port;
  });
  return out;
}

}  // namespace tarn::tools
