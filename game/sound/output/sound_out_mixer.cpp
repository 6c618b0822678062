/*
 * Mixes any number of 16-bit sources into one block of big-endian samples. Sources sit in a doubly
 * linked list of heap entries, each with a node, an id and a copy of the node's format. Adding,
 * replacing or removing one picks a fill routine by source count, and Pull calls that routine
 * through a stored guest address. The fills pull each source in list order, fold the return codes
 * into one status and saturate the sum to 16 bits. Two work blocks grow on demand and live until
 * the destructor.
 */
#include "game/sound/output/sound_out_mixer.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/log.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_mixer_table{"sound.out_mixer_table"};

TARN_GUEST_FUNCTION(SoundOutMixerInit);
TARN_GUEST_FUNCTION(SoundOutMixerAddSource);
TARN_GUEST_FUNCTION(SoundOutMixerRemoveSource);
TARN_GUEST_FUNCTION(SoundOutMixerSetFormat);
TARN_GUEST_FUNCTION(SoundOutMixerPull);
TARN_GUEST_FUNCTION(SoundOutMixerDelete);
TARN_GUEST_FUNCTION(SoundOutMixerReplaceSource);
// These three are not in the class table: the mixer keeps the address of one of them in its fill
// word.
TARN_GUEST_FUNCTION(SoundOutMixerFillOne);
TARN_GUEST_FUNCTION(SoundOutMixerFillPair);
TARN_GUEST_FUNCTION(SoundOutMixerFillMany);

namespace {

// The list header struct below is laid over the mixer's fields from this offset on, so first, last
// and count must stay adjacent and in that order.
constexpr uint32_t kListOffset = uint32_t(offsetof(SoundOutMixer, first));
constexpr uint32_t kScratchOffset = uint32_t(offsetof(SoundOutMixer, scratch));
constexpr uint32_t kAccumulatorOffset = uint32_t(offsetof(SoundOutMixer, accumulator));

SoundOutMixer& Mixer(uint32_t mixer) { return GuestRef<SoundOutMixer>(mixer); }
SoundOutMixerSource& Entry(uint32_t entry) { return GuestRef<SoundOutMixerSource>(entry); }

// The list header {first, last, count} that an entry's owner word names.
struct SoundOutMixerList {
  be<uint32_t> first;
  be<uint32_t> last;
  be<uint32_t> count;
};
static_assert(sizeof(SoundOutMixerList) == 12);

uint8_t* SampleBytes(uint32_t address, uint64_t bytes) { return SoundOutSampleBytes("sound mixer", address, bytes); }

// Samples are big-endian in guest memory. Building them from bytes works on any host byte order
// and alignment: FF 38 gives 0xFF38, which is -200.
int16_t Load16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }
// Keeps the low 16 bits only, so a caller must saturate first; 40000 stored directly would read
// back as -25536.
void Store16(uint8_t* p, int32_t v) {
  p[0] = uint8_t(uint32_t(v) >> 8);
  p[1] = uint8_t(v);
}
int32_t Load32(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]); }
void Store32(uint8_t* p, int32_t v) {
  p[0] = uint8_t(uint32_t(v) >> 24);
  p[1] = uint8_t(uint32_t(v) >> 16);
  p[2] = uint8_t(uint32_t(v) >> 8);
  p[3] = uint8_t(v);
}

// Zeroes the request's buffer from frame `from` to its end.
void ZeroTail(uint32_t mixer, uint32_t request, uint32_t from) {
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t frames = r.frames, fb = Mixer(mixer).frame_bytes;
  // Also keeps the unsigned subtraction below from wrapping. With 256 frames of 4 bytes and from
  // at 200, clearing starts 800 bytes in and covers 224 bytes.
  if (from >= frames) return;
  uint8_t* p = SampleBytes(uint32_t(r.destination) + from * fb, uint64_t(frames - from) * fb);
  if (p != nullptr) std::fill_n(p, size_t(frames - from) * fb, uint8_t(0));
}

