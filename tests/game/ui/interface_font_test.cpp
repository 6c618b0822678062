// Interface fonts over an archive's registry: page textures acquired with one reference each, the
// page count cut to the page array, exactly one reference dropped per held page, the character
// map's two levels, and the pending pair applied once.
#include "game/ui/interface_font.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::ui {

namespace {
// Global because the companion is called as a plain guest function with no way to reach the
// fixture. It outlives a single test, so the test that uses it clears it first.
std::vector<std::pair<uint32_t, uint32_t>> g_pairs;  // {part, pair word} as the companion took them
}  // namespace

uint32_t TestCompanionTakePair(uint32_t part, uint32_t pair) {
  const ElementValuePair& p = core::GuestRef<ElementValuePair>(pair);
  // Packs the two 16-bit halves into one word, first in the high half: 0x0012 and 0x0034 are
  // stored as 0x00120034.
  g_pairs.push_back({part, uint32_t(p.first.get()) << 16 | p.second.get()});
  return 0;
}
TARN_GUEST_FUNCTION(TestCompanionTakePair);

namespace {

using orvix::be;

class InterfaceFontTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    if (HasFatalFailure()) return;
    // The static setup runs before the font list is emptied, so each test starts with a list of
    // zero fonts whatever an earlier one left.
    InterfaceFontStaticInit();
    *g_interface_font_list = core::U32Vector{};
  }
  void TearDown() override {
    DataArchiveTest::TearDown();
  }
  // A texture record with one reference (the registry's), built as the entry of id.
  uint32_t PageTexture(uint32_t element) {
    const uint32_t t = core::NewLockedZeroed(sizeof(render::TextureRecord));
    At<render::TextureRecord>(t).ref_count = uint16_t(1);
    // Makes the record the live object of the registry entry, so the page lookup finds this record
    // and its count can be watched directly.
    core::RegistryEntrySetObject(dir(), element, t);
    return t;
  }
  uint32_t Ids(const std::vector<uint32_t>& ids) {
    // One word more than the ids need, so an empty list still gets a block of non-zero size.
    const uint32_t a = core::NewLockedZeroed(uint32_t(4 * ids.size() + 4));
    for (size_t i = 0; i < ids.size(); ++i) At<be<uint32_t>>(a + uint32_t(4 * i)) = ids[i];
    return a;
  }
  uint16_t References(uint32_t texture) { return At<render::TextureRecord>(texture).ref_count; }
  InterfaceFont& Font(uint32_t font) { return At<InterfaceFont>(font); }
  // Reads the font's page array, so it holds only between InterfaceFontLoadPages and
  // InterfaceFontDelete.
  uint32_t Page(uint32_t font, uint32_t i) { return At<be<uint32_t>>(Font(font).page_textures + 4 * i); }
};

TEST_F(InterfaceFontTest, PagesAreAcquiredWithAReferenceEachAndDroppedOncePerPage) {
  tools::DataArchiveWriter w;
  const uint32_t e1 = w.Add(0x21, render::kTextureResourceType, {}, std::vector<uint8_t>{1});
  const uint32_t e2 = w.Add(0x22, render::kTextureResourceType, {}, std::vector<uint8_t>{2});
  ASSERT_TRUE(Open(w));
  const uint32_t t1 = PageTexture(e1), t2 = PageTexture(e2);

  const uint32_t font = InterfaceFontCreate();
  ASSERT_NE(font, 0u);
  EXPECT_EQ(Font(font).font.bitmap.base.class_table, g_interface_font_table.address());
  EXPECT_EQ(g_interface_font_list->count, 1);
  // The page count belongs to the font's description and must be there before the load, which
  // fills that many pages.
  Font(font).font.page_count = 3;
  // Four ids serve three pages, since id 0 belongs to the font: page i takes id i + 1, so 0x21,
  // 0x999 and 0x22 become pages 0, 1 and 2.
  EXPECT_EQ(InterfaceFontLoadPages(font, 0xAAAA, 0xBBBB, 4, Ids({0x20, 0x21, 0x999, 0x22})), 1u);
  EXPECT_EQ(Page(font, 0), t1) << "the first id is the font's own";
  EXPECT_EQ(Page(font, 1), 0u) << "an id the registry does not know leaves a null page";
  EXPECT_EQ(Page(font, 2), t2);
  // One reference is the registry's from PageTexture, the other is the one the load took for the
  // page.
  EXPECT_EQ(References(t1), 2u);
  EXPECT_EQ(References(t2), 2u);

  // Page 1 is null here, so the delete must also get past a page that has nothing to release. The
  // textures can be read afterwards because the registry's reference keeps them.
  InterfaceFontDelete(font, 1);
  EXPECT_EQ(References(t1), 1u) << "one reference dropped per page";
  EXPECT_EQ(References(t2), 1u);
  EXPECT_EQ(g_interface_font_list->count, 0);
  EXPECT_EQ(g_interface_font_list->data, 0u);
}

