/*
 * Splits one interleaved byte stream into a packet queue per track, so that several callers can
 * each pull their own track. A read finds the caller's track by its owner word, loads the stream's
 * header and setup area if that is still to be done, hands out the track's setup bytes, then pulls
 * blocks from the input, sorts them into the queues of all tracks and answers from the caller's
 * queue. A track must be claimed and an input connected before reading. When the input has nothing
 * yet, the held counts let a later read go on from the same place.
 */
#include "game/sound/voices/sound_track_demux.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_least.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "orvix/log.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_track_demux_table{"sound.track_demux_table"};

TARN_GUEST_FUNCTION(SoundTrackDemuxConnect);
TARN_GUEST_FUNCTION(SoundTrackDemuxDisconnect);
TARN_GUEST_FUNCTION(SoundTrackDemuxSupportsFormat);
TARN_GUEST_FUNCTION(SoundTrackDemuxGetPosition);
TARN_GUEST_FUNCTION(SoundTrackDemuxReadBytes);
TARN_GUEST_FUNCTION(SoundTrackDemuxDestroy);

void SoundTrackDemuxTableStaticInit() {
  SoundOutClassTable& t = *g_sound_track_demux_table;
  // The base table is copied first, so slots not set below keep the node's behaviour. Copying
  // after the assignments would wipe them out, and the base table must already be filled.
  t = *g_sound_out_node_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundTrackDemuxConnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundTrackDemuxDisconnect);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundTrackDemuxSupportsFormat);
  t.slots[kSoundOutSlotGetPosition] = TARN_GUEST_ADDRESS(SoundTrackDemuxGetPosition);
  t.slots[kSoundOutSlotReadBytes] = TARN_GUEST_ADDRESS(SoundTrackDemuxReadBytes);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundTrackDemuxDestroy);
}
TARN_GUEST_FUNCTION(SoundTrackDemuxTableStaticInit);

namespace {

constexpr uint32_t kHeaderBytes = sizeof(SoundTrackStreamHeader);
constexpr uint32_t kQueueArrayCountBytes = 4;  // the count word in front of a counted array
constexpr uint32_t kReportChannel = 8;
constexpr uint32_t kDestroyArray = 2;

SoundTrackDemux& Demux(uint32_t demux) { return GuestRef<SoundTrackDemux>(demux); }
uint32_t Field(uint32_t demux, size_t offset) { return demux + uint32_t(offset); }

be<uint32_t>& Word(uint32_t table, uint32_t index) { return GuestRef<be<uint32_t>>(table + 4 * index); }
uint32_t QueueOf(const SoundTrackDemux& d, uint32_t t) {
  return d.track_queues + t * uint32_t(sizeof(SoundPacketQueue));
}
SoundTrackSetupSlot& Slot(const SoundTrackDemux& d, uint32_t t) {
  return GuestRef<SoundTrackSetupSlot>(d.setup_slots + t * uint32_t(sizeof(SoundTrackSetupSlot)));
}
// The per-track tables stand or fall together, because a failed allocation frees them all. Code
// that indexes an owner word or a queue relies on this test having passed.
bool HasTables(const SoundTrackDemux& d) {
  return d.track_owners != 0 && d.track_queues != 0 && d.track_ended != 0 && d.setup_pending != 0 &&
         d.track_bytes != 0;
}

template <typename... Args>
void Report(fmt::format_string<Args...> text, Args&&... args) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound track demux: {}", fmt::format(text, std::forward<Args>(args)...));
  SoundSlotFlagSettle(kReportChannel);
}

// Refuses the stream: the demux ends.
int32_t Refuse(SoundTrackDemux& d) {
  // Later reads see this state first and answer kSoundOutPullEnded without touching the input.
  d.base.hold_state = kSoundOutEnded;
  return -1;
}

// Grows (or makes) a table of n words; false with the table freed and cleared when it cannot.
bool ResizeWords(be<uint32_t>& table, uint32_t n) {
  const uint32_t block = table != 0 ? SoundHeapRealloc(table, 4 * n) : SoundHeapAlloc(4 * n);
  table = block;
  return block != 0;
}

