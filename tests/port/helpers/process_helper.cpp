// The program that the process-control tests start. TARN_HELPER_MODE picks what it does:
//   record (default): writes its descriptors 0 to 63 that are open, its working directory and its
//     arguments to the file TARN_HELPER_RECORD, through a rename so that a reader never sees half;
//   sleep:<ms>: sleeps that long and exits.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  // Before anything opens a descriptor of its own.
  std::vector<int> open_descriptors;
  for (int fd = 0; fd < 64; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) open_descriptors.push_back(fd);
  }
  const char* mode_text = std::getenv("TARN_HELPER_MODE");
  const std::string mode = mode_text ? mode_text : "record";
  if (mode.rfind("sleep:", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(mode.c_str() + 6)));
    return 0;
  }
  const char* record = std::getenv("TARN_HELPER_RECORD");
  if (!record) return 2;
  const std::string partial = std::string(record) + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    for (int fd : open_descriptors) out << "fd " << fd << '\n';
    std::error_code error;
    out << "cwd " << std::filesystem::current_path(error).string() << '\n';
    for (int i = 1; i < argc; ++i) out << "arg " << argv[i] << '\n';
  }
  return std::rename(partial.c_str(), record) == 0 ? 0 : 3;
}
