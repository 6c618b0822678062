#include "orvix/video/video_codec.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/runtime/thread_state.h"
#include "orvix/video/movie_container.h"

namespace orvix::video {
namespace {

constexpr uint32_t kReadChunk = 64 * 1024;

LogCategoryId VideoLog() {
  static const LogCategoryId id = RegisterLogCategory("video");
  return id;
}

// What the codec keeps of a movie on the host: the guest record's words are the title's to read,
// and are never trusted for where to write.
struct OpenMovie {
  MovieContainer container;
  uint32_t frame_buffer = 0;
  uint32_t frame_pitch = 0;
  bool started = false;
  std::chrono::steady_clock::time_point start;
};

struct CodecState {
  std::mutex mutex;
  uint32_t allocate = 0;
  uint32_t free = 0;
  std::unordered_map<uint32_t, std::unique_ptr<OpenMovie>> movies;  // by record address
};
CodecState& State() {
  static CodecState state;
  return state;
}

memory::Memory& Memory() { return *memory::Memory::active(); }

bool Accessible(uint32_t address, uint64_t size, uint32_t protect) {
  return address != 0 && size <= UINT32_MAX && Memory().IsAccessible(address, uint32_t(size), protect);
}

uint32_t Allocate(uint32_t size) {
  uint32_t allocate = 0;
  {
    std::lock_guard lock(State().mutex);
    allocate = State().allocate;
  }
  if (allocate == 0) return console::GuestMalloc(size);
  runtime::ThreadState* thread = runtime::ThreadState::Get();
  if (!thread) return 0;
  const uint64_t args[] = {size};
  return uint32_t(runtime::FunctionDispatcher(&Memory()).ExecuteInterrupt(thread, allocate, args));
}

void Free(uint32_t address) {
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
  const uint32_t scratch = length >= 0 && uint32_t(length) <= kMaxMovieBytes ? Allocate(kReadChunk) : 0;
  if (scratch != 0) {
    std::vector<uint8_t> data;
    data.reserve(size_t(length));
    while (data.size() < size_t(length)) {
      const uint32_t want = uint32_t(std::min<size_t>(kReadChunk, size_t(length) - data.size()));
      const int32_t got = console::GuestRead(fd, scratch, want);
      if (got <= 0) break;
      const uint8_t* p = Memory().TranslateVirtual(scratch);
      data.insert(data.end(), p, p + got);
    }
    if (data.size() == size_t(length)) bytes = std::move(data);
    Free(scratch);
  }
  console::GuestClose(fd);
  return bytes;
}

// The open movie of a record, under the state's lock; null for an unknown record.
OpenMovie* Find(uint32_t movie) {
  const auto it = State().movies.find(movie);
  return it == State().movies.end() ? nullptr : it->second.get();
}

}  // namespace

void BinkSetMemory(uint32_t allocate, uint32_t free) {
  std::lock_guard lock(State().mutex);
  State().allocate = allocate;
  State().free = free;
}

uint32_t BinkOpen(uint32_t name, uint32_t) {
  std::optional<std::vector<uint8_t>> bytes = ReadTitleFile(name);
  if (!bytes) {
    ORVIX_LOG_WARN(VideoLog(), "BinkOpen: the movie at {:#010x} cannot be read", name);
    return 0;
  }
  std::string error;
  std::optional<MovieContainer> container = MovieContainer::Parse(std::move(*bytes), &error);
  if (!container) {
    ORVIX_LOG_WARN(VideoLog(), "BinkOpen: the movie at {:#010x} is refused: {}", name, error);
    return 0;
  }
  const MovieInfo info = container->info();
  const uint32_t pitch = info.width * kBytesPerPixel;
  // The allocator is the title's: what it returns is written only when it lies in guest memory.
  const uint32_t record = Allocate(sizeof(VideoMovie));
  const bool record_ok = Accessible(record, sizeof(VideoMovie), memory::kProtectReadWrite);
  const uint32_t frame_buffer = record_ok ? Allocate(pitch * info.height) : 0;
  if (!Accessible(frame_buffer, uint64_t(pitch) * info.height, memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(VideoLog(), "BinkOpen: no room for a {}x{} movie", info.width, info.height);
    Free(frame_buffer);
    Free(record);
    return 0;
  }
  VideoMovie& m = *Memory().At<VideoMovie>(record);
  m.width = info.width;
  m.height = info.height;
  m.frames = info.frame_count;
  m.frame_num = 1;
  m.rate_numerator = info.rate_numerator;
  m.rate_denominator = info.rate_denominator;
  m.frame_buffer = frame_buffer;
  m.frame_pitch = pitch;
  std::memset(Memory().TranslateVirtual(frame_buffer), 0, size_t(pitch) * info.height);
  std::lock_guard lock(State().mutex);
  State().movies[record] = std::make_unique<OpenMovie>(OpenMovie{std::move(*container), frame_buffer, pitch, false, {}});
  return record;
}

uint32_t BinkWait(uint32_t movie) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (!open->started) {
    open->started = true;
    open->start = now;
  }
  const VideoMovie& m = *Memory().At<VideoMovie>(movie);
  const MovieInfo& info = open->container.info();
  const double due = double(uint32_t(m.frame_num) - 1) * info.rate_denominator / info.rate_numerator;
  return std::chrono::duration<double>(now - open->start).count() < due ? 1 : 0;
}

uint32_t BinkDoFrame(uint32_t movie) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open) return 1;
  const VideoMovie& m = *Memory().At<VideoMovie>(movie);
  const MovieInfo& info = open->container.info();
  const size_t size = size_t(info.width) * info.height * kBytesPerPixel;
  uint8_t* frame = Memory().TranslateVirtual(open->frame_buffer);
  // DecodeFrame refuses an index past the last frame, 0 - 1 included.
  if (!open->container.DecodeFrame(uint32_t(m.frame_num) - 1, std::span(frame, size))) {
    ORVIX_LOG_WARN(VideoLog(), "BinkDoFrame: frame {} of movie {:#010x} does not decode", uint32_t(m.frame_num), movie);
    return 1;
  }
  return 0;
}

void BinkNextFrame(uint32_t movie) {
  std::lock_guard lock(State().mutex);
  OpenMovie* open = Find(movie);
  if (!open) return;
  VideoMovie& m = *Memory().At<VideoMovie>(movie);
  m.frame_num = m.frame_num >= open->container.info().frame_count ? 1 : m.frame_num + 1;
}

uint32_t BinkCopyToBuffer(uint32_t movie, uint32_t destination, uint32_t pitch, uint32_t height, uint32_t x,
                          uint32_t y, uint32_t) {
  std::lock_guard lock(State().mutex);
  const OpenMovie* open = Find(movie);
  if (!open) return 1;
  if (!Accessible(destination, uint64_t(pitch) * height, memory::kProtectReadWrite)) return 1;
  const uint64_t left = uint64_t(x) * kBytesPerPixel;
  if (left >= pitch || y >= height) return 0;
  const size_t row_bytes = size_t(std::min<uint64_t>(open->frame_pitch, pitch - left));
  const uint32_t rows = std::min<uint32_t>(open->container.info().height, height - y);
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
    frame_buffer = open->frame_buffer;
    State().movies.erase(movie);
  }
  Free(frame_buffer);
  Free(movie);
}

}  // namespace orvix::video
