// The console audio library over the program's one mixer: source voices become mixer voices
// routed to the main output and the two sends, submix voices become the mixer's sends, and the
// pass callbacks run from the mixer's pass hook on a guest context of the library's own.
#include "orvix/console/audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <utility>

#include "audio_internal.h"
#include "console_log.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "orvix/audio/voice_data.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/runtime.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::console {

namespace {

using audio::DecodedVoice;
using audio::VoiceOutput;

// The largest buffer a voice takes (bytes of guest data).
constexpr uint32_t kMaxSubmitBytes = 64u << 20;
constexpr uint32_t kMaxChannelMapEntries = kAudioChannels * kAudioChannels;
// The guest stack the pass callbacks run on, and its thread id.
constexpr uint32_t kCallbackStackBytes = 64 * 1024;
constexpr uint32_t kCallbackThreadId = 0x00A0D10F;
constexpr std::chrono::milliseconds kCallbackWaitBound{1000};
constexpr uint32_t kSubmixBase = 0x5E000000;
// A compressed packet: a 32-bit header (frame count, the bit offset of the first frame that
// starts in the packet, metadata, skip count) and its frames' bits.
constexpr uint32_t kXmaPacketPayloadBits = uint32_t(audio::kVoiceXmaPacketBytes) * 8 - 32;
constexpr uint32_t kXmaNoFrameStart = 0x7FFF;

struct SourceVoice {
  uint32_t mixer = 0;
  uint8_t kind = 0;
  uint32_t channels = 0;
  uint32_t rate = 0;
  std::vector<AudioXmaStreamFormat> streams;
  float volume = 1.0f;
  float pitch = 0.0f;
  // The block submitted and not yet started: PCM read where it lies, or the decoded compressed
  // data, and its loop region in frames.
  std::shared_ptr<audio::VoicePcmSource> pcm;
  std::shared_ptr<const DecodedVoice> data;
  size_t frames = 0;
  size_t loop_begin = 0;
  size_t loop_end = 0;
  bool fresh = false;
  // Output index of AudioVoiceSetOutputs -> the mixer's target.
  std::vector<uint32_t> targets;
  // Tests: the state query answers playing whatever the mixer does.
  bool held_busy = false;
  std::shared_ptr<class EffectInsert> effects;  // null without an effect chain
};

struct SubmixVoice {
  uint32_t send = 0;
  float volume = 1.0f;
  uint32_t effect_enabled = 1;
  std::vector<uint8_t> effect_settings;
};

struct PassCallback {
  uint32_t routine;
  uint32_t context;
};

// Lock order: the mixer's pass hook, then callback_mutex, then mutex; an effect insert's own lock
// comes after all of them and after any lock of the game's. Neither mutex is held while an
// effect's objects are made or released: that reaches into the game, which takes its voices' locks.
struct Engine {
  std::mutex mutex;  // every entry
  bool initialised = false;
  std::map<uint32_t, SourceVoice> sources;
  std::map<uint32_t, SubmixVoice> submixes;
  uint32_t next_voice = 1;
  std::map<uint8_t, AudioDescription> descriptions;

  // The callbacks: a pass holds callback_mutex while it calls them, so that an unregistration on
  // another thread waits for the pass; the pass's own thread may unregister from inside.
  std::recursive_mutex callback_mutex;
  std::map<uint32_t, PassCallback> callbacks;
  uint32_t next_callback = 1;
  std::unique_ptr<runtime::ThreadState> callback_thread;
  uint32_t callback_stack = 0;
  uint64_t passes = 0;
};

// Never destroyed: the mixer's thread may still run a pass while the program exits.
Engine& TheEngine() {
  static Engine* engine = new Engine;
  return *engine;
}

VoiceOutput& Mixer() { return audio::SharedVoiceOutput(); }

template <typename T>
T* Record(uint32_t address, uint32_t protect = memory::kProtectRead) {
  const memory::Memory* memory = memory::Memory::active();
  if (!memory || address == 0 || !GuestRangeOk(*memory, address, sizeof(T), protect)) return nullptr;
  return memory->At<T>(address);
}

bool WriteWord(uint32_t address, uint32_t value) {
  be<uint32_t>* word = Record<be<uint32_t>>(address, memory::kProtectReadWrite);
  if (!word) return false;
  *word = value;
  return true;
}

template <typename T>
std::span<const T> Entries(uint32_t address, uint32_t count) {
  const memory::Memory* memory = memory::Memory::active();
  if (!memory || count == 0 || address == 0 || !GuestRangeOk(*memory, address, uint64_t(count) * sizeof(T))) {
    return {};
  }
  return {memory->At<const T>(address), count};
}

// A submitted PCM buffer, played from the guest memory it names: the guest may rewrite it while
// it plays (a looping ring). Its range, checked at submit, is checked again each pass, as the
// guest may have let it go since.
class GuestPcm final : public audio::VoicePcmSource {
 public:
  GuestPcm(uint32_t channels, uint32_t rate, uint32_t address, uint32_t size)
      : VoicePcmSource(channels, rate, size / (2 * channels)), address_(address), size_(size) {}
  std::span<const uint8_t> Read() override {
    const std::span<const uint8_t> bytes = Entries<uint8_t>(address_, size_);
    if (bytes.empty() && !refused_) {
      refused_ = true;
      ORVIX_LOG_ERROR(LogCategory(), "audio pass: a playing buffer ({:#x}, {} bytes) is no longer guest memory",
                      address_, size_);
    }
    return bytes;
  }

