// Collects the lines logged while it lives; the loggers' own levels still filter what reaches it.
// Lines that a fault can repeat count from 0 again with each capture, so that its first line is seen.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/log.h"

namespace orvix::test {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1024)) {
    AddSink(sink_);
    sink_->set_pattern("%l %! %v");
    RepeatedLine::RestartAll();
  }
  ~LogCapture() { RemoveSink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines as "<level> <function> <message>".
  std::vector<std::string> lines() const {
    std::vector<std::string> lines = sink_->last_formatted();
    for (std::string& line : lines) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return lines;
  }
  // Lines that contain the text.
  size_t Count(std::string_view text) const {
    size_t count = 0;
    for (const std::string& line : lines()) count += line.find(text) != std::string::npos;
    return count;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Logs only errors while it lives: for tests whose every round logs a warning on purpose.
class QuietLogging {
 public:
  QuietLogging() {
    RegisterLogLevelCallback();
    cvar::SetFlagByName("log_level", "error");
  }
  ~QuietLogging() { cvar::SetFlagByName("log_level", "info"); }
  QuietLogging(const QuietLogging&) = delete;
  QuietLogging& operator=(const QuietLogging&) = delete;
};

}  // namespace orvix::test