void FreeTrackTables(SoundTrackDemux& d) {
  SoundHeapFree(d.track_ended);
  d.track_ended = 0;
  SoundHeapFree(d.setup_pending);
  d.setup_pending = 0;
  // The queues lie in a counted array, so both flags are passed: one runs the destructor of each
  // queue, the other frees the block from its count word on.
  if (d.track_queues != 0) SoundPacketQueueArrayDestroy(d.track_queues, kDestroyArray | 1);
  d.track_queues = 0;
  SoundHeapFree(d.track_owners);
  d.track_owners = 0;
  SoundHeapFree(d.track_bytes);
  d.track_bytes = 0;
}

void AllocateTrackTables(uint32_t demux, uint32_t n) {
  SoundTrackDemux& d = Demux(demux);
  bool ok = ResizeWords(d.track_ended, n) && ResizeWords(d.setup_pending, n);
  // Unlike the word tables, the queues are not resized: the old array is destroyed and a new one
  // constructed, so data still queued is lost.
  if (d.track_queues != 0) {
    const uint32_t count = GuestRef<be<uint32_t>>(d.track_queues - kQueueArrayCountBytes);
    if (count != 0) {
      SoundPacketQueueArrayDestroy(d.track_queues, kDestroyArray | 1);
    } else {
      // An array with a count of 0 has no queue to destroy; only its block is freed, which begins
      // at the count word, 4 bytes before the pointer kept here.
      SoundHeapFree(d.track_queues - kQueueArrayCountBytes);
    }
    d.track_queues = 0;
  }
  if (ok) {
    d.track_queues = SoundArrayNewCounted(n, sizeof(SoundPacketQueue));
    ok = d.track_queues != 0;
    for (uint32_t t = 0; ok && t < n; ++t) SoundPacketQueueCtor(QueueOf(d, t));
  }
  ok = ok && ResizeWords(d.track_owners, n) && ResizeWords(d.track_bytes, n);
  if (!ok) {
    Report("no room for the tables of {} tracks", n);
    FreeTrackTables(d);
  }
}

void Reset(uint32_t demux) {
  SoundTrackDemux& d = Demux(demux);
  SoundMemFill(Field(demux, offsetof(SoundTrackDemux, header)), 0, kHeaderBytes);
  d.source_request = SoundByteRequest{0, 0};
  d.header_loaded = 0;
  d.final_block_seen = 0;
  d.notification_seen = 0;
  d.header_held = 0;
  d.block_held = 0;
  if (!HasTables(d)) return;
  for (uint32_t t = 0; t < d.track_count; ++t) {
    Word(d.track_ended, t) = 0;
    Word(d.track_bytes, t) = 0;
    // Owners are dropped here too, so callers must claim their tracks again after
    // SoundTrackDemuxSetTrackCount. Each track is then owed its setup bytes once more.
    Word(d.track_owners, t) = 0;
    Word(d.setup_pending, t) = 1;
  }
}

uint32_t HeaderValid(const SoundTrackDemux& d) {
  const SoundTrackStreamHeader& h = d.header;
  const uint32_t n = d.track_count;
  // One word per track and three more: with 2 tracks the header of a block is (2 + 3) * 4 = 20
  // bytes.
  const uint32_t block_header = (n + 3) * 4;
  if (h.version != kSoundTrackStreamVersion || h.track_count != n || h.size_word <= kHeaderBytes ||
      h.block_sync == 0 || h.block_header_size != block_header || h.block_size == 0 || h.setup_size == 0) {
    Report("header refused (version {:08X}, {} tracks, block header {} bytes)", uint32_t(h.version),
           uint32_t(h.track_count), uint32_t(h.block_header_size));
    return 0;
  }
  // A block must hold its own header and fit one read; the setup area must hold its size words.
  if (h.block_size < block_header || h.block_size > kSoundTrackDemuxMaxReadBytes || h.setup_size < 4 * n) {
    Report("header refused (block of {} bytes, setup area of {} bytes)", uint32_t(h.block_size),
           uint32_t(h.setup_size));
    return 0;
  }
  // Every claimed track needs its bytes per block: the block count divides by them.
  for (uint32_t t = 0; t < n; ++t) {
    if (h.track_bytes_per_block[t] == 0) {
      Report("header refused: track {} has no bytes per block", t);
      return 0;
    }
  }
  return 1;
}