 private:
  const uint32_t address_;
  const uint32_t size_;
  bool refused_ = false;  // the mixer's lock guards it
};

int32_t Refused(const char* routine, const char* what, uint32_t value) {
  ORVIX_LOG_ERROR(LogCategory(), "{}: {} ({:#x})", routine, what, value);
  return kAudioInvalidCall;
}

SourceVoice* Source(Engine& e, uint32_t voice) {
  auto it = e.sources.find(voice);
  return it == e.sources.end() ? nullptr : &it->second;
}

SubmixVoice* Submix(Engine& e, uint32_t voice) {
  auto it = e.submixes.find(voice);
  return it == e.submixes.end() ? nullptr : &it->second;
}

uint32_t NewVoiceId(Engine& e) {
  uint32_t id = e.next_voice++;
  if (id == 0) id = e.next_voice++;
  return id;
}

// The mixer target of a SetOutputs target word: the main output, a send, or none.
bool TargetOf(Engine& e, uint32_t voice, uint32_t& target) {
  if (voice == kAudioMainOutput) {
    target = 0;
    return true;
  }
  if (const SubmixVoice* s = Submix(e, voice)) {
    target = 1 + s->send;
    return true;
  }
  return false;
}

void RunCallbacks(Engine& e) {
  std::lock_guard hold(e.callback_mutex);
  ++e.passes;
  if (e.callbacks.empty()) return;
  runtime::ThreadState* own = runtime::ThreadState::Get();
  runtime::ThreadState* state = own ? own : e.callback_thread.get();
  if (!state) {
    ORVIX_LOG_ERROR(LogCategory(), "audio pass: no guest context for {} callbacks", e.callbacks.size());
    return;
  }
  if (!own) runtime::ThreadState::Bind(state);
  const std::map<uint32_t, PassCallback> callbacks = e.callbacks;
  for (const auto& [id, callback] : callbacks) {
    if (!e.callbacks.contains(id)) continue;  // unregistered by an earlier one
    PPCContext& ctx = *state->context();
    const uint64_t sp = ctx.r1.u64;
    ctx.r3.u64 = callback.context;
    ctx.lr = 0;
    ctx.ctr = callback.routine;
    ppc::CallIndirect(ctx, state->base(), callback.routine);
    ctx.r1.u64 = sp;
  }
  if (!own) runtime::ThreadState::Bind(nullptr);
}

// A guest stack for the callbacks, once per engine.
void MakeCallbackThread(Engine& e) {
  std::lock_guard hold(e.callback_mutex);
  memory::Memory* memory = memory::Memory::active();
  if (e.callback_thread || !memory) return;
  e.callback_stack = GuestMalloc(kCallbackStackBytes);
  if (e.callback_stack == 0) {
    ORVIX_LOG_ERROR(LogCategory(), "AudioEngineInit: no stack for the pass callbacks");
    return;
  }
  e.callback_thread =
      std::make_unique<runtime::ThreadState>(*memory, kCallbackThreadId, e.callback_stack, kCallbackStackBytes);
}

// Runs fn on a guest context: the calling thread's own, else the library's (under the callback
// lock, which keeps its one stack to one caller at a time). False when there is none.
template <typename Fn>
bool OnGuestContext(Engine& e, Fn fn) {
  runtime::ThreadState* own = runtime::ThreadState::Get();
  if (own) {
    fn(*own);
    return true;
  }
  std::lock_guard hold(e.callback_mutex);
  runtime::ThreadState* state = e.callback_thread.get();
  if (!state) return false;
  runtime::ThreadState::Bind(state);
  fn(*state);
  runtime::ThreadState::Bind(nullptr);
  return true;
}

// routine(a, b, c) on the context; its r3.
uint32_t CallGuest(runtime::ThreadState& state, uint32_t routine, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  PPCContext& ctx = *state.context();
  const uint64_t sp = ctx.r1.u64;
  ctx.r3.u64 = a;
  ctx.r4.u64 = b;
  ctx.r5.u64 = c;
  ctx.lr = 0;
  ctx.ctr = routine;
  ppc::CallIndirect(ctx, state.base(), routine);
  ctx.r1.u64 = sp;
  return uint32_t(ctx.r3.u64);
}

// The operation of an effect object in a slot, 0 when the object or its table is not readable.
uint32_t EffectSlot(uint32_t object, uint32_t slot) {
  const be<uint32_t>* table = Record<be<uint32_t>>(object);
  const be<uint32_t>* entry = table ? Record<be<uint32_t>>(uint32_t(*table) + 4 * slot) : nullptr;
  return entry ? uint32_t(*entry) : 0;
}

// The effect objects of one voice and the guest buffer their Process calls share.
class EffectInsert final : public audio::VoiceInsert {
 public:
  EffectInsert(Engine& e, std::vector<uint32_t> objects, uint32_t info, uint32_t samples)
      : engine_(e), objects_(std::move(objects)), info_(info), samples_(samples) {}
  ~EffectInsert() override {
    GuestFree(info_);
    GuestFree(samples_);
  }

