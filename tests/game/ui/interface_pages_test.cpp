// Addressing the interface by packed ids over a real element tree: pages found or loaded through
// the loader slot, keys from the owner's counter, elements and items by name id, and indices
// beyond their vectors trapping without being read.
#include "game/ui/natives/interface_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_root.h"
#include "orvix/console/debug_break.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

namespace {
// What the test loader hands out and saw.
uint32_t g_loader_root = 0;
// Keeps the owner's mark as it stood inside the load; by the time the caller has its key back, the
// mark is already cleared and could not be checked.
bool g_loader_saw_loading = false;
// One entry per call of the test loader, so its size is also the number of loads made.
std::vector<std::string> g_loader_paths;

// Reads guest bytes up to the first zero, which is left out; the length so far serves as the
// offset of the next byte, so the text must be terminated.
std::string GuestText(uint32_t address) {
  std::string s;
  for (char c; (c = char(core::GuestRef<uint8_t>(address + uint32_t(s.size())))) != 0;) s.push_back(c);
  return s;
}
}  // namespace

// The owner class's document loader: records base text + name.
uint32_t TestPageLoader(uint32_t, uint32_t base_text, uint32_t name_text) {
  // The two texts are joined as they come, so any separator in the recorded path belongs to one of
  // them.
  g_loader_paths.push_back(GuestText(base_text) + GuestText(name_text));
  // Read through the global owner slot, so an owner must be in place before the loader is called.
  g_loader_saw_loading = core::GuestRef<ElementOwner>(*render::g_element_owner).page_loading != 0;
  return g_loader_root;
}
// Gives the loader the guest address that UseTestLoader puts into the owner's class table.
TARN_GUEST_FUNCTION(TestPageLoader);

namespace {

using core::GuestRef;

// Tests build the tree first, call UseTestLoader second and set g_loader_root where a load should
// succeed.
class InterfacePagesTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // The loader's records are globals and outlive a test, so they start afresh here; a root of 0
    // makes a load fail until a test supplies one.
    g_loader_root = 0;
    g_loader_saw_loading = false;
    g_loader_paths.clear();
  }
  // The tree's construction fills the owner's class: the test loader goes in after it.
  static void UseTestLoader() {
    // The class table is global too: the replacement stays in force until TearDown puts the real
    // loader back.
    g_element_owner_table->slots[kOwnerSlotDocumentLoad] = TARN_GUEST_ADDRESS(TestPageLoader);
  }
  void TearDown() override {
    // Also repairs the slot for the test that sets it to 0.
    g_element_owner_table->slots[kOwnerSlotDocumentLoad] = TARN_GUEST_ADDRESS(ElementDocumentLoad);
    ElementTreeTest::TearDown();
  }
};

TEST_F(InterfacePagesTest, ALoadedNumberAnswersWithItsFirstKeyWithoutALoad) {
  test::ElementTree tree;
  UseTestLoader();
  EXPECT_EQ(tree.AddPage(4), 0u);
  EXPECT_EQ(tree.AddPage(7), 1u);
  EXPECT_EQ(tree.AddPage(7), 2u);
  // Page 7 stands in the table under keys 1 and 2; the answer is the key, not the page number.
  EXPECT_EQ(InterfacePageFindOrLoad(7, 0), 1) << "the first entry wins";
  EXPECT_EQ(InterfacePageFindOrLoad(4, 0), 0);
  EXPECT_TRUE(g_loader_paths.empty());
  // The count is in words, three to an entry (root, number, key): 3 pages make 9.
  EXPECT_EQ(uint32_t(tree.Owner().page_table.count), 9u) << "nothing was loaded";
}

