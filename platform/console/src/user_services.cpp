/*
 * Answers the guest's calls about users: sign-in, names, privileges, achievements, profile
 * settings and system dialogs. One UserService holds the state, and its mutex guards it. Guest
 * routines check their guest addresses, look up the user under the mutex and then write the
 * result. Dialogs differ: the call returns as pending, and a host thread later stores a scripted
 * answer and completes the guest's overlapped record. Settings live in host files, one for each
 * user and setting. The ForTesting functions script the answers and read back what was recorded.
 */
#include "orvix/console/user_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "console_log.h"
#include "content_storage.h"
#include "orvix/console/content.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/guest_range.h"
#include "orvix/memory/memory.h"
#include "orvix/memory/teardown_callbacks.h"
#include "orvix/runtime/runtime.h"

namespace orvix::console {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMaxAchievementItems = 64;
constexpr uint32_t kMaxProfileSettings = 32;
constexpr uint32_t kMaxPropertyBytes = 1000;
constexpr uint32_t kMaxButtons = 3;
// Also bounds the walk through guest memory when a text has no terminator.
constexpr uint32_t kDialogTextBound = 1024;  // units read of a dialog's texts
constexpr uint32_t kDefaultDialogTimeoutMs = 30000;
constexpr uint64_t kXuidBase = 0x0009000000000001;
const std::vector<uint32_t> kDefaultAchievements = {1, 2, 3, 4, 5, 6, 7, 8};

memory::Memory* ActiveMemory() { return memory::Memory::active(); }

// Address 0 is refused here before the range is asked about, so a null guest pointer counts as not
// writable. Readable does the same.
bool Writable(memory::Memory& memory, uint32_t address, uint64_t size) {
  return address != 0 && GuestRangeOk(memory, address, size, memory::kProtectReadWrite);
}
bool Readable(memory::Memory& memory, uint32_t address, uint64_t size) {
  return address != 0 && GuestRangeOk(memory, address, size, memory::kProtectRead);
}
// Neither this nor ReadWord checks the address; callers have done so through Writable or Readable.
// The be<> type converts between guest and host byte order.
void WriteWord(memory::Memory& memory, uint32_t address, uint32_t value) { *memory.At<be<uint32_t>>(address) = value; }
uint32_t ReadWord(memory::Memory& memory, uint32_t address) { return *memory.At<be<uint32_t>>(address); }

// The wide (big-endian) text at address, read up to its terminator or kDialogTextBound units;
// nothing when it leaves guest memory first.
std::optional<std::u16string> ReadWide(memory::Memory& memory, uint32_t address) {
  std::u16string text;
  for (uint32_t i = 0; i < kDialogTextBound; ++i) {
    // Worked out in 64 bits so that a text near the top of the address space is seen to pass the
    // end and does not wrap to address 0.
    const uint64_t at = uint64_t(address) + 2 * i;
    // Checked unit by unit, so a text that ends just before unreadable memory is still accepted. A
    // null address fails on the first unit and gives nothing.
    if (at + 2 > kGuestAddressSpace || !Readable(memory, uint32_t(at), 2)) return std::nullopt;
    const uint16_t unit = *memory.At<be<uint16_t>>(uint32_t(at));
    if (unit == 0) break;
    text.push_back(char16_t(unit));
  }
  return text;
}

// The privileges are kept as a list of denials, so one that was never mentioned counts as granted.
struct UserSlot {
  uint32_t state = kSigninNone;
  std::string name;
  std::set<uint32_t> denied;
  std::set<uint32_t> unlocked;
};

// A dialog's effect when it closes accepted: writes its result into guest memory (checked again,
// it lands later than it was asked for).
using DialogResult = std::function<void(memory::Memory&, const DialogAnswer&)>;

// Holds the user state and runs at most one dialog at a time. Open, EndDialogOf and Reset take the
// mutex themselves and must be called without it, since it is not recursive. The other methods do
// not lock, so their callers hold mutex() around them and for as long as they use a returned
// pointer or reference.
class UserService {
 public:
  static UserService& Get() {
    // Never destroyed: guest threads may call in while the process exits.
    static UserService* service = [] {
      auto* made = new UserService;
      // Registered once, with the making of the service, so that a guest memory's teardown stops
      // the dialog that still has to write into it.
      memory::AddTeardownCallback([](memory::Memory& memory) { Get().EndDialogOf(memory); });
      return made;
    }();
    return *service;
  }

