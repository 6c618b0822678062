// The little-endian reader and the two element classes, through their class and factory tables:
// reads in the program's byte order, destruction with and without freeing, the factories' objects
// and their failure without a constructor run.
#include "game/types/small_classes.h"

#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/types/runtime_heap_filler.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {

// A byte source over guest bytes: its class table's read slot copies from a cursor.
struct TestByteSource {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> cursor;
};

void TestByteSourceRead(uint32_t source, uint32_t destination, uint32_t n) {
  TestByteSource& s = core::GuestRef<TestByteSource>(source);
  orvix::console::GuestMemcpy(destination, s.cursor, n);
  s.cursor = s.cursor + n;
}
TARN_GUEST_FUNCTION(TestByteSourceRead);

namespace {

using namespace types;
using orvix::be;

class SmallClassesTest : public DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    previous_ = core::LeastFormCallsInstall(&calls_);
  }
  void TearDown() override {
    core::LeastFormCallsInstall(previous_);
    DefinitionTest::TearDown();
  }
  uint32_t Malloc(uint32_t size) {
    const uint32_t block = orvix::console::GuestMalloc(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  uint32_t Slot(uint32_t object, uint32_t slot) { return At<be<uint32_t>>(At<be<uint32_t>>(object) + 4 * slot); }
  // A reader over the bytes.
  uint32_t NewReader(const std::vector<uint8_t>& bytes) {
    const uint32_t data = Malloc(uint32_t(bytes.size()));
    for (uint32_t i = 0; i < bytes.size(); ++i) At<uint8_t>(data + i) = bytes[i];
    const uint32_t table = Malloc(4 * (kByteSourceSlotRead + 1));
    At<be<uint32_t>>(table + 4 * kByteSourceSlotRead) = TARN_GUEST_ADDRESS(TestByteSourceRead);
    const uint32_t source = Malloc(sizeof(TestByteSource));
    At<TestByteSource>(source) = {table, data};
    const uint32_t reader = Malloc(sizeof(LittleEndianReader));
    At<LittleEndianReader>(reader) = {g_little_endian_reader_table.address(), source};
    return reader;
  }

  std::vector<core::LeastFormCall> calls_;
  std::vector<core::LeastFormCall>* previous_ = nullptr;
};

TEST_F(SmallClassesTest, TheReaderTurnsLittleEndianPairsIntoValues) {
  const uint32_t reader = NewReader({0x34, 0x12, 0xFF, 0x00, 0x00, 0x80, 0x01, 0x02});
  const uint32_t out = Malloc(2);
  for (const uint16_t expected : {0x1234, 0x00FF, 0x8000, 0x0201}) {
    bridge::GuestInvoke(Slot(reader, kReaderSlotReadU16), reader, out);
    EXPECT_EQ(At<be<uint16_t>>(out), expected);
  }
}

TEST_F(SmallClassesTest, DeletionTearsTheReaderDownAndFreesItOnlyWhenAsked) {
  for (const uint32_t flags : {0u, 1u, 3u}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    calls_.clear();
    const uint32_t reader = NewReader({0, 0});
    const uint32_t source = At<LittleEndianReader>(reader).source;
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(Slot(reader, kReaderSlotDelete), reader, flags), reader);
    EXPECT_EQ(calls_, (std::vector<core::LeastFormCall>{{"ElementInterfaceAInit", {reader, 0, 0}}}));
    orvix::test::LogCapture log;
    orvix::console::GuestFree(reader);
    EXPECT_EQ(log.Count("is not a block of the runtime heap"), flags & 1 ? 1u : 0u);
    orvix::console::GuestFree(source);
    EXPECT_EQ(log.Count("is not a block of the runtime heap"), flags & 1 ? 1u : 0u) << "the source is not the reader's";
  }
  const uint32_t reader = NewReader({0, 0});
  LittleEndianReaderDelete(reader, 0);
  EXPECT_EQ(At<LittleEndianReader>(reader).class_table, ui::g_interface_base_a_table.address());
}

TEST_F(SmallClassesTest, TheFactoriesBuildTheirObjectsOnTheElementBases) {
  const uint32_t a = bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ElementClassACreate));
  ASSERT_NE(a, 0u);
  const ElementClassA& ea = At<ElementClassA>(a);
  EXPECT_EQ(ea.base.class_table, g_element_class_a_table.address());
  EXPECT_EQ(ea.base.part_address, a + offsetof(ui::ElementBaseC, part));
  EXPECT_EQ(ea.base.descriptor, ui::kElementDescriptorWord);
  for (const be<uint32_t>& word : ea.base.cleared) EXPECT_EQ(word, 0u);
  EXPECT_EQ(ea.base.wide_text, ui::g_element_empty_wide_text.address());
  EXPECT_EQ(ea.added, 0u);

  const uint32_t b = bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ElementClassBCreate));
  ASSERT_NE(b, 0u);
  const ElementClassB& eb = At<ElementClassB>(b);
  EXPECT_EQ(eb.base.class_table, g_element_class_b_table.address());
  EXPECT_EQ(eb.base.part_address, b + offsetof(ui::ElementBaseD, part));
  EXPECT_EQ(eb.base.flags & ui::kElementFlagsTopBits, ui::kElementFlagsStart);
  EXPECT_EQ(calls_, (std::vector<core::LeastFormCall>{{"ElementCtorC", {a, 0, 0}}, {"ElementCtorD", {b, 0, 0}}}));

  At<ElementClassA>(a).base.cleared[0] = 11;
  At<ElementClassA>(a).base.cleared[1] = 0x1234;
  At<ElementClassA>(a).base.cleared[2] = 33;
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ElementSecondWord), a), 0x1234u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(KindFive), b), 5u);
  orvix::console::GuestFree(a);
  orvix::console::GuestFree(b);
}

TEST_F(SmallClassesTest, TheElementBaseDKeepsTheFlagBytesSixLowBits) {
  struct Case {
    uint8_t before, after;
  } cases[] = {{0x00, 0x80}, {0xFF, 0xBF}, {0x41, 0x81}, {0x3F, 0xBF}};
  const uint32_t object = Malloc(sizeof(ui::ElementBaseD));
  for (const Case& c : cases) {
    At<ui::ElementBaseD>(object).flags = c.before;
    ui::ElementCtorD(object);
    EXPECT_EQ(At<ui::ElementBaseD>(object).flags, c.after) << std::hex << int(c.before);
  }
}

TEST_F(SmallClassesTest, AFactoryWithoutMemoryReturnsZeroAndRunsNoConstructor) {
  RuntimeHeapFiller filler;
  ExhaustHeap();  // also keeps the address space reserved
  filler.Fill();
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ElementClassACreate)), 0u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ElementClassBCreate)), 0u);
  filler.Release();
  ReleaseHeap();
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace tarn::test
