// An interface owner whose game services are small test classes: a data source over files held in
// memory, a target factory whose extra objects are pages that read their name and count the page
// changes they hear of, and a resource factory of counted resources that keep the name they were
// loaded under and the word their record holds. Every object the services make is counted, so a
// run can tell that everything made was destroyed. The fuzz target loads any bytes as a document
// through LoadDocument and unloads it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_binary_reader.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_create.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_document.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_resource_cache.h"
#include "game/ui/element_root.h"
#include "game/ui/markup/markup_reader.h"
#include "game/ui/natives/interface_item_content.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::test {

using ui::be;

inline constexpr size_t kDocumentInputLimit = 1u << 14;
inline constexpr uint32_t kTestResourceNameBytes = 24;
// Resource types the test factory makes; a name starting "bad" fails to load.
inline constexpr int32_t kTestResourceType = 1;

struct TestFileSource {
  be<uint32_t> class_table;
  be<uint32_t> file;  // index + 1 into the files; 0 closed
  be<uint32_t> position;
};
struct TestPage {
  be<uint32_t> class_table;
  be<uint32_t> name_hash;
  be<uint32_t> changes;
  be<uint32_t> last_new;
  be<uint32_t> last_old;
  be<uint32_t> texture;  // as an interface image: none
  be<uint32_t> spare;
};
static_assert(offsetof(TestPage, texture) == 20);
struct TestResource {
  be<uint32_t> class_table;
  be<uint32_t> count;
  char name[kTestResourceNameBytes];
  be<uint32_t> value;
  be<uint32_t> reads;
  be<uint32_t> loads;
  be<uint32_t> words;  // the word count a shared record passed
};
static_assert(offsetof(TestResource, name) == ui::kResourceNameOffset);

struct DocumentCounts {
  int files = 0;
  int pages = 0;
  int resources = 0;
  int factory_calls = 0;
};
inline DocumentCounts& DocumentLive() {
  static DocumentCounts counts;
  return counts;
}
inline std::vector<std::pair<std::string, std::vector<uint8_t>>>& DocumentFiles() {
  static std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  return files;
}
inline void DocumentFileSet(const std::string& path, std::vector<uint8_t> bytes) {
  for (auto& f : DocumentFiles()) {
    if (f.first == path) {
      f.second = std::move(bytes);
      return;
    }
  }
  DocumentFiles().emplace_back(path, std::move(bytes));
}

inline uint32_t TestObjectDelete(uint32_t object, uint32_t flags) {
  if (flags & 1) orvix::console::GuestFree(object);
  return object;
}
inline uint32_t TestFileDelete(uint32_t object, uint32_t flags) {
  --DocumentLive().files;
  return TestObjectDelete(object, flags);
}
inline uint32_t TestFileOpen(uint32_t source, uint32_t path) {
  const auto text = orvix::console::ReadGuestText(path);
  if (!text) return 0;
  for (size_t i = 0; i < DocumentFiles().size(); ++i) {
    if (DocumentFiles()[i].first != *text) continue;
    core::GuestRef<TestFileSource>(source).file = uint32_t(i + 1);
    core::GuestRef<TestFileSource>(source).position = 0;
    return 1;
  }
  return 0;
}
inline uint32_t TestFileClose(uint32_t source) {
  core::GuestRef<TestFileSource>(source).file = 0;
  return 0;
}
inline uint32_t TestFileRead(uint32_t source, uint32_t destination, uint32_t n) {
  TestFileSource& s = core::GuestRef<TestFileSource>(source);
  if (s.file == 0u) return 0;
  const std::vector<uint8_t>& bytes = DocumentFiles()[s.file - 1].second;
  const uint32_t at = s.position;
  const uint32_t got = at >= bytes.size() ? 0 : uint32_t(std::min<size_t>(n, bytes.size() - at));
  for (uint32_t i = 0; i < got; ++i) core::GuestRef<uint8_t>(destination + i) = bytes[at + i];
  s.position = at + got;
  return got;
}

