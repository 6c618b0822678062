/*
 * Loads one sound bank file into its descriptor and takes a loaded bank apart again, both as
 * step-driven state machines that the caller advances and polls. A load is started on a bank, then
 * stepped: it opens a stream, checks the header, reads the tables in file order, copies the blocks
 * through two staging slots, makes the nodes and resolves the definitions. The loader record in
 * guest memory carries the state between steps, while the tables themselves hang off the bank
 * descriptor. A failure only switches the state to teardown, and later steps then release what the
 * load had made, phase by phase. The unloader walks the same descriptor, using the counts in the
 * bank's header, which it therefore frees last.
 */
#include "game/sound/manager/sound_bank_reader.h"

#include <cstring>
#include <string_view>
#include <thread>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_stream.h"
#include "game/sound/api_a/sound_version.h"
#include "game/sound/core/sound_data_file.h"
#include "game/sound/core/sound_file_paths.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/manager/sound_transfers.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/files.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundBankLoader& L(uint32_t loader) { return GuestRef<SoundBankLoader>(loader); }
SoundBankDescriptor& D(uint32_t bank) { return GuestRef<SoundBankDescriptor>(bank); }
const SoundBankFileHeader& H(uint32_t header) { return GuestRef<SoundBankFileHeader>(header); }
SoundBlockEntry& Entry(uint32_t blocks, uint32_t index) {
  return GuestRef<SoundBlockEntry>(blocks + index * kSoundBlockEntryBytes);
}

// The name field may fill its array without a terminator, so the length is bounded by the array
// size. Without a bank the view is empty, which lets Fail log at any point of a load.
std::string_view NameOf(const SoundBankLoader& l) {
  if (l.bank == 0) return {};
  const char* name = D(l.bank).name;
  return std::string_view(name, strnlen(name, sizeof(SoundBankDescriptor::name)));
}

// Nothing is released here: the state change makes the next step enter SoundBankLoadErrorStep. The
// caller must return at once, since setting another state afterwards would cancel the teardown.
void Fail(SoundBankLoader& l, uint32_t category, const char* why) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound bank {}: {}", NameOf(l), why);
  SoundSlotFlagSettle(category);
  l.state = kSoundLoadTeardown;
}

void OutOfMemory(SoundBankLoader& l) { Fail(l, kSoundLoadMemoryReport, "out of memory"); }

// A 0-byte delivery is complete at once: no data will ever arrive for it.
void Deliver(SoundBankLoader& l, uint32_t destination, uint32_t count) {
  // This only says where arriving bytes go; asking the stream for them is RequestRead's part. One
  // request can therefore feed several deliveries in a row, as long as their sizes follow the
  // file's order.
  l.read_base = destination;
  l.read_dest = destination;
  l.read_wanted = count;
  l.read_got = 0;
  l.read_done = count == 0 ? 1 : 0;
}

// A stream request of count bytes from file_pos; a request the stream refuses would never be
// served, so it ends the load.
bool RequestRead(SoundBankLoader& l, uint32_t count) {
  // A zero count counts as success without troubling the stream, matching Deliver, which marks
  // such a read done at once.
  if (count == 0 || SoundStreamRequestRead(l.stream, l.file_pos, count) != 0) return true;
  Fail(l, kSoundLoadStreamReport, "its stream refused a read");
  return false;
}

// A kept block of at least size bytes at slot; an older one too small for the counts of this
// file is replaced.
bool Ensure(be<uint32_t>& slot, uint32_t size) {
  // The old block is freed before the new one is allocated, so its contents are not carried over.
  // When the allocation fails the slot holds 0, and no stale address is left in the descriptor.
  if (slot != 0 && SoundHeapBlockSize(slot) >= size) return true;
  SoundHeapFree(slot);
  slot = SoundHeapAlloc(size);
  return slot != 0;
}

constexpr uint32_t kSoundDefinitionListType = 12;

// Fail returns nothing to the callers further up, so they ask this after each call that may have
// ended the load, before they touch the state again.
bool Failed(const SoundBankLoader& l) { return l.state == kSoundLoadTeardown; }

void RunState(uint32_t loader);

// Enters the state and runs it in the same call, so one load step can pass through several states.
// Code that assigns l.state directly instead leaves the new state for the next step. Since the
// next state has already run on return, callers do nothing after this.
void Next(uint32_t loader, uint32_t state) {
  L(loader).state = state;
  RunState(loader);
}

// A bank that is already loaded goes straight to the loaded state: no file is opened and the load
// reports success.
void Begin(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  l.state = D(l.bank).loaded != 0 ? kSoundLoadLoaded : kSoundLoadOpen;
}

void SoundBankLoaderOpen(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  constexpr uint32_t kNameBytes = kSoundBankNameMax + 1;
  // One allocation serves two strings: the bank name with its extension first, the built path
  // behind it. A single free below covers both.
  const uint32_t scratch = SoundHeapAlloc(kNameBytes + sizeof(kSoundBankExtension) + kSoundPathBytes);
  if (scratch == 0) return OutOfMemory(l);
  const uint32_t name = scratch, path = scratch + kNameBytes + sizeof(kSoundBankExtension);
  SoundMemFill(scratch, 0, kNameBytes + sizeof(kSoundBankExtension));
  SoundStringCopyChecked(name, l.bank + uint32_t(offsetof(SoundBankDescriptor, name)), kNameBytes);
  const uint32_t length = orvix::console::GuestStrlen(name);
  for (uint32_t i = 0; i < sizeof(kSoundBankExtension); ++i) GuestRef<char>(name + length + i) = kSoundBankExtension[i];
  // sizeof counts the terminator, so this address is the extension's last visible character. With
  // a four-character extension sizeof is 5 and the offset is length + 3.
  SoundPlatformDigit(name + length + sizeof(kSoundBankExtension) - 2);
  SoundBuildFilePath(name, path, kSoundPathBytes);
  l.stream = SoundStreamOpen(path, kSoundStreamDefaultBuffering);
  // The header's counts are checked against the file's size before anything is allocated.
  uint32_t size = 0xFFFFFFFF;
  // The file is opened a second time just for its size, by seeking to its end. The size keeps
  // 0xFFFFFFFF when that open fails, so one test below covers both cases; a stream that did open
  // is closed by the teardown.
  if (l.stream != kSoundNoStream) {
    const uint32_t file = SoundFileOpen(path);
    if (file != kSoundNoFile) {
      size = SoundFileSeek(file, 0, 2);
      SoundFileClose(file);
    }
  }
  SoundHeapFree(scratch);
  if (l.stream == kSoundNoStream || size == 0xFFFFFFFF) {
    return Fail(l, kSoundLoadOpenReport, "its file cannot be opened");
  }
  // The file layer reads whole sectors and refuses any other file: its reads would never come.
  if (size % orvix::console::kFileSectorSize != 0) return Fail(l, kSoundLoadOpenReport, "its file is no whole number of sectors");
  l.file_size = size;
  l.state = kSoundLoadRequestHeader;
}