  void Process(std::span<float> frames, uint32_t channels) override {
    if (channels == 0 || channels > kAudioChannels || frames.size() > kAudioPassFrames * channels) return;
    memory::Memory* memory = memory::Memory::active();
    if (!memory) return;
    {
      std::lock_guard hold(mutex_);
      if (released_) return;
      processing_ = std::this_thread::get_id();
    }
    be<float>* guest = memory->At<be<float>>(samples_);
    for (size_t i = 0; i < frames.size(); ++i) guest[i] = frames[i];
    AudioEffectBufferInfo& info = *memory->At<AudioEffectBufferInfo>(info_);
    info = AudioEffectBufferInfo{0, uint8_t(channels), 0, kAudioRate, samples_};
    const bool ran = OnGuestContext(engine_, [&](runtime::ThreadState& state) {
      for (const uint32_t object : objects_) {
        if (const uint32_t process = EffectSlot(object, kAudioEffectSlotProcess)) CallGuest(state, process, object, info_);
      }
    });
    if (ran) {
      for (size_t i = 0; i < frames.size(); ++i) frames[i] = guest[i];
    }
    bool release = false;
    {
      std::lock_guard hold(mutex_);
      processing_ = {};
      release = std::exchange(release_due_, false);
    }
    idle_.notify_all();
    if (release) ReleaseNow();
  }

  // Waits for a running Process, then releases every object once; an object whose count reaches 0
  // goes back to the heap its allocator took it from. A Process that does not end within the
  // bound waits for something the caller holds (the voice's lock its objects take, or the caller
  // is that Process itself): the objects are then released as that Process ends.
  void ReleaseObjects() {
    {
      std::unique_lock hold(mutex_);
      if (released_) return;
      released_ = true;
      const bool own = processing_ == std::this_thread::get_id();
      if (own || !idle_.wait_for(hold, kReleaseWaitBound, [&] { return processing_ == std::thread::id{}; })) {
        if (!own) {
          ORVIX_LOG_WARN(LogCategory(), "AudioVoiceRelease: an effect's Process still runs after {} ms; its objects "
                         "are released as it ends", kReleaseWaitBound.count());
        }
        release_due_ = true;
        return;
      }
    }
    ReleaseNow();
  }

 private:
  void ReleaseNow() {
    OnGuestContext(engine_, [&](runtime::ThreadState& state) {
      for (const uint32_t object : objects_) {
        const uint32_t release = EffectSlot(object, kAudioEffectSlotRelease);
        if (release != 0 && CallGuest(state, release, object) == 0) GuestFree(object);
      }
    });
  }

  static constexpr std::chrono::milliseconds kReleaseWaitBound{250};
  Engine& engine_;
  const std::vector<uint32_t> objects_;
  const uint32_t info_;
  const uint32_t samples_;
  // Lock order: mutex_ is taken last and never held while guest code runs. A Process's objects
  // take their voice's own lock, and a voice change holding that lock may release them: holding
  // mutex_ across the guest calls would have that change and the Process wait on each other.
  std::mutex mutex_;
  std::condition_variable idle_;  // processing_ cleared
  std::thread::id processing_;    // the thread in Process; one pass mixes at a time
  bool released_ = false;
  bool release_due_ = false;  // released while a Process ran: it releases them as it ends
};

}  // namespace

// The allocator the create callbacks get.
uint32_t AudioEffectAllocate(uint32_t, uint32_t bytes) { return bytes == 0 ? 0 : GuestMalloc(bytes); }
TARN_GUEST_FUNCTION(AudioEffectAllocate);

namespace {

// The chain's effect objects, made through their registrations' create callbacks on the calling
// thread (outside the engine's lock: the callbacks reach into the game). Entries whose id is not
// registered, or whose callback fails or stores nothing, are logged and left out.
std::shared_ptr<EffectInsert> MakeEffects(Engine& e, uint32_t chain_address) {
  const AudioEffectChain* chain = Record<AudioEffectChain>(chain_address);
  if (!chain || chain->count == 0) return nullptr;
  std::vector<std::pair<AudioEffectChainEntry, uint32_t>> wanted;  // entry, create callback
  {
    std::lock_guard lock(e.mutex);
    for (const be<uint32_t>& at : Entries<be<uint32_t>>(chain->entries, chain->count)) {
      const AudioEffectChainEntry* entry = Record<AudioEffectChainEntry>(at);
      auto it = entry ? e.descriptions.find(entry->effect) : e.descriptions.end();
      if (it == e.descriptions.end() || it->second.words[0] == 0) {
        Refused("AudioSourceVoiceCreate", "an effect chain entry names no registered effect", at);
        continue;
      }
      wanted.push_back({*entry, it->second.words[0]});
    }
  }
  const uint32_t block = GuestMalloc(8 + 8 + 4);  // allocator {table}, its table, init's room
  const uint32_t info = GuestMalloc(sizeof(AudioEffectBufferInfo));
  const uint32_t samples = GuestMalloc(kAudioPassFrames * kAudioChannels * 4);
  memory::Memory* memory = memory::Memory::active();
  if (block == 0 || info == 0 || samples == 0 || !memory) {
    for (const uint32_t b : {block, info, samples}) {
      if (b != 0) GuestFree(b);
    }
    Refused("AudioSourceVoiceCreate", "no guest memory for the effect chain", chain_address);
    return nullptr;
  }
  const uint32_t allocator = block;
  const uint32_t init = block + 8;
  *memory->At<be<uint32_t>>(allocator) = allocator + 4;
  *memory->At<be<uint32_t>>(allocator + 4) = TARN_GUEST_ADDRESS(AudioEffectAllocate);
  std::vector<uint32_t> objects;
  const uint32_t out = block + 16;
  OnGuestContext(e, [&](runtime::ThreadState& state) {
    for (const auto& [entry, create] : wanted) {
      *memory->At<AudioEffectInit>(init) = AudioEffectInit{entry.effect, entry.context};
      *memory->At<be<uint32_t>>(out) = 0;
      const int32_t r = int32_t(CallGuest(state, create, init, allocator, out));
      const uint32_t object = *memory->At<be<uint32_t>>(out);
      if (r < 0 || object == 0) {
        Refused("AudioSourceVoiceCreate", "an effect's create callback failed", entry.effect);
        continue;
      }
      objects.push_back(object);
    }
  });
  GuestFree(block);
  if (objects.empty()) {
    GuestFree(info);
    GuestFree(samples);
    return nullptr;
  }
  return std::make_shared<EffectInsert>(e, std::move(objects), info, samples);
}
}  // namespace

