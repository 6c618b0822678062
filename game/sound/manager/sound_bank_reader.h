// Least forms of the manager's bank reader and bank unloader over a bank file format of this
// project's own: a 16-byte header {magic "SBNK", definition count, item count, version
// (major << 16) + minor}, then the definitions (104 bytes each, sorted by id) and the items (108
// bytes each). The reader reads a bank's file in chunks of at most kSoundBankReadChunk bytes,
// one chunk per service call, through the engine's file calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundBankMagic = 0x53424E4B;  // "SBNK"
inline constexpr uint32_t kSoundDefinitionBytes = 104;
inline constexpr uint32_t kSoundBankItemBytes = 108;
inline constexpr uint32_t kSoundBankReadChunk = 0x8000;
inline constexpr char kSoundBankExtension[] = ".bnk";

struct SoundBankFileHeader {
  be<uint32_t> magic;
  be<uint32_t> definition_count;
  be<uint32_t> item_count;
  be<uint32_t> version;
};
static_assert(offsetof(SoundBankFileHeader, definition_count) == 4 && sizeof(SoundBankFileHeader) == 16);

// The bank record (64 bytes) of the bank store.
struct SoundBank {
  be<uint32_t> loaded;
  be<int32_t> delta;  // pending reference change
  be<int32_t> count;  // references
  char name[5];       // at most four characters
  uint8_t unused17[3];
  be<uint32_t> header;       // SoundBankFileHeader block, or 0
  be<uint32_t> definitions;  // definition table block, kept across unloads
  be<uint32_t> items;        // item table block
  be<uint32_t> word32;
  be<uint32_t> word36;
  be<uint32_t> state;      // kSoundBank*
  be<uint32_t> parameter;  // of the last load request
  be<uint32_t> extra;      // block behind a 4-byte prefix, or 0
  be<uint32_t> words52_60[3];
};
static_assert(offsetof(SoundBank, name) == 12 && offsetof(SoundBank, header) == 20);
static_assert(offsetof(SoundBank, state) == 40 && offsetof(SoundBank, extra) == 48 && sizeof(SoundBank) == 64);

inline constexpr uint32_t kSoundReaderIdle = 0;
inline constexpr uint32_t kSoundReaderBusy = 1;
inline constexpr uint32_t kSoundReaderFailed = 2;
inline constexpr uint32_t kSoundReaderDone = 3;

// The reader object (120 bytes).
struct SoundBankReader {
  be<uint32_t> state;
  be<uint32_t> file;  // kSoundNoFile when closed
  be<uint32_t> phase;
  be<uint32_t> bank;  // the bank being read, or 0
  be<uint32_t> header;
  be<uint32_t> done_bytes;  // of the current table
  be<uint32_t> file_size;
  be<uint32_t> words28_116[23];
};
static_assert(offsetof(SoundBankReader, bank) == 12 && sizeof(SoundBankReader) == 120);

struct SoundBankUnloader {
  be<uint32_t> bank;  // being unloaded, or 0
  be<uint32_t> done;  // set once the end has been polled, and while idle
  be<uint32_t> state;
  be<uint32_t> words12_16[2];
};
static_assert(offsetof(SoundBankUnloader, state) == 8 && sizeof(SoundBankUnloader) == 20);
inline constexpr uint32_t kSoundUnloaderFinished = 4;

// The engine's data directory text (256 bytes, NUL-terminated).
inline constexpr uint32_t kSoundDataDirectoryBytes = 256;
inline constexpr bridge::GuestGlobal<char[kSoundDataDirectoryBytes]> g_sound_data_directory{0x8264EE88};

void SoundBankLoaderCreate(uint32_t reader);
void SoundBankReaderDestroy(uint32_t reader);
// Opens the bank's file (data directory + name + kSoundBankExtension); busy, or failed when the
// file cannot be opened.
void SoundStreamRequestStart(uint32_t reader, uint32_t bank);
// Reads the next chunk; the header is checked against the engine version and the file size
// before any table is allocated.
void SoundBankLoaderStep(uint32_t reader);
// Idle, busy, failed or done. Failed and done are answered once; the reader is then idle.
uint32_t SoundStreamRequestPoll(uint32_t reader);
uint32_t SoundStreamRequestSource(uint32_t reader);
// Ends the current read: the file is closed, the bank keeps no partial tables, and the next
// state query answers failed.
void SoundStreamRequestMarkIdle(uint32_t reader);

void SoundBankUnloaderCreate(uint32_t unloader);
void SoundBankUnloaderStart(uint32_t unloader, uint32_t bank);
// Frees the bank's header and item tables (the definition table stays for a reload).
void SoundBankUnloaderStep(uint32_t unloader);
// 0 idle (or the end already answered), 1 running, 2 done (answered once).
uint32_t SoundBankUnloaderPoll(uint32_t unloader);

}  // namespace tarn::sound
