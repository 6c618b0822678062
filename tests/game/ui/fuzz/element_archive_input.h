// An element system whose service object serves one archive held in memory, and whose object
// factory by kind makes rectangle parts (kind 11, the key value every test entry stores) and
// keyframe records (kind 20, so that records nest). The fuzz
// target opens any bytes as an archive and reads a node, a keyframe record, a handler's lists and a
// named object from it in that order, then destroys them; every file reader made must be gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_archive_reader.h"
#include "game/ui/element_binary_reader.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_check_box.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_input_behavior.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_root.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::test {

using ui::be;

// Runs a byte string through the element system's archive reader, with file access replaced by
// guest objects whose class tables lead to the Test routines. Those routines share one static
// ArchiveMemory, which supplies the bytes and counts the file readers alive. ArchiveWorld builds
// the tables and puts the test service and factory into the element system, so a reader created
// while it lives gets its files from TestArchiveCreateFile. ArchiveStaticInit has to run before
// ArchiveFuzzRun, which resets the shared state, reads the records and checks the count.
inline constexpr size_t kArchiveInputLimit = 1u << 14;
inline constexpr uint32_t kArchiveEntryKind = 11;
// The kind code of a keyframe record (its part a rectangle part): records in records nest.
inline constexpr uint32_t kArchiveRecordKind = 20;

struct ArchiveMemory {
  std::vector<uint8_t> bytes;
  bool exists = true;
  uint32_t short_by = 0;  // a read delivers this many bytes fewer than asked
  int live_files = 0;
  std::string opened;
};
inline ArchiveMemory& ArchiveFile() {
  static ArchiveMemory m;
  return m;
}

struct TestArchiveFile {
  be<uint32_t> class_table;
  be<uint32_t> position;
  be<uint32_t> open;
};

// The count falls whether or not bit 0 asks for the memory to be freed, which pairs it with the
// increment in TestArchiveCreateFile.
inline uint32_t TestArchiveFileDelete(uint32_t file, uint32_t flags) {
  --ArchiveFile().live_files;
  if (flags & 1) orvix::console::GuestFree(file);
  return file;
}
inline uint32_t TestArchiveFileOpen(uint32_t file, uint32_t path) {
  // The path is recorded even when the open is refused; text that cannot be read is recorded as
  // empty.
  ArchiveFile().opened = orvix::console::ReadGuestText(path).value_or("");
  if (!ArchiveFile().exists) return 0;
  core::GuestRef<TestArchiveFile>(file).position = 0;
  core::GuestRef<TestArchiveFile>(file).open = 1;
  return 1;
}
inline void TestArchiveFileClose(uint32_t file) { core::GuestRef<TestArchiveFile>(file).open = 0; }
inline uint32_t TestArchiveFileRead(uint32_t file, uint32_t destination, uint32_t count) {
  TestArchiveFile& f = core::GuestRef<TestArchiveFile>(file);
  const std::vector<uint8_t>& bytes = ArchiveFile().bytes;
  const uint32_t position = f.position;
  // The position is compared first because size minus position would wrap once past the end. The
  // short_by bytes come off after the clamp: with 10 bytes, position 6, a count of 8 and short_by
  // 1, n is 4, then 3, and the position becomes 9. The next read has 1 byte left and delivers 0.
  uint32_t n = position < bytes.size() ? std::min<uint32_t>(count, uint32_t(bytes.size()) - position) : 0;
  n = n > ArchiveFile().short_by ? n - ArchiveFile().short_by : 0;
  for (uint32_t i = 0; i < n; ++i) core::GuestRef<uint8_t>(destination + i) = bytes[position + i];
  f.position = position + n;
  return n;
}
inline uint32_t TestArchiveFileSize(uint32_t) { return uint32_t(ArchiveFile().bytes.size()); }
inline uint32_t TestArchiveCreateFile(uint32_t service) {
  const uint32_t file = orvix::console::GuestMalloc(sizeof(TestArchiveFile));
  if (file == 0) return 0;
  ++ArchiveFile().live_files;
  // The service's second word holds the class table for files, put there by ArchiveWorld.
  core::GuestRef<TestArchiveFile>(file) = {core::GuestRef<be<uint32_t>>(service + 4).get(), 0, 0};
  return file;
}
inline uint32_t TestArchiveServiceDelete(uint32_t object, uint32_t flags) {
  if (flags & 1) orvix::console::GuestFree(object);
  return object;
}
inline uint32_t TestArchiveFactoryCreate(uint32_t, uint32_t kind) {
  // The order decides: the record kind is matched before the range of action kinds, and
  // kArchiveEntryKind reaches the last line only when it is not below kActionKindCount. Any other
  // kind gives 0.
  if (kind == kArchiveRecordKind) return ui::ElementRecord16Create(kArchiveEntryKind);
  // The game's action records keep their kind codes.
  if (kind < ui::kActionKindCount) return ui::ElementActionCreate(kind);
  return kind == kArchiveEntryKind ? ui::ElementPartCreateByKind(kind) : 0;
}

