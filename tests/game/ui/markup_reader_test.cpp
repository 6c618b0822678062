// The markup reader: construction and destruction, the reader factory's markup reader, and file
// loading through the element system's service object over a folder of real files: every sample
// page of tools/ui_markup (the damaged ones refused with their message and an empty document), a
// missing file, an empty file, files at and over the size limit, a size past any buffer, and a
// file that shrinks between its size and its read. Every file reader made is released.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_root.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/ui/markup_fixture.h"
#include "tests/support/source_root.h"

namespace tarn::test {

// The test's file reader over a folder of the host's files.
struct MarkupTestFile {
  // Comes first in the object, where calls by slot number look for the table.
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> index;  // into MarkupFiles().paths; 0 while closed
};

// Shared by the file functions below, which are reached through guest table slots and so cannot
// use the fixture's members. SetUp replaces it for every test.
struct MarkupFileState {
  std::filesystem::path folder;
  // Starts with one empty path, so the first opened file gets index 1 and 0 can mean closed.
  std::vector<std::filesystem::path> paths{{}};
  // Readers created less readers deleted; TearDown expects 0.
  int live = 0;
  std::optional<uint32_t> reported_size;  // a size the reader claims in place of the file's
  bool shrink_after_size = false;         // the file is cut to half once its size was given
  uint32_t file_table = 0;
};
inline MarkupFileState& MarkupFiles() {
  static MarkupFileState state;
  return state;
}

// Sits in slot 1 of the service's table, so its argument is the service object, which it does not
// need. A failed allocation returns 0 and is not counted as live.
uint32_t MarkupTestCreateFile(uint32_t) {
  const uint32_t file = orvix::console::GuestMalloc(sizeof(MarkupTestFile));
  if (file == 0) return 0;
  core::GuestRef<MarkupTestFile>(file) = {MarkupFiles().file_table, 0};
  ++MarkupFiles().live;
  return file;
}
// The live count falls whether or not bit 0 asks for the memory to be freed.
uint32_t MarkupTestFileDelete(uint32_t file, uint32_t flags) {
  --MarkupFiles().live;
  if (flags & 1) orvix::console::GuestFree(file);
  return file;
}
// Takes a path relative to the current folder and returns 0 for unreadable text, a missing file or
// a directory. Paths are appended and not removed, so an index held by another reader stays valid.
uint32_t MarkupTestFileOpen(uint32_t file, uint32_t path) {
  const auto name = orvix::console::ReadGuestText(path);
  if (!name) return 0;
  const std::filesystem::path full = MarkupFiles().folder / *name;
  if (!std::filesystem::is_regular_file(full)) return 0;
  MarkupFiles().paths.push_back(full);
  core::GuestRef<MarkupTestFile>(file).index = uint32_t(MarkupFiles().paths.size() - 1);
  return 1;
}
void MarkupTestFileClose(uint32_t file) { core::GuestRef<MarkupTestFile>(file).index = 0; }
// Opens the host file afresh on each call, so a read starts at the first byte. A closed reader has
// the empty path, which cannot be opened, and gets 0 bytes.
uint32_t MarkupTestFileRead(uint32_t file, uint32_t destination, uint32_t count) {
  std::ifstream in(MarkupFiles().paths.at(core::GuestRef<MarkupTestFile>(file).index), std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), count);
  // A file shorter than the request fails the stream but still delivers bytes; gcount tells how
  // many, and that is how a short read reaches the loader.
  const uint32_t got = uint32_t(in.gcount());
  for (uint32_t i = 0; i < got; ++i) core::GuestRef<char>(destination + i) = bytes[i];
  return got;
}
uint32_t MarkupTestFileSize(uint32_t file) {
  const std::filesystem::path& path = MarkupFiles().paths.at(core::GuestRef<MarkupTestFile>(file).index);
  const uint32_t size = uint32_t(std::filesystem::file_size(path));
  // The size was taken before the cut, so the caller is told the old one: a file of 27 bytes is
  // reported as 27 and then holds 13.
  if (MarkupFiles().shrink_after_size) std::filesystem::resize_file(path, size / 2);
  return MarkupFiles().reported_size.value_or(size);
}
TARN_GUEST_FUNCTION(MarkupTestCreateFile);
TARN_GUEST_FUNCTION(MarkupTestFileDelete);
TARN_GUEST_FUNCTION(MarkupTestFileOpen);
TARN_GUEST_FUNCTION(MarkupTestFileClose);
TARN_GUEST_FUNCTION(MarkupTestFileRead);
TARN_GUEST_FUNCTION(MarkupTestFileSize);

