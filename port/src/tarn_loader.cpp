/*
 * Passes control and launch data from one of the disc's programs to the next, each a host process
 * of its own. On the way out, HandOff takes the request from the XAM module, and
 * StartRequestedProgram picks the host program, adapts the arguments, writes the launch data to a
 * temporary file and starts the process. On the way in, RestoreLaunchData reads the file named by
 * tarn_launch_data and gives its contents to the new process's XAM module. Writer and reader share
 * one layout: four bytes of flags, one has-data byte, then the data. Programs that hand off to
 * each other must agree on it.
 */
#include "tarn_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "orvix/cvar.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/xam.h"
#include "orvix/log.h"
#include "tarn_process.h"

namespace {

ORVIX_FLAG(std::string, tarn_launch_data, "", "TARN",
           "Launch data handed over by the program that started this one (a file, deleted after reading)",
           orvix::cvar::kLifecycleLive);
ORVIX_FLAG(std::string, tarn_frontend_exe, "", "TARN",
           "The front end's program (default.xex's translation); empty = tarn.exe in port/out/build/<preset> next to "
           "this build",
           orvix::cvar::kLifecycleLive);
ORVIX_FLAG(std::string, tarn_mp_exe, "", "TARN",
           "The KV7 program (kv7xenon_release.exe's translation: Instant Action, co-op, multiplayer); empty = "
           "tarnmp.exe in port-mp/out/build/<preset>",
           orvix::cvar::kLifecycleLive);
ORVIX_FLAG(std::string, tarn_campaign_exe, "", "TARN",
           "The campaign's program (brumo_final_xenon.exe's translation); empty = tarnbrumo.exe in "
           "port-brumo/out/build/<preset>",
           orvix::cvar::kLifecycleLive);

// Maps one disc executable to its host program. disc_executable must be lower case, because
// ProgramFor compares it exactly with the name that DiscExecutableName lowered. setting points to
// the flag itself, so its value is read at each lookup.
struct ProgramRow {
  std::string_view disc_executable;
  const orvix::cvar::Flag<std::string>* setting;
  std::string_view build_folder;
  std::string_view host_executable;
};

const ProgramRow kPrograms[] = {
    {"default.xex", &tarn_frontend_exe, "port", "tarn"},
    {"kv7xenon_release.exe", &tarn_mp_exe, "port-mp", "tarnmp"},
    {"brumo_final_xenon.exe", &tarn_campaign_exe, "port-brumo", "tarnbrumo"},
};

// Must match a row of kPrograms, or the fallback in StartRequestedProgram finds no program.
constexpr std::string_view kFrontEnd = "default.xex";
// The launch-data file's name: the prefix, the random part that mkostemps fills in, the suffix.
constexpr std::string_view kLaunchFilePrefix = "tarn360-launch-";
// mkostemps replaces these six characters in place. Their count also fixes the length that
// IsLaunchFileName accepts: 15 + 6 + 4 = 25 characters.
constexpr std::string_view kLaunchFileRandom = "XXXXXX";
constexpr std::string_view kLaunchFileSuffix = ".bin";
constexpr mode_t kLaunchFileMode = S_IRUSR | S_IWUSR;  // what mkostemps creates
constexpr size_t kFlagsBytes = sizeof(uint32_t);
constexpr size_t kHeaderBytes = kFlagsBytes + 1;

// Set by the first HandOff and not cleared again.
std::atomic<bool> hand_off_guard{false};

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}

// The last component of a console path ("game:\Name.xex"), in lower case.
std::string DiscExecutableName(std::string_view launch_path) {
  // The colon counts as a separator too, so "game:Name.xex" gives "name.xex". A path without
  // separators is taken whole.
  const size_t cut = launch_path.find_last_of("/\\:");
  std::string name(cut == std::string_view::npos ? launch_path : launch_path.substr(cut + 1));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return name;
}

std::string LocalTimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Six digits and the closing 0 take 7 bytes: 14:05:09 becomes "140509".
  char text[8];
  std::strftime(text, sizeof(text), "%H%M%S", &local);
  return text;
}

// The log file's name for the next program: the first program's stem, '~', the next program's
// stem and the time, so that a chain of programs keeps one log per run.
std::string RenamedLogFile(const std::string& value, std::string_view program_stem, std::string_view time_of_day) {
  std::filesystem::path path(value);
  std::string stem = path.stem().string();
  // Cutting at the first '~' drops the previous program's part, so names do not grow along a
  // chain. "run.log" becomes "run~tarnmp-140509.log", and a later hand-off to tarn makes that
  // "run~tarn-141000.log". The folder and extension stay.
  if (const size_t tilde = stem.find('~'); tilde != std::string::npos) stem.resize(tilde);
  const std::string name = stem + "~" + std::string(program_stem) + "-" + std::string(time_of_day) +
                           path.extension().string();
  return path.replace_filename(name).string();
}

bool IsLaunchFileName(std::string_view name) {
  if (name.size() != kLaunchFilePrefix.size() + kLaunchFileRandom.size() + kLaunchFileSuffix.size() ||
      !name.starts_with(kLaunchFilePrefix) || !name.ends_with(kLaunchFileSuffix)) {
    return false;
  }
  for (char c : name.substr(kLaunchFilePrefix.size(), kLaunchFileRandom.size())) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) return false;
  }
  return true;
}

