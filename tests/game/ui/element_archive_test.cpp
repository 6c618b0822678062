// The element archive reader and its value stream over archives that tools/ui_archive writes, held
// in memory behind the element system's service object: the header cases, node, keyframe record,
// handler list, named object and action records, and archives that are cut short, count past their bytes,
// store kinds that make nothing, or carry a rate of 0. Every refusal closes the archive and every
// file reader made is released.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_archive_reader.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_named.h"
#include "game/ui/element_named_file.h"
#include "game/ui/element_node.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_root.h"
#include "game/ui/element_value_stream.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/element_archive_input.h"
#include "tests/support/element_tree.h"
#include "tools/ui_archive/ui_archive_writer.h"

namespace tarn::test {

TARN_GUEST_FUNCTION(TestArchiveFileDelete);
TARN_GUEST_FUNCTION(TestArchiveFileOpen);
TARN_GUEST_FUNCTION(TestArchiveFileClose);
TARN_GUEST_FUNCTION(TestArchiveFileRead);
TARN_GUEST_FUNCTION(TestArchiveFileSize);
TARN_GUEST_FUNCTION(TestArchiveCreateFile);
TARN_GUEST_FUNCTION(TestArchiveServiceDelete);
TARN_GUEST_FUNCTION(TestArchiveFactoryCreate);

namespace {

using core::GuestRef;
using namespace tools;

class ElementArchiveTest : public ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ArchiveStaticInit();
    ArchiveFile() = ArchiveMemory{};
    world_ = std::make_unique<ArchiveWorld>(ArchiveRoutines{
        TARN_GUEST_ADDRESS(TestArchiveFileDelete), TARN_GUEST_ADDRESS(TestArchiveFileOpen),
        TARN_GUEST_ADDRESS(TestArchiveFileClose), TARN_GUEST_ADDRESS(TestArchiveFileRead),
        TARN_GUEST_ADDRESS(TestArchiveFileSize), TARN_GUEST_ADDRESS(TestArchiveCreateFile),
        TARN_GUEST_ADDRESS(TestArchiveServiceDelete), TARN_GUEST_ADDRESS(TestArchiveFactoryCreate)});
    context_ = orvix::console::GuestMalloc(sizeof(ui::ElementDocument));
    orvix::console::GuestMemset(context_, 0, sizeof(ui::ElementDocument));
    GuestRef<ui::ElementDocument>(context_).name.capacity = ui::kNarrowStringInPlaceCapacity;
    ui::ElementNarrowStringAssign(context_ + uint32_t(offsetof(ui::ElementDocument, name)), "menu");
    reader_ = ui::ElementArchiveReaderCreate(context_, world_->Text("ui/"));
    ASSERT_NE(reader_, 0u);
  }
  void TearDown() override {
    if (reader_ != 0) ui::ElementArchiveReaderDeletingDtor(reader_, 1);
    EXPECT_EQ(ArchiveFile().live_files, 0) << "every file reader is released";
    ui::ElementNarrowStringRelease(context_ + uint32_t(offsetof(ui::ElementDocument, name)));
    orvix::console::GuestFree(context_);
    world_->Release();
    world_.reset();
    ElementTreeTest::TearDown();
  }
  // Opens an archive of the header and then the body's bytes.
  uint8_t Open(const ArchiveBytes& body, const ArchiveHeaderDesc& header = {}) {
    ArchiveBytes a;
    WriteHeader(a, header);
    ArchiveFile().bytes = a.bytes();
    ArchiveFile().bytes.insert(ArchiveFile().bytes.end(), body.bytes().begin(), body.bytes().end());
    return ui::ElementArchiveOpen(reader_, world_->String("page.arc"));
  }
  bool Failed() const { return ui::ElementArchiveFailed(reader_); }
  bool Closed() const { return GuestRef<ui::ElementArchiveReader>(reader_).stream == 0u; }
  uint32_t Remaining() const { return ui::ElementArchiveValueStreamRemaining(GuestRef<ui::ElementArchiveReader>(reader_).stream); }

