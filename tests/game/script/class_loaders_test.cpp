// The class loaders over archives made with the archive writer: classes, field tables and their
// defaults, code records, component sets read from creation streams with their value lists,
// damaged records refused, and the release of loaded classes giving back every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/sound_records.h"
#include "game/script/class_loaders.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/field_table.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"
#include "tools/script_classes/script_class_writer.h"

namespace tarn::test {

// Builds a component set from a creation stream, as the creation entries do: into the object they
// build (here a word of its own), so the registry keys the object, never the set.
constexpr uint16_t kCreationStreamType = 0x7101;
uint32_t ReadSetAt(uint32_t element) {
  bridge::GuestStackFrame frame;
  auto length = frame.Local<orvix::be<uint32_t>>();
  if (core::RegistryBlockFetch(*core::g_object_directory, element, length.address()) == 0) return 0;
  return script::ComponentSetRead();
}
uint32_t TestCreationStreamLoad(uint32_t element, uint32_t) {
  const uint32_t set = ReadSetAt(element);
  const uint32_t object = set != 0 ? core::NewLocked(sizeof(orvix::be<uint32_t>)) : 0;
  if (object != 0) core::GuestRef<orvix::be<uint32_t>>(object) = set;
  return object;
}
TARN_GUEST_FUNCTION(TestCreationStreamLoad);
// A loader that wrongly hands the registry the set itself.
constexpr uint16_t kKeyedSetType = 0x7102;
constexpr uint16_t kMislabelledClassType = 0x7103;
uint32_t TestKeyedSetLoad(uint32_t element, uint32_t) { return ReadSetAt(element); }
TARN_GUEST_FUNCTION(TestKeyedSetLoad);

namespace {

using orvix::be;
using script::FieldFlags;
using script::ScriptResourceKind;

constexpr uint32_t kNone = 0xFFFFFFFF;

// Little-endian payloads.
struct Le {
  std::vector<uint8_t> bytes;
  Le& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Le& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
  Le& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  Le& text(std::string_view t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    return *this;
  }
};

static_assert(tools::kScriptClassTypeCode == ScriptResourceKind::kClass &&
              tools::kScriptCodeRecordTypeCode == ScriptResourceKind::kCodeRecordA &&
              tools::kScriptFieldTableATypeCode == ScriptResourceKind::kFieldTableA,
              "the class writer writes the kinds the loaders read");

// A class header of the tool's writer; each test gives the ids itself.
Le ClassHeader(uint32_t class_data, uint32_t data, uint32_t slots_a, uint32_t slots_b, uint16_t uses, bool base) {
  tools::ScriptClassDesc d;
  d.class_data_size = class_data;
  d.data_size = data;
  d.slot_count_a = slots_a;
  d.slot_count_b = slots_b;
  d.use_count = uses;
  d.has_base = base;
  Le le;
  le.bytes = tools::WriteScriptClass(d).bytes;
  return le;
}
Le& FieldHeader(Le& le, uint32_t id, uint32_t size, uint32_t offset, uint16_t flags) {
  return le.u32(id).u32(size).u32(offset).u32(flags);
}

// A kind-19915 stream record without items: its seven header values, all 0.
std::vector<uint8_t> EmptyStreamRecord168() { return std::vector<uint8_t>(19, 0); }

class ClassLoadersTest : public DataArchiveTest {
 protected:
  bool OpenWith(tools::DataArchiveWriter& writer) {
    if (!Open(writer)) return false;
    RegisterHandlers();
    const uint32_t load = registry() + offsetof(core::ResourceRegistry, load_handlers);
    // The counted objects: stream records of kind 19915, as the sound manager's creation enters.
    using objects::StreamRecord168Load;
    EXPECT_TRUE(core::ResourceHandlerRegister(load, script::ObjectKind::kStreamRecord168, TARN_GUEST_ADDRESS(StreamRecord168Load)));
    EXPECT_TRUE(core::ResourceHandlerRegister(load, kCreationStreamType, TARN_GUEST_ADDRESS(TestCreationStreamLoad)));
    EXPECT_TRUE(core::ResourceHandlerRegister(load, kKeyedSetType, TARN_GUEST_ADDRESS(TestKeyedSetLoad)));
    // The class loader under a kind it does not build.
    using script::DescriptorLoad;
    EXPECT_TRUE(core::ResourceHandlerRegister(load, kMislabelledClassType, TARN_GUEST_ADDRESS(DescriptorLoad)));
    return script::ScriptClassLoadersRegister(registry());
  }
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    core::RegistryAcquireById(registry(), id, 0, 0, slot);
    core::RegistryRunPending(registry());
    const uint32_t object = Slot(slot);
    core::HeapFreeLocked(slot);
    return object;
  }
  // The set a creation entry's object holds.
  uint32_t SetLoad(uint32_t id) {
    const uint32_t object = Load(id);
    return object != 0 ? uint32_t(At<be<uint32_t>>(object)) : 0u;
  }
  script::ComponentDescriptor& Class(uint32_t d) { return At<script::ComponentDescriptor>(d); }
  script::FieldDef& Def(uint32_t table, uint32_t i) { return At<script::FieldDef>(script::FieldDefAt(table, i)); }
  script::ValueListEntry& ListEntry(uint32_t list, uint32_t i) {
    return At<script::ValueListEntry>(script::ValueEntryAt(list, i));
  }
  uint16_t References(uint32_t object) { return At<be<uint16_t>>(object); }
  uint32_t UsedBytes() {
    const uint32_t record = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const uint32_t used = At<core::HeapSummaryRecord>(record).used_bytes;
    core::HeapFreeLocked(record);
    return used;
  }
};

TEST_F(ClassLoadersTest, AClassLoadsItsTablesSlotsAndUses) {
  tools::DataArchiveWriter w;
  Le table;
  table.u32(1);
  FieldHeader(table, 7, 4, 0, 0);
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {}, table.bytes);
  w.Add(0x301, ScriptResourceKind::kFieldTableB, {}, table.bytes);
  w.Add(0x310, ScriptResourceKind::kCodeRecordA, {}, Le().u32(1u << 16).u16(0xFFFF).u16(0).bytes);
  w.Add(0x100, ScriptResourceKind::kClass, {0x300, 0x301, 0x310, kNone}, ClassHeader(8, 12, 2, 0, 0, false).bytes);
  w.Add(0x101, ScriptResourceKind::kClass, {kNone, kNone, 0x100}, ClassHeader(0, 4, 0, 0, 1, false).bytes);
  w.Add(0x102, ScriptResourceKind::kClass, {kNone, kNone, 0x100}, ClassHeader(0, 4, 0, 0, 0, true).bytes);
  ASSERT_TRUE(OpenWith(w));

