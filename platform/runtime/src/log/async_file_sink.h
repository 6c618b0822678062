// A log file written on a background thread, so that the threads that log never wait for the disk.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace orvix::log_detail {

class AsyncFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Creates the file's folder and truncates the file; null with error set on failure.
  static std::shared_ptr<AsyncFileSink> Open(const std::filesystem::path& path, std::error_code& error);
  ~AsyncFileSink() override;

  const std::filesystem::path& path() const { return path_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  // Returns once every line handed over so far is in the file and the file is flushed.
  void flush_() override;

 private:
  // What the writer thread shares with the sink. The thread holds it too, so that a sink destroyed
  // while its writer is stuck can let the thread go instead of waiting for it.
  struct Queue {
    std::filesystem::path path;
    std::FILE* file;
    std::mutex mutex;
    std::condition_variable wake;     // lines pending or stop requested
    std::condition_variable written;  // the writer finished a batch, or ended
    std::string pending;              // formatted lines not yet taken by the writer
    uint64_t queued_lines = 0;
    uint64_t written_lines = 0;  // equal to queued_lines only once they are flushed
    uint64_t dropped_lines = 0;  // not yet reported in the file
    bool stuck = false;          // a wait ran out; cleared when the writer finishes a batch
    bool stop = false;
    bool ended = false;  // the writer wrote everything, closed the file and returns
  };

  AsyncFileSink(std::filesystem::path path, std::FILE* file);
  static void Run(const std::shared_ptr<Queue>& queue);

  // A writer that falls this far behind makes the loggers wait instead of growing without bound.
  static constexpr size_t kMaxPendingBytes = 16u << 20;
  // How long a logger waits for room, and a flush or the sink's end for the writer, before taking
  // the writer for stuck (a hung disk or a full pipe). While it is stuck, lines that find no room
  // are dropped and counted, and flushes return at once; the count is written once the writer
  // moves again.
  static constexpr std::chrono::milliseconds kRoomWait{1000};
  static constexpr std::chrono::milliseconds kFlushWait{5000};

  std::filesystem::path path_;
  std::shared_ptr<Queue> queue_;
  std::thread writer_;
};

}  // namespace orvix::log_detail