  std::unique_ptr<ArchiveWorld> world_;
  uint32_t context_ = 0, reader_ = 0;
};

TEST_F(ElementArchiveTest, HeaderCases) {
  struct Case {
    const char* what;
    ArchiveHeaderDesc header;
    uint8_t accepted;
  };
  const Case cases[] = {
      {"the plain header", {}, 1},
      {"a mark with bits below its top byte", {.mark = 0xAB123456}, 1},
      {"a flag set", {.flag = true}, 1},
      {"another top byte", {.mark = 0xAC000000}, 0},
      {"version 5", {.version = 5}, 0},
      {"version 7", {.version = 7}, 0},
      {"one magic letter off", {.magic = "ELARX"}, 0},
      {"a magic cut by a zero byte", {.magic = std::string("ELA\0C", 5)}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open({}, c.header), c.accepted) << c.what;
    EXPECT_EQ(Closed(), c.accepted == 0) << c.what << ": a refused header closes the archive";
    EXPECT_EQ(ArchiveFile().opened, "ui/page.arc") << "the folder goes in front of the name";
    ui::ElementArchiveClose(reader_);
  }
}

TEST_F(ElementArchiveTest, HeaderStopsAtTheFirstMismatch) {
  // A wrong mark: the version is not read. Over a file too short for the version that shows as a
  // refusal without a failed read.
  ArchiveBytes a;
  a.Raw("ELARC");
  a.Word(0x12000000);
  ArchiveFile().bytes = a.bytes();
  EXPECT_EQ(ui::ElementArchiveOpen(reader_, world_->String("x")), 0);
  EXPECT_FALSE(Failed()) << "a mismatch is no failed read";
  // A cut header is refused too.
  ArchiveFile().bytes.resize(7);
  EXPECT_EQ(ui::ElementArchiveOpen(reader_, world_->String("x")), 0);
  ArchiveFile().exists = false;
  EXPECT_EQ(ui::ElementArchiveOpen(reader_, world_->String("x")), 0) << "a missing file";
}

TEST_F(ElementArchiveTest, ValueStreamReadsMostSignificantByteFirst) {
  ArchiveBytes body;
  for (uint8_t b : {0x00, 0x00, 0x01, 0x02, 0xAB, 0xCD, 0x7F}) body.Byte(b);
  ASSERT_EQ(Open(body), 1);
  const uint32_t stream = GuestRef<ui::ElementArchiveReader>(reader_).stream;
  const uint32_t out = orvix::console::GuestMalloc(8);
  GuestRef<be<uint32_t>>(out) = 0xFFFFFFFF;
  EXPECT_EQ(ui::ElementArchiveValueStreamRead32(stream, out), stream);
  EXPECT_EQ(GuestRef<be<uint32_t>>(out).get(), 258u);
  ui::ElementArchiveValueStreamReadWide(stream, out, 0);
  EXPECT_EQ(Remaining(), 3u) << "a wide run of 0 reads nothing";
  ui::ElementArchiveValueStreamRead16(stream, out);
  EXPECT_EQ(GuestRef<be<uint16_t>>(out).get(), 0xABCDu);
  ui::ElementArchiveValueStreamRead8(stream, out + 4);
  EXPECT_EQ(GuestRef<uint8_t>(out + 4), 0x7F);
  // Past the end: the stream fails for good, the destination stays as it was.
  GuestRef<be<uint32_t>>(out) = 0x11111111;
  ui::ElementArchiveValueStreamRead32(stream, out);
  EXPECT_TRUE(ui::ElementArchiveValueStreamFailed(stream));
  EXPECT_EQ(GuestRef<be<uint32_t>>(out).get(), 0x11111111u);
  orvix::console::GuestFree(out);
}

