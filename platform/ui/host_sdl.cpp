#include "platform/ui/host_sdl.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/motion/simulated.h"
#include "platform/graphics/image.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/frame_pacer.h"
#include "platform/ui/screen.h"

namespace ui {
namespace {

// Room left for the window manager's title bar and panels.
constexpr double kUsableFraction = 0.95;
// Points a wheel's notch scrolls.
constexpr double kWheelStep = 40;
// Turn the simulated device a quarter turn counter-clockwise and clockwise,
// as a user turns a phone (function keys type no text).
constexpr SDL_Keycode kTurnLeftKey = SDLK_F7;
constexpr SDL_Keycode kTurnRightKey = SDLK_F8;

// How long the loop sleeps at most while an input method composes. SDL
// reads the input method's own connection (IBus's or Fcitx's D-Bus socket,
// which SDL keeps to itself) only when it reads its events, and a
// candidate picked with the mouse arrives there alone, with nothing on the
// X connection to wake the loop: it is read within this time.
constexpr double kCompositionPollSeconds = 0.03;

// True while run() serves the main loop: closing the window then ends the
// application; outside it (tests driving processEvents) it only records the
// request.
bool running = false;

// X11's CLIPBOARD selection, through SDL, which answers the other programs
// that ask for it while the host reads its events.
class SDLClipboard final : public Clipboard {
 public:
  std::string text() override {
    char* text = SDL_GetClipboardText();
    if (!text) {
      fnd::logf("ui: the clipboard could not be read: %s", SDL_GetError());
      return {};
    }
    std::string copy(text);
    SDL_free(text);
    return copy;
  }
  void setText(std::string_view utf8) override {
    if (SDL_SetClipboardText(std::string(utf8).c_str()) != 0) {
      fnd::logf("ui: the clipboard did not take the text: %s", SDL_GetError());
    }
  }
};
// SIGINT or SIGTERM arrived: the next read of the events quits, as SDL's
// own handlers would have it (those only set a flag for the next read,
// which a loop asleep on the X connection would not make).
std::atomic<bool> quitSignalled{false};

void onQuitSignal(int) {
  quitSignalled.store(true);
  dispatch::wakeFromSignal();
}

// Takes SIGINT and SIGTERM where they have their default action (a parent
// that ignores them keeps that). True when it took either.
bool handleQuitSignals() {
  bool took = false;
  for (const int number : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction handler {};
    handler.sa_handler = onQuitSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    took = sigaction(number, &handler, nullptr) == 0 || took;
  }
  return took;
}

void restoreQuitSignals() {
  for (const int number : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != onQuitSignal) continue;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
  }
}

}  // namespace