  std::mutex& mutex() { return mutex_; }
  // Gives null both for an index out of range and for a slot without a sign-in, so callers need no
  // range check of their own.
  UserSlot* SignedIn(uint32_t user) {
    return user < kUserSlotCount && users_[user].state != kSigninNone ? &users_[user] : nullptr;
  }
  // Does no range check, so the caller has to know that user is below kUserSlotCount.
  UserSlot& Slot(uint32_t user) { return users_[user]; }
  const std::vector<uint32_t>& achievements() const { return achievements_; }
  void SetAchievements(const std::vector<uint32_t>& ids) {
    achievements_ = ids;
    // Unlocks belong to the list of ids they were made under, so a new list starts with none for
    // any user.
    for (UserSlot& u : users_) u.unlocked.clear();
  }
  // Copies the bytes, so the caller's message may be a local.
  void Record(uint32_t message, const void* buffer, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    messages_.push_back({kUserMessageService, message, std::vector<uint8_t>(bytes, bytes + size)});
  }
  // Returns a copy, as shown() does, so the caller can go on reading it after letting the mutex
  // go.
  std::vector<UserMessage> messages() const { return messages_; }
  std::optional<ScriptedProfileRead>& scripted_read() { return scripted_read_; }
  void QueueAnswer(const DialogAnswer& a) { answers_.push_back(a); }
  void SetTimeout(uint32_t ms) { timeout_ms_ = ms; }
  void NoteShown(ShownDialog d) { shown_.push_back(std::move(d)); }
  std::vector<ShownDialog> shown() const { return shown_; }

  // Opens a dialog on record: false while another is open. The answer lands on the dialog
  // thread; on_accept writes the accepted dialog's result. Both are stored under the mutex and
  // only while dialog_memory_ still names the memory, which its teardown (EndDialogOf) clears.
  bool Open(memory::Memory& memory, uint32_t record, DialogResult on_accept) {
    std::unique_lock lock(mutex_);
    // Tested before an answer is taken from the queue, so a refused dialog does not use up the
    // answer meant for the next one.
    if (dialog_open_) return false;
    DialogAnswer answer;
    // Answers are used in the order they were queued. With none left, the default-made
    // DialogAnswer applies.
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    dialog_open_ = true;
    ContentOverlapped& o = *memory.At<ContentOverlapped>(record);
    o.extended_error = 0;
    // The record is marked pending before the dialog thread exists, so this store cannot overwrite
    // that thread's result.
    store_shared_be(o.status, kErrorIoPending);
    std::thread previous = std::move(dialog_);
    lock.unlock();
    // An earlier dialog's thread may have finished without being joined, and assigning over a
    // joinable std::thread ends the process. The join is made without the mutex, which a thread
    // still finishing may need. dialog_open_ is already true, so a second Open is refused
    // meanwhile.
    if (previous.joinable()) previous.join();
    lock.lock();
    dialog_memory_ = &memory;
    // An answer that never comes waits for the service's timeout; the others wait for their own
    // delay.
    const uint32_t wait_ms = answer.outcome == DialogOutcome::kNever ? timeout_ms_ : answer.delay_ms;
    // memory is held by reference, which is valid only while dialog_memory_ names it. The thread
    // tests that after each wait, before it touches guest memory.
    dialog_ = std::thread([this, &memory, record, answer, wait_ms, on_accept = std::move(on_accept)] {
      std::unique_lock lock(mutex_);
      // Ends early for two reasons with different results: closing_ cuts the delay short but the
      // answer still lands, while a cleared dialog_memory_ means that nothing may be stored. The
      // predicate also covers a notify that came before the wait began.
      wake_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                     [&] { return closing_ || dialog_memory_ != &memory; });
      if (dialog_memory_ != &memory) {
        ORVIX_LOG_WARN(LogCategory(), "user dialog: the memory went before the answer; nothing stored");
        // Cleared on this path too, or each later Open would be refused as busy.
        dialog_open_ = false;
        return;
      }
      // From here to the end of the stores the mutex stays held, so a teardown has to wait until
      // they are done.
      dialog_memory_ = nullptr;
      uint32_t result = kErrorSuccess;
      if (answer.outcome == DialogOutcome::kNever) {
        ORVIX_LOG_WARN(LogCategory(), "user dialog: no answer within {} ms, cancelled", wait_ms);
        result = kErrorCancelled;
      } else if (answer.outcome == DialogOutcome::kCancel) {
        result = kErrorCancelled;
      } else if (answer.outcome == DialogOutcome::kFail) {
        result = kErrorFunctionFailed;
      }
      // Checked again because the guest may have freed or protected the record during the wait.
      if (!Writable(memory, record, sizeof(ContentOverlapped))) {
        ORVIX_LOG_WARN(LogCategory(), "user dialog: the completion record {:08X} is no longer writable", record);
      } else {
        // The result goes out before the status, so that a guest which sees the dialog completed
        // finds its output already there. A cancelled or failed dialog writes no output.
        if (result == kErrorSuccess) on_accept(memory, answer);
        ContentOverlapped& o = *memory.At<ContentOverlapped>(record);
        o.extended_error = result;
        store_shared_be(o.status, result);
      }
      dialog_open_ = false;
    });
    return true;
  }