TEST_F(ElementArchiveTest, NoStreamWithoutRoomAndNoArchiveEither) {
  const uint32_t name = world_->String("x");
  // Take every block the runtime heap has, largest first.
  std::vector<uint32_t> taken;
  for (uint32_t size = 1u << 26; size >= 8; size /= 2) {
    for (uint32_t b = orvix::console::GuestMalloc(size); b != 0; b = orvix::console::GuestMalloc(size)) taken.push_back(b);
  }
  EXPECT_EQ(ui::ElementValueCreate(), 0u);
  ArchiveBytes a;
  WriteHeader(a, {});
  ArchiveFile().bytes = a.bytes();
  EXPECT_EQ(ui::ElementArchiveOpen(reader_, name), 0) << "the file reader itself cannot be had";
  for (uint32_t b : taken) orvix::console::GuestFree(b);
  const uint32_t stream = ui::ElementValueCreate();
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(GuestRef<ui::ElementArchiveValueStream>(stream).class_table.get(), ui::g_element_archive_value_stream_table.address());
  EXPECT_EQ(GuestRef<ui::ElementArchiveValueStream>(stream).source.get(), 0u);
  ui::ElementArchiveValueStreamDeletingDtor(stream, 1);
}

TEST_F(ElementArchiveTest, AShortReadFailsTheStreamForGood) {
  ArchiveBytes body;
  WriteNode(body, {.id = 1, .rate = 10, .steps = 1});
  ArchiveFile().short_by = 0;
  ASSERT_EQ(Open(body), 1);
  ArchiveFile().short_by = 1;  // the file now delivers less than asked
  const uint32_t node = ui::MallocThunk(sizeof(ui::ElementNode));
  ui::ElementNodeCtor(node);
  ui::ElementArchiveReadNode(reader_, node);
  EXPECT_TRUE(Failed());
  EXPECT_TRUE(Closed()) << "the reading stops and the archive is closed";
  EXPECT_EQ(GuestRef<ui::ElementNode>(node).step_length.get(), ui::kElementNodeDefaultStepLength);
  ui::ElementNodeDeletingDtor(node, 1);
}

TEST_F(ElementArchiveTest, NodeRecord) {
  struct Case {
    const char* what;
    ArchiveNodeDesc node;
    bool refused;
    int32_t period;
    float scalar;
  };
  const Case cases[] = {
      {"rate 50, four steps", {.id = 9, .rate = 50, .steps = 4}, false, 20, 80 * ui::kElementFrameDuration},
      {"a rate that does not divide", {.id = 1, .rate = 3, .steps = 2}, false, 333, 666 * ui::kElementFrameDuration},
      {"a negative rate", {.id = 1, .rate = -4, .steps = 1}, false, -250, -250 * ui::kElementFrameDuration},
      {"a rate of 0", {.id = 1, .rate = 0, .steps = 1}, true, 0, 0},
      {"a child count past the bytes left", {.id = 1, .rate = 1, .children = 0x3FFFFFFF}, true, 0, 0},
      {"a child whose record this reader does not read", {.id = 1, .rate = 1, .children = 1}, true, 0, 0},
  };
  for (const Case& c : cases) {
    ArchiveBytes body;
    WriteNode(body, c.node);
    if (c.node.children == 1) body.Word(0);  // kind 0, the text element, reads through the element record
    ASSERT_EQ(Open(body), 1) << c.what;
    const uint32_t node = ui::MallocThunk(sizeof(ui::ElementNode));
    ui::ElementNodeCtor(node);
    ui::ElementCallSlot(node, ui::kClassSlotAccept, reader_);
    EXPECT_EQ(Failed(), c.refused) << c.what;
    if (!c.refused) {
      EXPECT_EQ(GuestRef<ui::ElementNode>(node).name_id.get(), c.node.id) << c.what;
      EXPECT_EQ(GuestRef<ui::ElementNode>(node).step_length.get(), c.period) << c.what;
      EXPECT_FLOAT_EQ(GuestRef<ui::ElementNode>(node).clock.get(), c.scalar) << c.what;
    } else {
      EXPECT_TRUE(Closed()) << c.what;
    }
    ui::ElementNodeDeletingDtor(node, 1);
  }
}

