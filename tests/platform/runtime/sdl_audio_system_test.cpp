/*
 * Creates the audio system with CI set, checks that its device plays through SDL's dummy driver,
 * and checks the shutdown.
 */
#include "orvix/audio/sdl_audio_system.h"

#include <SDL.h>
#include <stdlib.h>

#include <gtest/gtest.h>

namespace orvix::audio::sdl {
namespace {

TEST(SDLAudioSystem, WithoutADisplayTheDeviceIsSdlsDummyOutput) {
  setenv("CI", "1", 1);
  std::unique_ptr<system::IAudioSystem> created = SDLAudioSystem::Create(nullptr);
  ASSERT_TRUE(created);
  auto* audio = dynamic_cast<SDLAudioSystem*>(created.get());
  ASSERT_TRUE(audio);
  EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
  EXPECT_EQ(SDL_GetAudioDeviceStatus(audio->device()), SDL_AUDIO_PLAYING);
  EXPECT_EQ(audio->sample_rate(), SDLAudioSystem::kSampleRate);
  EXPECT_GT(audio->channels(), 0);
  // This destroys the object audio points to, so only SDL's global state is checked afterwards.
  created.reset();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

}  // namespace
}  // namespace orvix::audio::sdl
