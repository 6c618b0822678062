/*
 * Starts a child process with its output sent to a temporary file, polls until it ends or its time
 * is up, then turns the wait status and the file's text into a ProgramResult. With a file in place
 * of a pipe, a child that prints a lot does not stall while the parent is only waiting. If the
 * file or the process cannot be created, the caller gets the default result with status -1, signal
 * 0 and no output.
 */
#include "tests/ui/support/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orvix::test {

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, int timeout_seconds) {
  ProgramResult result;
  std::string output_pattern = (std::filesystem::temp_directory_path() / "orvix-run-XXXXXX").string();
  const int output_fd = mkstemp(output_pattern.data());
  if (output_fd < 0) return result;

  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  for (const std::string& entry : env) environment.push_back(entry);
  // Pointers are taken once the list is complete, since a growing vector may move its strings and
  // leave earlier pointers dangling.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one open file and so one write position, which lets their text interleave
  // instead of overwriting.
  posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(output_fd);
  if (spawned != 0) {
    unlink(output_pattern.c_str());
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      // The blocking wait reaps the killed child and refills wait_status, so a timeout normally
      // reports SIGKILL as the signal and status -1.
      waitpid(pid, &wait_status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  std::ifstream stream(output_pattern);
  std::ostringstream text;
  text << stream.rdbuf();
  result.output = text.str();
  unlink(output_pattern.c_str());
  return result;
}

}  // namespace orvix::test
