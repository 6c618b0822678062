// The collector harness over the font and stream lists: a compaction slides the lists' storage,
// the fonts and streams, their page arrays and data down over a freed hole; the visits rewrite
// every pointer and mark each page once.
#include <gtest/gtest.h>

#include <functional>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_font.h"
#include "game/ui/interface_streams.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using orvix::be;

// Both lists start empty, and the roots given to SetRoots run the two visits during a real
// collection. The helpers read guest memory through list entries, so they work before and after a
// move as long as the address is fetched anew.
class InterfaceListsCollectorTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal assertion in the base leaves just the base's function, so without this return the
    // lists would be written in an environment that failed to start.
    if (HasFatalFailure()) return;
    *g_interface_font_list = core::U32Vector{};
    *g_interface_stream_list = core::U32Vector{};
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  void Pattern(uint32_t block, uint32_t size, uint8_t seed) {
    // The byte wraps at 256, and the seed sets where it starts: seed 0x30 over 48 bytes runs from
    // 0x30 to 0x5F.
    for (uint32_t i = 0; i < size; ++i) At<uint8_t>(block + i) = uint8_t(seed + i);
  }
  bool PatternAt(uint32_t block, uint32_t size, uint8_t seed) {
    for (uint32_t i = 0; i < size; ++i) {
      if (At<uint8_t>(block + i) != uint8_t(seed + i)) return false;
    }
    return true;
  }
  static bool Marked(uint32_t payload) { return core::Block(core::BlockOfPayload(payload)).header.get().marked(); }
  uint32_t ListEntry(const core::U32Vector& list, uint32_t i) { return At<be<uint32_t>>(list.data + 4 * i); }
};

TEST_F(InterfaceListsCollectorTest, FontsAndStreamsFollowTheirBlocksAndThePagesAreMarked) {
  // The hole is allocated before the rest, so once it is freed the blocks made after it have room
  // to slide to lower addresses. That is what the ASSERT_LT checks rely on.
  const uint32_t hole = Zeroed(4096);
  const uint32_t stream = Zeroed(sizeof(InterfaceStream));
  const uint32_t stream_data = Zeroed(48);
  Pattern(stream_data, 48, 0x30);
  At<InterfaceStream>(stream) = {0x1234u, 7, 3u, 48u, stream_data};
  ASSERT_TRUE(InterfaceListAppend(g_interface_stream_list.address(), stream));
  ASSERT_TRUE(InterfaceListAppend(g_interface_stream_list.address(), 100u));  // a plain number stays

  const uint32_t font = Zeroed(sizeof(InterfaceFont));
  const uint32_t pages = Zeroed(3 * 4);
  const uint32_t page0 = Zeroed(sizeof(render::TextureRecord)), page1 = Zeroed(sizeof(render::TextureRecord));
  const uint32_t beyond = Zeroed(sizeof(render::TextureRecord));
  At<be<uint32_t>>(pages) = page0;
  At<be<uint32_t>>(pages + 4) = page1;
  At<be<uint32_t>>(pages + 8) = beyond;  // past the page count: neither relocated nor marked
  // Two pages are counted though the array has room for three, which makes the third word a probe
  // for a visit that runs too far.
  At<InterfaceFont>(font).font.page_count = 2;
  At<InterfaceFont>(font).page_textures = pages;
  ASSERT_TRUE(InterfaceListAppend(g_interface_font_list.address(), font));
  // The storage addresses are noted after the last append, since an append may replace a list's
  // storage.
  const uint32_t old_stream_list = g_interface_stream_list->data, old_font_list = g_interface_font_list->data;

  core::HeapFreeLocked(hole);
  bool marks_seen = false;
  SetRoots([&] {
    InterfaceStreamListVisit();
    InterfaceFontListVisit();
    // The font and its page array have moved by now, so both are reached again from the list; the
    // addresses held in font and pages are out of date.
    const uint32_t f = ListEntry(*g_interface_font_list, 0);
    const uint32_t p = At<InterfaceFont>(f).page_textures;
    // The marks are read inside the root callback, while the collection is still under way, and
    // carried out in a flag.
    marks_seen = Marked(At<be<uint32_t>>(p)) && Marked(At<be<uint32_t>>(p + 4));
  });
  core::GcCollect();

  const core::U32Vector& streams = *g_interface_stream_list;
  ASSERT_LT(streams.data, old_stream_list) << "the list's storage moved down over the hole";
  const uint32_t moved_stream = ListEntry(streams, 0);
  ASSERT_LT(moved_stream, stream);
  EXPECT_EQ(ListEntry(streams, 1), 100u);
  const InterfaceStream& s = At<InterfaceStream>(moved_stream);
  EXPECT_EQ(s.class_table, 0x1234u);
  ASSERT_LT(s.data, stream_data);
  EXPECT_TRUE(PatternAt(s.data, 48, 0x30)) << "the stream's data is where its pointer says";

  const core::U32Vector& fonts = *g_interface_font_list;
  ASSERT_LT(fonts.data, old_font_list);
  const uint32_t moved_font = ListEntry(fonts, 0);
  ASSERT_LT(moved_font, font);
  const uint32_t moved_pages = At<InterfaceFont>(moved_font).page_textures;
  ASSERT_LT(moved_pages, pages);
  EXPECT_LT(At<be<uint32_t>>(moved_pages), page0);
  EXPECT_LT(At<be<uint32_t>>(moved_pages + 4), page1);
  // The word still holds the old address of the third record, so it is compared as a number and
  // not followed.
  EXPECT_EQ(At<be<uint32_t>>(moved_pages + 8), beyond) << "past the page count the word is not touched";
  EXPECT_TRUE(marks_seen) << "both pages were marked";
}

}  // namespace
}  // namespace tarn::ui