  // Once it returns, an open dialog stores nothing into memory; it waits at most for a store
  // already begun under the mutex. The dialog's thread is joined here too, since the service itself
  // is never destroyed to join it.
  void EndDialogOf(const memory::Memory& memory) {
    std::unique_lock lock(mutex_);
    if (dialog_memory_ == &memory) {
      // Clearing the pointer both wakes the dialog's thread and tells it to store nothing.
      dialog_memory_ = nullptr;
      wake_.notify_all();
    }
    std::thread finished = std::move(dialog_);
    // The thread needs the mutex to leave its wait, so joining with it held would deadlock.
    lock.unlock();
    if (finished.joinable()) finished.join();
  }

  // Brings the service back to its starting state. A dialog still open is hurried to its end
  // first, and its answer is stored if its memory is still there.
  void Reset() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    wake_.notify_all();
    std::thread previous = std::move(dialog_);
    lock.unlock();
    if (previous.joinable()) previous.join();
    lock.lock();
    // Lowered only after the join; otherwise the old thread could miss it and sit out its full
    // delay. Left raised, it would make every later dialog answer at once.
    closing_ = false;
    dialog_open_ = false;
    // A fresh slot also drops the denied privileges and the unlocked achievements.
    for (UserSlot& u : users_) u = UserSlot{};
    users_[0].state = kSigninLocal;
    users_[0].name = "Player";
    achievements_ = kDefaultAchievements;
    answers_.clear();
    shown_.clear();
    messages_.clear();
    scripted_read_.reset();
    timeout_ms_ = kDefaultDialogTimeoutMs;
  }

 private:
  // The same users and achievements that Reset sets up, so a change to the defaults has to be made
  // in both.
  UserService() {
    users_[0].state = kSigninLocal;
    users_[0].name = "Player";
    achievements_ = kDefaultAchievements;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  UserSlot users_[kUserSlotCount];
  std::vector<uint32_t> achievements_;
  std::deque<DialogAnswer> answers_;
  std::vector<ShownDialog> shown_;
  std::vector<UserMessage> messages_;
  std::optional<ScriptedProfileRead> scripted_read_;
  uint32_t timeout_ms_ = kDefaultDialogTimeoutMs;
  bool dialog_open_ = false;
  bool closing_ = false;
  std::thread dialog_;
  const memory::Memory* dialog_memory_ = nullptr;  // while a dialog's answer is due there
};

// The 24- and 32-byte buffers of the context and property messages.
struct ContextMessage {
  be<uint32_t> user;
  be<uint32_t> unused;
  be<uint64_t> zero;
  be<uint32_t> context_id;
  be<uint32_t> value;
};
// The message's bytes are recorded just as they lie in memory, so the sizes are pinned here
// against padding or a changed field.
static_assert(sizeof(ContextMessage) == 24);
struct PropertyMessage {
  be<uint32_t> user;
  be<uint32_t> unused;
  be<uint64_t> zero;
  be<uint32_t> property_id;
  be<uint32_t> size;
  be<uint32_t> value;
  be<uint32_t> unused2;
};
static_assert(sizeof(PropertyMessage) == 32);
struct WriteAchievementsMessage {
  be<uint32_t> count;
  be<uint32_t> records;
};
static_assert(sizeof(WriteAchievementsMessage) == 8);

// The host file of a user's stored setting, or nothing without a runtime.
std::optional<fs::path> SettingFile(uint32_t user, uint32_t id) {
  Runtime* runtime = Runtime::active();
  if (!runtime) return std::nullopt;
  // Eight hex digits, ".bin" and the terminator take 13 bytes, so every 32-bit id fits.
  char name[16];
  std::snprintf(name, sizeof(name), "%08X.bin", id);
  return runtime->user_data_root() / "profile" / ("user" + std::to_string(user)) / name;
}