// The markup reader's file size (its file reader's slot 4).
inline uint32_t TestFileSize(uint32_t source) {
  const TestFileSource& s = core::GuestRef<TestFileSource>(source);
  return s.file == 0u ? 0u : uint32_t(DocumentFiles()[s.file - 1].second.size());
}

inline uint32_t TestPageDelete(uint32_t page, uint32_t flags) {
  --DocumentLive().pages;
  return TestObjectDelete(page, flags);
}
// The page's record: its name.
inline uint32_t TestPageAccept(uint32_t page, uint32_t reader) {
  ui::ElementItems items(reader);
  const auto name = items.Text();
  if (!name) return 0;
  const uint32_t text = orvix::console::GuestMalloc(uint32_t(name->size()) + 1);
  if (text == 0) return 0;
  std::memcpy(core::GuestRecordOrNull<char>(text), name->c_str(), name->size() + 1);
  bridge::GuestStackFrame frame;
  const auto hash = frame.Local<be<uint32_t>>();
  ui::ElementNameCrc32(hash.address(), text);
  core::GuestRef<TestPage>(page).name_hash = hash->get();
  orvix::console::GuestFree(text);
  return 0;
}
inline uint32_t TestPageChanged(uint32_t page, uint32_t new_page, uint32_t old_page) {
  TestPage& p = core::GuestRef<TestPage>(page);
  p.changes = p.changes + 1;
  p.last_new = new_page;
  p.last_old = old_page;
  return 0;
}

inline uint32_t TestResourceDelete(uint32_t resource, uint32_t flags) {
  --DocumentLive().resources;
  return TestObjectDelete(resource, flags);
}
inline uint32_t TestResourceLoad(uint32_t resource, uint32_t, uint32_t name, uint32_t, uint32_t words, uint32_t,
                                 uint32_t) {
  TestResource& r = core::GuestRef<TestResource>(resource);
  r.loads = r.loads + 1;
  r.words = words;
  const std::string text = orvix::console::ReadGuestText(name, kTestResourceNameBytes - 1).value_or("");
  std::memset(r.name, 0, sizeof(r.name));
  std::memcpy(r.name, text.data(), text.size());
  return text.rfind("bad", 0) == 0 ? 0 : 1;
}
// The resource's record: one word.
inline uint32_t TestResourceReadRecord(uint32_t resource, uint32_t reader) {
  ui::ElementItems items(reader);
  const uint32_t value = items.U32();
  TestResource& r = core::GuestRef<TestResource>(resource);
  r.value = value;
  r.reads = r.reads + 1;
  return 0;
}

// The guest routines of the test classes, registered by the executable that uses them.
struct DocumentRoutines {
  uint32_t object_delete, file_delete, file_open, file_close, file_read, create_file;
  uint32_t page_delete, page_accept, page_changed, create_extra;
  uint32_t resource_delete, resource_load, resource_read, create_resource;
  uint32_t file_size = 0;  // only the markup reader asks for it
};

// The tables of the test classes, in one guest block.
struct DocumentTables {
  ui::ElementClassTable data_source, file, target_factory, page, resource_factory, resource;
};

// An owner built by its constructor with the test services in place of the game's; destroyed with
// every document it still holds.
class DocumentWorld {
 public:
  explicit DocumentWorld(const DocumentRoutines& r);
  ~DocumentWorld();
  DocumentWorld(const DocumentWorld&) = delete;
  DocumentWorld& operator=(const DocumentWorld&) = delete;
  uint32_t owner() const { return owner_; }
  uint32_t list() const { return owner_ + uint32_t(offsetof(render::ElementOwner, owned_list)); }
  // LoadDocument through the owner's class, with the base text and name.
  uint32_t Load(const std::string& base, const std::string& name);
  void Unload(uint32_t document);
  uint32_t Text(const std::string& text);