struct ArchiveRoutines {
  uint32_t file_delete, file_open, file_close, file_read, file_size, create_file, service_delete, factory_create;
};
struct ArchiveTables {
  ui::ElementClassTable file, service, factory;
};

// An owner with the test service and factory in place of the game's.
class ArchiveWorld {
 public:
  explicit ArchiveWorld(const ArchiveRoutines& r) {
    tables_ = orvix::console::GuestMalloc(sizeof(ArchiveTables));
    orvix::console::GuestMemset(tables_, 0, sizeof(ArchiveTables));
    ArchiveTables& t = core::GuestRef<ArchiveTables>(tables_);
    t.file.slots[ui::kFileReaderSlotDelete] = r.file_delete;
    t.file.slots[ui::kFileReaderSlotOpen] = r.file_open;
    t.file.slots[ui::kFileReaderSlotClose] = r.file_close;
    t.file.slots[ui::kFileReaderSlotRead] = r.file_read;
    t.file.slots[ui::kFileReaderSlotSize] = r.file_size;
    t.service.slots[0] = r.service_delete;
    t.service.slots[ui::kServiceSlotCreateFileReader] = r.create_file;
    t.factory.slots[0] = r.factory_create;
    owner_ = orvix::console::GuestMalloc(sizeof(render::ElementOwner));
    orvix::console::GuestMemset(owner_, 0, sizeof(render::ElementOwner));
    // The constructor runs before the replacements, which look up the root and swap out what it
    // already holds.
    ui::ElementOwnerCtor(owner_);
    const uint32_t root = ui::ElementTreeGetRoot();
    if (const uint32_t old = core::GuestRef<ui::ElementRootServices>(root).action_factory; old != 0) {
      orvix::console::GuestFree(old);
    }
    core::GuestRef<ui::ElementRootServices>(root).action_factory = Object(tables_ + offsetof(ArchiveTables, factory));
    // The old service is destroyed through its own slot 0, with 1 to free it, before the global is
    // overwritten and its address lost.
    if (const uint32_t old = *ui::g_element_global_slot_b; old != 0) ui::ElementCallSlot(old, 0, 1u);
    const uint32_t service = Object(tables_ + offsetof(ArchiveTables, service));
    core::GuestRef<be<uint32_t>>(service + 4) = tables_ + uint32_t(offsetof(ArchiveTables, file));
    *ui::g_element_global_slot_b = service;
  }
  ~ArchiveWorld() {
    // The owner goes before the tables, since a test object called during its destruction finds
    // its routines through tables_.
    ui::ElementOwnerDtor(owner_);
    orvix::console::GuestFree(owner_);
    orvix::console::GuestFree(tables_);
  }
  ArchiveWorld(const ArchiveWorld&) = delete;
  ArchiveWorld& operator=(const ArchiveWorld&) = delete;

  // A guest narrow string of the text, freed with the world.
  uint32_t String(const std::string& text) {
    const uint32_t s = orvix::console::GuestMalloc(sizeof(ui::ElementNarrowString));
    core::GuestRef<ui::ElementNarrowString>(s) = ui::ElementNarrowString{};
    core::GuestRef<ui::ElementNarrowString>(s).capacity = ui::kNarrowStringInPlaceCapacity;
    ui::ElementNarrowStringAssign(s, text);
    strings_.push_back(s);
    return s;
  }
  uint32_t Text(const std::string& text) {
    const uint32_t t = orvix::console::GuestMalloc(uint32_t(text.size()) + 1);
    // The loop includes the index equal to the size, to copy the terminating zero: "fuzz/" takes 6
    // bytes.
    for (size_t i = 0; i <= text.size(); ++i) core::GuestRef<char>(t + uint32_t(i)) = text.c_str()[i];
    texts_.push_back(t);
    return t;
  }
  // The destructor does not call this, so the run does, once the reader that was given these
  // addresses is gone.
  void Release() {
    for (uint32_t s : strings_) {
      ui::ElementNarrowStringRelease(s);
      orvix::console::GuestFree(s);
    }
    for (uint32_t t : texts_) orvix::console::GuestFree(t);
    strings_.clear();
    texts_.clear();
  }

