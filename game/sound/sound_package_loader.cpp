#include "game/sound/sound_package_loader.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/locale.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_data_file.h"
#include "game/sound/core/sound_groups.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_packages.h"
#include "orvix/console/files.h"
#include "orvix/console/thread_priority.h"
#include "orvix/console/threads.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<char[kSoundLanguageNameBytes]> g_sound_language_name{"sound.language_name"};

namespace {

namespace console = orvix::console;

constexpr uint32_t kFallbackLanguage = core::kLanguageEnglish;
// What the engine's status queries answer while a package request runs (kSoundStatusPending and
// kSoundUnloadPending of the bank store, whose header's request record shares a name with the
// front end's).
constexpr uint32_t kLoadRunning = 2;
constexpr uint32_t kUnloadRunning = 1;

struct LoaderThread {
  std::mutex m;  // Start and Stop
  uint32_t handle = 0;
  std::atomic<bool> quit{false};
  std::atomic<bool> running{false};
  std::atomic<uint64_t> passes{0};
};

LoaderThread& Loader() {
  // Never destroyed: the thread may still be ending while the process exits.
  static LoaderThread* loader = new LoaderThread;
  return *loader;
}

class LoaderLockScope {
 public:
  LoaderLockScope() { console::RtlEnterCriticalSection(core::GcWorkerLock(kSoundLoaderLockIndex)); }
  ~LoaderLockScope() { console::RtlLeaveCriticalSection(core::GcWorkerLock(kSoundLoaderLockIndex)); }
  LoaderLockScope(const LoaderLockScope&) = delete;
  LoaderLockScope& operator=(const LoaderLockScope&) = delete;
};

struct PathBuffer {
  char text[kSoundLanguagePathBytes];
};

uint32_t LanguageName(uint32_t language) {
  return core::g_locale_texts.address() + uint32_t(offsetof(core::LocaleTexts, language_names)) +
         language * uint32_t(sizeof(core::LocaleTexts::language_names[0]));
}

// The request in flight has ended when its status says so; its slot is resident, or free after an
// unload. A slot in neither pending state is left running.
void PackageRequestPoll(SoundManager& m) {
  const uint32_t k = m.pending_slot;
  if (k >= kSoundNameSlotCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundDataLoad: the request in flight names slot {} of {}; it is dropped", k,
                    kSoundNameSlotCount);
    m.pending_load = 0;
    return;
  }
  const uint8_t state = m.name_states[k];
  if (state == kSoundPackageLoadPending) {
    if (SoundBankSetLoadProgressB(m.pending_load) == kLoadRunning) return;
    m.name_states[k] = kSoundPackageResident;
    m.pending_load = 0;
  } else if (state == kSoundPackageUnloadPending) {
    if (SoundGroupUnloadStatusThunk(m.pending_load) == kUnloadRunning) return;
    m.name_states[k] = kSoundPackageFree;
    m.pending_load = 0;
    m.names[k][0] = 0;
  }
}

// The next request: the lowest slot waiting to unload, else the lowest waiting to load; a refused
// one is settled and the scan goes on.
void PackageRequestNext(uint32_t manager, SoundManager& m) {
  for (const uint8_t wanted : {kSoundPackageUnloadPending, kSoundPackageLoadPending}) {
    for (uint32_t k = 0; k < kSoundNameSlotCount; ++k) {
      if (m.names[k][0] == 0 || m.name_states[k] != wanted) continue;
      if (SoundPackageRequestStart(manager, k, 0)) return;
    }
  }
}

}  // namespace

void SoundLoaderStart() {
  LoaderThread& t = Loader();
  std::lock_guard<std::mutex> hold(t.m);
  if (t.running.load()) return;
  // A thread that ended without SoundLoaderStop (its kernel went first) leaves a handle that names
  // nothing now.
  t.handle = 0;
  t.quit.store(false);
  t.running.store(true);
  const uint32_t thread =
      console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundLoaderThread), 0, console::kCreateSuspended, 0);
  if (thread == 0) {
    t.running.store(false);
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundLoaderStart: no loader thread; sound data loads on the main thread only");
    return;
  }
  console::GuestSetThreadPriority(thread, int32_t(kSoundLoaderPriority));
  console::GuestSetThreadProcessor(thread, kSoundLoaderProcessor);
  console::GuestResumeThread(thread);
  t.handle = thread;
}

bool SoundLoaderStop() {
  LoaderThread& t = Loader();
  std::lock_guard<std::mutex> hold(t.m);
  if (t.handle == 0) return true;
  t.quit.store(true);
  const uint32_t waited = console::GuestWaitForSingleObject(t.handle, kSoundLoaderStopWaitMs);
  if (waited == console::kWaitObject0) {
    console::GuestCloseHandle(t.handle);
  } else if (t.running.load()) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundLoaderStop: the loader thread did not end within {} ms (wait {:#x})",
                    kSoundLoaderStopWaitMs, waited);
    return false;
  }
  t.handle = 0;
  return true;
}

