// The fotavia program: the application on the desktop host, or headless for
// machines without a display:
//
//   fotavia [PHOTO]                                   a window on the X display
//   fotavia --headless --screenshot out.png [PHOTO]   the screen as a PNG file
//
// PHOTO is handed to the photo picker's callback, as if picked; the
// screenshot is taken once it is shown and the screen has come to rest. The
// photo is decoded on a thread of its own while the editor is built, so
// neither waits for the other. The first frame is drawn on the CPU, and
// nothing moves before it (nobody would see it); GL starts behind it, once
// it is in the window (or at once, for a frame the CPU does not draw), so a
// run that shows the photo and ends never waits for the GL driver.
//
// The application delegate (PXAppDelegate) builds the editor at launch,
// after registerLaunchClasses has registered what it makes by name.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/launch_registration.h"
#include "engine/core_data_manager.h"
#include "platform/audio/sdl.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_programs.h"
#include "platform/gl/gl.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/host_sdl.h"
#include "platform/ui/text.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/ui/animation.h"
#include "shell/app_delegate.h"
#include "shell/shell_controllers.h"
#include "shell/top_toolbar_view_controller.h"

namespace {

struct Options {
  bool headless = false;
  std::string screenshot;
  std::string photo;
};

void printUsage(FILE* to) {
  std::fputs(
      "usage: fotavia [--headless] [--screenshot FILE.png] [PHOTO]\n"
      "  --headless           draw offscreen, without a window\n"
      "  --screenshot FILE    write the screen to FILE as PNG and quit (once PHOTO is shown)\n"
      "  PHOTO                open this photo, as if picked in the photo picker\n",
      to);
}

// False (usage printed) for anything it does not know.
bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      options.headless = true;
    } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
      options.screenshot = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printUsage(stdout);
      std::exit(0);
    } else if (std::strcmp(argv[i], "--") == 0 && i + 2 == argc && options.photo.empty()) {
      options.photo = argv[++i];  // a photo whose name begins with "-"
    } else if (argv[i][0] != '-' && argv[i][0] != '\0' && options.photo.empty()) {
      options.photo = argv[i];
    } else {
      std::fprintf(stderr, "fotavia: unknown or incomplete argument \"%s\"\n", argv[i]);
      printUsage(stderr);
      return false;
    }
  }
  return true;
}

// The screen has come to rest: the photo is in, no animation runs, and a
// round of the main queue finds nothing left to do. No frame is drawn
// meanwhile: the one frame the screenshot composes shows the final state.
bool screenAtRest(const std::shared_ptr<PXTopToolbarViewController>& toolbar) {
  if ((toolbar && toolbar->isTakingPhoto()) || ui::runningAnimationCount() > 0) return false;
  return dispatch::runPending() == 0 && ui::runningAnimationCount() == 0;
}

// Without its bundle the program would start with no strings, icons or
// shaders: it says where it looked and ends instead.
bool resourcesFound() {
  const std::filesystem::path bundle = fnd::bundleRoot();
  std::error_code error;
  for (const char* name : {"data.dat", "strings/en.json"}) {
    if (std::filesystem::is_regular_file(bundle / name, error)) continue;
    std::fprintf(stderr,
                 "fotavia: the program's resources are missing: %s holds no %s; set FOTAVIA_BUNDLE to the "
                 "folder that holds them, or install the program again\n",
                 bundle.c_str(), name);
    return false;
  }
  return true;
}

