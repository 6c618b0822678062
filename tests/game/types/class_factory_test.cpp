#include "game/types/class_factory.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/core/heap_allocator.h"
#include "game/types/class_bindings.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "game/types/type_records.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/definition_fixture.h"

namespace tarn::test {
namespace {

using namespace types;

constexpr uint8_t kPattern = 0xA5;

class ClassFactoryTest : public DefinitionTest {
 protected:
  // A block of exactly size bytes filled with the pattern and freed again: the next allocation
  // of that size gets it back with its bytes.
  uint32_t PatternedBlock(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, kPattern, size);
    Free(block);
    return block;
  }
  uint32_t NewList() {
    const uint32_t list = core::NewLocked(sizeof(TypeDescriptorList));
    orvix::console::GuestMemset(list, 0, sizeof(TypeDescriptorList));
    return list;
  }
  std::string Name(uint32_t object, uint32_t output) {
    return std::string(At<TypeDescriptor>(object).output_name[output], strnlen(At<TypeDescriptor>(object).output_name[output], 96));
  }
  uint32_t UsedBytes() {
    const uint32_t record = summary_ ? summary_ : (summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord)));
    core::HeapSummary(record);
    return At<core::HeapSummaryRecord>(record).used_bytes;
  }
  uint32_t summary_ = 0;
};

TEST_F(ClassFactoryTest, EveryClassIsMadeOnABlockOfItsSize) {
  const uint32_t list = NewList();
  for (uint32_t id = 0; id < kClassCount; ++id) {
    SCOPED_TRACE(id);
    const ClassBinding& binding = BindingOf(id);
    const uint32_t block = PatternedBlock(binding.size);
    const uint32_t counter = g_default_name_counters->counter[id];
    const uint32_t object = CreateObjectByType(list, id);
    ASSERT_EQ(object, block) << "the patterned block was reused";
    const TypeDescriptor& d = At<TypeDescriptor>(object);
    EXPECT_EQ(d.class_table, ClassTableAddress(id));
    EXPECT_EQ(CallSlot<uint32_t>(object, kSlotGetObjectSize), binding.size);
    EXPECT_EQ(CallSlot<uint32_t>(object, kSlotGetTypeRecord), g_type_record_table.address() + 116 * id);
    EXPECT_EQ(d.pending, 1);
    EXPECT_EQ(d.word_one, id == 48 ? 2u : 1u);
    EXPECT_EQ(d.padding[0], kPattern) << "nothing past the pending flag in the base";
    if (binding.component_list) {
      for (uint32_t i = 0; i < sizeof(ComponentList); ++i) EXPECT_EQ(At<uint8_t>(object + 436 + i), 0) << i;
    } else if (binding.layout == FieldLayoutId::kNone && binding.size > 436) {
      for (uint32_t i = 436; i < binding.size; ++i) EXPECT_EQ(At<uint8_t>(object + i), kPattern) << i;
    }
    // Outputs a class does not declare keep kind 0 and mode 0 whatever the block held.
    for (uint32_t k = 2; k < 4; ++k) {
      EXPECT_EQ(d.output_kind[k], 0u);
      EXPECT_EQ(d.output_mode[k], 0u);
    }
    switch (binding.names) {
      case NamesMember::kCounter:
        EXPECT_EQ(g_default_name_counters->counter[id], counter + 2) << "two calls per object";
        for (uint32_t i = 0; i < 4; ++i) {
          char expected[32];
          std::snprintf(expected, sizeof(expected), "d%03u_%u_%u", id, counter + 1, i);
          EXPECT_EQ(Name(object, i), expected);
        }
        break;
      case NamesMember::kBase:
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Name(object, i), "unnamed");
        break;
      case NamesMember::kFixed17:
      case NamesMember::kFixed9:
        EXPECT_EQ(Name(object, 0), binding.names == NamesMember::kFixed17 ? "DefinitionOutput" : "Constant");
        for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(At<uint8_t>(object + 48 + 96 * i), kPattern) << "name " << i;
        break;
    }
    const TypeDescriptorList& l = At<TypeDescriptorList>(list);
    ASSERT_EQ(l.count, id + 1);
    EXPECT_EQ(At<be<uint32_t>>(l.objects + 4 * id), object);
    ASSERT_TRUE(CheckHeapInvariants());
  }
  // The whole list in order.
  const TypeDescriptorList& l = At<TypeDescriptorList>(list);
  for (uint32_t id = 0; id < kClassCount; ++id) EXPECT_EQ(ClassIdOf(At<be<uint32_t>>(l.objects + 4 * id)), id);
}

