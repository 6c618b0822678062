// The object directory: the data archive's table of contents, one 16-byte entry per resource
// (where its data block lies, its type, its id and, once built, its object), with one index by id
// and one by object address. Load handlers read their block through RegistryBlockFetch; the
// resource registry queues its reads through RegistryRequestHeader and RegistryRequestBody. The
// archive file is little-endian; the records here are big-endian. No lock: one thread at a time.
//
// Everything read from the archive is bounded by the archive's length before use: a location,
// copy range or body length that does not fit is logged and treated as no block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/guest_global.h"
#include "game/core/id_hash_index.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kNoBlock = 0xFFFFFFFF;
inline constexpr uint32_t kMultiCopyTagMask = 0xFF000000;
inline constexpr uint32_t kMultiCopyTag = 0xFE000000;
inline constexpr uint32_t kMultiCopyFirstMask = 0x7FFFF;
inline constexpr uint32_t kMultiCopyCountShift = 19;
inline constexpr uint32_t kMultiCopyCountMask = 0x1F;
inline constexpr uint16_t kRedirectType = 0xFFFF;
inline constexpr uint32_t kBlockWordCountMask = 0x3FFFFFFF;
inline constexpr uint32_t kDirectoryScratchCapacity = 0x8000;
// A body is at most this long: with its length word it must fit one archive request.
inline constexpr uint32_t kMaxBlockBody = (1u << 28) - 5;

struct IdRegistryEntry {
  orvix::be<uint32_t> location;
  orvix::be<uint16_t> type;
  orvix::be<uint16_t> second;  // 0 from the loader
  orvix::be<uint32_t> id;      // 0: not in the id index
  orvix::be<uint32_t> object;  // 0 while not built
};
static_assert(offsetof(IdRegistryEntry, id) == 8);
static_assert(offsetof(IdRegistryEntry, object) == 12);
static_assert(sizeof(IdRegistryEntry) == 16);
inline constexpr uint32_t kEntryIdOffset = offsetof(IdRegistryEntry, id);
inline constexpr uint32_t kEntryObjectOffset = offsetof(IdRegistryEntry, object);

struct IdRegistry {
  orvix::be<int32_t> startup_descriptor;   // runtime-library descriptor of the archive, -1 when closed
  orvix::be<uint32_t> directory_position;  // of the index in the archive
  orvix::be<uint32_t> data_base;           // block locations are relative to it
  orvix::be<uint32_t> archive_length;      // bytes of the archive file, set by the loader
  orvix::be<uint16_t> header_half_word;    // header bytes 12 and 13
  orvix::be<uint16_t> unused0;
  orvix::be<uint32_t> entry_count;
  orvix::be<uint32_t> entries;          // entry_count IdRegistryEntry
  orvix::be<uint32_t> block_remainder;  // payload bytes of the block last taken
  orvix::be<uint32_t> scratch_capacity;
  orvix::be<uint32_t> scratch;       // read buffer of ObjectDirectoryReadBlock
  orvix::be<uint32_t> block_cursor;  // load handlers advance it as they read
  orvix::be<uint32_t> word_table;
  IdHashIndex id_index;
  IdHashIndex address_index;
  orvix::be<uint32_t> payload_start;
  orvix::be<uint32_t> keyed_count;
  orvix::be<uint32_t> unused1[3];
  orvix::be<uint32_t> file_handle;     // shared with the archive reader, -1 when closed
  orvix::be<int32_t> callback_index;   // of RegistryBlockDelivered in the reader, -1 until registered
  uint8_t blocking_read;               // 1 while RegistryBlockingRead drives the reader
  uint8_t padding[3];
  orvix::be<uint32_t> cached_block;    // handed in by the bulk drain, 0 when none
  orvix::be<uint32_t> cached_block_length;
  orvix::be<uint32_t> unpacked_block;  // a loader's unpacked payload while it reads it, else 0
  orvix::be<uint32_t> unpacked_size;
};
static_assert(offsetof(IdRegistry, entry_count) == 20);
static_assert(offsetof(IdRegistry, scratch) == 36);
static_assert(offsetof(IdRegistry, id_index) == 48);
static_assert(offsetof(IdRegistry, address_index) == 76);
static_assert(offsetof(IdRegistry, payload_start) == 104);
static_assert(offsetof(IdRegistry, file_handle) == 124);
static_assert(offsetof(IdRegistry, blocking_read) == 132);
static_assert(offsetof(IdRegistry, cached_block) == 136);
static_assert(offsetof(IdRegistry, unpacked_block) == 144 && offsetof(IdRegistry, unpacked_size) == 148);
static_assert(sizeof(IdRegistry) == 152);

struct LocationTable {
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> words;  // count block positions relative to the data base; 0 when count is 0
};
static_assert(sizeof(LocationTable) == 8);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_object_directory;    // IdRegistry
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_last_delivered_block;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_location_table;      // LocationTable

// The little-endian word at a guest address (archive bytes in guest memory).
uint32_t GuestLe32(uint32_t address);