  const uint32_t a = Load(0x100);
  ASSERT_NE(a, 0u);
  const script::ComponentDescriptor& c = Class(a);
  EXPECT_EQ(c.ref_count, 0);
  EXPECT_EQ(c.data_size, 12u);
  EXPECT_EQ(c.class_data_size, 8u);
  EXPECT_NE(c.class_data, 0u);
  EXPECT_EQ(c.class_field_table, Load(0x300));
  EXPECT_EQ(c.field_table, Load(0x301));
  ASSERT_EQ(c.slot_count_a, 2);
  EXPECT_EQ(At<be<uint32_t>>(c.slots_a), Load(0x310));
  EXPECT_EQ(At<be<uint32_t>>(c.slots_a + 4), 0u) << "an id of all ones";
  EXPECT_EQ(c.slot_bits_a.count, 2u);
  EXPECT_EQ(c.slots_b, 0u);
  EXPECT_EQ(c.serial, 0);
  EXPECT_EQ(script::g_class_table->classes[0], a);

  const uint32_t user = Load(0x101);
  EXPECT_EQ(Class(user).uses[0], a);
  EXPECT_EQ(Class(a).ref_count, 1) << "the deferred call counted the use";
  EXPECT_EQ(Class(a).derived_uses, 1);
  const uint32_t derived = Load(0x102);
  EXPECT_EQ(Class(derived).base, a);
  EXPECT_EQ(Class(a).base_uses, script::BaseUses::kPerDerived);
  EXPECT_EQ(Class(a).ref_count, 1) << "a base is held through its base uses only";
  EXPECT_EQ(script::g_class_table->count, 3u);
  EXPECT_EQ(reg().deferred_in_use, 0u);
}

TEST_F(ClassLoadersTest, FieldTableDefaultsAreReadByFormAndConverted) {
  tools::DataArchiveWriter w;
  w.Add(0x500, script::ObjectKind::kStreamRecord168, {}, EmptyStreamRecord168());
  Le t;
  t.u32(9);
  FieldHeader(t, 10, 4, 0, FieldFlags::kHasDefault).u32(0x11223344);
  FieldHeader(t, 11, 6, 4, FieldFlags::kHasDefault | FieldFlags::kWideHalves).u16(0x0102).u16(0x0304).u16(0x0506);
  FieldHeader(t, 12, 8, 12, FieldFlags::kHasDefault | FieldFlags::kWideWords).u32(0xA1A2A3A4).u32(0xB1B2B3B4);
  FieldHeader(t, 13, 5, 20, FieldFlags::kHasDefault).text("hello");
  FieldHeader(t, 14, 4, 28, FieldFlags::kHasDefault | FieldFlags::kReference);
  FieldHeader(t, 15, 4, 32, FieldFlags::kHasDefault | FieldFlags::kReference | FieldFlags::kTraced);
  FieldHeader(t, 16, 4, 36, FieldFlags::kHasDefault | FieldFlags::kReference);
  FieldHeader(t, 17, 0x7FFFFFFF, 40, 0);
  FieldHeader(t, 18, 8, 48, FieldFlags::kHasDefault | FieldFlags::kReference);
  w.Add(0x400, ScriptResourceKind::kFieldTableA, {0x500, 0x500, 0x9999, kNone, 0x500}, t.bytes);
  ASSERT_TRUE(OpenWith(w));

  const uint32_t table = Load(0x400);
  ASSERT_NE(table, 0u);
  const uint32_t counted = Load(0x500);
  EXPECT_EQ(At<script::FieldTable>(table).field_count, 9u);
  EXPECT_EQ(At<script::FieldTable>(table).field_count_copy, 9u);
  EXPECT_EQ(Def(table, 0).value, 0x11223344u);
  const uint32_t halves = Def(table, 1).value;
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(At<uint8_t>(halves + i), i + 1) << "halfwords stored big-endian";
  EXPECT_EQ(At<be<uint32_t>>(Def(table, 2).value + 4), 0xB1B2B3B4u);
  EXPECT_EQ(std::string(&At<char>(Def(table, 3).value), 5), "hello");
  EXPECT_EQ(Def(table, 4).value, counted);
  EXPECT_EQ(Def(table, 5).value, 0u) << "a traced reference's default comes from the world, and there is none";
  EXPECT_EQ(Def(table, 6).value, 0u) << "an id the registry does not hold";
  EXPECT_EQ(Def(table, 7).size, 8u) << "a field larger than its entry";
  EXPECT_EQ(At<be<uint32_t>>(Def(table, 8).value), 0u);
  EXPECT_EQ(At<be<uint32_t>>(Def(table, 8).value + 4), counted);
  EXPECT_EQ(References(counted), 2) << "one reference per counted default word";
}

