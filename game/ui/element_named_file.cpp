/*
 * Puts a stored name in front of a file reader that belongs to someone else, so that a caller can
 * open, read and close without knowing the path. Open hands the reader the address of the name's
 * text and records the answer; close clears that record, and read passes straight through without
 * consulting it. A null reader is allowed throughout: opening fails, reading gives 0 and closing
 * only clears the flag. The class table must be filled before these operations are reached through
 * its slots.
 */
#include "game/ui/element_named_file.h"

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_named_file_table{"ui.element_named_file_table"};

namespace {
constexpr uint32_t kFreeFlag = 0x1;
uint32_t NameOf(uint32_t named_file) { return named_file + uint32_t(offsetof(ElementNamedFile, name)); }
// The text address of a narrow string: in place up to its in-place capacity, else on the heap.
uint32_t TextOf(uint32_t string) {
  // The word at +4 is either the first characters or a pointer to them, and only the capacity
  // tells which. The address goes stale once the string is reassigned or released.
  const ElementNarrowString& s = GuestRef<ElementNarrowString>(string);
  return s.capacity > kNarrowStringInPlaceCapacity ? uint32_t(GuestRef<orvix::be<uint32_t>>(string + 4)) : string + 4;
}
}  // namespace

uint32_t ElementNamedFileCtor(uint32_t named_file, uint32_t name, uint32_t file) {
  ElementNamedFile& f = GuestRef<ElementNamedFile>(named_file);
  // Overwrites the memory without releasing an earlier name, so this is for raw storage and not
  // for a live object.
  f = ElementNamedFile{};
  f.class_table = g_element_named_file_table.address();
  // Makes the cleared string a valid empty in-place one before the assignment reads its capacity.
  f.name.capacity = kNarrowStringInPlaceCapacity;
  f.file = file;
  f.open = 0;
  if (!ElementNarrowStringAssign(NameOf(named_file), ElementNarrowStringText(name))) {
    ElementNarrowStringAssign(NameOf(named_file), {});
  }
  return named_file;
}

// Releases the name but neither closes nor deletes the reader, so a caller that wants the file
// closed does so first.
void ElementNamedFileDtor(uint32_t named_file) {
  GuestRef<ElementNamedFile>(named_file).class_table = g_element_named_file_table.address();
  ElementNarrowStringRelease(NameOf(named_file));
  ElementBaseInit(named_file);
}

uint32_t ElementNamedFileDeletingDtor(uint32_t named_file, uint32_t flags) {
  ElementNamedFileDtor(named_file);
  if (flags & kFreeFlag) orvix::console::GuestFree(named_file);
  return named_file;
}
TARN_GUEST_FUNCTION(ElementNamedFileDeletingDtor);

// The recorded flag is replaced each time, so a failed reopening clears an earlier success.
uint8_t ElementNamedFileOpen(uint32_t named_file) {
  const uint32_t file = GuestRef<ElementNamedFile>(named_file).file;
  // Only the low byte of the reader's answer counts: 0x101 means open, 0x100 means failure. The
  // null test comes first because the slot call needs an object.
  const uint8_t open = file != 0 && (ElementCallSlot<uint32_t>(file, kFileReaderSlotOpen, TextOf(NameOf(named_file))) & 0xFF) != 0;
  GuestRef<ElementNamedFile>(named_file).open = open;
  return open;
}
TARN_GUEST_FUNCTION(ElementNamedFileOpen);

// The reader's close is called whatever the flag says, even if the last open failed.
void ElementNamedFileClose(uint32_t named_file) {
  if (const uint32_t file = GuestRef<ElementNamedFile>(named_file).file; file != 0) {
    ElementCallSlot(file, kFileReaderSlotClose);
  }
  GuestRef<ElementNamedFile>(named_file).open = 0;
}
TARN_GUEST_FUNCTION(ElementNamedFileClose);

uint32_t ElementNamedFileRead(uint32_t named_file, uint32_t buffer, uint32_t size) {
  const uint32_t file = GuestRef<ElementNamedFile>(named_file).file;
  if (file == 0) return 0;
  return ElementCallSlot<uint32_t>(file, kFileReaderSlotRead, buffer, size);
}
TARN_GUEST_FUNCTION(ElementNamedFileRead);

uint8_t ElementNamedFileIsOpen(uint32_t named_file) { return GuestRef<ElementNamedFile>(named_file).open; }
TARN_GUEST_FUNCTION(ElementNamedFileIsOpen);

void ElementNamedFileTablesStaticInit() {
  ElementClassTable& t = *g_element_named_file_table;
  // Empties the whole table first, so slots not assigned below hold no leftover address.
  t = ElementClassTable{};
  t.slots[kNamedFileSlotDelete] = TARN_GUEST_ADDRESS(ElementNamedFileDeletingDtor);
  t.slots[kNamedFileSlotOpen] = TARN_GUEST_ADDRESS(ElementNamedFileOpen);
  t.slots[kNamedFileSlotClose] = TARN_GUEST_ADDRESS(ElementNamedFileClose);
  t.slots[kNamedFileSlotIsOpen] = TARN_GUEST_ADDRESS(ElementNamedFileIsOpen);
  t.slots[kNamedFileSlotRead] = TARN_GUEST_ADDRESS(ElementNamedFileRead);
}

}  // namespace tarn::ui