// The setup area's size words must fit the bytes after them.
bool SetupSizesValid(const SoundTrackDemux& d) {
  // HeaderValid has made sure that the area holds its size words, so this cannot wrap. With 2
  // tracks and an area of 108 bytes, 100 are left: sizes of 60 and 40 pass, 60 and 41 are refused.
  uint32_t left = d.header.setup_size - 4 * d.track_count;
  for (uint32_t t = 0; t < d.track_count; ++t) {
    const uint32_t size = GuestRef<SoundTrackSetupWord>(d.setup_data + 4 * t).size;
    if (size > left) {
      Report("setup area refused: track {} claims {} bytes, {} are left", t, size, left);
      return false;
    }
    left -= size;
  }
  return true;
}

// The input's ReadBytes of source_request; its count lands in source_got.
int32_t SourceRead(uint32_t demux) {
  SoundTrackDemux& d = Demux(demux);
  d.source_got = 0;
  return SoundOutCallReadBytes(d.input, Field(demux, offsetof(SoundTrackDemux, source_request)),
                               Field(demux, offsetof(SoundTrackDemux, source_got)), demux);
}

// Reads into the area until held reaches total: 0 or 5 once whole; 6 while the source has nothing
// more now; -1 for a source error or an end inside the area.
int32_t ReadArea(uint32_t demux, uint32_t area, uint32_t area_start, uint32_t total) {
  SoundTrackDemux& d = Demux(demux);
  int32_t r = 0;
  while (d.header_held < total) {
    const uint32_t want = total - d.header_held;
    // header_held counts through the header and the setup area as one run, and area_start is the
    // count at which this area begins. With kHeaderBytes + 50 held, the next bytes of the setup
    // area go to area + 50. As the count lives in the demux, an interrupted read resumes there.
    d.source_request = SoundByteRequest{want, area + (d.header_held - area_start)};
    r = SourceRead(demux);
    const uint32_t got = std::min<uint32_t>(d.source_got, want);
    if (r == kSoundSourceNotYet) return kSoundSourceNotYet;
    if (r == kSoundSourceNotified) d.notification_seen = 1;
    if (r != 0 && r != kSoundSourceNotified && r != kSoundSourceEndOfData) return -1;
    d.header_held = d.header_held + got;
    if (d.header_held == total) break;
    if (r == kSoundSourceEndOfData) return -1;  // the data ended inside the area
    if (got == 0) return kSoundSourceNotYet;  // a source that answers 0 with nothing holds no loop
  }
  return r;
}

int32_t ReadHeader(uint32_t demux) {
  SoundTrackDemux& d = Demux(demux);
  int32_t r = 0;
  // A call that resumes inside the setup area skips this part, since the header was read and
  // checked by an earlier call.
  if (d.header_held < kHeaderBytes) {
    r = ReadArea(demux, Field(demux, offsetof(SoundTrackDemux, header)), 0, kHeaderBytes);
    if (r == kSoundSourceNotYet) return r;
    if (r == -1 || HeaderValid(d) == 0) {
      Report("the header could not be read");
      return Refuse(d);
    }
  }
  // A block of an earlier, smaller area is not reused.
  if (d.setup_data != 0 && SoundHeapBlockSize(d.setup_data) < d.header.setup_size) {
    SoundHeapFreeAndClear(Field(demux, offsetof(SoundTrackDemux, setup_data)));
    SoundHeapFreeAndClear(Field(demux, offsetof(SoundTrackDemux, setup_slots)));
  }
  if (d.setup_data == 0) d.setup_data = SoundHeapAlloc(d.header.setup_size);
  if (d.setup_data == 0) {
    Report("no room for a setup area of {} bytes", uint32_t(d.header.setup_size));
    return -1;
  }
  r = ReadArea(demux, d.setup_data, kHeaderBytes, kHeaderBytes + d.header.setup_size);
  if (r == kSoundSourceNotYet) return r;
  if (r == -1 || !SetupSizesValid(d)) {
    Report("the setup area could not be read");
    return Refuse(d);
  }
  // The notification may have come in an earlier call that ended in kSoundSourceNotYet; the field
  // carries it over to the call that completes the area.
  return d.notification_seen != 0 ? kSoundSourceNotified : r;
}

