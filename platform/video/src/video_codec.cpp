/*
 * Plays movies for a guest title: it opens them, decodes frames into guest memory, times them
 * against a steady clock and models how far the file has been read. A movie has two halves, a
 * guest record that the title reads and a host OpenMovie found through the record's serial. The
 * usual path is BinkOpen, then BinkWait until a frame is due, BinkDoFrame to decode it,
 * BinkNextFrame to step on and BinkClose at the end. One mutex guards the shared state, and it is
 * released around the title's allocator, which runs guest code.
 */
#include "orvix/video/video_codec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/runtime/thread_state.h"
#include "orvix/video/movie_source.h"

namespace orvix::video {
namespace {

constexpr uint32_t kReadChunk = 64 * 1024;

LogCategoryId VideoLog() {
  static const LogCategoryId id = RegisterLogCategory("video");
  return id;
}

using Clock = std::chrono::steady_clock;

// An opened sound track: its number within the movie and the mixing state that the setters below
// change.
struct Track {
  uint32_t id = 0;
  SoundTrackState state;
};

// The caller's planes, as checked at their registration.
struct RegisteredPlanes {
  uint32_t description = 0;  // guest address of the caller's description
  uint32_t count = 0;
  // The buffer written last; the next frame goes to the one after it.
  uint32_t current = 0;
  // Set once the description was found changed, so that the warning is given once per
  // registration.
  bool description_lost = false;
  uint32_t buffer[kMaxFrameBuffers][kPlaneCount] = {};  // 0: the plane is not written
  uint32_t pitch[kMaxFrameBuffers][kPlaneCount] = {};
};

// What the codec keeps of a movie on the host: the guest record's words are the title's to read,
// and are never trusted for where to write.
struct OpenMovie {
  explicit OpenMovie(std::unique_ptr<MovieSource> movie) : source(std::move(movie)) {}
  std::unique_ptr<MovieSource> source;
  uint32_t flags = 0;
  uint32_t frame_buffer = 0;  // RGBA frame, without caller frame buffers
  uint32_t frame_pitch = 0;
  std::vector<uint8_t> rgba;  // decode scratch for the planes
  // Empty until BinkRegisterFrameBuffers accepts a description; until then a movie with caller
  // buffers does not decode.
  std::optional<RegisteredPlanes> planes;
  std::vector<Track> tracks;
  // Reading: the file is read up to read_end; what the decoder used ends at used_end.
  uint32_t read_buffer_size = 0;
  // Set when the read buffer is smaller than the file; otherwise the whole file counts as read
  // from the start.
  bool streaming = false;
  bool background = true;
  uint64_t read_end = 0;
  uint64_t used_end = 0;
  // Counted from 0, unlike the record's frame_num, which counts from 1.
  uint32_t last_decoded = 0;
  // Timing: frame n falls due at start + (n - 1) frame periods.
  bool started = false;
  // Moved rather than reset when the movie loops, resumes or jumps, so that the rule above keeps
  // giving the due time.
  Clock::time_point start;
  bool paused = false;
  Clock::time_point paused_at;
};

// Options of the next open.
struct OpenOptions {
  std::vector<uint32_t> tracks;
  uint32_t read_buffer_size = 0;
};

// The mutex is not recursive: Allocate and Free lock it themselves and must be called without it.
struct CodecState {
  std::mutex mutex;
  // Guest addresses of the title's allocator functions; 0 selects the console heap.
  uint32_t allocate = 0;
  uint32_t free = 0;
  OpenOptions next;
  uint32_t next_serial = 1;
  std::unordered_map<uint32_t, std::unique_ptr<OpenMovie>> movies;  // by the record's serial
};
CodecState& State() {
  static CodecState state;
  return state;
}

memory::Memory& Memory() { return *memory::Memory::active(); }

bool Accessible(uint32_t address, uint64_t size, uint32_t protect) {
  // The size is tested before it is narrowed: a pitch of 0x10000 times a height of 0x10000 would
  // otherwise become 0.
  return address != 0 && size <= UINT32_MAX && Memory().IsAccessible(address, uint32_t(size), protect);
}

uint32_t Allocate(uint32_t size) {
  uint32_t allocate = 0;
  {
    // The address is copied out and the lock dropped before the call, since the title's allocator
    // is guest code that may enter the codec again.
    std::lock_guard lock(State().mutex);
    allocate = State().allocate;
  }
  if (allocate == 0) return console::GuestMalloc(size);
  runtime::ThreadState* thread = runtime::ThreadState::Get();
  // Guest code needs a guest thread to run on; without one the allocation fails as 0.
  if (!thread) return 0;
  const uint64_t args[] = {size};
  return uint32_t(runtime::FunctionDispatcher(&Memory()).ExecuteInterrupt(thread, allocate, args));
}

void Free(uint32_t address) {
  // Callers may pass the 0 of an allocation that failed or was never made.
  if (address == 0) return;
  uint32_t free = 0;
  {
    std::lock_guard lock(State().mutex);
    free = State().free;
  }
  if (free == 0) return console::GuestFree(address);
  runtime::ThreadState* thread = runtime::ThreadState::Get();
  if (!thread) return;
  const uint64_t args[] = {address};
  runtime::FunctionDispatcher(&Memory()).ExecuteInterrupt(thread, free, args);
}

// The title file's bytes, read through a guest scratch buffer; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadTitleFile(uint32_t name) {
  const int32_t fd = console::GuestOpen(name, console::kOpenBinary, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes;
  const int32_t length = console::GuestFilelength(fd);
  // A negative or too large length leaves scratch at 0, which skips the reading but still reaches
  // the close below.
  const uint32_t scratch = length >= 0 && uint32_t(length) <= kMaxMovieBytes ? Allocate(kReadChunk) : 0;
  if (scratch != 0) {
    std::vector<uint8_t> data;
    data.reserve(size_t(length));
    while (data.size() < size_t(length)) {
      // The last read is cut to what remains: a file of 150000 bytes is read as 65536, 65536 and
      // 18928.
      const uint32_t want = uint32_t(std::min<size_t>(kReadChunk, size_t(length) - data.size()));
      const int32_t got = console::GuestRead(fd, scratch, want);
      if (got <= 0) break;
      const uint8_t* p = Memory().TranslateVirtual(scratch);
      data.insert(data.end(), p, p + got);
    }
    // Bytes are returned only when the whole length arrived; a read that failed or ended early
    // leaves the result empty.
    if (data.size() == size_t(length)) bytes = std::move(data);
    Free(scratch);
  }
  console::GuestClose(fd);
  return bytes;
}

// The open movie of a record, under the state's lock; null for an unknown record.
OpenMovie* Find(uint32_t movie) {
  // Write access is asked for as well, because callers go on to write the record at this address
  // without checking it again.
  if (!Accessible(movie, sizeof(VideoMovie), memory::kProtectReadWrite)) return nullptr;
  const VideoMovie& m = *Memory().At<VideoMovie>(movie);
  if (m.magic != kVideoMovieMagic) return nullptr;
  // The magic alone is not enough, as the record is guest memory: its serial must also name a
  // movie that is still open.
  const auto it = State().movies.find(m.serial);
  return it == State().movies.end() ? nullptr : it->second.get();
}

// The caller's description still holds the planes it registered (it has not been moved away).
bool DescriptionHolds(const RegisteredPlanes& planes) {
  if (!Accessible(planes.description, sizeof(VideoFrameBuffers), memory::kProtectReadWrite)) return false;
  const VideoFrameBuffers& d = *Memory().At<VideoFrameBuffers>(planes.description);
  // The count comes first, so that the loop compares just the planes that were registered.
  if (d.count != int32_t(planes.count)) return false;
  for (uint32_t b = 0; b < planes.count; ++b) {
    for (uint32_t p = 0; p < kPlaneCount; ++p) {
      // A 0 marks a plane that was not registered, and the description may hold anything there.
      if (planes.buffer[b][p] != 0 && (d.planes[b][p].buffer != planes.buffer[b][p] || d.planes[b][p].pitch != planes.pitch[b][p])) {
        return false;
      }
    }
  }
  return true;
}

Track* FindTrack(OpenMovie& open, uint32_t id) {
  for (Track& t : open.tracks) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// count words at address, or nothing when they are not readable guest memory.
std::optional<std::vector<uint32_t>> ReadWords(uint32_t address, uint32_t count) {
  // An empty list needs no memory, so a null address is accepted with it.
  if (count == 0) return std::vector<uint32_t>{};
  if (!Accessible(address, uint64_t(count) * 4, memory::kProtectRead)) return std::nullopt;
  std::vector<uint32_t> words(count);
  const be<uint32_t>* p = Memory().At<be<uint32_t>>(address);
  // The guest's words are big-endian; be converts each one as it is read.
  for (uint32_t i = 0; i < count; ++i) words[i] = p[i];
  return words;
}

// Seconds per frame: a rate of 25 / 1 gives 0.04.
double FramePeriod(const MovieInfo& info) { return double(info.rate_denominator) / info.rate_numerator; }

uint32_t PlaneWidth(const MovieInfo& info, uint32_t plane) {
  return plane == kPlaneCr || plane == kPlaneCb ? ChromaExtent(info.width) : info.width;
}
uint32_t PlaneHeight(const MovieInfo& info, uint32_t plane) {
  return plane == kPlaneCr || plane == kPlaneCb ? ChromaExtent(info.height) : info.height;
}
bool PlaneNeeded(const MovieInfo& info, uint32_t plane) { return plane != kPlaneA || info.alpha; }

// The background reader fills the buffer up to its size ahead of what the decoder used.
void TopUp(OpenMovie& open) {
  if (!open.streaming || !open.background) return;
  // Never moves back and never passes the end of the file. With a size of 1000 and a buffer of
  // 200, used_end 300 gives 500 and used_end 900 gives 1000.
  open.read_end = std::max(open.read_end, std::min<uint64_t>(open.source->size(), open.used_end + open.read_buffer_size));
}

uint32_t BufferUsed(const OpenMovie& open) {
  if (!open.streaming) return open.read_buffer_size;
  // ReadFrame keeps read_end at or above used_end, so the difference cannot wrap.
  return uint32_t(std::min<uint64_t>(open.read_end - open.used_end, open.read_buffer_size));
}

// Accounts for the bytes of frame index being read and used.
void ReadFrame(OpenMovie& open, uint32_t index) {
  if (index < open.last_decoded) {
    // Back to an earlier frame: what was read ahead is not its bytes.
    open.read_end = open.source->FrameStart(index);
  }
  open.last_decoded = index;
  open.used_end = open.source->FrameEnd(index);
  // A frame in use has been read, even while background reading is suspended.
  open.read_end = std::max<uint64_t>(open.read_end, open.used_end);
  TopUp(open);
}

// Decodes the record's current frame into the RGBA buffer or the next of the caller's buffers.
bool DecodeCurrent(uint32_t movie, OpenMovie& open) {
  // The caller holds the lock and got open from Find for this same movie, which is why the record
  // is used unchecked.
  const VideoMovie& m = *Memory().At<VideoMovie>(movie);
  const uint32_t index = uint32_t(m.frame_num) - 1;
  const MovieInfo& info = open.source->info();
  if (!(open.flags & kOpenCallerFrameBuffers)) {
    const size_t size = size_t(info.width) * info.height * kBytesPerPixel;
    uint8_t* frame = Memory().TranslateVirtual(open.frame_buffer);
    // DecodeFrame refuses an index past the last frame, 0 - 1 included.
    if (!open.source->DecodeFrame(index, std::span(frame, size))) return false;
    ReadFrame(open, index);
    return true;
  }
  if (!open.planes) {
    ORVIX_LOG_REPEATED_WARN(VideoLog(), "BinkDoFrame: movie {:#010x} has no frame buffers", movie);
    return false;
  }
  // Decoded on the host first, so a frame that fails leaves the caller's planes as they were.
  // BinkOpen gave rgba the exact size that DecodeFrame asks for.
  if (!open.source->DecodeFrame(index, open.rgba)) return false;
  RegisteredPlanes& planes = *open.planes;
  // Registration ensures a count of at least 1. With two buffers the target alternates 1, 0, 1
  // when current starts at 0.
  const uint32_t target = (planes.current + 1) % planes.count;
  PlaneTarget targets[kPlaneCount];
  for (uint32_t p = 0; p < kPlaneCount; ++p) {
    const uint32_t buffer = planes.buffer[target][p];
    if (buffer == 0) continue;
    // The planes are the caller's memory: checked again, as it may have been given back.
    const uint64_t bytes = uint64_t(planes.pitch[target][p]) * PlaneHeight(info, p);
    // All planes are checked before RgbaToPlanes writes the first, so a refusal leaves neither a
    // half-written buffer nor a moved current.
    if (!Accessible(buffer, bytes, memory::kProtectReadWrite)) {
      ORVIX_LOG_REPEATED_WARN(VideoLog(), "BinkDoFrame: plane {} of buffer {} is no longer guest memory", p, target);
      return false;
    }
    targets[p] = {Memory().TranslateVirtual(buffer), planes.pitch[target][p]};
  }
  RgbaToPlanes(open.rgba, info.width, info.height, {targets[kPlaneY], targets[kPlaneCr], targets[kPlaneCb], targets[kPlaneA]});
  planes.current = target;
  // The title's copy of current is updated only while the description is still recognised;
  // otherwise that memory may hold something else. Decoding goes on with the host's copy.
  if (DescriptionHolds(planes)) {
    Memory().At<VideoFrameBuffers>(planes.description)->current = target;
  } else if (!planes.description_lost) {
    planes.description_lost = true;
    ORVIX_LOG_REPEATED_WARN(VideoLog(), "BinkDoFrame: the frame-buffer description of movie {:#010x} has moved", movie);
  }
  // Accounted for last, so a frame that failed does not count as read.
  ReadFrame(open, index);
  return true;
}

}  // namespace

void BinkSetMemory(uint32_t allocate, uint32_t free) {
  std::lock_guard lock(State().mutex);
  State().allocate = allocate;
  State().free = free;
}

void BinkSetSoundTracks(uint32_t count, uint32_t tracks) {
  // Clipped before ReadWords, which bounds how much guest memory is read and copied.
  const uint32_t taken = std::min(count, kMaxSoundTracks);
  if (taken < count) ORVIX_LOG_WARN(VideoLog(), "BinkSetSoundTracks: {} tracks, {} taken", count, taken);
  std::optional<std::vector<uint32_t>> ids = ReadWords(tracks, taken);
  if (!ids) {
    ORVIX_LOG_WARN(VideoLog(), "BinkSetSoundTracks: the ids at {:#010x} are not guest memory", tracks);
    // The next open then gets an empty list, which also replaces the ids of an earlier call.
    ids.emplace();
  }
  std::lock_guard lock(State().mutex);
  State().next.tracks = std::move(*ids);
}

void BinkSetOpenOption(uint32_t read_buffer_size) {
  std::lock_guard lock(State().mutex);
  // Waits for the next BinkOpen, which applies it only when its flags contain kOpenReadBufferSize.
  State().next.read_buffer_size = read_buffer_size;
}

uint32_t BinkOpen(uint32_t name, uint32_t flags) {
  OpenOptions options;
  {
    // The options belong to this open, whatever it comes to.
    std::lock_guard lock(State().mutex);
    options = std::exchange(State().next, OpenOptions{});
  }
  // Called without the lock, since reading the file goes through Allocate and Free.
  std::optional<std::vector<uint8_t>> bytes = ReadTitleFile(name);
  if (!bytes) {
    ORVIX_LOG_WARN(VideoLog(), "BinkOpen: the movie at {:#010x} cannot be read", name);
    return 0;
  }
  std::string error;
  std::unique_ptr<MovieSource> source = OpenMovieSource(std::move(*bytes), &error);
  if (!source) {
    ORVIX_LOG_WARN(VideoLog(), "BinkOpen: the movie at {:#010x} is refused: {}", name, error);
    return 0;
  }
  const MovieInfo info = source->info();
  const bool caller_buffers = (flags & kOpenCallerFrameBuffers) != 0;
  // With caller buffers the movie has no RGBA frame in guest memory: frame_buffer and pitch stay
  // 0, and BinkCopyToBuffer refuses it.
  const uint32_t pitch = caller_buffers ? 0 : info.width * kBytesPerPixel;
  // The allocator is the title's: what it returns is written only when it lies in guest memory.
  const uint32_t record = Allocate(sizeof(VideoMovie));
  const bool record_ok = Accessible(record, sizeof(VideoMovie), memory::kProtectReadWrite);
  // Not even asked for when the record failed, so the error path has one allocation less to
  // return.
  const uint32_t frame_buffer = record_ok && !caller_buffers ? Allocate(pitch * info.height) : 0;
  if (!record_ok || (!caller_buffers && !Accessible(frame_buffer, uint64_t(pitch) * info.height, memory::kProtectReadWrite))) {
    ORVIX_LOG_WARN(VideoLog(), "BinkOpen: no room for a {}x{} movie", info.width, info.height);
    // Free ignores 0, so this path serves whichever of the two allocations failed.
    Free(frame_buffer);
    Free(record);
    return 0;
  }
  auto open = std::make_unique<OpenMovie>(std::move(source));
  open->flags = flags;
  open->frame_buffer = frame_buffer;
  open->frame_pitch = pitch;
  if (caller_buffers) open->rgba.resize(size_t(info.width) * info.height * kBytesPerPixel);
  const uint32_t file_size = uint32_t(open->source->size());
  open->read_buffer_size = (flags & kOpenReadBufferSize) ? options.read_buffer_size : file_size;
  open->streaming = open->read_buffer_size < file_size;
  // Streaming starts with a full buffer: a file of 1000 bytes with a buffer of 200 has read_end
  // 200 and used_end 0.
  open->read_end = open->streaming ? open->read_buffer_size : file_size;
  if (flags & kOpenSoundTrack) {
    for (const uint32_t id : options.tracks) {
      // Ids the movie does not have and repeated ids are dropped, so the title may get fewer
      // tracks than it asked for.
      if (id < info.sound_tracks && !FindTrack(*open, id)) open->tracks.push_back({id, {}});
    }
  } else if (info.sound_tracks != 0) {
    // Without the flag the first track is opened, if the movie has sound.
    open->tracks.push_back({0, {}});
  }
  for (Track& t : open->tracks) t.state.volume = int32_t(kUnitVolume);
  VideoMovie& m = *Memory().At<VideoMovie>(record);
  m.width = info.width;
  m.height = info.height;
  m.frames = info.frame_count;
  m.frame_num = 1;
  m.rate_numerator = info.rate_numerator;
  m.rate_denominator = info.rate_denominator;
  m.frame_buffer = frame_buffer;
  m.frame_pitch = pitch;
  m.sound_track_count = uint32_t(open->tracks.size());
  m.paused = 0;
  m.magic = kVideoMovieMagic;
  // A copy made before the first frame is decoded then shows zeros, not old heap contents.
  if (frame_buffer != 0) std::memset(Memory().TranslateVirtual(frame_buffer), 0, size_t(pitch) * info.height);
  // Taken this late because the allocations above lock the mutex themselves.
  std::lock_guard lock(State().mutex);
  const uint32_t serial = State().next_serial++;
  m.serial = serial;
  State().movies[serial] = std::move(open);
  return record;
}

uint32_t BinkSetMixBins(uint32_t movie, uint32_t track, uint32_t bins, uint32_t count) {
  // A count over the limit is refused before ReadWords sizes a vector by it.
  const std::optional<std::vector<uint32_t>> outputs = count <= kMaxMixBins ? ReadWords(bins, count) : std::nullopt;
  // Each bin is used as an index into output_volumes below, so one out of range would write past
  // it.
  if (!outputs || std::any_of(outputs->begin(), outputs->end(), [](uint32_t b) { return b >= kMaxMixBins; })) {
    ORVIX_LOG_WARN(VideoLog(), "BinkSetMixBins: {} bins at {:#010x} are refused", count, bins);
    return 1;
  }
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  Track* t = open ? FindTrack(*open, track) : nullptr;
  if (!t) return 1;
  t->state.bin_count = count;
  t->state.bins = {};
  // Outputs of an earlier call are dropped: bins 0 and 3 end at unit volume and the others are
  // cleared.
  t->state.output_volumes = {};
  for (uint32_t i = 0; i < count; ++i) {
    t->state.bins[i] = (*outputs)[i];
    t->state.output_volumes[(*outputs)[i]] = kUnitVolume;
  }
  return 0;
}

uint32_t BinkSetMixBinVolumes(uint32_t movie, uint32_t track, uint32_t bins, uint32_t volumes, uint32_t count) {
  const std::optional<std::vector<uint32_t>> outputs = count <= kMaxMixBins ? ReadWords(bins, count) : std::nullopt;
  const std::optional<std::vector<uint32_t>> levels = count <= kMaxMixBins ? ReadWords(volumes, count) : std::nullopt;
  if (!outputs || !levels ||
      std::any_of(outputs->begin(), outputs->end(), [](uint32_t b) { return b >= kMaxMixBins; })) {
    ORVIX_LOG_WARN(VideoLog(), "BinkSetMixBinVolumes: {} bins at {:#010x} are refused", count, bins);
    return 1;
  }
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  Track* t = open ? FindTrack(*open, track) : nullptr;
  if (!t) return 1;
  // Volumes are stored by bin, not by list position: bins 2, 5 with volumes 100, 50 set entries 2
  // and 5. Other entries and the bin list stay, and for a repeated bin the last volume counts.
  for (uint32_t i = 0; i < count; ++i) t->state.output_volumes[(*outputs)[i]] = (*levels)[i];
  return 0;
}

void BinkSetVolume(uint32_t movie, uint32_t track, uint32_t volume) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (Track* t = open ? FindTrack(*open, track) : nullptr) t->state.volume = int32_t(volume);
}

void BinkGetFrameBuffersInfo(uint32_t movie, uint32_t info) {
  std::lock_guard lock(State().mutex);
  const OpenMovie* open = Find(movie);
  if (!open || !Accessible(info, sizeof(VideoFrameBuffers), memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(VideoLog(), "BinkGetFrameBuffersInfo: no movie {:#010x} or no room at {:#010x}", movie, info);
    return;
  }
  const MovieInfo& mi = open->source->info();
  VideoFrameBuffers& d = *Memory().At<VideoFrameBuffers>(info);
  // Offers the largest count; the title may lower it, but not below 1, before it registers the
  // description.
  d.count = int32_t(kMaxFrameBuffers);
  d.ya_width = mi.width;
  d.ya_height = mi.height;
  d.crcb_width = ChromaExtent(mi.width);
  d.crcb_height = ChromaExtent(mi.height);
  d.current = 0;
  for (uint32_t b = 0; b < kMaxFrameBuffers; ++b) {
    // The flag tells the title which planes to allocate. It fills in buffer and pitch and passes
    // the description to BinkRegisterFrameBuffers.
    for (uint32_t p = 0; p < kPlaneCount; ++p) d.planes[b][p] = {PlaneNeeded(mi, p) ? 1u : 0u, 0u, 0u};
  }
}

void BinkRegisterFrameBuffers(uint32_t movie, uint32_t info) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open || !Accessible(info, sizeof(VideoFrameBuffers), memory::kProtectRead)) {
    ORVIX_LOG_WARN(VideoLog(), "BinkRegisterFrameBuffers: no movie {:#010x} or no description at {:#010x}", movie, info);
    return;
  }
  const MovieInfo& mi = open->source->info();
  const VideoFrameBuffers& d = *Memory().At<VideoFrameBuffers>(info);
  // Read once, so the value that is checked is the value that is used.
  const int32_t count = d.count;
  if (count < 1 || count > int32_t(kMaxFrameBuffers)) {
    ORVIX_LOG_WARN(VideoLog(), "BinkRegisterFrameBuffers: {} frame buffers", count);
    return;
  }
  // Filled on the side and stored only at the end, so a refused description leaves the earlier
  // registration in force.
  RegisteredPlanes planes;
  planes.description = info;
  planes.count = uint32_t(count);
  // Clamped to a buffer that exists; the first frame decoded goes to the one after it.
  planes.current = std::min<uint32_t>(d.current, planes.count - 1);
  for (uint32_t b = 0; b < planes.count; ++b) {
    for (uint32_t p = 0; p < kPlaneCount; ++p) {
      // The address stays 0 for such a plane, and DecodeCurrent then leaves it out.
      if (!PlaneNeeded(mi, p)) continue;
      const VideoPlaneRecord& r = d.planes[b][p];
      const uint32_t buffer = r.buffer, pitch = r.pitch;
      // A pitch below the plane's width would make rows run into each other; the whole of pitch
      // times height must be writable.
      if (r.allocate == 0 || pitch < PlaneWidth(mi, p) ||
          !Accessible(buffer, uint64_t(pitch) * PlaneHeight(mi, p), memory::kProtectReadWrite)) {
        ORVIX_LOG_WARN(VideoLog(), "BinkRegisterFrameBuffers: plane {} of buffer {} ({:#010x}, pitch {}) is refused", p,
                       b, buffer, pitch);
        return;
      }
      planes.buffer[b][p] = buffer;
      planes.pitch[b][p] = pitch;
    }
  }
  open->planes = planes;
}

