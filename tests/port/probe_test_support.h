// What the port's timing and probe tests share: a clock that moves only when told, and a capture
// of the log lines written while it lives.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "frame_timing.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"
#include "tests/support/guest_memory_fixture.h"

namespace tarn::test {

// Reads return now and then advance it by read_step; a sleep advances it by the time slept, a
// yield by yield_step. The CPU time is cpu, which only the test advances.
class FakeClock final : public TimingClock {
 public:
  explicit FakeClock(uint64_t start_ns = 1'000'000'000) : now(start_ns) {}

  uint64_t NowNs() override {
    ++reads;
    const uint64_t t = now;
    now += read_step;
    return t;
  }
  void SleepUs(uint64_t microseconds) override {
    sleeps.push_back(microseconds);
    now += microseconds * 1000;
  }
  void Yield() override {
    ++yields;
    now += yield_step;
  }
  uint64_t CpuNs() override { return cpu; }

  uint64_t now;
  uint64_t cpu = 0;
  uint64_t read_step = 0;
  uint64_t yield_step = 0;
  uint64_t reads = 0;
  uint64_t yields = 0;
  std::vector<uint64_t> sleeps;
};

// The messages logged on any category while the capture lives, without the line decoration.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { orvix::AddSink(sink_); }
  ~LogCapture() { orvix::RemoveSink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const { return sink_->Lines(); }
  // The lines that begin with prefix.
  std::vector<std::string> Lines(std::string_view prefix) const {
    std::vector<std::string> matching;
    for (std::string& line : sink_->Lines()) {
      if (std::string_view(line).starts_with(prefix)) matching.push_back(std::move(line));
    }
    return matching;
  }
  void Clear() { sink_->Clear(); }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> Lines() {
      std::lock_guard lock(mutex_);
      return lines_;
    }
    void Clear() {
      std::lock_guard lock(mutex_);
      lines_.clear();
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override { lines_.emplace_back(msg.payload.data(), msg.payload.size()); }
    void flush_() override {}

   private:
    std::vector<std::string> lines_;
  };

  std::shared_ptr<Sink> sink_;
};

// A fresh folder under the temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-port-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Guest memory with a committed arena and an uncommitted page right after it, a fake clock and a
// log capture.
class ProbeTest : public orvix::test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kArena = 0x40000000;
  static constexpr uint32_t kArenaSize = 0x10000;
  static constexpr uint32_t kUnmapped = kArena + kArenaSize;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, kArenaSize);
  }
  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  void Store32(uint32_t address, uint32_t value) { orvix::store_be<uint32_t>(memory().TranslateVirtual(address), value); }
  void StoreFloat(uint32_t address, float value) { orvix::store_be<float>(memory().TranslateVirtual(address), value); }
  uint32_t Load32(uint32_t address) { return orvix::load_be<uint32_t>(memory().TranslateVirtual(address)); }

  FakeClock clock;
  LogCapture log;
};

}  // namespace tarn::test