// The stored bytes of a setting, no more than its id allows; nothing when none are stored or the
// file holds more (a damaged store reads as none).
std::optional<std::vector<uint8_t>> LoadSetting(uint32_t user, uint32_t id) {
  const std::optional<fs::path> file = SettingFile(user, id);
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return std::nullopt;
  // Types other than binary are stored as exactly 4 bytes.
  const uint32_t bound = SettingType(id) == kSettingTypeBinary ? SettingMaxSize(id) : 4;
  // Room for one byte more than allowed, which is how a file that is too long is noticed: for a
  // 4-byte setting a read of 5 is refused, and so is one of 3. A binary setting may be shorter
  // than its bound, even empty.
  std::vector<uint8_t> bytes(size_t(bound) + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  const size_t got = size_t(in.gcount());
  if (got > bound || (SettingType(id) != kSettingTypeBinary && got != 4)) {
    ORVIX_LOG_WARN(LogCategory(), "profile setting {:08X} of user {}: stored size {} refused", id, user, got);
    return std::nullopt;
  }
  bytes.resize(got);
  return bytes;
}

// Writes the setting whole or not at all: a temporary file renamed over the old one.
bool StoreSetting(uint32_t user, uint32_t id, const uint8_t* data, size_t size) {
  const std::optional<fs::path> file = SettingFile(user, id);
  if (!file) return false;
  std::error_code error;
  // The error is not looked at: if the directory is missing, the open below fails and reports it.
  fs::create_directories(file->parent_path(), error);
  fs::path temporary = *file;
  temporary += ".partial";
  // O_TRUNC clears what an interrupted earlier write may have left, and O_NOFOLLOW refuses a
  // symbolic link in the temporary file's place.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) done += size_t(n);
    // A write may take only part of the bytes, so the loop goes on from done. An interrupted call
    // is tried again; any other error, or a write of 0 bytes, ends it as a failure.
    ok = n > 0 || (n < 0 && errno == EINTR);
  }
  // fsync stands first so that it runs even after a failed write. The data has to reach the disk
  // before the rename, or a crash could leave the new name on an incomplete file.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), file->c_str()) != 0) {
    ::unlink(temporary.c_str());
    ORVIX_LOG_WARN(LogCategory(), "profile setting {:08X} of user {}: not stored", id, user);
    return false;
  }
  return true;
}

// The bytes a setting takes in a read's result beyond its record.
uint32_t SettingDataRoom(uint32_t id) { return SettingType(id) == kSettingTypeBinary ? SettingMaxSize(id) : 0; }

// Plays a two-step read. A call without a result buffer reports the size, returns the first code
// and leaves the script in place. A call with one copies the bytes, returns the second code and
// sets done, so that the caller drops the script.
uint32_t ScriptedRead(memory::Memory& memory, ScriptedProfileRead& read, uint32_t size_inout, uint32_t results,
                      bool& done) {
  if (results == 0) {
    WriteWord(memory, size_inout, read.size);
    return read.first;
  }
  // Set before the buffer is checked, so a refused result address uses up the script as well.
  done = true;
  const uint32_t room = ReadWord(memory, size_inout);
  // A buffer that is too small gets the leading part that fits.
  const size_t copied = std::min<size_t>(read.bytes.size(), room);
  if (!Writable(memory, results, copied)) return kErrorInvalidParameter;
  if (copied != 0) std::memcpy(memory.At<uint8_t>(results), read.bytes.data(), copied);
  for (uint32_t offset : read.relocations) {
    // The word at each offset holds a position within the result, and adding the buffer's address
    // makes it a guest pointer: 0x28 with results at 0x40001000 becomes 0x40001028. Words not
    // wholly copied are skipped: with 10 bytes copied, offset 8 leaves only 2. Comparing by
    // subtraction keeps a large offset from wrapping.
    if (offset <= copied && copied - offset >= 4) WriteWord(memory, results + offset, ReadWord(memory, results + offset) + results);
  }
  return read.second;
}

// A dialog's answer: pending and recorded as shown when it opened, else busy.
uint32_t Shown(UserService& s, bool opened, ShownDialog shown) {
  if (!opened) return kErrorBusy;
  // Open has let the mutex go by now, so it can be taken here; callers must not hold it.
  std::lock_guard lock(s.mutex());
  s.NoteShown(std::move(shown));
  return kErrorIoPending;
}

}  // namespace

uint32_t GuestUserGetSigninState(uint32_t user) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  const UserSlot* u = s.SignedIn(user);
  return u ? u->state : kSigninNone;
}

uint32_t GuestUserGetName(uint32_t user, uint32_t buffer, uint32_t size) {
  memory::Memory* memory = ActiveMemory();
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  const UserSlot* u = s.SignedIn(user);
  if (!u) return kErrorNotLoggedOn;
  if (!memory || size == 0 || !Writable(*memory, buffer, size)) return kErrorInvalidParameter;
  // Cut to the smallest of the name, the buffer and the fixed name limit, with a place kept for
  // the terminator. With size 4, "Player" keeps at most "Pla". Size 0 was refused above, so size -
  // 1 cannot wrap.
  const size_t kept = std::min<size_t>({u->name.size(), size_t(size) - 1, kUserNameBytes - 1});
  std::memcpy(memory->At<char>(buffer), u->name.data(), kept);
  *memory->At<char>(buffer + uint32_t(kept)) = '\0';
  return kErrorSuccess;
}