TEST_F(ElementArchiveTest, KeyframeRecordPacksItsKeysAndReadsItsEntries) {
  ArchiveBytes body;
  ArchiveRecord16Desc r;
  r.key = 0x1ABC;  // above 0xFFF: its low 12 bits
  r.sub_key = 0x13;
  r.part = {0x80FF0000, 1, 2, 3, 4};
  r.entries = {{kArchiveEntryKind, {0x11, -5, 6, -7, 8}}, {kArchiveEntryKind, {}}};
  WriteRecord16(body, r);
  ASSERT_EQ(Open(body), 1);
  const uint32_t record = ui::ElementRecord16Create(kArchiveEntryKind);
  ASSERT_NE(record, 0u);
  GuestRef<ui::ElementChildEntry>(record).key_word = 0xFFFF5A5A;
  ui::ElementCallSlot(record, ui::kClassSlotAccept, reader_);
  EXPECT_FALSE(Failed());
  const ui::ElementChildEntry& e = GuestRef<ui::ElementChildEntry>(record);
  EXPECT_EQ(e.key_word.get(), 0xABC35A5Au) << "key in bits 20 to 31, sub-key in 16 to 19, the low 16 bits kept";
  const ui::ElementPartRect& part = GuestRef<ui::ElementPartRect>(e.drawable);
  EXPECT_EQ(part.base.colour.get(), 0x80FF0000u);
  EXPECT_EQ(part.rect.left, 1);
  EXPECT_EQ(part.rect.right, 2);
  EXPECT_EQ(part.rect.top, 3);
  EXPECT_EQ(part.rect.bottom, 4);
  ASSERT_NE(e.actions.get(), 0u);
  const ui::ElementPtrVector& list = GuestRef<ui::ElementPtrVector>(e.actions);
  ASSERT_EQ((list.end - list.begin) / 4, 2u);
  const uint32_t first = GuestRef<be<uint32_t>>(list.begin);
  EXPECT_EQ(GuestRef<ui::ElementPartRect>(first).rect.left, -5);
  EXPECT_EQ(GuestRef<ui::ElementPartRect>(first).rect.bottom, 8);
  EXPECT_EQ(Remaining(), 0u);
  ui::ElementCallSlot(record, 0, 1u);
}

TEST_F(ElementArchiveTest, HostileKeyframeRecordsAreRefused) {
  struct Case {
    const char* what;
    uint32_t count;
    uint32_t kind;
    bool cut;
  };
  const Case cases[] = {
      {"a count past the bytes left", 0x40000000, kArchiveEntryKind, false},
      {"a kind code that makes nothing", 1, 77, false},
      {"an entry cut short", 1, kArchiveEntryKind, true},
  };
  for (const Case& c : cases) {
    ArchiveBytes body;
    body.Word(1);
    body.Word(0);
    WritePartRect(body, {});
    body.Word(c.count);
    body.Word(c.kind);
    if (!c.cut) WritePartRect(body, {});
    else body.Word(0x1234);
    ASSERT_EQ(Open(body), 1) << c.what;
    const uint32_t record = ui::ElementRecord16Create(kArchiveEntryKind);
    ui::ElementCallSlot(record, ui::kClassSlotAccept, reader_);
    EXPECT_TRUE(Failed()) << c.what;
    EXPECT_TRUE(Closed()) << c.what;
    ui::ElementCallSlot(record, 0, 1u);
  }
}

TEST_F(ElementArchiveTest, RecordsNestUpToTheDepthLimit) {
  // Each record holds one record; the innermost holds none.
  const auto nested = [](uint32_t depth) {
    ArchiveBytes body;
    for (uint32_t i = 0; i < depth; ++i) {
      body.Word(i);
      body.Word(0);
      WritePartRect(body, {i, 0, 0, 0, 0});
      body.Word(i + 1 < depth ? 1 : 0);
      if (i + 1 < depth) body.Word(kArchiveRecordKind);
    }
    return body;
  };
  struct Case {
    uint32_t depth;
    bool refused;
  };
  // The outermost record is read by the test, not as a stored object, and every record's part is one
  // level below it: as many records as the limit fit.
  for (const Case c : {Case{1, false}, Case{ui::kArchiveDepthLimit, false}, Case{ui::kArchiveDepthLimit + 1, true}}) {
    ASSERT_EQ(Open(nested(c.depth)), 1) << c.depth;
    const uint32_t record = ui::ElementRecord16Create(kArchiveEntryKind);
    ui::ElementCallSlot(record, ui::kClassSlotAccept, reader_);
    EXPECT_EQ(Failed(), c.refused) << c.depth;
    EXPECT_EQ(GuestRef<ui::ElementArchiveReader>(reader_).depth.get(), 0u) << "every level is left again";
    ui::ElementCallSlot(record, 0, 1u);
  }
}

