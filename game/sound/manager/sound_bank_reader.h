// The manager's bank file loader and bank unloader. A bank file is read front to back in three
// stream requests (header; tables and blob; block contents) by a loader that does a bounded
// amount of work per step: block contents pass through two 32 KB staging slots and a block copy,
// and one node is made per step. A failed or abandoned load is undone in phases by its teardown;
// the unload machine takes a loaded bank apart, one node or block per step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundDefinitionBytes = 104;
inline constexpr uint32_t kSoundBankNodeBytes = 108;  // an in-memory node
inline constexpr uint32_t kSoundBankNodeRecordBytes = 112;
inline constexpr uint32_t kSoundBlockEntryBytes = 8;
inline constexpr uint32_t kSoundBankSlotBytes = 0x8000;
inline constexpr uint32_t kSoundBankNameMax = 9;
// The bank-file extension; its last character becomes the platform character.
inline constexpr char kSoundBankExtension[] = ".bnk";

struct SoundBankFileHeader {
  be<uint32_t> version;  // (major << 16) + minor
  be<uint32_t> definition_count;
  be<uint32_t> node_count;
  be<uint32_t> block_count;
  be<uint32_t> blob_size;
  be<uint32_t> words20_24[2];
};
static_assert(offsetof(SoundBankFileHeader, node_count) == 8 && offsetof(SoundBankFileHeader, blob_size) == 16);
static_assert(sizeof(SoundBankFileHeader) == 28);

// As in the file: {kind, size}. Once the block is allocated, the loaded copy's second word holds
// its address (0 once released).
struct SoundBlockEntry {
  be<uint32_t> kind;
  be<uint32_t> size_or_address;
};
static_assert(sizeof(SoundBlockEntry) == kSoundBlockEntryBytes);

// A bank of the bank list (64 bytes).
struct SoundBankDescriptor {
  be<uint32_t> loaded;
  be<int32_t> request_count;
  be<int32_t> load_count;
  char name[8];              // at most four characters are compared
  be<uint32_t> header;       // SoundBankFileHeader block, or 0
  be<uint32_t> definitions;  // kept across unloads and reused by the next load
  be<uint32_t> nodes;        // node_count in-memory nodes
  be<uint32_t> blocks;       // block_count SoundBlockEntry
  be<uint32_t> blob;
  be<uint32_t> state;        // kSoundBank*
  be<uint32_t> keep_copies;
  be<uint32_t> definitions_copy;  // behind its count word
  be<uint32_t> node_records_copy;
  be<uint32_t> blocks_copy;
  be<uint32_t> blob_copy;
};
static_assert(offsetof(SoundBankDescriptor, name) == 12 && offsetof(SoundBankDescriptor, header) == 20);
static_assert(offsetof(SoundBankDescriptor, state) == 40 && offsetof(SoundBankDescriptor, definitions_copy) == 48);
static_assert(sizeof(SoundBankDescriptor) == 64);

// The loader's states.
enum SoundBankLoadState : uint32_t {
  kSoundLoadBegin = 0,
  kSoundLoadOpen = 1,
  kSoundLoadRequestHeader = 2,
  kSoundLoadAwaitHeader = 3,
  kSoundLoadCheckVersion = 4,
  kSoundLoadRequestTables = 5,
  kSoundLoadAwaitDefinitions = 6,
  kSoundLoadPrepareNodeRecords = 7,
  kSoundLoadAwaitNodeRecords = 8,
  kSoundLoadPrepareBlob = 9,
  kSoundLoadAwaitBlob = 10,
  kSoundLoadPrepareBlocks = 11,
  kSoundLoadAwaitBlocks = 12,
  kSoundLoadNextBlock = 13,
  kSoundLoadStageBlock = 14,
  kSoundLoadAwaitBlock = 15,
  kSoundLoadMakeNodes = 16,
  kSoundLoadLinkDefinitions = 17,
  kSoundLoadReleaseTransient = 18,
  kSoundLoadTeardown = 19,
  kSoundLoadTornDown = 20,
  kSoundLoadLoaded = 21,
};

// The answers of SoundStreamRequestPoll.
inline constexpr uint32_t kSoundLoaderIdle = 0;
inline constexpr uint32_t kSoundLoaderRunning = 1;
inline constexpr uint32_t kSoundLoaderFailed = 2;
inline constexpr uint32_t kSoundLoaderDone = 3;

