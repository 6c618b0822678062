// The CPU time of a frame of the campaign program on the sample title's world, split into the game's
// code (the guest threads) and the GPU stand-in (the plug-in's command processor and the Metal
// stand-in's threads): the program runs headless as `make run` runs it, and each thread's CPU time
// is read from /proc over one window of its frame summary, whose line gives the frames presented.
// Goal: the frame's CPU time as the summary gives it (the whole process's, frame by frame), a median
// of 8 ms and a 99th percentile of 12 ms.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ratio.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kMedianGoalMs = 8.0;
constexpr double kP99GoalMs = 12.0;
// The program is stopped when the second summary has not come by then.
constexpr auto kRunLimit = std::chrono::seconds(60);
constexpr auto kExitLimit = std::chrono::seconds(10);

enum class Side { kGame, kGpuStandIn, kOther };

// Guest threads are the game's; the plug-in's threads and the Metal stand-in's are the GPU's.
Side SideOf(const std::string& name) {
  if (name.ends_with("XThread")) return Side::kGame;
  if (name.starts_with("GPU ") || name.starts_with("Metal ")) return Side::kGpuStandIn;
  return Side::kOther;
}

// Each live thread's CPU time in clock ticks, by thread id, with its name.
struct ThreadTime {
  std::string name;
  uint64_t ticks = 0;
};
std::map<int, ThreadTime> ThreadTimes(pid_t pid) {
  std::map<int, ThreadTime> times;
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::ifstream stat(task.path() / "stat");
    std::string name, line;
    if (!std::getline(comm, name) || !std::getline(stat, line)) continue;  // ended meanwhile
    // The fields after the name's closing parenthesis: state is field 3, utime 14, stime 15.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
      if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    times[std::stoi(task.path().filename().string())] = {name, utime + stime};
  }
  return times;
}

// Reads the program's output a line at a time.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // False at the end of the output.
  bool Next(std::string* line) {
    for (;;) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        *line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof(chunk));
      if (n <= 0) return false;
      buffer_.append(chunk, size_t(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kExitLimit;
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int Run() {
  // The build folder's: the bench is in bench/, the program in bin/, the game folder in sample-support/.
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  const std::string program = (build / "bin" / "tarnbrumo").string();
  const std::string folder = (build / "sample-support" / "Disc 7A4E21C6").string();
  if (!fs::exists(program) || !fs::exists(folder)) {
    std::fprintf(stderr, "sample world frame bench: %s or %s is missing; build tarnbrumo and the sample game folder\n",
                 program.c_str(), folder.c_str());
    return 1;
  }
  int out[2];
  if (pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.emplace_back("CI=1");  // headless, as make run
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string root = "--game_data_root=" + folder;
  char* argv[] = {const_cast<char*>(program.c_str()), root.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    std::fprintf(stderr, "sample world frame bench: cannot start %s\n", program.c_str());
    return 1;
  }
  // A watchdog: the program is stopped at the limit whatever it prints.
  std::atomic<bool> done{false};
  std::thread watchdog([pid, &done, start = std::chrono::steady_clock::now()] {
    while (!done.load()) {
      if (std::chrono::steady_clock::now() - start > kRunLimit) {
        kill(pid, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  LineReader reader(out[0]);
  std::string line;
  std::map<int, ThreadTime> first, second;
  unsigned long frames = 0;
  double cpu_median_ms = -1, cpu_p99_ms = -1;
  int summaries = 0;
  while (summaries < 2 && reader.Next(&line)) {
    const size_t at = line.find("TARN frames:");
    if (at == std::string::npos) continue;
    (summaries == 0 ? first : second) = ThreadTimes(pid);
    if (++summaries == 2) {
      const size_t over = line.find(" over ", at);
      if (over != std::string::npos) frames = std::strtoul(line.c_str() + over + 6, nullptr, 10);
      const size_t cpu = line.find("CPU time:", at);
      if (cpu == std::string::npos || std::sscanf(line.c_str() + cpu, "CPU time: median %lf ms, 99%% %lf ms",
                                                  &cpu_median_ms, &cpu_p99_ms) != 2) {
        cpu_median_ms = cpu_p99_ms = -1;
      }
      std::printf("%s\n", line.c_str() + at);
    }
  }
  Stop(pid);
  done = true;
  watchdog.join();
  close(out[0]);
  if (summaries < 2 || frames == 0) {
    std::fprintf(stderr, "sample world frame bench: the program gave %d frame summaries, not 2\n", summaries);
    return 1;
  }
  if (cpu_median_ms < 0) {
    std::fprintf(stderr, "sample world frame bench: the frame summary gives no frame CPU time\n");
    return 1;
  }
  double ticks[3] = {};
  for (const auto& [tid, t] : second) {
    const auto before = first.find(tid);
    const uint64_t start = before != first.end() ? before->second.ticks : 0;
    ticks[int(SideOf(t.name))] += double(t.ticks - std::min(start, t.ticks));
  }
  const double ms_per_tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
  const double game = ticks[int(Side::kGame)] * ms_per_tick / double(frames);
  const double gpu = ticks[int(Side::kGpuStandIn)] * ms_per_tick / double(frames);
  const double other = ticks[int(Side::kOther)] * ms_per_tick / double(frames);
  std::printf("sample world frame over %lu frames: game code %.2f ms, GPU stand-in %.2f ms, the rest (window, "
              "sound, logs) %.2f ms of CPU time a frame\n",
              frames, game, gpu, other);
  orvix::bench::ReportGoal("sample world frame: CPU time a frame, median (ms)", cpu_median_ms,
                           orvix::bench::Goal::kAtMost, kMedianGoalMs);
  orvix::bench::ReportGoal("sample world frame: CPU time a frame, 99th percentile (ms)", cpu_p99_ms,
                           orvix::bench::Goal::kAtMost, kP99GoalMs);
  return 0;
}

}  // namespace

int main() { return Run(); }
