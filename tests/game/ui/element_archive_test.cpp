// The element archive reader and its value stream over archives that tools/ui_archive writes, held
// in memory behind the element system's service object: the header cases, node, keyframe record,
// handler list, named object and action records, the box part, the element with its records, the
// text link, the control (check box and radio button too) and the list box, nodes whose children
// load whole, and archives that are cut short, count past their bytes,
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
#include "game/ui/element_draw_state.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_named_file.h"
#include "game/ui/element_node.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_root.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_value_stream.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/element_archive_input.h"
#include "tests/support/element_tree.h"
#include "tools/ui_archive/ui_archive_writer.h"

namespace tarn::test {

// Builds archives in host memory, has the element system's reader load them into guest objects,
// and compares the fields that come out. The guest functions named here go to ArchiveWorld as
// addresses, so the reader's file calls end in the state behind ArchiveFile() and not on a disk. A
// typical test writes a body, calls Open, makes an object, passes the reader to the object's
// accept slot, then looks at the fields and at Failed, Closed and Remaining. ArchiveFile() is one
// state shared by the tests, so SetUp resets it before a reader exists and TearDown counts live
// file readers only once the reader is gone.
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

// Owns one reader with its context document and service world. Derived fixtures must run this
// SetUp first, because the reader and the lookups the tests do need the world in place.
class ElementArchiveTest : public ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be asked for here before building on a tree that was not set up.
    if (HasFatalFailure()) return;
    ArchiveStaticInit();
    // Drops the bytes, the shortened reads, the absent-file flag and the reader count that an
    // earlier test may have left in the shared state.
    ArchiveFile() = ArchiveMemory{};
    world_ = std::make_unique<ArchiveWorld>(ArchiveRoutines{
        TARN_GUEST_ADDRESS(TestArchiveFileDelete), TARN_GUEST_ADDRESS(TestArchiveFileOpen),
        TARN_GUEST_ADDRESS(TestArchiveFileClose), TARN_GUEST_ADDRESS(TestArchiveFileRead),
        TARN_GUEST_ADDRESS(TestArchiveFileSize), TARN_GUEST_ADDRESS(TestArchiveCreateFile),
        TARN_GUEST_ADDRESS(TestArchiveServiceDelete), TARN_GUEST_ADDRESS(TestArchiveFactoryCreate)});
    context_ = orvix::console::GuestMalloc(sizeof(ui::ElementDocument));
    // The document is not constructed, only zeroed, so the one field that cannot start at 0 is set
    // next: the name string needs its in-place capacity before text is assigned to it. "menu" is
    // the name that stored names of length 0 are later expected to take.
    orvix::console::GuestMemset(context_, 0, sizeof(ui::ElementDocument));
    GuestRef<ui::ElementDocument>(context_).name.capacity = ui::kNarrowStringInPlaceCapacity;
    ui::ElementNarrowStringAssign(context_ + uint32_t(offsetof(ui::ElementDocument, name)), "menu");
    reader_ = ui::ElementArchiveReaderCreate(context_, world_->Text("ui/"));
    ASSERT_NE(reader_, 0u);
  }
  void TearDown() override {
    // The reader goes first: many tests leave their archive open, and its file reader is given
    // back only when the archive reader is destroyed. Counting live readers before this would
    // report those as leaks. The world follows last, since the reader works through its service
    // object.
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
    // The header is written apart from the body so that a test can vary either alone. The loops
    // call this again without closing an accepted archive, so the count in TearDown also covers
    // opening over an archive that is still open.
    ArchiveBytes a;
    WriteHeader(a, header);
    ArchiveFile().bytes = a.bytes();
    ArchiveFile().bytes.insert(ArchiveFile().bytes.end(), body.bytes().begin(), body.bytes().end());
    return ui::ElementArchiveOpen(reader_, world_->String("page.arc"));
  }
  bool Failed() const { return ui::ElementArchiveFailed(reader_); }
  // Reads the reader's stream field, which is 0 when no archive is open. A refused header and a
  // failed record both have to end in this state.
  bool Closed() const { return GuestRef<ui::ElementArchiveReader>(reader_).stream == 0u; }
  // Needs an open archive, because a closed reader would pass stream 0 on. A result of 0 after a
  // load shows that the records took exactly the bytes written for them, with nothing skipped at
  // the end.
  uint32_t Remaining() const { return ui::ElementArchiveValueStreamRemaining(GuestRef<ui::ElementArchiveReader>(reader_).stream); }

  std::unique_ptr<ArchiveWorld> world_;
  // Guest addresses, with 0 for not made. TearDown checks reader_ for 0 because SetUp can stop at
  // its last assertion.
  uint32_t context_ = 0, reader_ = 0;
};

TEST_F(ElementArchiveTest, HeaderCases) {
  struct Case {
    const char* what;
    ArchiveHeaderDesc header;
    uint8_t accepted;
  };
  // Of the mark only the top byte counts: 0xAB123456 passes and 0xAC000000 does not. Versions 5
  // and 7 are both refused, so a newer version is no more welcome than an older one. The magic
  // with a zero byte inside is given its length of 5, since the string would otherwise end after
  // three letters.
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
    // The body is empty, so acceptance rests on the header alone and opening must not try to read
    // a first record.
    EXPECT_EQ(Open({}, c.header), c.accepted) << c.what;
    EXPECT_EQ(Closed(), c.accepted == 0) << c.what << ": a refused header closes the archive";
    EXPECT_EQ(ArchiveFile().opened, "ui/page.arc") << "the folder goes in front of the name";
    // Also runs for the five refused headers, where the archive is closed already, so closing
    // twice has to be harmless.
    ui::ElementArchiveClose(reader_);
  }
}

