/*
 * Supplies guest-callable resource handlers that log each call and turn archive blocks into blob
 * objects, and the fixture that runs them. The handlers are free functions, so they share the call
 * log, the simulated build time and the current environment through function-local statics, which
 * SetUp resets for each test. A test builds or supplies archive bytes, opens them through the
 * environment, registers the handlers by guest address, and reads the log.
 */
#include "tests/support/data_archive_fixture.h"

#include <chrono>
#include <thread>

#include "bridge/guest_function.h"
#include "game/core/data_archive_reader.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/heap.h"
#include "game/core/inflate.h"
#include "orvix/console/memory_routines.h"

namespace tarn::test {

using orvix::be;

std::vector<HandlerCall>& HandlerCalls() {
  static std::vector<HandlerCall> calls;
  return calls;
}
// While nonzero, each TestBlobLoad call moves the game clock on by this much, as if building the
// blob had taken that long. The compressed loader ignores it.
double& BlobBuildSeconds() {
  static double seconds = 0;
  return seconds;
}

namespace {

DataArchiveEnvironment*& Environment() {
  static DataArchiveEnvironment* environment = nullptr;
  return environment;
}

// Fills the header only; the caller writes the payload. The extra byte keeps the payload's address
// inside the allocation even when length is 0.
uint32_t NewBlob(uint32_t element, uint32_t first_word, uint32_t length) {
  const uint32_t object = core::NewLocked(uint32_t(offsetof(BlobObject, payload)) + length + 1);
  if (object == 0) return 0;
  BlobObject& blob = core::GuestRef<BlobObject>(object);
  blob.references = 0;
  blob.element = element;
  blob.first_word = first_word;
  blob.payload_length = length;
  return object;
}

}  // namespace

// The call is logged before anything can fail, so a load that returns 0 still shows in
// HandlerCalls.
uint32_t TestBlobLoad(uint32_t element, uint32_t user) {
  HandlerCalls().push_back({HandlerCall::kLoad, element, user});
  if (BlobBuildSeconds() != 0 && Environment() != nullptr) Environment()->AdvanceClock(BlobBuildSeconds());
  const uint32_t dir = *core::g_object_directory;
  bridge::GuestStackFrame frame;
  auto length = frame.Local<be<uint32_t>>();
  const uint32_t payload = core::RegistryBlockFetch(dir, element, length.address());
  if (payload == 0) return 0;
  const core::IdRegistry& d = core::GuestRef<core::IdRegistry>(dir);
  // A payload that starts right at the word table has no words before it, so the blob gets
  // 0xFFFFFFFF in place of a first word.
  const bool has_words = payload != d.word_table;
  const uint32_t first = has_words ? uint32_t(core::GuestLe32(d.word_table)) : 0xFFFFFFFF;
  const uint32_t object = NewBlob(element, first, d.block_remainder);
  if (object != 0 && d.block_remainder != 0) {
    orvix::console::GuestMemcpy(object + offsetof(BlobObject, payload), payload, d.block_remainder);
  }
  return object;
}
TARN_GUEST_FUNCTION(TestBlobLoad);

uint32_t TestCompressedBlobLoad(uint32_t element, uint32_t user) {
  HandlerCalls().push_back({HandlerCall::kLoad, element, user});
  const uint32_t dir = *core::g_object_directory;
  bridge::GuestStackFrame frame;
  auto length = frame.Local<be<uint32_t>>();
  const uint32_t payload = core::RegistryBlockFetch(dir, element, length.address());
  const uint32_t remainder = core::GuestRef<core::IdRegistry>(dir).block_remainder;
  // Fewer than four bytes cannot hold the size prefix, and would wrap remainder - 4 below. A
  // remainder of 20 leaves 16 bytes of packed data.
  if (payload == 0 || remainder < 4) return 0;
  const uint32_t plain = core::GuestLe32(payload);
  const uint32_t object = NewBlob(element, 0xFFFFFFFF, plain);
  if (object == 0) return 0;
  auto produced = frame.Local<be<uint32_t>>();
  *produced = plain;
  // produced goes in holding the expected plain size. When inflating fails the blob is still
  // returned, with its length set to 0, so a test sees an empty blob, not a failed load.
  if (core::InflateBuffer(object + offsetof(BlobObject, payload), produced.address(), payload + 4, remainder - 4) != 0) {
    core::GuestRef<BlobObject>(object).payload_length = 0;
  }
  return object;
}
TARN_GUEST_FUNCTION(TestCompressedBlobLoad);

void TestRecordAcquire(uint32_t object, uint32_t user) { HandlerCalls().push_back({HandlerCall::kAcquire, object, user}); }
TARN_GUEST_FUNCTION(TestRecordAcquire);

void TestRecordDeferred(uint32_t a1, uint32_t a2, uint32_t, uint32_t) {
  HandlerCalls().push_back({HandlerCall::kDeferred, a1, a2});
}
TARN_GUEST_FUNCTION(TestRecordDeferred);

uint32_t BlobLoadAddress() { return TARN_GUEST_ADDRESS(TestBlobLoad); }
uint32_t CompressedBlobLoadAddress() { return TARN_GUEST_ADDRESS(TestCompressedBlobLoad); }
uint32_t RecordAcquireAddress() { return TARN_GUEST_ADDRESS(TestRecordAcquire); }
uint32_t RecordDeferredAddress() { return TARN_GUEST_ADDRESS(TestRecordDeferred); }

void DataArchiveTest::SetUp() {
  HandlerCalls().clear();
  BlobBuildSeconds() = 0;
  env_ = std::make_unique<DataArchiveEnvironment>();
  Environment() = env_.get();
}

void DataArchiveTest::TearDown() {
  // Cleared before the environment is destroyed, because TestBlobLoad checks this pointer before
  // using the clock.
  Environment() = nullptr;
  env_.reset();
}

bool DataArchiveTest::Open(tools::DataArchiveWriter& writer, const std::string& name) {
  std::vector<uint8_t> bytes = writer.Build();
  // Short archives are padded with zeros up to the minimum; longer ones stay as built. OpenBytes
  // does not pad, so it writes exactly the bytes given.
  if (bytes.size() < kMinimumTestArchive) bytes.resize(kMinimumTestArchive, 0);
  return OpenBytes(bytes, name);
}

bool DataArchiveTest::OpenBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
  archive_ = bytes;
  env_->WriteGameFile(name, bytes);
  return env_->OpenArchive(name);
}

