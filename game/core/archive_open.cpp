/*
 * Opens the same archive twice, as a file handle for the streaming reader and as a descriptor for
 * the directory, and turns whatever is wrong into a text. StartupFileLoad makes the handle first,
 * then has OpenAndCheck open and examine the descriptor, and finally hands the resulting handle to
 * the reader. An empty problem text means success throughout; StartupFileCheck does the descriptor
 * half alone and shows no message.
 */
#include "game/core/archive_open.h"

#include <fmt/format.h>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/data_archive_reader.h"
#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/ui/message_box.h"

namespace tarn::core {

using namespace orvix::console;

namespace {

constexpr uint32_t kPathLengthLimit = 260;

// The name at a guest address, for messages; cut at the limit, or where guest memory ends.
std::string GuestPathText(uint32_t path) {
  std::string text;
  for (uint32_t i = 0; i < kPathLengthLimit; ++i) {
    // Tested before each byte is read, including for an address that wraps past the top of the
    // 32-bit range. If a later byte is unreadable, the text gathered so far is kept.
    if (path + i < path || !GuestReadable(path + i, 1)) {
      if (i == 0) text = fmt::format("(a name at {:08X}, outside guest memory)", path);
      break;
    }
    const char c = char(GuestRef<uint8_t>(path + i));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

void ReportArchiveProblem(uint32_t path, const std::string& problem) {
  const std::string message = fmt::format("The data archive \"{}\" cannot be used: {}. The game runs without its data.",
                                          GuestPathText(path), problem);
  ORVIX_LOG_ERROR(CoreLog(), "{}", message);
  orvix::ShowSimpleMessageBox(orvix::MessageBoxType::kWarning, message);
}

// Opens the descriptor into the directory (giving back the one an earlier open left there) and
// says what is wrong with the archive.
std::string OpenAndCheck(uint32_t directory, uint32_t path) {
  IdRegistry& d = GuestRef<IdRegistry>(directory);
  // -1 marks a directory without an open descriptor, so there is nothing to close.
  if (d.startup_descriptor != -1) GuestClose(d.startup_descriptor);
  d.startup_descriptor = GuestOpen(path, kStartupOpenFlags, kStartupOpenMode);
  return StartupFileProblem(directory);
}

}  // namespace

std::string StartupFileProblem(uint32_t directory) {
  const IdRegistry& d = GuestRef<IdRegistry>(directory);
  const int32_t descriptor = d.startup_descriptor;
  if (descriptor == -1) return "it cannot be opened for reading";
  const int32_t length = GuestFilelength(descriptor);
  if (length < 0) return "its length cannot be read (or it is 2 GiB or more)";
  // The cast is sound only because negative lengths have returned above.
  if (uint32_t(length) < kArchiveMinimumLength) {
    return fmt::format("it holds {} bytes, fewer than the {} of the smallest archive", length, kArchiveMinimumLength);
  }
  // GuestRead needs a guest address to fill, so the header lives in a guest stack frame for the
  // length of this call.
  bridge::GuestStackFrame frame;
  auto header = frame.Local<ArchiveHeader>();
  if (GuestSeek(descriptor, 0, kSeekSet) != 0 ||
      GuestRead(descriptor, header.address(), kArchiveHeaderSize) != int32_t(kArchiveHeaderSize)) {
    return "its header cannot be read";
  }
  return ArchiveLayoutProblem(ArchiveLayoutOf(*header), uint32_t(length));
}

uint8_t StartupFileCheck(uint32_t directory, uint32_t path) { return OpenAndCheck(directory, path).empty() ? 1 : 0; }

uint8_t StartupFileLoad(uint32_t, uint32_t path, uint32_t) {
  const uint32_t directory = *g_object_directory;
  if (directory == 0) {
    ReportArchiveProblem(path, "the object directory could not be created");
    return 0;
  }
  IdRegistry& d = GuestRef<IdRegistry>(directory);
  const uint32_t handle =
      GuestCreateFile(path, kGenericRead, kFileShareRead, 0, kOpenExisting, kStartupCreateFlags, 0);
  d.file_handle = handle;
  if (handle == kInvalidHandleValue) {
    // Fetched at once, before another system call can replace the error code.
    const uint32_t error = GuestGetLastError();
    ReportArchiveProblem(path, error == kErrorFileNotFound || error == kErrorPathNotFound
                                   ? std::string("it cannot be opened: there is no such file in the game folder")
                                   : fmt::format("it cannot be opened (system error {})", error));
    return 0;
  }
  const std::string problem = OpenAndCheck(directory, path);
  const bool ok = problem.empty();
  if (!ok) {
    ReportArchiveProblem(path, problem);
    GuestCloseHandle(handle);
    // The reader receives this field below, so after a failed check it gets the invalid handle and
    // not the closed one.
    d.file_handle = kInvalidHandleValue;
  }
  const uint32_t reader = *g_archive_reader;
  if (reader != 0) {
    GuestRef<ArchiveReader>(reader).file_handle = d.file_handle;
    // The index stays in the directory, so loading again does not register the callback a second
    // time.
    if (d.callback_index == -1) {
      d.callback_index = ArchiveCallbackRegister(reader, TARN_GUEST_ADDRESS(RegistryBlockDelivered));
    }
  }
  return ok ? 1 : 0;
}

}  // namespace tarn::core