TEST_F(ElementArchiveTest, HeaderStopsAtTheFirstMismatch) {
  // A wrong mark: the version is not read. Over a file too short for the version that shows as a
  // refusal without a failed read.
  ArchiveBytes a;
  // Written by hand to stop after nine bytes: five letters and a four-byte mark whose top byte is
  // 0x12. Were the version read in spite of the wrong mark, that read would run past the end and
  // Failed would turn true.
  a.Raw("ELARC");
  a.Word(0x12000000);
  ArchiveFile().bytes = a.bytes();
  EXPECT_EQ(ui::ElementArchiveOpen(reader_, world_->String("x")), 0);
  EXPECT_FALSE(Failed()) << "a mismatch is no failed read";
  // A cut header is refused too.
  ArchiveFile().bytes.resize(7);
  // Seven bytes hold the five letters and only two of the mark's four, so this refusal comes from
  // a read that runs out and not from a comparison.
  EXPECT_EQ(ui::ElementArchiveOpen(reader_, world_->String("x")), 0);
  ArchiveFile().exists = false;
  EXPECT_EQ(ui::ElementArchiveOpen(reader_, world_->String("x")), 0) << "a missing file";
}

TEST_F(ElementArchiveTest, ValueStreamReadsMostSignificantByteFirst) {
  ArchiveBytes body;
  // Seven bytes feed the reads in turn: 00 00 01 02 as a 32-bit value is 1 * 256 + 2 = 258, AB CD
  // is the 16-bit value, and 7F is the single byte.
  for (uint8_t b : {0x00, 0x00, 0x01, 0x02, 0xAB, 0xCD, 0x7F}) body.Byte(b);
  ASSERT_EQ(Open(body), 1);
  const uint32_t stream = GuestRef<ui::ElementArchiveReader>(reader_).stream;
  const uint32_t out = orvix::console::GuestMalloc(8);
  // All bits are set beforehand so that the two leading zero bytes must really be written. If they
  // were left out, the result would not be 258.
  GuestRef<be<uint32_t>>(out) = 0xFFFFFFFF;
  // The read returns the stream it was given, and the value goes to the guest address in the
  // second argument.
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
  // No bytes are left and four are asked for. The marker value written just before shows that a
  // failed read does not store a partial or zero result, so a caller has to check the stream and
  // not the destination.
  ui::ElementArchiveValueStreamRead32(stream, out);
  EXPECT_TRUE(ui::ElementArchiveValueStreamFailed(stream));
  EXPECT_EQ(GuestRef<be<uint32_t>>(out).get(), 0x11111111u);
  orvix::console::GuestFree(out);
}

TEST_F(ElementArchiveTest, NoStreamWithoutRoomAndNoArchiveEither) {
  // The name is made while the guest heap still has room, as it is needed after the heap has been
  // emptied.
  const uint32_t name = world_->String("x");
  // Take every block the runtime heap has, largest first.
  std::vector<uint32_t> taken;
  // Takes blocks of 64 MiB until none is left, then halves the size and repeats down to 8 bytes.
  // Going on to the small sizes matters, because a stream or file reader is a small object that
  // would still fit into a gap left by the large blocks.
  for (uint32_t size = 1u << 26; size >= 8; size /= 2) {
    for (uint32_t b = orvix::console::GuestMalloc(size); b != 0; b = orvix::console::GuestMalloc(size)) taken.push_back(b);
  }
  // With no memory the result is 0, and the caller has to test for it before using the stream.
  EXPECT_EQ(ui::ElementValueCreate(), 0u);
  ArchiveBytes a;
  WriteHeader(a, {});
  ArchiveFile().bytes = a.bytes();
  EXPECT_EQ(ui::ElementArchiveOpen(reader_, name), 0) << "the file reader itself cannot be had";
  // Everything is given back before the second half, which needs room for a stream, and before
  // TearDown.
  for (uint32_t b : taken) orvix::console::GuestFree(b);
  const uint32_t stream = ui::ElementValueCreate();
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(GuestRef<ui::ElementArchiveValueStream>(stream).class_table.get(), ui::g_element_archive_value_stream_table.address());
  // A new stream has its class table but no source yet. Here it is destroyed in that state, so the
  // destructor must cope with a source of 0.
  EXPECT_EQ(GuestRef<ui::ElementArchiveValueStream>(stream).source.get(), 0u);
  ui::ElementArchiveValueStreamDeletingDtor(stream, 1);
}

