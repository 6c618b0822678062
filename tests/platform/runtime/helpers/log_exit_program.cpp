// Logs into the file named by its first argument and ends as its second says: "return" from main,
// "exit" or "quick_exit". The last line it logs is "the last line".
#include <cstdlib>
#include <string_view>

#include "orvix/log.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  orvix::LogConfig config;
  config.log_file = argv[1];
  if (!orvix::InitLogging(config)) return 3;
  const orvix::LogCategoryId id = orvix::RegisterLogCategory("exit_program");
  // Enough lines that the writer is still behind when the program ends.
  for (int i = 0; i < 20000; ++i) ORVIX_LOG_INFO(id, "line {}", i);
  ORVIX_LOG_INFO(id, "the last line");
  const std::string_view how = argv[2];
  if (how == "exit") std::exit(0);
  if (how == "quick_exit") std::quick_exit(0);
  return 0;
}