void SoundBankLoaderRequestHeader(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  l.header = SoundHeapAlloc(sizeof(SoundBankFileHeader));
  if (l.header == 0) return OutOfMemory(l);
  Deliver(l, l.header, sizeof(SoundBankFileHeader));
  if (!RequestRead(l, sizeof(SoundBankFileHeader))) return;
  // The state is set before the first read step, because that step can fail and put the loader
  // into teardown; setting it afterwards would overwrite that.
  l.state = kSoundLoadAwaitHeader;
  SoundBankReadStep(loader);
  if (!Failed(l) && l.read_done != 0) Next(loader, kSoundLoadCheckVersion);
}

void SoundBankLoaderAwaitHeader(uint32_t loader) {
  SoundBankReadStep(loader);
  if (!Failed(L(loader)) && L(loader).read_done != 0) Next(loader, kSoundLoadCheckVersion);
}

// Packs the first two version parts into one word: 2 and 5 give 0x00020005. The third part is
// fetched but does not take part in the comparison. The parts live in guest memory because
// SoundVersionGet writes through guest addresses.
uint32_t EngineVersion() {
  const uint32_t parts = SoundHeapAlloc(12);
  if (parts == 0) return 0xFFFFFFFF;
  SoundVersionGet(parts, parts + 4, parts + 8);
  const uint32_t version =
      (uint32_t(GuestRef<be<int32_t>>(parts)) << 16) + uint32_t(GuestRef<be<int32_t>>(parts + 4));
  SoundHeapFree(parts);
  return version;
}

void SoundBankLoadVersionCheck(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  const SoundBankFileHeader& h = H(l.header);
  if (h.version != EngineVersion()) {
    return Fail(l, kSoundLoadVersionReport, "its version is not the engine's");
  }
  // The counts come from the file: every table and the blob must lie inside it, which also keeps
  // every size below from wrapping.
  const uint64_t tables = uint64_t(h.definition_count) * kSoundDefinitionBytes +
                          uint64_t(h.node_count) * kSoundBankNodeRecordBytes +
                          uint64_t(h.block_count) * kSoundBlockEntryBytes + uint64_t(h.blob_size);
  // By now file_pos stands behind the header. The first test keeps the subtraction from wrapping;
  // with a file of 4096 bytes and a position of 64, tables of 4032 bytes pass and 4033 fail.
  if (l.file_size < l.file_pos || tables > l.file_size - l.file_pos) {
    return Fail(l, kSoundLoadStreamReport, "its tables run past the end of its file");
  }
  // The descriptor shares the header from here on: teardown and unloader take their counts from
  // it. It is set only after the check, so those counts have been measured against the file.
  D(l.bank).header = l.header;
  Next(loader, kSoundLoadRequestTables);
}

void SoundBankLoadTables(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  SoundBankDescriptor& b = D(l.bank);
  const SoundBankFileHeader& h = H(l.header);
  const uint32_t n = h.definition_count, bytes = n * kSoundDefinitionBytes;
  // A failed load's teardown unmarks the definitions but does not free them, so a later load of
  // this bank can find a block here and reuse it if it is large enough.
  if (bytes != 0 && !Ensure(b.definitions, bytes)) return OutOfMemory(l);
  if (b.keep_copies != 0) {
    // The copy's count word says how many records it holds.
    if (b.definitions_copy != 0 && GuestRef<be<uint32_t>>(b.definitions_copy - 4) < n) {
      SoundHeapFree(b.definitions_copy - 4);
      b.definitions_copy = 0;
    }
    if (b.definitions_copy == 0) {
      const uint32_t block = SoundHeapAlloc(4 + bytes);
      if (block == 0) return OutOfMemory(l);
      GuestRef<be<uint32_t>>(block) = n;
      b.definitions_copy = block + 4;
    }
  }
  // All the tables are asked for in one request. The states that follow only hand out destinations
  // for successive pieces of it, so they must take the tables in file order and in exactly these
  // sizes.
  const uint32_t total = bytes + h.node_count * kSoundBankNodeRecordBytes +
                         h.block_count * kSoundBlockEntryBytes + h.blob_size;
  if (!RequestRead(l, total)) return;
  Deliver(l, b.definitions, bytes);
  Next(loader, kSoundLoadAwaitDefinitions);
}

// States 6, 10 and 12: when the table is in, its kept copy is taken.
void AwaitTable(uint32_t loader, uint32_t next, uint32_t copy, uint32_t table, uint32_t bytes) {
  SoundBankReadStep(loader);
  SoundBankLoader& l = L(loader);
  if (Failed(l) || l.read_done == 0) return;
  // The copy has to be taken before the next state runs, because later states change the tables in
  // place: block sizes become addresses and definitions get resolved. That is why the state is set
  // first and run only after the copy.
  l.state = next;
  if (D(l.bank).keep_copies != 0 && bytes != 0) SoundMemCopy(copy, table, bytes);
  RunState(loader);
}

void SoundBankLoaderAwaitDefinitions(uint32_t loader) {
  const SoundBankDescriptor& b = D(L(loader).bank);
  AwaitTable(loader, kSoundLoadPrepareNodeRecords, b.definitions_copy, b.definitions,
             H(L(loader).header).definition_count * kSoundDefinitionBytes);
}

