/*
 * Turns the description structs into a document's bytes by appending to a DocumentBytes.
 * WriteDocument goes through the sections in file order and hands each node to WriteNode, which
 * hands its elements to WriteElement. The functions that return a byte vector build one record in
 * a buffer of their own; the caller stores it in an element's target record or a key's actions,
 * and it is later copied in unchanged. There is no padding and no section table, so the order of
 * the calls is the format itself. Values are not checked against each other, which lets a caller
 * describe a damaged document.
 */
#include "tools/interface_document/interface_document_writer.h"

namespace tarn::tools {

namespace {

bool KindHasRect(uint32_t kind) { return kind == 5 || kind == 6 || kind == 8 || kind == 11; }

// The kind settles the length: a colour and four values take 12 bytes, a colour and two values 8.
// Nothing in the bytes tells which, so the kind given here must be the one written for the
// element.
void WritePart(DocumentBytes& out, const PartDesc& part, uint32_t kind) {
  out.U32(part.colour);
  const int n = KindHasRect(kind) ? 4 : 2;
  for (int i = 0; i < n; ++i) out.S16(part.values[i]);
}

void WritePageLink(DocumentBytes& out, const PageLinkDesc& link) {
  out.U32(link.page_hash);
  out.Text(link.document);
}

}  // namespace

// The value is made unsigned before the shift, so -2 becomes 0xFFFE and is written as FE FF.
void DocumentBytes::S16(int16_t v) {
  U8(uint8_t(uint16_t(v)));
  U8(uint8_t(uint16_t(v) >> 8));
}

void DocumentBytes::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
}

void DocumentBytes::Text(const std::string& s) {
  U32(uint32_t(s.size()));
  Raw(s);
}

// The count is of units, not bytes or characters: u"ab" writes 2 and then four bytes, and a
// surrogate pair counts as two.
void DocumentBytes::WideText(const std::u16string& s) {
  U32(uint32_t(s.size()));
  for (char16_t c : s) S16(int16_t(uint16_t(c)));
}

void WriteBinding(DocumentBytes& out, const BindingDesc& binding) {
  out.U32(binding.index);
  out.Text(binding.name);
}

std::vector<uint8_t> TextTargetRecord(const TextTargetDesc& text) {
  DocumentBytes out;
  out.Text(text.font);
  // The document name follows only a font that has a name. An empty font is its zero count alone,
  // with no flag for what was left out.
  if (!text.font.empty()) out.Text(text.font_document);
  out.S32(text.alignment);
  for (bool f : text.flags) out.Bool(f);
  out.WideText(text.text);
  out.Bool(text.link.has_value());
  if (text.link) out.U32(*text.link);
  return out.bytes();
}

std::vector<uint8_t> CharTargetRecord(const CharTargetDesc& entry) {
  DocumentBytes out;
  out.S32(entry.value);
  out.Bool(entry.mask.has_value());
  if (entry.mask) out.S16(int16_t(uint16_t(*entry.mask)));
  // The order of this list is the file's order, text node before caret node. Each has a presence
  // byte, and a binding follows only where that byte is 1.
  for (const auto& binding : {entry.text_node, entry.caret_node}) {
    out.Bool(binding.has_value());
    if (binding) WriteBinding(out, *binding);
  }
  return out.bytes();
}

std::vector<uint8_t> TextLinkRecord(const TextLinkDesc& text) {
  DocumentBytes out;
  out.WideText(text.text);
  // An absent part is a single 0 byte, so a record with no text, page or binding is 4 + 1 + 1 = 6
  // bytes.
  out.Bool(text.page.has_value());
  if (text.page) WritePageLink(out, *text.page);
  out.Bool(text.binding.has_value());
  if (text.binding) WriteBinding(out, *text.binding);
  return out.bytes();
}

std::vector<uint8_t> PageHolderRecord(const PageHolderDesc& holder) {
  DocumentBytes out;
  out.Bool(holder.page.has_value());
  if (holder.page) WritePageLink(out, *holder.page);
  out.S32(holder.code);
  out.S32(holder.high);
  out.S32(holder.low);
  return out.bytes();
}

// The reflected CRC-32, one bit at a time: 0 - (crc & 1) is all ones or zero, so the polynomial is
// mixed in only when the bit shifted out is set. "123456789" gives 0xCBF43926 and an empty name
// gives 0.
uint32_t PageNameHash(const std::string& name) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : name) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void WriteHeader(DocumentBytes& out, const HeaderDesc& header) {
  std::string signature = header.signature;
  // The signature has no count before it, so it must fill exactly five bytes: a longer one is cut
  // and a shorter one is padded with zero bytes.
  signature.resize(5, '\0');
  out.Raw(signature);
  out.U32(header.tag);
  out.U32(header.version);
  out.Bool(false);
}