// Ends the queues' work before main returns (dispatch::finishQueues): a
// render still queued would otherwise run while the statics it uses are
// destroyed.
struct BackgroundWorkEndsFirst {
  BackgroundWorkEndsFirst() = default;
  ~BackgroundWorkEndsFirst() { dispatch::finishQueues(); }
  BackgroundWorkEndsFirst(const BackgroundWorkEndsFirst&) = delete;
  BackgroundWorkEndsFirst& operator=(const BackgroundWorkEndsFirst&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  // Kept before anything changes it: the programs started for the person
  // (the browser, the mail program) run in the environment they started the
  // editor in, not in the one it sets for its own GL driver.
  fnd::startingEnvironment();
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;
  if (!resourcesFound()) return 1;
  // The GL driver's cache is settled while this is the only thread: turning
  // it off changes the environment, which the threads started below read.
  gl::keepDriverCacheSafe();

  // Reading and decoding need neither GL nor the editor: they run while
  // those start (a large JPEG at the size the screen shows). What cannot be
  // read or decoded here is left to the intake, which reports it as it
  // reports any unreadable photo.
  // A run that ends before it takes the photo in (no window) does not wait
  // for the decode: the task gives it up.
  std::unique_ptr<PXPhotoReadAheadTask> readAhead;
  if (!options.photo.empty()) {
    readAhead = std::make_unique<PXPhotoReadAheadTask>(options.photo, currentIntakeScreen());
  }

  // Neither host starts GL: the first screen is drawn on the CPU and GL
  // starts behind it (or at once, for a frame the CPU does not draw). A run
  // that shows the photo and ends never waits for the GL driver.
  std::unique_ptr<ui::Host> host;
  ui::DesktopHost* desktop = nullptr;
  if (options.headless) {
    host = ui::HeadlessHost::create(nullptr);
  } else {
    ui::DesktopHostOptions windowOptions;
    windowOptions.glLater = true;
    auto made = ui::DesktopHost::create(windowOptions);
    if (!made) {
      const char* display = std::getenv("DISPLAY");
      if (display == nullptr || *display == '\0') {
        std::fputs("fotavia: no window can be opened: DISPLAY is not set; try --headless\n", stderr);
      } else {
        std::fprintf(stderr, "fotavia: no window could be opened on display %s (the lines above say why); "
                     "try again, or start with --headless\n", display);
      }
      return 1;
    }
    desktop = made.get();
    host = std::move(made);
    // Headless runs keep the recording backend: they play nothing.
    audio::setBackend(audio::SDLBackend::create());
  }
  PXCoreDataManager::sharedSingleton().setGLStartsLater(true);
  // GL is asked for once, whatever asks (a frame the CPU does not draw, or
  // the start behind the first frame): without it no later frame can be
  // drawn, and the program ends.
  bool glFailed = false;
  host->setGLStarter([desktop, &glFailed]() -> std::shared_ptr<gl::Context> {
    auto fail = [&glFailed](const char* why) -> std::shared_ptr<gl::Context> {
      std::fputs(why, stderr);
      glFailed = true;
      dispatch::mainQueue()->async([] { ui::Application::shared().terminate(); });
      return nullptr;
    };
    // The window's surface belongs to the display the contexts are made on.
    if (desktop && !desktop->openGLSurface()) {
      return fail("fotavia: the window cannot be drawn with OpenGL ES 2.0 (the lines above say why)\n");
    }
    PXCoreDataManager::sharedSingleton().initOpenGLES();
    if (!uiGLContext()) return fail("fotavia: OpenGL ES 2.0 is not available\n");
    return uiGLContext();
  });
  // Whichever way main returns from here on, the background work has ended
  // first, with the window, GL and every static it uses still there.
  const BackgroundWorkEndsFirst backgroundWorkEndsFirst;

  // Nothing is on the screen before the first frame: what the launch and
  // the command line's photo change until then is not animated (nobody
  // would see it move), and the first frame shows where it all ends.
  // Headless, one frame and the end: motion and work for later edits would
  // only hold that frame up.
  ui::setAnimationsEnabled(false);
  if (options.headless) setIntakePreparesRerenders(false);
  ui::Application& application = ui::Application::shared();
  application.setDelegate(std::make_shared<PXAppDelegate>(registerLaunchClasses));
  if (!application.launch()) return 1;

  // In a window, once the first frame is shown, things move as they change,
  // and GL starts before the person can reach a tool, and before the work
  // the intake leaves for after that frame (the full decode reads the
  // largest texture GL allows). The first frame has no text; fontconfig
  // loads the fonts for the labels of the first tool behind it, while GL
  // starts.
  if (desktop && options.screenshot.empty()) {
    ui::afterNextFrame([&] {
      ui::setAnimationsEnabled(true);
      ui::warmUpText();
      host->startGL();
    });
  }

  if (!options.photo.empty()) {
    std::shared_ptr<PXPhotoReadAhead> ahead = readAhead->take();
    if (!openPhotoFile(options.photo, std::move(ahead))) {
      std::fputs("fotavia: the editor cannot take a photo\n", stderr);
      return 1;
    }
    if (!desktop || !options.screenshot.empty()) {
      // Headless, or a window that is to be taken: wait for the intake, the
      // busy indicator and the transitions, and no longer, before the screen
      // is taken.
      const auto toolbar = PXShellControllers::shared().topToolbarViewController();
      if (!dispatch::runUntil([&] { return screenAtRest(toolbar); }, 60)) {
        std::fputs("fotavia: the photo took too long to open\n", stderr);
        // The end does not wait for the decode either: the limit bounds the run.
        abandonPhotoIntake();
        return 1;
      }
      if (!PXCoreDataManager::sharedSingleton().hasOriginalImage()) {
        // The reason is the intake's: another alert (the rating prompt, say)
        // may be the one on the screen.
        const std::string reason = toolbar ? toolbar->refusalMessage() : std::string();
        std::fprintf(stderr, "fotavia: cannot open the photo \"%s\"%s%s\n", options.photo.c_str(),
                     reason.empty() ? "" : ": ", reason.c_str());
        if (!options.screenshot.empty()) host->screenshotPNG(options.screenshot);
        application.terminate();
        return 1;
      }
    }
  }

  int status = 0;
  if (!options.screenshot.empty()) {
    status = host->screenshotPNG(options.screenshot) ? 0 : 1;
  } else if (desktop) {
    if (!options.photo.empty()) {
      // The first frame shows the photo, not the screen waiting for it: its
      // intake, with the photo read ahead, is a moment's work.
      const auto toolbar = PXShellControllers::shared().topToolbarViewController();
      dispatch::runUntil([&] { return !toolbar || !toolbar->isTakingPhoto(); }, 60);
    }
    status = desktop->run();
  } else {
    status = host->renderFrame() ? 0 : 1;
  }
  if (glFailed) status = 1;
  // Told once: after a closed window this changes nothing.
  application.terminate();
  audio::setBackend(nullptr);  // the sound device closes before the window goes
  return status;
}