 private:
  uint32_t Object(uint32_t table) {
    const uint32_t object = orvix::console::GuestMalloc(8);
    core::GuestRef<be<uint32_t>>(object) = table;
    core::GuestRef<be<uint32_t>>(object + 4) = 0;
    return object;
  }
  uint32_t tables_ = 0;
  uint32_t owner_ = 0;
  std::vector<uint32_t> strings_, texts_;
};

// Sets up the class tables that objects created while reading are called through. The fuzz entry
// calls it for each input, after making a new environment, so it has to be repeatable.
inline void ArchiveStaticInit() {
  ui::OwnerServiceTablesStaticInit();
  ui::ElementNodeTablesStaticInit();
  ui::ElementNamedTablesStaticInit();
  ui::ElementInterfaceBasesStaticInit();
  ui::ElementTablesStaticInit();
  ui::ElementPartTablesStaticInit();
  ui::ElementCreateTablesStaticInit();
  ui::ElementControlTablesStaticInit();
  ui::ElementNodeTypeTablesStaticInit();
  ui::ElementCheckBoxTablesStaticInit();
  ui::ElementListBoxTablesStaticInit();
  ui::ElementTextBehaviorTablesStaticInit();
  ui::ElementInputBehaviorTablesStaticInit();
  ui::ElementTargetTablesStaticInit();
}

// Opens the bytes and reads the four records one after the other while the archive holds; every
// object made and every file reader is gone after.
inline void ArchiveFuzzRun(const ArchiveRoutines& routines, const uint8_t* data, size_t size) {
  // A longer input is cut to its first 16384 bytes rather than skipped.
  if (size > kArchiveInputLimit) size = kArchiveInputLimit;
  // A fresh state also clears live_files, so a count from an earlier run cannot reach the check at
  // the end.
  ArchiveFile() = ArchiveMemory{};
  ArchiveFile().bytes.assign(data, data + size);
  {
    ArchiveWorld world(routines);
    const uint32_t reader = ui::ElementArchiveReaderCreate(0, world.Text("fuzz/"));
    if (reader != 0) {
      if (ui::ElementArchiveOpen(reader, world.String("archive")) != 0) {
        const uint32_t node = ui::MallocThunk(sizeof(ui::ElementNode));
        ui::ElementNodeCtor(node);
        ui::ElementCallSlot(node, ui::kClassSlotAccept, reader);
        const uint32_t record = ui::ElementRecord16Create(kArchiveEntryKind);
        // The records share one reader, each starting where the last one stopped, so reading ends
        // at the first failure. The objects are still created, and are destroyed below whether or
        // not they were read.
        if (record != 0 && !ui::ElementArchiveFailed(reader)) ui::ElementCallSlot(record, ui::kClassSlotAccept, reader);
        const uint32_t lists = ui::ElementCreateByKindB(0, 1);
        if (lists != 0 && !ui::ElementArchiveFailed(reader)) ui::ElementArchiveReadObjectLists(reader, lists);
        const uint32_t named = ui::MallocThunk(sizeof(ui::ElementNamed));
        ui::ElementNamedCtor(named);
        if (!ui::ElementArchiveFailed(reader)) ui::ElementCallSlot(named, ui::kClassSlotAccept, reader);
        ui::ElementCallSlot(named, 0, 1u);
        // This object is reference counted, so its creation reference is released; the others are
        // destroyed through slot 0 with 1.
        if (lists != 0) ui::ElementRefRelease(lists);
        if (record != 0) ui::ElementCallSlot(record, 0, 1u);
        ui::ElementCallSlot(node, 0, 1u);
      }
      ui::ElementArchiveReaderDeletingDtor(reader, 1);
    }
    world.Release();
  }
  // The world is already destroyed here. A file reader left over or deleted twice leaves the count
  // other than 0, and the abort makes the fuzzer report it as a crash.
  if (ArchiveFile().live_files != 0) std::abort();
}

}  // namespace tarn::test
