// The little-endian reader and the two element classes, through their class and factory tables:
// reads in the program's byte order, destruction with and without freeing, the factories' objects
// and their failure without a constructor run.
#include "game/types/small_classes.h"

#include "game/types/element_companions.h"
#include "game/ui/element_targets.h"
#include "game/ui/registered_objects.h"

#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/types/runtime_heap_filler.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {

// A byte source over guest bytes: its class table's read slot copies from a cursor.
struct TestByteSource {
  // Has to stay the first word, because a slot call finds the class table at the object's own
  // address.
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> cursor;
};

// Copies n bytes from the cursor and moves it on by n. Nothing checks the end of the data, so a
// test must supply as many bytes as its reads will take.
void TestByteSourceRead(uint32_t source, uint32_t destination, uint32_t n) {
  TestByteSource& s = core::GuestRef<TestByteSource>(source);
  orvix::console::GuestMemcpy(destination, s.cursor, n);
  s.cursor = s.cursor + n;
}
// Gives the function a guest address, which NewReader stores in the source's class table so that
// guest-style slot calls reach it.
TARN_GUEST_FUNCTION(TestByteSourceRead);

namespace {

using namespace types;
using orvix::be;

class SmallClassesTest : public DefinitionTest {
 protected:
  // Blocks come from the runtime library's heap, the one GuestFree returns them to, so the
  // classes' own deletion can free an object made here. A failed allocation marks the test as
  // failed but does not stop it.
  uint32_t Malloc(uint32_t size) {
    const uint32_t block = orvix::console::GuestMalloc(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  // Two reads: the object's first word is the table's address, and the entry lies 4 bytes per slot
  // into it, slot 2 at table + 8.
  uint32_t Slot(uint32_t object, uint32_t slot) { return At<be<uint32_t>>(At<be<uint32_t>>(object) + 4 * slot); }
  // A reader over the bytes.
  uint32_t NewReader(const std::vector<uint8_t>& bytes) {
    const uint32_t data = Malloc(uint32_t(bytes.size()));
    for (uint32_t i = 0; i < bytes.size(); ++i) At<uint8_t>(data + i) = bytes[i];
    // The table reaches just as far as the read slot, and that slot alone is filled in, so a
    // reader over this source may call nothing else on it.
    const uint32_t table = Malloc(4 * (kByteSourceSlotRead + 1));
    At<be<uint32_t>>(table + 4 * kByteSourceSlotRead) = TARN_GUEST_ADDRESS(TestByteSourceRead);
    const uint32_t source = Malloc(sizeof(TestByteSource));
    At<TestByteSource>(source) = {table, data};
    const uint32_t reader = Malloc(sizeof(LittleEndianReader));
    // The reader gets the real class table, so calls through Slot run the code under test rather
    // than a stand-alone copy.
    At<LittleEndianReader>(reader) = {g_little_endian_reader_table.address(), source};
    return reader;
  }
};

TEST_F(SmallClassesTest, TheReaderTurnsLittleEndianPairsIntoValues) {
  // Each read takes two bytes, low byte first: 34 12 gives 0x1234 and 00 80 gives 0x8000. The
  // eight bytes cover exactly the four reads below.
  const uint32_t reader = NewReader({0x34, 0x12, 0xFF, 0x00, 0x00, 0x80, 0x01, 0x02});
  const uint32_t out = Malloc(2);
  for (const uint16_t expected : {0x1234, 0x00FF, 0x8000, 0x0201}) {
    bridge::GuestInvoke(Slot(reader, kReaderSlotReadU16), reader, out);
    EXPECT_EQ(At<be<uint16_t>>(out), expected);
  }
}

TEST_F(SmallClassesTest, DeletionTearsTheReaderDownAndFreesItOnlyWhenAsked) {
  // Bit 0 alone asks for freeing: 3 frees as 1 does, and 0 only tears the object down.
  for (const uint32_t flags : {0u, 1u, 3u}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    const uint32_t reader = NewReader({0, 0});
    // Read before the deletion, because with bit 0 set the reader's memory is gone afterwards.
    const uint32_t source = At<LittleEndianReader>(reader).source;
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(Slot(reader, kReaderSlotDelete), reader, flags), reader);
    if ((flags & 1) == 0) {
      EXPECT_EQ(At<LittleEndianReader>(reader).class_table, ui::g_interface_base_a_table.address());
    }
    orvix::test::LogCapture log;
    // A second free serves as the probe. If the deletion already freed the reader, the heap logs
    // that this is no block of its own; if not, this call frees it without a line.
    orvix::console::GuestFree(reader);
    EXPECT_EQ(log.Count("is not a block of the runtime heap"), flags & 1 ? 1u : 0u);
    orvix::console::GuestFree(source);
    // The count has not moved, so the source was still a live block and the reader's deletion had
    // left it alone.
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
  // The object stores the address of a part inside itself, so a bytewise copy of it would still
  // point into the original.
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
  // Only the top bits are compared, because the constructor keeps the low six as the fresh memory
  // had them.
  EXPECT_EQ(eb.base.flags & ui::kElementFlagsTopBits, ui::kElementFlagsStart);
  EXPECT_EQ(ea.base.part.class_table, ui::g_element_part_a_table.address()) << "the base's embedded part";
  EXPECT_EQ(eb.base.part.class_table, ui::g_element_part_b_table.address());

  // Three different values show which word the accessor returns: index 1, holding 0x1234.
  At<ElementClassA>(a).base.cleared[0] = 11;
  At<ElementClassA>(a).base.cleared[1] = 0x1234;
  At<ElementClassA>(a).base.cleared[2] = 33;
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ElementSecondWord), a), 0x1234u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(KindFive), b), 5u);
  orvix::console::GuestFree(a);
  orvix::console::GuestFree(b);
}

