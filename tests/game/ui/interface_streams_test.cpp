// Interface streams in both loading modes over archives written by the tool: a stream that fetches
// and reads its own copy while a document loads, the global buffer at other times, reads bounded by
// what is left, and the deferred entry requests with their copies.
#include "game/ui/interface_streams.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/core/heap.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_font.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_root.h"
#include "game/ui/natives/interface_resources.h"
#include "orvix/console/heaps.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/element_tree.h"
#include "tests/support/log_capture.h"
#include "tools/interface_document/interface_document_writer.h"
#include "tools/interface_font/interface_font_writer.h"

namespace tarn::ui {

namespace {

using orvix::be;

// Drives interface streams and deferred entry requests end to end: a test writes a small archive,
// opens it, sets or clears the owner's page_loading flag and calls the functions with guest
// addresses. The flag picks the path. With it set, a stream takes its own copy of an entry and
// keeps its own position; with it clear, opens, reads and closes go to one global buffer, and an
// entry request waits in the registry until RegistryRunPending serves it. The stream list and the
// buffer are shared, so tests that make streams also close and delete them.
class InterfaceStreamsTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // lines below would run on an environment that was not built.
    if (HasFatalFailure()) return;
    InterfaceStreamStaticInit();
    InterfaceResourceHandlersInstall();
    *g_interface_stream_list = core::U32Vector{};
  }
  // Fonts go first: their destructor is handed guest addresses, which must still be valid when it
  // runs.
  void TearDown() override {
    TearDownFonts();
    DataArchiveTest::TearDown();
  }
  // The functions under test take guest addresses, so the text is copied into a guest block. The
  // block is zeroed and one byte longer than s, which supplies the terminator: "97" takes three
  // bytes and the last stays 0.
  uint32_t Text(const std::string& s) {
    const uint32_t t = core::NewLockedZeroed(uint32_t(s.size() + 1));
    std::memcpy(&At<uint8_t>(t), s.data(), s.size());
    return t;
  }
  // Copies guest bytes into a host vector so that a comparison looks at contents, not addresses.
  // The caller must know that n bytes are readable there.
  std::vector<uint8_t> Bytes(uint32_t address, uint32_t n) {
    return std::vector<uint8_t>(&At<uint8_t>(address), &At<uint8_t>(address) + n);
  }
  // The flag lives in the owner that the tree provides, so the tree must be alive for both the
  // setting and the clearing.
  void SetLoading(test::ElementTree& tree, bool on) { tree.Owner().page_loading = on ? 1 : 0; }
  // A paged font for a request to load into; destroyed with the fixture.
  uint32_t NewFont() {
    // The constructor works on storage that is already there, so allocation and construction are
    // two steps; the address is kept for TearDownFonts.
    const uint32_t font = orvix::console::GuestMalloc(sizeof(ElementPagedFont));
    ElementPagedFontCtor(font);
    fonts_.push_back(font);
    return font;
  }
  // Reads up to the first zero byte, so a test can blank a name by clearing name[0] alone.
  std::string FontName(uint32_t font) { return At<ElementFont>(font).name; }
  void TearDownFonts() {
    for (uint32_t font : fonts_) ElementPagedFontDeletingDtor(font, 1);
    fonts_.clear();
  }
  std::vector<uint32_t> fonts_;
  // The registry's request in flight for element, or nullptr.
  const core::AcquireRequest* PendingRequestFor(uint32_t element) {
    // Goes through the whole table and tells a slot in use by its clear kFree bit, because a
    // matching element number alone does not prove that a request is in flight. The first match is
    // the answer.
    for (const core::AcquireRequest& r : reg().requests) {
      if ((r.state & core::RequestState::kFree) == 0 && r.element == element) return &r;
    }
    return nullptr;
  }
};

