/*
 * Stores mesh sets, node tables, part buffers and render objects, with references to other
 * resources on the word cursor and the rest in the bytes. Nothing carries an offset, so counts
 * precede their entries and both cursors must advance in step: a set's parts push their ids in the
 * same order as their bytes. An explicit count changes the stored number and leaves the entries as
 * they are.
 */
#include "tools/mesh_stream/mesh_stream_writer.h"

namespace tarn::tools {

MaterialStream WriteMeshSet(const MeshSetDesc& set) {
  MaterialStream s;
  // Stored as given and not derived from the parts, so the caller has to set it.
  s.U8(set.count);
  s.U16(set.level_count.value_or(uint16_t(set.levels.size())));
  for (const auto& [threshold, word] : set.levels) s.F32(threshold).U32(word);
  for (const MeshPartDesc& p : set.parts) {
    s.words.push_back(p.resource_id);
    s.U8(p.element_count.value_or(uint8_t(p.element_ids.size()))).U8(p.part_byte);
    s.words.insert(s.words.end(), p.element_ids.begin(), p.element_ids.end());
  }
  s.words.push_back(set.node_table_id);
  return s;
}

MaterialStream WriteNodeTable(const NodeTableDesc& table) {
  MaterialStream s;
  s.U8(table.frame_count.value_or(uint8_t(table.frames.size())));
  s.U8(table.node_count.value_or(uint8_t(table.nodes.size())));
  s.U8(table.item_count.value_or(uint8_t(table.items.size())));
  for (const auto& frame : table.frames) {
    for (const float f : frame) s.F32(f);
  }
  for (const MeshNodeDesc& n : table.nodes) {
    s.U32(n.id);
    for (const uint8_t b : n.bytes) s.U8(b);
    for (const uint32_t w : n.words) s.U32(w);
    for (const auto& q : n.quats) {
      for (const float f : q) s.F32(f);
    }
    for (const float f : n.matrix_a) s.F32(f);
    for (const float f : n.matrix_b) s.F32(f);
  }
  for (const NodeItemDesc& item : table.items) {
    s.U32(item.id);
    for (const float f : item.values) s.F32(f);
  }
  return s;
}

MaterialStream WritePartBuffer(const PartBufferDesc& buffer) {
  MaterialStream s;
  s.U16(buffer.count.value_or(uint16_t(buffer.values.size())));
  for (const uint32_t v : buffer.values) s.U32(v);
  return s;
}

MaterialStream WritePartBufferSlots(const PartBufferSlotsDesc& slots) {
  MaterialStream s;
  s.U8(slots.count.value_or(uint8_t(slots.buffer_ids.size())));
  s.words = slots.buffer_ids;
  // Adds as many zero words as there are ids, behind them: three buffers give six words, whatever
  // the stored count says.
  s.words.resize(2 * slots.buffer_ids.size(), 0);
  return s;
}

MaterialStream WriteRenderObject(const RenderObjectDesc& o) {
  constexpr uint32_t kPartBuffers = 0x8, kLightLinked = 0x800, kKeepFade = 0x2000, kExtra = 0x10000,
                     kHoldsByte = 0x4000000;
  MaterialStream s;
  s.U32(o.format).U32(o.flags).U16(o.level).U16(o.light_mask);
  s.words.push_back(o.mesh_set_id);
  if (o.flags & kHoldsByte) s.U8(o.held_default);
  // With kLightLinked and a non-zero format, fade is stored only if kKeepFade is set too: format 1
  // with flags 0x800 skips it, with 0x2800 writes it.
  if ((o.flags & kLightLinked) && (o.format == 0 || (o.flags & kKeepFade))) s.F32(o.fade);
  if (o.flags & kExtra) {
    for (const float f : o.extra_floats) s.F32(f);
    for (const uint8_t b : o.extra_bytes) s.U8(b);
    for (const uint32_t w : o.extra_words) s.U32(w);
  }
  // The slots' words land behind mesh_set_id, which was pushed first.
  if (o.flags & kPartBuffers) {
    const MaterialStream slots = WritePartBufferSlots(o.part_buffers);
    s.bytes.insert(s.bytes.end(), slots.bytes.begin(), slots.bytes.end());
    s.words.insert(s.words.end(), slots.words.begin(), slots.words.end());
  }
  return s;
}

}  // namespace tarn::tools