TEST_F(ElementArchiveTest, AShortReadFailsTheStreamForGood) {
  ArchiveBytes body;
  WriteNode(body, {.id = 1, .rate = 10, .steps = 1});
  ArchiveFile().short_by = 0;
  ASSERT_EQ(Open(body), 1);
  // Set only after Open, since the header is read through the same file and would be refused
  // otherwise. The bytes are all there; it is the delivered count that falls one short.
  ArchiveFile().short_by = 1;  // the file now delivers less than asked
  const uint32_t node = ui::MallocThunk(sizeof(ui::ElementNode));
  ui::ElementNodeCtor(node);
  ui::ElementArchiveReadNode(reader_, node);
  EXPECT_TRUE(Failed());
  EXPECT_TRUE(Closed()) << "the reading stops and the archive is closed";
  // The node keeps the step length its constructor gave it: a failed read must not lead to a
  // period worked out from a rate that never arrived.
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
  // The period is 1000 divided by the rate and cut towards 0: 1000 / 50 = 20, 1000 / 3 = 333, 1000
  // / -4 = -250. The scalar is steps times the cut period times the frame duration, so rate 3 with
  // two steps gives 666 and not 667. A rate of 0 has to be refused before the division. The huge
  // child count comes with no bytes behind it at all.
  const Case cases[] = {
      {"rate 50, four steps", {.id = 9, .rate = 50, .steps = 4}, false, 20, 80 * ui::kElementFrameDuration},
      {"a rate that does not divide", {.id = 1, .rate = 3, .steps = 2}, false, 333, 666 * ui::kElementFrameDuration},
      {"a negative rate", {.id = 1, .rate = -4, .steps = 1}, false, -250, -250 * ui::kElementFrameDuration},
      {"a rate of 0", {.id = 1, .rate = 0, .steps = 1}, true, 0, 0},
      {"a child count past the bytes left", {.id = 1, .rate = 1, .children = 0x3FFFFFFF}, true, 0, 0},
      {"a child of a kind that makes no element", {.id = 1, .rate = 1, .children = 1}, true, 0, 0},
  };
  for (const Case& c : cases) {
    ArchiveBytes body;
    WriteNode(body, c.node);
    // Only the case with one child gets a kind code after the node, so that the refusal comes from
    // the kind and not from running out of bytes.
    if (c.node.children == 1) body.Word(ui::kElementKindNone);
    ASSERT_EQ(Open(body), 1) << c.what;
    const uint32_t node = ui::MallocThunk(sizeof(ui::ElementNode));
    ui::ElementNodeCtor(node);
    // Goes through the node's class table, so the accept entry is tested along with the reading of
    // the node that it leads to.
    ui::ElementCallSlot(node, ui::kClassSlotAccept, reader_);
    EXPECT_EQ(Failed(), c.refused) << c.what;
    if (!c.refused) {
      EXPECT_EQ(GuestRef<ui::ElementNode>(node).name_id.get(), c.node.id) << c.what;
      EXPECT_EQ(GuestRef<ui::ElementNode>(node).step_length.get(), c.period) << c.what;
      EXPECT_FLOAT_EQ(GuestRef<ui::ElementNode>(node).clock.get(), c.scalar) << c.what;
    } else {
      EXPECT_TRUE(Closed()) << c.what;
    }
    // Runs for refused nodes as well: a node whose reading stopped part way must still be fit to
    // destroy.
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
  // The upper 16 bits start all set and the lower ones hold a pattern. The result is (0x1ABC &
  // 0xFFF) << 20 = 0xABC00000, plus (0x13 & 0xF) << 16 = 0x00030000, plus the kept 0x5A5A. Or-ing
  // the keys in without clearing the old bits first would leave 0xFFFF on top.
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
  // The vector holds guest addresses of four bytes each, with begin and end as plain addresses, so
  // the difference is divided by 4 to get the count.
  ASSERT_EQ((list.end - list.begin) / 4, 2u);
  const uint32_t first = GuestRef<be<uint32_t>>(list.begin);
  EXPECT_EQ(GuestRef<ui::ElementPartRect>(first).rect.left, -5);
  EXPECT_EQ(GuestRef<ui::ElementPartRect>(first).rect.bottom, 8);
  EXPECT_EQ(Remaining(), 0u);
  // Slot 0 is the deleting destructor and the argument 1 asks it to free the memory too.
  ui::ElementCallSlot(record, 0, 1u);
}

TEST_F(ElementArchiveTest, HostileKeyframeRecordsAreRefused) {
  struct Case {
    const char* what;
    uint32_t count;
    uint32_t kind;
    bool cut;
  };
  // The count 0x40000000 is picked for its size in bytes: times 4 it is 2^32, which wraps to 0 in
  // 32 bits, so a limit check based on that product would let it pass. Kind 77 is followed by a
  // complete part, leaving the kind as the only reason to refuse. The cut entry has one word where
  // a colour and four edges belong.
  const Case cases[] = {
      {"a count past the bytes left", 0x40000000, kArchiveEntryKind, false},
      {"a kind code that makes nothing", 1, 77, false},
      {"an entry cut short", 1, kArchiveEntryKind, true},
  };
  for (const Case& c : cases) {
    ArchiveBytes body;
    // The key, the sub-key and the record's own part are complete in each case, so the reading
    // gets as far as the entry count before anything is wrong.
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
    // A record's entry comes last in it, so nesting is just one record written after another: each
    // but the innermost ends with a count of 1 and the kind of the next. The innermost ends with a
    // count of 0 and no kind. With depth 2 that gives record 0, count 1, kind, record 1, count 0.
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
    // Checked for the refused depth too. A refusal that returned without leaving its levels would
    // make the next archive on the same reader hit the limit early.
    EXPECT_EQ(GuestRef<ui::ElementArchiveReader>(reader_).depth.get(), 0u) << "every level is left again";
    ui::ElementCallSlot(record, 0, 1u);
  }
}

TEST_F(ElementArchiveTest, HandlerListsTakeTheirEntriesInListOrder) {
  ArchiveBytes body;
  ArchiveObjectListsDesc l;
  // The first and last of the twelve lists are filled and those between are empty, so a list that
  // is skipped or read twice would shift the last entry to the wrong place.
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
  // The arguments are the position and then the list: (1, 0) is the second entry of list 0, colour
  // 0xB, and (0, 11) is the first entry of list 11, colour 0xC.
  EXPECT_EQ(GuestRef<ui::ElementPart>(ui::ElementObjectListsAt(lists, 1, 0)).colour.get(), 0xBu);
  EXPECT_EQ(GuestRef<ui::ElementPart>(ui::ElementObjectListsAt(lists, 0, 11)).colour.get(), 0xCu);
  // The lists object is counted by references, so it is given up by a release and not through its
  // destructor slot.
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
      // Writes the same fields by hand, kind, length, letters and the flag for a value, to get a
      // zero byte inside the name. The stored length is 5 while the name that results is the two
      // letters "ab".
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
      // The kind is an index into the object registry, which is why a kind outside 0 to 2 has to
      // be refused before the lookup.
      EXPECT_EQ(GuestRef<ui::ElementNamed>(named).handler.get(),
                ui::ElementObjectRegistryAt(*ui::g_element_object_registry, c.named.kind)) << c.what;
    }
    ui::ElementCallSlot(named, 0, 1u);
  }
}

