/*
 * Writes log lines to a file on a thread of its own, so that a slow disk holds up logging threads
 * for a bounded time only. sink_it_ formats a line and appends it to a shared pending buffer; Run
 * swaps the buffer out, writes it without the lock and publishes how many lines are done, which
 * flush_ waits for. When a wait runs out the queue is marked stuck, and lines that find no room
 * are dropped and counted until the writer moves again.
 */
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
  // Empties a file that already exists.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error.assign(errno, std::generic_category());
    return nullptr;
  }
  return std::shared_ptr<AsyncFileSink>(new AsyncFileSink(path, file));
}

AsyncFileSink::AsyncFileSink(std::filesystem::path path, std::FILE* file)
    : path_(path), queue_(std::make_shared<Queue>()) {
  queue_->path = std::move(path);
  queue_->file = file;
  // The writer holds the queue by its own shared pointer and not the sink, so it can outlive the
  // sink when the destructor detaches it.
  writer_ = std::thread([queue = queue_] { Run(queue); });
}

AsyncFileSink::~AsyncFileSink() {
  std::unique_lock lock(queue_->mutex);
  queue_->stop = true;
  queue_->wake.notify_one();
  // ended is set after the file is closed, so the join that follows has next to nothing left to
  // wait for.
  if (queue_->written.wait_for(lock, kFlushWait, [this] { return queue_->ended; })) {
    lock.unlock();
    writer_.join();
    return;
  }
  // The writer finishes and closes the file on its own once it can write again.
  std::fprintf(stderr, "Logging: the writer of %s is stuck; it is left to finish by itself\n", path_.c_str());
  lock.unlock();
  writer_.detach();
}

void AsyncFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  Queue& q = *queue_;
  std::unique_lock lock(q.mutex);
  // Tested before the append, so the buffer may pass the limit by the last line added.
  const auto has_room = [&q] { return q.pending.size() < kMaxPendingBytes; };
  // Once stuck, a line that finds no room is dropped at once; otherwise each one would wait
  // kRoomWait in turn.
  if (!has_room() && (q.stuck || !q.written.wait_for(lock, kRoomWait, has_room))) {
    if (!q.stuck) std::fprintf(stderr, "Logging: the writer of %s is stuck; dropping lines\n", path_.c_str());
    q.stuck = true;
    ++q.dropped_lines;
    return;
  }
  // The first line accepted after a stall is preceded by a note of how many are missing. The note
  // is not counted in queued_lines.
  if (q.dropped_lines != 0) {
    q.pending += fmt::format("[log] {} lines were dropped while the log file's writer was stuck\n", q.dropped_lines);
    q.dropped_lines = 0;
  }
  q.pending.append(line.data(), line.size());
  ++q.queued_lines;
  lock.unlock();
  q.wake.notify_one();
}

void AsyncFileSink::flush_() {
  // base_sink's mutex keeps sink_it_ out while we wait, so the target cannot move.
  Queue& q = *queue_;
  std::unique_lock lock(q.mutex);
  // Compares lines, not buffer size: the buffer is already empty while a batch is still being
  // written.
  const auto drained = [&q] { return q.written_lines == q.queued_lines; };
  if (drained() || q.stuck) return;
  if (!q.written.wait_for(lock, kFlushWait, drained)) {
    std::fprintf(stderr, "Logging: the writer of %s is stuck; its last lines may be missing\n", path_.c_str());
    q.stuck = true;
  }
}

void AsyncFileSink::Run(const std::shared_ptr<Queue>& queue) {
  Queue& q = *queue;
  std::string batch;
  std::unique_lock lock(q.mutex);
  for (;;) {
    q.wake.wait(lock, [&q] { return q.stop || !q.pending.empty(); });
    if (q.pending.empty()) break;  // stop requested and nothing left
    // The swap keeps the lock short and hands the emptied batch's memory back to the loggers for
    // reuse.
    batch.swap(q.pending);
    // Taken with the swap, so it covers just the lines in this batch. If 5 are queued here and 3
    // more arrive during the write, written_lines becomes 5 of 8 and a flush waits on.
    const uint64_t batch_end = q.queued_lines;
    lock.unlock();
    std::fwrite(batch.data(), 1, batch.size(), q.file);
    batch.clear();
    lock.lock();
    // Flush whenever the writer catches up: a crash then loses at most the lines in flight.
    if (q.pending.empty()) {
      lock.unlock();
      std::fflush(q.file);
      lock.lock();
    }
    // Set after the fflush above. Lines still pending keep this below queued_lines, so the two are
    // equal only when the last batch has been flushed.
    q.written_lines = batch_end;
    // The writer has moved again, so loggers may wait for room once more.
    q.stuck = false;
    q.written.notify_all();
  }
  lock.unlock();
  std::fclose(q.file);
  lock.lock();
  // Set after fclose, since the destructor takes it to mean that the file is finished.
  q.ended = true;
  q.written.notify_all();
}

}  // namespace orvix::log_detail