// Grows one work block to need bytes, keeping the old block and capacity when it cannot.
bool GrowWork(uint32_t buffer_word, uint32_t capacity_word, uint64_t need) {
  // Both arguments are guest addresses of words in the mixer. The two are updated together so that
  // the capacity always describes the block in use, and it never shrinks here.
  be<uint32_t>& buffer = GuestRef<be<uint32_t>>(buffer_word);
  be<uint32_t>& capacity = GuestRef<be<uint32_t>>(capacity_word);
  if (need <= capacity) return true;
  // The need is computed in 64 bits, so an oversized product is caught here before it is narrowed
  // for the allocator.
  if (need > UINT32_MAX) return false;
  // Nothing in the block survives a pull, so the new block need not hold the old one's bytes.
  const uint32_t block = SoundHeapAllocAligned(uint32_t(need), kSoundOutMixerWorkAlign);
  if (block == 0) return false;
  SoundHeapFreeAligned(buffer, kSoundOutMixerWorkAlign);
  buffer = block;
  capacity = uint32_t(need);
  return true;
}

bool GrowScratch(uint32_t mixer, uint32_t frames) {
  const uint64_t need = uint64_t(Mixer(mixer).frame_bytes) * frames;
  // The + 4 steps over the frames word of the pull request to its destination word, which is the
  // block's address.
  return GrowWork(mixer + kScratchOffset + 4, mixer + uint32_t(offsetof(SoundOutMixer, scratch_capacity)), need);
}

bool GrowAccumulator(uint32_t mixer) {
  // Each 16-bit sample needs a 32-bit sum, hence twice the scratch size: 256 stereo frames take
  // 1024 bytes of scratch and 2048 of sums. This reads the scratch capacity, so the scratch must
  // be grown first.
  const uint64_t need = 2 * uint64_t(Mixer(mixer).scratch_capacity);
  return GrowWork(mixer + kAccumulatorOffset + 4, mixer + uint32_t(offsetof(SoundOutMixer, accumulator_capacity)), need);
}

bool ChannelsDiffer(uint32_t mixer, uint32_t entry) {
  // Compares the copy taken when the source was attached, not the node's present format. The
  // mixer's own format can be set again after that, which is why the fills test it on each pull.
  return Entry(entry).format.channels != Mixer(mixer).base.format.channels;
}

// What a source delivered, never more than was asked of it.
uint32_t Delivered(uint32_t produced, uint32_t frames) {
  // A larger count would make the mixing loops read and write past buffers sized for the requested
  // frames.
  return std::min<uint32_t>(GuestRef<be<uint32_t>>(produced), frames);
}

// Despite its name this also frees the entry, so neither it nor its next word may be used
// afterwards. The source node itself is not released. A caller that goes on using the mixer must
// select the fill again, since the source count drops here.
void Unlink(uint32_t mixer, uint32_t entry) {
  SoundOutMixerSource& e = Entry(entry);
  if (e.next != 0) Entry(e.next).previous = uint32_t(e.previous);
  if (e.previous != 0) Entry(e.previous).next = uint32_t(e.next);
  if (e.owner != 0) {
    SoundOutMixerList& list = GuestRef<SoundOutMixerList>(e.owner);
    list.count = list.count - 1;
    // The owner word points at the mixer's own first, last and count, so this moves the mixer's
    // list head on; the destructor's loop relies on that to end.
    if (list.first == entry) list.first = uint32_t(e.next);
    if (list.last == entry) list.last = uint32_t(e.previous);
  }
  e.next = 0;
  e.previous = 0;
  e.owner = 0;
  SoundHeapFree(entry);
  SoundOutMixer& m = Mixer(mixer);
  m.base.source_count = m.base.source_count - 1;
}

// Answers 0 when no entry has the id.
uint32_t FindEntry(uint32_t mixer, uint32_t id) {
  for (uint32_t e = Mixer(mixer).first; e != 0; e = Entry(e).next) {
    if (Entry(e).id == id) return e;
  }
  return 0;
}

