// The resource registry and its bulk drain over archives made by the writer tool: acquisition by
// id with handlers registered as guest routines, reference and keying flags, deferred calls,
// redirects, compressed payloads, copies through the location table, bulk loads paced by a game
// clock that moves only when the test says, and damaged archives or exhausted pools answered with
// a logged 0.
#include "game/core/resource_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/data_archive_reader.h"
#include "game/core/game_clock.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/object_directory.h"
#include "game/core/vectors.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"

namespace tarn::core {
namespace {

using orvix::be;
using test::BlobObject;
using test::HandlerCall;
using test::HandlerCalls;
using test::kBlobType;
using test::kSlotMarker;
using tools::Bytes;
using tools::DataArchiveWriter;

void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

size_t CountCalls(HandlerCall::Kind kind) {
  return size_t(std::count_if(HandlerCalls().begin(), HandlerCalls().end(),
                              [&](const HandlerCall& c) { return c.kind == kind; }));
}

class ResourceRegistryTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    RegisterHandlers();
  }
  uint32_t Acquire(uint32_t id, uint32_t slot, uint32_t flags = 0, uint32_t user = 0) {
    return RegistryAcquireById(registry(), id, flags, user, slot);
  }
  std::string Payload(uint32_t object) {
    const BlobObject& b = At<BlobObject>(object);
    std::string s;
    for (uint32_t i = 0; i < b.payload_length; ++i) s.push_back(char(At<uint8_t>(object + 16 + i)));
    return s;
  }
  uint16_t References(uint32_t object) { return At<BlobObject>(object).references; }
  void Post(uint32_t count, uint32_t tag) { DeferredCallPost(test::RecordDeferredAddress(), count, tag, 0, 0, 0); }
  size_t DeferredRuns(uint32_t tag) {
    return size_t(std::count_if(HandlerCalls().begin(), HandlerCalls().end(),
                                [&](const HandlerCall& c) { return c.kind == HandlerCall::kDeferred && c.a == tag; }));
  }
};

TEST_F(ResourceRegistryTest, TheCoreRegistriesStartEmptyWithTheRegistrysCallbackFirst) {
  const ArchiveReader& reader = At<ArchiveReader>(*g_archive_reader);
  EXPECT_EQ(reader.callback_count, 1u);
  EXPECT_EQ(reader.callbacks[0], TARN_GUEST_ADDRESS(ResourceLoadDone));
  EXPECT_EQ(reg().callback_index, 0u);
  EXPECT_EQ(reg().directory, dir());
  EXPECT_EQ(directory().callback_index, -1);
  EXPECT_EQ(directory().startup_descriptor, -1);
  EXPECT_EQ(directory().file_handle, orvix::console::kInvalidHandleValue);
  EXPECT_EQ(directory().entry_count, 0u);
  EXPECT_EQ(directory().scratch_capacity, kDirectoryScratchCapacity);
  EXPECT_NE(directory().scratch, 0u);
  ASSERT_NE(*g_location_table, 0u);
  EXPECT_EQ(At<LocationTable>(*g_location_table).count, 0u);
  EXPECT_EQ(At<LocationTable>(*g_location_table).words, 0u);
  EXPECT_EQ(reg().bulk.capacity, kBulkListReserve);
  EXPECT_EQ(reg().bulk.count, 0u);
  // Both pools are chained in array order and end with 0.
  uint32_t requests = 0;
  for (uint32_t r = reg().request_free; r != 0; r = At<AcquireRequest>(r).element) ++requests;
  EXPECT_EQ(requests, kRequestCount);
  uint32_t calls = 0;
  for (uint32_t d = reg().deferred_free; d != 0; d = At<DeferredCall>(d).function) ++calls;
  EXPECT_EQ(calls, kDeferredCallCount);
  // Acquires before any archive is open find nothing.
  const uint32_t slot = NewSlot();
  EXPECT_EQ(Acquire(1, slot), 0u);
  EXPECT_EQ(Slot(slot), 0u);
}