TEST_F(InterfaceStreamsTest, WhileLoadingAStreamFetchesItsCopyReadsItInOrderAndClosesIt) {
  tools::DataArchiveWriter w;
  std::vector<uint8_t> payload(24);
  // Each byte differs, from 0x40 to 0x57, so a read from a wrong offset shows up in the
  // comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(0x40 + i);
  const uint32_t element = w.Add(97, kInterfacePageTypeA, {}, payload);
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  SetLoading(tree, true);

  const uint32_t stream = InterfaceStreamCreate();
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(g_interface_stream_list->count, 1);
  EXPECT_EQ(InterfaceStreamOpen(stream, Text("game:\\interface\\page097")), 1u);
  // A reference into guest memory: the checks below see what each call changes, the close
  // included. It must not be used once the stream is deleted.
  const InterfaceStream& s = At<InterfaceStream>(stream);
  ASSERT_NE(s.data, 0u) << "the page type's routine gave the stream its copy";
  const uint32_t size = InterfaceStreamSize(stream);
  EXPECT_EQ(size, uint32_t(s.size));
  // Two reads of four bytes follow and then size - 8 is expected; a smaller size would make that
  // unsigned difference wrap.
  ASSERT_GE(size, 8u);

  const uint32_t out = core::NewLockedZeroed(64);
  EXPECT_EQ(InterfaceStreamRead(stream, out, 4), 4u);
  EXPECT_EQ(InterfaceStreamRead(stream, out + 4, 4), 4u);
  EXPECT_EQ(Bytes(out, 8), Bytes(s.data, 8)) << "bytes 0 to 3, then 4 to 7";
  EXPECT_EQ(s.position, 8u);
  {
    orvix::test::LogCapture log;
    // The destination holds 64 bytes, far fewer than the count asked for, so this call stays
    // inside it only because the read is cut to what is left. The capture is scoped to count this
    // call's message alone.
    EXPECT_EQ(InterfaceStreamRead(stream, out, 0x7FFFFFF0), size - 8) << "the reader's count is bounded";
    EXPECT_EQ(log.Count("cut to"), 1u);
  }
  EXPECT_EQ(s.position, size);
  EXPECT_EQ(InterfaceStreamRead(stream, out, 4), 0u) << "nothing is left";

  // Saved before the close, which sets the stream's own field to 0.
  const uint32_t data = s.data;
  InterfaceStreamClose(stream);
  EXPECT_EQ(s.data, 0u);
  EXPECT_EQ(s.id, kNoStreamId);
  EXPECT_EQ(s.position, 0u);
  EXPECT_EQ(entry(element).object, 0u) << "the registry entry was released";
  EXPECT_NE(data, 0u);

  InterfaceStreamDelete(stream, 1);
  EXPECT_EQ(g_interface_stream_list->count, 0);
  EXPECT_EQ(g_interface_stream_list->data, 0u) << "the emptied list gave its storage back";
  SetLoading(tree, false);
}

TEST_F(InterfaceStreamsTest, WhileLoadingANameWithoutAKnownIdDoesNotOpen) {
  tools::DataArchiveWriter w;
  w.Add(97, kInterfacePageTypeA, {}, std::vector<uint8_t>(8, 1));
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  SetLoading(tree, true);
  const uint32_t stream = InterfaceStreamCreate();
  // A marker value: an open that fails must leave the position as it found it.
  At<InterfaceStream>(stream).position = 5u;
  // A bare number or page name gives no id, even 97, which the archive does hold; the path in
  // front is needed. The last name does yield an id, but no entry has it, so the open fails with
  // 12345 already stored in the stream.
  const struct {
    const char* name;
    int32_t id;
  } cases[] = {{"-1", -1},
               {"none", -1},
               {"97", -1},
               {"page097", -1},
               {"game:\\interface\\page-1", -1},
               {"game:\\interface\\page12345", 12345}};
  for (const auto& c : cases) {
    EXPECT_EQ(InterfaceStreamOpen(stream, Text(c.name)), 0u) << c.name;
    EXPECT_EQ(At<InterfaceStream>(stream).id, c.id) << c.name;
    EXPECT_EQ(At<InterfaceStream>(stream).position, 5u) << c.name;
  }
  InterfaceStreamClose(stream);
  EXPECT_EQ(At<InterfaceStream>(stream).data, 0u) << "a stream that never opened closes cleared";
  InterfaceStreamDelete(stream, 1);
  SetLoading(tree, false);
}