bool AudioXmaPacketsSound(std::span<const uint8_t> data) {
  if (data.empty() || data.size() % audio::kVoiceXmaPacketBytes != 0) return false;
  for (size_t at = 0; at < data.size(); at += audio::kVoiceXmaPacketBytes) {
    const uint32_t header = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                            uint32_t(data[at + 3]);
    const uint32_t offset = (header >> 11) & 0x7FFF;
    if (offset != kXmaNoFrameStart && offset >= kXmaPacketPayloadBits) return false;
  }
  return true;
}

bool AudioXmaDecode(std::span<const AudioXmaStreamFormat> streams, std::span<const uint8_t> data,
                    size_t max_frames, DecodedVoice& out) {
  if (streams.empty() || streams.size() > kAudioXmaMaxStreams) return false;
  if (!AudioXmaPacketsSound(data)) {
    ORVIX_LOG_ERROR(LogCategory(), "AudioXmaDecode: {} bytes are not whole packets whose frames start inside them",
                    data.size());
    return false;
  }
  // The decoder's format description: the tag, 16 bits, the stream count, then per stream its
  // rate (+4) and channel count (+17).
  std::vector<uint8_t> d(audio::kVoiceXmaHeaderBytes + streams.size() * audio::kVoiceXmaStreamBytes, 0);
  d[0] = 0x01;
  d[1] = 0x65;
  d[3] = 16;
  d[9] = uint8_t(streams.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    uint8_t* at = &d[audio::kVoiceXmaHeaderBytes + i * audio::kVoiceXmaStreamBytes];
    const uint32_t rate = streams[i].sample_rate;
    at[4] = uint8_t(rate >> 24);
    at[5] = uint8_t(rate >> 16);
    at[6] = uint8_t(rate >> 8);
    at[7] = uint8_t(rate);
    at[17] = streams[i].channels;
  }
  return audio::VoiceDecode(d, data, max_frames, out);
}

// The engine.

// Lock order: the mixer's pass hook, then the callbacks, then the engine; so neither of the first
// two is taken while the engine's lock is held.
int32_t AudioEngineInit(uint32_t parameters, uint32_t) {
  if (!Record<AudioEngineInitRecord>(parameters)) {
    Refused("AudioEngineInit", "the parameters are not guest memory", parameters);
    return kAudioFail;
  }
  Engine& e = TheEngine();
  bool first = false;
  {
    std::lock_guard lock(e.mutex);
    first = !e.initialised;
    e.initialised = true;
  }
  if (first) Mixer().SetPassHook([&e] { RunCallbacks(e); });
  MakeCallbackThread(e);
  Runtime* runtime = Runtime::active();
  if (runtime) audio::SharedVoiceOutputFeed(dynamic_cast<audio::sdl::SDLAudioSystem*>(runtime->audio_system()));
  return kAudioOk;
}

void AudioEngineShutdown() {
  Engine& e = TheEngine();
  audio::SharedVoiceOutputUnfeed();
  Mixer().SetPassHook(nullptr);
  {
    std::lock_guard hold(e.callback_mutex);
    e.callbacks.clear();
    e.callback_thread.reset();
    if (e.callback_stack != 0) GuestFree(e.callback_stack);
    e.callback_stack = 0;
  }
  std::lock_guard lock(e.mutex);
  if (!e.initialised) return;
  for (const auto& [id, v] : e.sources) Mixer().Release(v.mixer);
  e.sources.clear();
  e.submixes.clear();
  e.descriptions.clear();
  for (uint32_t s = 0; s < kAudioSends; ++s) Mixer().SetSendVolume(s, 1.0f);
  e.initialised = false;
}