// The folding table of the sources' pull codes into the running status.
int32_t FoldStatus(int32_t state, int32_t code, bool& ignore) {
  // The fills start with a status of 1, meaning that no source has settled the result yet. The
  // ignore flag tells them to leave this source's samples out of the mix, whatever the status
  // becomes.
  ignore = false;
  switch (code) {
    case kSoundOutPullError: return kSoundOutPullError;
    // A held source counts like one with data, so it does not hold the whole mix. An earlier error
    // or code 5 is kept.
    case kSoundOutPullData:
    case kSoundOutPullHeld: return state == kSoundOutPullCode5 || state == kSoundOutPullError ? state : 0;
    // The mix ends only if nothing else has settled the status: ended then data folds 1 to 2 to 0,
    // and data then ended stays at 0.
    case kSoundOutPullEnded: return state == 1 ? kSoundOutPullEnded : state;
    case kSoundOutPullSilence: ignore = true; return 0;
    case kSoundOutPullCode4: return state == 1 || state == 2 ? kSoundOutPullCode4 : state;
    case kSoundOutPullCode5: return kSoundOutPullCode5;
    case kSoundOutPullCode6: return state == 1 ? kSoundOutPullCode6 : state;
    // Codes 7 and 8 fold the status as 4 and 5 do, but their samples are dropped.
    case kSoundOutPullCode7: ignore = true; return state == 1 || state == 2 ? kSoundOutPullCode4 : state;
    case kSoundOutPullCode8: ignore = true; return kSoundOutPullCode5;
    default: return state;
  }
}

}  // namespace

void SoundOutMixerTableStaticInit() {
  // The slots are copied by value, so the base node table must already be filled when this runs.
  be<uint32_t>* slots = g_sound_out_mixer_table->slots;
  // The base's defaults first, then the mixer's own operations.
  for (uint32_t i = 0; i < kSoundOutClassSlotCount; ++i) slots[i] = uint32_t(g_sound_out_node_table->slots[i]);
  slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundOutMixerAddSource);
  slots[kSoundOutSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundOutMixerRemoveSource);
  slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutMixerSetFormat);
  slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsFormat);
  slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutMixerInit);
  slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutMixerPull);
  slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutMixerDelete);
  slots[kSoundOutMixerSlotReplaceSource] = TARN_GUEST_ADDRESS(SoundOutMixerReplaceSource);
}
TARN_GUEST_FUNCTION(SoundOutMixerTableStaticInit);

int32_t SoundOut88Create(uint32_t slot, uint32_t format) {
  const uint32_t mixer = SoundHeapAlloc(kSoundOutMixerBytes);
  if (mixer == 0) return -1;
  SoundOutMixerCtor(mixer);
  be<uint32_t>& word = GuestRef<be<uint32_t>>(slot);
  // The slot holds the mixer while Init runs and goes back to 0 if that fails, so an effect chain
  // being released skips it. A failed allocation leaves the slot as it was.
  word = mixer;
  if (SoundOutCallInit(mixer, format) != 0) return 0;
  SoundOutCallDelete(mixer, kSoundOutDeleteFree);
  word = 0;
  return -1;
}

void SoundOutMixerCtor(uint32_t mixer) {
  SoundOutObjCtor(mixer);
  SoundOutMixer& m = Mixer(mixer);
  // Set after the base constructor, since the class table must be the mixer's own before Create
  // calls Init through it.
  m.base.vtable = g_sound_out_mixer_table.address();
  m.first = 0;
  m.last = 0;
  m.count = 0;
  m.channels = 0;
  m.frame_bytes = 0;
  // Ids start at 1, so 0 is not the id of a first source.
  m.next_id = 1;
  m.scratch = SoundOutPullRequest{};
  m.accumulator = SoundOutPullRequest{};
  // Zero capacities make the first pull that needs a work block allocate it.
  m.scratch_capacity = 0;
  m.accumulator_capacity = 0;
  m.fill = TARN_GUEST_ADDRESS(SoundOutMixerFillOne);
  m.fill_adjust = 0;
}

uint32_t SoundOutMixerInit(uint32_t mixer, uint32_t format) {
  // The mix format until a first source brings its own: a converter takes it on attaching the mixer.
  return SoundOutCallSetFormat(mixer, format);
}

// Has to run after each change of the source count. One source needs no work block, two need the
// scratch, and three or more need the 32-bit sums as well.
void SoundOutMixerSelectFill(uint32_t mixer) {
  SoundOutMixer& m = Mixer(mixer);
  const uint32_t n = m.base.source_count;
  m.fill = n <= 1 ? TARN_GUEST_ADDRESS(SoundOutMixerFillOne)
                  : (n == 2 ? TARN_GUEST_ADDRESS(SoundOutMixerFillPair) : TARN_GUEST_ADDRESS(SoundOutMixerFillMany));
  m.fill_adjust = 0;
}