std::unique_ptr<DesktopHost> DesktopHost::create(const DesktopHostOptions& options) {
  std::unique_ptr<DesktopHost> host(new DesktopHost());
  // The window surface is an X11 one, whatever session the desktop runs.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // Closing the window is a request the application may hold (it asks
  // before unsaved work goes); left on, SDL would add a quit that cannot be
  // held. A quit still comes from a signal (SIGINT, SIGTERM) and ends at once.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A click that arrives with the window's focus (the first one, made while
  // the program was still busy starting) is a click like any other: SDL
  // would drop one read within 10 ms of the focus.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A long composition comes whole (SDL_TEXTEDITING_EXT), not cut to SDL's
  // 32 bytes.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // SDL's quit signals would wait for a read of its events that a sleeping
  // loop does not make: the host takes them, and wakes the loop.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL's connection to the X server comes first and stays: the GL driver
  // connects and disconnects while it starts, and an X server with no other
  // client (a bare Xvfb) starts over when its last client leaves, failing
  // the driver's start half-way.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fnd::logf("ui: SDL could not start its video: %s", SDL_GetError());
    return nullptr;
  }
  host->sdlStarted_ = true;
  host->replacedClipboard_ = setClipboard(std::make_shared<SDLClipboard>());
  host->clipboardSet_ = true;
  host->handlesQuitSignals_ = handleQuitSignals();
  host->title_ = options.title;
  host->hidden_ = options.hidden;
  // A window shown before anything is drawn in it is black until its first
  // frame: it is shown with that frame instead.
  host->showWithFirstFrame_ = options.glLater && !options.hidden;
  if (!options.glLater) {
    // The display's config names the X visual the window must be made with
    // for an EGL surface to fit it.
    host->display_ = gl::Display::open(gl::Platform::X11);
    if (!host->display_) return nullptr;  // logged
    const std::string visual = std::to_string(host->display_->nativeVisualId());
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual.c_str());
  } else {
    // Frames drawn on the CPU go into the window through SDL's own X11
    // image, never through a GL renderer of SDL's. The window takes the
    // screen's default visual, the one GL's config names on the common X
    // servers, so that GL later draws into the same window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (::Display* x = XOpenDisplay(nullptr)) {
      const std::string visual = std::to_string(XVisualIDFromVisual(DefaultVisual(x, DefaultScreen(x))));
      SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual.c_str());
      XCloseDisplay(x);
    }
  }

  const ScreenProfile profile = mainScreen();
  host->points_ = profile.size;
  double width = profile.size.width * profile.scale;
  double height = profile.size.height * profile.scale;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    const double fit = std::min({1.0, usable.w * kUsableFraction / width, usable.h * kUsableFraction / height});
    width *= fit;
    height *= fit;
  }
  const int windowWidth = std::max(1, int(std::lround(width)));
  const int windowHeight = std::max(1, int(std::lround(height)));
  host->fitScreen(windowWidth, windowHeight);
  if (!host->makeWindow(windowWidth, windowHeight)) return nullptr;  // logged
  // Typed text arrives composed (accents, input methods) as SDL_TEXTINPUT,
  // but only while a view that edits text has the focus: SDL starts with its
  // text input on, and with it an input method would take every key.
  SDL_StopTextInput();
  if (!options.glLater) {
    host->surface_ = gl::WindowSurface::create(host->display_, host->x11Window_);
    if (!host->surface_) return nullptr;  // logged
  }
  return host;
}

bool DesktopHost::makeWindow(int width, int height) {
  const Uint32 flags =
      (hidden_ || showWithFirstFrame_ ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN) | SDL_WINDOW_RESIZABLE;
  sdlWindow_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!sdlWindow_) {
    fnd::logf("ui: SDL could not make the window: %s", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(sdlWindow_, 64, 64);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdlWindow_, &info) || info.subsystem != SDL_SYSWM_X11) {
    fnd::logf("ui: SDL's window is not an X11 window: %s", SDL_GetError());
    return false;
  }
  x11Window_ = info.info.x11.window;
  x11Display_ = info.info.x11.display;
  return true;
}

bool DesktopHost::openGLSurface() {
  if (surface_) return true;
  if (!display_) {
    display_ = gl::Display::open(gl::Platform::X11);
    if (!display_) return false;  // logged
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  XWindowAttributes attributes{};
  const bool known = SDL_GetWindowWMInfo(sdlWindow_, &info) && info.subsystem == SDL_SYSWM_X11 &&
                     XGetWindowAttributes(info.info.x11.display, x11Window_, &attributes) != 0;
  const auto wanted = static_cast<VisualID>(display_->nativeVisualId());
  if (!known || XVisualIDFromVisual(attributes.visual) != wanted) {
    // Made again with the visual the config draws into, where it was; the
    // frame shown so far goes with the old window.
    fnd::logf("ui: the window is made again with X visual 0x%lx for GL", static_cast<unsigned long>(wanted));
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(sdlWindow_, &x, &y);
    SDL_GetWindowSize(sdlWindow_, &width, &height);
    SDL_DestroyWindow(sdlWindow_);
    sdlWindow_ = nullptr;
    const std::string visual = std::to_string(wanted);
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual.c_str());
    if (!makeWindow(width, height)) return false;  // logged
    SDL_SetWindowPosition(sdlWindow_, x, y);
    exposed_ = true;
  }
  surface_ = gl::WindowSurface::create(display_, x11Window_);
  drawWhole_ = true;
  return surface_ != nullptr;  // logged
}

bool DesktopHost::describeCPUScreen(CompositorTarget& target) {
  followWindowSize();
  target.pixelWidth = width_;
  target.pixelHeight = height_;
  target.scale = pixelsPerPoint_;
  target.firstRowIsTop = true;
  return true;
}