TEST_F(ClassLoadersTest, CodeRecordsConvertTheirWordsAndHalvesAndResolveTheirIds) {
  tools::DataArchiveWriter w;
  w.Add(0x500, script::ObjectKind::kStreamRecord168, {}, EmptyStreamRecord168());
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0, 4, 0, 0, 0, false).bytes);
  const Le record = Le().u32(4u << 16 | 7).u32(0).u32(0xDEADBEEF).u32(0).u16(3).u16(1).u16(0xFFFF).u16(0x1234);
  w.Add(0x600, ScriptResourceKind::kCodeRecordB, {0x100, 0x500}, record.bytes);
  ASSERT_TRUE(OpenWith(w));

  const uint32_t r = Load(0x600);
  ASSERT_NE(r, 0u);
  const uint32_t cls = Load(0x100);
  const uint32_t counted = Load(0x500);
  EXPECT_EQ(At<be<uint32_t>>(r), 4u << 16 | 7);
  EXPECT_EQ(At<be<uint32_t>>(r + 12), cls) << "word 3, the list's first";
  EXPECT_EQ(At<be<uint32_t>>(r + 4), counted);
  EXPECT_EQ(At<be<uint32_t>>(r + 8), 0xDEADBEEFu);
  EXPECT_EQ(At<be<uint16_t>>(r + 20), 0xFFFFu);
  EXPECT_EQ(At<be<uint16_t>>(r + 22), 0x1234u);
  EXPECT_EQ(References(counted), 1);
  EXPECT_EQ(Class(cls).ref_count, 0) << "classes are referred to without a reference";
}

TEST_F(ClassLoadersTest, CreationStreamsGiveSetsByTheirForm) {
  tools::DataArchiveWriter w;
  for (uint32_t i = 0; i < 3; ++i) w.Add(0x100 + i, ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0, 8, 0, 0, 0, false).bytes);
  const struct Case {
    const char* name;
    Le stream;
    std::vector<uint32_t> ids;
    uint8_t count, group;
    uint16_t mask;
  } cases[] = {
      {"short with values", Le().u8(0x05).u8(0x83).u8(0).u8(1).u8(2).u8(3).u32(0), {0x100, 0x101, 0x102, 0x900}, 3, 0,
       0x05},
      {"short", Le().u8(0x02).u8(0x62).u8(1).u8(4), {0x100, 0x101}, 2, 3, 0x02},
      {"long", Le().u8(0x01).u8(0xFF).u8(1).u8(9).u8(0x04).u8(0).u8(5).u8(0).u8(6), {0x102}, 1, 9, 0x201},
      {"a missing class", Le().u8(0x03).u8(0x02).u8(0).u8(1).u8(1).u8(2), {0x999, 0x101}, 1, 0, 0x02},
      {"a field table named as a class", Le().u8(0x01).u8(0x01).u8(0).u8(1), {0x300}, 0, 0, 0},
  };
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {}, Le().u32(0).bytes);
  for (uint32_t i = 0; i < std::size(cases); ++i) w.Add(0x700 + i, kCreationStreamType, cases[i].ids, cases[i].stream.bytes);
  ASSERT_TRUE(OpenWith(w));

  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const uint32_t set = SetLoad(0x700 + i);
    ASSERT_NE(set, 0u) << c.name;
    const script::ComponentSet& s = At<script::ComponentSet>(set);
    EXPECT_EQ(s.component_count, c.count) << c.name;
    EXPECT_EQ(s.group, c.group) << c.name;
    EXPECT_EQ(s.entry_mask, c.mask) << c.name;
    EXPECT_EQ(s.active_mask, c.mask) << c.name;
    for (uint32_t k = 0; k < c.count; ++k) {
      EXPECT_NE(s.descriptors[k], 0u) << c.name;
      EXPECT_NE(s.data_blocks[k], 0u) << c.name << ": sized once its classes arrived";
    }
  }
  const script::ComponentSet& dropped = At<script::ComponentSet>(SetLoad(0x703));
  const auto& entry1 = At<script::ComponentEntry>(SetLoad(0x703) + script::ComponentSetBytes(1));
  EXPECT_EQ(dropped.descriptors[0], Load(0x101));
  EXPECT_EQ(entry1.component, 0) << "the entry of the second class moved down with it";
  EXPECT_EQ(entry1.initial_state, 2);
  EXPECT_EQ(entry1.state, 2);
  const script::ComponentSet& long_form = At<script::ComponentSet>(SetLoad(0x702));
  EXPECT_EQ(At<script::ComponentEntry>(SetLoad(0x702) + script::ComponentSetBytes(9)).initial_state, 6);
  EXPECT_EQ(long_form.descriptors[0], Load(0x102));
  EXPECT_EQ(Class(Load(0x100)).ref_count, 2) << "one reference per set that holds it";
}