TEST_F(ElementArchiveTest, NameLengthsPastTheBytesLeftAreRefused) {
  // Five letters follow, so 6 is the smallest length that is too long. 0xFFFFFFFF is the one to
  // which adding 1 for an end byte gives 0 in 32 bits.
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
  // A single part of the text element's kind is an offset part, whose record is not this reader's.
  ArchiveBytes body;
  body.Word(3);
  body.Bool(false);
  body.Word(0);
  body.Bool(true);
  body.Word(0);
  ASSERT_EQ(Open(body), 1);
  const uint32_t element = ui::ElementCreateByKind(0, 0);
  ui::ElementCallSlot(element, ui::kClassSlotAccept, reader_);
  EXPECT_TRUE(Failed());
  // The id was read before the part that stopped the reading and it stays in the element: a
  // refusal does not undo fields already filled, so callers must go by Failed and not by the
  // contents.
  EXPECT_EQ(GuestRef<ui::ElementChildLink>(element).name_id.get(), 3u);
  ui::ElementCallSlot(element, 0, 1u);
}

// An element of kinds 0 to 4: its target reads a text link record.
ArchiveElementDesc Linked(uint32_t id, const ArchiveTextLinkDesc& link = {}) {
  // The link record goes into the element's separate target bytes, which WriteElement puts behind
  // the element's own fields, where the target reads them.
  ArchiveElementDesc e{.id = id};
  WriteTextLink(e.target, link);
  return e;
}

std::u16string WideText(uint32_t string) {
  const ui::ElementWideString& s = GuestRef<ui::ElementWideString>(string);
  // A short text lies in the string object itself, starting at its own address. Once the capacity
  // exceeds the in-place size, that same room holds the address of the text instead, so the
  // capacity must be checked before anything is read there.
  const uint32_t at = s.capacity > ui::kWideStringInPlaceCapacity ? uint32_t(s.text) : string;
  std::u16string out;
  for (uint32_t i = 0; i < s.length; ++i) out.push_back(char16_t(GuestRef<be<uint16_t>>(at + 2 * i).get()));
  return out;
}

TEST_F(ElementArchiveTest, TextLinkRecords) {
  struct Case {
    const char* what;
    ArchiveTextLinkDesc link;
    uint32_t target;
    std::string named;
  };
  constexpr uint32_t kUntouched = 0xBEEF0;
  // The three cases tell apart two outcomes of the target: with no id stored the old value stays,
  // shown by the marker, while an id that the page does not hold is looked up and gives 0. The
  // long text forces the string out of its in-place room, the path that the short text does not
  // take.
  const Case cases[] = {
      {"a text alone", {.text = u"Play \u00e9"}, kUntouched, ""},
      {"a long text and a named reference", {.text = u"A text longer than the string's own room", .named = ArchiveNamedDesc{.kind = 2, .name = "menu.list"}},
       kUntouched, "menu.list"},
      {"a target id the page does not hold", {.target_id = 0x1234}, 0, ""},
  };
  for (const Case& c : cases) {
    ArchiveBytes body;
    WriteElement(body, Linked(8, c.link));
    ASSERT_EQ(Open(body), 1) << c.what;
    const uint32_t element = ui::ElementCreateByKind(0, 0);
    const uint32_t link = GuestRef<ui::ElementChildLink>(element).target;
    // The marker has to be in place before the reading, or an untouched field could not be told
    // from one that was set to 0.
    GuestRef<ui::ElementTextBehavior>(link).default_value = kUntouched;
    ui::ElementCallSlot(element, ui::kClassSlotAccept, reader_);
    EXPECT_FALSE(Failed()) << c.what;
    EXPECT_EQ(Remaining(), 0u) << c.what;
    const ui::ElementTextBehavior& t = GuestRef<ui::ElementTextBehavior>(link);
    EXPECT_EQ(WideText(link + uint32_t(offsetof(ui::ElementTextBehavior, default_text))), c.link.text) << c.what;
    EXPECT_EQ(t.default_value.get(), c.target) << c.what;
    if (!c.named.empty()) {
      EXPECT_EQ(ui::ElementNarrowStringText(t.named.name + uint32_t(offsetof(ui::ElementNameHolder, text))), c.named) << c.what;
    }
    ui::ElementCallSlot(element, 0, 1u);
  }
  // A text length past the bytes left.
  ArchiveBytes body;
  WriteElement(body, {.id = 8});
  // The length counts characters of two bytes, so 0x80000000 of them make 2^32 bytes, which is 0
  // in 32 bits. The limit has to hold for the count itself and not for a wrapped byte size.
  body.Word(0x80000000);
  ASSERT_EQ(Open(body), 1);
  const uint32_t element = ui::ElementCreateByKind(0, 0);
  ui::ElementCallSlot(element, ui::kClassSlotAccept, reader_);
  EXPECT_TRUE(Failed());
  EXPECT_TRUE(Closed());
  ui::ElementCallSlot(element, 0, 1u);
}