// The file holds the block entries before the blob: after the node records the entries are read
// (states 11 and 12), then the blob (9 and 10), then the blocks (13 on).
void SoundBankLoaderPrepareNodeRecords(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  SoundBankDescriptor& b = D(l.bank);
  const uint32_t n = H(l.header).node_count;
  if (int32_t(n) < 1) return Next(loader, kSoundLoadPrepareBlocks);
  b.nodes = SoundHeapAlloc(n * kSoundBankNodeBytes);
  if (b.nodes == 0) return OutOfMemory(l);
  // The zeros matter for nodes that SoundBankLoaderMakeNodes skips: such a node stays zero-filled,
  // yet it is still passed to SoundNodeRelease by the teardown or the unloader.
  SoundMemFill(b.nodes, 0, n * kSoundBankNodeBytes);
  const uint32_t bytes = n * kSoundBankNodeRecordBytes;
  // The records as read from the file belong to the loader and are freed by FreeLoaderBuffers when
  // the load ends either way. The bank's own nodes are built from them later.
  l.node_records = SoundHeapAlloc(bytes);
  if (l.node_records == 0 || (b.keep_copies != 0 && !Ensure(b.node_records_copy, bytes))) {
    l.read_wanted = 0;
    return OutOfMemory(l);
  }
  Deliver(l, l.node_records, bytes);
  Next(loader, kSoundLoadAwaitNodeRecords);
}

// Waits for the node records, and keeps their copy where the bank wants one, before going on to
// the block entries.
void SoundBankLoadCopyEntries(uint32_t loader) {
  const SoundBankLoader& l = L(loader);
  AwaitTable(loader, kSoundLoadPrepareBlocks, D(l.bank).node_records_copy, l.node_records,
             H(l.header).node_count * kSoundBankNodeRecordBytes);
}

// Reads the blob, the last of the tables. With no blob the load goes straight to the blocks' data.
void SoundBankLoadDataAlloc(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  SoundBankDescriptor& b = D(l.bank);
  const uint32_t size = H(l.header).blob_size;
  if (int32_t(size) < 1) return Next(loader, kSoundLoadNextBlock);
  b.blob = SoundHeapAlloc(size);
  if (b.blob == 0 || (b.keep_copies != 0 && !Ensure(b.blob_copy, size))) return OutOfMemory(l);
  Deliver(l, b.blob, size);
  Next(loader, kSoundLoadAwaitBlob);
}

void SoundBankLoaderAwaitBlob(uint32_t loader) {
  const SoundBankDescriptor& b = D(L(loader).bank);
  AwaitTable(loader, kSoundLoadNextBlock, b.blob_copy, b.blob, H(L(loader).header).blob_size);
}

void SoundBankLoaderPrepareBlocks(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  SoundBankDescriptor& b = D(l.bank);
  const uint32_t n = H(l.header).block_count;
  // The count is tested as signed here and in BlockCount, so both agree on when a bank has no
  // blocks; the blob is then next in the file.
  if (int32_t(n) < 1) return Next(loader, kSoundLoadPrepareBlob);
  const uint32_t bytes = n * kSoundBlockEntryBytes;
  b.blocks = SoundHeapAlloc(bytes);
  if (b.blocks == 0) return OutOfMemory(l);
  SoundMemFill(b.blocks, 0, bytes);
  if (b.keep_copies != 0) {
    if (!Ensure(b.blocks_copy, bytes)) return OutOfMemory(l);
    SoundMemFill(b.blocks_copy, 0, bytes);
  }
  Deliver(l, b.blocks, bytes);
  Next(loader, kSoundLoadAwaitBlocks);
}

void SoundBankLoaderAwaitBlocks(uint32_t loader) {
  const SoundBankDescriptor& b = D(L(loader).bank);
  AwaitTable(loader, kSoundLoadPrepareBlob, b.blocks_copy, b.blocks,
             H(L(loader).header).block_count * kSoundBlockEntryBytes);
}

// The size of a block as the file gave it. It is kept apart because SoundBankLoaderNextBlock
// overwrites the entry's own word with the block's address.
be<uint32_t>& BlockSize(const SoundBankLoader& l, uint32_t index) {
  return GuestRef<be<uint32_t>>(l.block_sizes + index * 4);
}

uint32_t BlockCount(const SoundBankLoader& l) {
  const uint32_t n = H(l.header).block_count;
  return int32_t(n) < 1 ? 0 : n;
}

// Starts the next block, or goes on to the nodes when all are in. The first pass also checks and
// requests the data of all blocks at once, so later blocks only need destinations.
void SoundBankLoaderNextBlock(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  const SoundBankDescriptor& b = D(l.bank);
  const uint32_t n = BlockCount(l);
  // The index is 0 only on the first pass, since it is raised as soon as a block has its memory.
  // The request and the size table are thus made once per load.
  if (l.block_index == 0) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += Entry(b.blocks, i).size_or_address;
    // The block sizes come from the file too: their sum must lie inside it before any block
    // is allocated.
    if (l.file_size < l.file_pos || total > l.file_size - l.file_pos) {
      return Fail(l, kSoundLoadStreamReport, "its blocks run past the end of its file");
    }
    // The narrowing loses nothing: the sum was just found to fit inside the file, whose size is a
    // 32-bit value.
    if (!RequestRead(l, uint32_t(total))) return;
    if (n != 0) {
      l.block_sizes = SoundHeapAlloc(n * 4);
      if (l.block_sizes == 0) return OutOfMemory(l);
      for (uint32_t i = 0; i < n; ++i) BlockSize(l, i) = Entry(b.blocks, i).size_or_address;
    }
  }
  // Each block starts with the read in slot 0 and nothing to submit. SlotFilled relies on this
  // when it names slot 0 as the first to submit.
  l.slot0_length = 0;
  l.slot1_length = 0;
  l.block_read = 0;
  l.read_slot = 0;
  l.submit_slot = kSoundNoLoadSlot;
  l.block_done = 0;
  if (uint32_t(int32_t(l.block_index)) < n) {
    SoundBlockEntry& e = Entry(b.blocks, uint32_t(int32_t(l.block_index)));
    l.block_size = e.size_or_address;
    // An empty block still gets an address, so that it is told from a failed allocation.
    e.size_or_address = SoundTransferBufferAlloc(l.block_size == 0 ? 1 : uint32_t(l.block_size), e.kind);
    if (e.size_or_address == 0) return Fail(l, kSoundLoadMemoryReport, "no memory for a block");
    l.state = kSoundLoadStageBlock;
    // From here the current block is block_index - 1. The index also bounds the teardown: entries
    // below it hold addresses to free, while entries from it on still hold file sizes, which must
    // never be freed as addresses.
    l.block_index = l.block_index + 1;
    return;
  }
  Next(loader, kSoundLoadMakeNodes);
}