uint32_t GuestUserGetXuid(uint32_t user, uint32_t xuid_out) {
  memory::Memory* memory = ActiveMemory();
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  // Sign-in is tested before the address, so a user who is not signed in gets kErrorNotLoggedOn
  // even with a bad pointer.
  if (!s.SignedIn(user)) return kErrorNotLoggedOn;
  if (!memory || !Writable(*memory, xuid_out, 8)) return kErrorInvalidParameter;
  *memory->At<be<uint64_t>>(xuid_out) = kXuidBase + user;
  return kErrorSuccess;
}

uint32_t GuestUserCheckPrivilege(uint32_t user, uint32_t privilege, uint32_t result_out) {
  memory::Memory* memory = ActiveMemory();
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  const UserSlot* u = s.SignedIn(user);
  if (!u) return kErrorNotLoggedOn;
  if (!memory || !Writable(*memory, result_out, 4)) return kErrorInvalidParameter;
  // The guest gets 1 for granted and 0 for denied, while the call itself succeeds in both cases.
  WriteWord(*memory, result_out, u->denied.count(privilege) != 0 ? 0 : 1);
  return kErrorSuccess;
}

uint32_t GuestUserSetContext(uint32_t user, uint32_t context_id, uint32_t value) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  if (!s.SignedIn(user)) return kErrorNotLoggedOn;
  // Nothing else is kept of the context: the recorded message is the call's whole effect.
  const ContextMessage m{user, 0, uint64_t{0}, context_id, value};
  s.Record(kMessageSetContext, &m, sizeof(m));
  return kErrorSuccess;
}

uint32_t GuestUserSetProperty(uint32_t user, uint32_t property_id, uint32_t size, uint32_t value) {
  memory::Memory* memory = ActiveMemory();
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  if (!s.SignedIn(user)) return kErrorNotLoggedOn;
  if (!memory || size == 0 || size > kMaxPropertyBytes || !Readable(*memory, value, size)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestUserSetProperty: {} bytes at {:08X} refused", size, value);
    return kErrorInvalidParameter;
  }
  // The message carries the guest address of the value, not its bytes. The range check above still
  // refuses a property that could not be read.
  const PropertyMessage m{user, 0, uint64_t{0}, property_id, size, value, 0};
  s.Record(kMessageSetProperty, &m, sizeof(m));
  return kErrorSuccess;
}

// Accepts only calls without an overlapped record, and finishes before it returns.
uint32_t GuestXmsgRequest(uint32_t count, uint32_t records, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  if (!memory || overlapped != 0 || count == 0 || count > kMaxAchievementItems ||
      !Readable(*memory, records, uint64_t(count) * sizeof(AchievementWrite))) {
    ORVIX_LOG_WARN(LogCategory(), "GuestXmsgRequest: {} records at {:08X} refused", count, records);
    return kErrorInvalidParameter;
  }
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  const WriteAchievementsMessage m{count, records};
  s.Record(kMessageWriteAchievements, &m, sizeof(m));
  for (uint32_t i = 0; i < count; ++i) {
    const AchievementWrite& w = *memory->At<AchievementWrite>(records + i * uint32_t(sizeof(AchievementWrite)));
    UserSlot* u = s.SignedIn(w.user);
    const std::vector<uint32_t>& ids = s.achievements();
    // Records for a user who is not signed in or for an unknown id are passed over, and the
    // request still succeeds. Unlocking the same id twice changes nothing, since the ids are kept
    // in a set.
    if (u && std::find(ids.begin(), ids.end(), uint32_t(w.id)) != ids.end()) u->unlocked.insert(w.id);
  }
  return kErrorSuccess;
}