uint32_t BinkWait(uint32_t movie) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  // Returns 1 to keep waiting and 0 when the frame is due. An unknown movie gives 0, so a loop on
  // this call ends.
  if (!open) return 0;
  if (open->paused) return 1;
  const auto now = Clock::now();
  // The clock starts at the first wait, not at the open, so time spent loading does not make the
  // first frames late.
  if (!open->started) {
    open->started = true;
    open->start = now;
  }
  const VideoMovie& m = *Memory().At<VideoMovie>(movie);
  // At 25 frames per second, frame 6 is due 5 * 0.04 = 0.2 seconds after start.
  const double due = double(uint32_t(m.frame_num) - 1) * FramePeriod(open->source->info());
  return std::chrono::duration<double>(now - open->start).count() < due ? 1 : 0;
}

namespace {
std::atomic<DoFrameProbe> g_do_frame_probe{nullptr};
}  // namespace

// The release pairs with the acquire in BinkDoFrame, so what was written before the probe was set
// is visible when it runs.
void SetDoFrameProbe(DoFrameProbe probe) { g_do_frame_probe.store(probe, std::memory_order_release); }

uint32_t BinkDoFrame(uint32_t movie) {
  // Runs before the lock is taken, so a probe that calls into the codec does not deadlock, and it
  // runs for unknown movies too.
  if (const DoFrameProbe probe = g_do_frame_probe.load(std::memory_order_acquire)) {
    ppc::Register r3{}, r12{};
    r3.u32 = movie;
    probe(r3, r12);
  }
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open) return 1;
  // Decodes the frame the record names and does not step on; a second call without BinkNextFrame
  // decodes the same one.
  if (!DecodeCurrent(movie, *open)) {
    const VideoMovie& m = *Memory().At<VideoMovie>(movie);
    ORVIX_LOG_REPEATED_WARN(VideoLog(), "BinkDoFrame: frame {} of movie {:#010x} does not decode", uint32_t(m.frame_num),
                            movie);
    return 1;
  }
  return 0;
}