// A set's data block is sized once its classes arrived, from a heap block some earlier user may have
// filled (a texture's staging rows freed just before): a field no default covers reads 0, not those
// bytes. A script that lays records out in its data relies on that.
TEST_F(ClassLoadersTest, ASetsDataBlockReadsZeroWhereTheHeapLeftOtherBytes) {
  constexpr uint32_t kDataBytes = 160;
  tools::DataArchiveWriter w;
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0, kDataBytes, 0, 0, 0, false).bytes);
  w.Add(0x700, kCreationStreamType, {0x100}, Le().u8(0x01).u8(0x01).u8(0).u8(1).bytes);
  ASSERT_TRUE(OpenWith(w));
  // Blocks of the data's size, filled and freed: the set's block is carved from their memory.
  std::vector<uint32_t> used(32);
  for (uint32_t& b : used) {
    b = core::NewLocked(kDataBytes);
    ASSERT_NE(b, 0u);
    orvix::console::GuestMemset(b, 0xA5, kDataBytes);
  }
  for (const uint32_t b : used) core::HeapFreeLocked(b);

  const uint32_t set = SetLoad(0x700);
  ASSERT_NE(set, 0u);
  const uint32_t block = At<script::ComponentSet>(set).data_blocks[0];
  ASSERT_NE(block, 0u);
  for (uint32_t i = 0; i < kDataBytes; ++i) ASSERT_EQ(At<uint8_t>(block + i), 0u) << "byte " << i;
}

// The calls the loaders leave for when their acquisitions are in run only on the record they were
// left for: a class keyed as a class, a set the registry never keyed. A loader whose record the
// registry keys as something else has its call refused with a counted line, and nothing it would
// have sized or counted is touched.
TEST_F(ClassLoadersTest, DeferredCallsRunOnlyOnTheRecordKindTheyWereLeftFor) {
  enum class Read { kSetInObject, kKeyedSet, kClassUse };
  const struct Case {
    const char* what;
    uint32_t id;
    Read read;
    uint32_t used;        // the class the call sizes data for or counts a use of
    const char* refusal;  // nullptr: it runs
  } cases[] = {
      {"a set in the object its entry builds", 0x710, Read::kSetInObject, 0x110, nullptr},
      {"a set keyed by the registry", 0x711, Read::kKeyedSet, 0x111, "of kind 0x7102, not a record of its own; not called"},
      {"a class keyed as a class", 0x120, Read::kClassUse, 0x121, nullptr},
      {"a class keyed under another kind", 0x122, Read::kClassUse, 0x123, "of kind 0x7103, not 0x3485; not called"},
  };
  tools::DataArchiveWriter w;
  const Le one_component = Le().u8(0x01).u8(0x01).u8(0).u8(1);
  const Le one_use = ClassHeader(0, 4, 0, 0, 1, false);
  for (const Case& c : cases) {
    w.Add(c.used, ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0, 8, 0, 0, 0, false).bytes);
    const uint16_t kind = c.read == Read::kSetInObject ? kCreationStreamType
                          : c.read == Read::kKeyedSet  ? kKeyedSetType
                          : c.refusal == nullptr       ? ScriptResourceKind::kClass
                                                       : kMislabelledClassType;
    if (c.read == Read::kClassUse) {
      w.Add(c.id, kind, {kNone, kNone, c.used}, one_use.bytes);
    } else {
      w.Add(c.id, kind, {c.used}, one_component.bytes);
    }
  }
  ASSERT_TRUE(OpenWith(w));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvix::test::LogCapture log;
    bool ran = false;
    if (c.read == Read::kClassUse) {
      ASSERT_NE(Load(c.id), 0u);
      ran = Class(Load(c.used)).ref_count == 1;
    } else {
      const uint32_t set = c.read == Read::kSetInObject ? SetLoad(c.id) : Load(c.id);
      ASSERT_NE(set, 0u);
      ASSERT_EQ(At<script::ComponentSet>(set).descriptors[0], Load(c.used)) << "the class arrived after the read";
      ran = At<script::ComponentSet>(set).data_blocks[0] != 0;
    }
    EXPECT_EQ(ran, c.refusal == nullptr);
    EXPECT_EQ(log.Count(c.refusal != nullptr ? c.refusal : "not called"), c.refusal != nullptr ? 1u : 0u);
    EXPECT_EQ(reg().deferred_in_use, 0u) << "run or refused, the call is freed";
  }
  EXPECT_TRUE(CheckHeapInvariants());
}

// A class that is in the archive but cannot be loaded is known only once the set was read: its
// component stays, empty, and every operation of the set passes over it.
TEST_F(ClassLoadersTest, AComponentWhoseClassFailedToLoadIsPassedOver) {
  tools::DataArchiveWriter w;
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0, 8, 0, 0, 0, false).bytes);
  w.Add(0x1FF, ScriptResourceKind::kClass, {}, Le().u32(1).bytes);
  w.Add(0x700, kCreationStreamType, {0x1FF, 0x100}, Le().u8(0x01).u8(0x02).u8(1).u8(3).bytes);
  ASSERT_TRUE(OpenWith(w));
  const uint32_t set = SetLoad(0x700);
  ASSERT_NE(set, 0u);
  const script::ComponentSet& s = At<script::ComponentSet>(set);
  ASSERT_EQ(s.component_count, 2);
  EXPECT_EQ(s.descriptors[0], 0u);
  EXPECT_EQ(s.data_blocks[0], 0u);
  const uint32_t cls = Load(0x100);
  EXPECT_EQ(s.descriptors[1], cls);
  script::ComponentSetReset(set, 0);
  const uint32_t clone = script::ComponentSetClone(set);
  ASSERT_NE(clone, 0u);
  EXPECT_EQ(At<script::ComponentSet>(clone).descriptors[1], cls) << "components keep their places";
  EXPECT_EQ(Class(cls).ref_count, 2);
  script::ComponentSetDestroy(clone);
  script::ComponentSetDestroy(set);
  EXPECT_EQ(script::g_class_table->count, 0u) << "the class went with its last set";
}