TEST_F(ElementArchiveTest, BoxPartReadsItsRectanglePartThenItsOwnValues) {
  ArchiveBytes body;
  // The values all differ and two edges are negative, so swapped fields or a lost sign would show
  // in the comparisons.
  WritePartKind6(body, {.rect = {0x10203040, -1, 2, -3, 4}, .angle = 1.5f, .outline_width = 7, .fill_colour = 0xAABBCCDD});
  ASSERT_EQ(Open(body), 1);
  const uint32_t part = ui::ElementPartCreateByKind(6);
  ASSERT_NE(part, 0u);
  ui::ElementCallSlot(part, ui::kClassSlotAccept, reader_);
  EXPECT_FALSE(Failed());
  const ui::ElementBoxPart& p = GuestRef<ui::ElementBoxPart>(part);
  EXPECT_EQ(p.colour.get(), 0x10203040u);
  EXPECT_EQ(p.rect.left, -1);
  EXPECT_EQ(p.rect.bottom, 4);
  EXPECT_FLOAT_EQ(p.angle.get(), 1.5f);
  EXPECT_EQ(p.outline_width, 7);
  EXPECT_EQ(p.fill_colour.get(), 0xAABBCCDDu);
  EXPECT_EQ(Remaining(), 0u);
  ui::ElementCallSlot(part, 0, 1u);
}

TEST_F(ElementArchiveTest, ControlRecords) {
  struct Case {
    const char* what;
    ArchiveControlDesc control;
    bool refused;
    uint32_t links[4];
    bool preferred;
    uint32_t handlers;
  };
  constexpr uint32_t kUntouched = 0xDEAD;
  // A single entry in list 3 marks this handler, so the stack's first handler can be recognised
  // later by its content.
  ArchiveObjectListsDesc one;
  one.lists[3] = {{kArchiveEntryKind, {0x33, 0, 0, 0, 0}}};
  // Each neighbour has its own flag in the archive, and one that is not stored leaves the field as
  // it was. Only a preferred value of exactly 1 sets the bit. The second of the two handlers has
  // no entries and still counts as a handler.
  const Case cases[] = {
      {"no neighbours stored", {.element = Linked(5)}, false, {kUntouched, kUntouched, kUntouched, kUntouched}, false, 0},
      {"the first and third neighbours, preferred",
       {.element = Linked(5), .neighbours = {11, std::nullopt, 33, std::nullopt}, .preferred = 1},
       false, {11, kUntouched, 33, kUntouched}, true, 0},
      {"a preferred value other than 1 clears the bit", {.element = Linked(5), .preferred = 2}, false,
       {kUntouched, kUntouched, kUntouched, kUntouched}, false, 0},
      {"two handlers", {.element = Linked(5), .handlers = {one, {}}}, false,
       {kUntouched, kUntouched, kUntouched, kUntouched}, false, 2},
      {"a handler kind that makes none", {.element = Linked(5), .handlers = {one}, .handler_kind = 2}, true, {}, false, 0},
  };
  for (const Case& c : cases) {
    ArchiveBytes body;
    WriteControl(body, c.control);
    ASSERT_EQ(Open(body), 1) << c.what;
    const uint32_t control = ui::ElementCreateByKind(0, 2);
    ASSERT_NE(control, 0u);
    for (auto& id : GuestRef<ui::ElementControl>(control).link_ids) id = kUntouched;
    // The bit is set beforehand so that the cases expecting it clear prove that reading removes
    // it, and not merely that it was never set.
    GuestRef<ui::ElementControl>(control).base.flags |= ui::kControlPreferred;
    ui::ElementCallSlot(control, ui::kClassSlotAccept, reader_);
    EXPECT_EQ(Failed(), c.refused) << c.what;
    if (!c.refused) {
      const ui::ElementControl& k = GuestRef<ui::ElementControl>(control);
      EXPECT_EQ(k.base.name_id.get(), 5u) << c.what;
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(k.link_ids[i].get(), c.links[i]) << c.what << " " << i;
      EXPECT_EQ((k.base.flags & ui::kControlPreferred) != 0, c.preferred) << c.what;
      ASSERT_EQ(ui::ElementHandlerStackCount(control), c.handlers) << c.what;
      EXPECT_EQ(Remaining(), 0u) << c.what;
      if (c.handlers != 0) {
        const uint32_t first = GuestRef<be<uint32_t>>(k.handlers.begin);
        // Making the handler gives one reference and the stack holds one. If the reader kept its
        // own, the count would be 2 and the handler would outlive the control.
        EXPECT_EQ(GuestRef<ui::ElementHandler>(first).count.get(), 1u) << "the stack's own reference alone";
        EXPECT_EQ(ui::ElementObjectListsCount(first, 3), 1u);
      }
    }
    ui::ElementCallSlot(control, 0, 1u);
  }
}

