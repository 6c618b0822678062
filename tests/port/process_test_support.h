// What the process-control and hand-off tests share: the record that the helper program writes
// when a test starts it.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test {

struct HelperRecord {
  std::vector<int> descriptors;
  std::string working_directory;
  std::vector<std::string> arguments;
};

// Sets the helper's mode and record file for the programs this process starts while it lives.
class HelperEnvironment {
 public:
  HelperEnvironment(const std::filesystem::path& record, const std::string& mode = "record") : record_(record) {
    setenv("TARN_HELPER_RECORD", record.c_str(), 1);
    setenv("TARN_HELPER_MODE", mode.c_str(), 1);
  }
  ~HelperEnvironment() {
    unsetenv("TARN_HELPER_RECORD");
    unsetenv("TARN_HELPER_MODE");
  }
  HelperEnvironment(const HelperEnvironment&) = delete;
  HelperEnvironment& operator=(const HelperEnvironment&) = delete;

  // The helper's record, once it has written it; nothing after 20 s.
  std::optional<HelperRecord> Wait() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (!std::filesystem::exists(record_, error)) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    HelperRecord record;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("fd ", 0) == 0) record.descriptors.push_back(std::stoi(line.substr(3)));
      if (line.rfind("cwd ", 0) == 0) record.working_directory = line.substr(4);
      if (line.rfind("arg ", 0) == 0) record.arguments.push_back(line.substr(4));
    }
    return record;
  }

 private:
  std::filesystem::path record_;
};

}  // namespace tarn::test