void AllocSetupSlots(uint32_t demux) {
  SoundTrackDemux& d = Demux(demux);
  const uint32_t n = d.track_count;
  const uint32_t bytes = n * uint32_t(sizeof(SoundTrackSetupSlot));
  d.setup_slots = d.setup_slots != 0 ? SoundHeapRealloc(d.setup_slots, bytes) : SoundHeapAlloc(bytes);
  if (d.setup_slots == 0) {
    Report("no room for the setup slots");
    return;
  }
  // The setup bytes of the tracks follow the size words back to back. Each slot points into
  // setup_data rather than owning a copy, so the area must live as long as the slots do.
  uint32_t data = d.setup_data + 4 * n;
  for (uint32_t t = 0; t < n; ++t) {
    const uint32_t size = GuestRef<SoundTrackSetupWord>(d.setup_data + 4 * t).size;
    Slot(d, t) = SoundTrackSetupSlot{size, data, 0, 0};
    data += size;
  }
}

// The area and the slots are shared by all tracks, so they are freed only when the last track has
// taken its setup bytes. One track that has not read its setup keeps them alive.
void ReleaseSetupIfDone(SoundTrackDemux& d) {
  if (d.setup_slots == 0) return;
  for (uint32_t t = 0; t < d.track_count; ++t)
    if (Slot(d, t).done == 0) return;
  SoundHeapFree(d.setup_data);
  d.setup_data = 0;
  SoundHeapFree(d.setup_slots);
  d.setup_slots = 0;
}

// The track's setup bytes, as far as the request takes them. Without slots (the area was freed or
// never had room) nothing is owed any more.
uint32_t ReadTrackSetup(SoundTrackDemux& d, uint32_t t, const SoundByteRequest& request) {
  uint32_t got = 0;
  if (d.setup_slots != 0) {
    SoundTrackSetupSlot& s = Slot(d, t);
    // A setup of 300 bytes read with a request of 200 gives 200 and stays pending; the next
    // request finds 100 left, takes them and marks the slot done. A track with a setup of 0 bytes
    // is done at once.
    const uint32_t left = s.size - std::min<uint32_t>(s.position, s.size);
    if (left == 0) {
      s.done = 1;
    } else if (s.done == 0) {
      got = std::min<uint32_t>(request.byte_count, left);
      SoundMemCopy(request.data, s.data + s.position, got);
      s.position = s.position + got;
      if (got == left) s.done = 1;
    }
    if (s.done == 0) return got;
  }
  Word(d.setup_pending, t) = 0;
  return got;
}

uint32_t BlocksNeeded(const SoundTrackDemux& d, uint32_t t, uint32_t need) {
  const uint32_t queued = GuestRef<SoundPacketQueue>(QueueOf(d, t)).queued_bytes;
  if (queued >= need) return 0;
  const uint64_t per_block = d.header.track_bytes_per_block[t];
  // Rounds up, in 64 bits so that the sum cannot wrap. With 1000 bytes queued, 5000 needed and
  // 1500 per block, (4000 + 1499) / 1500 gives 3 blocks. HeaderValid has ruled out a divisor of 0
  // and a block larger than one read, so the bound below is at least 1.
  const uint64_t blocks = (uint64_t(need - queued) + per_block - 1) / per_block;
  // One read holds a bounded number of bytes; a short delivery is answered as such.
  return uint32_t(std::min<uint64_t>(blocks, kSoundTrackDemuxMaxReadBytes / d.header.block_size));
}