TEST_F(InterfaceStreamsTest, OutsideALoadEveryStreamReadsTheGlobalBuffer) {
  test::ElementTree tree;
  const uint32_t stream = InterfaceStreamCreate();
  const uint32_t resource = core::NewLockedZeroed(16);
  for (uint32_t i = 0; i < 16; ++i) At<uint8_t>(resource + i) = uint8_t(i * 3);
  InterfaceStreamBuffer& b = *g_interface_stream_buffer;
  // The position starts at 7 so that the rewind by the open is visible. The size of 10 is smaller
  // than the 16-byte block, so a read that ignored it would return bytes from beyond the resource.
  b = {resource, 10u, 7u, 44};
  // Outside a load the name selects nothing: any text opens, and the effect seen is the buffer's
  // position going back to 0.
  EXPECT_EQ(InterfaceStreamOpen(stream, Text("anything")), 1u);
  EXPECT_EQ(b.position, 0u);
  EXPECT_EQ(InterfaceStreamSize(stream), 10u);
  const uint32_t out = core::NewLockedZeroed(16);
  EXPECT_EQ(InterfaceStreamRead(stream, out, 6), 6u);
  // Six of the ten bytes are gone, so a request for six gets 10 - 6 = 4.
  EXPECT_EQ(InterfaceStreamRead(stream, out + 6, 6), 4u) << "bounded by the buffer's size";
  EXPECT_EQ(Bytes(out, 10), Bytes(resource, 10));
  EXPECT_EQ(At<InterfaceStream>(stream).position, 0u) << "the stream's own position is not used";
  // The stream is the argument, but what gets cleared is the global buffer, and with it the data
  // for every other stream that would read it outside a load.
  InterfaceStreamClose(stream);
  EXPECT_EQ(b.id, kNoStreamId);
  EXPECT_EQ(b.data, 0u);
  EXPECT_EQ(b.position, 0u);
  EXPECT_EQ(InterfaceStreamRead(stream, out, 4), 0u) << "a closed buffer reads nothing";
  InterfaceStreamDelete(stream, 1);
}

TEST_F(InterfaceStreamsTest, ADeferredEntryRequestCopiesItsArgumentsAndIsServedByTheImageType) {
  tools::DataArchiveWriter w;
  const uint32_t image = w.Add(0x91, kInterfaceImageType, {}, std::vector<uint8_t>(12, 0x44));
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  const uint32_t words = core::NewLockedZeroed(12);
  for (uint32_t i = 0; i < 3; ++i) At<be<uint32_t>>(words + 4 * i) = 0x1000 + i;
  const uint32_t name = Text("145 and a long tail");  // 0x91, and more than eleven characters
  const uint32_t label = Text("label");
  const uint32_t font = NewFont();

  {
    orvix::test::LogCapture log;
    // Outside a load the call answers 0 although the request was accepted; the pending registry
    // entry is what shows that it was taken.
    EXPECT_EQ(InterfaceEntryRequestMake(font, 0x6000, name, 0x7, 3, words, label), 0u);
    EXPECT_EQ(log.Count("cut to 11"), 1u);
  }
  const core::AcquireRequest* pending = PendingRequestFor(image);
  ASSERT_NE(pending, nullptr) << "the request waits for the image's block";
  // The registry's user value carries the guest address of the request record, which is how the
  // record can be inspected before it is served.
  const uint32_t request = pending->user;
  const InterfaceEntryRequest& r = At<InterfaceEntryRequest>(request);
  EXPECT_EQ(r.requester, font);
  EXPECT_EQ(r.context, 0x6000u);
  // The explicit length of 12 makes the terminator part of the comparison: eleven characters are
  // kept and the twelfth byte must be 0.
  EXPECT_EQ(std::string(r.name, sizeof(r.name)), std::string("145 and a l\0", 12));
  EXPECT_EQ(r.flags, 0x7u);
  EXPECT_EQ(r.count, 3u);
  // The addresses must differ first, or the next comparison would set the caller's block against
  // itself and prove nothing about a copy.
  ASSERT_NE(r.words, words);
  EXPECT_EQ(Bytes(r.words, 12), Bytes(words, 12));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&At<uint8_t>(r.label))), "label");
  EXPECT_EQ(FontName(font), "label") << "the label is the requester's name at once";

  // The request has already set the name, so it is blanked here; finding "label" again after the
  // pending run can then only come from the load.
  At<ElementFont>(font).name[0] = '\0';
  core::RegistryRunPending(registry());
  EXPECT_EQ(FontName(font), "label") << "the image type's routine ran the font's load with the request";
  EXPECT_EQ(g_interface_stream_buffer->id, 0x91) << "and pointed the buffer at the resource";
}

