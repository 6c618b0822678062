// The sample title's interface page through the campaign program's start-up on the sample archive,
// with the Metal plug-in behind the console graphics library: the markup page and its font read
// from the archive by the natives' page load, its screen on the owner's main and input layers, the
// interface frame drawn (the caption's glyphs reach the recording stand-in, one quad a glyph),
// keys delivered, and the engine's full clear and the owner's destruction giving back what the
// page took.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/app/app_entry.h"
#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/core/lsbl_table.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_child.h"
#include "game/ui/element_document.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_create.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/natives/interface_controller.h"
#include "game/ui/natives/interface_frame_draw.h"
#include "game/ui/natives/interface_pages.h"
#include "game/ui/natives/interface_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heap_usage.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/metal/command_record.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/system/gpu_plugin.h"
#include "tests/game/app/app_test_support.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tests/support/fixed_frame_step.h"
#include "tests/support/heap_used_bytes.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_interface.h"

namespace tarn::app::test {
namespace {

using orvix::be;

constexpr uint32_t kVerticesPerQuad = 6;

class SampleInterfaceMetalTest : public SampleTitleMetalTest {
 protected:
  // One interface frame as the frame's draw makes it, under the device lock; the vertex counts of
  // the draws that reached the stand-in.
  std::vector<uint32_t> DrawFrame() {
    orvix::metal::CommandRecorder recorder;
    render::DeviceLockEnter();
    ui::InterfaceFrameDraw();
    orvix::console::GpuKickOff(render::CurrentGpuDevice());
    render::DeviceLockLeave();
    EXPECT_TRUE(WaitForGpu());
    return render::test::DrawCountsOf(recorder.Take());
  }
  static uint32_t WordAt(const ui::ElementPtrVector& v, uint32_t i) { return core::GuestRef<be<uint32_t>>(v.begin + 4 * i); }

};

TEST_F(SampleInterfaceMetalTest, TheTitlesPageDrawsItsCaptionTakesKeysAndIsGivenBack) {
  ASSERT_NE(Start(), 0u);
  const uint32_t owner = *render::g_element_owner;
  ASSERT_NE(owner, 0u);
  ASSERT_TRUE(WaitForGpu());
  EXPECT_EQ(DrawFrame(), std::vector<uint32_t>{}) << "nothing on the layers yet";
  const uint32_t main = owner + uint32_t(offsetof(render::ElementOwner, base_draw_layer));
  const uint32_t input = owner + uint32_t(offsetof(render::ElementOwner, base_input_layer));
  // The caption's and the menu labels' glyphs, a draw a text; and with a focused control its focus
  // mark too, which draws with the controls, after the caption and before the labels.
  std::vector<uint32_t> caption{kVerticesPerQuad * uint32_t(std::string(tools::kSampleInterfaceCaption).size())};
  for (const tools::SampleMenuRow& row : tools::SampleMenuRows()) caption.push_back(kVerticesPerQuad * uint32_t(std::string(row.label).size()));
  std::vector<uint32_t> marked = caption;
  marked.insert(marked.begin() + 1, kVerticesPerQuad * uint32_t(std::string(tools::kSampleFocusMarkText).size()));

  // The page's life: loaded, on the layers, drawn and given keys, then gone with the engine's full
  // clear (which the engine's shutdown makes before the render core destroys the owner).
  const auto page_life = [&] {
    ASSERT_EQ(ui::InterfacePageFindOrLoad(int32_t(tools::kSampleInterfacePageNumber), 0), 0) << "key 0 after a clear";
    const uint32_t document = ui::FindEntryByByteKey(owner, 0);
    ASSERT_NE(document, 0u);
    const uint32_t screen = WordAt(At<ui::ElementDocument>(document).nodes, 0);
    const ui::ElementPtrVector& children = At<ui::ElementNode>(screen).links;
    ASSERT_EQ((children.end - children.begin) / 4, 1 + 2 * tools::SampleMenuRows().size()) << "the caption, the controls and their labels";
    const uint32_t first = WordAt(children, 1), second = WordAt(children, 2);
    ASSERT_TRUE(ui::ElementLayerStackPush(main, screen, 1, 0));
    ASSERT_TRUE(ui::ElementLayerStackPush(input, screen, 1, 0));
    for (int frame = 0; frame < 3; ++frame) {
      ui::ElementLayerStackUpdate(main, 1.0f / 60);
      EXPECT_EQ(DrawFrame(), caption) << "the caption's glyphs, frame " << frame;
    }
    At<ui::ElementContainer>(screen).current = first;
    PressKey(kKeyDown);
    EXPECT_EQ(At<ui::ElementContainer>(screen).current.get(), second);
    PressKey(kKeyUp);
    EXPECT_EQ(At<ui::ElementContainer>(screen).current.get(), first);
    ui::ElementLayerStackUpdate(main, 1.0f / 60);
    EXPECT_EQ(DrawFrame(), marked) << "the keys focused the first button";
    ui::MediaManagerClear(1);
    EXPECT_EQ(DrawFrame(), std::vector<uint32_t>{}) << "the layers are empty";
    // The interface's event queue is the interface's, not the page's.
    if (const uint32_t queue = render::g_record_list16->data; queue != 0) core::HeapFreeLocked(queue);
    *render::g_record_list16 = core::ShortArray{};
  };
  // The first life grows what the owner keeps (its layers' storage, the resource cache's path);
  // every later one gives back all it takes.
  page_life();
  if (HasFatalFailure()) return;
  const uint32_t game_heap = tarn::test::HeapUsedBytesNow();
  const uint64_t runtime_heap = orvix::console::GuestMallocUsedBytes();
  page_life();
  if (HasFatalFailure()) return;
  EXPECT_EQ(tarn::test::HeapUsedBytesNow(), game_heap) << "the page and its font gave back the game heap";
  EXPECT_EQ(orvix::console::GuestMallocUsedBytes(), runtime_heap) << "and the runtime heap";

  ui::ElementOwnerSlotDestroy();
  EXPECT_EQ(*render::g_element_owner, 0u);
  EXPECT_EQ(*ui::g_element_draw_state, 0u) << "the drawing state went with the owner";
}

// The menu as the title runs it: the script's start writes the list box's rows, selects the first
// and updates the screen's current control (its preferred one, the first button); then each key
// reaching the interface between the main loop's frames moves it: down the column from control to
// neighbour, inside the list box its selection row by row, past the last row on to the check box,
// and up again.
TEST_F(SampleInterfaceMetalTest, TheMenusKeysMoveItsCurrentControlAndTheListsSelection) {
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  const auto frames = [&](uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) JobRunMain(jobs, 0);
  };
  frames(10);  // the script's start and the layer's first updates
  const uint32_t owner = *render::g_element_owner;
  ASSERT_NE(owner, 0u);
  const uint32_t document = ui::FindEntryByByteKey(owner, 0);
  ASSERT_NE(document, 0u) << "the script loaded the page";
  const uint32_t screen = WordAt(At<ui::ElementDocument>(document).nodes, 0);
  const auto control = [&](uint32_t id) { return ui::ElementNodeFindChildByKey(screen, id); };
  const uint32_t list_target = At<ui::ElementChildLink>(control(tools::kSampleInterfaceListId)).target;
  ASSERT_NE(list_target, 0u);
  const auto& list = At<ui::ElementListBox>(list_target);
  ASSERT_EQ(ui::ElementListRowCount(list_target), std::size(tools::kSampleListRows)) << "the script's rows";

