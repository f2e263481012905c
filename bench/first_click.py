#!/usr/bin/env python3
"""The first click on a freshly started editor, two builds in turns.

    python3 bench/first_click.py OLD_BUILD NEW_BUILD [--rounds 15] [--photo PHOTO] [--display :N]

Each round starts `fotavia PHOTO` of each build (the order alternates) in a window on an X server (an Xvfb of its
own unless --display names one), waits until GL has started behind the first frame (the line the program logs then),
clicks the adjustments button of the menu bar, and times how long the menu takes to show: from the click until the
band above the menu bar first changes on the screen (read back with XGetImage in a tight loop). The menu's names are
the first text the editor draws. Printed: medians of the rounds, click to menu shown and exec to menu shown, each
build named by the commit of its source.
"""
import argparse
import contextlib
import ctypes
import ctypes.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from build_commit import build_commit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# On a 1280 x 1024 screen the window is 548 pixels wide, centred: the adjustments button of the menu bar, and the
# band just above the bar where the menu comes in.
CLICK = (543, 953)
BAND = (370, 800, 540, 80)


class Screen:
    """A region of the X screen read back with XGetImage (libX11 through ctypes)."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the X display {display}")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def band(self):
        x, y, w, h = BAND
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        # XImage: width, height, xoffset, format, then the data pointer.
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        pixels = ctypes.string_at(data, w * h * 4)
        self.x11.XDestroyImage(image)
        return pixels


def click_menu(program, env, screen):
    """Clicks the adjustments button and waits for the menu: milliseconds from the click until it shows."""
    before = screen.band()
    clicked = time.perf_counter()
    subprocess.run(["xdotool", "mousemove", str(CLICK[0]), str(CLICK[1]), "click", "1"], env=env, check=True)
    while screen.band() == before:
        if time.perf_counter() - clicked > 5:
            raise RuntimeError(f"{program}: the menu never showed")
    return (time.perf_counter() - clicked) * 1000


@contextlib.contextmanager
def x_display(display=None):
    """The display to draw on: `display` when given, else an X server of 1280 x 1024 of its own for the time of the
    `with`."""
    if display:
        yield display
        return
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    # The number and its newline come in two writes, and the server ends if the second finds the pipe closed: read
    # up to the newline.
    said = b""
    while not said.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        said += chunk
    os.close(read)
    try:
        yield ":" + said.decode().strip()
    finally:
        server.terminate()
        server.wait()


def start_program(program, photo, env):
    """Starts `program photo` and returns it once GL has started behind the first frame (the line it logs then)."""
    child = subprocess.Popen([program, photo], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in child.stderr:
        if line.startswith("BackgroundGLContext"):
            return child
    child.terminate()
    child.wait()
    raise RuntimeError(f"{program} never started GL")


def first_click(program, photo, display, screen):
    env = dict(os.environ, DISPLAY=display, FOTAVIA_HOME=tempfile.mkdtemp(prefix="fotavia-click-"))
    env["GLIBC_TUNABLES"] = ":".join(filter(None, [env.get("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=1"]))
    start = time.perf_counter()
    child = start_program(program, photo, env)
    try:
        time.sleep(0.05)
        clicked = time.perf_counter()
        shown = clicked + click_menu(program, env, screen) / 1000
    finally:
        child.terminate()
        child.wait()
        shutil.rmtree(env["FOTAVIA_HOME"], ignore_errors=True)
    return (shown - clicked) * 1000, (shown - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--photo", default=os.path.join(ROOT, "tests", "photos", "rocket.jpg"))
    parser.add_argument("--display", help="an X display of 1280 x 1024 to use instead of an Xvfb of its own")
    options = parser.parse_args()
    with x_display(options.display) as display:
        screen = Screen(display)
        builds = {"old": options.old, "new": options.new}
        commits = {name: build_commit(build) for name, build in builds.items()}
        clicks = {name: [] for name in builds}
        totals = {name: [] for name in builds}
        for r in range(options.rounds):
            order = list(builds) if r % 2 == 0 else list(reversed(list(builds)))
            for name in order:
                click, total = first_click(os.path.join(builds[name], "app", "fotavia"), options.photo, display,
                                           screen)
                clicks[name].append(click)
                totals[name].append(total)
            print(f"round {r + 1} of {options.rounds}, load average {os.getloadavg()[0]:.2f}", file=sys.stderr)
        print(f"first click, medians of {options.rounds} rounds in turns; load average now "
              f"{' '.join(f'{v:.2f}' for v in os.getloadavg())}")
        for name in builds:
            print(f"  {name:4} {commits[name]}: click to menu shown {statistics.median(clicks[name]):7.1f} ms, "
                  f"exec to menu shown {statistics.median(totals[name]):7.1f} ms")
        print(f"  new/old: click {statistics.median(clicks['new']) / statistics.median(clicks['old']):.3f}, "
              f"exec {statistics.median(totals['new']) / statistics.median(totals['old']):.3f}")


if __name__ == "__main__":
    main()
