// The records of the framework's classes in a binary interface document: every object reads its
// own record through the reader's input stream. Items come through ElementItems, which rejects the
// file at the first read past its end or the first value outside the format's bounds; after that
// every read answers 0 and the records stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/guest_global.h"
#include "game/ui/element_serializer.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

class ElementItems {
 public:
  explicit ElementItems(uint32_t reader);
  // Whether the file is still good: not rejected, no read past its end.
  bool ok() const;
  // Rejects the file (logged once, with the value that was wrong).
  void Fail(std::string_view what, uint32_t value);
  uint32_t U32();
  int32_t S32();
  int16_t S16();
  int8_t S8();
  uint8_t Bool();
  // A count of a vector's entries: past its limit the file is rejected.
  uint32_t Count();
  // n bytes as stored (false once the file is rejected).
  bool Bytes(char* out, uint32_t n);
  // n 16-bit units into the guest buffer at out, in one read of the stream (false once the file
  // is rejected).
  bool Units16(uint32_t out, uint32_t n);
  // A text: its u32 byte count, then its bytes; a count past the format's bound rejects the file.
  std::optional<std::string> Text();
  // The same, the bytes read only for a count that is not 0 (an empty text then).
  std::optional<std::string> TextIfAny();
  uint32_t reader() const { return reader_; }
  uint32_t document() const;

 private:
  uint32_t Word(uint32_t slot, uint32_t size);
  bool Check();
  std::optional<std::string> TextOfCount(uint32_t n);
  uint32_t reader_;
};

// A shared resource record's key: eight bytes of text, its value the number it spells.
inline constexpr uint32_t kSharedResourceKeyBytes = 8;
inline constexpr char kSharedResourceKeyFormat[] = "%x";
uint32_t ElementSharedResourceKeyValue(const char* key);
// A page's operation that reads its own record.
inline constexpr uint32_t kPageSlotAccept = 1;

// The visitor's class table: one operation per visited class, each taking (visitor, object). The
// classes' Accept operations (class slot 1 of the nodes, elements, keyframe records and bindings)
// hand their object to the operation of their own class.
extern bridge::PlacedGuestGlobal<ElementVisitorTable> g_element_visitor_table;

// The Accept operations: each hands the object to its visitor operation and answers its answer.
uint32_t ElementAcceptVisitorA(uint32_t object, uint32_t visitor);  // step-table node
uint32_t ElementAcceptVisitorB(uint32_t object, uint32_t visitor);  // its subclass
uint32_t ElementAcceptVisitorC(uint32_t object, uint32_t visitor);  // container
uint32_t ElementAcceptVisitorD(uint32_t object, uint32_t visitor);  // pair node
uint32_t ElementAcceptVisitorE(uint32_t object, uint32_t visitor);  // element
uint32_t ElementControlAccept(uint32_t object, uint32_t visitor);
uint32_t ElementListBoxAccept(uint32_t object, uint32_t visitor);
uint32_t ElementCheckBoxAccept(uint32_t object, uint32_t visitor);
uint32_t ElementRadioButtonAccept(uint32_t object, uint32_t visitor);
uint32_t ElementAcceptVisitorF(uint32_t object, uint32_t visitor);  // plain node
uint32_t ElementRecord16Read(uint32_t record, uint32_t serializer);  // keyframe record
uint32_t ElementAcceptBinding(uint32_t object, uint32_t visitor);   // named binding
uint32_t ElementAcceptRange(uint32_t object, uint32_t visitor);     // the range control (target slot 19)
uint32_t ElementAcceptVisitorH(uint32_t object, uint32_t visitor);  // the text target (target slot 19)
uint32_t ElementAcceptCharTarget(uint32_t object, uint32_t visitor);  // the text entry (target slot 19)
uint32_t ElementAcceptTextLink(uint32_t object, uint32_t visitor);  // the kind-0 target (target slot 19)
uint32_t ElementAcceptVisitorI(uint32_t object, uint32_t visitor);  // the fonts (font slot 7)
// The binary reader's font operation: a font's binary record holds no items (its file holds them).
uint32_t ElementBinaryVisitPagedFont(uint32_t reader, uint32_t font);
// Fills the binary reader's visitor table; each visited class's own tables take its Accept.
void ElementVisitorTablesStaticInit();
// Calls the object's Accept with the visitor.
void ElementAccept(uint32_t object, uint32_t visitor);

