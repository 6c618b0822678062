/*
 * Feeds raw sound bytes to a reader, either from a block in guest memory or from a file stream.
 * SoundDataSourceCreate picks the kind by the request's streamed word, and both kinds then answer
 * through the same table slots. A memory source takes its data in Bind. A stream source takes it
 * in Open, and its stream passes from a request phase to a drain phase, so that the next request
 * can be opened while the old tail still plays. The streams in the request phase share one global
 * count, which is held against the manager's stream limit.
 */
#include "game/sound/voices/sound_data_source.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_stream.h"
#include "game/sound/core/sound_file_paths.h"
#include "game/sound/manager/sound_manager_text.h"
#include "game/sound/manager/sound_stream_limits.h"
#include "game/sound/manager/sound_string.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/output/sound_output_device.h"
#include "orvix/console/title_routines.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_source_obj_table{"sound.source_obj_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_memory_source_table{"sound.memory_source_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_stream_source_table{"sound.stream_source_table"};
// Raised by a successful Open and lowered by Uncount. A stream that has moved to its drain phase
// is still open but no longer counted.
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_open_stream_count{"sound.open_stream_count"};

TARN_GUEST_FUNCTION(SoundStreamSourceGetPosition);
TARN_GUEST_FUNCTION(SoundStreamSourceReadBytes);
TARN_GUEST_FUNCTION(SoundStreamSourceDestroy);
TARN_GUEST_FUNCTION(SoundStreamSourceOpen);
TARN_GUEST_FUNCTION(SoundStreamSourceBind);

TARN_GUEST_FUNCTION(SoundMemorySourceSetPosition);
TARN_GUEST_FUNCTION(SoundMemorySourceGetPosition);
TARN_GUEST_FUNCTION(SoundMemorySourceReadBytes);
TARN_GUEST_FUNCTION(SoundMemorySourceDestroy);
TARN_GUEST_FUNCTION(SoundMemorySourceBind);
TARN_GUEST_FUNCTION(SoundMemorySourceOpen);

// The order matters: the node table must be filled beforehand, the common source table is copied
// from it, and the memory and stream tables are copied from that before their own slots are
// written.
void SoundDataSourceTablesStaticInit() {
  *g_sound_source_obj_table = *g_sound_out_node_table;
  SoundOutClassTable& m = *g_sound_memory_source_table;
  m = *g_sound_source_obj_table;
  m.slots[kSoundOutSlotSetPosition] = TARN_GUEST_ADDRESS(SoundMemorySourceSetPosition);
  m.slots[kSoundOutSlotGetPosition] = TARN_GUEST_ADDRESS(SoundMemorySourceGetPosition);
  m.slots[kSoundOutSlotReadBytes] = TARN_GUEST_ADDRESS(SoundMemorySourceReadBytes);
  m.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundMemorySourceDestroy);
  m.slots[kSoundSourceSlotOpenRequest] = TARN_GUEST_ADDRESS(SoundMemorySourceOpen);
  m.slots[kSoundSourceSlotBindRequest] = TARN_GUEST_ADDRESS(SoundMemorySourceBind);
  SoundOutClassTable& t = *g_sound_stream_source_table;
  // SetPosition is not replaced for streams, so that slot keeps the operation inherited from the
  // node table.
  t = *g_sound_source_obj_table;
  t.slots[kSoundOutSlotGetPosition] = TARN_GUEST_ADDRESS(SoundStreamSourceGetPosition);
  t.slots[kSoundOutSlotReadBytes] = TARN_GUEST_ADDRESS(SoundStreamSourceReadBytes);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundStreamSourceDestroy);
  t.slots[kSoundSourceSlotOpenRequest] = TARN_GUEST_ADDRESS(SoundStreamSourceOpen);
  t.slots[kSoundSourceSlotBindRequest] = TARN_GUEST_ADDRESS(SoundStreamSourceBind);
}
TARN_GUEST_FUNCTION(SoundDataSourceTablesStaticInit);

