// A fixture with the SDL windowed-app context on the test's thread, headless.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include <SDL.h>

#include "orvix/ui/windowed_app_context.h"
#include "tests/ui/support/ui_thread_pump.h"

namespace orvix::test {

class SdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CI", "1", 1);  // headless whatever the machine has
    context_ = std::make_unique<ui::SDLWindowedAppContext>();
    ASSERT_TRUE(context_->Initialize());
  }
  void TearDown() override { context_.reset(); }

  // Runs the message loop until SDL's queue is empty: every event and queued function so far
  // (and those they queue) is dispatched, then the loop returns.
  void Pump() { PumpUIThread(*context_); }

  std::unique_ptr<ui::SDLWindowedAppContext> context_;
};

}  // namespace orvix::test