// Continues after partial writes and interrupted calls. A write that returns 0 counts as a
// failure, so the loop cannot spin; size 0 succeeds without touching bytes, which suits empty
// launch data.
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= size_t(written);
  }
  return true;
}

}  // namespace

namespace tarn::loader {

// Tries the row's setting, then a program beside this one, then the build tree. Only the sibling
// is tested for existence, so callers must check the result; an unknown name gives an empty path.
std::filesystem::path ProgramFor(std::string_view disc_executable) {
  for (const ProgramRow& row : kPrograms) {
    if (row.disc_executable != disc_executable) continue;
    if (const std::string setting = row.setting->get(); !setting.empty()) return setting;
    const std::filesystem::path folder = process::OwnExecutable().parent_path();
    const std::filesystem::path sibling = folder / row.host_executable;
    if (Exists(sibling)) return sibling;
    // The build tree: <root>/<build folder>/out/build/<preset>/<program>, this program being at
    // <root>/port-brumo/out/build/<preset>/.
    const std::filesystem::path root = folder.parent_path().parent_path().parent_path().parent_path();
    // Reuses this build's preset name: from R/port-brumo/out/build/release, four parents lead to
    // R, and the KV7 program is R/port-mp/out/build/release/tarnmp.
    return root / row.build_folder / "out" / "build" / folder.filename() / row.host_executable;
  }
  return {};
}

std::vector<std::string> HandOffArguments(const std::vector<std::string>& own_arguments,
                                          std::string_view program_stem, std::string_view time_of_day) {
  // This run's own launch data must not reach the next program; StartRequestedProgram appends a
  // new file when there is one.
  std::vector<std::string> arguments = process::WithoutFlags(own_arguments, {"tarn_launch_data"});
  // The bound leaves out a flag in last place, which has no value to rename. The extra step skips
  // the value, so that it is not itself examined as a flag.
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--log_file" || arguments[i] == "--tarn_frame_log") {
      arguments[i + 1] = RenamedLogFile(arguments[i + 1], program_stem, time_of_day);
      ++i;
    }
  }
  return arguments;
}

std::optional<std::filesystem::path> WriteLaunchDataFile(const LaunchDataFile& launch) {
  if (launch.data.size() > kLaunchDataLimit) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: {} bytes of launch data, more than the {} a program takes",
                    launch.data.size(), kLaunchDataLimit);
    return std::nullopt;
  }
  std::error_code error;
  const std::string pattern =
      std::string(kLaunchFilePrefix) + std::string(kLaunchFileRandom) + std::string(kLaunchFileSuffix);
  std::string name = (std::filesystem::temp_directory_path(error) / pattern).string();
  // A fresh name, created exclusively (never through a link) and readable by this user only.
  const int fd = mkostemps(name.data(), int(kLaunchFileSuffix.size()), O_CLOEXEC);
  if (fd < 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: couldn't create a launch data file in {} ({})",
                    std::filesystem::path(name).parent_path().string(), std::strerror(errno));
    return std::nullopt;
  }
  uint8_t header[kHeaderBytes];
  // The flags go out in host byte order, which ReadLaunchDataFile relies on when it copies them
  // straight back.
  std::memcpy(header, &launch.flags, kFlagsBytes);
  header[kFlagsBytes] = launch.has_data ? 1 : 0;
  bool written = WriteAll(fd, header, sizeof(header)) && WriteAll(fd, launch.data.data(), launch.data.size());
  // Saved before close, which may change errno.
  const int write_errno = errno;
  // close comes first in the condition, so the descriptor is released even when a write failed; a
  // failing close makes the file count as unwritten.
  written = close(fd) == 0 && written;
  if (!written) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: couldn't write the launch data file {} ({})", name,
                    std::strerror(write_errno));
    unlink(name.c_str());
    return std::nullopt;
  }
  return std::filesystem::path(name);
}

std::optional<LaunchDataFile> ReadLaunchDataFile(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a path whose last component is a symbolic link. The checks below use the
  // open descriptor, so they concern the same file that is then read.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) close(fd);
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: launch data file {} not readable", path.string());
    return std::nullopt;
  }
  // One byte past the limit tells a file that is too large, even one that grows while read.
  std::vector<uint8_t> bytes(kHeaderBytes + kLaunchDataLimit + 1);
  size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += size_t(got);
  }
  close(fd);
  if (size > kHeaderBytes + kLaunchDataLimit) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: launch data file {} holds more than the {} bytes of any launch data",
                    path.string(), kHeaderBytes + kLaunchDataLimit);
    return std::nullopt;
  }
  LaunchDataFile launch;
  // A file shorter than the header is accepted, and fields it does not reach keep their initial
  // values. In a file of 9 bytes, 0 to 3 are the flags, 4 is the has-data byte and 5 to 8 are the
  // data.
  std::memcpy(&launch.flags, bytes.data(), std::min(size, kFlagsBytes));
  if (size > kFlagsBytes) launch.has_data = bytes[kFlagsBytes] != 0;
  if (size > kHeaderBytes) launch.data.assign(bytes.begin() + kHeaderBytes, bytes.begin() + std::ptrdiff_t(size));
  return launch;
}

