/*
 * Plays float samples through an SDL output device that is fed by queueing. Create starts SDL's
 * audio part and opens the device, and the object it returns gives both back when destroyed; a
 * failed Create leaves neither behind.
 */
#include "orvix/audio/sdl_audio_system.h"

#include <SDL.h>

#include "orvix/log.h"
#include "orvix/ui/windowed_app_context.h"

namespace orvix::audio::sdl {

std::unique_ptr<system::IAudioSystem> SDLAudioSystem::Create(runtime::FunctionDispatcher*) {
  // Set before SDL's audio part starts, since that is when the driver is chosen.
  if (ui::IsHeadless()) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    ORVIX_LOG_WARN(log::core(), "Audio: SDL has no audio here: {}", SDL_GetError());
    return nullptr;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = kChannels;
  wanted.samples = kFramesPerCallback;
  // No callback: SDL plays what is queued, and silence while nothing is.
  SDL_AudioSpec obtained{};
  // Rate and channel count may come back different from those wanted, so the object gets the
  // obtained ones; SDL converts the format itself.
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device == 0) {
    ORVIX_LOG_WARN(log::core(), "Audio: no output device: {}", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // SDL opens a device paused; without this, queued samples would never play.
  SDL_PauseAudioDevice(device, 0);
  ORVIX_LOG_INFO(log::core(), "Audio: {} at {} Hz, {} channels", SDL_GetCurrentAudioDriver(), obtained.freq,
                 int(obtained.channels));
  return std::unique_ptr<system::IAudioSystem>(new SDLAudioSystem(device, obtained.freq, obtained.channels));
}

bool SDLAudioSystem::Queue(const float* samples, size_t count) {
  if (count == 0) return true;
  // SDL takes a 32-bit byte count, so at most 1073741823 samples fit one call.
  if (count > UINT32_MAX / sizeof(float) ||
      SDL_QueueAudio(device_, samples, uint32_t(count * sizeof(float))) != 0) {
    ORVIX_LOG_WARN(log::core(), "Audio: {} samples not queued: {}", count, SDL_GetError());
    return false;
  }
  return true;
}

uint32_t SDLAudioSystem::QueuedBytes() const { return SDL_GetQueuedAudioSize(device_); }

void SDLAudioSystem::SetCloseHook(std::function<void()> hook) {
  std::lock_guard hold(hook_mutex_);
  close_hook_ = std::move(hook);
}

SDLAudioSystem::~SDLAudioSystem() {
  std::function<void()> hook;
  {
    // Taken out under the lock but run outside it, while the device is still open.
    std::lock_guard hold(hook_mutex_);
    hook.swap(close_hook_);
  }
  if (hook) hook();
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace orvix::audio::sdl