TEST_F(SmallClassesTest, TheElementBaseDKeepsTheFlagBytesSixLowBits) {
  // The constructor sets the top two bits to 10 and keeps the rest: 0xFF keeps 0x3F and becomes
  // 0xBF, 0x41 keeps 0x01 and becomes 0x81.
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
  // These checks must not return early, since that would skip ReleaseHeap below.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ElementClassACreate)), 0u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ElementClassBCreate)), 0u);
  filler.Release();
  ReleaseHeap();
}

// The companion classes; their byte reader has the little-endian reader's layout and stream.
class ElementCompanionsTest : public SmallClassesTest {
 protected:
  // The difference between two cursor readings is the number of bytes the reader took from its
  // stream.
  uint32_t Cursor(uint32_t reader) { return At<TestByteSource>(At<LittleEndianReader>(reader).source).cursor; }
};

TEST_F(ElementCompanionsTest, TheReaderReversesEachFourBytesAndReadsBytesAsTheyCome) {
  // Two four-byte reads take the first eight bytes and leave AA BB CC for the byte read.
  const uint32_t reader = NewReader({0x01, 0x02, 0x03, 0x04, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC});
  const uint32_t out = Malloc(4);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ByteReaderReadU32), reader, out), reader);
  EXPECT_EQ(At<be<uint32_t>>(out), 0x04030201u) << "bytes 01 02 03 04 become 04 03 02 01";
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ByteReaderReadU32B), reader, out), reader);
  EXPECT_EQ(At<be<uint32_t>>(out), 0x12345678u);
  const uint32_t cursor = Cursor(reader);
  EXPECT_EQ(ByteReaderReadBytes(reader, out, 0), reader);
  EXPECT_EQ(Cursor(reader), cursor) << "a count of 0 does not call the stream";
  ByteReaderReadBytes(reader, out, 3);
  EXPECT_EQ(At<uint8_t>(out), 0xAAu);
  EXPECT_EQ(At<uint8_t>(out + 2), 0xCCu);
  EXPECT_EQ(Cursor(reader), cursor + 3);
}

TEST_F(ElementCompanionsTest, DeletingDestructorsResetTheTablesAndFreeOnlyWhenAsked) {
  // These blocks are raw memory that no constructor has run on. With flags 0 the destructors write
  // the base tables into them and leave the blocks allocated, so the words can be checked
  // afterwards.
  const uint32_t b = Malloc(4);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(InterfaceBObjectDelete), b, 0u), b);
  EXPECT_EQ(At<be<uint32_t>>(b), ui::g_interface_b_table.address());
  const uint32_t pair = Malloc(16);
  ScriptedPairDelete(pair, 0);
  EXPECT_EQ(At<ScriptedPair>(pair).part_table, ui::g_scripted_object_base_table.address());
  EXPECT_EQ(At<ScriptedPair>(pair).class_table, ui::g_scripted_object_base_table.address());
  const uint32_t sub = Malloc(4);
  ScriptedSubclassDelete(sub, 0);
  EXPECT_EQ(At<be<uint32_t>>(sub), g_scripted_subclass_table.address());

  // A string whose text lives in the heap gives it back; one in place has nothing to give.
  const uint32_t text = orvix::console::GuestOperatorNew(64);
  // The text comes from the operator new that matches the release of a string's heap text; a block
  // from elsewhere could not be given back there.
  const uint32_t string_object = Malloc(sizeof(ui::ElementStringObject));
  ui::ElementStringObject& o = At<ui::ElementStringObject>(string_object);
  o.string.text = text;
  o.string.length = 20;
  // A capacity above the in-place one marks the text as lying in the heap. The deletion must put
  // the in-place capacity back, or the second call below would free the text again.
  o.string.capacity = 31;
  ElementStringObjectDelete(string_object, 0);
  EXPECT_EQ(o.string.length, 0u);
  EXPECT_EQ(o.string.capacity, ui::kWideStringInPlaceCapacity);
  EXPECT_EQ(At<be<uint16_t>>(string_object + 0x44), 0u);
  EXPECT_EQ(o.part_table, ui::g_scripted_object_base_table.address());
  EXPECT_EQ(o.class_table, ui::g_scripted_object_base_table.address());
  ElementStringObjectDelete(string_object, 0);  // in place now: nothing to free twice

  for (uint32_t object : {b, pair, sub}) {
    // With flag 1 this one destructor can end all three objects: it returns the address it was
    // given and frees the block.
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ScriptedSubclassDelete), object, 1u), object);
  }
  ElementStringObjectDelete(string_object, 1);
}

