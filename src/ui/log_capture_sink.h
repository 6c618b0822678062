// The shell's capture of the log: a ring of the latest 2048 messages, attached to every logger, that
// the log console reads.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "orvix/ui/console_dialog.h"

namespace orvix {

class LogCaptureSink final : public spdlog::sinks::base_sink<std::mutex>, public ui::LogLineSource {
 public:
  static constexpr size_t kCapacity = 2048;
  static constexpr uint64_t kIndexMask = kCapacity - 1;

  struct Entry {
    int32_t level = spdlog::level::info;
    std::string message;  // the text without decoration
    std::string line;     // as the loggers' pattern formats it, without trailing CR and LF
  };

  // Index of the next record to write, 0 to 2047.
  uint64_t head() const;
  // Records in use, at most kCapacity.
  uint64_t count() const;
  // Messages received since creation.
  uint64_t total() const override;
  Entry entry(size_t index) const;
  void ForEachLine(const std::function<void(int level, std::string_view line)>& f) const override;

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override;
  void flush_() override {}

 private:
  mutable std::mutex ring_mutex_;
  std::array<Entry, kCapacity> entries_;
  uint64_t head_ = 0;
  uint64_t count_ = 0;
  uint64_t total_ = 0;
};

}  // namespace orvix