// Reads up to blocks whole blocks behind the bytes of a block held from before. count: the blocks
// now in block_buffer (whole ones, and with 4 a last one cut short, last_bytes long).
int32_t ReadBlocks(uint32_t demux, uint32_t blocks, uint32_t& count, uint32_t& last_bytes) {
  SoundTrackDemux& d = Demux(demux);
  const uint32_t block_size = d.header.block_size;
  const uint32_t want = blocks * block_size;  // bounded by BlocksNeeded
  count = 0;
  last_bytes = block_size;
  if (d.block_buffer == 0 || d.block_capacity < want) {
    // The buffer is reallocated rather than made afresh because its first block_held bytes are the
    // start of a block whose rest is still to come.
    d.block_buffer = d.block_buffer != 0 ? SoundHeapRealloc(d.block_buffer, want) : SoundHeapAlloc(want);
    d.block_capacity = d.block_buffer != 0 ? want : 0;
    if (d.block_buffer == 0) {
      Report("no room for {} bytes of blocks", want);
      d.block_held = 0;
      return -1;
    }
  }
  const uint32_t held = d.block_held;
  d.source_request = SoundByteRequest{want - held, d.block_buffer + held};
  const int32_t r = SourceRead(demux);
  if (r != 0 && r != kSoundSourceNotified && r != kSoundSourceEndOfData) return r;
  const uint32_t total = held + std::min<uint32_t>(d.source_got, want - held);
  if (r != kSoundSourceEndOfData) {
    // With blocks of 4096 bytes, 100 held and 5000 more read, the total of 5100 gives 1 whole
    // block and 1004 bytes held. Demultiplex moves those to the front once the whole block has
    // been used.
    count = total / block_size;
    d.block_held = total % block_size;
    return r;
  }
  d.block_held = 0;
  // At the end of the data a partial block counts as the last one. A total of 5100 with blocks of
  // 4096 gives (5100 + 4095) / 4096 = 2 blocks, the last 1004 bytes long; a total of 8192 gives 2
  // blocks with a last one of 4096.
  count = (total + block_size - 1) / block_size;
  if (count == 0) {
    Report("the final read brought no block");
    return -1;
  }
  last_bytes = total - (count - 1) * block_size;
  const uint32_t last = d.block_buffer + (count - 1) * block_size;
  // The final block may be short, but it must contain its whole header: Demultiplex subtracts the
  // header size from this length without a check of its own.
  if (last_bytes < d.header.block_header_size || GuestRef<SoundTrackBlockHeader>(last).sync != d.header.block_sync) {
    Report("the final block is out of sync ({} bytes)", last_bytes);
    return -1;
  }
  return r;
}

// Copies each track's share of each block into a pool buffer and appends that to the track's
// queue. The shares lie behind the block header in track order, so offset runs on from one track
// to the next. Needs final_block_seen to be set beforehand if the last block ends the stream.
int32_t Demultiplex(uint32_t demux, uint32_t count, uint32_t last_bytes) {
  SoundTrackDemux& d = Demux(demux);
  const uint32_t header_size = d.header.block_header_size;
  const uint32_t pool = Field(demux, offsetof(SoundTrackDemux, buffer_pool));
  uint32_t ended = 0;
  for (uint32_t b = 0; b < count; ++b) {
    const bool last = b + 1 == count;
    const uint32_t block = d.block_buffer + b * d.header.block_size;
    const uint32_t length = last ? last_bytes : uint32_t(d.header.block_size);
    const SoundTrackBlockHeader& head = GuestRef<SoundTrackBlockHeader>(block);
    if (head.kind != kSoundTrackBlockKind) {
      Report("block of kind {}", uint32_t(head.kind));
      return -1;
    }
    uint32_t offset = 0;
    for (uint32_t t = 0; t < d.track_count; ++t) {
      const uint32_t n = head.track_bytes[t];
      if (n == 0) continue;
      // offset never passes the bytes behind the header, so the subtraction stays in range. In a
      // block of 1004 bytes with a header of 20, a first track of 600 leaves 384, and a claim of
      // 400 by the second is refused.
      if (n > length - header_size - offset) {
        Report("block refused: track {} claims {} bytes, {} are left", t, n, length - header_size - offset);
        return Refuse(d);
      }
      const uint32_t buffer = SoundBufferListCallAcquire(pool, n);
      if (buffer == 0) {
        Report("no buffer for {} bytes", n);
        return -1;
      }
      SoundPoolBuffer& pb = GuestRef<SoundPoolBuffer>(buffer);
      SoundMemCopy(pb.base.data, block + header_size + offset, n);
      offset += n;
      pb.fill = pb.fill + n;
      // The mark goes with the buffer into the queue, so a track ends for its reader when its own
      // queue reaches it, not when the input ends.
      const uint32_t end_mark = d.final_block_seen != 0 && last ? 1 : 0;
      if (SoundPacketQueueAppend(QueueOf(d, t), buffer, end_mark) == 0) {
        // The queue did not take the buffer, so it is marked free for the pool here.
        SoundMemBufferCallSetBusy(buffer, 0);
        Report("no queue node for track {}", t);
        return -1;
      }
      ended += end_mark;
    }
  }
  // A block cut short keeps its bytes at the start of the buffer until the rest comes.
  if (d.block_held != 0 && count != 0)
    SoundMemMove(d.block_buffer, d.block_buffer + count * d.header.block_size, d.block_held);
  // A track without bytes in the final block would get no end mark, and its reader would never be
  // told of the end; such a stream is an error.
  if (d.final_block_seen != 0 && ended != d.track_count) {
    Report("{} of {} tracks have bytes in the final block", ended, uint32_t(d.track_count));
    return -1;
  }
  return 0;
}