TEST_F(InterfaceStreamsTest, ARequestWithoutWordsOrLabelAndOneForAnUnknownId) {
  tools::DataArchiveWriter w;
  const uint32_t image = w.Add(0x91, kInterfaceImageType, {}, std::vector<uint8_t>(12, 0x44));
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  // The requester takes the label as its name: it is a font.
  const uint32_t font = NewFont();
  InterfaceEntryRequestMake(font, 0, Text("145"), 0, 0, 0, 0);
  const core::AcquireRequest* pending = PendingRequestFor(image);
  ASSERT_NE(pending, nullptr);
  const InterfaceEntryRequest& r = At<InterfaceEntryRequest>(pending->user);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.words, 0u) << "a zero-length copy";
  EXPECT_EQ(r.label, 0u);
  // Serves the first request before the count is taken, so that the baseline below is not
  // disturbed by it.
  core::RegistryRunPending(registry());

  const uint32_t in_flight = reg().request_count;
  orvix::test::LogCapture log;
  // No entry has the id 999. The eight characters stand in for two words of four bytes, matching
  // the count of 2.
  InterfaceEntryRequestMake(font, 0, Text("999"), 0, 2, Text("abcdefgh"), Text("x"));
  EXPECT_EQ(log.Count("not registered"), 1u) << "nothing will serve it: it is freed at once";
  EXPECT_EQ(reg().request_count, in_flight);
}

// Ids of entries the interface types do not serve: a stream opened on one gets no copy and the
// entry is not built for it (before, its routine was handed the stream); a deferred request for a
// page is dropped and freed (before, the page's routine left it unserved and never freed).
TEST_F(InterfaceStreamsTest, IdsOfEntriesOfAnotherKindAreRefused) {
  tools::DataArchiveWriter w;
  const uint32_t blob = w.Add(0x91, test::kBlobType, {}, std::vector<uint8_t>(12, 0x44));
  const uint32_t page = w.Add(0x92, kInterfacePageTypeA, {}, std::vector<uint8_t>(12, 0x45));
  ASSERT_TRUE(Open(w));
  RegisterHandlers();
  test::ElementTree tree;
  {
    SetLoading(tree, true);
    const uint32_t stream = InterfaceStreamCreate();
    orvix::test::LogCapture log;
    // 145 is 0x91, the blob's id: the name is well formed and the entry exists, so it is the
    // entry's type that gets the stream refused.
    InterfaceStreamOpen(stream, Text("game:\\interface\\page145"));
    EXPECT_EQ(At<InterfaceStream>(stream).data, 0u);
    EXPECT_EQ(entry(blob).object, 0u) << "the blob is not built for the stream";
    EXPECT_EQ(log.Count("not acquired"), 1u);
    InterfaceStreamClose(stream);
    InterfaceStreamDelete(stream, 1);
    SetLoading(tree, false);
  }
  const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  // The texts and the font are allocated before the first heap summary, so the difference between
  // the two summaries covers only what the request itself allocates.
  const uint32_t name = Text("146"), words = Text("abcdefgh"), label = Text("x");
  const uint32_t font = NewFont();
  core::HeapSummary(summary);
  // Taken into a local because the second summary is written over the same record.
  const uint32_t with_arguments = At<core::HeapSummaryRecord>(summary).used_bytes;
  orvix::test::LogCapture log;
  InterfaceEntryRequestMake(font, 0, name, 0, 2, words, label);
  // The page is not refused when the request is made but when the pending work runs, so the log
  // and the heap are checked only after this call.
  core::RegistryRunPending(registry());
  EXPECT_EQ(log.Count("not acquired"), 1u);
  EXPECT_EQ(log.Count("not registered as an image"), 1u);
  EXPECT_EQ(reg().request_count, 0u);
  EXPECT_EQ(entry(page).object, 0u);
  core::HeapSummary(summary);
  EXPECT_EQ(At<core::HeapSummaryRecord>(summary).used_bytes, with_arguments) << "the request and its copies are freed";
}