// The node base: name id, step length, then the child elements, each its kind and its record.
void ElementBinaryVisitNode(uint32_t reader, uint32_t node);
void ElementBinaryVisitContainer(uint32_t reader, uint32_t container);
void ElementBinaryVisitNodePair16(uint32_t reader, uint32_t node);
void ElementBinaryVisitStepNode(uint32_t reader, uint32_t node);
void ElementBinaryVisitStepNodeB(uint32_t reader, uint32_t node);
// An element: id, hidden, draw mode, its keys of its target's kind; then its target's record. An
// element without target has no kind to read keys by: the file is rejected.
void ElementBinaryVisitElement(uint32_t reader, uint32_t element);
// A keyframe record: its key word, then its key value's record (of the kind being read).
// The keyframe record: the key word (bits 16 to 31 the key, bits 0 to 15 the count of the key's
// actions), the key value, then each action: its kind and its record. Only the kinds with a
// record in this form (the source record) are read; another kind rejects the file.
void ElementBinaryVisitKey(uint32_t reader, uint32_t record);
// The source record (the named rectangle): its id, the source's name when its count is not 0
// (attached through the record's operation 2 with the reader's document and base text), then the
// rectangle as left, top, right, bottom.
void ElementBinaryVisitNamedRect(uint32_t reader, uint32_t record);
// A key value: the colour; an origin part's two 16-bit values; a rectangle part's four edges.
void ElementBinaryVisitPartOfKind(uint32_t reader, uint32_t part, uint32_t kind);
// The range control: start and end (the range reset with them at once), track margin, orientation,
// reversed, the whole-number flag, then each part binding that is present reads itself.
void ElementBinaryVisitRange(uint32_t reader, uint32_t range);
// Two bools: the first sets bit 7 of the object's flag byte, the second bit 6, each exactly when
// not 0; the other bits stay.
void ElementBinaryVisitFlagPair(uint32_t reader, uint32_t object);
void ElementBinaryVisitLayoutElement(uint32_t reader, uint32_t box);
// The text target: its font (a name, then the document holding it, resolved at once; a count of 0
// keeps the font), the alignment, seven flags, its wide text (a linked range starts afresh), then
// the id of the element it links to when the record has one.
void ElementBinaryVisitTextTarget(uint32_t reader, uint32_t text);
// The text entry: its 16-bit value (the maximum length), a mask character when the record has one,
// then each of its two bindings that is present reads itself.
void ElementBinaryVisitCharTarget(uint32_t reader, uint32_t entry);
// A page link: the page's name hash, then the document holding it (a count of 0 names the
// document being read). The page, or 0 and one more unresolved reference when the document or the
// page is not found.
uint32_t ElementBinaryReadPageLink(uint32_t reader);
// The part holder (ElementPartHolder): a page link when the record has one (into its target), the
// code's low 8 bits into its kind byte, then the high and low modes packed into its modes byte.
void ElementBinaryVisitPageLink(uint32_t reader, uint32_t holder);
// The kind-0 target (ElementTextBehavior, the base of kinds 1 to 4): its wide text into the default
// text, a page link when the record has one into the default value (its page), then its binding
// when present.
void ElementBinaryVisitTextLink(uint32_t reader, uint32_t behavior);
// The document a record names: the one being read when the name matches its own ignoring case (an
// empty name names it), else the first of those loaded before it; 0 and one more unresolved
// reference when neither.
uint32_t ElementBinaryFindDocument(uint32_t reader, const std::string& name);
// A wide text: its u32 count of 16-bit units, then the units; the text ends at its first zero unit.
std::optional<std::u16string> ElementBinaryWideText(uint32_t reader);
// A named binding: its registry index (0 to 2, else the file is rejected) and its name (an empty
// name names the document being read).
void ElementBinaryVisitBinding(uint32_t reader, uint32_t binding);

}  // namespace tarn::ui