inline constexpr int32_t kSoundNoLoadSlot = -2;
inline constexpr uint32_t kSoundTeardownFinished = 7;

// The report categories of a load.
inline constexpr uint32_t kSoundLoadTransferReport = 8;
inline constexpr uint32_t kSoundLoadVersionReport = 9;
inline constexpr uint32_t kSoundLoadMemoryReport = 10;
inline constexpr uint32_t kSoundLoadOpenReport = 12;
inline constexpr uint32_t kSoundLoadStreamReport = 13;

struct SoundBankLoader {
  be<uint32_t> done;  // 1: nothing to do
  be<uint32_t> state;
  be<uint32_t> teardown_phase;
  be<uint32_t> bank;
  be<uint32_t> node_records;
  be<uint32_t> header;
  be<uint32_t> stream;  // kSoundNoStream when closed
  be<uint32_t> read_done;
  be<uint32_t> file_pos;
  be<uint32_t> read_wanted;
  be<uint32_t> read_got;
  be<uint32_t> read_dest;
  be<uint32_t> read_base;
  be<uint32_t> transfer_idle;
  be<int32_t> read_slot;
  be<int32_t> submit_slot;
  be<uint32_t> block_size;
  be<uint32_t> slot0_buffer;
  be<uint32_t> slot0_length;
  be<uint32_t> slot1_buffer;
  be<uint32_t> slot1_length;
  be<uint32_t> block_read;
  be<uint32_t> block_done;
  be<uint32_t> transfer;
  be<int32_t> block_index;
  be<int32_t> node_index;
  be<uint32_t> reserved;
  be<int32_t> node_release_index;
  be<int32_t> block_release_index;
  be<uint32_t> node_request;  // kSoundNodeRequestFailed for none
  // This port's own: the size of the open file, against which the header's counts are checked,
  // the word the stream reports its delivered count in, and the block sizes as the file gives
  // them (block_count words), which a node's data is checked against once the entries hold
  // addresses.
  be<uint32_t> file_size;
  be<uint32_t> handed;
  be<uint32_t> block_sizes;
};
static_assert(offsetof(SoundBankLoader, stream) == 24 && offsetof(SoundBankLoader, slot0_buffer) == 68);
static_assert(offsetof(SoundBankLoader, node_request) == 116 && sizeof(SoundBankLoader) == 132);

struct SoundBankUnloader {
  be<uint32_t> done;
  be<uint32_t> state;  // 0 to 4
  be<uint32_t> bank;
  be<uint32_t> block_index;
  be<uint32_t> node_index;
};
static_assert(sizeof(SoundBankUnloader) == 20);

// The engine's data directory text (256 bytes, NUL-terminated).
inline constexpr uint32_t kSoundDataDirectoryBytes = 256;
inline constexpr bridge::GuestGlobal<char[kSoundDataDirectoryBytes]> g_sound_data_directory{0x8264EE88};

// Every field to its initial value; with no_buffers 0 the missing staging buffers are allocated
// (their failure sends the load to its teardown).
void SoundStreamRequestInit(uint32_t loader, uint32_t no_buffers);
uint32_t SoundBankLoaderCreate(uint32_t loader);
void SoundStreamRequestStart(uint32_t loader, uint32_t bank);
// Idle, running, failed (torn down) or done (loaded); each end is answered once.
uint32_t SoundStreamRequestPoll(uint32_t loader);
uint32_t SoundStreamRequestSource(uint32_t loader);
void SoundStreamRequestMarkIdle(uint32_t loader);
void SoundBankLoadStep(uint32_t loader);
void SoundBankLoadFinish(uint32_t loader);
// Tears down whatever runs (bounded) and frees the staging buffers.
void SoundBankLoaderShutdown(uint32_t loader);
// One step of the teardown (state 19).
void SoundBankLoadErrorStep(uint32_t loader);
// Moves arrived data towards read_dest; a stream failure reports and sends the load to teardown.
void SoundBankReadStep(uint32_t loader);

void SoundBankUnloaderInit(uint32_t unloader);
void SoundBankUnloaderStart(uint32_t unloader, uint32_t bank);
void SoundBankReleaseStep(uint32_t unloader);
// 0 idle, 1 running, 2 done (answered once).
uint32_t SoundBankReleasePoll(uint32_t unloader);

}  // namespace tarn::sound