be<uint32_t>& SlotBuffer(SoundBankLoader& l, int32_t slot) { return slot == 0 ? l.slot0_buffer : l.slot1_buffer; }
be<uint32_t>& SlotLength(SoundBankLoader& l, int32_t slot) { return slot == 0 ? l.slot0_length : l.slot1_length; }

// The read slot is full: the other slot is read next while the block has more, and a slot
// waiting to be submitted is the first one.
void SlotFilled(SoundBankLoader& l) {
  // Reading alternates between the slots, so pieces are submitted in the order they were read.
  // submit_slot is set only when none is named; a slot already waiting or being copied keeps its
  // turn.
  l.block_read = l.block_read + SlotLength(l, l.read_slot);
  l.read_slot = l.block_read < l.block_size ? 1 - l.read_slot : kSoundNoLoadSlot;
  if (l.submit_slot == kSoundNoLoadSlot) l.submit_slot = 0;
}

void SoundBankChunkSetup(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  // The last piece of a block may be shorter than a slot. For a block one full slot plus 100 bytes
  // long, the pieces are a full slot and then 100 bytes.
  const uint32_t left = l.block_size - l.block_read;
  const uint32_t length = left < kSoundBankSlotBytes ? left : kSoundBankSlotBytes;
  SlotLength(l, l.read_slot) = length;
  const uint32_t buffer = SlotBuffer(l, l.read_slot);
  if (buffer == 0) return OutOfMemory(l);
  Deliver(l, buffer, length);
  // An empty block's only piece is in at once.
  if (length == 0) SlotFilled(l);
}

void SoundBankLoaderSlotSubmit(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  const SoundBlockEntry& e = Entry(D(l.bank).blocks, uint32_t(int32_t(l.block_index)) - 1);
  // The destination moves on by block_done, which grows only when a copy completes, so the piece
  // lands right behind the ones before it.
  l.transfer = SoundTransferStart(SlotBuffer(l, l.submit_slot), e.size_or_address + l.block_done,
                                  SlotLength(l, l.submit_slot), e.kind);
  if (l.transfer != 0) {
    // Marks a copy in flight. While this is 0, the slot buffer and the block are in use, and
    // neither the next stage nor the teardown goes past it.
    l.transfer_idle = 0;
  } else {
    Fail(l, kSoundLoadTransferReport, "a block copy cannot start");
  }
}

// Starts a read into one slot and a copy out of the other, so both run side by side. A block of
// one slot plus 100 bytes takes three rounds: read slot 0; read 100 bytes into slot 1 while slot 0
// is copied; copy slot 1. Then both slots are kSoundNoLoadSlot and the next block begins.
void SoundBankLoaderStageBlock(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  if (l.read_slot != kSoundNoLoadSlot) {
    SoundBankChunkSetup(loader);
    if (Failed(l)) return;
  }
  if (l.submit_slot != kSoundNoLoadSlot) {
    SoundBankLoaderSlotSubmit(loader);
    if (Failed(l)) return;
  }
  Next(loader, kSoundLoadAwaitBlock);
}

void SoundBankLoaderSlotReadDone(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  // After a read completes, read_slot already names the slot to fill next, while the other slot's
  // copy may still be running. Without this return SlotFilled would run again for a slot that has
  // received nothing.
  if (l.read_done != 0) return;
  SoundBankReadStep(loader);
  if (!Failed(l) && l.read_done != 0) SlotFilled(l);
}

void SoundBankLoaderSlotSubmitDone(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  // The copy can finish before the read does. submit_slot then names a slot still being filled,
  // and no transfer exists to poll until the next stage submits it.
  if (l.transfer == 0) return;
  const int32_t r = SoundTransferPoll(l.transfer);
  if (r == kSoundTransferPending) return;
  if (r == kSoundTransferComplete) {
    l.transfer = 0;
    l.block_done = l.block_done + SlotLength(l, l.submit_slot);
    // The slot's length has to be added to block_done before it is cleared. With block_done still
    // short of the block's size the other slot is next to be submitted; otherwise the block is
    // fully copied.
    SlotLength(l, l.submit_slot) = 0;
    l.transfer_idle = 1;
    l.submit_slot = l.block_done < l.block_size ? 1 - l.submit_slot : kSoundNoLoadSlot;
    return;
  }
  // These two results end the copy, so it is forgotten. With other results transfer_idle stays 0,
  // and the teardown polls the transfer again before it frees any buffer.
  if (r == 0 || r == 1) {
    l.transfer = 0;
    l.transfer_idle = 1;
  }
  l.state = kSoundLoadTeardown;
}

void SoundBankLoaderAwaitBlock(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  if (l.read_slot != kSoundNoLoadSlot) {
    SoundBankLoaderSlotReadDone(loader);
    if (Failed(l)) return;
  }
  if (l.submit_slot != kSoundNoLoadSlot) {
    SoundBankLoaderSlotSubmitDone(loader);
    if (Failed(l)) return;
  }
  // The round ends only when both the read and the copy are at rest. Staging earlier would give a
  // slot or the transfer new work while the old is unfinished.
  if (l.read_done == 0 || l.transfer_idle == 0) return;
  if (l.read_slot == kSoundNoLoadSlot && l.submit_slot == kSoundNoLoadSlot) return Next(loader, kSoundLoadNextBlock);
  l.state = kSoundLoadStageBlock;
}

// The data of a node whose data lives in the bank's blocks: the first block of its memory kind
// with its size, none ({0, 0}) for none. False when the record places its data past the end of
// that block.
bool NodeData(const SoundBankLoader& l, uint32_t record, SoundBlob& data) {
  data = SoundBlob{0, 0};
  const SoundBankNodeRecord& r = GuestRef<SoundBankNodeRecord>(record);
  const uint32_t type = r.word(2);
  // Only types 1 and 6 take data from the blocks, and only when their record is not resident.
  // Other nodes are made with empty data, which is no failure.
  if ((type != 1 && type != 6) || SoundNodeRecordIsResident(record) != 0) return true;
  const int32_t kind = SoundNodeMemoryKind(record);
  const SoundBankDescriptor& b = D(l.bank);
  const uint32_t count = BlockCount(l);
  for (uint32_t i = 0; i < count; ++i) {
    const SoundBlockEntry& e = Entry(b.blocks, i);
    if (int32_t(uint32_t(e.kind)) != kind) continue;
    data = SoundBlob{e.size_or_address, BlockSize(l, i)};
    // A type-6 node's samples start at the record's data offset into the block.
    const uint32_t offset = r.word(kSoundNodeDataOffsetWord);
    // The offset must be below the block's size: in a block of 4096 bytes, 4095 passes and 4096
    // does not. The data handed back still describes the whole block, not the part behind the
    // offset.
    if (type == 6 && offset >= BlockSize(l, i)) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound bank {}: node {:08X} has its data at {} of a block of {} bytes",
                     NameOf(l), r.word(1), offset, BlockSize(l, i));
      SoundSlotFlagSettle(kSoundNodeOutsideBlobCategory);
      return false;
    }
    return true;
  }
  return true;
}

