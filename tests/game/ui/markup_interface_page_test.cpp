// A markup page loaded by the markup reader through the running program's own service object:
// global slot B's file reader is the interface stream, which serves the page's archive entry while
// the owner loads; a damaged page in the archive is refused with its message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_root.h"
#include "game/ui/interface_streams.h"
#include "game/ui/markup/markup_parser.h"
#include "game/ui/markup/markup_reader.h"
#include "game/ui/natives/interface_resources.h"
#include "tests/game/ui/fuzz/markup_input.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

// The case writes three-state input into one archive run: a good page, a damaged page and an id
// with no entry, all loaded in turn by the same markup reader, so each load also shows what the
// one before it left in the document. A service object built by hand goes into global slot B
// before the reader is created, and the slot is torn down only after the reader is destroyed.
// SetUp empties the interface stream list after installing the handlers, so the count read at the
// end covers this case's streams alone.
class MarkupInterfacePageTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    if (HasFatalFailure()) return;
    InterfaceStreamStaticInit();
    InterfaceResourceHandlersInstall();
    *g_interface_stream_list = core::U32Vector{};
  }
  uint32_t Text(const std::string& s) {
    const uint32_t t = test::MarkupGuestText(s);
    texts_.push_back(t);
    return t;
  }
  // Only kPageNameFormat takes the id; kPagePathFormat is used as plain text in front of the
  // result. Ids 7 and 8 match the numbers of the archive entries, and 9 has none.
  uint32_t PagePath(int id) {
    char name[32];
    std::snprintf(name, sizeof(name), kPageNameFormat, id);
    return Text(std::string(kPagePathFormat) + name);
  }
  static std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
  std::vector<uint32_t> texts_;
};

TEST_F(MarkupInterfacePageTest, APageIsReadThroughTheOwnersInterfaceStreams) {
  tools::DataArchiveWriter w;
  w.Add(7, kInterfacePageTypeA, {}, Bytes("<Page><Name>menu</Name><Objects><Object/></Objects></Page>"));
  w.Add(8, kInterfacePageTypeA, {}, Bytes("<Page><Name>menu</Other></Page>"));
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  tree.Owner().page_loading = 1;
  // The data source the owner's construction puts into slot B.
  OwnerServiceTablesStaticInit();
  const uint32_t source = MallocThunk(sizeof(ElementSmallObject));
  // The table's address is a byte address, so the index is scaled by the size of one class table.
  At<ElementSmallObject>(source) = {g_owner_service_tables.address() + kOwnerServiceSeventh * uint32_t(sizeof(ElementClassTable)), 0};
  *g_element_global_slot_b = source;

  const uint32_t reader = MarkupReaderCreate(0, 0, Text("menu"), 0);
  ASSERT_NE(reader, 0u);
  const uint32_t doc = reader + uint32_t(offsetof(MarkupReader, document));
  ASSERT_EQ(MarkupReaderLoadFile(reader, PagePath(7)), 1u);
  // The root counts as a node: root, Page, Name, Objects and Object make 5, which puts Name at
  // index 2.
  EXPECT_EQ(At<MarkupDocument>(doc).node_count, 5u);
  EXPECT_EQ(test::MarkupCursorWalk(doc), 4u);
  EXPECT_EQ(test::MarkupRead(MarkupGetNodeText, doc, 2), "menu");

  EXPECT_EQ(MarkupReaderLoadFile(reader, PagePath(8)), 0u);
  EXPECT_EQ(ElementNarrowStringText(doc + uint32_t(offsetof(MarkupDocument, error_text))),
            "markup: end tag does not close <Name>");
  // Only the root is left, so none of the first page's 5 nodes outlive the refused load.
  EXPECT_EQ(At<MarkupDocument>(doc).node_count, 1u);
  EXPECT_EQ(MarkupReaderLoadFile(reader, PagePath(9)), 0u) << "no such entry";
  EXPECT_EQ(ElementNarrowStringText(doc + uint32_t(offsetof(MarkupDocument, error_text))), kMarkupErrNoFile);
  EXPECT_EQ(g_interface_stream_list->count, 0) << "every stream was released";

  MarkupReaderDeletingDtor(reader, 1);
  tree.Owner().page_loading = 0;
  ElementGlobalSlotBTeardown();
}

}  // namespace
}  // namespace tarn::ui
