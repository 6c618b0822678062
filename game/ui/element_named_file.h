// A file opened by name on demand: the name, the file reader it opens through (a file reader of the
// element system's service object: slot 1 Open(path), 2 Close(), 3 Read(destination, count) -> the
// bytes read, 4 Size()) and whether it is open. The archive's value stream reads through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct ElementNamedFile {
  orvix::be<uint32_t> class_table;
  ElementNarrowString name;
  orvix::be<uint32_t> file;  // the file reader, not owned
  uint8_t open;
  uint8_t padding[3];
};
static_assert(offsetof(ElementNamedFile, name) == 4 && offsetof(ElementNamedFile, file) == 32);
static_assert(offsetof(ElementNamedFile, open) == 36 && sizeof(ElementNamedFile) == 40);

// The named file's class slots: the byte source operations the value stream calls.
enum ElementNamedFileSlot : uint32_t {
  kNamedFileSlotDelete = 0,
  kNamedFileSlotOpen = 1,
  kNamedFileSlotClose = 2,
  kNamedFileSlotIsOpen = 3,
  kNamedFileSlotRead = 4,
};

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_named_file_table;
void ElementNamedFileTablesStaticInit();

// name is a guest narrow string; a copy that cannot be had leaves the name empty (the open then
// fails on the missing file).
uint32_t ElementNamedFileCtor(uint32_t named_file, uint32_t name, uint32_t file);
void ElementNamedFileDtor(uint32_t named_file);
uint32_t ElementNamedFileDeletingDtor(uint32_t named_file, uint32_t flags);
// The open flag becomes the file's Open on the name; the flag.
uint8_t ElementNamedFileOpen(uint32_t named_file);
void ElementNamedFileClose(uint32_t named_file);
// The file's Read, its answer passed through.
uint32_t ElementNamedFileRead(uint32_t named_file, uint32_t buffer, uint32_t size);
uint8_t ElementNamedFileIsOpen(uint32_t named_file);

}  // namespace tarn::ui