// The track the caller owns, or track_count when none.
uint32_t TrackOf(const SoundTrackDemux& d, uint32_t caller) {
  // Owner 0 marks a free track, so a caller of 0 must not be looked up: it would match the first
  // unclaimed one.
  if (caller == 0 || !HasTables(d)) return d.track_count;
  for (uint32_t t = 0; t < d.track_count; ++t)
    if (Word(d.track_owners, t) == caller) return t;
  return d.track_count;
}

}  // namespace

int32_t SoundTrackDemuxCreate(uint32_t slot, uint32_t track_count) {
  if (track_count == 0) return -1;
  const uint32_t demux = SoundHeapAlloc(sizeof(SoundTrackDemux));
  if (demux == 0) return -1;
  SoundTrackDemuxCtor(demux, track_count);
  GuestRef<be<uint32_t>>(slot) = demux;
  return 0;
}

void SoundTrackDemuxCtor(uint32_t demux, uint32_t track_count) {
  SoundOutObjCtor(demux);
  // Only the part behind the base node is cleared, since the base constructor has already set up
  // the node itself.
  SoundMemFill(Field(demux, sizeof(SoundOutNode)), 0, sizeof(SoundTrackDemux) - sizeof(SoundOutNode));
  SoundTrackDemux& d = Demux(demux);
  d.base.vtable = g_sound_track_demux_table.address();
  d.base.format.code = kSoundTrackDemuxFormatTag;
  SoundBufferPoolCtor(Field(demux, offsetof(SoundTrackDemux, buffer_pool)));
  // A count out of range leaves a demux of no tracks and no tables: claims are refused until
  // SoundTrackDemuxSetTrackCount gives a valid count.
  if (track_count < kSoundTrackDemuxMinTracks || track_count > kSoundTrackDemuxMaxTracks) return;
  d.track_count = track_count;
  AllocateTrackTables(demux, track_count);
  Reset(demux);
}

void SoundTrackDemuxDtor(uint32_t demux) {
  SoundTrackDemux& d = Demux(demux);
  d.base.vtable = g_sound_track_demux_table.address();
  d.source_request.data = 0;
  SoundHeapFreeAndClear(Field(demux, offsetof(SoundTrackDemux, setup_data)));
  SoundHeapFreeAndClear(Field(demux, offsetof(SoundTrackDemux, setup_slots)));
  SoundHeapFreeAndClear(Field(demux, offsetof(SoundTrackDemux, block_buffer)));
  d.block_capacity = 0;
  // The queues hand their buffers back before the pool destroys them.
  FreeTrackTables(d);
  // The pool is a member of the demux, so it is destroyed in place with flags 0; its memory goes
  // with the demux.
  SoundBufferListCallDestroy(Field(demux, offsetof(SoundTrackDemux, buffer_pool)), 0);
  SoundOutObjInitVtable(demux);
}