int32_t SoundOutMixerAddSource(uint32_t mixer, uint32_t node) {
  SoundOutFormat format = GuestRef<SoundOutNode>(node).format;
  // One source of another channel count would make every later pull fail: the whole mix would go
  // silent. Only the first source sets the channel count.
  if (Mixer(mixer).base.source_count != 0 && format.channels != Mixer(mixer).base.format.channels) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound mixer {:#x}: a source of {} channels is refused; the mix has {}",
                            mixer, uint32_t(format.channels), uint32_t(Mixer(mixer).base.format.channels));
    return -1;
  }
  const uint32_t local = node + uint32_t(offsetof(SoundOutNode, format));
  // Also turns away sources that are not 16-bit, for which SetFormat answers 0.
  if (SoundOutCallSetFormat(mixer, local) == 0) return -1;
  const uint32_t entry = SoundHeapAlloc(sizeof(SoundOutMixerSource));
  if (entry == 0) return -1;
  SoundOutMixer& m = Mixer(mixer);
  SoundOutMixerSource& e = Entry(entry);
  const uint32_t id = m.next_id;
  e.node = node;
  e.id = id;
  e.format = format;
  e.next = 0;
  e.previous = uint32_t(m.last);
  e.owner = mixer + kListOffset;
  // New entries go to the tail, so sources are pulled in the order they were attached.
  if (m.last != 0) Entry(m.last).next = entry; else m.first = entry;
  m.last = entry;
  m.count = m.count + 1;
  m.base.source_count = m.base.source_count + 1;
  // Comes after the count is raised, because the choice of fill reads it.
  SoundOutMixerSelectFill(mixer);
  m.next_id = id + 1;
  return int32_t(id);
}

uint32_t SoundOutMixerReplaceSource(uint32_t mixer, uint32_t node, uint32_t id) {
  SoundOutFormat format = GuestRef<SoundOutNode>(node).format;
  // A sole source may be replaced by one with another channel count, as no other source is left to
  // disagree; hence > 1 here and not != 0 as when adding.
  if (Mixer(mixer).base.source_count > 1 && format.channels != Mixer(mixer).base.format.channels) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(),
                            "sound mixer {:#x}: a replacement of {} channels is refused; the mix has {}", mixer,
                            uint32_t(format.channels), uint32_t(Mixer(mixer).base.format.channels));
    return 0;
  }
  if (SoundOutCallSetFormat(mixer, node + uint32_t(offsetof(SoundOutNode, format))) == 0) return 0;
  const uint32_t entry = FindEntry(mixer, id);
  if (entry == 0) return 0;
  // The entry keeps its id and its place in the list, so the caller's id stays valid for the new
  // node.
  Entry(entry).node = node;
  Entry(entry).format = format;
  SoundOutMixerSelectFill(mixer);
  return 1;
}

uint32_t SoundOutMixerRemoveSource(uint32_t mixer, uint32_t id) {
  if (Mixer(mixer).first == 0) return 0;
  const uint32_t entry = FindEntry(mixer, id);
  if (entry == 0) return 0;
  // Only the list entry goes; the node is not released and the other sources keep their ids.
  Unlink(mixer, entry);
  SoundOutMixerSelectFill(mixer);
  return 1;
}

uint32_t SoundOutMixerSetFormat(uint32_t mixer, uint32_t format) {
  if (SoundOutObjAcceptFormat(mixer, format) == 0) return 0;
  SoundOutMixer& m = Mixer(mixer);
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  const uint32_t channels = f.channels;
  const bool wide16 = f.bits == kSoundOutSampleBits16;
  if (wide16) m.channels = channels;
  // All buffer sizes and tail offsets are computed from this: 2 bytes a sample, so 4 for stereo.
  m.frame_bytes = 2 * channels;
  return wide16 ? 1 : 0;
}

int32_t SoundOutMixerPull(uint32_t mixer, uint32_t request, uint32_t produced, uint32_t) {
  SoundOutMixer& m = Mixer(mixer);
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  // Tested before the hold state, so a mixer without sources answers silence for the full block
  // even while held.
  if (m.base.source_count == 0) {
    out = uint32_t(GuestRef<SoundOutPullRequest>(request).frames);
    return kSoundOutPullSilence;
  }
  if (m.base.hold_state == kSoundOutEnded) return kSoundOutPullEnded;
  if (m.base.hold_state == kSoundOutHeld) return kSoundOutPullHeld;
  // The adjustment is added to the mixer's address to form the first argument; the constructor and
  // SelectFill both set it to 0.
  const int32_t status = bridge::GuestInvoke<int32_t>(uint32_t(m.fill), mixer + uint32_t(m.fill_adjust), request, produced);
  // The fills have zeroed whatever the sources left short, so the whole block is valid. If 200 of
  // 256 frames arrived, the fill reports 200 and this raises it to 256. With another status the
  // fill's own count stands.
  if (status == 0) out = uint32_t(GuestRef<SoundOutPullRequest>(request).frames);
  return status;
}