// Makes at most one node per step, or polls the one under way. The state stays the same between
// nodes, so the work is spread over as many load steps as it needs.
void SoundBankLoaderMakeNodes(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  const SoundBankDescriptor& b = D(l.bank);
  const uint32_t n = H(l.header).node_count;
  if (n == 0) return Next(loader, kSoundLoadLinkDefinitions);
  // kSoundNodeRequestFailed also stands for no request under way, which is its value at the start
  // of a load. Only then is the next node taken up.
  if (l.node_request == kSoundNodeRequestFailed) {
    const uint32_t index = uint32_t(int32_t(l.node_index));
    if (index >= n) {
      l.state = kSoundLoadLinkDefinitions;
      return;
    }
    const uint32_t record = l.node_records + index * kSoundBankNodeRecordBytes;
    const SoundBlob blob{b.blob, H(l.header).blob_size};
    SoundBlob data{0, 0};
    // A node whose data would lie outside its block is not made; the load goes on.
    if (NodeData(l, record, data)) {
      l.node_request = SoundNodeCopyRequest(record, b.nodes + index * kSoundBankNodeBytes, data, blob);
      // A poll result of 2 keeps the request for later steps. With any other the request is over
      // already, and clearing it lets the next step go on to the next node.
      if (l.node_request != kSoundNodeRequestFailed && SoundNodeCopyPoll(l.node_request) != 2) {
        l.node_request = kSoundNodeRequestFailed;
      }
    }
    // Raised for skipped nodes too, so that index and record stay in step. The teardown releases
    // the nodes below this index.
    l.node_index = l.node_index + 1;
    return;
  }
  if (SoundNodeCopyPoll(l.node_request) != 2) l.node_request = kSoundNodeRequestFailed;
}

void SoundBankLoadRelocate(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  const SoundBankDescriptor& b = D(l.bank);
  const uint32_t n = H(l.header).definition_count;
  const SoundBlob blob{b.blob, H(l.header).blob_size};
  // The resolver sets each record's mark word: 1 when its references resolved, else 0.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t record = b.definitions + i * kSoundDefinitionBytes;
    const SoundNode& d = GuestRef<SoundNode>(record);
    // A type-12 record's list of definition references lies in the blob: one that leaves it
    // stays unresolved.
    if (d.type == kSoundDefinitionListType &&
        !SoundBlobHolds(blob, d.words8_24[0], d.words8_24[1], sizeof(uint32_t))) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound bank {}: definition {} lists references past its blob", NameOf(l), i);
      GuestRef<SoundNode>(record).resolved = 0;
      continue;
    }
    // Takes the blob as the base for the record's references, so the blob must stay allocated as
    // long as the bank is loaded.
    SoundNodeResolve(record, b.blob);
  }
  Next(loader, kSoundLoadReleaseTransient);
}

// Frees the blocks whose memory kind SoundTransferKindQuery reports non-zero. This must come after
// the nodes are made, since NodeData hands out these addresses. The unloader frees the blocks of
// the other kinds.
void SoundBankLoadItemsCheck(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  const SoundBankDescriptor& b = D(l.bank);
  const uint32_t n = BlockCount(l);
  for (uint32_t i = 0; i < n; ++i) {
    SoundBlockEntry& e = Entry(b.blocks, i);
    if (SoundTransferKindQuery(e.kind) == 0) continue;
    SoundTransferBufferFree(e.size_or_address, e.kind);
    e.size_or_address = 0;
  }
  l.state = kSoundLoadLoaded;
}

// Runs the current state once. The loaded and torn-down states have no case and do nothing here;
// they are picked up by SoundBankLoadStep and SoundStreamRequestPoll.
void RunState(uint32_t loader) {
  switch (uint32_t(L(loader).state)) {
    case kSoundLoadBegin: return Begin(loader);
    case kSoundLoadOpen: return SoundBankLoaderOpen(loader);
    case kSoundLoadRequestHeader: return SoundBankLoaderRequestHeader(loader);
    case kSoundLoadAwaitHeader: return SoundBankLoaderAwaitHeader(loader);
    case kSoundLoadCheckVersion: return SoundBankLoadVersionCheck(loader);
    case kSoundLoadRequestTables: return SoundBankLoadTables(loader);
    case kSoundLoadAwaitDefinitions: return SoundBankLoaderAwaitDefinitions(loader);
    case kSoundLoadPrepareNodeRecords: return SoundBankLoaderPrepareNodeRecords(loader);
    case kSoundLoadAwaitNodeRecords: return SoundBankLoadCopyEntries(loader);
    case kSoundLoadPrepareBlob: return SoundBankLoadDataAlloc(loader);
    case kSoundLoadAwaitBlob: return SoundBankLoaderAwaitBlob(loader);
    case kSoundLoadPrepareBlocks: return SoundBankLoaderPrepareBlocks(loader);
    case kSoundLoadAwaitBlocks: return SoundBankLoaderAwaitBlocks(loader);
    case kSoundLoadNextBlock: return SoundBankLoaderNextBlock(loader);
    case kSoundLoadStageBlock: return SoundBankLoaderStageBlock(loader);
    case kSoundLoadAwaitBlock: return SoundBankLoaderAwaitBlock(loader);
    case kSoundLoadMakeNodes: return SoundBankLoaderMakeNodes(loader);
    case kSoundLoadLinkDefinitions: return SoundBankLoadRelocate(loader);
    case kSoundLoadReleaseTransient: return SoundBankLoadItemsCheck(loader);
    case kSoundLoadTeardown: return SoundBankLoadErrorStep(loader);
    default: return;
  }
}

// Teardown phases.
void SoundBankLoadStreamClose(SoundBankLoader& l) {
  if (l.stream != kSoundNoStream) {
    // With a read still outstanding the stream is reset before it is closed.
    if (l.read_done == 0) SoundStreamReset(l.stream);
    SoundStreamClose(l.stream);
    l.stream = kSoundNoStream;
  }
  l.teardown_phase = 2;
}