void WriteElement(DocumentBytes& out, const ElementDesc& element) {
  out.U32(element.kind);
  out.U32(element.id);
  out.Bool(element.hidden);
  out.S32(element.draw_mode);
  out.Bool(element.single_key);
  // key_count changes only the number written; the keys that follow are still those in
  // element.keys. A single-key element writes this count too.
  out.S32(element.key_count.value_or(int32_t(element.keys.size())));
  if (element.single_key) {
    // A zero key word means frame 0, ease 0 and no actions; element.keys is not written in this
    // case.
    out.U32(0);
    WritePart(out, element.single, element.kind);
  } else {
    for (const KeyDesc& key : element.keys) {
      // Frame in the top 12 bits, ease in the next 4, action count in the low 16: frame 5, ease 2
      // and one action give 0x00520001. The masks keep a negative frame out of its neighbours'
      // bits, so frame -1 alone gives 0xFFF00000.
      out.U32((uint32_t(uint16_t(key.frame) & 0xFFF) << 20) | (uint32_t(uint8_t(key.ease) & 0xF) << 16) |
              (uint32_t(key.actions.size()) & 0xFFFF));
      WritePart(out, key.part, element.kind);
      for (const std::vector<uint8_t>& action : key.actions) {
        for (uint8_t b : action) out.U8(b);
      }
    }
  }
  for (uint8_t b : element.target_record) out.U8(b);
}

std::vector<uint8_t> SourceRecordAction(const SourceRecordDesc& record) {
  DocumentBytes out;
  // The kind leads because WriteElement copies an action as it stands and adds no kind of its own.
  out.U32(kSourceRecordKind);
  out.U32(record.id);
  out.Text(record.source);
  out.S16(record.left);
  out.S16(record.top);
  out.S16(record.right);
  out.S16(record.bottom);
  return out.bytes();
}

void WriteNode(DocumentBytes& out, const NodeDesc& node) {
  out.U32(node.type);
  out.U32(node.name_id);
  out.S32(node.step_length);
  out.U32(uint32_t(node.elements.size()));
  for (const ElementDesc& e : node.elements) WriteElement(out, e);
  if (node.type == 2 || node.type == 3) {
    const size_t n = node.type == 2 ? 5 : 10;
    // The table has a fixed length and no count, so missing steps are written as 0 and steps past
    // the fifth or tenth are dropped.
    for (size_t i = 0; i < n; ++i) out.S32(i < node.steps.size() ? node.steps[i] : 0);
  } else if (node.type == 4) {
    out.S16(node.pair[0]);
    out.S16(node.pair[1]);
  }
}

std::vector<uint8_t> WriteDocument(const DocumentDesc& d) {
  DocumentBytes out;
  WriteHeader(out, d.header);
  out.Text(d.name_suffix);
  out.S16(d.width);
  out.S16(d.height);
  out.U32(uint32_t(d.pages.size()));
  for (const PageDesc& p : d.pages) out.Text(p.name);
  out.U32(uint32_t(d.resources.size()));
  for (const ResourceDesc& r : d.resources) {
    out.S32(r.type);
    out.Text(r.file_name);
    // The resource's own record lies between its two names, with no length before it.
    for (uint8_t b : r.record) out.U8(b);
    out.Text(r.key_name);
  }
  out.U32(uint32_t(d.shared.size()));
  for (const SharedResourceDesc& s : d.shared) {
    out.S32(s.type);
    out.Text(s.name);
    std::string key = s.key;
    key.resize(8, '\0');
    out.Raw(key);
    out.U32(uint32_t(s.words.size()));
    for (uint32_t w : s.words) out.U32(w);
    for (uint8_t b : s.record) out.U8(b);
  }
  out.U32(uint32_t(d.nodes.size()));
  for (const NodeDesc& n : d.nodes) WriteNode(out, n);
  out.Text(d.start_page);
  return out.bytes();
}

DocumentDesc ManyElementsDocument(uint32_t count) {
  DocumentDesc d;
  NodeDesc screen;
  for (uint32_t i = 0; i < count; ++i) {
    ElementDesc e;
    e.kind = i % 5;
    e.id = i + 1;
    e.keys = {{0, 0, {0xFF000000u | i, {int16_t(i), 0, 0, 0}}}, {int16_t(10), 1, {0xFFFFFFFFu, {int16_t(i), 20, 0, 0}}}};
    // Kinds 0 to 4 all take this record, so one form serves every element. The letter starts again
    // at 'a' after 26 elements.
    e.target_record = TextLinkRecord({u"element " + std::u16string(1, char16_t(u'a' + i % 26)), std::nullopt, std::nullopt});
    screen.elements.push_back(e);
  }
  d.nodes.push_back(screen);
  return d;
}

}  // namespace tarn::tools