void SoundOutMixerDtor(uint32_t mixer) {
  // The sources must be unlinked while the mixer's memory is intact, as each unlink writes the
  // list header and count inside it. Source nodes are left alone; only their entries and the two
  // work blocks are freed.
  SoundOutMixer& m = Mixer(mixer);
  m.base.vtable = g_sound_out_mixer_table.address();
  while (m.first != 0) Unlink(mixer, m.first);
  SoundHeapFreeAligned(m.scratch.destination, kSoundOutMixerWorkAlign);
  SoundHeapFreeAligned(m.accumulator.destination, kSoundOutMixerWorkAlign);
  m.scratch.destination = 0;
  m.scratch_capacity = 0;
  m.accumulator.destination = 0;
  m.accumulator_capacity = 0;
  SoundOutObjInitVtable(mixer);
}

uint32_t SoundOutMixerDelete(uint32_t mixer, uint32_t flags) {
  SoundOutMixerDtor(mixer);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(mixer);
  // With the free flag set, the returned address is only a value: the memory behind it is gone.
  return mixer;
}

uint32_t SoundOutPullSource(uint32_t mixer, uint32_t entry, uint32_t request, uint32_t produced, int32_t& status) {
  // The mixer names itself as the requester. The status is read and written, so one variable must
  // be carried through all the sources of a block.
  const int32_t code = SoundOutCallPull(Entry(entry).node, request, produced, mixer);
  bool ignore = false;
  status = FoldStatus(status, code, ignore);
  return ignore ? 1 : 0;
}

int32_t SoundOutMixerFillOne(uint32_t mixer, uint32_t request, uint32_t produced) {
  int32_t status = 1;
  const uint32_t frames = GuestRef<SoundOutPullRequest>(request).frames;
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  const uint32_t entry = Mixer(mixer).first;
  if (entry == 0) {
    out = frames;
    return kSoundOutPullSilence;
  }
  if (ChannelsDiffer(mixer, entry)) return kSoundOutPullError;
  // The source writes straight into the caller's buffer, with no work block between. When its
  // samples are to be ignored, the silence code replaces the folded status and the buffer is not
  // cleared here.
  if (SoundOutPullSource(mixer, entry, request, produced, status) == 1) {
    out = frames;
    return kSoundOutPullSilence;
  }
  const uint32_t delivered = Delivered(produced, frames);
  if (delivered < frames) ZeroTail(mixer, request, delivered);
  return status;
}

int32_t SoundOutMixerFillPair(uint32_t mixer, uint32_t request, uint32_t produced) {
  int32_t status = 1;
  bool first = true;
  uint32_t total = 0;
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t frames = r.frames;
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  out = 0;
  if (!GrowScratch(mixer, frames)) return kSoundOutPullError;
  SoundOutMixer& m = Mixer(mixer);
  m.scratch.frames = frames;
  // The first source to deliver writes directly to the caller's buffer. One that delivers nothing
  // or is ignored leaves the target as it is, so the next source overwrites the same place.
  uint32_t target = request;
  for (uint32_t e = m.first; e != 0; e = Entry(e).next) {
    if (Entry(e).node == 0) continue;
    if (ChannelsDiffer(mixer, e)) return kSoundOutPullError;
    const uint32_t ignore = SoundOutPullSource(mixer, e, target, produced, status);
    const uint32_t delivered = Delivered(produced, frames);
    if (delivered == 0 || ignore != 0) continue;
    if (first) {
      // Clearing the rest lets a longer second source be added over silence: with 200 and then 256
      // of 256 frames, the last 56 are the second source alone and the total is 256.
      ZeroTail(mixer, request, delivered);
      target = mixer + kScratchOffset;
      first = false;
      total = delivered;
    } else {
      SoundOutMixAdd16(r.destination, m.scratch.destination, delivered * m.frame_bytes);
      total = std::max(total, delivered);
    }
  }
  if (first) {
    out = frames;
    return kSoundOutPullSilence;
  }
  // Written last, because each pull uses the same word for its own count.
  out = total;
  return status;
}