bool DesktopHost::showCPUFrame(const std::shared_ptr<gfx::Image>& frame) {
  if (!frame) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow_);
  if (!surface) {
    fnd::logf("ui: the window takes no frame drawn on the CPU: %s", SDL_GetError());
    return false;
  }
  // Black bars around the screen, as GL's frames have.
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  const int width = std::min(frame->pixelWidth(), surface->w - left_);
  const int height = std::min(frame->pixelHeight(), surface->h - top_);
  if (width > 0 && height > 0 && left_ >= 0 && top_ >= 0) {
    auto* into = static_cast<uint8_t*>(surface->pixels) + size_t(top_) * size_t(surface->pitch) +
                 size_t(left_) * size_t(surface->format->BytesPerPixel);
    // The frame's words are native X, R, G, B.
    if (SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, frame->data(), int(frame->stride()),
                          surface->format->format, into, surface->pitch) != 0) {
      fnd::logf("ui: a frame drawn on the CPU could not be put in the window: %s", SDL_GetError());
      return false;
    }
  }
  if (showWithFirstFrame_) {
    // The frame is the window's background while it is mapped, so the X
    // server shows it from the moment the window appears; then it is put in
    // the window as every frame is, and the background is none again (a
    // resized window would show the first frame's tiles before its own).
    const bool background = setBackground(surface);
    showWindow();
    const bool updated = SDL_UpdateWindowSurface(sdlWindow_) == 0;
    if (background) setBackground(nullptr);
    if (!updated) {
      fnd::logf("ui: a frame drawn on the CPU could not be shown: %s", SDL_GetError());
      return false;
    }
    return true;
  }
  if (SDL_UpdateWindowSurface(sdlWindow_) != 0) {
    fnd::logf("ui: a frame drawn on the CPU could not be shown: %s", SDL_GetError());
    return false;
  }
  followTextInput();
  return true;
}

void DesktopHost::showWindow() {
  if (!showWithFirstFrame_) return;
  showWithFirstFrame_ = false;
  // SDL waits until the window is mapped.
  SDL_ShowWindow(sdlWindow_);
}

bool DesktopHost::setBackground(SDL_Surface* frame) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdlWindow_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* x = info.info.x11.display;
  if (!frame) {
    XSetWindowBackgroundPixmap(x, x11Window_, None);
    XFlush(x);
    return true;
  }
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, x11Window_, &attributes) == 0 || frame->format->BytesPerPixel != 4 ||
      (attributes.depth != 24 && attributes.depth != 32)) {
    return false;
  }
  // SDL's surface is in the window's visual's format (SDL puts it in the
  // window the same way), in the machine's byte order.
  XImage* image = XCreateImage(x, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                               static_cast<char*>(frame->pixels), unsigned(frame->w), unsigned(frame->h), 32,
                               frame->pitch);
  if (!image) return false;
  image->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
  const Pixmap pixmap = XCreatePixmap(x, x11Window_, unsigned(frame->w), unsigned(frame->h),
                                      unsigned(attributes.depth));
  GC gc = XCreateGC(x, pixmap, 0, nullptr);
  XPutImage(x, pixmap, gc, image, 0, 0, 0, 0, unsigned(frame->w), unsigned(frame->h));
  XFreeGC(x, gc);
  image->data = nullptr;  // SDL's
  XDestroyImage(image);
  // The window holds the pixmap while it is its background.
  XSetWindowBackgroundPixmap(x, x11Window_, pixmap);
  XFreePixmap(x, pixmap);
  return true;
}

DesktopHost::~DesktopHost() {
  pacer_.reset();
  if (surface_) {
    // The thread's record of its current context holds a bound surface:
    // unbind it, so that it goes before the window does.
    if (auto context = gl::Context::current(); context && context->currentSurface() == surface_) {
      context->makeCurrentWithSurface(nullptr);
    }
    surface_.reset();
  }
  if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
  if (clipboardSet_) setClipboard(std::move(replacedClipboard_));
  if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (handlesQuitSignals_) restoreQuitSignals();
}

uint32_t DesktopHost::windowID() const { return sdlWindow_ ? SDL_GetWindowID(sdlWindow_) : 0; }

