#pragma once
// Base fixture of the suites that draw: both GL contexts exist (made once per
// process, as at launch) and the UI context is current on the test's thread.

#include <gtest/gtest.h>

#include "engine/core_data_manager.h"

class EngineGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
    if (!manager.UIGLContext()) manager.initOpenGLES();
    ASSERT_NE(useUIGLContext(), nullptr);
  }
};