namespace {

// Report channels: a memory seek past the end, an open refused by the limit.
constexpr uint32_t kSoundMemorySeekReport = 0;
constexpr uint32_t kSoundStreamLimitReport = 8;
constexpr uint32_t kSoundFilePathBytes = 256;

SoundStreamSource& Stream(uint32_t source) { return GuestRef<SoundStreamSource>(source); }

uint32_t CallOpenRequest(uint32_t source, uint32_t request) {
  // An empty slot gives 0, which callers treat the same as a refused request.
  const uint32_t target = SoundOutSlotTarget(source, kSoundSourceSlotOpenRequest);
  return target ? bridge::GuestInvoke<uint32_t>(target, source, request) : 0;
}

void Uncount(SoundStreamSource& s) {
  // The flag makes this harmless to repeat: a stream uncounted when it began to drain is not taken
  // off again when the source is destroyed.
  if (s.counted == 0) return;
  s.counted = 0;
  *g_sound_open_stream_count = *g_sound_open_stream_count - 1;
}

// A phase's stream closed: the source ends and the next read starts counting again.
void ClosePhase(be<uint32_t>& stream, be<uint32_t>& remaining, be<uint32_t>& length, SoundStreamSource& s) {
  // Here stream refers to the source's own word, so the handle must be closed before the word is
  // overwritten.
  SoundStreamClose(stream);
  stream = kSoundNoStream;
  remaining = 0;
  length = 0;
  // The delivered count is not cleared at once because the read that closes the phase still adds
  // its last bytes. With 900 bytes delivered and a last read of 100, the position stays 1000 until
  // the next read starts again from 0.
  s.restart_pending = 1;
}

// What a service result makes of the read: 0, 6, or 4 with the phase closed (a failure reported).
int32_t PhaseResult(uint32_t res, be<uint32_t>& stream, be<uint32_t>& remaining, be<uint32_t>& length,
                    SoundStreamSource& s) {
  if (res == kSoundStreamHanded) return kSoundOutPullData;
  if (res == kSoundStreamNotYet) return kSoundSourceNotYet;
  // A normal last piece closes the phase silently; an unexpected result is reported first and then
  // closes it in the same way, so the reader sees end of data in both cases.
  if (res != kSoundStreamHandedLast) SoundSlotFlagSettle(kSoundStreamReadReport);
  ClosePhase(stream, remaining, length, s);
  return kSoundSourceEndOfData;
}

SoundMemorySource& Memory(uint32_t source) { return GuestRef<SoundMemorySource>(source); }

// The answer of a source that is not running: 1 paused, 2 ended, -1 for anything else.
int32_t NotRunningStatus(uint32_t state) {
  return state == kSoundOutHeld ? kSoundOutPullHeld : state == kSoundOutEnded ? kSoundOutPullEnded : kSoundOutPullError;
}

uint32_t CallBindRequest(uint32_t source, uint32_t request, uint32_t description_slot) {
  const uint32_t target = SoundOutSlotTarget(source, kSoundSourceSlotBindRequest);
  return target ? bridge::GuestInvoke<uint32_t>(target, source, request, description_slot) : 0;
}

}  // namespace

void SoundSourceObjCtor(uint32_t source) {
  SoundOutObjCtor(source);
  SoundSourceObj& s = GuestRef<SoundSourceObj>(source);
  s.node.vtable = g_sound_source_obj_table.address();
  s.release_routine = 0;
}

void SoundSourceObjDtor(uint32_t source) {
  GuestRef<SoundSourceObj>(source).node.vtable = g_sound_source_obj_table.address();
  SoundOutObjInitVtable(source);
}