TEST_F(ClassFactoryTest, IdsOutsideTheTableAllocateNothing) {
  const uint32_t used = UsedBytes();
  EXPECT_EQ(CreateObjectByType(0, 103), 0u);
  EXPECT_EQ(CreateObjectByType(0, 0xFFFFFFFF), 0u);
  EXPECT_EQ(UsedBytes(), used);
}

TEST_F(ClassFactoryTest, AClassWithoutItsTableAllocatesNothing) {
  // Before the image's class tables are written an object would keep whatever the heap held.
  constexpr uint32_t kId = 5;
  orvix::be<uint32_t>& init = At<orvix::be<uint32_t>>(ClassTableAddress(kId) + 4 * uint32_t(kSlotInitDefinition));
  const uint32_t saved = init;
  init = 0;
  const uint32_t list = NewList();
  const uint32_t used = UsedBytes();
  EXPECT_EQ(CreateObjectByType(list, kId), 0u);
  EXPECT_EQ(UsedBytes(), used) << "no block kept";
  init = saved;
}

TEST_F(ClassFactoryTest, DeletingEveryObjectLeavesTheHeapAsItWas) {
  const uint32_t used = UsedBytes();
  std::vector<uint32_t> objects;
  for (uint32_t id = 0; id < kClassCount; ++id) objects.push_back(CreateObjectByType(0, id));
  // Connected inputs of classes that do not own their sources keep them alive.
  EXPECT_EQ(ConnectInput(objects[39], 4, objects[2], 0, 0), 1u);
  for (uint32_t object : objects) VirtualDelete(object);
  EXPECT_EQ(UsedBytes(), used);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(ClassFactoryTest, NamesComeFromEachClassesOwnCounter) {
  const uint32_t a = CreateObjectByType(0, 7);
  const uint32_t b = CreateObjectByType(0, 7);
  const uint32_t other = CreateObjectByType(0, 8);
  EXPECT_EQ(Name(a, 0), "d007_1_0");
  EXPECT_EQ(Name(a, 3), "d007_1_3");
  EXPECT_EQ(Name(b, 2), "d007_3_2");
  EXPECT_EQ(Name(other, 0), "d008_1_0");
  // Reformatting one object takes the next value.
  CallSlot(a, kSlotMakeDefaultNames);
  EXPECT_EQ(Name(a, 1), "d007_4_1");
  EXPECT_EQ(g_default_name_counters->counter[7], 5u);
}

// The names routines as they were: one GuestSprintf per name, each reading the format again.
void ReferenceNames(uint32_t object, NamesMember names) {
  const uint32_t base = object + uint32_t(offsetof(TypeDescriptor, output_name));
  if (names == NamesMember::kBase) {
    for (uint32_t i = 0; i < 4; ++i) {
      orvix::console::GuestSprintf(base + kOutputNameSize * i, kOutputNameSize, TextAddress(Texts().base_name));
    }
    return;
  }
  const uint32_t id = ClassIdOf(object);
  const uint32_t value = g_default_name_counters->counter[id];
  for (uint32_t i = 0; i < 4; ++i) {
    orvix::console::GuestSprintf(base + kOutputNameSize * i, kOutputNameSize, TextAddress(Texts().name_format[id]),
                                 value, i);
  }
  g_default_name_counters->counter[id] = value + 1;
}

class DefaultNamesTest : public ClassFactoryTest {
 protected:
  static constexpr uint32_t kPage = 0x7D000000;

  // Runs the class's names member and the reference on the same bytes (object, counter), and
  // compares everything they wrote.
  void ExpectSameAsReference(uint32_t object, uint32_t size, const std::string& what) {
    SCOPED_TRACE(what);
    const uint32_t id = ClassIdOf(object);
    const NamesMember names = BindingOf(id).names;
    std::vector<uint8_t> before(size);
    std::memcpy(before.data(), memory().TranslateVirtual(object), size);
    const uint32_t counter = g_default_name_counters->counter[id];
    CallSlot(object, kSlotMakeDefaultNames);
    std::vector<uint8_t> ours(size);
    std::memcpy(ours.data(), memory().TranslateVirtual(object), size);
    const uint32_t our_counter = g_default_name_counters->counter[id];
    std::memcpy(memory().TranslateVirtual(object), before.data(), size);
    g_default_name_counters->counter[id] = counter;
    ReferenceNames(object, names);
    std::vector<uint8_t> reference(size);
    std::memcpy(reference.data(), memory().TranslateVirtual(object), size);
    EXPECT_EQ(our_counter, g_default_name_counters->counter[id]);
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(ours[i], reference[i]) << "byte " << i;
  }
};

TEST_F(DefaultNamesTest, EveryClassNamesItsOutputsAsOneSprintfPerNameDid) {
  for (uint32_t id = 0; id < kClassCount; ++id) {
    const NamesMember names = BindingOf(id).names;
    if (names != NamesMember::kCounter && names != NamesMember::kBase) continue;
    const uint32_t size = BindingOf(id).size;
    const uint32_t block = PatternedBlock(size);
    const uint32_t object = CreateObjectByType(0, id);
    ASSERT_EQ(object, block);
    // A patterned name block shows every byte either way writes, and where the NUL goes.
    orvix::console::GuestMemset(object + uint32_t(offsetof(TypeDescriptor, output_name)), kPattern, 4 * kOutputNameSize);
    ExpectSameAsReference(object, size, "class " + std::to_string(id));
    g_default_name_counters->counter[id] = 0xFFFFFFF0u + id % 16;  // the widest values
    ExpectSameAsReference(object, size, "class " + std::to_string(id) + " at a wide counter");
    VirtualDelete(object);
  }
}

TEST_F(DefaultNamesTest, UnusualFormatsAndBlocksStoreWhatOneSprintfPerNameStored) {
  const uint32_t object = CreateObjectByType(0, 7);
  const uint32_t size = BindingOf(7).size;
  char* format = Texts().name_format[7];
  const std::string original = format;
  const uint32_t text = GuestText("a guest text");
  std::string long_format(sizeof(Texts().name_format[7]) - 1, 'n');
  for (const char* f : {"%u|%u", "", "%q", "%u", "%u%u%u", "%s", "%100u_%u", "%-95u|%u", "%c%u", long_format.c_str()}) {
    std::snprintf(format, sizeof(Texts().name_format[7]), "%s", f);
    ExpectSameAsReference(object, size, std::string("format ") + f);
  }
  // %s reads the guest text that the counter's word names.
  std::snprintf(format, sizeof(Texts().name_format[7]), "%%.5s");
  g_default_name_counters->counter[7] = text;
  ExpectSameAsReference(object, size, "format %.5s");
  std::snprintf(format, sizeof(Texts().name_format[7]), "%s", original.c_str());
  g_default_name_counters->counter[7] = 3;
  ExpectSameAsReference(object, size, "the class's own format again");

  // An object whose last names run off the end of committed memory: the names inside are stored,
  // the others refused, as before.
  CommitOrFail(kPage, 0x1000);
  for (uint32_t rest : {0u, 1u, 96u, 200u, 383u}) {
    const uint32_t at = kPage + 0x1000 - uint32_t(offsetof(TypeDescriptor, output_name)) - 4 * kOutputNameSize + rest;
    std::memcpy(memory().TranslateVirtual(at), memory().TranslateVirtual(object), offsetof(TypeDescriptor, output_name));
    std::memset(memory().TranslateVirtual(at + offsetof(TypeDescriptor, output_name)), kPattern,
                4 * kOutputNameSize - rest);
    ExpectSameAsReference(at, uint32_t(offsetof(TypeDescriptor, output_name)) + 4 * kOutputNameSize - rest,
                          "names block " + std::to_string(rest) + " bytes past the page");
  }
  VirtualDelete(object);
}

TEST_F(DefaultNamesTest, AFormatChangedInPlaceOrStoredAmongTheNamesIsReadAgain) {
  const uint32_t object = CreateObjectByType(0, 7);
  const uint32_t size = BindingOf(7).size;
  char* format = Texts().name_format[7];
  const std::string original = format;
  // Same length, other bytes: the parse of the old text must not be used.
  for (const char* f : {"e007-%u-%u", "e007-%x-%u", "e007-%x%%u"}) {
    ASSERT_EQ(std::strlen(f), original.size());
    std::snprintf(format, sizeof(Texts().name_format[7]), "%s", f);
    ExpectSameAsReference(object, size, std::string("format ") + f);
  }
  std::snprintf(format, sizeof(Texts().name_format[7]), "%s", original.c_str());
  ExpectSameAsReference(object, size, "the class's own format again");

  // An object whose names block holds the format: each name is printed from the format as the
  // names before it left it.
  const uint32_t text = TextAddress(format);
  for (uint32_t into : {0u, 8u, 3u * kOutputNameSize + 40}) {
    const uint32_t at = text - uint32_t(offsetof(TypeDescriptor, output_name)) - into;
    std::vector<uint8_t> saved(size);
    std::memcpy(saved.data(), memory().TranslateVirtual(at), size);
    std::vector<uint8_t> header(offsetof(TypeDescriptor, output_name));
    std::memcpy(header.data(), memory().TranslateVirtual(object), header.size());
    std::memcpy(memory().TranslateVirtual(at), header.data(), header.size());
    ExpectSameAsReference(at, uint32_t(offsetof(TypeDescriptor, output_name)) + 4 * kOutputNameSize,
                          "format " + std::to_string(into) + " bytes into the names");
    std::memcpy(memory().TranslateVirtual(at), saved.data(), size);
  }
  VirtualDelete(object);
}

TEST_F(ClassFactoryTest, FixedFirstNamesSurviveOnlyWhereTheClassNamesItselfSo) {
  // Two initialisers copy the 17-byte text; only the class whose names member is the fixed one
  // keeps it. The 14-byte texts never survive.
  EXPECT_EQ(Name(CreateObjectByType(0, 13), 0), "DefinitionOutput");
  EXPECT_EQ(Name(CreateObjectByType(0, 17), 0), "d017_1_0");
  EXPECT_EQ(Name(CreateObjectByType(0, 11), 0), "Constant");
  EXPECT_EQ(Name(CreateObjectByType(0, 18), 0), "d018_1_0");
  EXPECT_EQ(Name(CreateObjectByType(0, 21), 0), "d021_1_0");
}

TEST_F(ClassFactoryTest, TypeRecordsNameEveryClassOnce) {
  std::set<std::string> names;
  for (uint32_t id = 0; id < kClassCount; ++id) {
    const uint32_t name = At<TypeRecord>(TypeRecordAddress(id)).class_name;
    names.insert(reinterpret_cast<const char*>(memory().TranslateVirtual(name)));
  }
  EXPECT_EQ(names.size(), kClassCount);
  const uint32_t last = CreateObjectByType(0, 102);
  EXPECT_EQ(CallSlot<uint32_t>(last, kSlotGetTypeRecord), g_type_record_table.address() + 11832);
  EXPECT_EQ(CallSlot<uint32_t>(CreateObjectByType(0, 0), kSlotGetTypeRecord), g_type_record_table.address());
  EXPECT_EQ(CallSlot<uint32_t>(last, kSlotGetObjectSize), 440u);
  EXPECT_EQ(CallSlot<int32_t>(last, kSlotGetClassConstant), -1);
  EXPECT_EQ(CallSlot<int32_t>(CreateObjectByType(0, 1), kSlotGetClassConstant), 15);
}

TEST_F(ClassFactoryTest, ClassFieldGetters) {
  EXPECT_EQ(CallSlot<uint32_t>(CreateObjectByType(0, 30), kSlotGetClassField), 219u);
  EXPECT_EQ(CallSlot<uint32_t>(CreateObjectByType(0, 9), kSlotGetClassField), 2u);
  EXPECT_EQ(CallSlot<uint32_t>(CreateObjectByType(0, 8), kSlotGetClassField), 3u);
}

TEST_F(ClassFactoryTest, TheFirstRegistrationsGrowTheArrayByOneEach) {
  const uint32_t list = NewList();
  std::vector<uint32_t> objects;
  for (int i = 0; i < 5; ++i) {
    objects.push_back(CreateObjectByType(list, 14));
    const TypeDescriptorList& l = At<TypeDescriptorList>(list);
    EXPECT_GE(core::Block(core::BlockOfPayload(l.objects)).size() - 4, 4u * (i + 1));
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At<be<uint32_t>>(At<TypeDescriptorList>(list).objects + 4 * i), objects[i]);
  // A list of count 0 gets a new array even when it names one.
  const uint32_t old = At<TypeDescriptorList>(list).objects;
  At<TypeDescriptorList>(list).count = 0;
  CreateObjectByType(list, 14);
  EXPECT_NE(At<TypeDescriptorList>(list).objects, old);
  EXPECT_EQ(At<TypeDescriptorList>(list).count, 1u);
}

class ExhaustedHeapTest : public ClassFactoryTest {
 protected:
  void Exhaust() { ExhaustHeap(); }
  void Release() { ReleaseHeap(); }
};

TEST_F(ExhaustedHeapTest, AFailedRegistrationKeepsTheListAndTheObject) {
  const uint32_t list = NewList();
  // Entries that fill their block: one more needs a new one.
  const uint32_t array = core::NewLocked(28);
  const uint32_t n = (core::Block(core::BlockOfPayload(array)).size() - 4) / 4;
  for (uint32_t i = 0; i < n; ++i) At<be<uint32_t>>(array + 4 * i) = 0x1000 + i;
  At<TypeDescriptorList>(list).objects = array;
  At<TypeDescriptorList>(list).count = n;
  const uint32_t object = core::NewLocked(436);
  ASSERT_NE(object, 0u);
  At<TypeDescriptor>(object).class_table = ClassTableAddress(0);
  Exhaust();
  DescriptorInit(object, list);
  Release();
  EXPECT_EQ(At<TypeDescriptorList>(list).objects, array);
  EXPECT_EQ(At<TypeDescriptorList>(list).count, n);
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(At<be<uint32_t>>(array + 4 * i), 0x1000 + i);
  EXPECT_EQ(At<TypeDescriptor>(object).pending, 1);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(ExhaustedHeapTest, AFailedInputArrayLeavesNoInputs) {
  const uint32_t object = CreateObjectByType(0, 14);
  Exhaust();
  SetInputCount(object, 3000);
  EXPECT_EQ(At<TypeDescriptor>(object).input_count, 0u);
  EXPECT_EQ(At<TypeDescriptor>(object).inputs, 0u);
  EXPECT_EQ(CreateObjectByType(0, 1), 0u);
  Release();
  EXPECT_TRUE(CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::test