TEST_F(ResourceRegistryTest, AnAcquireLoadsBuildsKeysAndDelivers) {
  DataArchiveWriter w;
  w.Add(0x51, kBlobType, {5}, Bytes("hello"));
  ASSERT_TRUE(Open(w));
  const uint32_t slot = NewSlot();
  EXPECT_EQ(Acquire(0x51, slot, 0, 9), 1u);
  EXPECT_EQ(Slot(slot), kSlotMarker) << "delivered when the request completes";
  EXPECT_EQ(reg().request_count, 1u);
  RegistryRunPending(registry());
  const uint32_t object = Slot(slot);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(Payload(object), "hello");
  EXPECT_EQ(At<BlobObject>(object).first_word, 5u);
  EXPECT_EQ(entry(0).object, object);
  EXPECT_EQ(reg().request_count, 0u);
  ASSERT_EQ(HandlerCalls().size(), 1u);
  EXPECT_EQ(HandlerCalls()[0].kind, HandlerCall::kLoad);
  EXPECT_EQ(HandlerCalls()[0].b, 9u) << "the user word";

  // Built: the acquire handler runs and the object is delivered at once.
  const uint32_t again = NewSlot();
  EXPECT_EQ(Acquire(0x51, again, 0, 4), 1u);
  EXPECT_EQ(Slot(again), object);
  ASSERT_EQ(HandlerCalls().size(), 2u);
  EXPECT_EQ(HandlerCalls()[1].kind, HandlerCall::kAcquire);
  EXPECT_EQ(HandlerCalls()[1].a, object);
  EXPECT_EQ(HandlerCalls()[1].b, 4u);
}