void BinkNextFrame(uint32_t movie) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open) return;
  VideoMovie& m = *Memory().At<VideoMovie>(movie);
  const MovieInfo& info = open->source->info();
  if (m.frame_num < info.frame_count) {
    m.frame_num = m.frame_num + 1;
    return;
  }
  // Round again: the first frame falls due one movie length after it last did.
  m.frame_num = 1;
  // Moving start by the movie's length, 4 seconds for 100 frames at 25 per second, keeps the loop
  // on schedule even when this call comes late. If the clock has not started, the first BinkWait
  // overwrites it.
  open->start += std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(info.frame_count) * FramePeriod(info)));
}

uint32_t BinkPause(uint32_t movie, uint32_t pause) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open) return 0;
  const bool to = pause != 0;
  // Repeating the current state changes nothing, so a second pause does not lose the time of the
  // first.
  if (to != open->paused) {
    const auto now = Clock::now();
    if (to) {
      open->paused_at = now;
    } else if (open->started) {
      // The frames due resume where the pause left them.
      open->start += now - open->paused_at;
    }
    open->paused = to;
    Memory().At<VideoMovie>(movie)->paused = to ? 1 : 0;
  }
  return open->paused ? 1 : 0;
}

void BinkGoto(uint32_t movie, uint32_t frame, uint32_t) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open) return;
  const MovieInfo& info = open->source->info();
  // Frame 0 goes to the first frame, and one past the end goes to the last.
  const uint32_t to = std::clamp<uint32_t>(frame, 1, info.frame_count);
  VideoMovie& m = *Memory().At<VideoMovie>(movie);
  m.frame_num = to;
  open->started = true;
  // Start is set back so that the target is due now: for frame 26 at 25 frames per second, one
  // second ago.
  open->start = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(double(to - 1) * FramePeriod(info)));
  // The pause counts anew from here; otherwise resuming would also add the time paused before the
  // jump, and the frame would come late.
  if (open->paused) open->paused_at = Clock::now();
  // Decoded at once, even when paused, so the new picture is there without a BinkDoFrame.
  if (!DecodeCurrent(movie, *open)) {
    ORVIX_LOG_REPEATED_WARN(VideoLog(), "BinkGoto: frame {} of movie {:#010x} does not decode", to, movie);
  }
}