uint32_t GuestCreateAchievementEnumerator(uint32_t title, uint32_t user, uint64_t xuid, uint32_t details,
                                          uint32_t start, uint32_t count, uint32_t size_out, uint32_t handle_out) {
  (void)details;
  memory::Memory* memory = ActiveMemory();
  UserService& s = UserService::Get();
  {
    // Locked only for the sign-in test, so the mutex is not held when ContentAddEnumerator is
    // called further down.
    std::lock_guard lock(s.mutex());
    if (!s.SignedIn(user)) return kErrorNotLoggedOn;
  }
  if (!memory || title != 0 || xuid != 0 || count == 0 || count > kMaxAchievementItems ||
      !Writable(*memory, handle_out, 4) || (size_out != 0 && !Writable(*memory, size_out, 4))) {
    ORVIX_LOG_WARN(LogCategory(), "GuestCreateAchievementEnumerator: title {:08X} user {} count {} refused", title,
                   user, count);
    return kErrorInvalidParameter;
  }
  // Room for the full count asked for, even when fewer achievements remain after start.
  if (size_out != 0) WriteWord(*memory, size_out, count * uint32_t(sizeof(AchievementDetails)));
  // The function given here runs later, outside this call, so it takes the mutex itself and copies
  // what it needs. Slot(user) is in range because SignedIn accepted the user above.
  WriteWord(*memory, handle_out, ContentAddEnumerator([user, start, count](memory::Memory& m, uint32_t buffer,
                                                                           uint32_t size) {
    UserService& s = UserService::Get();
    std::lock_guard lock(s.mutex());
    const std::vector<uint32_t>& ids = s.achievements();
    const UserSlot& u = s.Slot(user);
    const uint32_t room = std::min<uint32_t>(size / uint32_t(sizeof(AchievementDetails)), count);
    uint32_t n = 0;
    // Stops at the end of the list, the buffer or the count, whichever comes first. With the eight
    // default ids, a start of 6, a count of 5 and a large enough buffer it writes ids 7 and 8 and
    // returns 2.
    for (size_t i = start; i < ids.size() && n < room; ++i, ++n) {
      AchievementDetails& d = *m.At<AchievementDetails>(buffer + n * uint32_t(sizeof(AchievementDetails)));
      std::memset(&d, 0, sizeof(d));
      d.id = ids[i];
      if (u.unlocked.count(ids[i]) != 0) {
        // The online flag follows the user's sign-in state at the time of the listing, not at the
        // time of the unlock.
        d.flags = kAchievementUnlocked | (u.state == kSigninOnline ? kAchievementUnlockedOnline : 0);
      }
    }
    return n;
  }));
  return kErrorSuccess;
}

uint32_t GuestShowKeyboardUI(uint32_t user, uint32_t flags, uint32_t default_text, uint32_t title,
                             uint32_t description, uint32_t buffer, uint32_t length, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  // Tests only that the slot exists, so the keyboard opens for a user who is not signed in too.
  // length counts 16-bit units including the terminator, hence the 2 bytes each.
  if (!memory || user >= kUserSlotCount || length == 0 || !Writable(*memory, buffer, uint64_t(length) * 2) ||
      !Writable(*memory, overlapped, sizeof(ContentOverlapped))) {
    ORVIX_LOG_WARN(LogCategory(), "GuestShowKeyboardUI: user {} buffer {:08X} of {} characters refused", user,
                   buffer, length);
    return kErrorInvalidParameter;
  }
  // A null or unreadable text counts as empty and does not refuse the dialog.
  const std::u16string initial = ReadWide(*memory, default_text).value_or(u"");
  ShownDialog shown{"keyboard", {user, flags, length},
                    {initial, ReadWide(*memory, title).value_or(u""), ReadWide(*memory, description).value_or(u"")}};
  UserService& s = UserService::Get();
  // Runs on the dialog's thread with the service mutex held, so it must not call anything that
  // takes that mutex. It captures copies, since this call has long returned by then.
  const bool opened = s.Open(*memory, overlapped, [buffer, length, initial](memory::Memory& m, const DialogAnswer& a) {
    if (!Writable(m, buffer, uint64_t(length) * 2)) return;
    // An accepted answer without a text of its own keeps the default text.
    const std::u16string& text = a.text ? *a.text : initial;
    // One unit is kept for the terminator: a length of 5 turns "Player" into "Play", with the zero
    // at byte 8.
    const size_t kept = std::min<size_t>(text.size(), size_t(length) - 1);
    for (size_t i = 0; i < kept; ++i) *m.At<be<uint16_t>>(buffer + uint32_t(2 * i)) = uint16_t(text[i]);
    *m.At<be<uint16_t>>(buffer + uint32_t(2 * kept)) = 0;
  });
  return Shown(s, opened, std::move(shown));
}