TEST_F(ResourceRegistryTest, FlagsAddReferencesOrLeaveTheObjectUnkeyed) {
  struct Case {
    uint32_t flags;
    uint16_t references_after_two;
    uint32_t released;  // RegistryReleaseById of the first object
    size_t loads;       // after two acquires, each run to completion
  } cases[] = {
      {0, 0, 1, 1},
      {RequestState::kAddReference, 2, 1, 1},
      {RequestState::kUnkeyed, 0, 0, 2},
      {RequestState::kAddReference | RequestState::kUnkeyed, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    TearDown();
    SetUp();
    DataArchiveWriter w;
    w.Add(0x51, kBlobType, {}, Bytes("x"));
    ASSERT_TRUE(Open(w));
    const uint32_t first = NewSlot(), second = NewSlot();
    Acquire(0x51, first, c.flags);
    RegistryRunPending(registry());
    Acquire(0x51, second, c.flags);
    RegistryRunPending(registry());
    ASSERT_NE(Slot(first), 0u);
    EXPECT_EQ(CountCalls(HandlerCall::kLoad), c.loads);
    EXPECT_EQ(References(Slot(first)), c.references_after_two);
    EXPECT_EQ(RegistryReleaseById(registry(), Slot(first)), c.released);
  }
}

TEST_F(ResourceRegistryTest, TwoAcquiresOfAnUnbuiltIdBuildItOnce) {
  DataArchiveWriter w;
  w.Add(0x51, kBlobType, {}, Bytes("shared"));
  ASSERT_TRUE(Open(w));
  const uint32_t a = NewSlot(), b = NewSlot();
  Acquire(0x51, a, RequestState::kAddReference);
  Acquire(0x51, b, RequestState::kAddReference);
  EXPECT_EQ(reg().request_count, 2u);
  RegistryRunPending(registry());
  EXPECT_NE(Slot(a), 0u);
  EXPECT_EQ(Slot(a), Slot(b));
  EXPECT_EQ(CountCalls(HandlerCall::kLoad), 1u);
  EXPECT_EQ(CountCalls(HandlerCall::kAcquire), 1u) << "the second request found it built";
  EXPECT_EQ(References(Slot(a)), 2u);
}

TEST_F(ResourceRegistryTest, DeferredCallsRunOnceTheirAcquiresHaveDelivered) {
  DataArchiveWriter w;  // far apart: no read of one holds another
  w.Add(1, kBlobType, {}, Bytes("one"));
  w.Gap(0x100000);
  w.Add(2, kBlobType, {}, Bytes("two"));
  w.Gap(0x100000);
  w.Add(3, kBlobType, {}, Bytes("three"));
  ASSERT_TRUE(Open(w));
  const uint32_t slot = NewSlot();
  Acquire(1, slot);
  RegistryRunPending(registry());  // 1 is built; 2 and 3 are not

  // Three acquires of built (or unknown) ids: the call runs at the end of the third.
  Post(3, 0xA);
  Acquire(1, slot);
  Acquire(0x999, slot);
  EXPECT_EQ(DeferredRuns(0xA), 0u);
  Acquire(1, slot);
  EXPECT_EQ(DeferredRuns(0xA), 1u);

  // Two of the three must be loaded: it runs when the last of their requests completes.
  Post(3, 0xB);
  Acquire(2, slot);
  Acquire(1, slot);
  Acquire(3, slot);
  EXPECT_EQ(DeferredRuns(0xB), 0u);
  EXPECT_EQ(reg().open_deferred, 0u) << "all three have attached";
  RegistryRunPending(registry());
  EXPECT_EQ(DeferredRuns(0xB), 1u);

  // A count of 0 never runs; an acquire inside an acquire handler neither attaches nor ticks.
  Post(0, 0xC);
  for (int i = 0; i < 5; ++i) Acquire(1, slot);
  RegistryRunPending(registry());
  EXPECT_EQ(DeferredRuns(0xC), 0u);
  EXPECT_EQ(reg().deferred_in_use, 1u) << "only the count-0 call is still held";
}

// A deferred call runs only on the record it was posted for: one the registry built of the named
// kind, or for kNotARegistryRecord a record of the caller's own; whatever else it is handed when
// its count runs out is refused with a counted line, and the call's record goes back to the pool.
TEST_F(ResourceRegistryTest, ADeferredCallHandedARecordOfAnotherKindDoesNotRun) {
  constexpr uint16_t kOtherType = 0x0C05;
  DataArchiveWriter w;
  w.Add(0x10, kBlobType, {}, Bytes("blob"));
  ASSERT_TRUE(Open(w));
  const uint32_t blob_slot = NewSlot();
  Acquire(0x10, blob_slot);
  RegistryRunPending(registry());
  const uint32_t blob = Slot(blob_slot);
  ASSERT_NE(blob, 0u);
  const uint32_t own = NewSlot();  // no record the registry keyed
  const uint32_t in_use = reg().deferred_in_use;
  struct Case {
    const char* what;
    uint16_t kind;
    uint32_t record;
    const char* refusal;  // nullptr: it runs
  } cases[] = {
      {"the kind it reads", kBlobType, blob, nullptr},
      {"any record", kAnyRecordKind.a, blob, nullptr},
      {"a record of its own", kNotARegistryRecord, own, nullptr},
      {"a record not yet keyed, of the kind it reads", kBlobType, own, nullptr},
      {"a record of another kind", kOtherType, blob, "of kind 0x0010, not 0x0c05; not called"},
      {"a built record for one of its own", kNotARegistryRecord, blob, "not a record of its own; not called"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvix::test::LogCapture log;
    HandlerCalls().clear();
    DeferredCallPostFor(c.kind, test::RecordDeferredAddress(), 1, c.record, 0, 0, 0);
    Acquire(0x10, blob_slot);  // built: delivers at once and counts the call down
    EXPECT_EQ(DeferredRuns(c.record), c.refusal == nullptr ? 1u : 0u);
    if (c.refusal != nullptr) {
      EXPECT_EQ(log.Count(c.refusal), 1u);
    }
    EXPECT_EQ(reg().deferred_in_use, in_use) << "run or refused, the call is freed";
  }
}

// A record freed while the registry still holds work for it: the acquisition whose slot lies in it
// delivers nowhere and adds no reference, the deferred call handed it counts down without running.
TEST_F(ResourceRegistryTest, WithdrawnWorkNeverReachesTheFreedRecord) {
  DataArchiveWriter w;
  w.Add(0x10, kBlobType, {}, Bytes("blob"));
  ASSERT_TRUE(Open(w));
  const uint32_t record = HeapMalloc(32);
  ASSERT_NE(record, 0u);
  const uint32_t kept = NewSlot();
  At<be<uint32_t>>(record + 8) = kSlotMarker;
  orvix::test::LogCapture log;
  DeferredCallPostFor(kNotARegistryRecord, test::RecordDeferredAddress(), 2, record, 0, 0, 0);
  Acquire(0x10, record + 8, RequestState::kAddReference);  // unbuilt: waits for its read
  Acquire(0x10, kept, RequestState::kAddReference);
  EXPECT_EQ(RegistryWithdraw(record, 32), 2u) << "the acquisition into it and the call handed it";
  RegistryRunPending(registry());
  EXPECT_EQ(At<be<uint32_t>>(record + 8), kSlotMarker) << "the withdrawn slot is not written";
  ASSERT_NE(Slot(kept), 0u);
  EXPECT_EQ(References(Slot(kept)), 1u) << "only the kept slot's reference";
  EXPECT_EQ(DeferredRuns(record), 0u);
  EXPECT_EQ(log.Count("which was freed before it ran; not called"), 1u);
  EXPECT_EQ(reg().deferred_in_use, 0u);
  HeapFree(record);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(ResourceRegistryTest, RedirectsDeliverTheirTargetOrNothing) {
  struct Case {
    const char* what;
    uint32_t acquired;
    bool delivers;
  } cases[] = {
      {"to a resource", 0x20, true},
      {"through a second redirect", 0x21, true},
      {"to an id the directory lacks", 0x22, false},
      {"to itself", 0x23, false},
      {"round a cycle of two", 0x24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    DataArchiveWriter w(tools::IndexForm::kLong);
    w.Add(0x10, kBlobType, {}, Bytes("target"));
    w.AddRedirect(0x20, 0x10);
    w.AddRedirect(0x21, 0x20);
    w.AddRedirect(0x22, 0x777);
    w.AddRedirect(0x23, 0x23);
    w.AddRedirect(0x24, 0x25);
    w.AddRedirect(0x25, 0x24);
    ASSERT_TRUE(Open(w));
    const uint32_t slot = NewSlot();
    orvix::test::LogCapture log;
    EXPECT_EQ(Acquire(c.acquired, slot), 1u);
    RegistryRunPending(registry());
    EXPECT_EQ(reg().request_count, 0u);
    EXPECT_EQ(reg().waiting_count, 0u);
    if (c.delivers) {
      ASSERT_NE(Slot(slot), 0u);
      EXPECT_EQ(Payload(Slot(slot)), "target");
      EXPECT_EQ(entry(0).object, Slot(slot)) << "the target's entry holds the object";
    } else {
      EXPECT_EQ(Slot(slot), 0u);
    }
  }
}

// A caller that reads its record as one kind gets records of that kind only: an entry of another
// kind is neither built nor delivered, whether built already, unbuilt or behind a redirect, and the
// open deferred call is counted down as for an unknown id.
TEST_F(ResourceRegistryTest, AnAcquireOfAKindRefusesRecordsOfAnotherKind) {
  constexpr uint16_t kOtherType = 0x0C05;
  struct Case {
    const char* what;
    uint32_t id;
    RecordKinds kinds;
    bool delivers;
  } cases[] = {
      {"its own kind", 0x10, kBlobType, true},
      {"either of two kinds", 0x10, {kOtherType, kBlobType}, true},
      {"any of three kinds", 0x10, {kOtherType, 0x0C06, kBlobType}, true},
      {"none of three kinds", 0x11, {kBlobType, 0x0C06, 0x0C07}, false},
      {"a redirect to none of three kinds", 0x21, {kBlobType, 0x0C06, 0x0C07}, false},
      {"a redirect to the third of three kinds", 0x20, {0x0C06, 0x0C07, kBlobType}, true},
      {"another kind, unbuilt", 0x11, kBlobType, false},
      {"another kind, built already", 0x12, kBlobType, false},
      {"a redirect to its kind", 0x20, kBlobType, true},
      {"a redirect to another kind", 0x21, kBlobType, false},
      {"two redirects to another kind", 0x22, kBlobType, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    DataArchiveWriter w(tools::IndexForm::kLong);
    w.Add(0x10, kBlobType, {}, Bytes("blob"));
    w.Add(0x11, kOtherType, {}, Bytes("other"));
    w.Add(0x12, kOtherType, {}, Bytes("built"));
    w.AddRedirect(0x20, 0x10);
    w.AddRedirect(0x21, 0x11);
    w.AddRedirect(0x22, 0x21);
    ASSERT_TRUE(Open(w));
    ASSERT_TRUE(ResourceHandlerRegister(ResourceHandlerTableAddress(registry(), HandlerTable::kLoad), kOtherType,
                                        test::BlobLoadAddress()));
    const uint32_t built = NewSlot();
    Acquire(0x12, built);
    RegistryRunPending(registry());
    ASSERT_NE(Slot(built), 0u);
    const size_t loads = CountCalls(HandlerCall::kLoad);
    const uint16_t references = References(Slot(built));

    const uint32_t slot = NewSlot();
    Post(1, 0xD);
    orvix::test::LogCapture log;
    const uint32_t answer = RegistryAcquireByIdOfKind(c.id, c.kinds, RequestState::kAddReference, 0, slot);
    RegistryRunPending(registry());
    EXPECT_EQ(reg().request_count, 0u);
    EXPECT_EQ(DeferredRuns(0xD), 1u) << "the deferred call runs whatever is delivered";
    EXPECT_EQ(References(Slot(built)), references) << "a refused record takes no reference";
    if (c.delivers) {
      ASSERT_NE(Slot(slot), 0u);
      EXPECT_EQ(Payload(Slot(slot)), "blob");
      EXPECT_EQ(answer & 0xFF, 1u);
    } else {
      EXPECT_EQ(Slot(slot), 0u);
      EXPECT_EQ(CountCalls(HandlerCall::kLoad), loads) << "the record of the other kind is not built for it";
      EXPECT_EQ(log.Count("not acquired"), 1u);
    }
  }
}

TEST_F(ResourceRegistryTest, WhatCannotBeBuiltDeliversZero) {
  DataArchiveWriter w;
  w.Add(1, kBlobType, {}, Bytes("fine"));
  w.AddWithoutBlock(2, kBlobType);
  w.Add(3, 0x0777, {}, Bytes("no handler"));
  ASSERT_TRUE(Open(w));
  struct Case {
    uint32_t id;
    uint32_t result;
    size_t loads;
  } cases[] = {{0xFFFFFFFF, 0, 0}, {0x12345, 0, 0}, {2, 1, 1}, {3, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HandlerCalls().clear();
    const uint32_t slot = NewSlot();
    EXPECT_EQ(Acquire(c.id, slot), c.result);
    RegistryRunPending(registry());
    EXPECT_EQ(Slot(slot), 0u);
    EXPECT_EQ(CountCalls(HandlerCall::kLoad), c.loads) << "an entry without a block runs its handler";
  }
  EXPECT_EQ(entry(2).object, 0u) << "a type without a load handler stays unkeyed";
}

TEST_F(ResourceRegistryTest, DamagedBlocksDeliverZeroAndFinish) {
  DataArchiveWriter w;
  const uint32_t too_long = w.Add(1, kBlobType, {}, Bytes("a"));
  const uint32_t huge = w.Add(2, kBlobType, {}, Bytes("b"));
  w.Add(3, kBlobType, {}, Bytes("sound"));
  w.Gap(test::kMinimumTestArchive);
  std::vector<uint8_t> bytes = w.Build();
  PutLe32(bytes, w.BlockOffsets(too_long)[0], 5000);        // runs past the end of the file
  PutLe32(bytes, w.BlockOffsets(huge)[0], 0xFFFFFFF0);      // would wrap a 32-bit end
  ASSERT_TRUE(OpenBytes(bytes));
  const uint32_t slots[] = {NewSlot(), NewSlot(), NewSlot()};
  orvix::test::LogCapture log;
  for (uint32_t id = 1; id <= 3; ++id) EXPECT_EQ(Acquire(id, slots[id - 1]), 1u);
  RegistryRunPending(registry());
  EXPECT_EQ(Slot(slots[0]), 0u);
  EXPECT_EQ(Slot(slots[1]), 0u);
  ASSERT_NE(Slot(slots[2]), 0u);
  EXPECT_EQ(Payload(Slot(slots[2])), "sound");
  EXPECT_EQ(CountCalls(HandlerCall::kLoad), 1u) << "no handler runs on a damaged block";
  EXPECT_FALSE(log.lines().empty());
}

TEST_F(ResourceRegistryTest, ExhaustedPoolsAreRefusedWithoutWritingThroughZero) {
  DataArchiveWriter w;
  w.Add(1, kBlobType, {}, Bytes("x"));
  ASSERT_TRUE(Open(w));
  const uint32_t slot = NewSlot();
  orvix::test::LogCapture log;
  const uint32_t free_requests = reg().request_free;
  reg().request_free = 0;
  EXPECT_EQ(Acquire(1, slot), 0u);
  EXPECT_EQ(Slot(slot), 0u);
  EXPECT_EQ(reg().request_count, 0u);
  reg().request_free = free_requests;

  const uint32_t free_calls = reg().deferred_free;
  reg().deferred_free = 0;
  Post(1, 0xD);
  EXPECT_EQ(reg().open_deferred, 0u);
  reg().deferred_free = free_calls;
  Acquire(1, slot);
  RegistryRunPending(registry());
  EXPECT_NE(Slot(slot), 0u) << "the registry goes on";
  EXPECT_EQ(DeferredRuns(0xD), 0u);
  EXPECT_GE(log.lines().size(), 2u);
}

TEST_F(ResourceRegistryTest, AStepWithoutReadStartsNoRead) {
  DataArchiveWriter w;
  w.Add(1, kBlobType, {}, Bytes("x"));
  ASSERT_TRUE(Open(w));
  Acquire(1, NewSlot());
  const ArchiveReader& reader = At<ArchiveReader>(*g_archive_reader);
  auto reading = [&] {
    return std::count_if(std::begin(reader.slots), std::end(reader.slots),
                         [](const ArchiveSlot& s) { return s.state != kArchiveSlotEmpty; });
  };
  for (int i = 0; i < 3; ++i) RegistryStep(registry(), 0);
  EXPECT_EQ(reading(), 0);
  RegistryStep(registry(), 1);
  EXPECT_EQ(reading(), 1);
}

TEST_F(ResourceRegistryTest, CopiesLoadOnceTheLocationTableIsAcquired) {
  DataArchiveWriter w;
  const uint32_t spread = w.Add(0x40, kBlobType, {}, Bytes("copied"));
  w.Gap(0x300000);
  w.AddCopy(spread);
  w.AddLocationTable(0x41, test::kLocationTableType);
  ASSERT_TRUE(Open(w));
  const uint32_t table = NewSlot(), slot = NewSlot();
  Acquire(0x41, table);
  RegistryRunPending(registry());
  ASSERT_NE(Slot(table), 0u);
  EXPECT_EQ(At<LocationTable>(Slot(table)).count, 2u);
  *g_location_table = Slot(table);
  Acquire(0x40, slot);
  RegistryRunPending(registry());
  ASSERT_NE(Slot(slot), 0u);
  EXPECT_EQ(Payload(Slot(slot)), "copied");
}

TEST_F(ResourceRegistryTest, ACompressedPayloadExpandsInItsHandler) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "payload " + std::to_string(i) + "; ";
  const std::vector<uint8_t> plain = Bytes(text);
  std::vector<uint8_t> payload(4);
  PutLe32(payload, 0, uint32_t(plain.size()));
  const std::vector<uint8_t> packed = tools::ZlibCompress(plain);
  payload.insert(payload.end(), packed.begin(), packed.end());
  ASSERT_LT(packed.size(), plain.size());
  DataArchiveWriter w;
  w.Add(0x60, test::kCompressedBlobType, {}, payload);
  ASSERT_TRUE(Open(w));
  const uint32_t slot = NewSlot();
  Acquire(0x60, slot);
  RegistryRunPending(registry());
  ASSERT_NE(Slot(slot), 0u);
  EXPECT_EQ(Payload(Slot(slot)), text);
}

// Bulk loads: a slow build uses up the step, so that a bulk-type resource arriving after it in
// the same step is put off to the bulk list and built by a later step.
TEST_F(ResourceRegistryTest, ALateBulkResourceWaitsInTheBulkListForALaterStep) {
  DataArchiveWriter w;
  w.Add(3, kBlobType, {}, Bytes("far"));
  w.Gap(0x1000000);  // far enough for a read of its own
  w.Add(1, kBlobType, {}, Bytes("slow"));
  const uint32_t bulk = w.Add(2, kBulkTypeA, {}, std::vector<uint8_t>(1000, 0x42));
  ASSERT_TRUE(Open(w));
  const uint32_t slots[] = {NewSlot(), NewSlot(), NewSlot(), NewSlot()};
  Acquire(1, slots[0]);
  Acquire(2, slots[1], RequestState::kAddReference);
  Acquire(2, slots[2], RequestState::kAddReference);
  Acquire(3, slots[3]);
  test::BlobBuildSeconds() = 0.02;  // beyond the step budget

  // The first read (from the highest offset) holds the slow resource and the bulk one: once it
  // has ended, one step builds the slow one and then meets the bulk one late.
  RegistryStep(registry(), 1);
  WaitForReads();
  RegistryStep(registry(), 1);
  ASSERT_EQ(reg().bulk.count, 2u) << "both requests for the element are listed";
  EXPECT_EQ(reg().request_count, 1u) << "the far resource is still being read";
  const ResourceBulkEntry& first = At<ResourceBulkEntry>(reg().bulk.data);
  const ResourceBulkEntry& repeated = At<ResourceBulkEntry>(reg().bulk.data + 32);
  EXPECT_EQ(first.request.element, bulk);
  EXPECT_NE(first.buffer, 0u);
  EXPECT_EQ(first.buffer_length, 4 + 1000u);
  EXPECT_EQ(repeated.buffer, 0u) << "a repeated element is listed without a copy";
  EXPECT_EQ(reg().bulk_bytes, 1004u);
  EXPECT_EQ(reg().bulk_peak, 1004u);
  EXPECT_EQ(Slot(slots[1]), kSlotMarker);

  test::BlobBuildSeconds() = 0;
  RegistryRunPending(registry());
  EXPECT_EQ(reg().bulk.count, 0u);
  EXPECT_EQ(reg().bulk_bytes, 0u);
  EXPECT_EQ(reg().bulk_peak, 1004u);
  ASSERT_NE(Slot(slots[1]), 0u);
  EXPECT_EQ(Slot(slots[1]), Slot(slots[2]));
  EXPECT_EQ(References(Slot(slots[1])), 2u);
  EXPECT_EQ(Payload(Slot(slots[1])), std::string(1000, 0x42));
  EXPECT_EQ(directory().cached_block, 0u);
  EXPECT_NE(Slot(slots[3]), 0u);
}

// A bulk resource whose block cannot be read again when it is copied to the list (the archive
// lost the body after its directory was loaded) is delivered as 0, its handler never run on the
// unfilled copy.
TEST_F(ResourceRegistryTest, ABulkResourceWhoseCopyCannotBeReadDeliversZero) {
  DataArchiveWriter w;
  const uint32_t bulk = w.Add(2, kBulkTypeA, {}, std::vector<uint8_t>(0x10000, 0x42));
  ASSERT_TRUE(Open(w));
  // Only the block's length word and a few bytes of its body are left in the file.
  std::filesystem::resize_file(env_->game_folder() / "Data.bin", w.BlockOffsets(bulk)[0] + 8);
  // A request whose body has been read, finishing late in its step.
  const uint32_t slot = NewSlot();
  const uint32_t request = reg().request_free;
  AcquireRequest& q = At<AcquireRequest>(request);
  reg().request_free = q.element;
  reg().request_count = reg().request_count + 1;
  q = {bulk, 0, 0, slot, kNoDeferredCall, RequestState::kAddReference};
  reg().step_time = GameClockElapsed() - 0.011;
  orvix::test::LogCapture log;
  EXPECT_EQ(ResourceBulkLoad(registry(), request), 1u) << "the request is answered, not built at once";
  RegistryRunPending(registry());
  EXPECT_EQ(Slot(slot), 0u);
  EXPECT_EQ(CountCalls(HandlerCall::kLoad), 0u);
  EXPECT_EQ(entry(bulk).object, 0u);
  EXPECT_EQ(reg().bulk.count, 0u);
  EXPECT_EQ(reg().bulk_bytes, 0u);
  EXPECT_EQ(reg().request_count, 0u);
  EXPECT_FALSE(log.lines().empty());
}

// The drain on records placed by hand, with the step's start time set against the still clock.
class BulkDrainTest : public ResourceRegistryTest {
 protected:
  void SetUp() override {
    ResourceRegistryTest::SetUp();
    DataArchiveWriter w;
    for (uint32_t i = 0; i < 4; ++i) w.Add(i + 1, i == 3 ? uint16_t(0x0777) : kBulkTypeA, {}, Bytes("b" + std::to_string(i)));
    ASSERT_TRUE(Open(w));
  }
  // A record of element with a copy of its body (or none), delivering to slot.
  void AddRecord(uint32_t element, float cost, bool with_block, uint32_t slot, uint16_t flags = 0) {
    const uint32_t count = reg().bulk.count;
    if (count + 1 > reg().bulk.capacity) Vector32Reserve(registry() + offsetof(ResourceRegistry, bulk), count + 8);
    ResourceBulkEntry& e = At<ResourceBulkEntry>(reg().bulk.data + 32 * count);
    reg().bulk.count = count + 1;
    e.request = {element, 0, 0, slot, kNoDeferredCall, flags};
    e.cost = cost;
    e.buffer = 0;
    e.buffer_length = 0;
    if (!with_block) return;
    const uint32_t length = NewSlot();
    const uint32_t body = RegistryBlockTake(dir(), element, length);
    e.buffer_length = Slot(length);
    e.buffer = NewLocked(e.buffer_length);
    orvix::console::GuestMemcpy(e.buffer, body, e.buffer_length);
    reg().bulk_bytes = reg().bulk_bytes + e.buffer_length;
  }
  // The drain as if the step began seconds ago.
  void DrainAfter(double seconds) {
    reg().step_time = GameClockElapsed() - seconds;
    ResourceBulkDrain(registry());
  }
};

TEST_F(BulkDrainTest, AJustBegunStepBuildsTheFirstRecordWhateverItsEstimate) {
  const uint32_t slot = NewSlot();
  AddRecord(0, 1.0f, true, slot);
  AddRecord(1, 1.0f, true, NewSlot());
  DrainAfter(0.005);
  EXPECT_EQ(reg().bulk.count, 2u) << "past the quiet time, nothing fits the budget";
  DrainAfter(0);
  EXPECT_EQ(reg().bulk.count, 0u) << "each record in turn was first while the clock stood still";
  EXPECT_NE(Slot(slot), 0u);
  EXPECT_EQ(reg().bulk_bytes, 0u);
}

TEST_F(BulkDrainTest, PastTheQuietTimeTheFirstRecordThatFitsIsBuilt) {
  const uint32_t big = NewSlot(), free_estimate = NewSlot(), fits = NewSlot();
  AddRecord(0, 1.0f, true, big);
  AddRecord(1, 0.0f, true, free_estimate);  // not above the minimum estimate
  AddRecord(2, 0.001f, true, fits);
  DrainAfter(0.005);
  EXPECT_EQ(Slot(fits), At<IdRegistryEntry>(directory().entries + 32).object);
  EXPECT_NE(Slot(fits), 0u);
  EXPECT_EQ(Slot(big), kSlotMarker);
  EXPECT_EQ(Slot(free_estimate), kSlotMarker);
  EXPECT_EQ(reg().bulk.count, 2u);
}

TEST_F(BulkDrainTest, RecordsOfOneElementAreBuiltOnceAndAllDelivered) {
  const uint32_t slots[] = {NewSlot(), NewSlot(), NewSlot(), NewSlot()};
  AddRecord(0, 1.0f, true, slots[0], RequestState::kAddReference);
  AddRecord(1, 1.0f, true, slots[1]);
  AddRecord(0, 0.001f, false, slots[2], RequestState::kAddReference);  // repeated; fits the budget
  AddRecord(0, 0.001f, false, slots[3]);
  const uint32_t bytes_before = reg().bulk_bytes;
  DrainAfter(0.005);  // picks the repeated record: the element is built from its first record
  EXPECT_EQ(CountCalls(HandlerCall::kLoad), 1u);
  ASSERT_NE(Slot(slots[0]), 0u);
  EXPECT_EQ(Slot(slots[2]), Slot(slots[0]));
  EXPECT_EQ(Slot(slots[3]), Slot(slots[0]));
  EXPECT_EQ(References(Slot(slots[0])), 2u);
  EXPECT_EQ(Payload(Slot(slots[0])), "b0");
  ASSERT_EQ(reg().bulk.count, 1u) << "the list shrank by three";
  EXPECT_EQ(At<ResourceBulkEntry>(reg().bulk.data).request.element, 1u);
  EXPECT_EQ(reg().bulk_bytes, bytes_before - (4 + 2u)) << "one block freed";
}

TEST_F(BulkDrainTest, ABlockNoHandlerTookIsNotHandedOutLater) {
  const uint32_t slot = NewSlot();
  AddRecord(3, 1.0f, true, slot);  // a type without a load handler
  DrainAfter(0);
  EXPECT_EQ(Slot(slot), 0u);
  EXPECT_EQ(directory().cached_block, 0u);
  EXPECT_EQ(directory().cached_block_length, 0u);
  const uint32_t length = NewSlot();
  const uint32_t body = RegistryBlockTake(dir(), 0, length);
  ASSERT_EQ(Slot(length), 4 + 2u) << "the next take reads the archive";
  EXPECT_EQ(At<uint8_t>(body + 4), 'b');
  EXPECT_EQ(At<uint8_t>(body + 5), '0');
}

TEST_F(BulkDrainTest, AStepWithNoRequestOutstandingDrainsTheWholeList) {
  const uint32_t a = NewSlot(), b = NewSlot();
  AddRecord(0, 1.0f, true, a);
  AddRecord(1, 1.0f, true, b);
  env_->AdvanceClock(0.5);  // whatever the clock says, an idle step has time
  RegistryStep(registry(), 0);
  EXPECT_EQ(reg().bulk.count, 0u);
  EXPECT_NE(Slot(a), 0u);
  EXPECT_NE(Slot(b), 0u);
}

TEST_F(BulkDrainTest, FreeingTheListReleasesItsCopies) {
  AddRecord(0, 1.0f, true, NewSlot());
  AddRecord(0, 1.0f, false, NewSlot());
  AddRecord(1, 1.0f, true, NewSlot());
  const uint32_t copy = At<ResourceBulkEntry>(reg().bulk.data).buffer;
  const uint32_t bytes = reg().bulk_bytes;
  ResourceBulkListFree(registry());
  EXPECT_EQ(reg().bulk.data, 0u);
  EXPECT_EQ(reg().bulk.capacity, 0u);
  EXPECT_EQ(reg().bulk.count, 0u);
  EXPECT_EQ(reg().bulk_bytes, bytes) << "left as they are";
  test::HeapWalk walk;
  ASSERT_TRUE(test::CheckHeapInvariants(&walk));
  const test::WalkedBlock* block = walk.Find(BlockOfPayload(copy));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->fast || !block->in_use) << "the copy is free";
}

}  // namespace
}  // namespace tarn::core