  struct Step {
    const char* name;
    uint32_t key;
    uint32_t current;
    int16_t selected;
  };
  constexpr uint32_t kNone = 0;
  const Step steps[] = {
      {"the script's update", kNone, tools::kSampleInterfaceFirstButtonId, 0},
      {"down to the second button", kKeyDown, tools::kSampleInterfaceSecondButtonId, 0},
      {"down to the list box", kKeyDown, tools::kSampleInterfaceListId, 0},
      {"down the list", kKeyDown, tools::kSampleInterfaceListId, 1},
      {"down to its last row", kKeyDown, tools::kSampleInterfaceListId, 2},
      {"past it to the check box", kKeyDown, tools::kSampleInterfaceCheckBoxId, 2},
      {"down to the text entry", kKeyDown, tools::kSampleInterfaceEntryId, 2},
      {"nothing below it", kKeyDown, tools::kSampleInterfaceEntryId, 2},
      {"up to the check box", kKeyUp, tools::kSampleInterfaceCheckBoxId, 2},
      {"up into the list", kKeyUp, tools::kSampleInterfaceListId, 2},
      {"up the list", kKeyUp, tools::kSampleInterfaceListId, 1},
  };
  for (const Step& step : steps) {
    if (step.key != kNone) PressKey(step.key);
    frames(2);
    EXPECT_EQ(At<ui::ElementContainer>(screen).current.get(), control(step.current)) << step.name;
    EXPECT_EQ(int32_t(list.selected), int32_t(step.selected)) << step.name;
  }
}

// The menu's labels slide in as the page is shown: each frame the interface job steps the screen's
// clock, and each label's rectangle lies between its two keys as the key's ease gives it (the
// quadratic curve's sample at the clock's fraction of the span, scaled to the table's samples),
// from its place less the slide to its place, where it stays.
TEST_F(SampleInterfaceMetalTest, TheMenusLabelsSlideInEasedAsThePageIsShown) {
  const tarn::test::FixedFrameStep fixed_step(1.0 / 60.0);
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  JobRunMain(jobs, 0);  // the script's start shows the page
  const uint32_t owner = *render::g_element_owner;
  ASSERT_NE(owner, 0u);
  const uint32_t document = ui::FindEntryByByteKey(owner, 0);
  ASSERT_NE(document, 0u);
  const uint32_t screen = WordAt(At<ui::ElementDocument>(document).nodes, 0);
  const tools::SampleMenuRow row = tools::SampleMenuRows().front();
  const uint32_t label = At<ui::ElementChildLink>(ui::ElementNodeFindChildByKey(screen, row.label_id)).target;
  ASSERT_NE(label, 0u);
  const uint32_t part = core::GuestRef<be<uint32_t>>(label + 4);
  ASSERT_NE(part, 0u);
  const ui::ElementEaseTable& table = At<ui::ElementEaseTable>(*ui::g_element_ease_table);
  constexpr int32_t kQuadratic = 2;  // the "easeOut" name's curve
  const float from = float(tools::kSampleMenuLeft - tools::kSampleLabelSlide), to = float(tools::kSampleMenuLeft);
  const float span = float(tools::kSampleLabelSlideKey);  // a key is a second at the screen's default step
  int32_t eased = 0, last = INT32_MIN;
  for (int frame = 0; frame < 90; ++frame) {
    JobRunMain(jobs, 0);
    const float clock = At<ui::ElementNode>(screen).clock;
    const int32_t left = At<ui::ElementPartRect>(part).rect.left;
    EXPECT_GE(left, last) << "never back, frame " << frame;
    last = left;
    if (clock >= span) {
      EXPECT_EQ(left, int32_t(to)) << "in its place, frame " << frame;
      continue;
    }
    const uint32_t index = uint32_t(float(clock / span * float(table.count.get())));
    const float sample = core::GuestRef<be<float>>(table.curves[kQuadratic] + 4 * index);
    EXPECT_EQ(left, int32_t(std::fma(sample, to - from, from))) << "clock " << clock << ", frame " << frame;
    eased += left != int32_t(from) ? 1 : 0;
  }
  EXPECT_GT(eased, 30) << "frames along the slide";
}

// The title's start finds the table of texts of the console's language on the disc, and reads the
// page's texts from it by their keys.
TEST_F(SampleInterfaceMetalTest, TheTitleReadsItsTextsInTheConsolesLanguage) {
  ASSERT_NE(Start(false), 0u);
  const uint32_t locale = *core::g_locale;
  ASSERT_NE(locale, 0u);
  const uint32_t table = At<core::Locale>(locale).table;
  ASSERT_NE(table, 0u) << "a table file opened";
  const auto text = [&](uint16_t key) {
    std::string narrow;
    for (uint32_t at = core::LsblTableFind(table, key); core::GuestRef<be<uint16_t>>(at) != 0; at += 2) {
      narrow.push_back(char(uint16_t(core::GuestRef<be<uint16_t>>(at))));
    }
    return narrow;
  };
  EXPECT_EQ(text(tools::kSampleCaptionTextKey), tools::kSampleHudText);
  uint16_t key = tools::kSampleFirstLabelTextKey;
  for (const tools::SampleMenuRow& row : tools::SampleMenuRows()) EXPECT_EQ(text(key++), row.label);
}

}  // namespace
}  // namespace tarn::app::test