int32_t SoundOutMixerFillMany(uint32_t mixer, uint32_t request, uint32_t produced) {
  int32_t status = 1;
  bool first = true;
  uint32_t total = 0;
  const SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  const uint32_t frames = r.frames;
  be<uint32_t>& out = GuestRef<be<uint32_t>>(produced);
  out = 0;
  // Summing in 32 bits puts off saturation to the end. For 30000, 10000 and -20000 the result is
  // 20000, whereas saturating after each addition would give 12767.
  if (!GrowScratch(mixer, frames) || !GrowAccumulator(mixer)) return kSoundOutPullError;
  SoundOutMixer& m = Mixer(mixer);
  m.scratch.frames = frames;
  m.accumulator.frames = frames;
  const uint32_t fb = m.frame_bytes;
  const uint32_t samples_all = frames * fb / 2;
  // The addresses are taken after both blocks have grown, since growing can replace a block. Both
  // checks are waived for a request of no samples.
  uint8_t* scratch = SampleBytes(m.scratch.destination, uint64_t(samples_all) * 2);
  uint8_t* sums = SampleBytes(m.accumulator.destination, uint64_t(samples_all) * 4);
  if (samples_all != 0 && (scratch == nullptr || sums == nullptr)) return kSoundOutPullError;
  for (uint32_t e = m.first; e != 0; e = Entry(e).next) {
    if (Entry(e).node == 0) continue;
    if (ChannelsDiffer(mixer, e)) return kSoundOutPullError;
    const uint32_t ignore = SoundOutPullSource(mixer, e, mixer + kScratchOffset, produced, status);
    const uint32_t delivered = Delivered(produced, frames);
    if (delivered == 0 || ignore != 0) continue;
    const uint32_t n = delivered * fb / 2;
    if (first) {
      // The first source stores its samples instead of adding them, so old sums need no clearing
      // beforehand; only those past its end are zeroed. With 200 of 256 stereo frames, 400 sums
      // are stored and 112 cleared.
      for (uint32_t i = 0; i < n; ++i) Store32(sums + 4 * i, Load16(scratch + 2 * i));
      std::fill(sums + 4 * size_t(n), sums + 4 * size_t(samples_all), uint8_t(0));
      first = false;
      total = delivered;
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        // Added as unsigned so that an overflow would wrap and not be undefined; with 16-bit
        // inputs it would take more than 65,536 sources to get there.
        Store32(sums + 4 * i, int32_t(uint32_t(Load32(sums + 4 * i)) + uint32_t(Load16(scratch + 2 * i))));
      }
      total = std::max(total, delivered);
    }
  }
  if (first) {
    out = frames;
    return kSoundOutPullSilence;
  }
  // Only the longest delivery is converted, and the frames after it are zeroed directly. The size
  // passed is that of the 16-bit output.
  SoundOutClamp32To16(r.destination, m.accumulator.destination, total * fb);
  ZeroTail(mixer, request, total);
  out = total;
  return status;
}

void SoundOutMixAdd16(uint32_t destination, uint32_t source, uint32_t bytes) {
  const uint32_t n = bytes / 2;
  uint8_t* d = SampleBytes(destination, uint64_t(n) * 2);
  const uint8_t* s = SampleBytes(source, uint64_t(n) * 2);
  if (d == nullptr || s == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) {
    // The sum is formed in 32 bits and then held to the 16-bit range, so 30000 + 10000 gives 32767
    // and does not wrap to a negative sample.
    Store16(d + 2 * i, math::SaturateToInt16(int32_t(Load16(d + 2 * i)) + Load16(s + 2 * i)));
  }
}

void SoundOutClamp32To16(uint32_t destination, uint32_t source, uint32_t bytes) {
  // The byte count describes the destination; the source is twice as long. For 800 bytes, 400
  // samples are written from 1600 bytes of sums.
  const uint32_t n = bytes / 2;
  uint8_t* d = SampleBytes(destination, uint64_t(n) * 2);
  const uint8_t* s = SampleBytes(source, uint64_t(n) * 4);
  if (d == nullptr || s == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) Store16(d + 2 * i, math::SaturateToInt16(Load32(s + 4 * i)));
}

}  // namespace tarn::sound
