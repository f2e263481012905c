#pragma once
// ui::DesktopHost: the host of the desktop. SDL2 makes the window and
// reports the mouse and keyboard; drawing goes through an EGL window surface
// on the process's one GL display, opened on the X11 platform, so the UI and
// background contexts of the one share group draw into the window. SDL makes
// no GL context of its own.
//
// The window opens showing the main screen profile at its scale (points x
// scale pixels), scaled down as a whole to fit the display's usable area.
// It can be resized: the screen keeps its profile and is drawn scaled to fit
// the window, centred between black bars, and the mouse is mapped back
// through the same scale (a press on the bars touches nothing). The mouse
// wheel (either axis) scrolls what a finger's swipe under the pointer would
// (Host::scrollWheel). The mouse is one finger; with Ctrl or Alt held when the button goes down it is
// two fingers, the second mirrored about the window's centre, so dragging
// pinches and turns about the centre. Typed text (composed by SDL's text
// input) and the editing keys (ui::Key) go to the window's focused view;
// Return and Escape that no focused view takes press the default and cancel
// buttons on the screen (Window::handleKey); a held key's repeats go on as
// repeats, which only the view that had the key's first press hears.
// Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V and Shift+Insert are Select All, Copy, Cut
// and Paste, Shift with Left, Right, Home and End their selecting forms; the
// host puts the X server's clipboard behind ui::clipboard() while it lives.
// Shift, Ctrl, Alt, Super and the lock keys start no press of their own: a
// letter held while one goes down types on. SDL's text input, and with it
// the input method, is on only while the focused view edits text. Text an
// input method is composing goes to the focused view as it changes
// (Window::handleMarkedText), and the input method is told where the caret
// stands, after each frame. The text of a key it lets through while it
// composes (a space that ends a word) is typed after what it commits for
// that key, which SDL reads later. While it composes, the loop's sleeps are
// bounded, since what it sends (a candidate picked with the mouse) arrives
// on a connection of SDL's own that no descriptor of the loop shows.
// F7 and F8 turn the simulated device (platform/motion) a quarter turn
// counter-clockwise and clockwise, as a user turns a phone.
// Time is real: run() serves the main loop, which sleeps until input
// arrives on the X connection, a timer is due or work is posted; SDL's
// events are read as they arrive, and frames are drawn from a display link
// that runs only while one is due (ui::FramePacer). Closing the window asks
// the application to end (Application::requestTermination, which its
// delegate may hold), and a quit signal (SIGINT, SIGTERM) ends it; either
// makes run() return once the application terminates.
//
// The host must be made before the GL contexts: it opens the GL display on
// the X11 platform, which the contexts then share; it is handed the UI
// context (setGLContext) once they are made. Made with glLater, it opens no
// GL display: its frames are drawn on the CPU and put in the window until
// openGLSurface() has opened the display and the window's surface, which a
// GL starter (Host::setGLStarter) does before the contexts are made. Such a
// window is shown with its first frame, never empty. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/host.h"

struct SDL_Surface;
struct SDL_Window;
union SDL_Event;
struct _XDisplay;

namespace gl {
class Display;
class WindowSurface;
}  // namespace gl

namespace ui {

class Clipboard;
class FramePacer;

struct DesktopHostOptions {
  std::string title = "Fotavia";
  // A window that is not shown (for tests).
  bool hidden = false;
  // No GL display until openGLSurface().
  bool glLater = false;
};

class DesktopHost final : public Host {
 public:
  // nullptr (one log line) without an X server ($DISPLAY), when SDL or EGL
  // refuse, or when the GL display is already open on another platform.
  static std::unique_ptr<DesktopHost> create(const DesktopHostOptions& options = {});
  ~DesktopHost() override;

  // The screen's area in the window, in pixels.
  int pixelWidth() const override { return width_; }
  int pixelHeight() const override { return height_; }
  double pixelsPerPoint() const override { return pixelsPerPoint_; }

