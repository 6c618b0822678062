// The multi-track stream demultiplexer: one interleaved stream of 2 to 11 tracks becomes one byte
// stream per track. A consuming stage claims a track and reads it through the demux's ReadBytes,
// passing itself as the caller. The stream is a header, a setup area (each track's decoder set-up
// bytes, delivered to the track before anything else) and fixed-size blocks holding a slice of
// every track; whole blocks are read only when a track's queue runs short, and each slice goes
// through a pooled buffer into its track's packet queue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_packet_queue.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundTrackDemuxMinTracks = 2;
inline constexpr uint32_t kSoundTrackDemuxMaxTracks = 11;
inline constexpr uint32_t kSoundTrackStreamVersion = 0x000B0008;
inline constexpr uint32_t kSoundTrackBlockKind = 3;
// The most bytes one block read asks for, and so the largest block a header may name.
inline constexpr uint32_t kSoundTrackDemuxMaxReadBytes = 1u << 20;
// The format tag of sound data bytes.
inline constexpr uint32_t kSoundTrackDemuxFormatTag = 2;

// The stream's header; every word big-endian.
struct SoundTrackStreamHeader {
  be<uint32_t> version;  // kSoundTrackStreamVersion
  be<uint32_t> word4;
  be<uint32_t> track_count;
  be<uint32_t> size_word;          // above the header's 76 bytes
  be<uint32_t> block_sync;         // first word of every block; non-zero
  be<uint32_t> block_header_size;  // (track count + 3) x 4
  be<uint32_t> block_size;
  be<uint32_t> track_bytes_per_block[kSoundTrackDemuxMaxTracks];  // of a full block, per track
  be<uint32_t> setup_size;  // bytes of the setup area that follows the header
};
static_assert(offsetof(SoundTrackStreamHeader, track_count) == 8 && offsetof(SoundTrackStreamHeader, size_word) == 12);
static_assert(offsetof(SoundTrackStreamHeader, block_sync) == 16);
static_assert(offsetof(SoundTrackStreamHeader, block_header_size) == 20);
static_assert(offsetof(SoundTrackStreamHeader, block_size) == 24);
static_assert(offsetof(SoundTrackStreamHeader, track_bytes_per_block) == 28);
static_assert(offsetof(SoundTrackStreamHeader, setup_size) == 72 && sizeof(SoundTrackStreamHeader) == 76);

// The setup area starts with one size word per track, then the tracks' bytes in track order.
struct SoundTrackSetupWord {
  be<uint32_t> size;
};
static_assert(sizeof(SoundTrackSetupWord) == 4);

// The head of a block; the tracks' bytes follow at the header's block_header_size, in track order.
struct SoundTrackBlockHeader {
  be<uint32_t> sync;
  be<uint32_t> word4;
  be<uint32_t> kind;  // kSoundTrackBlockKind
  be<uint32_t> track_bytes[kSoundTrackDemuxMaxTracks];  // the first track_count are present
};
static_assert(offsetof(SoundTrackBlockHeader, kind) == 8 && offsetof(SoundTrackBlockHeader, track_bytes) == 12);
static_assert(sizeof(SoundTrackBlockHeader) == 56);

struct SoundTrackSetupSlot {
  be<uint32_t> size;
  be<uint32_t> data;  // into the setup area
  be<uint32_t> position;
  be<uint32_t> done;
};
static_assert(offsetof(SoundTrackSetupSlot, data) == 4 && offsetof(SoundTrackSetupSlot, done) == 12);
static_assert(sizeof(SoundTrackSetupSlot) == 16);

