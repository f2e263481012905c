#pragma once
// One display and one UI/background pair for the whole suite, as the
// application has; each test starts and ends with no context current on the
// main thread and no capability overridden.

#include <gtest/gtest.h>

#include "platform/gl/gl.h"

class GlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = gl::Display::open(gl::Platform::Surfaceless);
    if (display_) pair_ = gl::createContextPair(display_);
  }
  static void TearDownTestSuite() {
    gl::Context::clearCurrent();
    pair_ = {};
  }

  void SetUp() override {
    ASSERT_NE(display_, nullptr);
    ASSERT_NE(pair_.ui, nullptr);
    ASSERT_NE(pair_.background, nullptr);
    ASSERT_TRUE(gl::Context::clearCurrent());
  }
  void TearDown() override {
    gl::Caps::resetOverrides();
    gl::Context::clearCurrent();
  }

  static inline std::shared_ptr<gl::Display> display_;
  static inline gl::ContextPair pair_;
};