  // Serves the main loop until the application terminates (the window was
  // closed). Returns 0.
  int run();
  // Handles every SDL event waiting: mouse to touches, typed text and keys
  // to the focused view, window closing, exposure; and a quit signal. Tests
  // push SDL events and call this.
  void processEvents();
  // While run() serves the loop: what draws its frames (nullptr otherwise).
  const FramePacer* framePacer() const { return pacer_.get(); }
  // Whether the window was asked to close.
  bool closeRequested() const { return closeRequested_; }
  // SDL's id of the window, for events made by tests.
  uint32_t windowID() const;
  // The caret's rectangle last told to the input method, in the window's
  // pixels; none before a focused view edited text.
  std::optional<gfx::Rect> textInputRect() const { return textInputRect_; }
  // For a host made with glLater: opens the GL display on the X11 platform
  // and the window's EGL surface (true when it has them). A window whose
  // visual the display's config does not draw into is made again with the
  // config's.
  bool openGLSurface();

 protected:
  bool beginFrame(CompositorTarget& target) override;
  bool endFrame() override;
  bool describeCPUScreen(CompositorTarget& target) override;
  bool showCPUFrame(const std::shared_ptr<gfx::Image>& frame) override;

 private:
  DesktopHost() = default;
  void handleEvent(const SDL_Event& event);
  // A window position (SDL's units) -> screen points.
  gfx::Point toPoints(int x, int y) const;
  bool onScreen(int x, int y) const;
  // The screen's area for a window of that size.
  void fitScreen(int windowWidth, int windowHeight);
  // Fits the screen again when the window's size has changed.
  void followWindowSize();
  void sendMouse(TouchPhase phase, gfx::Point point);
  // Makes the window (with the X visual hint in force) and reads its X11
  // window id; false (logged) when SDL refuses.
  bool makeWindow(int width, int height);
  // Shows the window when it waits for its first frame.
  void showWindow();
  // Whether input waits where the X connection's descriptor does not show
  // it: in SDL's queue or Xlib's, or a quit signal.
  bool inputWaiting();
  // A tick of the frame pacer: a frame when one is due or the window was exposed.
  void drawFrame();
  // Makes the frame (SDL's surface of the window) the window's background,
  // which the X server paints wherever the window shows nothing else;
  // nullptr: no background. False when the window takes none.
  bool setBackground(SDL_Surface* frame);
  // Turns the input method on or off as the focus asks, and tells it where
  // the focused view's caret is, when it moved.
  void followTextInput();
  // Types the text of keys held back for a composition's commit.
  void typeAfterComposition();
  // Turns SDL's text input (and with it the input method) on while the
  // window's focused view edits text, off otherwise.
  void followTextInputFocus();

  SDL_Window* sdlWindow_ = nullptr;
  std::string title_;
  bool hidden_ = false;
  // Made hidden, to be shown with its first frame.
  bool showWithFirstFrame_ = false;
  unsigned long x11Window_ = 0;
  bool sdlStarted_ = false;
  std::shared_ptr<gl::Display> display_;
  std::shared_ptr<gl::WindowSurface> surface_;
  std::unique_ptr<FramePacer> pacer_;
  // SDL's connection to the X server, on which the window's input arrives.
  _XDisplay* x11Display_ = nullptr;
  // This host replaced the default handlers of SIGINT and SIGTERM.
  bool handlesQuitSignals_ = false;
  gfx::Size points_;
  int windowWidth_ = 0;
  int windowHeight_ = 0;
  // The screen's area in the window: from the top left, in pixels.
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  double pixelsPerPoint_ = 1;
  bool mouseDown_ = false;
  bool twoFingers_ = false;
  bool closeRequested_ = false;
  // The next typed text is a refused repeat's (Window::acceptsTypingKey).
  bool dropTypedText_ = false;
  bool exposed_ = false;
  // SDL's text input is on (followTextInputFocus).
  bool textInputOn_ = false;
  // The input method shows a composition (SDL's last editing text was not
  // empty): the loop then polls for what it sends (kCompositionPollSeconds).
  bool composing_ = false;
  // The event just handled was a key that types text.
  bool textFollowsKey_ = false;
  // Text of keys typed while the input method composed, until what it
  // commits has come (typeAfterComposition).
  std::string heldText_;
  std::optional<gfx::Rect> textInputRect_;
  // The clipboard the host's one replaced, put back when the host goes.
  std::shared_ptr<Clipboard> replacedClipboard_;
  bool clipboardSet_ = false;
};

}  // namespace ui
