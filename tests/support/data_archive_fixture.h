// Fixture of the data archive's tests: the environment made afresh for each test, archives written
// by the tool into its game folder and opened as the game's start-up opens them, and a test load
// handler that builds a BlobObject from a resource's block.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "orvix/memory/byte_order.h"
#include "tests/support/data_archive_environment.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::test {

// What the test load handler builds: the block's first table word and its payload.
struct BlobObject {
  orvix::be<uint16_t> references;
  orvix::be<uint16_t> unused;
  orvix::be<uint32_t> element;
  orvix::be<uint32_t> first_word;  // 0xFFFFFFFF when the table is empty
  orvix::be<uint32_t> payload_length;
  uint8_t payload[1];
};
static_assert(offsetof(BlobObject, payload) == 16);

inline constexpr uint16_t kBlobType = 0x0010;
inline constexpr uint16_t kCompressedBlobType = 0x0011;  // payload: u32 plain length, zlib stream
inline constexpr uint16_t kLocationTableType = 0x0001;

// The test handlers' record of their calls.
struct HandlerCall {
  enum Kind { kLoad, kAcquire, kDeferred } kind;
  uint32_t a = 0;  // element / object / first argument
  uint32_t b = 0;  // user / user / second argument
};
std::vector<HandlerCall>& HandlerCalls();
// When set, the blob load handler moves the game clock on by this many seconds (a slow build).
double& BlobBuildSeconds();

// Guest addresses of the test routines.
uint32_t BlobLoadAddress();
uint32_t CompressedBlobLoadAddress();
uint32_t RecordAcquireAddress();
uint32_t RecordDeferredAddress();

inline constexpr size_t kMinimumTestArchive = 4096;

class DataArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  template <typename T>
  T& At(uint32_t address) {
    return core::GuestRef<T>(address);
  }
  uint32_t dir() const { return *core::g_object_directory; }
  core::IdRegistry& directory() { return At<core::IdRegistry>(dir()); }
  uint32_t registry() const { return *core::g_resource_registry; }
  core::ResourceRegistry& reg() { return At<core::ResourceRegistry>(registry()); }
  core::IdRegistryEntry& entry(uint32_t element) { return *core::DirectoryEntry(dir(), element); }

  // Builds the archive (padded to kMinimumTestArchive bytes: a tiny archive is refused), writes it
  // as name and opens it; the bytes stay in archive_.
  bool Open(tools::DataArchiveWriter& writer, const std::string& name = "Data.bin");
  bool OpenBytes(const std::vector<uint8_t>& bytes, const std::string& name = "Data.bin");
  // The blob, compressed-blob and location-table load handlers and the recording acquire handler.
  void RegisterHandlers();
  // Waits (boundedly) until no read of the archive reader is in flight.
  void WaitForReads();
  // A guest word for results, set to a marker.
  uint32_t NewSlot();
  uint32_t Slot(uint32_t slot) { return At<orvix::be<uint32_t>>(slot); }

  std::unique_ptr<DataArchiveEnvironment> env_;
  std::vector<uint8_t> archive_;
};

inline constexpr uint32_t kSlotMarker = 0xDEADBEEF;

}  // namespace tarn::test