TEST_F(ClassLoadersTest, ValueListsReplaceTheWaitingTablesFindingFieldsInAnyOrder) {
  tools::DataArchiveWriter w;
  Le t;
  t.u32(3);
  FieldHeader(t, 10, 4, 0, 0);
  FieldHeader(t, 11, 2, 4, 0);
  FieldHeader(t, 12, 8, 8, FieldFlags::kWideWords);
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {}, t.bytes);
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, 0x300}, ClassHeader(0, 16, 0, 0, 0, false).bytes);
  w.Add(0x101, ScriptResourceKind::kClass, {kNone, 0x300}, ClassHeader(0, 16, 0, 0, 0, false).bytes);
  // The first list names its fields in table order; the second in reverse, with a field the
  // table lacks (and the extra halfword of flag 0x0200) in between.
  Le bundle;
  bundle.u32(3).u32(10).u32(0).u32(0x11111111).u32(11).u32(0).u32(0x2222).u32(12).u32(0x0800).u32(0xA).u32(0xB);
  bundle.u32(3).u32(12).u32(0x0800).u32(0xC).u32(0xD).u32(77).u32(0x0200).u16(0xEEEE).u32(0x5555);
  bundle.u32(10).u32(0).u32(0x33333333);
  w.Add(0x900, ScriptResourceKind::kValueLists, {}, bundle.bytes);
  w.Add(0x700, kCreationStreamType, {0x100, 0x101, 0x900, 0x300, 0x300},
        Le().u8(0x03).u8(0x82).u8(0).u8(1).u8(1).u8(1).u32(0x3).bytes);
  ASSERT_TRUE(OpenWith(w));

  const uint32_t set = SetLoad(0x700);
  ASSERT_NE(set, 0u);
  const script::ComponentSet& s = At<script::ComponentSet>(set);
  ASSERT_EQ(s.component_count, 2);
  EXPECT_EQ(Load(0x900), set + uint32_t(offsetof(script::ComponentSet, value_lists)))
      << "the registry knows the bundle by the set's list array";
  const uint32_t first = s.value_lists[0], second = s.value_lists[1];
  ASSERT_NE(first, Load(0x300)) << "the table was replaced by its list";
  ASSERT_EQ(At<script::ValueList>(first).count, 3u);
  const struct {
    uint32_t list, i;
    uint16_t field;
    uint32_t value;
  } small[] = {{first, 0, 0, 0x11111111}, {first, 1, 1, 0x2222}, {second, 1, script::kNoField, 0}, {second, 2, 0, 0x33333333}};
  for (const auto& e : small) {
    EXPECT_EQ(ListEntry(e.list, e.i).field, e.field) << e.i;
    EXPECT_EQ(ListEntry(e.list, e.i).value, e.value) << e.i;
  }
  EXPECT_EQ(ListEntry(first, 2).field, 2);
  EXPECT_EQ(At<be<uint32_t>>(ListEntry(first, 2).value + 4), 0xBu);
  EXPECT_EQ(ListEntry(second, 0).field, 2);
  EXPECT_EQ(At<be<uint32_t>>(ListEntry(second, 0).value), 0xCu);
  EXPECT_EQ(At<script::FieldTable>(Load(0x300)).search_hint, 0u) << "the last match";

  // The values land in the component's block once applied.
  script::ComponentSetReset(set, 0);
  EXPECT_EQ(At<be<uint32_t>>(s.data_blocks[1]), 0x33333333u);
  EXPECT_EQ(At<be<uint32_t>>(s.data_blocks[1] + 12), 0xDu);
}

// A value-list entry whose flags disagree with its field's definition on holding a reference is
// read past and holds nothing: the list would otherwise take a reference its destruction never
// gives back, or give back one it never took.
TEST_F(ClassLoadersTest, ValueEntriesThatDisagreeWithTheirFieldOnReferencesHoldNothing) {
  tools::DataArchiveWriter w;
  w.Add(0x500, script::ObjectKind::kStreamRecord168, {}, EmptyStreamRecord168());
  Le t;
  t.u32(3);
  FieldHeader(t, 10, 4, 0, 0);
  FieldHeader(t, 11, 4, 4, FieldFlags::kReference);
  FieldHeader(t, 12, 4, 8, 0);
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {}, t.bytes);
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, 0x300}, ClassHeader(0, 12, 0, 0, 0, false).bytes);
  Le bundle;
  bundle.u32(3);
  bundle.u32(10).u32(FieldFlags::kReference);  // its id comes from the id list
  bundle.u32(11).u32(0).u32(0x12345678);       // a plain word for a reference field
  bundle.u32(12).u32(0).u32(0x0C0C0C0C);       // agrees: read as it is
  w.Add(0x900, ScriptResourceKind::kValueLists, {0x500}, bundle.bytes);
  w.Add(0x700, kCreationStreamType, {0x100, 0x900, 0x300}, Le().u8(0x01).u8(0x81).u8(0).u8(1).u32(0x1).bytes);
  ASSERT_TRUE(OpenWith(w));

  const uint32_t set = SetLoad(0x700);
  ASSERT_NE(set, 0u);
  const uint32_t list = At<script::ComponentSet>(set).value_lists[0];
  ASSERT_NE(list, 0u);
  ASSERT_EQ(At<script::ValueList>(list).count, 3u);
  const struct {
    const char* name;
    uint16_t field;
    uint32_t value;
  } cases[] = {{"a reference for a plain field", script::kNoField, 0},
               {"a plain word for a reference field", script::kNoField, 0},
               {"an entry that agrees", 2, 0x0C0C0C0C}};
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ListEntry(list, i).field, cases[i].field) << cases[i].name;
    EXPECT_EQ(ListEntry(list, i).value, cases[i].value) << cases[i].name;
  }
  script::ComponentSetDestroy(set);
  EXPECT_EQ(References(Load(0x500)), 0) << "no reference is left behind by the destroyed list";
}