 private:
  uint32_t Object(uint32_t table, uint32_t size);
  uint32_t tables_ = 0;
  uint32_t owner_ = 0;
  std::vector<uint32_t> texts_;
};

inline uint32_t DocumentWorld::Object(uint32_t table, uint32_t size) {
  const uint32_t object = orvix::console::GuestMalloc(size);
  orvix::console::GuestMemset(object, 0, size);
  core::GuestRef<be<uint32_t>>(object) = table;
  return object;
}

// The test factories' creation operations.
inline uint32_t TestCreateFile(uint32_t data_source) {
  ++DocumentLive().files;
  const uint32_t table = core::GuestRef<be<uint32_t>>(data_source + 4);
  const uint32_t source = orvix::console::GuestMalloc(sizeof(TestFileSource));
  core::GuestRef<TestFileSource>(source) = {table, 0, 0};
  return source;
}
inline uint32_t TestCreateExtra(uint32_t factory) {
  ++DocumentLive().pages;
  const uint32_t page = orvix::console::GuestMalloc(sizeof(TestPage));
  orvix::console::GuestMemset(page, 0, sizeof(TestPage));
  core::GuestRef<be<uint32_t>>(page) = core::GuestRef<be<uint32_t>>(factory + 4).get();
  return page;
}
inline uint32_t TestCreateResource(uint32_t factory, uint32_t type, uint32_t, uint32_t, uint32_t, uint32_t) {
  ++DocumentLive().factory_calls;
  if (int32_t(type) != kTestResourceType) return 0;
  ++DocumentLive().resources;
  const uint32_t resource = orvix::console::GuestMalloc(sizeof(TestResource));
  orvix::console::GuestMemset(resource, 0, sizeof(TestResource));
  core::GuestRef<be<uint32_t>>(resource) = core::GuestRef<be<uint32_t>>(factory + 4).get();
  return resource;
}

// Each test object keeps its class table and, for the factories and the data source, the table of
// what they make in their second word.
inline DocumentWorld::DocumentWorld(const DocumentRoutines& r) {
  tables_ = orvix::console::GuestMalloc(sizeof(DocumentTables));
  orvix::console::GuestMemset(tables_, 0, sizeof(DocumentTables));
  DocumentTables& t = core::GuestRef<DocumentTables>(tables_);
  const auto address = [&](const ui::ElementClassTable& c) {
    return tables_ + uint32_t(reinterpret_cast<const uint8_t*>(&c) - reinterpret_cast<const uint8_t*>(&t));
  };
  t.data_source.slots[0] = r.object_delete;
  t.data_source.slots[ui::kDataSourceSlotCreateFile] = r.create_file;
  t.file.slots[ui::kFileSourceSlotDelete] = r.file_delete;
  t.file.slots[ui::kFileSourceSlotOpen] = r.file_open;
  t.file.slots[ui::kFileSourceSlotClose] = r.file_close;
  t.file.slots[ui::kFileSourceSlotRead] = r.file_read;
  t.file.slots[ui::kFileReaderSlotSize] = r.file_size;
  t.target_factory.slots[4] = r.create_extra;
  t.page.slots[ui::kPageSlotDelete] = r.page_delete;
  t.page.slots[ui::kPageSlotAccept] = r.page_accept;
  t.page.slots[ui::kPageSlotChanged] = r.page_changed;
  t.resource_factory.slots[ui::kResourceFactorySlotCreate] = r.create_resource;
  t.resource.slots[ui::kResourceSlotDelete] = r.resource_delete;
  t.resource.slots[ui::kResourceSlotLoad] = r.resource_load;
  t.resource.slots[ui::kResourceSlotReadRecord] = r.resource_read;

  owner_ = orvix::console::GuestMalloc(sizeof(render::ElementOwner));
  orvix::console::GuestMemset(owner_, 0, sizeof(render::ElementOwner));
  ui::ElementOwnerCtor(owner_);
  // The game's resource factory and data source give way to the test classes; its target factory
  // keeps the kinds it makes and takes the test pages.
  const uint32_t root = ui::ElementTreeGetRoot();
  if (const uint32_t old = core::GuestRef<ui::ElementRootServices>(root).target_factory; old != 0) {
    const ui::ElementClassTable& game = core::GuestRef<ui::ElementClassTable>(core::GuestRef<be<uint32_t>>(old));
    for (uint32_t slot = ui::kTargetFactoryImage; slot <= ui::kTargetFactoryRect; ++slot) {
      t.target_factory.slots[slot] = game.slots[slot];
    }
    orvix::console::GuestFree(old);
  }
  const uint32_t target_factory = Object(address(t.target_factory), 8);
  core::GuestRef<be<uint32_t>>(target_factory + 4) = address(t.page);
  core::GuestRef<ui::ElementRootServices>(root).target_factory = target_factory;
  ui::ElementResourceCacheDestroy();
  const uint32_t resource_factory = orvix::console::GuestOperatorNew(8);
  core::GuestRef<be<uint32_t>>(resource_factory) = address(t.resource_factory);
  core::GuestRef<be<uint32_t>>(resource_factory + 4) = address(t.resource);
  ui::ElementResourceCacheCreate(resource_factory);
  if (const uint32_t old = *ui::g_element_global_slot_b; old != 0) ui::ElementCallSlot(old, 0, 1u);
  const uint32_t source = Object(address(t.data_source), 8);
  core::GuestRef<be<uint32_t>>(source + 4) = address(t.file);
  *ui::g_element_global_slot_b = source;
}