uint32_t GuestShowMessageBoxUI(uint32_t user, uint32_t title, uint32_t text, uint32_t button_count,
                               uint32_t buttons, uint32_t focus, uint32_t flags, uint32_t result_out,
                               uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  if (!memory || user >= kUserSlotCount || button_count == 0 || button_count > kMaxButtons ||
      !Readable(*memory, buttons, uint64_t(button_count) * 4) || !Writable(*memory, result_out, 4) ||
      !Writable(*memory, overlapped, sizeof(ContentOverlapped))) {
    ORVIX_LOG_WARN(LogCategory(), "GuestShowMessageBoxUI: user {} with {} buttons refused", user, button_count);
    return kErrorInvalidParameter;
  }
  ShownDialog shown{"message box", {user, button_count, focus, flags}, {}};
  // The texts are recorded in a fixed order: title, body, then one label for each button.
  shown.texts.push_back(ReadWide(*memory, title).value_or(u""));
  shown.texts.push_back(ReadWide(*memory, text).value_or(u""));
  for (uint32_t i = 0; i < button_count; ++i) {
    const std::optional<std::u16string> label = ReadWide(*memory, ReadWord(*memory, buttons + 4 * i));
    // Unlike the title and the body, an unreadable label refuses the call. It does so before Open,
    // so no dialog is left pending and no queued answer is used.
    if (!label) return kErrorInvalidParameter;
    shown.texts.push_back(*label);
  }
  UserService& s = UserService::Get();
  // A focus past the last button falls back to the last one: 7 with two buttons gives 1. This is
  // the result when the answer names no button.
  const uint32_t focused = std::min(focus, button_count - 1);
  const bool opened = s.Open(*memory, overlapped, [result_out, focused](memory::Memory& m, const DialogAnswer& a) {
    if (Writable(m, result_out, 4)) WriteWord(m, result_out, a.button.value_or(focused));
  });
  return Shown(s, opened, std::move(shown));
}

uint32_t GuestShowSigninUI(uint32_t panes, uint32_t flags) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  if (panes == 0 || panes > kUserSlotCount) return kErrorInvalidParameter;
  // Only noted: no dialog thread starts, no user's state changes and the dialog slot stays free.
  s.NoteShown({"sign-in", {panes, flags}, {}});
  return kErrorSuccess;
}

uint32_t GuestShowAchievementsUI(uint32_t user, uint32_t flags) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  if (!s.SignedIn(user)) return kErrorNotLoggedOn;
  s.NoteShown({"achievements", {user, flags}, {}});
  return kErrorSuccess;
}

// Follows the usual two calls: one with no or too little room is told the size, the next gets a
// header, then count records, then the data of the binary settings.
uint32_t GuestReadProfileSettings(uint32_t title, uint32_t user, uint32_t count, uint32_t ids, uint32_t size_inout,
                                  uint32_t results, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  if (!memory || title != 0 || overlapped != 0 || count == 0 || count > kMaxProfileSettings ||
      !Readable(*memory, ids, uint64_t(count) * 4) || !Writable(*memory, size_inout, 4)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestReadProfileSettings: title {:08X}, {} settings refused", title, count);
    return kErrorInvalidParameter;
  }
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  if (!s.SignedIn(user)) return kErrorNotLoggedOn;
  // A scripted read takes the place of the stored settings, but only after the same argument and
  // sign-in checks.
  if (std::optional<ScriptedProfileRead>& read = s.scripted_read()) {
    bool done = false;
    const uint32_t answer = ScriptedRead(*memory, *read, size_inout, results, done);
    if (done) read.reset();
    return answer;
  }
  uint64_t needed = sizeof(ProfileSettingResults) + uint64_t(count) * sizeof(ProfileSetting);
  // Counts the largest size of each binary setting, whatever is stored, so the size reported
  // depends only on the ids asked for.
  for (uint32_t i = 0; i < count; ++i) needed += SettingDataRoom(ReadWord(*memory, ids + 4 * i));
  if (results == 0 || ReadWord(*memory, size_inout) < needed) {
    WriteWord(*memory, size_inout, uint32_t(needed));
    return kErrorInsufficientBuffer;
  }
  if (!Writable(*memory, results, needed)) return kErrorInvalidParameter;
  const uint32_t records = results + uint32_t(sizeof(ProfileSettingResults));
  // Next free byte of the data area, which begins right after the last record.
  uint32_t data = records + count * uint32_t(sizeof(ProfileSetting));
  *memory->At<ProfileSettingResults>(results) = ProfileSettingResults{count, records};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = ReadWord(*memory, ids + 4 * i);
    ProfileSetting& r = *memory->At<ProfileSetting>(records + i * uint32_t(sizeof(ProfileSetting)));
    std::memset(&r, 0, sizeof(r));
    r.user_index = user;
    r.setting_id = id;
    r.data_type = uint8_t(SettingType(id));
    const std::optional<std::vector<uint8_t>> stored = LoadSetting(user, id);
    r.source = stored ? kSettingSourceTitle : kSettingSourceDefault;
    // A setting without a stored value keeps its zeroed record with the user, id, type and default
    // source filled in; it is not an error.
    if (!stored) continue;
    if (SettingType(id) == kSettingTypeBinary) {
      r.value = uint32_t(stored->size());
      r.binary_address = stored->empty() ? 0 : data;
      std::memcpy(memory->At<uint8_t>(data), stored->data(), stored->size());
      // Advances by the setting's full room, not by the bytes stored, which matches how needed was
      // added up and keeps the data inside the checked range.
      data += SettingDataRoom(id);
    } else {
      // Undoes the byte order of GuestWriteProfileSettings, highest byte first: 00 00 01 02 is
      // 258. LoadSetting has made sure that there are exactly 4 bytes.
      r.value = uint32_t((*stored)[0]) << 24 | uint32_t((*stored)[1]) << 16 | uint32_t((*stored)[2]) << 8 | (*stored)[3];
    }
  }
  return kErrorSuccess;
}