int32_t AudioPassCallbackRegister(uint32_t, uint32_t routine, uint32_t context, uint32_t registration) {
  Engine& e = TheEngine();
  {
    std::lock_guard lock(e.mutex);
    if (!e.initialised) return kAudioFail;
  }
  if (routine == 0 || !Record<be<uint32_t>>(registration, memory::kProtectReadWrite)) {
    return Refused("AudioPassCallbackRegister", "no routine or registration word", registration);
  }
  std::lock_guard hold(e.callback_mutex);
  uint32_t id = e.next_callback++;
  if (id == 0) id = e.next_callback++;
  e.callbacks[id] = {routine, context};
  WriteWord(registration, id);
  return kAudioOk;
}

int32_t AudioPassCallbackUnregister(uint32_t registration) {
  Engine& e = TheEngine();
  // Waits for a pass that runs the callbacks on another thread, in logged bounds (the caller frees
  // what the callback uses once this returns); from inside a callback it returns at once.
  // Plain tries in 1 ms steps rather than a timed lock, which the thread sanitizer cannot follow.
  auto since = std::chrono::steady_clock::now();
  while (!e.callback_mutex.try_lock()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::chrono::steady_clock::now() - since < kCallbackWaitBound) continue;
    ORVIX_LOG_WARN(LogCategory(), "AudioPassCallbackUnregister: a pass callback still runs after {} ms",
                   kCallbackWaitBound.count());
    since = std::chrono::steady_clock::now();
  }
  std::lock_guard hold(e.callback_mutex, std::adopt_lock);
  return e.callbacks.erase(registration) != 0 ? kAudioOk : kAudioInvalidCall;
}

int32_t AudioDescriptionsRegister(uint32_t list) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  if (!e.initialised) return kAudioFail;
  const AudioCountedList* l = Record<AudioCountedList>(list);
  if (!l) return Refused("AudioDescriptionsRegister", "the list is not guest memory", list);
  for (const AudioDescription& d : Entries<AudioDescription>(l->entries, l->count)) e.descriptions[d.id] = d;
  return kAudioOk;
}

int32_t AudioIdsUnregister(uint32_t list) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  if (!e.initialised) return kAudioFail;
  const AudioCountedList* l = Record<AudioCountedList>(list);
  if (!l) return Refused("AudioIdsUnregister", "the list is not guest memory", list);
  for (uint8_t id : Entries<uint8_t>(l->entries, l->count)) e.descriptions.erase(id);
  return kAudioOk;
}

int32_t AudioEffectBufferQuery(uint32_t buffer, uint32_t info) {
  const AudioEffectBufferInfo* from = Record<AudioEffectBufferInfo>(buffer);
  AudioEffectBufferInfo* to = Record<AudioEffectBufferInfo>(info, memory::kProtectReadWrite);
  if (!from || !to) return Refused("AudioEffectBufferQuery", "the buffer or the record is not guest memory", buffer);
  *to = *from;
  return kAudioOk;
}

// Voices.

namespace {

int32_t CreateSourceVoice(Engine& e, uint32_t creation, uint32_t voice_word, std::shared_ptr<EffectInsert> effects) {
  std::lock_guard lock(e.mutex);
  if (!e.initialised) return kAudioFail;
  const AudioVoiceCreation* c = Record<AudioVoiceCreation>(creation);
  if (!c || !Record<be<uint32_t>>(voice_word, memory::kProtectReadWrite)) {
    return Refused("AudioSourceVoiceCreate", "the record or the voice word is not guest memory", creation);
  }
  if (e.sources.size() >= kAudioMaxVoices) return Refused("AudioSourceVoiceCreate", "voices", kAudioMaxVoices);
  SourceVoice v;
  v.kind = c->kind;
  if (c->kind == kAudioFormatPcm) {
    v.channels = c->channels;
    v.rate = c->streams[0].sample_rate;
  } else if (c->kind == kAudioFormatXma) {
    if (c->channels == 0 || c->channels > kAudioXmaMaxStreams) {
      return Refused("AudioSourceVoiceCreate", "compressed streams", c->channels);
    }
    for (uint32_t i = 0; i < c->channels; ++i) {
      v.streams.push_back(c->streams[i]);
      v.channels += c->streams[i].channels;
    }
    v.rate = c->streams[0].sample_rate;
  } else {
    return Refused("AudioSourceVoiceCreate", "format kind", c->kind);
  }
  if (v.channels == 0 || v.channels > kAudioChannels || v.rate < audio::kVoiceMinRate ||
      v.rate > audio::kVoiceMaxRate) {
    return Refused("AudioSourceVoiceCreate", "channels or rate", v.channels << 24 | v.rate);
  }
  v.mixer = Mixer().CreateEmpty();
  if (effects) Mixer().SetInsert(v.mixer, effects);
  v.effects = std::move(effects);
  const uint32_t id = NewVoiceId(e);
  e.sources.emplace(id, std::move(v));
  WriteWord(voice_word, id);
  return kAudioOk;
}

}  // namespace

int32_t AudioSourceVoiceCreate(uint32_t creation, uint32_t voice_word) {
  Engine& e = TheEngine();
  const AudioVoiceCreation* c = Record<AudioVoiceCreation>(creation);
  std::shared_ptr<EffectInsert> effects = c ? MakeEffects(e, c->effect_chain) : nullptr;
  const int32_t result = CreateSourceVoice(e, creation, voice_word, effects);
  if (result < 0 && effects) effects->ReleaseObjects();
  return result;
}