int DesktopHost::run() {
  renderFrame();
  pacer_ = std::make_unique<FramePacer>([this] { drawFrame(); }, [this] { return exposed_ || frameDue(); });
  // The loop sleeps on the X connection; what SDL and Xlib have already
  // read off it is looked at before each sleep.
  dispatch::setInputSource({x11Display_ ? ConnectionNumber(x11Display_) : -1, [this] { return inputWaiting(); },
                            [this] { processEvents(); },
                            [this] { return textInputOn_ && composing_ ? kCompositionPollSeconds : 0.0; }});
  running = true;
  Application::shared().run();
  running = false;
  dispatch::setInputSource({});
  pacer_.reset();
  return 0;
}

void DesktopHost::drawFrame() {
  if (exposed_) {
    exposed_ = false;
    renderFrame();
  } else {
    renderFrameIfNeeded();
  }
}

bool DesktopHost::inputWaiting() {
  if (quitSignalled.load()) return true;
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
  if (!x11Display_) return false;
  // Requests still buffered go out before the loop sleeps on their answers.
  XFlush(x11Display_);
  return XEventsQueued(x11Display_, QueuedAlready) > 0;
}

void DesktopHost::processEvents() {
  if (quitSignalled.exchange(false)) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    handleEvent(quit);
  }
  // SDL turns keys into text, and hands them to the input method, as it
  // reads them off the connection: its text input must follow the focus
  // before it reads.
  followTextInputFocus();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    handleEvent(event);
    followTextInputFocus();
  }
  // Whatever the input method committed came with the keys read with it.
  typeAfterComposition();
  // A window exposed or resized is drawn again at the next frame.
  if (exposed_ && pacer_) pacer_->wake();
}

namespace {

// Shift, Ctrl, Alt, AltGr, Super and the lock keys: they change what the
// other keys do. One pressed while a letter is held starts no press of its
// own, so the letter types on (in capitals once Shift is down), as it does
// on the desktop. What the key does counts, not where it sits: a Caps Lock
// the layout made an Escape or a Backspace is that key.
bool isModifierOrLock(const SDL_Keysym& keysym) {
  switch (keysym.sym) {
    case SDLK_LCTRL:
    case SDLK_LSHIFT:
    case SDLK_LALT:
    case SDLK_LGUI:
    case SDLK_RCTRL:
    case SDLK_RSHIFT:
    case SDLK_RALT:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: return true;
    default: return false;
  }
}

// The keys the views hear, the shortcuts as the commands they stand for;
// the rest arrive as typed text or not at all.
std::optional<Key> keyOf(const SDL_Keysym& keysym) {
  const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
  if ((keysym.mod & KMOD_CTRL) != 0) {
    switch (keysym.sym) {
      case SDLK_a: return Key::SelectAll;
      case SDLK_c: return Key::Copy;
      case SDLK_x: return Key::Cut;
      case SDLK_v: return Key::Paste;
      case SDLK_HOME: return shift ? Key::SelectTextStart : Key::TextStart;
      case SDLK_END: return shift ? Key::SelectTextEnd : Key::TextEnd;
      default: break;
    }
  }
  if (shift) {
    switch (keysym.sym) {
      case SDLK_INSERT: return Key::Paste;
      case SDLK_LEFT: return Key::SelectLeft;
      case SDLK_RIGHT: return Key::SelectRight;
      case SDLK_HOME: return Key::SelectHome;
      case SDLK_END: return Key::SelectEnd;
      case SDLK_UP: return Key::SelectUp;
      case SDLK_DOWN: return Key::SelectDown;
      case SDLK_PAGEUP: return Key::SelectPageUp;
      case SDLK_PAGEDOWN: return Key::SelectPageDown;
      default: break;
    }
  }
  switch (keysym.sym) {
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Return;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    default: return std::nullopt;
  }
}

}  // namespace