// A reference field narrower than a word cannot hold an address: its default holds none, and
// no reference is taken that the table's destruction would not give back.
TEST_F(ClassLoadersTest, ReferenceFieldsNarrowerThanAWordTakeNoReference) {
  tools::DataArchiveWriter w;
  w.Add(0x500, script::ObjectKind::kStreamRecord168, {}, EmptyStreamRecord168());
  Le t;
  const uint32_t sizes[] = {0, 1, 2, 3, 4};
  t.u32(uint32_t(std::size(sizes)));
  for (uint32_t i = 0; i < std::size(sizes); ++i) {
    FieldHeader(t, 10 + i, sizes[i], 4 * i, FieldFlags::kHasDefault | FieldFlags::kReference);
  }
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {0x500, 0x500, 0x500, 0x500, 0x500}, t.bytes);
  ASSERT_TRUE(OpenWith(w));

  const uint32_t table = Load(0x300);
  ASSERT_NE(table, 0u);
  const uint32_t counted = Load(0x500);
  for (uint32_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(Def(table, i).value, sizes[i] == 4 ? counted : 0u) << sizes[i] << " bytes";
  }
  EXPECT_EQ(References(counted), 1) << "only the word-sized field holds a reference";
  core::RegistryReleaseById(registry(), table);
  script::FieldTableDestroy(table);
  EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), 0x500))).object, 0u) << "its last reference went";
}

// A value-list bundle is read once, into the set that asked for it first: a second set that
// names the same bundle gets no lists, and keeps no field table in a list slot.
TEST_F(ClassLoadersTest, ASecondSetNamingABundleAlreadyReadKeepsNoTableInItsListSlots) {
  tools::DataArchiveWriter w;
  Le t;
  t.u32(1);
  FieldHeader(t, 10, 4, 0, 0);
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {}, t.bytes);
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, 0x300}, ClassHeader(0, 4, 0, 0, 0, false).bytes);
  w.Add(0x900, ScriptResourceKind::kValueLists, {}, Le().u32(1).u32(10).u32(0).u32(0x1234).bytes);
  const Le stream = Le().u8(0x01).u8(0x81).u8(0).u8(1).u32(0x1);
  w.Add(0x700, kCreationStreamType, {0x100, 0x900, 0x300}, stream.bytes);
  w.Add(0x701, kCreationStreamType, {0x100, 0x900, 0x300}, stream.bytes);
  ASSERT_TRUE(OpenWith(w));
  const uint32_t first = SetLoad(0x700);
  const uint32_t second = SetLoad(0x701);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  const uint32_t list = At<script::ComponentSet>(first).value_lists[0];
  ASSERT_NE(list, 0u);
  EXPECT_EQ(ListEntry(list, 0).value, 0x1234u);
  EXPECT_NE(At<script::ComponentSet>(second).value_lists[0], Load(0x300)) << "a field table is no value list";
  script::ComponentSetReset(second, 0);
  script::ComponentSetDestroy(second);
  script::ComponentSetDestroy(first);
  EXPECT_EQ(script::g_class_table->count, 0u);
}

// A slot id may name a redirect, whose target shows its kind only once followed: a target that
// is no code record (here a class) is not taken into the slot as the redirect is followed, and the
// release neither walks it as one nor frees it.
TEST_F(ClassLoadersTest, ASlotRedirectedToAnotherKindIsNotReleasedAsACodeRecord) {
  tools::DataArchiveWriter w;
  w.Add(0x101, ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0, 4, 0, 0, 0, false).bytes);
  w.AddRedirect(0x400, 0x101);
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, kNone, 0x400}, ClassHeader(0, 4, 1, 0, 0, false).bytes);
  ASSERT_TRUE(OpenWith(w));
  const uint32_t a = Load(0x100);
  ASSERT_NE(a, 0u);
  const uint32_t target = Load(0x101);
  ASSERT_NE(target, 0u);
  ASSERT_EQ(At<be<uint32_t>>(Class(a).slots_a), 0u) << "the redirect's target is no code record: not taken";
  const uint32_t set = script::ComponentSetCreate(script::kStreamEntryCount);
  ASSERT_EQ(script::ComponentSetFindOrAdd(set, a, 0), 0);

  script::ComponentSetDestroy(set);
  EXPECT_EQ(script::g_class_table->count, 1u);
  EXPECT_EQ(script::g_class_table->classes[0], target) << "the other class stays in the table";
  EXPECT_EQ(Load(0x101), target) << "and registered";
  HeapWalk walk;
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  const WalkedBlock* block = walk.Find(core::BlockOfPayload(target));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->in_use && !block->fast) << "and its block was not freed";
}