// The entry of element, or nullptr when element is outside the table.
IdRegistryEntry* DirectoryEntry(uint32_t dir, uint32_t element);
// IdHashFind on the id index; -1 also while the index has no buckets.
int32_t DirectoryFindId(uint32_t dir, uint32_t id);
// The element whose built object is object (the address index), or -1; -1 also while the index
// has no buckets.
int32_t DirectoryFindObject(uint32_t dir, uint32_t object);

// The first copy of a multi-copy location; kNoBlock (logged) when its copies lie outside the
// location table.
uint32_t DirectoryFirstCopy(uint32_t location);

// Keying of built objects.
uint32_t RegistryEntrySetObject(uint32_t dir, uint32_t element, uint32_t object);
uint32_t RegistryReleaseIndex(uint32_t dir, uint32_t element);
uint32_t RegistryReleaseById(uint32_t dir, uint32_t object);

// Block access for load handlers.
uint32_t RegistryBlockFetch(uint32_t dir, uint32_t element, uint32_t length_out);
uint32_t RegistryBlockTake(uint32_t dir, uint32_t element, uint32_t length_out);
uint32_t RegistryBlockSize(uint32_t dir, uint32_t element);
// 0 when the reader cannot deliver the bytes (no reader, no file, a failed read).
uint32_t RegistryBlockingRead(uint32_t dir, uint32_t position, uint32_t length);
uint32_t RegistryBlockArrived();
void RegistryBlockDelivered(uint32_t bytes, uint32_t position, uint32_t length, uint32_t user);
uint32_t LocationTableNew();
uint32_t LocationTableLoad(uint32_t element);
uint32_t LocationNearest(uint32_t start, uint32_t count, uint32_t target);

// Read requests of the resource registry.
uint32_t RegistryRequestHeader(uint32_t dir, uint32_t element, uint32_t user, uint32_t callback);
// 1 when the read was queued; 0 (logged) when the body does not fit the archive.
uint32_t RegistryRequestBody(uint32_t dir, uint32_t element, uint32_t length, uint32_t user, uint32_t callback);
// Whether a body of length bytes whose length word lies at data base + location fits the archive.
bool DirectoryBlockFits(uint32_t dir, uint32_t location, uint64_t body_length);

inline constexpr uint32_t kArchiveHeaderSize = 128;
inline constexpr uint32_t kShortIndexRecordSize = 10;
inline constexpr uint32_t kLongIndexRecordSize = 96;
inline constexpr uint32_t kLongExtraRecordSize = 64;
inline constexpr uint8_t kShortIndexFlag = 0x01;  // header byte 11

struct ArchiveHeader {
  uint8_t unused0[2];
  uint8_t extra_records[2];  // little-endian u16: 64-byte records after a long index
  uint8_t entry_count[4];    // little-endian u32
  uint8_t unused1[3];
  uint8_t flags;
  uint8_t half_word[2];
  uint8_t unused2[114];
};
static_assert(offsetof(ArchiveHeader, flags) == 11);
static_assert(sizeof(ArchiveHeader) == kArchiveHeaderSize);

// The index records that follow the header, all of one form (header flag kShortIndexFlag), their
// fields little-endian.
struct ArchiveIndexEntryShort {
  uint8_t location[4];
  uint8_t id[4];
  uint8_t type[2];
};
static_assert(offsetof(ArchiveIndexEntryShort, type) == 8);
static_assert(sizeof(ArchiveIndexEntryShort) == kShortIndexRecordSize);

struct ArchiveIndexEntryLong {
  uint8_t location[4];
  uint8_t id[4];
  uint8_t unused8[4];
  uint8_t type[2];
  uint8_t unused14[8];
  uint8_t redirect_marker;  // 0: a redirect entry, whatever its type says
  uint8_t unused23[73];
};
static_assert(offsetof(ArchiveIndexEntryLong, type) == 12 && offsetof(ArchiveIndexEntryLong, redirect_marker) == 22);
static_assert(sizeof(ArchiveIndexEntryLong) == kLongIndexRecordSize);

// What a header says of the archive's shape.
struct ArchiveLayout {
  uint32_t entry_count = 0;
  uint32_t record_size = 0;
  uint64_t data_base = 0;
};
ArchiveLayout ArchiveLayoutOf(const ArchiveHeader& header);
// Why an archive of length bytes with this header cannot be loaded; empty when it can.
std::string ArchiveLayoutProblem(const ArchiveLayout& layout, uint64_t length);

// Loading from the archive's header and index, through the start-up descriptor. Returns false,
// with the reason logged and the directory left empty, when the archive is shorter than its
// header and index claim or cannot be held.
bool ObjectDirectoryLoad();
// False (logged, the directory unchanged) when the header cannot be read or does not fit the
// archive's length.
bool ObjectDirectoryReadHeader(uint32_t dir, uint32_t flags_out, uint32_t ignored);
void ObjectDirectoryBuildIndexes(uint32_t dir);
uint32_t ObjectDirectoryReadBlock(uint32_t dir, uint32_t element, uint32_t size_out);
void ObjectDirectoryFreeTables(uint32_t dir);

}  // namespace tarn::core