TEST_F(ElementArchiveTest, CheckBoxesAndRadioButtonsReadAsControls) {
  for (const uint32_t kind : {3u, 4u}) {
    ArchiveBytes body;
    // Only the last neighbour is stored, so three empty flags must be passed over correctly before
    // 44 can arrive in link_ids[3].
    WriteControl(body, {.element = Linked(6), .neighbours = {std::nullopt, std::nullopt, std::nullopt, 44}, .preferred = 1});
    ASSERT_EQ(Open(body), 1) << kind;
    const uint32_t control = ui::ElementCreateByKind(0, kind);
    ASSERT_NE(control, 0u);
    ui::ElementCallSlot(control, ui::kClassSlotAccept, reader_);
    EXPECT_FALSE(Failed()) << kind;
    EXPECT_EQ(Remaining(), 0u) << kind;
    EXPECT_EQ(GuestRef<ui::ElementControl>(control).link_ids[3].get(), 44u) << kind;
    EXPECT_NE(GuestRef<ui::ElementControl>(control).base.flags & ui::kControlPreferred, 0) << kind;
    ui::ElementCallSlot(control, 0, 1u);
  }
}

TEST_F(ElementArchiveTest, AnElementsRecordsGoInKeyOrder) {
  // A framework target of the rectangle parts' kind.
  const uint32_t target = ui::MallocThunk(sizeof(ui::ElementBasicTarget));
  ASSERT_NE(target, 0u);
  // The block comes straight from the allocator and no constructor runs for the whole target, so
  // the table, the current part, the part's origin and the kind are filled in by hand. The current
  // part points at the part inside the same block. All of this has to be done before ElementCtor
  // takes the target.
  ui::ElementBasicTarget& t = GuestRef<ui::ElementBasicTarget>(target);
  t.class_table = ui::g_element_basic_target_table.address();
  t.current_part = target + uint32_t(offsetof(ui::ElementBasicTarget, part));
  ui::ElementPartOriginCtor(target + uint32_t(offsetof(ui::ElementBasicTarget, part)));
  t.kind = kArchiveEntryKind;
  const uint32_t element = ui::MallocThunk(sizeof(ui::ElementChildLink));
  ui::ElementCtor(element, target);
  ArchiveElementDesc e{.id = 4};
  // Stored as 30, 10, 20, an order that is neither rising nor falling, so keeping the archive's
  // order or merely reversing it would both be noticed.
  for (const uint32_t key : {30u, 10u, 20u}) e.records.push_back({.key = key, .part = {key, 0, 0, 0, 0}});
  ArchiveBytes body;
  WriteElement(body, e);
  ASSERT_EQ(Open(body), 1);
  ui::ElementCallSlot(element, ui::kClassSlotAccept, reader_);
  EXPECT_FALSE(Failed());
  EXPECT_EQ(Remaining(), 0u);
  const uint32_t list = GuestRef<ui::ElementChildLink>(element).entries;
  ASSERT_NE(list, 0u);
  const ui::ElementPtrVector& v = GuestRef<ui::ElementPtrVector>(list);
  ASSERT_EQ((v.end - v.begin) / 4, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t record = GuestRef<be<uint32_t>>(v.begin + 4 * i);
    // The key sits in bits 20 to 31, so the shift leaves it alone: the sorted records give 10, 20
    // and 30 for i = 0, 1 and 2.
    EXPECT_EQ(GuestRef<ui::ElementChildEntry>(record).key_word >> 20, 10u * (i + 1)) << i;
  }
  ui::ElementCallSlot(element, 0, 1u);
}

TEST_F(ElementArchiveTest, HandlerCountsPastTheBytesLeftAreRefused) {
  ArchiveBytes body;
  WriteElement(body, Linked(1));
  // Five empty flags stand for the four neighbours and the preferred value. The handler count
  // comes right after them, and 0x40000000 entries of four bytes would again wrap to 0 in 32 bits.
  for (int i = 0; i < 5; ++i) body.Bool(false);
  body.Word(0x40000000);
  ASSERT_EQ(Open(body), 1);
  const uint32_t control = ui::ElementCreateByKind(0, 2);
  ui::ElementCallSlot(control, ui::kClassSlotAccept, reader_);
  EXPECT_TRUE(Failed());
  EXPECT_TRUE(Closed());
  EXPECT_EQ(ui::ElementHandlerStackCount(control), 0u);
  ui::ElementCallSlot(control, 0, 1u);
}