TEST_F(ElementArchiveTest, HandlerListsTakeTheirEntriesInListOrder) {
  ArchiveBytes body;
  ArchiveObjectListsDesc l;
  l.lists[0] = {{kArchiveEntryKind, {0xA, 1, 0, 0, 0}}, {kArchiveEntryKind, {0xB, 2, 0, 0, 0}}};
  l.lists[11] = {{kArchiveEntryKind, {0xC, 3, 0, 0, 0}}};
  WriteObjectLists(body, l);
  ASSERT_EQ(Open(body), 1);
  const uint32_t lists = ui::ElementCreateByKindB(0, 1);
  ASSERT_NE(lists, 0u);
  ui::ElementArchiveReadObjectLists(reader_, lists);
  EXPECT_FALSE(Failed());
  EXPECT_EQ(ui::ElementObjectListsCount(lists, 0), 2u);
  EXPECT_EQ(ui::ElementObjectListsCount(lists, 5), 0u);
  EXPECT_EQ(ui::ElementObjectListsCount(lists, 11), 1u);
  EXPECT_EQ(GuestRef<ui::ElementPart>(ui::ElementObjectListsAt(lists, 1, 0)).colour.get(), 0xBu);
  EXPECT_EQ(GuestRef<ui::ElementPart>(ui::ElementObjectListsAt(lists, 0, 11)).colour.get(), 0xCu);
  ui::ElementRefRelease(lists);
}

TEST_F(ElementArchiveTest, NamedObjects) {
  struct Case {
    const char* what;
    ArchiveNamedDesc named;
    std::string raw_name;  // written in place of the name when set (its length included)
    bool refused;
    std::string name;
    uint32_t key;
  };
  const Case cases[] = {
      {"a name and a value", {.kind = 2, .name = "menu.play", .has_value = true, .value = 42}, "", false, "menu.play", 42},
      {"length 0 takes the context's name", {.kind = 0, .name = ""}, "", false, "menu", 0},
      {"an embedded zero byte ends the name", {.kind = 1, .name = ""}, std::string("ab\0cd", 5), false, "ab", 0},
      {"a kind outside 0 to 2", {.kind = 3, .name = "x"}, "", true, "", 0},
  };
  for (const Case& c : cases) {
    ArchiveBytes body;
    if (c.raw_name.empty()) {
      WriteNamed(body, c.named);
    } else {
      body.Word(c.named.kind);
      body.Word(uint32_t(c.raw_name.size()));
      body.Raw(c.raw_name);
      body.Bool(false);
    }
    ASSERT_EQ(Open(body), 1) << c.what;
    const uint32_t named = ui::MallocThunk(sizeof(ui::ElementNamed));
    ui::ElementNamedCtor(named);
    ui::ElementCallSlot(named, ui::kClassSlotAccept, reader_);
    EXPECT_EQ(Failed(), c.refused) << c.what;
    const uint32_t holder = GuestRef<ui::ElementNamed>(named).name;
    if (!c.refused) {
      EXPECT_EQ(ui::ElementNarrowStringText(holder + uint32_t(offsetof(ui::ElementNameHolder, text))), c.name) << c.what;
      EXPECT_EQ(GuestRef<ui::ElementNameHolder>(holder).key.get(), c.key) << c.what;
      EXPECT_EQ(GuestRef<ui::ElementNamed>(named).handler.get(),
                ui::ElementObjectRegistryAt(*ui::g_element_object_registry, c.named.kind)) << c.what;
    }
    ui::ElementCallSlot(named, 0, 1u);
  }
}