// While loading, the request is the font's load at once; this one finds no font file (twelve bytes
// of another kind) and answers 0, its font named by the label.
TEST_F(InterfaceStreamsTest, WhileLoadingTheFontIsLoadedAtOnce) {
  tools::DataArchiveWriter w;
  w.Add(0x91, kInterfaceImageType, {}, std::vector<uint8_t>(12, 0x44));
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  SetLoading(tree, true);
  const uint32_t font = NewFont();
  EXPECT_EQ(InterfaceEntryRequestMake(font, Text("ui/"), Text("145"), 0, 0, 0, Text("big")), 0u);
  EXPECT_EQ(FontName(font), "big");
  const uint32_t nameless = NewFont();
  EXPECT_EQ(InterfaceEntryRequestMake(nameless, Text("ui/"), Text("145"), 0, 0, 0, 0), 0u);
  EXPECT_EQ(FontName(nameless), "") << "no label: nothing is done";
  SetLoading(tree, false);
  // Empties the global slot before the test ends, so that nothing in it carries over to a later
  // test.
  ElementGlobalSlotBTeardown();
  EXPECT_EQ(*g_element_global_slot_b, 0u);
}

// The names the owner's loads form open their streams: a page's path is the base text and its page
// name, a font's name is its number printed with the font number format. Each fetches its entry's
// copy, which holds the file the tool wrote from its first byte: the count word is the archive's.
TEST_F(InterfaceStreamsTest, APageAndAFontOpenTheirStreamsByTheNamesTheirLoadsForm) {
  tools::DataArchiveWriter w;
  const std::vector<uint8_t> document = tools::WriteDocument(tools::DocumentDesc{});
  const uint32_t page = w.Add(7, kInterfacePageTypeA, {}, document);
  tools::FontFileDesc f;
  // One glyph is enough: the font is not loaded in this test, and only the file's bytes are
  // compared.
  f.glyphs = {{'A', 2, 2, 0, 2, 3, 0, 0, 1, 1}};
  f.map = {{'A', 0}};
  f.pages = {{2, 2, {}}};
  const std::vector<uint8_t> font_file = tools::WriteFontFile(f);
  const uint32_t font = w.Add(12, kInterfaceImageType, {}, font_file);
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  SetLoading(tree, true);

  char page_name[32], font_name[48];
  std::snprintf(page_name, sizeof(page_name), kPageNameFormat, 7);
  std::snprintf(font_name, sizeof(font_name), kFontNumberFormat, 12);
  const struct {
    std::string name;
    uint32_t element;
    // A reference, not a copy: document and font_file must outlive the table, which they do as
    // locals of the same test.
    const std::vector<uint8_t>& bytes;
  } cases[] = {{std::string(kPagePathFormat) + page_name, page, document}, {font_name, font, font_file}};
  for (const auto& c : cases) {
    const uint32_t stream = InterfaceStreamCreate();
    ASSERT_EQ(InterfaceStreamOpen(stream, Text(c.name)), 1u) << c.name;
    const InterfaceStream& s = At<InterfaceStream>(stream);
    EXPECT_EQ(s.id, c.element == page ? 7 : 12) << c.name;
    // Fatal on a mismatch, because the next line reads that many bytes from the stream's copy.
    ASSERT_EQ(InterfaceStreamSize(stream), c.bytes.size()) << c.name;
    EXPECT_EQ(Bytes(s.data, uint32_t(c.bytes.size())), c.bytes) << c.name;
    InterfaceStreamClose(stream);
    // The release is checked per entry and before the next open, so a reference left behind by the
    // page cannot hide behind the font's case.
    EXPECT_EQ(entry(c.element).object, 0u) << c.name << ": the entry was released";
    InterfaceStreamDelete(stream, 1);
  }
  SetLoading(tree, false);
}

}  // namespace
}  // namespace tarn::ui