TEST_F(InterfacePagesTest, AnUnloadedNumberIsLoadedAndReadBackUnderTheNextKey) {
  test::ElementTree tree;
  UseTestLoader();
  g_loader_root = tree.NewPageRoot();
  EXPECT_EQ(InterfacePageFindOrLoad(12, 0), 0) << "the first page after start-up gets key 0";
  ASSERT_EQ(g_loader_paths.size(), 1u);
  // The number is padded to three digits, 12 becoming 012.
  EXPECT_EQ(g_loader_paths[0], "game:\\interface\\page012");
  EXPECT_TRUE(g_loader_saw_loading) << "a load from the scripts marks the owner as loading";
  EXPECT_EQ(tree.Owner().page_loading, 0) << "and clears the mark when it returns";
  const ElementPageEntry& e = GuestRef<ElementPageEntry>(tree.Owner().page_table.data);
  EXPECT_EQ(e.root, g_loader_root);
  EXPECT_EQ(e.number, 12u) << "the number is read back from the name";
  EXPECT_EQ(e.key, 0u);
  // The counter holds the key the next page will get.
  EXPECT_EQ(tree.Owner().page_key_counter, 1u);

  g_loader_root = tree.NewPageRoot();
  EXPECT_EQ(InterfacePageFindOrLoad(13, 1), 1) << "the next page gets key 1";
  // The loader overwrites the flag on each call, so this false comes from the second load and is
  // no leftover of the first.
  EXPECT_FALSE(g_loader_saw_loading) << "a nested load leaves the mark alone";
  EXPECT_EQ(InterfacePageFindOrLoad(12, 0), 0);
  // Still two: the repeated request for page 12 was answered from the table.
  EXPECT_EQ(g_loader_paths.size(), 2u);
}

TEST_F(InterfacePagesTest, ALoadWithoutARootLeavesTheTableAsItWas) {
  test::ElementTree tree;
  UseTestLoader();
  // The loader does run here but hands out root 0; the failed load uses up no key.
  EXPECT_EQ(InterfacePageFindOrLoad(3, 0), -1);
  EXPECT_EQ(uint32_t(tree.Owner().page_table.count), 0u);
  EXPECT_EQ(tree.Owner().page_key_counter, 0u);
  EXPECT_EQ(tree.Owner().page_loading, 0);
  g_element_owner_table->slots[kOwnerSlotDocumentLoad] = 0u;
  EXPECT_EQ(InterfacePageFindOrLoad(3, 0), -1) << "no loader: no page";
}

TEST_F(InterfacePagesTest, ElementsAndItemsAreFoundByNameIdAndPacked) {
  test::ElementTree tree;
  UseTestLoader();
  // Pages 1 and 2 take keys 0 and 1, so page 3 gets key 2 and its number and key differ.
  tree.AddPage(1);
  tree.AddPage(2);
  const uint32_t root = tree.NewPageRoot();
  const uint32_t key = tree.AddPage(root, 3);
  ASSERT_EQ(key, 2u);
  tree.AddElement(root, 10);
  tree.AddElement(root, 11);
  const uint32_t element = tree.AddElement(root, 12);
  tree.AddElement(root, 12);
  tree.AddElement(root, 12);
  // An element id is index << 8 | page key: name 12 stands at indices 2, 3 and 4, and index 2 on
  // key 2 gives 0x0202.
  ASSERT_EQ(InterfacePageFindElement(key, 12), 0x0202) << "the lower index wins";
  EXPECT_EQ(InterfacePageFindElement(key, 99), -1);
  EXPECT_EQ(InterfacePageFindElement(9, 10), -1) << "a key of no page";
  EXPECT_EQ(InterfacePageFindElementChecked(key, 11), 0x0102);
  EXPECT_EQ(InterfacePageFindElementChecked(kNoInterfaceId, 11), -1);

  // Element 0x0203: page key 3, element 2.
  const uint32_t root3 = tree.NewPageRoot();
  ASSERT_EQ(tree.AddPage(root3, 4), 3u);
  // Two fillers put the element named 5 at index 2.
  tree.AddElement(root3, 0);
  tree.AddElement(root3, 0);
  const uint32_t element3 = tree.AddElement(root3, 5);
  ASSERT_EQ(InterfacePageFindElement(3, 5), 0x0203);
  tree.AddItem(element3, 40, tree.NewTarget(kElementKindButton));
  const uint32_t link = tree.AddItem(element3, 41, tree.NewTarget(kElementKindButton));
  tree.AddItem(element3, 41, tree.NewTarget(kElementKindButton));
  // An item id adds the item's index above the element id: index 1 gives 1 << 16 | 0x0203. Item 40
  // at index 0 therefore has the same value as its element's id.
  EXPECT_EQ(InterfaceElementFindItem(0x0203, 41), 0x010203);
  EXPECT_EQ(InterfaceElementFindItem(0x0203, 40), 0x000203);
  EXPECT_EQ(InterfaceElementFindItem(0x0203, 77), -1);
  EXPECT_EQ(InterfaceElementFindItem(kNoInterfaceId, 41), -1);
  EXPECT_EQ(InterfaceElementFindItem(0x0209, 41), -1) << "an element id that does not resolve";
  // PtrVectorAtCheckedB resolves an element id, PtrVectorAtChecked an item id with its third part.
  EXPECT_EQ(PtrVectorAtCheckedB(tree.owner(), 0x0203), element3);
  EXPECT_EQ(PtrVectorAtChecked(tree.owner(), 0x010203), link);
  EXPECT_EQ(PtrVectorAtCheckedB(tree.owner(), 0x0202), element);
}

