// Collects the lines logged while it lives, with every category's level opened to trace.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <vector>

#include "orvix/log.h"

namespace orvix::test {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1024)) {
    sink_->set_pattern("%l %! %v");
    AddSink(sink_);
  }
  ~LogCapture() { RemoveSink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines as "<level> <function> <message>".
  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  void clear() { lines_seen_ = sink_->last_formatted().size(); }
  std::vector<std::string> new_lines() const {
    auto all = sink_->last_formatted();
    return {all.begin() + std::min(lines_seen_, all.size()), all.end()};
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  size_t lines_seen_ = 0;
};

}  // namespace orvix::test