void SoundBankLoadBlockRelease(SoundBankLoader& l) {
  // A copy in flight still uses a slot buffer and its block, so this phase repeats until the poll
  // reports something other than pending. Without a bank there are no nodes or blocks, and the
  // phases for them are passed over.
  if (l.transfer_idle == 0) {
    if (SoundTransferPoll(l.transfer) != kSoundTransferPending) {
      l.transfer_idle = 1;
      l.transfer = 0;
    }
  }
  if (l.transfer_idle != 0) l.teardown_phase = l.bank != 0 ? 3 : 6;
}

// Clears the definitions' marks before the nodes and the blob they may refer to are freed. The
// records themselves stay with the descriptor, which is why their marks must not claim to be
// resolved.
void SoundBankTeardownUnmarkDefinitions(SoundBankLoader& l) {
  if (l.bank != 0) {
    const SoundBankDescriptor& b = D(l.bank);
    if (b.header != 0 && b.definitions != 0) {
      const uint32_t n = H(b.header).definition_count;
      for (uint32_t i = 0; i < n; ++i) {
        GuestRef<SoundNode>(b.definitions + i * kSoundDefinitionBytes).resolved = 0;
      }
    }
  }
  l.teardown_phase = 4;
}

// Each call does one thing: release a node, free the array, or move on. With three nodes taken up
// that makes five calls: three releases, one free, and one that finds no array and goes to the
// next phase.
void SoundBankTeardownReleaseNodes(SoundBankLoader& l) {
  SoundBankDescriptor& b = D(l.bank);
  if (b.nodes == 0) {
    l.teardown_phase = 5;
  } else if (l.node_release_index < l.node_index) {
    SoundNodeRelease(b.nodes + uint32_t(int32_t(l.node_release_index)) * kSoundBankNodeBytes);
    l.node_release_index = l.node_release_index + 1;
  } else {
    SoundHeapFree(b.nodes);
    b.nodes = 0;
  }
}

void SoundBankTeardownReleaseBlocks(SoundBankLoader& l) {
  SoundBankDescriptor& b = D(l.bank);
  if (b.blocks == 0) {
    l.teardown_phase = 6;
  } else if (l.block_release_index < l.block_index) {
    SoundBlockEntry& e = Entry(b.blocks, uint32_t(int32_t(l.block_release_index)));
    // An entry may already be 0, because SoundBankLoadItemsCheck clears the blocks it frees.
    if (e.size_or_address != 0) {
      SoundTransferBufferFree(e.size_or_address, e.kind);
      e.size_or_address = 0;
    }
    l.block_release_index = l.block_release_index + 1;
  } else {
    SoundHeapFree(b.blocks);
    b.blocks = 0;
  }
}

// Ends the loader's own temporary memory, after success and in teardown alike. Each word is
// cleared after its free, so a second call finds nothing left to release.
void FreeLoaderBuffers(SoundBankLoader& l) {
  SoundHeapFree(l.slot0_buffer);
  l.slot0_buffer = 0;
  SoundHeapFree(l.slot1_buffer);
  l.slot1_buffer = 0;
  SoundHeapFree(l.node_records);
  l.node_records = 0;
  SoundHeapFree(l.block_sizes);
  l.block_sizes = 0;
}

void SoundBankTeardownFinish(SoundBankLoader& l) {
  FreeLoaderBuffers(l);
  if (l.header != 0) {
    SoundHeapFree(l.header);
    l.header = 0;
    // Loader and descriptor hold the same header address, so both words are cleared with one free.
    // This comes after the phases that need its counts.
    if (l.bank != 0) D(l.bank).header = 0;
  }
  if (l.bank != 0) {
    SoundBankDescriptor& b = D(l.bank);
    SoundHeapFree(b.blob);
    b.blob = 0;
    l.bank = 0;
  }
  l.block_index = 0;
  l.node_index = 0;
  l.reserved = 0;
  l.teardown_phase = kSoundTeardownFinished;
  // This is the state SoundStreamRequestPoll turns into a failed result.
  l.state = kSoundLoadTornDown;
}

}  // namespace

// Resets the loader without freeing what it held, so the previous load must have ended. With
// no_buffers non-zero the slot words are simply overwritten with 0; otherwise they must already
// hold 0 or a valid buffer, which is then kept.
void SoundStreamRequestInit(uint32_t loader, uint32_t no_buffers) {
  SoundBankLoader& l = L(loader);
  // A done loader ignores steps and polls as idle until SoundStreamRequestStart clears this.
  l.done = 1;
  l.state = kSoundLoadBegin;
  l.teardown_phase = 0;
  l.bank = 0;
  l.node_records = 0;
  l.header = 0;
  l.stream = kSoundNoStream;
  // Read done and transfer idle mean nothing is outstanding. A teardown entered right after this
  // neither resets a stream nor waits for a copy.
  l.read_done = 1;
  l.file_pos = 0;
  l.read_wanted = 0;
  l.read_got = 0;
  l.read_dest = 0;
  l.read_base = 0;
  l.transfer_idle = 1;
  l.read_slot = kSoundNoLoadSlot;
  l.submit_slot = kSoundNoLoadSlot;
  l.block_size = 0;
  l.slot0_length = 0;
  l.slot1_length = 0;
  l.block_read = 0;
  l.block_done = 0;
  l.transfer = 0;
  l.block_index = 0;
  l.node_index = 0;
  l.reserved = 0;
  l.node_release_index = 0;
  l.block_release_index = 0;
  l.node_request = kSoundNodeRequestFailed;
  l.file_size = 0;
  l.handed = 0;
  l.block_sizes = 0;
  if (no_buffers != 0) {
    l.slot0_buffer = 0;
    l.slot1_buffer = 0;
    return;
  }
  if (l.slot0_buffer == 0) l.slot0_buffer = SoundHeapAlloc(kSoundBankSlotBytes);
  if (l.slot1_buffer == 0) l.slot1_buffer = SoundHeapAlloc(kSoundBankSlotBytes);
  if (l.slot0_buffer == 0 || l.slot1_buffer == 0) {
    SoundSlotFlagSettle(kSoundLoadMemoryReport);
    // The start still goes through: the next steps run the teardown and the poll then reports the
    // failure, so the starter needs no separate error path.
    l.state = kSoundLoadTeardown;
  }
}

