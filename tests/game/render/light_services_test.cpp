// The page bump step (rounding, the page's end), and the scripted base destructor.
#include "game/render/lights/light_services.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/types/small_classes.h"
#include "orvix/console/heaps.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

// Checks two routines by the values they return and the traces they leave. The first test runs
// PageBumpAdvanceB over a table of positions and sizes and captures the log to see whether a break
// was reported. The second fills two words of a raw block and passes it to ScriptedObjectBaseDtor,
// first with flag 0, then with flag 1.
class LightServicesTest : public test::GameHeapTest {};

TEST_F(LightServicesTest, TheBumpStepRoundsToWordsAndBreaksPastThePage) {
  struct Case {
    uint32_t position, size, result;
    bool breaks;
  } cases[] = {
      {0x40100010, 5, 0x40100018, false},
      {0x40100010, 0, 0x40100010, false},
      {0x401FFFF4, 8, 0x401FFFFC, false},
      {0x401FFFF8, 8, 0x40100000, true},  // ends exactly at the page's end: the page bit is lost
      {0x40100000, 0xFFFFFFFF, 0, true},  // would wrap to an empty block in 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.position << " + " << c.size);
    orvix::test::LogCapture log;
    const uint32_t result = PageBumpAdvanceB(c.position, c.size);
    // A zero result in the table means the returned value is not compared; such a row checks only
    // the log.
    if (c.result != 0) {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(!log.lines().empty(), c.breaks);
  }
}

TEST_F(LightServicesTest, TheBaseDestructorRestoresTheBaseTableAndFreesOnlyWhenAsked) {
  types::SmallClassTablesInit();
  EXPECT_EQ(types::g_scripted_object_base_table->slots[types::kScriptedBaseSlotDestroy], ScriptedObjectBaseDtorAddress());
  const uint32_t object = orvix::console::GuestMalloc(16);
  ASSERT_NE(object, 0u);
  At<orvix::be<uint32_t>>(object) = 0x1234;
  // This second word must survive the call with flag 0, while the first is replaced by the table's
  // address.
  At<orvix::be<uint32_t>>(object + 4) = 0x5678;
  EXPECT_EQ(ScriptedObjectBaseDtor(object, 0), object);
  EXPECT_EQ(At<orvix::be<uint32_t>>(object), types::g_scripted_object_base_table.address());
  EXPECT_EQ(At<orvix::be<uint32_t>>(object + 4), 0x5678u) << "still allocated and untouched";
  EXPECT_EQ(ScriptedObjectBaseDtor(object, 1), object);
}

}  // namespace
}  // namespace tarn::render
