/*
 * Turns each desc into bytes appended to an ArchiveBytes, building larger records out of smaller
 * ones: a control holds an element, an element its keyframe records, and these share the rectangle
 * part and the entry list with the handlers. Nothing is padded or patched afterwards, so the order
 * of the calls is the layout, and a count or presence flag goes out before what it announces.
 */
#include "tools/ui_archive/ui_archive_writer.h"

#include <bit>

namespace tarn::tools {

void ArchiveBytes::Half(uint16_t v) {
  Byte(uint8_t(v >> 8));
  Byte(uint8_t(v));
}

void ArchiveBytes::Word(uint32_t v) {
  // The shift has to be signed: the loop ends when it reaches -8. 0xAB000000 goes out as AB 00 00
  // 00.
  for (int shift = 24; shift >= 0; shift -= 8) Byte(uint8_t(v >> shift));
}

// Keeps the exact bit pattern: 1.0f goes out as 3F 80 00 00.
void ArchiveBytes::Float(float v) { Word(std::bit_cast<uint32_t>(v)); }

void WriteHeader(ArchiveBytes& a, const ArchiveHeaderDesc& h) {
  std::string magic = h.magic;
  // Cuts or pads, so the mark lies five bytes in whatever the magic's length: "EL" becomes 45 4C
  // 00 00 00.
  magic.resize(5, '\0');
  a.Raw(magic);
  a.Word(h.mark);
  a.Word(h.version);
  a.Bool(h.flag);
}

void WriteNode(ArchiveBytes& a, const ArchiveNodeDesc& n) {
  a.Word(n.id);
  a.Word(uint32_t(n.rate));
  a.Word(n.steps);
  a.Word(n.children);
}

void WritePartRect(ArchiveBytes& a, const ArchivePartRectDesc& p) {
  a.Word(p.colour);
  // The cast keeps the two's complement bits: -2 goes out as FF FE.
  for (int16_t v : {p.left, p.right, p.top, p.bottom}) a.Half(uint16_t(v));
}

void WriteTextStyle(ArchiveBytes& a, const ArchiveTextStyleDesc& s) {
  WritePartRect(a, s.rect);
  a.Word(s.shadow_colour);
  a.Half(s.font_size);
  a.Byte(s.shadow_dx);
  a.Byte(s.shadow_dy);
  a.Float(s.vertical_align);
  a.Half(uint16_t(s.line_spacing));
  a.Half(uint16_t(s.letter_spacing));
}

void WritePartKind5(ArchiveBytes& a, const ArchivePartKind5Desc& p) {
  WritePartRect(a, p.rect);
  for (float v : p.values) a.Float(v);
  for (uint32_t c : p.colours) a.Word(c);
}

namespace {
// The kind is not checked: every entry gets a rectangle part's body. An empty list is a single
// zero word.
void WriteEntries(ArchiveBytes& a, const std::vector<std::pair<uint32_t, ArchivePartRectDesc>>& entries) {
  a.Word(uint32_t(entries.size()));
  for (const auto& [kind, part] : entries) {
    a.Word(kind);
    WritePartRect(a, part);
  }
}
}  // namespace

void WriteRecord16(ArchiveBytes& a, const ArchiveRecord16Desc& r) {
  a.Word(r.key);
  a.Word(r.sub_key);
  WritePartRect(a, r.part);
  WriteEntries(a, r.entries);
}

void WriteObjectLists(ArchiveBytes& a, const ArchiveObjectListsDesc& l) {
  // The number of lists is not written, so an empty handler still takes twelve zero words, 48
  // bytes.
  for (const auto& list : l.lists) WriteEntries(a, list);
}

void WriteNamed(ArchiveBytes& a, const ArchiveNamedDesc& n) {
  a.Word(n.kind);
  a.Word(uint32_t(n.name.size()));
  a.Raw(n.name);
  a.Bool(n.has_value);
  if (n.has_value) a.Word(n.value);
}

void WritePartKind6(ArchiveBytes& a, const ArchivePartKind6Desc& p) {
  WritePartRect(a, p.rect);
  a.Float(p.angle);
  a.Byte(p.outline_width);
  a.Word(p.fill_colour);
}

void WriteElement(ArchiveBytes& a, const ArchiveElementDesc& e) {
  a.Word(e.id);
  a.Bool(e.hidden);
  a.Word(e.draw_mode);
  // This flag tells the two forms apart; with a single part, e.records is ignored and no record
  // count is written.
  a.Bool(e.single_part.has_value());
  if (e.single_part) {
    WritePartRect(a, *e.single_part);
  } else {
    a.Word(uint32_t(e.records.size()));
    for (const auto& r : e.records) WriteRecord16(a, r);
  }
  // Already encoded by the caller, and appended with no length in front.
  a.Append(e.target);
}

void WriteTextLink(ArchiveBytes& a, const ArchiveTextLinkDesc& t) {
  // Counts UTF-16 units, not bytes: u"Go" writes 2, then four bytes.
  a.Word(uint32_t(t.text.size()));
  for (char16_t c : t.text) a.Half(uint16_t(c));
  a.Bool(t.target_id.has_value());
  if (t.target_id) a.Word(*t.target_id);
  a.Bool(t.named.has_value());
  if (t.named) WriteNamed(a, *t.named);
}

void WriteLayoutElement(ArchiveBytes& a, const ArchiveLayoutElementDesc& l) {
  a.Byte(uint8_t(l.spacing));
  a.Byte(l.wrap);
  a.Byte(l.rows);
  a.Word(l.stacking);
  a.Bool(l.scroll_id.has_value());
  if (l.scroll_id) a.Word(*l.scroll_id);
  for (const auto& part : l.parts) {
    a.Bool(part.has_value());
    if (part) WriteNamed(a, *part);
  }
}

void WriteControl(ArchiveBytes& a, const ArchiveControlDesc& c) {
  WriteElement(a, c.element);
  // Each slot keeps its place through its flag: {10, none, 12} writes 1, 10, 0, 1, 12, 0.
  for (const auto& n : c.neighbours) {
    a.Bool(n.has_value());
    if (n) a.Word(*n);
  }
  a.Byte(c.preferred);
  a.Word(uint32_t(c.handlers.size()));
  for (const auto& h : c.handlers) {
    a.Word(c.handler_kind);
    WriteObjectLists(a, h);
  }
}

void WriteAction(ArchiveBytes& a, const ArchiveActionDesc& d) {
  a.Word(d.kind);
  // Kind 4 has no named object, so it must leave before WriteNamed.
  if (d.kind == 4) {
    a.Byte(d.byte);
    return;
  }
  WriteNamed(a, d.named);
  if (d.kind == 2) a.Word(uint32_t(d.value));
  if (d.kind == 3) {
    a.Bool(d.flag);
    a.Byte(d.level);
  }
}

}  // namespace tarn::tools