uint32_t GuestWriteProfileSettings(uint32_t user, uint32_t count, uint32_t settings, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  if (!memory || overlapped != 0 || count == 0 || count > kMaxProfileSettings ||
      !Readable(*memory, settings, uint64_t(count) * sizeof(ProfileSetting))) {
    ORVIX_LOG_WARN(LogCategory(), "GuestWriteProfileSettings: {} settings at {:08X} refused", count, settings);
    return kErrorInvalidParameter;
  }
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  if (!s.SignedIn(user)) return kErrorNotLoggedOn;
  // Every setting is checked and copied here before the first is stored, so a refused one leaves
  // the files untouched.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> values;
  for (uint32_t i = 0; i < count; ++i) {
    const ProfileSetting& r = *memory->At<ProfileSetting>(settings + i * uint32_t(sizeof(ProfileSetting)));
    const uint32_t id = r.setting_id;
    // Read from guest memory once, so the size that is checked is also the size that is copied
    // even if the guest changes the record meanwhile.
    const uint32_t value = r.value;
    if (SettingType(id) == kSettingTypeBinary) {
      const uint32_t address = r.binary_address;
      // A binary setting of 0 bytes is accepted with any address, as nothing is read from it.
      if (value > SettingMaxSize(id) || (value != 0 && !Readable(*memory, address, value))) {
        ORVIX_LOG_WARN(LogCategory(), "GuestWriteProfileSettings: setting {:08X} of {} bytes refused", id, value);
        return kErrorInvalidParameter;
      }
      const uint8_t* bytes = value != 0 ? memory->At<uint8_t>(address) : nullptr;
      values.emplace_back(id, std::vector<uint8_t>(bytes, bytes + value));
    } else if (SettingType(id) == kSettingTypeInt32) {
      // Written out byte by byte, so the file does not depend on the host's byte order.
      values.emplace_back(id, std::vector<uint8_t>{uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                                                   uint8_t(value)});
    } else {
      ORVIX_LOG_WARN(LogCategory(), "GuestWriteProfileSettings: setting {:08X} of type {} refused", id, SettingType(id));
      return kErrorInvalidParameter;
    }
  }
  for (const auto& [id, bytes] : values) {
    // Stores in the guest's order, so the last of two entries with the same id wins. A failure
    // stops here, and the settings stored before it stay stored.
    if (!StoreSetting(user, id, bytes.data(), bytes.size())) return kErrorFunctionFailed;
  }
  return kErrorSuccess;
}

// Queues one answer for one dialog; further calls line up behind it.
void UserDialogAnswerForTesting(const DialogAnswer& answer) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  s.QueueAnswer(answer);
}

// Affects dialogs opened afterwards, since an open one took its wait when it started.
void UserDialogTimeoutForTesting(uint32_t ms) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  s.SetTimeout(ms);
}

void UserSigninForTesting(uint32_t user, uint32_t state, const std::string& name) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  // A user out of range is ignored, because Slot does no check. Denied privileges and unlocked
  // achievements carry over to the new sign-in.
  if (user >= kUserSlotCount) return;
  s.Slot(user).state = state;
  s.Slot(user).name = name;
}

void UserPrivilegeForTesting(uint32_t user, uint32_t privilege, bool granted) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  if (user >= kUserSlotCount) return;
  if (granted) {
    s.Slot(user).denied.erase(privilege);
  } else {
    s.Slot(user).denied.insert(privilege);
  }
}

void UserAchievementsForTesting(const std::vector<uint32_t>& ids) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  s.SetAchievements(ids);
}

void UserProfileReadForTesting(const ScriptedProfileRead& read) {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  // Replaces a scripted read that has not been used up yet.
  s.scripted_read() = read;
}

std::vector<UserMessage> UserMessagesForTesting() {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  return s.messages();
}

std::vector<ShownDialog> UserDialogsShownForTesting() {
  UserService& s = UserService::Get();
  std::lock_guard lock(s.mutex());
  return s.shown();
}

// Called without the mutex, which Reset takes itself.
void UserResetForTesting() { UserService::Get().Reset(); }

}  // namespace orvix::console
