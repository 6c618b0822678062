// A fixture with the SDL windowed-app context on the test's thread, headless.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <SDL.h>

#include "orvix/ui/windowed_app_context.h"

namespace orvix::test {

class SdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CI", "1", 1);  // headless whatever the machine has
    context_ = std::make_unique<ui::SDLWindowedAppContext>();
    ASSERT_TRUE(context_->Initialize());
  }
  void TearDown() override { context_.reset(); }

  // Dispatches the events and functions queued so far, as the message loop would, then returns.
  // The loop runs the functions queued before it at once: the quit is queued from one of them, so
  // that it comes after the events queued now.
  void Pump() {
    context_->CallInUIThreadDeferred(
        [this] { context_->CallInUIThreadDeferred([this] { context_->QuitFromUIThread(); }); });
    context_->RunMainMessageLoop();
  }

  std::unique_ptr<ui::SDLWindowedAppContext> context_;
};

}  // namespace orvix::test