// A use or base id may name a redirect, whose target shows its kind only once followed: a target
// that is no class is dropped when the uses are counted, not counted as a class in its place.
TEST_F(ClassLoadersTest, UsesRedirectedToAnotherKindAreDroppedNotCountedAsClasses) {
  tools::DataArchiveWriter w;
  Le t;
  t.u32(1);
  FieldHeader(t, 10, 4, 0, 0);
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {}, t.bytes);
  w.AddRedirect(0x400, 0x300);
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, kNone, 0x400, 0x400}, ClassHeader(0, 4, 0, 0, 1, true).bytes);
  ASSERT_TRUE(OpenWith(w));
  const uint32_t table = Load(0x300);
  const uint32_t before = At<be<uint32_t>>(table);
  const uint32_t a = Load(0x100);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Class(a).uses[0], 0u) << "a field table is no class to use";
  EXPECT_EQ(Class(a).base, 0u) << "nor to derive from";
  EXPECT_EQ(At<be<uint32_t>>(table), before) << "the table's count was not taken for a class's";
  EXPECT_TRUE(CheckHeapInvariants());
  const uint32_t set = script::ComponentSetCreate(script::kStreamEntryCount);
  ASSERT_EQ(script::ComponentSetFindOrAdd(set, a, 0), 0);
  script::ComponentSetDestroy(set);
  EXPECT_EQ(script::g_class_table->count, 0u);
  EXPECT_EQ(At<be<uint32_t>>(table), before);
  EXPECT_TRUE(CheckHeapInvariants());
}

// A class may name itself, or a class that derives from it, as its base: the base chain would go
// round for good (the class-data lookup would never end, and the class would never be freed).
TEST_F(ClassLoadersTest, ABaseThatLeadsBackToTheClassIsDropped) {
  tools::DataArchiveWriter w;
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, kNone, 0x100}, ClassHeader(8, 4, 0, 0, 0, true).bytes);
  w.Add(0x101, ScriptResourceKind::kClass, {kNone, kNone, 0x102}, ClassHeader(8, 4, 0, 0, 0, true).bytes);
  w.Add(0x102, ScriptResourceKind::kClass, {kNone, kNone, 0x101}, ClassHeader(8, 4, 0, 0, 0, true).bytes);
  ASSERT_TRUE(OpenWith(w));
  const uint32_t before = UsedBytes();
  const uint32_t self = Load(0x100);
  ASSERT_NE(self, 0u);
  ASSERT_EQ(Class(self).base, 0u) << "itself";
  EXPECT_EQ(script::DescriptorClassDataAddress(self, 4), Class(self).class_data + 4);
  const uint32_t a = Load(0x101), b = Load(0x102);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(Class(a).base == 0u || Class(b).base == 0u) << "two classes deriving from each other";
  EXPECT_NE(script::DescriptorClassDataAddress(a, 4), 0u);
  EXPECT_NE(script::DescriptorClassDataAddress(b, 4), 0u);
  const uint32_t set = script::ComponentSetCreate(script::kStreamEntryCount);
  for (const uint32_t c : {self, a, b}) script::ComponentSetFindOrAdd(set, c, 0);
  script::ComponentSetDestroy(set);
  EXPECT_EQ(script::g_class_table->count, 0u);
  EXPECT_EQ(UsedBytes(), before) << "every class was freed";
}

// A creation stream names the field table its values are read with apart from the class, whose
// own table later applies, copies and frees them: values read with another table are refused.
TEST_F(ClassLoadersTest, ValuesReadWithATableOtherThanTheirClassesAreRefused) {
  tools::DataArchiveWriter w;
  Le wide, plain;
  wide.u32(1);
  FieldHeader(wide, 10, 8, 0, FieldFlags::kWideWords);
  plain.u32(1);
  FieldHeader(plain, 10, 4, 0, 0);
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {}, wide.bytes);
  w.Add(0x301, ScriptResourceKind::kFieldTableA, {}, plain.bytes);
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, 0x300}, ClassHeader(0, 8, 0, 0, 0, false).bytes);
  w.Add(0x101, ScriptResourceKind::kClass, {kNone, 0x301}, ClassHeader(0, 4, 0, 0, 0, false).bytes);
  w.Add(0x900, ScriptResourceKind::kValueLists, {},
        Le().u32(1).u32(10).u32(0).u32(0x1234).u32(1).u32(10).u32(0).u32(0x5678).bytes);
  w.Add(0x700, kCreationStreamType, {0x100, 0x101, 0x900, 0x301, 0x301},
        Le().u8(0x01).u8(0x82).u8(0).u8(1).u32(0x3).bytes);
  ASSERT_TRUE(OpenWith(w));
  ASSERT_NE(Load(0x100), 0u);
  ASSERT_NE(Load(0x101), 0u);
  const uint32_t set = SetLoad(0x700);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(At<script::ComponentSet>(set).value_lists[0], 0u) << "a plain word would be taken for a block";
  const uint32_t kept = At<script::ComponentSet>(set).value_lists[1];
  ASSERT_NE(kept, 0u);
  EXPECT_EQ(ListEntry(kept, 0).value, 0x5678u) << "the next list is read from its own bytes";
  script::ComponentSetReset(set, 0);
  script::ComponentSetDestroy(set);
  EXPECT_TRUE(CheckHeapInvariants());
}