namespace {

class MarkupReaderTest : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    if (HasFatalFailure()) return;
    // The state is static and outlives a test, so a size override or shrink flag would otherwise
    // carry over to the next one.
    MarkupFiles() = MarkupFileState{};
    MarkupFiles().folder = std::filesystem::path(ORVIX_SOURCE_ROOT) / "tools/ui_markup";
    // The order is the contract, since callers go by slot number: delete 0, open 1, close 2, read
    // 3, size 4.
    const uint32_t file_table = Table({TARN_GUEST_ADDRESS(MarkupTestFileDelete), TARN_GUEST_ADDRESS(MarkupTestFileOpen),
                                       TARN_GUEST_ADDRESS(MarkupTestFileClose), TARN_GUEST_ADDRESS(MarkupTestFileRead),
                                       TARN_GUEST_ADDRESS(MarkupTestFileSize)});
    MarkupFiles().file_table = file_table;
    // Slot 0 is left empty, so the service must not be deleted through its table.
    const uint32_t service_table = Table({0, TARN_GUEST_ADDRESS(MarkupTestCreateFile)});
    service_ = ui::MallocThunk(8);
    core::GuestRef<ui::ElementSmallObject>(service_) = {service_table, 0};
    *ui::g_element_global_slot_b = service_;
    reader_ = ui::MarkupReaderCreate(0, 0, Guest("page"), 0);
    ASSERT_NE(reader_, 0u);
    doc_of_reader_ = reader_ + uint32_t(offsetof(ui::MarkupReader, document));
  }
  void TearDown() override {
    if (reader_ != 0) ui::ElementCallSlot(reader_, 0, 1u);
    *ui::g_element_global_slot_b = 0;
    // Checked after the reader is gone, so a file reader it let go of at its own end would still
    // be counted as released.
    EXPECT_EQ(MarkupFiles().live, 0) << "every file reader is released";
    // The scratch path is set only for folders made by ScratchFile; the sample pages' folder must
    // never reach remove_all.
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    MarkupTest::TearDown();
  }
  // Slots not listed stay 0. The list must not be longer than the class table, as the loop does
  // not check.
  uint32_t Table(std::initializer_list<uint32_t> slots) {
    const uint32_t t = ui::MallocThunk(sizeof(ui::ElementClassTable));
    core::GuestRef<ui::ElementClassTable>(t) = {};
    uint32_t i = 0;
    for (const uint32_t s : slots) core::GuestRef<ui::ElementClassTable>(t).slots[i++] = s;
    return t;
  }
  uint32_t Guest(std::string_view text) {
    const uint32_t t = MarkupGuestText(text);
    texts_.push_back(t);
    return t;
  }
  uint32_t Load(std::string_view name) { return ui::MarkupReaderLoadFile(reader_, Guest(name)); }
  ui::MarkupDocument& RD() { return core::GuestRef<ui::MarkupDocument>(doc_of_reader_); }
  std::string ReaderError() {
    return ui::ElementNarrowStringText(doc_of_reader_ + uint32_t(offsetof(ui::MarkupDocument, error_text)));
  }
  // An empty document is not one without nodes: node 0, the root, remains and has no child. The
  // message must survive the clearing.
  void ExpectRefused(const std::string& message) {
    EXPECT_EQ(ReaderError(), message);
    EXPECT_EQ(RD().node_count, 1u);
    EXPECT_EQ(ui::MarkupNodeAt(doc_of_reader_, 0)->first_child, 0u);
    EXPECT_EQ(ui::MarkupDocumentText(doc_of_reader_), "") << "the document is cleared";
  }
  // A scratch folder of the test's own files, which the file reader then serves.
  void ScratchFile(const std::string& name, const std::string& bytes) {
    // The first call makes the folder and points the file reader at it, so from then on Load no
    // longer finds the sample pages.
    if (scratch_.empty()) {
      char pattern[] = "/tmp/markup_reader_XXXXXX";
      // mkdtemp writes the final name over the X characters, so it needs a writable array and not
      // a literal.
      ASSERT_NE(mkdtemp(pattern), nullptr);
      scratch_ = pattern;
      MarkupFiles().folder = scratch_;
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a Load asks for its size.
    std::ofstream(scratch_ / name, std::ios::binary) << bytes;
  }

  uint32_t service_ = 0, reader_ = 0, doc_of_reader_ = 0;
  std::vector<uint32_t> texts_;
  std::filesystem::path scratch_;
};