uint32_t SoundTrackDemuxDestroy(uint32_t demux, uint32_t flags) {
  SoundTrackDemuxDtor(demux);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(demux);
  return demux;
}

void SoundPacketQueueArrayDestroy(uint32_t queues, uint32_t flags) {
  if ((flags & kDestroyArray) == 0) {
    SoundPacketQueueDestroy(queues, flags & 1);
    return;
  }
  // The number of queues is known only from the word in front of the array, so this flag must be
  // used only on arrays made with one. The queues are destroyed last to first.
  const uint32_t count = GuestRef<be<uint32_t>>(queues - kQueueArrayCountBytes);
  for (uint32_t i = count; i-- > 0;) SoundPacketQueueDtor(queues + i * uint32_t(sizeof(SoundPacketQueue)));
  if ((flags & 1) != 0) SoundHeapFree(queues - kQueueArrayCountBytes);
}

uint32_t SoundTrackDemuxSetTrackCount(uint32_t demux, uint32_t n) {
  if (n < kSoundTrackDemuxMinTracks || n > kSoundTrackDemuxMaxTracks) return 0;
  SoundTrackDemux& d = Demux(demux);
  // With the same count and tables in place, the allocation is skipped and only the reset below
  // runs. The answer 1 speaks for the range of n alone: when there is no room for the tables,
  // later claims answer 0.
  if (n != d.track_count || !HasTables(d)) {
    d.track_count = n;
    AllocateTrackTables(demux, n);
  }
  Reset(demux);
  return 1;
}

uint32_t SoundTrackDemuxClaimTrack(uint32_t demux, uint32_t owner, uint32_t index) {
  const SoundTrackDemux& d = Demux(demux);
  // A track has one owner at a time; a second claim is refused, even by the same owner, until the
  // track is released.
  if (owner == 0 || index >= d.track_count || !HasTables(d) || Word(d.track_owners, index) != 0) return 0;
  Word(d.track_owners, index) = owner;
  return 1;
}

uint32_t SoundTrackDemuxReleaseTrack(uint32_t demux, uint32_t owner) {
  const SoundTrackDemux& d = Demux(demux);
  const uint32_t t = TrackOf(d, owner);
  if (t >= d.track_count) return 0;
  Word(d.track_owners, t) = 0;
  return 1;
}

// Makes the next read load a header and setup area again, for a stream that starts over. Bytes
// already in the queues stay and are read first or behind the new setup, and the restarted mark
// keeps the demux flowing when all tracks have ended.
void SoundTrackDemuxRestart(uint32_t demux) {
  SoundTrackDemux& d = Demux(demux);
  d.header_loaded = 0;
  d.header_held = 0;
  d.block_held = 0;
  d.restarted = 1;
}

int32_t SoundTrackDemuxConnect(uint32_t demux, uint32_t input) {
  return SoundStageConnectInput(demux, Field(demux, offsetof(SoundTrackDemux, input)), input);
}

uint32_t SoundTrackDemuxDisconnect(uint32_t demux, uint32_t) {
  return SoundStageDisconnectInput(demux, Field(demux, offsetof(SoundTrackDemux, input)));
}

uint32_t SoundTrackDemuxSupportsFormat(uint32_t demux, uint32_t format) {
  // The data sources set only the tag of their format: a byte stream carries no sample layout.
  if (GuestRef<SoundOutFormat>(format).code == kSoundFormatSoundData) return 1;
  return SoundOutNodeAcceptsFormat(demux, format);
}

int32_t SoundTrackDemuxGetPosition(uint32_t demux, uint32_t caller) {
  const SoundTrackDemux& d = Demux(demux);
  const uint32_t t = TrackOf(d, caller);
  if (t >= d.track_count) {
    Report("position asked by {:08X}, which holds no track", caller);
    return -1;
  }
  return int32_t(uint32_t(Word(d.track_bytes, t)));
}