TEST_F(ElementArchiveTest, NameLengthsPastTheBytesLeftAreRefused) {
  for (const uint32_t n : {0xFFFFFFFFu, 0x10000u, 6u}) {
    ArchiveBytes body;
    body.Word(0);
    body.Word(n);
    body.Raw("abcde");
    ASSERT_EQ(Open(body), 1);
    const uint32_t named = ui::MallocThunk(sizeof(ui::ElementNamed));
    ui::ElementNamedCtor(named);
    ui::ElementArchiveReadNamed(reader_, named);
    EXPECT_TRUE(Failed()) << n;
    EXPECT_TRUE(Closed()) << n;
    ui::ElementCallSlot(named, 0, 1u);
  }
}

TEST_F(ElementArchiveTest, RecordsThisReaderDoesNotReadRefuseTheArchive) {
  ASSERT_EQ(Open({}), 1);
  const uint32_t control = ui::ElementCreateByKind(0, 2);
  ui::ElementCallSlot(control, ui::kClassSlotAccept, reader_);
  EXPECT_TRUE(Failed());
  ui::ElementCallSlot(control, 0, 1u);
}

TEST_F(ElementArchiveTest, NamedFileOpensAndReadsThroughItsFile) {
  ArchiveFile().bytes = {1, 2, 3};
  const uint32_t file = TestArchiveCreateFile(*ui::g_element_global_slot_b);
  const uint32_t named = ui::MallocThunk(sizeof(ui::ElementNamedFile));
  ui::ElementNamedFileCtor(named, world_->String("a.arc"), file);
  EXPECT_EQ(ui::ElementNamedFileIsOpen(named), 0);
  EXPECT_EQ(ui::ElementNamedFileOpen(named), 1);
  EXPECT_EQ(ArchiveFile().opened, "a.arc");
  const uint32_t buffer = orvix::console::GuestMalloc(4);
  EXPECT_EQ(ui::ElementNamedFileRead(named, buffer, 4), 3u) << "the file's answer passes through";
  ui::ElementNamedFileClose(named);
  EXPECT_EQ(ui::ElementNamedFileIsOpen(named), 0);
  ui::ElementNamedFileDeletingDtor(named, 1);
  ui::ElementCallSlot(file, 0, 1u);
  orvix::console::GuestFree(buffer);
}

// The action records through the game's object factory: each kind code makes its record, which
// reads its named node and values; a code the factory does not know and an action cut short
// refuse the archive.
class ElementArchiveActionsTest : public ElementArchiveTest {
 protected:
  void SetUp() override {
    ElementArchiveTest::SetUp();
    if (HasFatalFailure()) return;
    ui::ElementRootServices& root = GuestRef<ui::ElementRootServices>(ui::ElementTreeGetRoot());
    if (root.action_factory != 0u) orvix::console::GuestFree(root.action_factory);
    const uint32_t factory = orvix::console::GuestMalloc(sizeof(ui::ElementSmallObject));
    GuestRef<ui::ElementSmallObject>(factory) = {
        ui::g_owner_service_tables.address() + ui::kOwnerServiceSecond * uint32_t(sizeof(ui::ElementClassTable)), 0};
    root.action_factory = factory;
  }
  // Twelve lists, the entries' bytes in list 0.
  static ArchiveBytes Lists(uint32_t count, const ArchiveBytes& entries) {
    ArchiveBytes body;
    body.Word(count);
    body.Raw(std::string(entries.bytes().begin(), entries.bytes().end()));
    for (uint32_t k = 1; k < 12; ++k) body.Word(0);
    return body;
  }
  static std::string Name(uint32_t action) {
    const uint32_t holder = GuestRef<ui::ElementNamedAction>(action).named.name;
    return ui::ElementNarrowStringText(holder + uint32_t(offsetof(ui::ElementNameHolder, text)));
  }
  static uint32_t Key(uint32_t action) {
    return GuestRef<ui::ElementNameHolder>(GuestRef<ui::ElementNamedAction>(action).named.name).key;
  }
};