TEST_F(ElementArchiveTest, NodeChildrenLoadWithTheirElementAndTargetRecords) {
  // A list box (a control whose target reads the layout record), then a plain control.
  ArchiveLayoutElementDesc layout{.spacing = -3, .wrap = 1, .rows = 4, .stacking = 1, .scroll_id = 77};
  layout.parts[1] = ArchiveNamedDesc{.kind = 1, .name = "menu.header"};
  // The draw mode 0x2A is 101010 in binary. Its low three bits, 010, are what the element keeps,
  // hence the 2 expected below.
  ArchiveControlDesc list{.element = {.id = 21, .hidden = true, .draw_mode = 0x2A}};
  WriteLayoutElement(list.element.target, layout);
  ArchiveBytes body;
  WriteNode(body, {.id = 2, .rate = 10, .steps = 3, .children = 2});
  // Each child's record is preceded by its kind code: 10 for the list box here and 2 for the plain
  // control after it. A child that read one byte too many or too few would make the next kind code
  // wrong.
  body.Word(10);
  WriteControl(body, list);
  body.Word(2);
  WriteControl(body, {.element = Linked(22), .neighbours = {21}});
  ASSERT_EQ(Open(body), 1);
  const uint32_t node = ui::MallocThunk(sizeof(ui::ElementNode));
  ui::ElementNodeCtor(node);
  ui::ElementCallSlot(node, ui::kClassSlotAccept, reader_);
  EXPECT_FALSE(Failed());
  EXPECT_EQ(Remaining(), 0u);
  const ui::ElementNode& n = GuestRef<ui::ElementNode>(node);
  // On its own this node would get 3 steps of 1000 / 10 = 100, so 300 frame durations. Loading a
  // child replaces that, which is why the scalar from the record can only be seen on nodes without
  // children.
  EXPECT_FLOAT_EQ(n.clock.get(), ui::kElementNodeDefaultClock) << "each child is followed by the default scalar";
  ASSERT_EQ((n.links.end - n.links.begin) / 4, 2u);
  const uint32_t box_element = GuestRef<be<uint32_t>>(n.links.begin);
  const uint32_t control = GuestRef<be<uint32_t>>(n.links.begin + 4);
  const ui::ElementChildLink& e = GuestRef<ui::ElementChildLink>(box_element);
  EXPECT_EQ(e.name_id.get(), 21u);
  EXPECT_EQ(e.state & ui::kElementVisible, 0) << "hidden";
  EXPECT_EQ((e.step_word >> ui::kElementDrawModeShift) & 7u, 2u) << "the draw mode's low 3 bits";
  const ui::ElementListBox& box = GuestRef<ui::ElementListBox>(e.target);
  // The stored names differ from the fields they fill: spacing becomes row_spacing, rows becomes
  // max_visible, scroll_id becomes client_word, and parts[1] becomes header_template.
  EXPECT_EQ(box.row_spacing, -3);
  EXPECT_EQ(box.max_visible, 4);
  EXPECT_NE(box.flags & ui::ElementListBoxFlags::kWrap, 0);
  EXPECT_EQ(box.stacking.get(), 1u);
  EXPECT_EQ(box.client_word.get(), 77u);
  const uint32_t header = GuestRef<ui::ElementNamed>(e.target + uint32_t(offsetof(ui::ElementListBox, header_template))).name;
  EXPECT_EQ(ui::ElementNarrowStringText(header + uint32_t(offsetof(ui::ElementNameHolder, text))), "menu.header");
  EXPECT_EQ(GuestRef<ui::ElementControl>(control).base.name_id.get(), 22u);
  EXPECT_EQ(GuestRef<ui::ElementControl>(control).link_ids[0].get(), 21u);
  // Only the node is destroyed here. The test never owns the children, whose addresses were just
  // borrowed from the node's links.
  ui::ElementNodeDeletingDtor(node, 1);
}

TEST_F(ElementArchiveTest, ARectangleElementTakesItsSinglePartIntoItsHolder) {
  // A node child of kind 11: the owner's target factory makes the rectangle holder, whose own part
  // is the element's current part; the holder itself stores nothing after the element's record.
  ArchiveBytes body;
  WriteNode(body, {.id = 4, .rate = 10, .steps = 1, .children = 1});
  body.Word(11);
  WriteElement(body, {.id = 31, .single_part = ArchivePartRectDesc{.colour = 0x11223344, .left = -5, .right = 6, .top = 7, .bottom = 8}});
  ASSERT_EQ(Open(body), 1);
  const uint32_t node = ui::MallocThunk(sizeof(ui::ElementNode));
  ui::ElementNodeCtor(node);
  ui::ElementCallSlot(node, ui::kClassSlotAccept, reader_);
  EXPECT_FALSE(Failed());
  EXPECT_EQ(Remaining(), 0u);
  const ui::ElementNode& n = GuestRef<ui::ElementNode>(node);
  ASSERT_EQ((n.links.end - n.links.begin) / 4, 1u);
  const ui::ElementChildLink& e = GuestRef<ui::ElementChildLink>(GuestRef<be<uint32_t>>(n.links.begin));
  EXPECT_EQ(e.name_id.get(), 31u);
  ASSERT_NE(e.target, 0u);
  const ui::ElementRectPartHolder& h = GuestRef<ui::ElementRectPartHolder>(e.target);
  // The class table tells which kind of target the factory made, and has to be right before the
  // fields of a rectangle holder can be trusted to mean what they are read as.
  EXPECT_EQ(h.class_table, ui::g_element_rect_part_holder_table.address());
  // The address must fall inside this same holder. That is what makes the values read into the
  // element's current part appear in h.part below.
  EXPECT_EQ(h.current_part, e.target + uint32_t(offsetof(ui::ElementRectPartHolder, part)));
  EXPECT_EQ(h.part.base.colour.get(), 0x11223344u);
  EXPECT_EQ(h.part.rect.left, -5);
  EXPECT_EQ(h.part.rect.right, 6);
  EXPECT_EQ(h.part.rect.top, 7);
  EXPECT_EQ(h.part.rect.bottom, 8);
  ui::ElementNodeDeletingDtor(node, 1);
}