int32_t AudioSubmixVoiceCreate(uint32_t creation, uint32_t voice_word) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  if (!e.initialised) return kAudioFail;
  const AudioSubmixCreation* c = Record<AudioSubmixCreation>(creation);
  if (!c || !Record<be<uint32_t>>(voice_word, memory::kProtectReadWrite)) {
    return Refused("AudioSubmixVoiceCreate", "the record or the voice word is not guest memory", creation);
  }
  if (e.submixes.size() >= kAudioSends) return Refused("AudioSubmixVoiceCreate", "send voices", kAudioSends);
  std::set<uint32_t> used;
  for (const auto& [id, s] : e.submixes) used.insert(s.send);
  SubmixVoice s;
  while (used.contains(s.send)) ++s.send;
  const uint32_t id = kSubmixBase + NewVoiceId(e);
  Mixer().SetSendVolume(s.send, 1.0f);
  e.submixes.emplace(id, s);
  WriteWord(voice_word, id);
  return kAudioOk;
}

int32_t AudioVoiceRelease(uint32_t voice) {
  Engine& e = TheEngine();
  std::shared_ptr<EffectInsert> effects;
  bool source = false;
  {
    std::lock_guard lock(e.mutex);
    if (SourceVoice* v = Source(e, voice)) {
      Mixer().Release(v->mixer);
      effects = std::move(v->effects);
      e.sources.erase(voice);
      source = true;
    }
  }
  // Outside the engine's lock: the objects' release reaches into the game.
  if (effects) effects->ReleaseObjects();
  if (source) return kAudioOk;
  std::lock_guard lock(e.mutex);
  if (SubmixVoice* s = Submix(e, voice)) {
    Mixer().SetSendVolume(s->send, 0.0f);
    e.submixes.erase(voice);
    return kAudioOk;
  }
  return Refused("AudioVoiceRelease", "no such voice", voice);
}

int32_t AudioVoiceSubmit(uint32_t voice, uint32_t block, uint32_t count) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SourceVoice* v = Source(e, voice);
  const AudioSubmitBlock* b = Record<AudioSubmitBlock>(block);
  if (!v || !b || count != 1) return Refused("AudioVoiceSubmit", "no such voice or block", voice);
  const uint32_t size = b->size;
  if (size == 0 || size > kMaxSubmitBytes) return Refused("AudioVoiceSubmit", "buffer size", size);
  const std::span<const uint8_t> data = Entries<uint8_t>(b->data, size);
  if (data.empty()) return Refused("AudioVoiceSubmit", "the buffer is not guest memory", b->data);
  size_t loop_begin = 0;
  size_t loop_end = 0;
  if (v->kind == kAudioFormatPcm) {
    const uint32_t frame_bytes = 2 * v->channels;
    if (size % frame_bytes != 0) return Refused("AudioVoiceSubmit", "a buffer of part frames", size);
    const uint32_t start = b->pcm.loop_start;
    const uint32_t length = b->pcm.loop_length;
    // A region of whole frames inside the buffer; else the loop covers the whole buffer.
    if (b->loop_count != 0 && length != 0 && start % frame_bytes == 0 && length % frame_bytes == 0 &&
        length <= size && start <= size - length) {
      loop_begin = start / frame_bytes;
      loop_end = (start + length) / frame_bytes;
    }
    v->pcm = std::make_shared<GuestPcm>(v->channels, v->rate, b->data, size);
    v->data.reset();
    v->frames = v->pcm->frames();
  } else {
    auto decoded = std::make_shared<DecodedVoice>();
    // Compressed loops are played over the whole buffer.
    if (!AudioXmaDecode(v->streams, data, size_t(kMaxSubmitBytes), *decoded)) {
      return Refused("AudioVoiceSubmit", "compressed data the decoder refuses", size);
    }
    v->frames = decoded->frames();
    v->data = std::move(decoded);
    v->pcm.reset();
  }
  v->loop_begin = loop_begin;
  v->loop_end = loop_end;
  v->fresh = true;
  return kAudioOk;
}

int32_t AudioVoiceStart(uint32_t voice, uint32_t flags) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SourceVoice* v = Source(e, voice);
  if (!v) return Refused("AudioVoiceStart", "no such voice", voice);
  if (v->fresh) {
    const bool loop = (flags & kAudioStartLoop) != 0;
    const size_t end = loop ? (v->loop_end != 0 ? v->loop_end : v->frames) : 0;
    const size_t begin = loop ? v->loop_begin : 0;
    if (v->pcm ? !Mixer().Submit(v->mixer, v->pcm, begin, end) : !Mixer().Submit(v->mixer, v->data, begin, end)) {
      return Refused("AudioVoiceStart", "the mixer refused the buffer", voice);
    }
    v->fresh = false;
    Mixer().Play(v->mixer);
    return kAudioOk;
  }
  if (Mixer().State(v->mixer) == audio::VoiceState::kPaused) Mixer().Resume(v->mixer, 0);
  return kAudioOk;
}

int32_t AudioVoiceStop(uint32_t voice, uint32_t) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SourceVoice* v = Source(e, voice);
  if (!v) return Refused("AudioVoiceStop", "no such voice", voice);
  Mixer().Pause(v->mixer, 0);
  return kAudioOk;
}

