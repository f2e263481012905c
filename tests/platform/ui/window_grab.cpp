// Reads back what the X server shows in an SDL window. Apart from the suite,
// as Xlib's macros (None, Status, Bool) clash with GoogleTest's names.

#include <EGL/egl.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

#include "platform/foundation/binary.h"

namespace window_grab {

// What SDL knows of the window on the X server (its connection, the
// window); false when it is no X11 window.
bool windowInfo(uint32_t windowID, SDL_SysWMinfo* info) {
  SDL_Window* window = SDL_GetWindowFromID(windowID);
  SDL_VERSION(&info->version);
  return window && SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11;
}

}  // namespace window_grab

using window_grab::windowInfo;

// Waits until the X server has done what SDL asked of it for the window
// (a move, a resize, a frame drawn on the CPU), and has sent SDL the events
// that follow (ConfigureNotify): the next SDL_PollEvent sees them.
bool syncWithXServer(uint32_t windowID) {
  SDL_SysWMinfo info;
  if (!windowInfo(windowID, &info)) return false;
  XSync(info.info.x11.display, False);
  return true;
}

// R, G, B of the window as the desktop displays it (not GL's idea of it),
// the top row first; empty when it cannot be read (the window is not that
// large, or not wholly on the screen). Whatever was drawn before the call
// is in it: the frames GL swapped reach the X server through EGL's own
// connection, the read through SDL's, and the server keeps no order between
// two clients; so the read waits for a reply on EGL's connection first (Mesa
// asks the server for the size of a window surface it is queried about, a
// request answered after the swaps' images before it).
fnd::Data grabWindow(uint32_t windowID, int width, int height) {
  SDL_SysWMinfo info;
  if (!windowInfo(windowID, &info)) return {};
  if (const EGLSurface drawn = eglGetCurrentSurface(EGL_DRAW); drawn != EGL_NO_SURFACE) {
    EGLint ignored = 0;
    eglQuerySurface(eglGetCurrentDisplay(), drawn, EGL_WIDTH, &ignored);
  }
  XSync(info.info.x11.display, False);
  // A window that is not (yet) that large, or not wholly on the screen,
  // cannot be read: asking would end the process with an X error.
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) ||
      attributes.width < width || attributes.height < height || attributes.map_state != IsViewable) {
    return {};
  }
  int x = 0;
  int y = 0;
  Window child;
  XTranslateCoordinates(info.info.x11.display, info.info.x11.window, attributes.root, 0, 0, &x, &y, &child);
  if (x < 0 || y < 0 || x + width > WidthOfScreen(attributes.screen) || y + height > HeightOfScreen(attributes.screen)) {
    return {};
  }
  XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, unsigned(width), unsigned(height),
                            AllPlanes, ZPixmap);
  if (!image) return {};
  fnd::Data rgb;
  rgb.reserve(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgb.push_back(uint8_t((pixel & image->red_mask) >> 16));
      rgb.push_back(uint8_t((pixel & image->green_mask) >> 8));
      rgb.push_back(uint8_t(pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return rgb;
}

// Whether the window is mapped on the X server (0 when it is not known).
int windowMapped(uint32_t windowID) {
  SDL_Window* window = SDL_GetWindowFromID(windowID);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return -1;
  return attributes.map_state == IsViewable ? 1 : 0;
}

// The focus leaves the window (the X server told at once).
void unfocusWindow(uint32_t windowID) {
  SDL_Window* window = SDL_GetWindowFromID(windowID);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XSetInputFocus(info.info.x11.display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(info.info.x11.display, False);
}

namespace window_grab {

// The left button goes down and up at (x, y) of the window, sent over
// `display` and flushed.
void sendLeftClick(Display* display, Window window, Window root, int x, int y, int rootX, int rootY) {
  for (const int type : {ButtonPress, ButtonRelease}) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = root;
    event.xbutton.subwindow = None;
    event.xbutton.time = CurrentTime;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.x_root = rootX;
    event.xbutton.y_root = rootY;
    event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
  }
  XSync(display, False);
}

}  // namespace window_grab

using window_grab::sendLeftClick;

// What a person does to a window that has just appeared: the pointer moves
// in to (x, y) (window pixels), the window gets the focus and the left
// button goes down and up there, all before the program looks at its
// events. False when the window is not mapped.
bool focusAndClickWindow(uint32_t windowID, int x, int y) {
  SDL_SysWMinfo info;
  if (!windowInfo(windowID, &info)) return false;
  Display* display = info.info.x11.display;
  const Window xwindow = info.info.x11.window;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, xwindow, &attributes) || attributes.map_state != IsViewable) return false;
  XWarpPointer(display, None, xwindow, 0, 0, 0, 0, x, y);
  XSetInputFocus(display, xwindow, RevertToParent, CurrentTime);
  int rootX = 0;
  int rootY = 0;
  Window child;
  XTranslateCoordinates(display, xwindow, attributes.root, x, y, &rootX, &rootY, &child);
  sendLeftClick(display, xwindow, attributes.root, x, y, rootX, rootY);
  return true;
}

// The X window of an SDL window (0 when it is none).
unsigned long x11WindowOf(uint32_t windowID) {
  SDL_SysWMinfo info;
  return windowInfo(windowID, &info) ? info.info.x11.window : 0;
}

// The pointer moves in to (x, y) (window pixels) and the window gets the
// focus, the X server told at once; the events that follow wait for SDL.
bool pointAtWindow(uint32_t windowID, int x, int y) {
  SDL_SysWMinfo info;
  if (!windowInfo(windowID, &info)) return false;
  XWarpPointer(info.info.x11.display, None, info.info.x11.window, 0, 0, 0, 0, x, y);
  XSetInputFocus(info.info.x11.display, info.info.x11.window, RevertToParent, CurrentTime);
  XSync(info.info.x11.display, False);
  return true;
}

// Another X client (a connection of its own to $DISPLAY, so any thread may
// call it) sends the window a click of the left button at (x, y): it
// arrives on SDL's connection as a person's would.
bool clickFromAnotherClient(unsigned long window, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  sendLeftClick(display, window, DefaultRootWindow(display), x, y, 0, 0);
  XCloseDisplay(display);
  return true;
}