struct SoundTrackDemux {
  SoundOutNode base;  // hold state, connection count and format (tag 2)
  be<uint32_t> input;
  SoundByteRequest source_request;  // what the input's ReadBytes is handed
  be<uint32_t> block_capacity;
  be<uint32_t> block_buffer;       // owned
  be<uint32_t> final_block_seen;   // after a short final read no block is read again
  be<uint32_t> track_ended;        // owned words, per track
  be<uint32_t> header_loaded;      // header and setup area read
  be<uint32_t> notification_seen;  // the input passed a notification point during the header reads
  be<uint32_t> track_count;
  be<uint32_t> track_bytes;  // owned i32 words, per track: bytes delivered, or kSoundSourceEndedPosition
  SoundTrackStreamHeader header;
  be<uint32_t> setup_data;    // owned
  be<uint32_t> setup_slots;   // owned SoundTrackSetupSlot per track
  be<uint32_t> track_queues;  // count-prefixed SoundPacketQueue array
  SoundBufferPool buffer_pool;
  be<uint32_t> track_owners;   // owned words, per track: the consuming stage, 0 = free
  be<uint32_t> setup_pending;  // owned words, per track: its setup bytes are still owed
  be<uint32_t> restarted;      // from Restart on, the end of every track does not end the demux
  be<uint32_t> header_held;    // bytes of header and setup area arrived so far
  be<uint32_t> block_held;     // bytes of a block not yet whole, kept at the start of block_buffer
  be<uint32_t> source_got;     // the input's count of its last ReadBytes
};
static_assert(offsetof(SoundTrackDemux, input) == 32 && offsetof(SoundTrackDemux, source_request) == 36);
static_assert(offsetof(SoundTrackDemux, block_capacity) == 44 && offsetof(SoundTrackDemux, block_buffer) == 48);
static_assert(offsetof(SoundTrackDemux, final_block_seen) == 52 && offsetof(SoundTrackDemux, track_ended) == 56);
static_assert(offsetof(SoundTrackDemux, header_loaded) == 60 && offsetof(SoundTrackDemux, notification_seen) == 64);
static_assert(offsetof(SoundTrackDemux, track_count) == 68 && offsetof(SoundTrackDemux, track_bytes) == 72);
static_assert(offsetof(SoundTrackDemux, header) == 76 && offsetof(SoundTrackDemux, setup_data) == 152);
static_assert(offsetof(SoundTrackDemux, setup_slots) == 156 && offsetof(SoundTrackDemux, track_queues) == 160);
static_assert(offsetof(SoundTrackDemux, buffer_pool) == 164 && offsetof(SoundTrackDemux, track_owners) == 180);
static_assert(offsetof(SoundTrackDemux, setup_pending) == 184 && offsetof(SoundTrackDemux, restarted) == 188);
static_assert(offsetof(SoundTrackDemux, header_held) == 192 && offsetof(SoundTrackDemux, block_held) == 196);
static_assert(offsetof(SoundTrackDemux, source_got) == 200 && sizeof(SoundTrackDemux) == 204);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_track_demux_table;
// After the root table, the packet queue's and the buffer pool's.
void SoundTrackDemuxTableStaticInit();

// A demux for track_count tracks into the slot: 0; -1 (slot untouched) for count 0 or no memory.
// Another count outside 2..11 makes a demux without tables, which answers every read with -1.
int32_t SoundTrackDemuxCreate(uint32_t slot, uint32_t track_count);
void SoundTrackDemuxCtor(uint32_t demux, uint32_t track_count);
void SoundTrackDemuxDtor(uint32_t demux);

// n outside 2..11: 0, nothing changes. Otherwise the tables for n tracks (rebuilt when n differs)
// and a reset, which unbinds every track: 1.
uint32_t SoundTrackDemuxSetTrackCount(uint32_t demux, uint32_t n);
// Binds the track to a non-zero owner when it is free: 1, else 0.
uint32_t SoundTrackDemuxClaimTrack(uint32_t demux, uint32_t owner, uint32_t index);
// Frees the first track the owner holds: 1, or 0 when it holds none.
uint32_t SoundTrackDemuxReleaseTrack(uint32_t demux, uint32_t owner);
// The next read reads header and setup area again (the caller repositions the source), and from
// now on the end of every track does not end the demux.
void SoundTrackDemuxRestart(uint32_t demux);

// Class-table slots: 0 Connect, 2 Disconnect, 4 SupportsFormat, 8 GetPosition, 13 ReadBytes, 16 Destroy.
int32_t SoundTrackDemuxConnect(uint32_t demux, uint32_t input);
// Slot 2: the input let go (1), or 0 when none is connected.
uint32_t SoundTrackDemuxDisconnect(uint32_t demux, uint32_t connection);
// Slot 4: a byte stream of sound data (tag 2) whatever its other words, else the root's check.
uint32_t SoundTrackDemuxSupportsFormat(uint32_t demux, uint32_t format);
int32_t SoundTrackDemuxGetPosition(uint32_t demux, uint32_t caller);
int32_t SoundTrackDemuxReadBytes(uint32_t demux, uint32_t request, uint32_t got_out, uint32_t caller);
uint32_t SoundTrackDemuxDestroy(uint32_t demux, uint32_t flags);

// Destroys a count-prefixed queue array (flags bit 1; last queue first) or a single queue, and
// frees it with bit 0.
void SoundPacketQueueArrayDestroy(uint32_t queues, uint32_t flags);

}  // namespace tarn::sound
