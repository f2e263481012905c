#pragma once
// What the art panel suites share: the launched editor with the panels
// registered, each suite a process of its own (the shared preview
// controller and the busy indicator are made once per process, here for the
// default screen).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filters/art/halftone.h"
#include "filters/art/hatching.h"
#include "filters/art/woodcut.h"
#include "filters/art/cartoon.h"
#include "filters/art/pop_art.h"
#include "filters/effect/absurd.h"
#include "panels/art/absurd_panel.h"
#include "panels/art/halftone_panel.h"
#include "panels/art/hatching_panel.h"
#include "panels/art/woodcut_panel.h"
#include "panels/art/cartoon_panel.h"
#include "panels/art/pop_art_panel.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/ui/label.h"
#include "shell/shell_controllers.h"
#include "tests/panels/panels_test_util.h"

namespace arttest {

using panelstest::findItem;
using ArtPanelsTest = panelstest::PanelsTest;

}  // namespace arttest