// Records whose counts, sizes or ids do not fit their data are refused, each with a log line,
// and leave nothing behind.
TEST_F(ClassLoadersTest, DamagedRecordsAreRefused) {
  Le big_table;
  big_table.u32(1000);
  FieldHeader(big_table, 1, 4, 0, 0);
  Le cut_default;
  cut_default.u32(1);
  FieldHeader(cut_default, 1, 64, 0, FieldFlags::kHasDefault).text("short");
  const struct Case {
    const char* name;
    uint16_t kind;
    std::vector<uint32_t> ids;
    Le data;
  } cases[] = {
      {"a class header cut short", ScriptResourceKind::kClass, {kNone, kNone}, Le().u32(0).u32(4).u16(0)},
      {"300 slots", ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0, 4, 300, 0, 0, false)},
      {"151 uses", ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0, 4, 0, 0, 151, false)},
      {"a class without the ids it names", ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0, 4, 1, 0, 1, true)},
      {"a class data block of 2 GiB", ScriptResourceKind::kClass, {kNone, kNone}, ClassHeader(0x80000000, 4, 0, 0, 0, false)},
      {"1000 fields in one", ScriptResourceKind::kFieldTableA, {}, big_table},
      {"a default past the data", ScriptResourceKind::kFieldTableB, {}, cut_default},
      {"a code record of 50 words in 3", ScriptResourceKind::kCodeRecordA, {}, Le().u32(50u << 16).u32(0).u32(0)},
      {"an unended reference list", ScriptResourceKind::kCodeRecordA, {0x1}, Le().u32(2u << 16).u32(0).u16(1).u16(1)},
      {"a reference to word 0", ScriptResourceKind::kCodeRecordA, {0x1}, Le().u32(2u << 16).u32(0).u16(0).u16(0xFFFF)},
      {"more references than ids", ScriptResourceKind::kCodeRecordB, {0x1},
       Le().u32(3u << 16).u32(0).u32(0).u16(1).u16(2).u16(0xFFFF).u16(0)},
  };
  tools::DataArchiveWriter w;
  for (uint32_t i = 0; i < std::size(cases); ++i) w.Add(0x800 + i, cases[i].kind, cases[i].ids, cases[i].data.bytes);
  ASSERT_TRUE(OpenWith(w));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    orvix::test::LogCapture log;
    const uint32_t before = UsedBytes();
    EXPECT_EQ(Load(0x800 + i), 0u) << cases[i].name;
    EXPECT_EQ(UsedBytes(), before) << cases[i].name;
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("error") == 0; }))
        << cases[i].name;
  }
  EXPECT_EQ(script::g_class_table->count, 0u);
}

TEST_F(ClassLoadersTest, ABundleThatDoesNotFitLeavesNoTableInTheSet) {
  tools::DataArchiveWriter w;
  Le t;
  t.u32(1);
  FieldHeader(t, 10, 4, 0, 0);
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {}, t.bytes);
  w.Add(0x100, ScriptResourceKind::kClass, {kNone, 0x300}, ClassHeader(0, 4, 0, 0, 0, false).bytes);
  w.Add(0x900, ScriptResourceKind::kValueLists, {}, Le().u32(5).u32(10).bytes);
  w.Add(0x700, kCreationStreamType, {0x100, 0x900, 0x300}, Le().u8(0x01).u8(0x81).u8(0).u8(1).u32(0x1).bytes);
  ASSERT_TRUE(OpenWith(w));
  const uint32_t set = SetLoad(0x700);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(At<script::ComponentSet>(set).value_lists[0], 0u);
  EXPECT_EQ(Load(0x900), 0u) << "a bundle asked for without its set";
}

// Two loaded classes that use each other, with field tables, defaults and code records holding
// a counted object: destroying the one set that holds one of them gives back every block.
TEST_F(ClassLoadersTest, ReleasingLoadedClassesFreesEverythingTheyLoaded) {
  tools::DataArchiveWriter w;
  w.Add(0x500, script::ObjectKind::kStreamRecord168, {}, EmptyStreamRecord168());
  Le t;
  t.u32(2);
  FieldHeader(t, 10, 4, 0, FieldFlags::kHasDefault | FieldFlags::kReference);
  FieldHeader(t, 11, 12, 4, FieldFlags::kHasDefault).text("twelve bytes");
  w.Add(0x300, ScriptResourceKind::kFieldTableA, {0x500}, t.bytes);
  w.Add(0x301, ScriptResourceKind::kFieldTableB, {0x500}, t.bytes);
  const Le record = Le().u32(2u << 16).u32(0).u16(1).u16(0xFFFF);
  w.Add(0x600, ScriptResourceKind::kCodeRecordA, {0x500}, record.bytes);
  w.Add(0x601, ScriptResourceKind::kCodeRecordA, {0x500}, record.bytes);
  w.Add(0x100, ScriptResourceKind::kClass, {0x300, kNone, 0x600, 0x101}, ClassHeader(16, 16, 1, 0, 1, false).bytes);
  w.Add(0x101, ScriptResourceKind::kClass, {kNone, 0x301, 0x601, 0x100}, ClassHeader(0, 16, 0, 1, 1, false).bytes);
  ASSERT_TRUE(OpenWith(w));
  Load(0x7777);  // the reader's first use
  const uint32_t before = UsedBytes();

  const uint32_t a = Load(0x100);
  ASSERT_NE(a, 0u);
  const uint32_t b = Load(0x101);
  EXPECT_EQ(Class(a).uses[0], b);
  EXPECT_EQ(Class(b).uses[0], a);
  EXPECT_EQ(References(Load(0x500)), 4);
  const uint32_t set = script::ComponentSetCreate(script::kStreamEntryCount);
  ASSERT_EQ(script::ComponentSetFindOrAdd(set, b, 1), 0);
  EXPECT_EQ(At<be<uint32_t>>(At<script::ComponentSet>(set).data_blocks[0]), Load(0x500)) << "the default";
  EXPECT_GT(UsedBytes(), before);

  script::ComponentSetDestroy(set);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(script::g_class_table->count, 0u);
  for (const uint32_t id : {0x100u, 0x101u, 0x300u, 0x301u, 0x600u, 0x601u, 0x500u}) {
    EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), id))).object, 0u) << std::hex << id << " was unregistered";
  }
}

}  // namespace
}  // namespace tarn::test
