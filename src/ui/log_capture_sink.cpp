/*
 * Each message is formatted before ring_mutex_ is taken, then overwrites the oldest slot once the
 * ring is full; the readers take the same lock, so they see whole entries.
 */
#include "ui/log_capture_sink.h"

namespace orvix {

void LogCaptureSink::sink_it_(const spdlog::details::log_msg& message) {
  std::string text(message.payload.begin(), message.payload.end());
  spdlog::memory_buf_t formatted;  // 250 bytes inline, growing as needed
  formatter_->format(message, formatted);
  std::string line(formatted.begin(), formatted.end());
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::lock_guard lock(ring_mutex_);
  Entry& entry = entries_[head_];
  entry.level = message.level;
  entry.message = std::move(text);
  entry.line = std::move(line);
  // kCapacity is a power of two, so the mask wraps 2047 + 1 to 0.
  head_ = (head_ + 1) & kIndexMask;
  if (count_ < kCapacity) ++count_;
  ++total_;
}

uint64_t LogCaptureSink::head() const {
  std::lock_guard lock(ring_mutex_);
  return head_;
}

uint64_t LogCaptureSink::count() const {
  std::lock_guard lock(ring_mutex_);
  return count_;
}

uint64_t LogCaptureSink::total() const {
  std::lock_guard lock(ring_mutex_);
  return total_;
}

LogCaptureSink::Entry LogCaptureSink::entry(size_t index) const {
  std::lock_guard lock(ring_mutex_);
  return entries_[index & kIndexMask];
}

// f runs under ring_mutex_, so it must not call the other readers, which would lock it again.
void LogCaptureSink::ForEachLine(const std::function<void(int level, std::string_view line)>& f) const {
  std::lock_guard lock(ring_mutex_);
  // With head_ 5 and count_ 2048, the unsigned 5 - 2048 masks back to 5; with count_ 3 it gives 2.
  const uint64_t oldest = (head_ - count_) & kIndexMask;
  for (uint64_t i = 0; i < count_; ++i) {
    const Entry& entry = entries_[(oldest + i) & kIndexMask];
    f(entry.level, entry.line);
  }
}

}  // namespace orvix