uint32_t SoundBankLoaderCreate(uint32_t loader) {
  SoundStreamRequestInit(loader, 1);
  return loader;
}

void SoundStreamRequestStart(uint32_t loader, uint32_t bank) {
  SoundStreamRequestInit(loader, 0);
  // Both are set after the reset, which clears the bank and marks the loader done.
  L(loader).bank = bank;
  L(loader).done = 0;
}

// Reports the end of a load once: the poll that sees it returns done or failed, and later polls
// return idle. A caller that drops that one result does not get it again.
uint32_t SoundStreamRequestPoll(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  if (l.done != 0) return kSoundLoaderIdle;
  if (l.state == kSoundLoadTornDown) {
    l.done = 1;
    return kSoundLoaderFailed;
  }
  if (l.state == kSoundLoadLoaded) {
    l.done = 1;
    return kSoundLoaderDone;
  }
  return kSoundLoaderRunning;
}

// Finish and teardown both clear the bank, so this gives it only while the load is running.
uint32_t SoundStreamRequestSource(uint32_t loader) { return L(loader).bank; }

// Cancels a load by sending it into teardown, which later steps must carry out. After a finished
// load the loader no longer names the bank, so the teardown leaves the loaded bank alone.
void SoundStreamRequestMarkIdle(uint32_t loader) {
  if (L(loader).state != kSoundLoadTornDown) L(loader).state = kSoundLoadTeardown;
}

void SoundBankLoadStep(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  if (l.done != 0) return;
  if (l.state < kSoundLoadTornDown) RunState(loader);
  // Finishing belongs to the step that reaches the loaded state, so the stream and buffers are
  // gone before a poll can report success. Until that poll it may run again, and then finds
  // everything cleared.
  if (l.state == kSoundLoadLoaded) SoundBankLoadFinish(loader);
}

void SoundBankLoadFinish(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  FreeLoaderBuffers(l);
  if (l.stream != kSoundNoStream) {
    SoundStreamClose(l.stream);
    l.stream = kSoundNoStream;
  }
  l.bank = 0;
  // Cleared without a free: the header now belongs to the bank descriptor, and the unloader frees
  // it.
  l.header = 0;
}

// Runs the teardown to its end in one call instead of over many steps. An idle loader skips the
// loop and only gives up its slot buffers.
void SoundBankLoaderShutdown(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  if (l.state != kSoundLoadTornDown) l.state = kSoundLoadTeardown;
  // The teardown takes a step per node and block, and waits on one block copy: bounded, with a
  // yield while the copy runs.
  constexpr uint32_t kShutdownSteps = 1u << 24;
  uint32_t steps = 0;
  while (l.done == 0 && steps < kShutdownSteps) {
    // Nobody polls during a shutdown, so the loop sets done itself. The step that follows then
    // returns at once.
    if (l.state == kSoundLoadTornDown || l.state == kSoundLoadLoaded) l.done = 1;
    SoundBankLoadStep(loader);
    if (l.transfer_idle == 0) std::this_thread::yield();
    ++steps;
  }
  if (l.done == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound bank loader: its teardown did not end within {} steps", steps);
    l.done = 1;
  }
  SoundHeapFree(l.slot0_buffer);
  l.slot0_buffer = 0;
  SoundHeapFree(l.slot1_buffer);
  l.slot1_buffer = 0;
}

void SoundBankLoadErrorStep(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  // The first teardown step also runs phase 1, since the switch below sees the new value. Later
  // calls carry out one piece of work each and leave the next phase in teardown_phase.
  if (l.teardown_phase == 0) {
    l.teardown_phase = 1;
    // A load sent into teardown before it found its bank loaded made nothing of that bank: its
    // nodes, blocks and blob are the earlier load's, and the unloader's to release.
    if (l.bank != 0 && D(l.bank).loaded != 0) l.bank = 0;
  }
  switch (uint32_t(l.teardown_phase)) {
    case 1: return SoundBankLoadStreamClose(l);
    case 2: return SoundBankLoadBlockRelease(l);
    case 3: return SoundBankTeardownUnmarkDefinitions(l);
    case 4: return SoundBankTeardownReleaseNodes(l);
    case 5: return SoundBankTeardownReleaseBlocks(l);
    case 6: return SoundBankTeardownFinish(l);
    default:
      l.state = kSoundLoadTornDown;
      l.bank = 0;
      return;
  }
}

void SoundBankReadStep(uint32_t loader) {
  SoundBankLoader& l = L(loader);
  // Nothing is wanted before the first delivery, after a completed one, or for a delivery of 0
  // bytes.
  if (l.read_wanted == 0) return;
  if (l.stream == kSoundNoStream) {
    l.read_done = 1;
    return Fail(l, kSoundLoadStreamReport, "its stream is closed");
  }
  const uint32_t left = l.read_wanted - l.read_got;
  // At most half the ring: the stream posts a read once an eighth of it is free, so it always
  // comes to hold that much, where a request for the whole ring could wait for good.
  const uint32_t half = GuestRef<SoundStream>(l.stream).capacity / 2;
  // With a ring of 65536 bytes and 100000 wanted, fully served asks are 32768 three times and then
  // 1696. Each takes its own read step.
  const uint32_t ask = left < half ? left : half;
  const uint32_t handed = loader + uint32_t(offsetof(SoundBankLoader, handed));
  const uint32_t result = SoundStreamService(l.stream, ask, l.read_dest, handed);
  const uint32_t n = l.handed;
  if (result == kSoundStreamNotYet) return;
  // Handed, handed last and a ring too small for the ask all hand n bytes; the destination moves
  // by what arrived, so that the next piece follows this one without a gap.
  const bool handing = result == kSoundStreamHanded || result == kSoundStreamHandedLast || result == kSoundStreamRingTooSmall;
  // More bytes than asked for are treated as a failure too, since the destination has room only
  // for what is still wanted. The read counts as done, so the teardown closes the stream without a
  // reset.
  if (!handing || n > ask) {
    l.read_done = 1;
    return Fail(l, kSoundLoadStreamReport, "its file could not be read");
  }
  l.read_dest = l.read_dest + n;
  l.read_got = l.read_got + n;
  // The position follows the bytes actually received. The size checks for the tables and for the
  // blocks both measure what is left of the file from it.
  l.file_pos = l.file_pos + n;
  // Tested before the last-piece case below, because a last piece that completes the request is a
  // success.
  if (l.read_got == l.read_wanted) {
    l.read_wanted = 0;
    l.read_got = 0;
    l.read_dest = 0;
    l.read_base = 0;
    l.read_done = 1;
    return;
  }
  // The stream's last piece with the request still short: the rest would never come, and the
  // tables' tail would be taken for data.
  if (result == kSoundStreamHandedLast) {
    l.read_done = 1;
    Fail(l, kSoundLoadStreamReport, "its file ended short");
  }
}