void DesktopHost::fitScreen(int windowWidth, int windowHeight) {
  windowWidth_ = std::max(1, windowWidth);
  windowHeight_ = std::max(1, windowHeight);
  const double fit = std::min(windowWidth_ / points_.width, windowHeight_ / points_.height);
  width_ = std::clamp(int(std::lround(points_.width * fit)), 1, windowWidth_);
  height_ = std::clamp(int(std::lround(points_.height * fit)), 1, windowHeight_);
  pixelsPerPoint_ = width_ / points_.width;
  left_ = (windowWidth_ - width_) / 2;
  top_ = (windowHeight_ - height_) / 2;
}

void DesktopHost::followWindowSize() {
  int windowWidth = 0;
  int windowHeight = 0;
  SDL_GetWindowSize(sdlWindow_, &windowWidth, &windowHeight);
  if (windowWidth <= 0 || windowHeight <= 0 || (windowWidth == windowWidth_ && windowHeight == windowHeight_)) return;
  fitScreen(windowWidth, windowHeight);
  exposed_ = true;
  drawWhole_ = true;
}

void DesktopHost::typeAfterComposition() {
  if (heldText_.empty()) return;
  typeText(std::exchange(heldText_, {}));
}

void DesktopHost::handleEvent(const SDL_Event& event) {
  // SDL sends a key's text right after the key.
  const bool textOfAKey = std::exchange(textFollowsKey_, false);
  switch (event.type) {
    case SDL_QUIT:
      closeRequested_ = true;
      if (running) Application::shared().terminate();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != windowID()) break;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        closeRequested_ = true;
        // The application may ask first (work not yet saved).
        if (running) Application::shared().requestTermination();
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        exposed_ = true;
      } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        followWindowSize();
      } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown_) {
        mouseDown_ = false;
        if (auto window = this->window()) window->cancelAllTouches();
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.windowID != windowID() || event.button.button != SDL_BUTTON_LEFT || mouseDown_) break;
      followWindowSize();
      if (!onScreen(event.button.x, event.button.y)) break;  // on the bars beside the screen
      typeAfterComposition();
      mouseDown_ = true;
      twoFingers_ = (SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) != 0;
      sendMouse(TouchPhase::Began, toPoints(event.button.x, event.button.y));
      break;
    case SDL_MOUSEMOTION:
      if (event.motion.windowID != windowID() || !mouseDown_) break;
      sendMouse(TouchPhase::Moved, toPoints(event.motion.x, event.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.windowID != windowID() || event.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
      mouseDown_ = false;
      sendMouse(TouchPhase::Ended, toPoints(event.button.x, event.button.y));
      break;
    case SDL_TEXTINPUT:
      if (event.text.windowID != windowID()) break;
      // The text of a held key's repeat that the window refused.
      if (std::exchange(dropTypedText_, false)) break;
      if (textOfAKey && composing_) {
        // A key the input method let through while it composed (a space
        // that ends a word): SDL hands on the key's text at once but what the
        // input method commits for it only once it has read the input
        // method's connection, after the keys it read with it. The key's
        // text waits for that commit, to follow it as it was typed.
        heldText_ += event.text.text;
        break;
      }
      typeText(event.text.text);
      if (!textOfAKey) typeAfterComposition();
      break;
    case SDL_TEXTEDITING: {
      if (event.edit.windowID != windowID()) break;
      const std::string_view text(event.edit.text, strnlen(event.edit.text, sizeof(event.edit.text)));
      composing_ = !text.empty();
      composeText(text, size_t(std::max(0, event.edit.start)));
      break;
    }
    case SDL_TEXTEDITING_EXT:
      if (event.editExt.windowID == windowID() && event.editExt.text) {
        composing_ = *event.editExt.text != '\0';
        composeText(event.editExt.text, size_t(std::max(0, event.editExt.start)));
      }
      SDL_free(event.editExt.text);
      break;
    case SDL_KEYDOWN:
      if (event.key.windowID != windowID()) break;
      if (event.key.keysym.sym == kTurnLeftKey || event.key.keysym.sym == kTurnRightKey) {
        motion::SimulatedDevice::shared()->turn(event.key.keysym.sym == kTurnRightKey ? 1 : -1);
        break;
      }
      if (isModifierOrLock(event.key.keysym)) break;
      dropTypedText_ = false;
      if (const std::optional<Key> key = keyOf(event.key.keysym)) {
        typeAfterComposition();
        pressKey(*key, event.key.repeat != 0);
      } else if (auto window = this->window()) {
        textFollowsKey_ = true;
        dropTypedText_ = !window->acceptsTypingKey(int(event.key.keysym.scancode), event.key.repeat != 0);
      }
      break;
    case SDL_MOUSEWHEEL: {
      if (event.wheel.windowID != windowID() || mouseDown_) break;
      followWindowSize();
      if (!onScreen(event.wheel.mouseX, event.wheel.mouseY)) break;
      const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      // Turning the wheel towards the user (negative) shows what is below.
      scrollWheel(toPoints(event.wheel.mouseX, event.wheel.mouseY), flip * event.wheel.preciseX * kWheelStep,
                  -flip * event.wheel.preciseY * kWheelStep);
      break;
    }
    default:
      break;
  }
}