uint64_t SoundLoaderPasses() { return Loader().passes.load(); }

uint32_t SoundLoaderThread(uint32_t) {
  LoaderThread& t = Loader();
  // Also when the kernel ends the thread in its sleep.
  struct Ended {
    LoaderThread& t;
    ~Ended() { t.running.store(false); }
  } ended{t};
  while (!t.quit.load()) {
    {
      LoaderLockScope lock;
      SoundDataLoad(0, 1);
    }
    t.passes.fetch_add(1);
    // Woken by the end of a read: reads posted together (a layer's entries) then start one read
    // apart, not one pass apart, however late a loaded machine wakes a sleeping thread.
    SoundAsyncFileAwaitRead(kSoundLoaderPassMs);
  }
  return 0;
}
TARN_GUEST_FUNCTION(SoundLoaderThread);

void SoundDataLoad(uint32_t, uint8_t from_thread) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  if (manager == 0) return;
  SoundManager& m = GuestRef<SoundManager>(manager);
  if (m.started == 0) return;
  const auto service = [] {
    if (SoundFileLockReady()) SoundAsyncFileService();
  };
  if (m.pending_load == 0 || from_thread != 0) return service();
  // Without a clock the budget is one pass.
  const bool clock = *core::g_game_clock != 0;
  const float start = clock ? core::GameClockElapsedFloat() : 0.0f;
  for (uint32_t pass = 0; pass < kSoundDataLoadPassLimit; ++pass) {
    SoundGroupRequestsProcessThunk();
    service();
    SoundLoaderRun(kSoundZero);
    service();
    PackageRequestPoll(m);
    if (m.pending_load == 0) PackageRequestNext(manager, m);
    if (m.pending_load == 0 || !clock) return;
    const float elapsed = core::GameClockElapsedFloat() - start;
    if (!(elapsed < kSoundDataLoadBudget)) return;
  }
}
TARN_GUEST_FUNCTION(SoundDataLoad);

uint32_t SoundLanguageFolderExists(uint32_t name) {
  bridge::GuestStackFrame frame;
  auto path = frame.Local<PathBuffer>();
  std::memset(path->text, 0, sizeof path->text);
  if (SoundDataDirectoryGet(path.address(), kSoundLanguagePathBytes) == 0) return 0;
  const size_t root = strnlen(path->text, kSoundLanguagePathBytes);
  const char* text = &GuestRef<char>(name);
  const size_t length = strnlen(text, kSoundLanguagePathBytes);
  if (root == kSoundLanguagePathBytes || length >= kSoundLanguagePathBytes - root) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundLanguageFolderExists: the data root and a language name do not fit {} bytes",
                    kSoundLanguagePathBytes);
    return 0;
  }
  std::memcpy(path->text + root, text, length);
  path->text[root + length] = 0;
  const uint32_t attributes = console::GuestGetFileAttributes(path.address());
  return attributes != console::kInvalidFileAttributes && (attributes & console::kFileAttributeDirectory) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(SoundLanguageFolderExists);

void SoundLanguageSet(uint32_t, uint32_t name, uint8_t flag) {
  if (name == 0) return;
  SoundLockScope lock;
  const char* text = &GuestRef<char>(name);
  const size_t length = strnlen(text, kSoundLanguageNameBytes);
  if (length == kSoundLanguageNameBytes) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundLanguageSet: a language name of {} bytes or more is refused",
                    kSoundLanguageNameBytes);
    return;
  }
  char* buffer = *g_sound_language_name;
  std::memmove(buffer, text, length);
  buffer[length] = 0;
  if (flag != 0) SoundEngineLanguageSet(g_sound_language_name.address());
}
TARN_GUEST_FUNCTION(SoundLanguageSet);

uint32_t SoundLocalizedLoad(uint32_t manager) {
  SoundLockScope lock;
  const uint32_t buffer = g_sound_language_name.address();
  if ((*g_sound_language_name)[0] != 0) return buffer;
  const uint32_t console_name = core::LocaleLanguageName();
  if (SoundLanguageFolderExists(console_name) != 0) {
    SoundLanguageSet(manager, console_name, 0);
    return buffer;
  }
  const uint32_t console_language = core::GetConsoleLanguageCached();
  for (uint32_t language = kFallbackLanguage; language <= core::kLanguageCount; ++language) {
    if (language == console_language) continue;
    if (SoundLanguageFolderExists(LanguageName(language)) != 0) {
      SoundLanguageSet(manager, LanguageName(language), 0);
      return buffer;
    }
  }
  SoundLanguageSet(manager, LanguageName(kFallbackLanguage), 0);
  return buffer;
}
TARN_GUEST_FUNCTION(SoundLocalizedLoad);

}  // namespace tarn::sound