// A page whose id names an entry of another kind is null (logged): before, whatever the entry held
// was drawn from as a texture.
TEST_F(InterfaceFontTest, APageOfAnotherKindIsNull) {
  tools::DataArchiveWriter w;
  // The entry is a blob, yet PageTexture gives it a record laid out like a texture with a count of
  // 1. A load that went by the object alone would raise that count to 2.
  const uint32_t e1 = w.Add(0x21, test::kBlobType, {}, std::vector<uint8_t>{1});
  const uint32_t e2 = w.Add(0x22, render::kTextureResourceType, {}, std::vector<uint8_t>{2});
  ASSERT_TRUE(Open(w));
  const uint32_t t1 = PageTexture(e1), t2 = PageTexture(e2);
  const uint32_t font = InterfaceFontCreate();
  Font(font).font.page_count = 2;
  orvix::test::LogCapture log;
  EXPECT_EQ(InterfaceFontLoadPages(font, 0, 0, 3, Ids({0x20, 0x21, 0x22})), 1u);
  EXPECT_EQ(Page(font, 0), 0u);
  EXPECT_EQ(Page(font, 1), t2);
  EXPECT_EQ(References(t1), 1u) << "no reference taken";
  EXPECT_EQ(log.Count("not acquired"), 1u);
  InterfaceFontDelete(font, 1);
  EXPECT_EQ(References(t2), 1u);
}

TEST_F(InterfaceFontTest, ThePageCountIsCutToThePageArray) {
  tools::DataArchiveWriter w;
  const uint32_t e1 = w.Add(0x21, render::kTextureResourceType, {}, std::vector<uint8_t>{1});
  ASSERT_TRUE(Open(w));
  const uint32_t t1 = PageTexture(e1);
  // The pages kept are the smaller of the described count and the ids less one. Four described
  // pages with two ids keep 1; with no ids at all the result must be 0, not an unsigned 0 - 1.
  const struct {
    const char* name;
    uint8_t described;
    uint32_t id_count;
    uint8_t kept;
  } cases[] = {{"more pages than ids", 4, 2, 1}, {"one id: a zero-length array", 2, 1, 0},
               {"no ids at all", 1, 0, 0}, {"fewer pages than ids", 1, 2, 1}};
  for (const auto& c : cases) {
    const uint32_t font = InterfaceFontCreate();
    Font(font).font.page_count = c.described;
    orvix::test::LogCapture log;
    EXPECT_EQ(InterfaceFontLoadPages(font, 0, 0, c.id_count, Ids({0x20, 0x21})), 1u) << c.name;
    EXPECT_EQ(Font(font).font.page_count, c.kept) << c.name;
    // The line is logged only when the count is really cut; one described page with two ids keeps
    // its 1 and logs nothing.
    EXPECT_EQ(log.Count("held"), c.described > c.kept ? 1u : 0u) << c.name;
    // Taken after the load, so the difference over the delete is exactly the number of kept pages:
    // 1 or 0 references on t1.
    const uint16_t before = References(t1);
    InterfaceFontDelete(font, 1);
    EXPECT_EQ(References(t1), before - c.kept) << c.name;
  }
  EXPECT_EQ(References(t1), 1u);
}