int32_t AudioVoiceFlush(uint32_t voice) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SourceVoice* v = Source(e, voice);
  if (!v) return Refused("AudioVoiceFlush", "no such voice", voice);
  v->pcm.reset();
  v->data.reset();
  v->frames = 0;
  v->fresh = false;
  Mixer().Flush(v->mixer);
  return kAudioOk;
}

int32_t AudioVoiceSetVolume(uint32_t voice, float volume) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  if (!std::isfinite(volume)) return Refused("AudioVoiceSetVolume", "volume not finite", voice);
  if (SourceVoice* v = Source(e, voice)) {
    v->volume = volume;
    Mixer().SetVolume(v->mixer, volume);
    return kAudioOk;
  }
  if (SubmixVoice* s = Submix(e, voice)) {
    s->volume = volume;
    Mixer().SetSendVolume(s->send, volume);
    return kAudioOk;
  }
  return Refused("AudioVoiceSetVolume", "no such voice", voice);
}

int32_t AudioVoiceGetVolume(uint32_t voice, uint32_t volume_word) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  be<float>* out = Record<be<float>>(volume_word, memory::kProtectReadWrite);
  if (!out) return Refused("AudioVoiceGetVolume", "the volume word is not guest memory", volume_word);
  if (const SourceVoice* v = Source(e, voice)) {
    *out = v->volume;
    return kAudioOk;
  }
  if (const SubmixVoice* s = Submix(e, voice)) {
    *out = s->volume;
    return kAudioOk;
  }
  return Refused("AudioVoiceGetVolume", "no such voice", voice);
}

int32_t AudioVoiceSetPitch(uint32_t voice, float pitch) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SourceVoice* v = Source(e, voice);
  if (!v || std::isnan(pitch)) return Refused("AudioVoiceSetPitch", "no such voice or no pitch", voice);
  v->pitch = std::clamp(pitch, kAudioPitchMin, kAudioPitchMax);
  Mixer().SetPitchRatio(v->mixer, std::exp(double(v->pitch)));
  return kAudioOk;
}

int32_t AudioVoiceSetOutputs(uint32_t voice, uint32_t list) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SourceVoice* v = Source(e, voice);
  const AudioCountedList* l = Record<AudioCountedList>(list);
  if (!v || !l) return Refused("AudioVoiceSetOutputs", "no such voice or list", voice);
  if (l->count == 0 || l->count > audio::kOutputTargets) return Refused("AudioVoiceSetOutputs", "targets", l->count);
  const std::span<const AudioOutputTarget> targets = Entries<AudioOutputTarget>(l->entries, l->count);
  if (targets.empty()) return Refused("AudioVoiceSetOutputs", "the targets are not guest memory", l->entries);
  std::vector<std::pair<uint32_t, audio::VoiceRoute>> routes;
  std::set<uint32_t> seen;
  for (const AudioOutputTarget& t : targets) {
    uint32_t target = 0;
    // A target of 0 after the first stands for a send voice that does not exist: nothing goes there.
    if (!TargetOf(e, t.voice, target)) return Refused("AudioVoiceSetOutputs", "no such target", t.voice);
    audio::VoiceRoute route;
    const AudioCountedList* map = Record<AudioCountedList>(t.channel_map);
    if (!map || map->count > kMaxChannelMapEntries) {
      return Refused("AudioVoiceSetOutputs", "no channel map", t.channel_map);
    }
    for (const AudioChannelMapEntry& m : Entries<AudioChannelMapEntry>(map->entries, map->count)) {
      if (m.input >= kAudioChannels || m.output >= kAudioChannels || !std::isfinite(float(m.volume))) {
        return Refused("AudioVoiceSetOutputs", "a channel map entry out of range", m.input << 8 | m.output);
      }
      // An input the voice does not have carries nothing (a map made for six inputs).
      if (m.input >= v->channels) continue;
      route.connected[m.input][m.output] = true;
      route.gain[m.input][m.output] = m.volume;
    }
    routes.emplace_back(seen.insert(target).second ? target : UINT32_MAX, route);
  }
  v->targets.clear();
  for (const auto& [target, route] : routes) {
    v->targets.push_back(target);
    if (target != UINT32_MAX) Mixer().SetRoute(v->mixer, target, route);
  }
  return kAudioOk;
}

int32_t AudioVoiceSetOutputVolumes(uint32_t voice, uint32_t list) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SourceVoice* v = Source(e, voice);
  const AudioCountedList* l = Record<AudioCountedList>(list);
  if (!v || !l) return Refused("AudioVoiceSetOutputVolumes", "no such voice or list", voice);
  for (const AudioOutputVolumes& o : Entries<AudioOutputVolumes>(l->entries, l->count)) {
    if (o.output >= v->targets.size()) return Refused("AudioVoiceSetOutputVolumes", "output index", o.output);
    const AudioCountedList* gains = Record<AudioCountedList>(o.gains);
    if (!gains) return Refused("AudioVoiceSetOutputVolumes", "no gains", o.gains);
    const uint32_t target = v->targets[o.output];
    for (const AudioChannelGain& g : Entries<AudioChannelGain>(gains->entries, gains->count)) {
      if (g.channel >= kAudioChannels || !std::isfinite(float(g.gain))) {
        return Refused("AudioVoiceSetOutputVolumes", "a gain out of range", g.channel);
      }
      if (target != UINT32_MAX) Mixer().SetRouteGain(v->mixer, target, g.channel, g.gain);
    }
  }
  return kAudioOk;
}