TEST_F(ElementCompanionsTest, CreatorsConstructTheirObjectsAndRegisterTheOnesThatRegister) {
  const uint32_t a = InterfaceAObjectCreate(0);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(At<ui::ElementStreamReader>(a).class_table, g_interface_a_object_table.address());
  EXPECT_EQ(At<ui::ElementStreamReader>(a).source, 0u);
  const uint32_t holder = ui::ElementPartHolderCreate(0);
  ASSERT_NE(holder, 0u);
  const ui::ElementPartHolder& h = At<ui::ElementPartHolder>(holder);
  EXPECT_EQ(h.class_table, ui::g_part_holder_object_table.address());
  EXPECT_EQ(h.part_address, holder + 8);
  EXPECT_EQ(h.part.class_table, ui::g_element_part_base_table.address());
  EXPECT_EQ(At<ui::ImageElement>(holder).override_flags, 0u);

  // Counts are compared with their value beforehand, because the list may already hold objects.
  const uint16_t registered = (*ui::g_registered_objects).count;
  const uint32_t r = RegisteredObjectCreate(0);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(At<ui::RegisteredObject>(r).class_table, ui::g_registered_object_table.address());
  ASSERT_EQ((*ui::g_registered_objects).count, registered + 1);
  // New objects go to the end, so the old count is the new object's index.
  EXPECT_EQ(At<be<uint32_t>>((*ui::g_registered_objects).data + 4 * registered), r);

  const uint16_t large = (*ui::g_large_registered_objects).count;
  // Kind 0 makes a large registered object and kind 2 an element; other kinds give 0.
  const uint32_t big = ElementObjectCreateByKind(0, 0);
  ASSERT_NE(big, 0u);
  EXPECT_EQ(At<ui::LargeRegisteredObject>(big).word1144, 0u);
  EXPECT_EQ((*ui::g_large_registered_objects).count, large + 1);
  const uint32_t element = ElementObjectCreateByKind(0, 2);
  ASSERT_NE(element, 0u);
  EXPECT_EQ(At<ElementByKind>(element).base.class_table, g_element_by_kind_table.address());
  EXPECT_EQ(At<ElementByKind>(element).word80, 0u);
  for (uint32_t kind : {1u, 3u, 0xFFFFFFFFu}) EXPECT_EQ(ElementObjectCreateByKind(0, kind), 0u) << kind;
  EXPECT_EQ((*ui::g_large_registered_objects).count, large + 1) << "no other kind registers an object";
  for (uint32_t object : {a, holder, r, big, element}) orvix::console::GuestFree(object);
}

TEST_F(ElementCompanionsTest, CreatorsWithoutMemoryReturnZeroAndConstructNothing) {
  const uint16_t registered = (*ui::g_registered_objects).count;
  const uint16_t large = (*ui::g_large_registered_objects).count;
  RuntimeHeapFiller filler;
  ExhaustHeap();
  filler.Fill();
  // The results are only collected here and are checked once both heaps have room again.
  const uint32_t results[] = {InterfaceAObjectCreate(0), ui::ElementPartHolderCreate(0), RegisteredObjectCreate(0),
                              ElementObjectCreateByKind(0, 0), ElementObjectCreateByKind(0, 2)};
  filler.Release();
  ReleaseHeap();
  for (uint32_t result : results) EXPECT_EQ(result, 0u);
  // Registering happens during construction, so an unchanged count shows that construction never
  // started.
  EXPECT_EQ((*ui::g_registered_objects).count, registered) << "no constructor ran";
  EXPECT_EQ((*ui::g_large_registered_objects).count, large);
}

TEST_F(ElementCompanionsTest, TheAccessorsGiveTheirConstantsAndTheStoredWord) {
  const uint32_t object = Malloc(sizeof(StoredWordObject));
  const uint32_t result = Malloc(4);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(StoredWordSet), object, 0xCAFEF00Du), object);
  // The getter returns its word through memory: the result's address comes first, the object
  // second.
  bridge::GuestInvoke(TARN_GUEST_ADDRESS(StoredWordGet), result, object);
  EXPECT_EQ(At<be<uint32_t>>(result), 0xCAFEF00Du);
  // The object holds 0xCAFEF00D at this point, so the constants do not come from its contents.
  EXPECT_EQ(CompanionConstantA(object), 8u);
  EXPECT_EQ(CompanionConstantB(object), 6u);
}

}  // namespace
}  // namespace tarn::test