int32_t SoundTrackDemuxReadBytes(uint32_t demux, uint32_t request, uint32_t got_out, uint32_t caller) {
  SoundTrackDemux& d = Demux(demux);
  const SoundByteRequest r = GuestRef<SoundByteRequest>(request);
  be<uint32_t>& got = GuestRef<be<uint32_t>>(got_out);
  got = 0;
  const uint32_t state = d.base.hold_state;
  if (state == kSoundOutHeld) return kSoundOutPullHeld;
  if (state == kSoundOutEnded) return kSoundOutPullEnded;
  if (state != kSoundOutFlowing) {
    Report("read in state {}", state);
    return -1;
  }
  const uint32_t t = TrackOf(d, caller);
  // Without an owned track there is no queue to answer from, so the read fails before the input is
  // touched.
  if (t >= d.track_count || d.input == 0) {
    Report("read by {:08X}, which holds no track", caller);
    return -1;
  }
  int32_t result = 0;
  if (d.header_loaded == 0) {
    d.final_block_seen = 0;
    const int32_t h = ReadHeader(demux);
    if (h == -1 || h == kSoundSourceNotYet) return h;
    if (h == kSoundSourceNotified) {
      result = kSoundSourceNotified;
    } else if (h != 0) {
      Report("header read answered {}", h);
      return -1;
    }
    AllocSetupSlots(demux);
    d.header_loaded = 1;
  }
  uint32_t setup_got = 0;
  if (Word(d.setup_pending, t) != 0) setup_got = ReadTrackSetup(d, t, r);
  got = setup_got;
  if (setup_got == r.byte_count) {
    ReleaseSetupIfDone(d);
    return result;
  }
  const uint32_t remaining = r.byte_count - setup_got;
  bool notice = false;
  // Nothing more is pulled once the final block has been seen; the reads that follow live on what
  // the queues hold.
  const uint32_t k = d.final_block_seen == 0 ? BlocksNeeded(d, t, remaining) : 0;
  if (k != 0) {
    uint32_t count = 0;
    uint32_t last_bytes = 0;
    const int32_t rb = ReadBlocks(demux, k, count, last_bytes);
    if (rb == kSoundSourceNotYet) {
      // Nothing now: the setup bytes of this call are owed again.
      got = 0;
      // After 300 setup bytes in this call, the position goes back by 300 and the track is pending
      // again, so the next call copies them anew to the start of its request. This is possible
      // only because the setup area is released further down, after the blocks have arrived.
      if (setup_got != 0) {
        SoundTrackSetupSlot& s = Slot(d, t);
        s.position = s.position - setup_got;
        s.done = 0;
        Word(d.setup_pending, t) = 1;
      }
      return kSoundSourceNotYet;
    }
    // Must be set before Demultiplex, which puts the end marks on the last block by it.
    if (rb == kSoundSourceEndOfData) d.final_block_seen = 1;
    if (rb == kSoundSourceNotified) notice = true;
    if (rb != 0 && rb != kSoundSourceEndOfData && rb != kSoundSourceNotified) return rb;
    if (Demultiplex(demux, count, last_bytes) != 0) return -1;
  }
  ReleaseSetupIfDone(d);
  uint32_t got3 = 0;
  const int32_t q = SoundPacketQueueReadInto(QueueOf(d, t), r.data + setup_got, remaining, got3);
  if (q == kSoundPacketQueueEnded) {
    Word(d.track_ended, t) = 1;
    // Owes the track its setup bytes again, so that after a restart they come ahead of the new
    // data.
    Word(d.setup_pending, t) = 1;
    // The demux as a whole ends only when each track has reached its end, so one finished reader
    // does not cut off the others.
    bool all = d.restarted == 0;
    for (uint32_t i = 0; all && i < d.track_count; ++i) all = Word(d.track_ended, i) != 0;
    if (all) d.base.hold_state = kSoundOutEnded;
  } else if (q != 0) {
    Report("queue of track {} answered {}", t, q);
    return -1;
  }
  got = got + got3;
  // Counts only bytes from the queue; setup bytes are left out of the position that
  // SoundTrackDemuxGetPosition answers. At the end the count gives way to
  // kSoundSourceEndedPosition.
  Word(d.track_bytes, t) = q == kSoundPacketQueueEnded ? uint32_t(kSoundSourceEndedPosition) : Word(d.track_bytes, t) + got3;
  return notice ? kSoundSourceNotified : q;
}

}  // namespace tarn::sound