bool DesktopHost::onScreen(int x, int y) const {
  return x >= left_ && x < left_ + width_ && y >= top_ && y < top_ + height_;
}

gfx::Point DesktopHost::toPoints(int x, int y) const {
  return {(x - left_) / pixelsPerPoint_, (y - top_) / pixelsPerPoint_};
}

void DesktopHost::sendMouse(TouchPhase phase, gfx::Point point) {
  if (!twoFingers_) {
    sendTouches({TouchInput{0, phase, point}});
    return;
  }
  const gfx::Point mirrored = {points_.width - point.x, points_.height - point.y};
  sendTouches({TouchInput{0, phase, point}, TouchInput{1, phase, mirrored}});
}

bool DesktopHost::beginFrame(CompositorTarget& target) {
  const std::shared_ptr<gl::Context>& context = glContext();
  if (!context) {
    fnd::log("ui: the desktop host was handed no GL context to draw with");
    return false;
  }
  followWindowSize();
  if (!context->makeCurrentWithSurface(surface_)) return false;  // logged
  target.bind = [] {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
  };
  // GL counts rows from the bottom.
  target.originX = left_;
  target.originY = windowHeight_ - top_ - height_;
  target.pixelWidth = width_;
  target.pixelHeight = height_;
  target.scale = pixelsPerPoint_;
  target.firstRowIsTop = false;
  // A window made or resized since the last frame has a back buffer of
  // unknown pixels, whatever the driver says of its age.
  target.bufferAge = drawWhole_ ? 0 : surface_->bufferAge();
  drawWhole_ = false;
  gl::WindowSurface* surface = surface_.get();
  target.willDraw = [surface](bool whole, int x, int y, int width, int height) {
    if (!whole) surface->setDamageRegion(x, y, width, height);
  };
  return true;
}

bool DesktopHost::endFrame() {
  // The first frame drawn with GL, when the CPU drew none: the window is
  // shown just before it.
  showWindow();
  followTextInput();
  return surface_->swapBuffers();
}

void DesktopHost::followTextInputFocus() {
  const std::shared_ptr<Window> window = this->window();
  const bool wanted = window && window->isEditingText();
  if (wanted == textInputOn_) return;
  textInputOn_ = wanted;
  composing_ = false;
  // A new focus tells the input method where its caret is afresh.
  textInputRect_.reset();
  if (wanted) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

void DesktopHost::followTextInput() {
  // Work run between reads of the events may have moved the focus.
  followTextInputFocus();
  const std::shared_ptr<Window> window = this->window();
  const std::optional<gfx::Rect> caret = window ? window->textInputRect() : std::nullopt;
  if (!caret) return;
  const gfx::Rect onScreen = window->transformToSuperview().apply(*caret);
  const int x = int(std::floor(left_ + onScreen.minX() * pixelsPerPoint_));
  const int y = int(std::floor(top_ + onScreen.minY() * pixelsPerPoint_));
  SDL_Rect rect{x, y, std::max(1, int(std::ceil(left_ + onScreen.maxX() * pixelsPerPoint_)) - x),
                std::max(1, int(std::ceil(top_ + onScreen.maxY() * pixelsPerPoint_)) - y)};
  const gfx::Rect shown = gfx::makeRect(rect.x, rect.y, rect.w, rect.h);
  if (textInputRect_ == shown) return;
  textInputRect_ = shown;
  SDL_SetTextInputRect(&rect);
}

}  // namespace ui
