// Prepares a game folder from a disc image or checks an extracted one, as the launcher does.
//   prepare_disc_image [--support <folder>] <image or folder>
// The prepared folder's path goes to standard output, progress to standard error; an interrupt or
// a termination request cancels the extraction, which then leaves nothing behind.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stop_token>
#include <string_view>
#include <thread>

#include "launcher/disc_media.h"

namespace {

int Usage(const char* message) {
  std::fprintf(stderr, "prepare_disc_image: %s\n", message);
  std::fprintf(stderr, "usage: prepare_disc_image [--support <folder>] <image or folder>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path support = DiscMedia::support();
  std::filesystem::path source;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--support" && i + 1 < argc) {
      support = argv[++i];
    } else if (!argument.starts_with("--") && source.empty()) {
      source = argument;
    } else {
      return Usage("unknown argument");
    }
  }
  if (source.empty()) return Usage("no image or folder given");

  // The signals are taken by one thread that turns them into a stop request.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::stop_source cancel;
  std::jthread watcher([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    cancel.request_stop();
  });

  int status = 0;
  int shown = -1;
  try {
    const std::filesystem::path prepared = DiscMedia::prepare(
        source, support,
        [&](double fraction) {
          const int percent = static_cast<int>(fraction * 100);
          if (percent == shown) return;
          shown = percent;
          std::fprintf(stderr, "\rextracting: %3d %%", percent);
          std::fflush(stderr);
        },
        cancel.get_token());
    if (shown >= 0) std::fputc('\n', stderr);
    std::printf("%s\n", prepared.c_str());
  } catch (const std::exception& error) {
    if (shown >= 0) std::fputc('\n', stderr);
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  // Wake the watcher if no signal came, so that it can be joined.
  if (!cancel.stop_requested()) pthread_kill(watcher.native_handle(), SIGTERM);
  return status;
}
