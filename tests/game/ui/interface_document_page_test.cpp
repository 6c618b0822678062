// A binary interface document loaded whole through the owner as the running program loads a page:
// the owner's class operation 1 reads it with the reader its construction put into the root
// services, through global slot B's file source, the interface stream, which serves the page's
// archive entry while the owner loads. A page the archive lacks and a damaged page take no key.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/ui/element_document.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/element_root.h"
#include "game/ui/interface_streams.h"
#include "game/ui/natives/interface_pages.h"
#include "game/ui/natives/interface_resources.h"
#include "orvix/console/heaps.h"
#include "tests/game/ui/fuzz/interface_document_input.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/element_tree.h"
#include "tools/interface_document/interface_document_writer.h"

namespace tarn::ui {
namespace {

class InterfaceDocumentPageTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    if (HasFatalFailure()) return;
    InterfaceStreamStaticInit();
    InterfaceResourceHandlersInstall();
    InterfacePageTextsStaticInit();
    test::DocumentStaticInit();
    *g_interface_stream_list = core::U32Vector{};
  }
  void TearDown() override {
    *g_interface_stream_list = core::U32Vector{};
    DataArchiveTest::TearDown();
  }
  uint32_t Name(int id) {
    char name[32];
    std::snprintf(name, sizeof(name), kPageNameFormat, id);
    const std::string s(name);
    const uint32_t t = orvix::console::GuestMalloc(uint32_t(s.size() + 1));
    for (size_t i = 0; i <= s.size(); ++i) At<uint8_t>(t + uint32_t(i)) = uint8_t(s.c_str()[i]);
    return t;
  }
  static tools::DocumentDesc Page() {
    tools::DocumentDesc d;
    d.width = 512;
    d.height = 384;
    tools::NodeDesc screen;
    screen.name_id = 0x51;
    screen.elements.push_back({.kind = 2, .id = 7, .target_record = tools::TextLinkRecord({})});
    screen.elements.push_back({.kind = 3, .id = 8, .target_record = tools::TextLinkRecord({})});
    d.nodes.push_back(screen);
    return d;
  }
};

TEST_F(InterfaceDocumentPageTest, APageIsLoadedWholeThroughTheOwnerFromTheArchive) {
  tools::DataArchiveWriter w;
  const std::vector<uint8_t> good = tools::WriteDocument(Page());
  std::vector<uint8_t> damaged = good;
  damaged.resize(damaged.size() - 3);
  w.Add(7, kInterfacePageTypeA, {}, good);
  w.Add(8, kInterfacePageTypeA, {}, damaged);
  ASSERT_TRUE(Open(w));
  test::ElementTree tree;
  const uint32_t owner = tree.owner();
  ElementOwnerCtor(owner);
  *render::g_element_owner = owner;

  // The natives' page load forms the name itself, on the guest stack.
  ASSERT_EQ(InterfacePageFindOrLoad(7, 0), 0);
  EXPECT_EQ(InterfacePageFindOrLoad(7, 0), 0) << "a loaded page is found by its number";
  const uint32_t document = FindEntryByByteKey(owner, 0);
  ASSERT_NE(document, 0u);
  const ElementDocument& d = At<ElementDocument>(document);
  EXPECT_EQ(ElementNarrowStringText(document + uint32_t(offsetof(ElementDocument, name))), "page007");
  EXPECT_EQ(d.width.get(), 512);
  EXPECT_EQ(d.height.get(), 384);
  EXPECT_EQ(PtrVectorSize(document + uint32_t(offsetof(ElementDocument, nodes))), 1u);
  EXPECT_EQ(At<ElementPageEntry>(tree.Owner().page_table.data).number.get(), 7u);
  EXPECT_EQ(tree.Owner().page_loading, 0);
  EXPECT_EQ(g_interface_stream_list->count, 0) << "the page's stream went with its reader";

  EXPECT_EQ(OwnerLoadDocument(owner, 0, Name(8), 0), -1) << "a page that ends early";
  EXPECT_EQ(OwnerLoadDocument(owner, 0, Name(9), 0), -1) << "no such entry";
  EXPECT_EQ(uint32_t(tree.Owner().page_table.count), kElementPageEntryWords) << "neither took a key";
  EXPECT_EQ(g_interface_stream_list->count, 0);
}

}  // namespace
}  // namespace tarn::ui