// Builds the source, then opens the request through the table. The result word is written after
// the open has succeeded; on failure the source is deleted and the word keeps its old value.
int32_t SoundStreamSourceCreate(uint32_t slot, uint32_t request, uint32_t description_slot) {
  const uint32_t source = SoundHeapAlloc(sizeof(SoundStreamSource));
  if (source == 0) {
    orvix::console::GuestEmptyFunction();
    return -1;
  }
  SoundSourceObjCtor(source);
  SoundStreamSource& s = Stream(source);
  s.base.node.vtable = g_sound_stream_source_table.address();
  s.base.node.format.code = kSoundFormatSoundData;
  s.base.release_routine = TARN_GUEST_ADDRESS(SoundReleaseObjectRef);
  // Both handles must hold the no-stream value before the open: Open refuses a source whose
  // request handle is taken, and Destroy closes whatever differs from that value.
  s.request_stream = kSoundNoStream;
  s.drain_stream = kSoundNoStream;
  s.bytes_delivered = 0;
  s.restart_pending = 0;
  s.request_length = 0;
  s.drain_length = 0;
  s.request_remaining = 0;
  s.drain_remaining = 0;
  s.counted = 0;
  s.base.node.word_a = GuestRef<be<uint32_t>>(description_slot);
  if (CallOpenRequest(source, request) == 0) {
    SoundOutCallDelete(source, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = source;
  return 0;
}

uint32_t SoundStreamSourceLimitReached() {
  // With a limit of 4, a count of 3 lets one more stream open and a count of 4 refuses it.
  if (*g_sound_open_stream_count < SoundMgrStreamLimit()) return 0;
  SoundSlotFlagSettle(kSoundStreamLimitReport);
  return 1;
}

// Opens the file named by the request and starts reading its range. The source and the global
// count change after the stream is open, so a failed open leaves both alone. A stream still
// draining does not prevent this, which lets a loop or a next entry be opened ahead.
uint32_t SoundStreamSourceOpen(uint32_t source, uint32_t request) {
  // A request whose first phase is still open keeps its stream: a second one would overwrite the
  // handle and leak the stream with its count.
  if (Stream(source).request_stream != kSoundNoStream) return 0;
  if (SoundStreamSourceLimitReached() != 0) return 0;
  const SoundSourceRequest r = GuestRef<SoundSourceRequest>(request);
  const uint32_t holder = SoundHeapAlloc(8);
  const uint32_t path = SoundHeapAlloc(kSoundFilePathBytes);
  uint32_t stream = kSoundNoStream;
  // The two allocations are tested together and freed separately below, so when one fails the
  // other is still given back.
  if (holder != 0 && path != 0) {
    SoundPairInit(holder);
    SoundStringAssignText(holder, r.data);
    SoundBuildFilePath(SoundObjectOrDefault(holder), path, kSoundFilePathBytes - 1);
    stream = SoundStreamOpen(path, int32_t(uint32_t(r.block_size)));
    SoundHeapFreeAndClear(holder);
  }
  if (holder != 0) SoundHeapFree(holder);
  if (path != 0) SoundHeapFree(path);
  if (stream == kSoundNoStream) return 0;
  SoundStreamSource& s = Stream(source);
  s.request_stream = stream;
  SoundStreamRequestRead(stream, r.offset, r.length);
  s.counted = 1;
  s.request_length = r.length;
  s.request_remaining = r.length;
  *g_sound_open_stream_count = *g_sound_open_stream_count + 1;
  return 1;
}

// The file was opened earlier by Open, so the request is ignored here. Bind takes over the new
// description word and tells whether a request stream is waiting; a stream that is already
// draining does not count as one.
uint32_t SoundStreamSourceBind(uint32_t source, uint32_t, uint32_t description_slot) {
  SoundStreamSource& s = Stream(source);
  s.base.node.word_a = GuestRef<be<uint32_t>>(description_slot);
  return s.request_stream != kSoundNoStream ? 1 : 0;
}

// Serves the draining tail before the newer request, which keeps the bytes in order when both
// streams are open. For a request of 1000 bytes, a first read of 400 leaves 600. If the stream is
// then idle, it becomes the drain stream with those 600 and the read answers notified, the sign
// that the next request may be opened. Later reads take the 600 and end with end of data.
int32_t SoundStreamSourceReadBytes(uint32_t source, uint32_t request, uint32_t produced_out, uint32_t) {
  SoundStreamSource& s = Stream(source);
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(produced_out);
  if (s.restart_pending != 0) {
    s.restart_pending = 0;
    s.bytes_delivered = 0;
  }
  if (s.base.node.hold_state != kSoundOutFlowing) {
    produced = 0;
    return NotRunningStatus(s.base.node.hold_state);
  }
  const SoundByteRequest r = GuestRef<SoundByteRequest>(request);
  int32_t result = kSoundSourceEndOfData;
  if (s.drain_stream != kSoundNoStream) {
    const uint32_t n = std::min<uint32_t>(r.byte_count, s.drain_remaining);
    const uint32_t res = SoundStreamService(s.drain_stream, n, r.data, produced_out);
    // The service has just written its byte count into the word that produced refers to. The
    // minimum keeps the unsigned remainder from wrapping below 0 should that count exceed what was
    // expected.
    s.drain_remaining = s.drain_remaining - std::min<uint32_t>(produced, s.drain_remaining);
    result = PhaseResult(res, s.drain_stream, s.drain_remaining, s.drain_length, s);
  } else if (s.request_stream != kSoundNoStream) {
    const uint32_t n = std::min<uint32_t>(r.byte_count, s.request_remaining);
    const uint32_t res = SoundStreamService(s.request_stream, n, r.data, produced_out);
    s.request_remaining = s.request_remaining - std::min<uint32_t>(produced, s.request_remaining);
    // Idleness is asked for after a plain hand-over; the other results either brought nothing yet
    // or end the phase. The drain handle is free at this point, since this branch runs when no
    // stream is draining.
    if (res == kSoundStreamHanded && SoundStreamIsIdle(s.request_stream) != 0) {
      // The request is read: what is left drains from the stream's ring.
      s.drain_stream = s.request_stream;
      s.request_stream = kSoundNoStream;
      s.drain_remaining = s.request_remaining;
      s.request_remaining = 0;
      s.drain_length = s.request_length;
      s.request_length = 0;
      // The place under the limit is given back as draining starts, so even with a limit of 1 the
      // next stream can open while this one plays out.
      Uncount(s);
      result = kSoundSourceNotified;
    } else {
      result = PhaseResult(res, s.request_stream, s.request_remaining, s.request_length, s);
      if (result == kSoundSourceEndOfData) Uncount(s);
    }
  } else {
    // With neither stream open the answer stays end of data with 0 bytes.
    produced = 0;
  }
  s.bytes_delivered = s.bytes_delivered + produced;
  return result;
}

int32_t SoundStreamSourceGetPosition(uint32_t source, uint32_t) {
  const SoundStreamSource& s = Stream(source);
  return s.base.node.hold_state == kSoundOutEnded ? kSoundSourceEndedPosition : int32_t(uint32_t(s.bytes_delivered));
}

uint32_t SoundStreamSourceDestroy(uint32_t source, uint32_t flags) {
  SoundStreamSource& s = Stream(source);
  // Both handles can be open at once, a tail and the request opened behind it. Each is reset
  // before it is closed.
  for (be<uint32_t>* stream : {&s.request_stream, &s.drain_stream}) {
    if (*stream == kSoundNoStream) continue;
    SoundStreamReset(*stream);
    SoundStreamClose(*stream);
    *stream = kSoundNoStream;
  }
  Uncount(s);
  SoundSourceObjDtor(source);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(source);
  return source;
}

// Unlike the stream kind, this goes straight to Bind, which checks the request and fills in the
// block and the threshold. A refused block deletes the source and leaves the result word
// untouched.
int32_t SoundMemorySourceCreate(uint32_t slot, uint32_t request, uint32_t description_slot) {
  const uint32_t source = SoundHeapAlloc(sizeof(SoundMemorySource));
  if (source == 0) return -1;
  SoundSourceObjCtor(source);
  SoundMemorySource& m = Memory(source);
  m.base.node.vtable = g_sound_memory_source_table.address();
  m.position = 0;
  m.base.release_routine = TARN_GUEST_ADDRESS(SoundReleaseObjectRef);
  m.notified = 0;
  m.base.node.word_a = GuestRef<be<uint32_t>>(description_slot);
  if (CallBindRequest(source, request, description_slot) == 0) {
    SoundOutCallDelete(source, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = source;
  return 0;
}

namespace {

// A block that would run past the end of guest memory is no data.
bool MemoryRequestUsable(const SoundSourceRequest& r) {
  // For data at 0xFFFFFF00 the room is 256 bytes, so a length of 256 passes and 257 does not. A
  // length of 0 passes too; the first read of such a block ends at once.
  return r.data != 0 && uint32_t(r.length) <= UINT32_MAX - uint32_t(r.data) + 1;
}

}  // namespace

uint32_t SoundMemorySourceOpen(uint32_t, uint32_t request) {
  // Data in memory has nothing to open ahead: the request is ready when the bind can take it, so
  // that a loop or a next entry queued on a memory source goes on.
  return MemoryRequestUsable(GuestRef<SoundSourceRequest>(request)) ? 1 : 0;
}

uint32_t SoundMemorySourceBind(uint32_t source, uint32_t request, uint32_t) {
  const SoundSourceRequest r = GuestRef<SoundSourceRequest>(request);
  if (!MemoryRequestUsable(r)) return 0;
  SoundMemorySource& m = Memory(source);
  // The request is copied but the sound data is not, so the block must stay in place for as long
  // as the source reads from it.
  m.request = r;
  m.position = 0;
  // New data plays from its start, also after the old data ended (a loop's next pass); a held
  // source stays held.
  if (m.base.node.hold_state == kSoundOutEnded) m.base.node.hold_state = kSoundOutFlowing;
  m.base.node.format.code = kSoundFormatSoundData;
  m.notified = 0;
  m.threshold = uint32_t(FixedMul16(0x8000, int32_t(uint32_t(r.block_size))));
  return 1;
}

// Copies out the next piece and ends the source when the block is used up. With 1000 bytes, a
// threshold of 500 and reads of 400, the first read leaves 600 and is plain data, the second
// leaves 200 and notifies, and the third delivers 200 and answers end of data. End of data can
// therefore come with bytes, and the caller must go by the produced count.
int32_t SoundMemorySourceReadBytes(uint32_t source, uint32_t request, uint32_t produced_out, uint32_t) {
  SoundMemorySource& m = Memory(source);
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(produced_out);
  if (m.base.node.hold_state != kSoundOutFlowing) {
    produced = 0;
    return NotRunningStatus(m.base.node.hold_state);
  }
  const SoundByteRequest r = GuestRef<SoundByteRequest>(request);
  const uint32_t size = m.request.length;
  // Clamped so that size - position cannot wrap.
  const uint32_t position = std::min<uint32_t>(m.position, size);
  const uint32_t n = std::min<uint32_t>(r.byte_count, size - position);
  produced = n;
  SoundMemCopy(r.data, m.request.data + position, n);
  m.position = position + n;
  // A read that exactly reaches the end also ends the source, without waiting for an empty read.
  // This test comes before the notification, so a read that crosses the threshold and finishes the
  // block gives end of data alone.
  if (n < r.byte_count || m.position == size) {
    m.base.node.hold_state = kSoundOutEnded;
    return kSoundSourceEndOfData;
  }
  if (m.notified == 0 && m.threshold >= size - m.position) {
    m.notified = 1;
    return kSoundSourceNotified;
  }
  return kSoundOutPullData;
}

int32_t SoundMemorySourceGetPosition(uint32_t source, uint32_t) {
  const SoundMemorySource& m = Memory(source);
  return m.base.node.hold_state == kSoundOutEnded ? kSoundSourceEndedPosition : int32_t(uint32_t(m.position));
}

void SoundMemorySourceSetPosition(uint32_t source, uint32_t position) {
  SoundMemorySource& m = Memory(source);
  // A position equal to the length is allowed, and the next read then delivers 0 bytes and ends.
  // One beyond it is reported and changes neither position nor state.
  if (position > m.request.length) {
    SoundSlotFlagSettle(kSoundMemorySeekReport);
    return;
  }
  m.position = position;
  // A seek makes the source flow again whether it had ended or was held, whereas Bind wakes an
  // ended source but leaves a held one held.
  m.base.node.hold_state = kSoundOutFlowing;
}

uint32_t SoundMemorySourceDestroy(uint32_t source, uint32_t flags) {
  Memory(source).base.node.vtable = g_sound_memory_source_table.address();
  SoundSourceObjDtor(source);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(source);
  return source;
}

int32_t SoundDataSourceCreate(uint32_t slot, uint32_t request, uint32_t description_slot) {
  if (GuestRef<SoundSourceRequest>(request).streamed != 0) return SoundStreamSourceCreate(slot, request, description_slot);
  return SoundMemorySourceCreate(slot, request, description_slot);
}

void SoundDataSourceRelease(uint32_t slot) {
  const uint32_t source = GuestRef<be<uint32_t>>(slot);
  if (source == 0) return;
  const uint32_t routine = GuestRef<SoundSourceObj>(source).release_routine;
  if (routine != 0) {
    // The routine receives the holder's slot and not the object, so the holder need not know which
    // kind of source or decoding stage it drops.
    bridge::GuestInvoke<void>(routine, slot);
    return;
  }
  // A source without its routine still goes with its slot.
  SoundReleaseObjectRef(slot);
}

uint32_t SoundSourceCallOpenRequest(uint32_t source, uint32_t request) {
  const uint32_t target = SoundOutSlotTarget(source, kSoundSourceSlotOpenRequest);
  return target ? bridge::GuestInvoke<uint32_t>(target, source, request) : 0;
}

uint32_t SoundSourceCallBindRequest(uint32_t source, uint32_t request, uint32_t description_slot) {
  return CallBindRequest(source, request, description_slot);
}

void SoundStreamingStart() {
  const float interval = float(int32_t(SoundMgrStreamInterval()));
  // The reader is told the stream limit once, here, while SoundStreamSourceLimitReached asks for
  // it anew at every open. The interval is added to before it is scaled, so the level applies to
  // the sum.
  SoundAsyncReaderStart(SoundMgrStreamLimit(), (interval + kSoundStreamingDoubling) * kSoundStreamingLevel);
}

void SoundStreamingStop() { SoundAsyncReaderStop(); }

}  // namespace tarn::sound