void DataArchiveTest::RegisterHandlers() {
  const uint32_t load = registry() + offsetof(core::ResourceRegistry, load_handlers);
  const uint32_t acquire = registry() + offsetof(core::ResourceRegistry, acquire_handlers);
  for (uint16_t type : {kBlobType, core::kBulkTypeA, core::kBulkTypeB}) {
    ASSERT_TRUE(core::ResourceHandlerRegister(load, type, BlobLoadAddress()));
    ASSERT_TRUE(core::ResourceHandlerRegister(acquire, type, RecordAcquireAddress()));
  }
  // These two types get a load handler but no acquire handler, so their acquisitions are not
  // logged.
  ASSERT_TRUE(core::ResourceHandlerRegister(load, kCompressedBlobType, CompressedBlobLoadAddress()));
  ASSERT_TRUE(core::ResourceHandlerRegister(load, kLocationTableType, TARN_GUEST_ADDRESS(LocationTableLoad)));
}

void DataArchiveTest::WaitForReads() {
  const core::ArchiveReader& reader = At<core::ArchiveReader>(*core::g_archive_reader);
  auto in_flight = [&] {
    for (const core::ArchiveSlot& s : reader.slots) {
      // A slot counts as in flight only while its request is still pending; one whose read has
      // finished may still be marked as reading.
      if (s.state == core::kArchiveSlotReading && orvix::load_shared_be(s.request.status) == orvix::console::kStatusPending) {
        return true;
      }
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (in_flight() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Checked afresh, so reads that outlast the 30 seconds fail the test instead of hanging it.
  ASSERT_FALSE(in_flight());
}

uint32_t DataArchiveTest::NewSlot() {
  const uint32_t slot = core::NewLocked(4);
  At<be<uint32_t>>(slot) = kSlotMarker;
  return slot;
}

}  // namespace tarn::test
