#include "log/async_file_sink.h"

#include <fmt/format.h>

#include <cerrno>

namespace orvix::log_detail {

std::shared_ptr<AsyncFileSink> AsyncFileSink::Open(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error.assign(errno, std::generic_category());
    return nullptr;
  }
  return std::shared_ptr<AsyncFileSink>(new AsyncFileSink(path, file));
}

AsyncFileSink::AsyncFileSink(std::filesystem::path path, std::FILE* file)
    : path_(std::move(path)), file_(file), writer_([this] { Run(); }) {}

AsyncFileSink::~AsyncFileSink() {
  {
    std::lock_guard lock(queue_mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
  std::fclose(file_);
}

void AsyncFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  std::unique_lock lock(queue_mutex_);
  const auto has_room = [this] { return pending_.size() < kMaxPendingBytes; };
  if (!has_room() && (stuck_ || !written_.wait_for(lock, kRoomWait, has_room))) {
    if (!stuck_) std::fprintf(stderr, "Logging: the writer of %s is stuck; dropping lines\n", path_.c_str());
    stuck_ = true;
    ++dropped_lines_;
    return;
  }
  if (dropped_lines_ != 0) {
    pending_ += fmt::format("[log] {} lines were dropped while the log file's writer was stuck\n", dropped_lines_);
    dropped_lines_ = 0;
  }
  pending_.append(line.data(), line.size());
  ++queued_lines_;
  lock.unlock();
  wake_.notify_one();
}

void AsyncFileSink::flush_() {
  // base_sink's mutex keeps sink_it_ out while we wait, so the target cannot move.
  std::unique_lock lock(queue_mutex_);
  const auto drained = [this] { return written_lines_ == queued_lines_; };
  if (drained() || stuck_) return;
  if (!written_.wait_for(lock, kFlushWait, drained)) {
    std::fprintf(stderr, "Logging: the writer of %s is stuck; its last lines may be missing\n", path_.c_str());
    stuck_ = true;
  }
}

void AsyncFileSink::Run() {
  std::string batch;
  std::unique_lock lock(queue_mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stop requested and nothing left
    batch.swap(pending_);
    const uint64_t batch_end = queued_lines_;
    lock.unlock();
    std::fwrite(batch.data(), 1, batch.size(), file_);
    batch.clear();
    lock.lock();
    // Flush whenever the writer catches up: a crash then loses at most the lines in flight.
    if (pending_.empty()) {
      lock.unlock();
      std::fflush(file_);
      lock.lock();
    }
    written_lines_ = batch_end;
    stuck_ = false;
    written_.notify_all();
  }
}

}  // namespace orvix::log_detail