TEST_F(ElementArchiveActionsTest, EveryKindCodeMakesAndReadsItsRecord) {
  ArchiveBytes e;
  WriteAction(e, {.kind = ui::kActionKindHide, .named = {.kind = 0, .name = "other", .has_value = true, .value = 5}});
  WriteAction(e, {.kind = ui::kActionKindShow, .named = {.kind = 0, .name = ""}});
  WriteAction(e, {.kind = ui::kActionKindNamedValue, .named = {.kind = 1, .name = "menu", .has_value = true, .value = 7},
                  .value = -3});
  WriteAction(e, {.kind = ui::kActionKindNamedFlags, .named = {.kind = 0, .name = "menu", .has_value = true, .value = 8},
                  .flag = true, .level = 9});
  WriteAction(e, {.kind = ui::kActionKindByteRecord, .named = {}, .byte = 200});
  ASSERT_EQ(Open(Lists(5, e)), 1);
  const uint32_t lists = ui::ElementCreateByKindB(0, 1);
  ASSERT_NE(lists, 0u);
  ui::ElementArchiveReadObjectLists(reader_, lists);
  EXPECT_FALSE(Failed());
  ASSERT_EQ(ui::ElementObjectListsCount(lists, 0), 5u);
  uint32_t a[5];
  for (uint32_t i = 0; i < 5; ++i) a[i] = ui::ElementObjectListsAt(lists, i, 0);
  EXPECT_EQ(Name(a[0]), "other");
  EXPECT_EQ(Key(a[0]), 5u);
  EXPECT_EQ(Name(a[1]), "menu") << "length 0 takes the context's name";
  EXPECT_EQ(Key(a[2]), 7u);
  EXPECT_EQ(GuestRef<ui::ElementNamedValue>(a[2]).value.get(), -3);
  EXPECT_EQ(GuestRef<ui::ElementNamedValue>(a[2]).named.handler.get(),
            ui::ElementObjectRegistryAt(*ui::g_element_object_registry, 1));
  EXPECT_EQ(Key(a[3]), 8u);
  EXPECT_EQ(GuestRef<ui::ElementNamedFlags>(a[3]).flag, 1);
  EXPECT_EQ(GuestRef<ui::ElementNamedFlags>(a[3]).value, 9);
  EXPECT_EQ(GuestRef<ui::ElementByteRecord>(a[4]).value, 200);
  ui::ElementRefRelease(lists);
}

TEST_F(ElementArchiveActionsTest, UnknownKindsAndActionsCutShortAreRefused) {
  struct Case { const char* what; uint32_t kind; bool cut; } cases[] = {
      {"a kind code past the actions", ui::kActionKindCount, false},
      {"a named value without its value", ui::kActionKindNamedValue, true},
      {"named flags without their level", ui::kActionKindNamedFlags, true},
      {"a byte record without its byte", ui::kActionKindByteRecord, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveBytes e;
    e.Word(c.kind);
    if (c.kind != ui::kActionKindByteRecord) WriteNamed(e, {.kind = 0, .name = "menu"});
    if (c.kind == ui::kActionKindNamedFlags) e.Bool(false);
    // The lists' remaining counts are left out too: the action is the archive's last record.
    ArchiveBytes body;
    body.Word(1);
    body.Raw(std::string(e.bytes().begin(), e.bytes().end()));
    if (!c.cut) for (uint32_t k = 1; k < 12; ++k) body.Word(0);
    ASSERT_EQ(Open(body), 1);
    const uint32_t lists = ui::ElementCreateByKindB(0, 1);
    ASSERT_NE(lists, 0u);
    ui::ElementArchiveReadObjectLists(reader_, lists);
    EXPECT_TRUE(Failed());
    EXPECT_TRUE(Closed()) << "a refused archive is closed";
    ui::ElementRefRelease(lists);
  }
}

}  // namespace
}  // namespace tarn::test