inline DocumentWorld::~DocumentWorld() {
  ui::ElementOwnerDtor(owner_);
  orvix::console::GuestFree(owner_);
  for (uint32_t text : texts_) orvix::console::GuestFree(text);
  orvix::console::GuestFree(tables_);
}

inline uint32_t DocumentWorld::Text(const std::string& text) {
  const uint32_t t = orvix::console::GuestMalloc(uint32_t(text.size()) + 1);
  for (size_t i = 0; i <= text.size(); ++i) core::GuestRef<char>(t + uint32_t(i)) = text.c_str()[i];
  texts_.push_back(t);
  return t;
}

inline uint32_t DocumentWorld::Load(const std::string& base, const std::string& name) {
  return ui::ElementCallSlot<uint32_t>(owner_, 1, Text(base), Text(name));
}

inline void DocumentWorld::Unload(uint32_t document) {
  bridge::GuestStackFrame frame;
  const auto slot = frame.Local<be<uint32_t>>();
  *slot = document;
  ui::ElementCallSlot(owner_, ui::kOwnerSlotDocumentUnload, slot.address());
}

// The class tables the loads reach.
inline void DocumentStaticInit() {
  ui::OwnerServiceTablesStaticInit();
  ui::ElementNodeTypeTablesStaticInit();
  ui::ElementNamedTablesStaticInit();
  ui::ElementInterfaceBasesStaticInit();
  ui::ElementListBoxTablesStaticInit();
  ui::ElementControlTablesStaticInit();
  ui::ElementTablesStaticInit();
  ui::ElementPartTablesStaticInit();
  ui::ElementNameTableStaticInit();
  ui::InterfaceListenerTablesStaticInit();
}

// Loads the bytes as a document and unloads it; every object the services made is gone after.
inline void DocumentFuzzRun(const DocumentRoutines& routines, const uint8_t* data, size_t size) {
  if (size > kDocumentInputLimit) size = kDocumentInputLimit;
  DocumentFileSet("fuzz/doc", std::vector<uint8_t>(data, data + size));
  {
    DocumentWorld world(routines);
    const uint32_t document = world.Load("fuzz/", "doc");
    if (document != 0) world.Unload(document);
  }
  const DocumentCounts& live = DocumentLive();
  if (live.files != 0 || live.pages != 0 || live.resources != 0) std::abort();
}

}  // namespace tarn::test