bool IsOwnLaunchDataFile(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path temporary_folder = std::filesystem::temp_directory_path(error);
  // equivalent compares the folders themselves rather than their spelling, so a temporary folder
  // reached by another path still matches.
  if (!IsLaunchFileName(path.filename().string()) || error ||
      !std::filesystem::equivalent(path.parent_path(), temporary_folder, error)) {
    return false;
  }
  struct stat status {};
  // lstat looks at the entry itself, so a link with a fitting name fails the regular-file test.
  // The mode must be exactly what mkostemps gives, with no special bits.
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & 07777) == kLaunchFileMode;
}

// TarnApp calls this just before the module is launched. The file is read before it may be
// deleted, and a file that could not be read stays where it is.
void RestoreLaunchData() {
  const std::string path = tarn_launch_data.get();
  if (path.empty()) return;
  std::optional<LaunchDataFile> launch = ReadLaunchDataFile(path);
  if (!launch) return;
  // The setting may name any file: only one that a hand-off wrote is this program's to delete.
  if (IsOwnLaunchDataFile(path)) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  } else {
    ORVIX_LOG_WARN(orvix::log::core(), "TARN: launch data file {} was not written by a hand-off; it is kept", path);
  }
  orvix::kernel::KernelState* kernel_state = orvix::system::kernel_state();
  orvix::kernel::object_ref<orvix::kernel::KernelModule> module =
      kernel_state ? kernel_state->GetKernelModule(orvix::kernel::XamModule::kName)
                   : orvix::kernel::object_ref<orvix::kernel::KernelModule>();
  auto* xam = dynamic_cast<orvix::kernel::XamModule*>(module.get());
  // The cast of a null module is null as well, so this covers a missing kernel state, a missing
  // module and one of another type.
  if (!xam) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: no XAM module to take the launch data");
    return;
  }
  // Taken before the data is moved out, for the log line below.
  const size_t bytes = launch->data.size();
  xam->set_launch_flags(launch->flags);
  xam->SetLaunchData(launch->has_data, std::move(launch->data));
  ORVIX_LOG_INFO(orvix::log::core(), "TARN: launch data restored ({} bytes, flags {:#x})", bytes, launch->flags);
}

bool StartRequestedProgram(const orvix::kernel::XamModule& xam) {
  const std::string launch_path = xam.launch_path();
  if (launch_path.empty()) return false;
  // A request for "game:\KV7Xenon_Release.exe" looks up "kv7xenon_release.exe" and finds tarnmp.
  // If that program does not exist, the front end starts instead and still receives the launch
  // data.
  std::filesystem::path program = ProgramFor(DiscExecutableName(launch_path));
  if (!Exists(program)) {
    ORVIX_LOG_WARN(orvix::log::core(), "TARN: {} requested; {} is not built, returning to the front end", launch_path,
                   program.empty() ? std::string("no program") : program.string());
    program = ProgramFor(kFrontEnd);
    if (!Exists(program)) {
      ORVIX_LOG_ERROR(orvix::log::core(), "TARN: the front end {} is not built either", program.string());
      return false;
    }
  }
  std::vector<std::string> arguments =
      HandOffArguments(process::OwnArguments(), program.stem().string(), LocalTimeOfDay());
  LaunchDataFile launch{xam.launch_flags(), xam.has_launch_data(), xam.launch_data()};
  std::optional<std::filesystem::path> file;
  // Flags without data also need the file, as the next program has no other source for them. If
  // writing fails, the program starts without launch data.
  if (launch.has_data || launch.flags != 0) {
    file = WriteLaunchDataFile(launch);
    if (file) {
      arguments.push_back("--tarn_launch_data");
      arguments.push_back(file->string());
    }
  }
  ORVIX_LOG_INFO(orvix::log::core(), "TARN: {} requested ({} bytes of launch data): starting {}", launch_path,
                 launch.data.size(), program.string());
  std::error_code error;
  // After a successful start the file is left for the new process, which deletes it in
  // RestoreLaunchData.
  if (process::StartAfterThis(program, std::move(arguments), std::filesystem::current_path(error))) return true;
  // Nobody will read it.
  if (file) std::filesystem::remove(*file, error);
  return false;
}

// Only the first call acts; exchange returns the old value, so a concurrent or later call leaves
// at once, even if the first start failed. TarnApp calls it when the title's main thread ended by
// itself, then exits whether or not a program was started.
void HandOff() {
  if (hand_off_guard.exchange(true)) return;
  orvix::kernel::KernelState* kernel_state = orvix::system::kernel_state();
  if (!kernel_state) return;
  orvix::kernel::object_ref<orvix::kernel::KernelModule> module =
      kernel_state->GetKernelModule(orvix::kernel::XamModule::kName);
  if (auto* xam = dynamic_cast<orvix::kernel::XamModule*>(module.get())) StartRequestedProgram(*xam);
}

}  // namespace tarn::loader