TEST_F(InterfacePagesTest, AnIndexBeyondItsVectorTrapsAndYieldsNullWithoutReadingIt) {
  test::ElementTree tree;
  UseTestLoader();
  const uint32_t root = tree.NewPageRoot();
  tree.AddPage(root, 1);
  const uint32_t element = tree.AddElement(root, 1);
  tree.AddItem(element, 1, tree.NewTarget(kElementKindButton));
  // The words just past each vector's end hold pointers a read past the end would return.
  ElementPtrVector& elements = GuestRef<ElementDocument>(root).nodes;
  // The vector holds one element, so this plants a valid pointer at index 1; an unchecked read
  // would return it instead of 0.
  GuestRef<be<uint32_t>>(elements.end) = element;
  ElementPtrVector& links = GuestRef<ElementNode>(element).links;
  GuestRef<be<uint32_t>>(links.end) = element;
  // The break count is cumulative, so only the difference is compared.
  const uint64_t breaks = orvix::console::GuestDebugBreakCount();
  // Key 0, element 1, where only element 0 exists; the next id is item 1 of element 0, which has
  // only item 0.
  EXPECT_EQ(PtrVectorAtCheckedB(tree.owner(), 0x0100), 0u);
  EXPECT_EQ(PtrVectorAtChecked(tree.owner(), 0x010000), 0u);
  EXPECT_EQ(orvix::console::GuestDebugBreakCount(), breaks + 2);
  EXPECT_EQ(PtrVectorAtCheckedB(tree.owner(), 0x0105), 0u) << "a key of no page yields null";
  EXPECT_EQ(orvix::console::GuestDebugBreakCount(), breaks + 2) << "without a trap";
  EXPECT_EQ(InterfaceElementFindItem(0x0100, 1), -1);
}

TEST_F(InterfacePagesTest, AContainerWithoutAListCountsNothing) {
  test::ElementTree tree;
  UseTestLoader();
  const uint32_t root = tree.NewPageRoot();
  const uint32_t element = tree.AddElement(root, 1);
  const uint32_t link = tree.AddItem(element, 1, tree.NewTarget(kElementKindPictureShape));
  // Must be asked before AddEntry, while the container has no list.
  EXPECT_EQ(ElementListCount(link), 0);
  tree.AddEntry(link, 1);
  tree.AddEntry(link, 2);
  EXPECT_EQ(ElementListCount(link), 2);
}

}  // namespace
}  // namespace tarn::ui