TEST_F(MarkupReaderTest, AReaderIsMadeByTheFactoryWithItsArgumentsAndDefaults) {
  const uint32_t factory = ui::MallocThunk(8);
  core::GuestRef<ui::ElementSmallObject>(factory) = {ui::g_element_reader_factory_table.address(), 0};
  const uint32_t reader = ui::ElementCallSlot<uint32_t>(factory, ui::kReaderFactorySlotCreateA, 0x1234u, Guest("menu"), 0x5678u);
  ASSERT_NE(reader, 0u);
  const ui::MarkupReader& r = core::GuestRef<ui::MarkupReader>(reader);
  EXPECT_EQ(r.class_table, ui::g_markup_reader_table.address());
  EXPECT_EQ(r.context, 0x1234u);
  EXPECT_EQ(r.element_list, 0x5678u);
  EXPECT_EQ(r.version, ui::kMarkupVersionDefault);
  EXPECT_EQ(r.marked_child, 0u);
  EXPECT_EQ(r.unresolved_count, 0u);
  EXPECT_EQ(ui::ElementNarrowStringText(reader + uint32_t(offsetof(ui::MarkupReader, name))), "menu");
  EXPECT_EQ(r.document.node_count, 1u);
  EXPECT_NE(r.document.name_map.head, 0u);
  // Destroys the reader without freeing it, so the reference r can still be read below. The class
  // table steps back to the serializer's, as a base class destructor leaves it, and the document's
  // storage addresses are 0.
  ui::MarkupReaderDtor(reader);
  EXPECT_EQ(r.class_table, ui::g_element_serializer_table.address());
  EXPECT_EQ(r.document.nodes.first, 0u);
  EXPECT_EQ(r.document.name_map.head, 0u);
  // Frees the memory that the plain destructor left.
  orvix::console::GuestOperatorDelete(reader);
}

TEST_F(MarkupReaderTest, EverySamplePageLoadsAndEveryDamagedOneIsRefusedWithItsMessage) {
  size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MarkupFiles().folder)) {
    if (entry.path().extension() != ".xml") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++pages;
    // The file's name decides what is expected. One reader loads them all, so a damaged page after
    // a good one must also drop the good one's nodes.
    if (name.rfind("damaged_", 0) == 0) {
      EXPECT_EQ(Load(name), 0u);
      EXPECT_FALSE(ReaderError().empty());
      EXPECT_EQ(RD().node_count, 1u);
      EXPECT_EQ(ui::MarkupNodeAt(doc_of_reader_, 0)->first_child, 0u);
    } else {
      ASSERT_EQ(Load(name), 1u);
      // The walk visits every node but the root, hence one less than the count.
      EXPECT_EQ(MarkupCursorWalk(doc_of_reader_), RD().node_count - 1);
    }
  }
  // Keeps a wrong or empty folder from passing with nothing loaded.
  EXPECT_GE(pages, 20u);
  EXPECT_EQ(Load("damaged_too_deep.xml"), 0u);
  EXPECT_EQ(ReaderError(), ui::kMarkupErrTooDeep);
  EXPECT_EQ(Load("damaged_end_tag_first.xml"), 0u);
  EXPECT_EQ(ReaderError(), ui::kMarkupErrNoElement) << "the parse writes no message of its own";
}

TEST_F(MarkupReaderTest, AMissingFileClearsTheDocumentAndReleasesItsFileReader) {
  // Loads a good page first, so that the missing file has something to clear.
  ASSERT_EQ(Load("page_basic.xml"), 1u);
  EXPECT_EQ(Load("no_such_page.xml"), 0u);
  ExpectRefused(ui::kMarkupErrNoFile);
  *ui::g_element_global_slot_b = 0;
  EXPECT_EQ(Load("page_basic.xml"), 0u) << "without a service object";
  ExpectRefused(ui::kMarkupErrNoFile);
}

TEST_F(MarkupReaderTest, FilesAreRefusedWhenEmptyPastTheLimitOrReadShort) {
  ScratchFile("empty.xml", "");
  // An empty file opens, so it is refused for having no element and not as a missing file.
  EXPECT_EQ(Load("empty.xml"), 0u);
  ExpectRefused(ui::kMarkupErrNoElement);

  // The tags take 3 + 4 = 7 bytes and spaces fill the rest, so the file has exactly the limit and
  // one more space puts it over.
  const std::string at_limit = "<r>" + std::string(ui::kMarkupFileSizeLimit - 7, ' ') + "</r>";
  ScratchFile("at_limit.xml", at_limit);
  EXPECT_EQ(Load("at_limit.xml"), 1u) << "a file of exactly the limit";
  ScratchFile("over_limit.xml", at_limit + " ");
  EXPECT_EQ(Load("over_limit.xml"), 0u);
  ExpectRefused(ui::kMarkupErrFileTooLarge);

  ScratchFile("small.xml", "<Page/>");
  MarkupFiles().reported_size = 0xFFFFFFFF;  // size + 1 would wrap to an empty buffer
  EXPECT_EQ(Load("small.xml"), 0u);
  ExpectRefused(ui::kMarkupErrFileTooLarge);
  // Later loads must see true sizes again, or they would be refused as too large before their
  // read.
  MarkupFiles().reported_size.reset();

  // These are 27 bytes: the loader is told 27 and can read just 13.
  ScratchFile("shrinking.xml", "<Page><Item/><Item/></Page>");
  MarkupFiles().shrink_after_size = true;
  EXPECT_EQ(Load("shrinking.xml"), 0u);
  ExpectRefused(ui::kMarkupErrShortRead);
}

}  // namespace
}  // namespace tarn::test