TEST_F(ElementArchiveTest, AListBoxWrapsOnlyForAStoredOne) {
  // The flag is set before each reading, so 0 and 2 must both clear it and 1 must leave it set.
  // The 2 shows that the stored byte is compared with 1 and not taken as true for any value but 0.
  for (const uint8_t wrap : {0, 1, 2}) {
    ArchiveBytes body;
    WriteLayoutElement(body, {.wrap = wrap});
    ASSERT_EQ(Open(body), 1);
    const uint32_t box = ui::ElementTargetCreateByKind(0, 10);
    ASSERT_NE(box, 0u);
    GuestRef<ui::ElementListBox>(box).flags |= ui::ElementListBoxFlags::kWrap;
    ui::ElementArchiveReadLayoutElement(reader_, box);
    EXPECT_FALSE(Failed());
    EXPECT_EQ((GuestRef<ui::ElementListBox>(box).flags & ui::ElementListBoxFlags::kWrap) != 0, wrap == 1) << int(wrap);
    ui::ElementCallSlot(box, 0, 1u);
  }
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
  // Four bytes are asked for and the file has three. A short count is a normal answer at this
  // level, and it is up to the value stream above to treat it as a failure.
  EXPECT_EQ(ui::ElementNamedFileRead(named, buffer, 4), 3u) << "the file's answer passes through";
  ui::ElementNamedFileClose(named);
  EXPECT_EQ(ui::ElementNamedFileIsOpen(named), 0);
  // The wrapper goes before the file it works on. The file is then destroyed by the test through
  // slot 0, which brings the count of live file readers back to 0 for TearDown.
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
    // The factory already in the root is freed before its place is taken, or its block would be
    // lost. The new one is an object of just a class table and a 0 word; the table is reached by
    // stepping kOwnerServiceSecond whole tables into the owner service tables.
    if (root.action_factory != 0u) orvix::console::GuestFree(root.action_factory);
    const uint32_t factory = orvix::console::GuestMalloc(sizeof(ui::ElementSmallObject));
    GuestRef<ui::ElementSmallObject>(factory) = {
        ui::g_owner_service_tables.address() + ui::kOwnerServiceSecond * uint32_t(sizeof(ui::ElementClassTable)), 0};
    root.action_factory = factory;
  }
  // Twelve lists, the entries' bytes in list 0.
  static ArchiveBytes Lists(uint32_t count, const ArchiveBytes& entries) {
    // The count must match the number of actions in the entries' bytes, as nothing here checks it.
    // Eleven zero counts follow for the other lists, since the reading expects twelve.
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
  // The values differ from record to record, so a record read with another's layout would show. -3
  // checks the sign of a named value, and 200 lies above 127, so the byte must not be read as a
  // signed one.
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
  // The level in the archive ends up in the field called value, behind the flag.
  EXPECT_EQ(GuestRef<ui::ElementNamedFlags>(a[3]).value, 9);
  EXPECT_EQ(GuestRef<ui::ElementByteRecord>(a[4]).value, 200);
  ui::ElementRefRelease(lists);
}

TEST_F(ElementArchiveActionsTest, UnknownKindsAndActionsCutShortAreRefused) {
  // kActionKindCount is the first code past the known ones, the nearest value that has to be
  // refused.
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
    // A byte record has no named node, so for it the kind code is all there is. Named flags get
    // their flag as well, which leaves exactly the last value out in each cut case.
    if (c.kind != ui::kActionKindByteRecord) WriteNamed(e, {.kind = 0, .name = "menu"});
    if (c.kind == ui::kActionKindNamedFlags) e.Bool(false);
    // The lists' remaining counts are left out too: the action is the archive's last record.
    ArchiveBytes body;
    body.Word(1);
    body.Raw(std::string(e.bytes().begin(), e.bytes().end()));
    // For the unknown kind the other lists' counts follow as usual, so bytes are left to read and
    // the refusal can only come from the kind code.
    if (!c.cut) for (uint32_t k = 1; k < 12; ++k) body.Word(0);
    ASSERT_EQ(Open(body), 1);
    const uint32_t lists = ui::ElementCreateByKindB(0, 1);
    ASSERT_NE(lists, 0u);
    ui::ElementArchiveReadObjectLists(reader_, lists);
    EXPECT_TRUE(Failed());
    EXPECT_TRUE(Closed()) << "a refused archive is closed";
    // The lists must also be releasable when their only action was refused half way through.
    ui::ElementRefRelease(lists);
  }
}

}  // namespace
}  // namespace tarn::test