int32_t AudioVoiceGetPosition(uint32_t voice, uint32_t position_word) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  const SourceVoice* v = Source(e, voice);
  uint64_t played = 0;
  size_t frame = 0;
  if (!v || !Mixer().Progress(v->mixer, played, frame)) return Refused("AudioVoiceGetPosition", "no such voice", voice);
  if (!WriteWord(position_word, uint32_t(frame * 2 * v->channels))) {
    return Refused("AudioVoiceGetPosition", "the position word is not guest memory", position_word);
  }
  return kAudioOk;
}

int32_t AudioVoiceGetQueuedCount(uint32_t voice, uint32_t count_word) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  const SourceVoice* v = Source(e, voice);
  uint64_t played = 0;
  size_t frame = 0;
  if (!v || !Mixer().Progress(v->mixer, played, frame)) {
    return Refused("AudioVoiceGetQueuedCount", "no such voice", voice);
  }
  if (!WriteWord(count_word, uint32_t(played))) {
    return Refused("AudioVoiceGetQueuedCount", "the count word is not guest memory", count_word);
  }
  return kAudioOk;
}

int32_t AudioVoiceGetState(uint32_t voice, uint32_t state) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  const SourceVoice* v = Source(e, voice);
  AudioVoiceStateRecord* r = Record<AudioVoiceStateRecord>(state, memory::kProtectReadWrite);
  uint64_t played = 0;
  size_t frame = 0;
  if (!v || !r || !Mixer().Progress(v->mixer, played, frame)) {
    return Refused("AudioVoiceGetState", "no such voice or record", voice);
  }
  const audio::VoiceState s = Mixer().State(v->mixer);
  const bool playing = s == audio::VoiceState::kPlaying || v->held_busy;
  const bool queued = v->fresh || playing || s == audio::VoiceState::kPaused;
  r->flags = uint8_t((playing ? kAudioStatePlaying : 0) | (queued ? kAudioStateQueued : 0));
  r->buffers_queued = queued ? 1 : 0;
  r->samples_played = uint32_t(played);
  return kAudioOk;
}

int32_t AudioVoiceBufferWritten(uint32_t voice, uint32_t bytes) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  const SourceVoice* v = Source(e, voice);
  if (!v || !v->pcm) return Refused("AudioVoiceBufferWritten", "no voice playing PCM in place", voice);
  if (bytes > v->pcm->frames() * v->pcm->channels() * 2) {
    return Refused("AudioVoiceBufferWritten", "a write of more than the buffer", bytes);
  }
  v->pcm->Publish(bytes);
  return kAudioOk;
}

uint64_t AudioVoiceUnderruns(uint32_t voice) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  const SourceVoice* v = Source(e, voice);
  uint64_t count = 0;
  if (v) Mixer().Underruns(v->mixer, count);
  return count;
}

int32_t AudioVoiceSetEffectEnabled(uint32_t voice, uint32_t effect, uint32_t enabled) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SubmixVoice* s = Submix(e, voice);
  if (!s || effect != 0) return Source(e, voice) ? kAudioOk : Refused("AudioVoiceSetEffectEnabled", "no effect", voice);
  s->effect_enabled = enabled != 0;
  return kAudioOk;
}

int32_t AudioVoiceSetEffectParams(uint32_t voice, uint32_t effect, uint32_t, uint32_t, uint32_t params) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SubmixVoice* s = Submix(e, voice);
  const AudioEffectParams* p = Record<AudioEffectParams>(params);
  if (!s || effect != 0 || !p) return Refused("AudioVoiceSetEffectParams", "no such send voice or record", voice);
  const std::span<const uint8_t> settings = Entries<uint8_t>(p->settings, std::min<uint32_t>(p->size, 4096));
  s->effect_settings.assign(settings.begin(), settings.end());
  return kAudioOk;
}

uint32_t GuestGetCurrentThreadId() { return CurrentGuestThreadId(); }

// Tests and the runtime.

void AudioRunPass() {
  std::vector<float> out;
  Mixer().RunPass(out);
}

std::vector<float> AudioTapRead(uint64_t* passes) { return Mixer().RecentBlocks(passes); }

void AudioTapClear() { Mixer().ClearTap(); }

uint64_t AudioPassCount() {
  Engine& e = TheEngine();
  std::lock_guard hold(e.callback_mutex);
  return e.passes;
}

std::vector<float> AudioSubmixLastPass(uint32_t voice) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  const SubmixVoice* s = Submix(e, voice);
  return s ? Mixer().LastSendBlock(s->send) : std::vector<float>{};
}

bool AudioVoiceHoldBusy(uint32_t voice, bool busy) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  SourceVoice* v = Source(e, voice);
  if (!v) return false;
  v->held_busy = busy;
  return true;
}

bool AudioThreadRunning() { return audio::SharedVoiceOutputFeeding(); }

}  // namespace orvix::console