void BinkGetRealtime(uint32_t movie, uint32_t stats, uint32_t) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open || !Accessible(stats, sizeof(VideoRealtime), memory::kProtectReadWrite)) return;
  TopUp(*open);
  VideoRealtime& r = *Memory().At<VideoRealtime>(stats);
  r.frame_num = Memory().At<VideoMovie>(movie)->frame_num;
  r.read_buffer_size = open->read_buffer_size;
  r.read_buffer_used = BufferUsed(*open);
  // A movie whose file fits the buffer reports 0, as it has nothing left to read in the
  // background.
  r.background_reading = open->streaming && open->background ? 1 : 0;
}

uint32_t BinkControlBackgroundIo(uint32_t movie, uint32_t control) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open) return 0;
  // The answer is the state before this call. Any control value other than suspend and resume
  // changes nothing and just asks for it.
  const uint32_t was_suspended = open->background ? 0 : 1;
  if (control == kBackgroundIoSuspend) {
    open->background = false;
  } else if (control == kBackgroundIoResume) {
    open->background = true;
    // Fills up right away instead of at the next frame. While suspended, read_end stood still and
    // the buffer drained as frames were decoded.
    TopUp(*open);
  }
  return was_suspended;
}

uint32_t BinkCopyToBuffer(uint32_t movie, uint32_t destination, uint32_t pitch, uint32_t height, uint32_t x,
                          uint32_t y, uint32_t) {
  std::lock_guard lock(State().mutex);
  const OpenMovie* open = Find(movie);
  if (!open || open->frame_buffer == 0) return 1;
  if (!Accessible(destination, uint64_t(pitch) * height, memory::kProtectReadWrite)) return 1;
  const uint64_t left = uint64_t(x) * kBytesPerPixel;
  // The frame lies wholly outside the destination: there is nothing to copy, and that is no error.
  if (left >= pitch || y >= height) return 0;
  // Cuts the row at the destination's right edge: a 320-pixel frame has 1280 bytes, but at x = 100
  // in a pitch of 1024 only 624 fit. It also keeps the subtraction above zero thanks to the check
  // before.
  const size_t row_bytes = size_t(std::min<uint64_t>(open->frame_pitch, pitch - left));
  const uint32_t rows = std::min<uint32_t>(open->source->info().height, height - y);
  const uint8_t* from = Memory().TranslateVirtual(open->frame_buffer);
  uint8_t* to = Memory().TranslateVirtual(destination);
  for (uint32_t r = 0; r < rows; ++r) {
    std::memcpy(to + (uint64_t(y) + r) * pitch + left, from + uint64_t(r) * open->frame_pitch, row_bytes);
  }
  return 0;
}

void BinkClose(uint32_t movie) {
  uint32_t frame_buffer = 0;
  {
    std::lock_guard lock(State().mutex);
    const OpenMovie* open = Find(movie);
    if (!open) return;
    // Taken out before the erase, which destroys the OpenMovie that open points to.
    frame_buffer = open->frame_buffer;
    VideoMovie& m = *Memory().At<VideoMovie>(movie);
    State().movies.erase(m.serial);
    // Clears the mark that Find looks for, so later calls with this address are refused even
    // before the memory is reused.
    m.magic = 0;
  }
  // Outside the block because Free takes the lock itself and may run the title's code.
  Free(frame_buffer);
  Free(movie);
}

std::optional<SoundTrackState> BinkSoundTrackState(uint32_t movie, uint32_t track) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  const Track* t = open ? FindTrack(*open, track) : nullptr;
  if (!t) return std::nullopt;
  // Returned as a copy, so the caller can read it after the lock is gone.
  return t->state;
}

}  // namespace orvix::video