// Leaves the unloader done, so steps and polls do nothing until SoundBankUnloaderStart gives it a
// bank.
void SoundBankUnloaderInit(uint32_t unloader) {
  GuestRef<SoundBankUnloader>(unloader) = SoundBankUnloader{1, 0, 0, 0, 0};
}

void SoundBankUnloaderStart(uint32_t unloader, uint32_t bank) {
  GuestRef<SoundBankUnloader>(unloader) = SoundBankUnloader{0, 0, bank, 0, 0};
}

namespace {

// Reads a count from the bank's header by its field offset; a bank without a header counts as
// empty, so the release loops do nothing.
uint32_t HeaderCount(const SoundBankDescriptor& b, uint32_t offset) {
  return b.header == 0 ? 0 : uint32_t(GuestRef<be<uint32_t>>(b.header + offset));
}

// Detaches the definitions and stops the instances of the nodes in a single step. It has to
// precede state 2, which releases those nodes and frees the definitions.
void SoundBankReleaseState1(SoundBankUnloader& u) {
  SoundBankDescriptor& b = D(u.bank);
  const uint32_t defs = b.definitions == 0 ? 0 : HeaderCount(b, offsetof(SoundBankFileHeader, definition_count));
  // The detach takes each record by reference: a word that holds its address.
  const uint32_t slot = defs == 0 ? 0 : SoundHeapAlloc(4);
  // Without the word no record can be detached; the shortage is reported and the loop still clears
  // the marks.
  if (defs != 0 && slot == 0) SoundSlotFlagSettle(kSoundLoadMemoryReport);
  for (uint32_t i = 0; i < defs; ++i) {
    const uint32_t record = b.definitions + i * kSoundDefinitionBytes;
    if (slot != 0) {
      GuestRef<be<uint32_t>>(slot) = record;
      SoundBankDetach(slot);
    }
    GuestRef<SoundNode>(record).resolved = 0;
  }
  SoundHeapFree(slot);
  const uint32_t nodes = b.nodes == 0 ? 0 : HeaderCount(b, offsetof(SoundBankFileHeader, node_count));
  for (uint32_t i = 0; i < nodes; ++i) SoundNodeStopInstances(b.nodes + i * kSoundBankNodeBytes);
  u.state = 2;
}

void FreeWord(be<uint32_t>& word) {
  SoundHeapFree(word);
  word = 0;
}

void SoundBankReleaseState2(SoundBankUnloader& u) {
  SoundBankDescriptor& b = D(u.bank);
  const uint32_t nodes = b.nodes == 0 ? 0 : HeaderCount(b, offsetof(SoundBankFileHeader, node_count));
  // One node is released per step. The arrays below are freed in the first step that finds no node
  // left, because the releases still work inside the node array.
  if (u.node_index < nodes) {
    SoundNodeRelease(b.nodes + u.node_index * kSoundBankNodeBytes);
    u.node_index = u.node_index + 1;
    return;
  }
  FreeWord(b.nodes);
  FreeWord(b.blob);
  FreeWord(b.definitions);
  if (b.keep_copies != 0) {
    FreeWord(b.node_records_copy);
    FreeWord(b.blob_copy);
    FreeWord(b.blocks_copy);
    // The definitions' copy goes too, through its count word.
    if (b.definitions_copy != 0) SoundHeapFree(b.definitions_copy - 4);
    b.definitions_copy = 0;
  }
  u.state = 3;
}

void SoundBankReleaseItems(SoundBankUnloader& u) {
  SoundBankDescriptor& b = D(u.bank);
  const uint32_t blocks = b.blocks == 0 ? 0 : HeaderCount(b, offsetof(SoundBankFileHeader, block_count));
  if (u.block_index < blocks) {
    SoundBlockEntry& e = Entry(b.blocks, u.block_index);
    // The other kinds were freed at the end of the load by SoundBankLoadItemsCheck, which uses the
    // opposite test, so each block is freed on one side only.
    if (SoundTransferKindQuery(e.kind) == 0) {
      SoundTransferBufferFree(e.size_or_address, e.kind);
      e.size_or_address = 0;
    }
    u.block_index = u.block_index + 1;
    return;
  }
  FreeWord(b.blocks);
  u.state = 4;
}

void SoundBankReleaseFinish(SoundBankUnloader& u) {
  SoundBankDescriptor& b = D(u.bank);
  // The header goes last because the states before it read their counts from it. Clearing the bank
  // afterwards keeps a further step from finishing twice.
  FreeWord(b.header);
  u.bank = 0;
}

}  // namespace

// Takes one step of the unload: clear the loaded word, detach and stop, release nodes and tables,
// release blocks, and finish. The order runs from users to memory, so nothing is freed while an
// earlier stage still needs it.
void SoundBankReleaseStep(uint32_t unloader) {
  SoundBankUnloader& u = GuestRef<SoundBankUnloader>(unloader);
  if (u.done != 0) return;
  if (u.bank == 0) {
    u.state = 4;  // nothing to take apart
    return;
  }
  switch (uint32_t(u.state)) {
    case 0:
      D(u.bank).loaded = 0;
      u.state = 1;
      break;
    case 1: SoundBankReleaseState1(u); break;
    case 2: SoundBankReleaseState2(u); break;
    case 3: SoundBankReleaseItems(u); break;
    default: break;
  }
  // Runs in the same step that freed the last table, so a poll that sees state 4 finds the header
  // gone as well.
  if (u.state == 4 && u.bank != 0) SoundBankReleaseFinish(u);
}

// Returns 1 while the unload runs, 2 once when it has ended, and 0 from then on or when nothing
// was started.
uint32_t SoundBankReleasePoll(uint32_t unloader) {
  SoundBankUnloader& u = GuestRef<SoundBankUnloader>(unloader);
  if (u.done != 0) return 0;
  if (u.state == 4) {
    u.done = 1;
    return 2;
  }
  return 1;
}

}  // namespace tarn::sound