TEST_F(InterfaceFontTest, ThePixelPagesAreFreedOnceAndTheCharacterMapReadsItsTwoLevels) {
  const uint32_t font = InterfaceFontCreate();
  // The array holds two page addresses. Both it and the first page come from the guest heap, the
  // second address is null.
  const uint32_t pixels = orvix::console::GuestMalloc(8);
  At<be<uint32_t>>(pixels) = orvix::console::GuestMalloc(64);
  At<be<uint32_t>>(pixels + 4) = 0u;  // a page whose image never came
  Font(font).font.pixel_pages = pixels;
  Font(font).font.page_count = 2;
  EXPECT_EQ(InterfaceFontFreeBuffer(font), 1u);
  EXPECT_EQ(Font(font).font.pixel_pages, 0u);
  EXPECT_EQ(Font(font).font.page_count, 2) << "the pages stay described";
  EXPECT_EQ(InterfaceFontFreeBuffer(font), 1u) << "freed pages are not freed again";
  // No textures were loaded for the two described pages, so the count is set to zero before the
  // delete, which releases one texture per page.
  Font(font).font.page_count = 0;
  InterfaceFontDelete(font, 1);

  // The high byte of a character picks the page address, the low byte the 16-bit entry in that
  // page. For 0x0141 that is map + 4 * 1, then page1 + 2 * 0x41, giving 17.
  const uint32_t map = core::NewLockedZeroed(4 * kCharMapPages);
  const uint32_t page1 = core::NewLockedZeroed(2 * kCharMapPageEntries);
  At<be<uint32_t>>(map + 4) = page1;
  At<be<uint16_t>>(page1 + 2 * 0x41) = uint16_t(17);
  // The largest 16-bit entry shows that the value comes back unsigned, not as -1.
  At<be<uint16_t>>(page1 + 2 * 0xFF) = uint16_t(0xFFFF);
  EXPECT_EQ(CharMapGet(map, 0x0141), 17);
  EXPECT_EQ(CharMapGet(map, 0x01FF), 0xFFFF);
  EXPECT_EQ(CharMapGet(map, 0x0041), 0) << "page 0 is missing";
  EXPECT_EQ(CharMapGet(map, 0xFF41), 0);
}

TEST_F(InterfaceFontTest, ThePendingPairIsAppliedOnceBeforeTheBaseOperation) {
  g_pairs.clear();
  const uint32_t table = core::NewLockedZeroed(4 * (kCompanionSlotTakePair + 1));
  // The companion part is just a class table address here; the pair reaches TestCompanionTakePair
  // through this slot.
  At<be<uint32_t>>(table + 4 * kCompanionSlotTakePair) = TARN_GUEST_ADDRESS(TestCompanionTakePair);
  const uint32_t part = core::NewLockedZeroed(8);
  At<be<uint32_t>>(part) = table;
  const uint32_t element = core::NewLockedZeroed(sizeof(ElementPendingPairElement));
  // A pending pair with junk in the upper halves: only 0x0012 and 0x0034 may reach the companion.
  At<ElementPendingPairElement>(element) = {0u, part, 1u, 0xDEAD0012u, 0xBEEF0034u};

  // The first call hands over the pair and clears the pending flag; the second finds the flag
  // clear and must add no entry to g_pairs.
  ElementPendingPairApply(element);
  ElementPendingPairApply(element);
  EXPECT_EQ(g_pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{part, 0x00120034}})) << "the low halves, once";
  EXPECT_EQ(At<ElementPendingPairElement>(element).pending, 0u);

  // With a null part there is nobody to take the pair, so the flag must stay set for a later call.
  At<ElementPendingPairElement>(element) = {0u, 0u, 1u, 1u, 2u};
  ElementPendingPairApply(element);
  EXPECT_EQ(g_pairs.size(), 1u) << "no companion part: the pair waits";
  EXPECT_EQ(At<ElementPendingPairElement>(element).pending, 1u);
}

}  // namespace
}  // namespace tarn::ui
