#!/usr/bin/env python3
"""Keys over a sheet: the CPU time and the frames of a caret move and of a letter typed in the Contact Us mail, which
opens over the Settings sheet and its blurred background, one or more builds in turns.

    python3 bench/keys_over_sheet.py [NAME=]BUILD [[NAME=]BUILD ...] [--photo PHOTO] [--presses 40] [--rounds 3]
                                     [--threads 2] [--display :N] [--paste CHARACTERS]

Each round starts `fotavia PHOTO` of each build (the order turns each round) in a window on an X server (an Xvfb of
its own unless --display names one) on the software GL driver with --threads rasterizer threads
(LIBGL_ALWAYS_SOFTWARE=1, LP_NUM_THREADS), waits until GL has started behind the first frame (the line the program
logs then), opens the menu, Settings, then Contact Us, and types a few words into the mail. With --paste, it then
pastes that many characters of words more into the mail's paragraph (the X clipboard filled by xclip, then Ctrl+V)
and goes to the end (Ctrl+End): the caret moves and letters then go at the end of a long paragraph. Then it presses
Left and Right in turns (a caret move each), then letters: --presses of each, 0.15 s apart, one at a time. Per press it counts
the CPU time of all the program's threads (their run time, /proc/PID/task/*/schedstat) and the frames the window
showed (each frame reaches the X server as one image into the window: one XDamage event, counted on a connection of
the script's own). Also counted, per frame: the frames and CPU time from the click on Settings until the sheet
stands, while the menu's blurred bars fold away (each blurred again each frame as it moves) and the sheet is laid
out, drawn and slides in over the photo. Printed: medians of the rounds per build, each named by NAME (its commit,
say), else by its path.
"""
import argparse
import ctypes
import ctypes.util
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from first_click import ROOT, Screen, start_program, x_display

# On a 1280 x 1024 screen the window is 548 pixels wide, centred (bench/first_click.py): the menu button of the bar,
# then the Settings button of the menu, then the Contact Us row of the Settings sheet.
MENU = (400, 953)
SETTINGS = (616, 662)
CONTACT_US = (431, 556)
# The middle of the window, which each of those screens changes.
MIDDLE = (400, 300, 480, 400)
PAUSE = 0.15


class WindowFrames:
    """The frames a window shows, counted as XDamage events (libX11 and libXdamage through ctypes)."""

    class Event(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]

    def __init__(self, display, window):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        damage = ctypes.CDLL(ctypes.util.find_library("Xdamage"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(WindowFrames.Event)]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        damage.XDamageCreate.restype = ctypes.c_ulong
        damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the X display {display}")
        base, error = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.display, ctypes.byref(base), ctypes.byref(error)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.notify = base.value  # XDamageNotify
        damage.XDamageCreate(self.display, window, 0)  # XDamageReportRawRectangles: an event per image drawn
        self.count()

    def count(self):
        """The frames shown since the last count."""
        self.x11.XSync(self.display, 0)
        frames = 0
        event = WindowFrames.Event()
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, ctypes.byref(event))
            frames += event.type == self.notify
        return frames


def words(characters):
    """Words of a mail, as long as asked for (as bench/text_editing_bench.cpp makes them)."""
    vocabulary = ["the", "curves", "panel", "is", "lovely,", "and", "I", "would", "like", "one", "more", "preset",
                  "for", "warm", "light", "after", "sunset", "please.", "Thank", "you", "kindly"]
    text = ""
    i = 0
    while len(text) < characters:
        text += (" " if text else "") + vocabulary[i % len(vocabulary)]
        i += 1
    return text[:characters]


def paste(env, text):
    """Pastes the text with Ctrl+V from the X clipboard, which xclip holds meanwhile."""
    holder = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=env, stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        holder.stdin.write(text.encode())
        holder.stdin.close()
        time.sleep(0.5)  # xclip takes the selection
        subprocess.run(["xdotool", "key", "ctrl+v"], env=env, check=True)
        time.sleep(2)  # laid out and drawn
    finally:
        holder.terminate()
        holder.wait()
    subprocess.run(["xdotool", "key", "ctrl+End"], env=env, check=True)
    time.sleep(0.5)


def cpu_seconds(pid):
    """The run time of all the process's threads, in seconds."""
    total = 0
    for schedstat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(schedstat) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):  # a thread that ended meanwhile
            pass
    return total / 1e9


def region(screen, x, y, w, h):
    image = screen.x11.XGetImage(screen.display, screen.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
    pixels = ctypes.string_at(data, w * h * 4)
    screen.x11.XDestroyImage(image)
    return pixels


def click_and_wait(program, env, screen, at):
    before = region(screen, *MIDDLE)
    subprocess.run(["xdotool", "mousemove", str(at[0]), str(at[1]), "click", "1"], env=env, check=True)
    clicked = time.perf_counter()
    while region(screen, *MIDDLE) == before:
        if time.perf_counter() - clicked > 10:
            raise RuntimeError(f"{program}: the click at {at} changed nothing")
        time.sleep(0.02)
    time.sleep(1.0)  # the sheet's slide ends


def presses(env, keys, count, pid, frames):
    """CPU milliseconds and frames per press of `count` presses of the keys in turn."""
    frames.count()
    start = cpu_seconds(pid)
    for i in range(count):
        subprocess.run(["xdotool", "key", keys[i % len(keys)]], env=env, check=True)
        time.sleep(PAUSE)
    time.sleep(0.3)
    return (cpu_seconds(pid) - start) * 1000 / count, frames.count() / count


def run(program, photo, display, screen, options):
    env = dict(os.environ, DISPLAY=display, FOTAVIA_HOME=tempfile.mkdtemp(prefix="fotavia-keys-"),
               LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe", LP_NUM_THREADS=str(options.threads))
    env["GLIBC_TUNABLES"] = ":".join(filter(None, [env.get("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=1"]))
    child = start_program(program, photo, env)
    try:
        time.sleep(2)  # the photo's full decode and its preview
        window = int(subprocess.check_output(["xdotool", "search", "--pid", str(child.pid)], env=env).split()[-1])
        frames = WindowFrames(display, window)
        click_and_wait(program, env, screen, MENU)
        # The menu folds away, the sheet slides in over the photo.
        frames.count()
        start = cpu_seconds(child.pid)
        click_and_wait(program, env, screen, SETTINGS)
        slide = frames.count()
        sheet = ((cpu_seconds(child.pid) - start) * 1000 / max(slide, 1), slide)
        click_and_wait(program, env, screen, CONTACT_US)
        subprocess.run(["xdotool", "type", "--delay", "100", "Hello there"], env=env, check=True)
        time.sleep(0.5)
        if options.paste:
            paste(env, " " + words(options.paste))
        caret = presses(env, ["Left", "Right"], options.presses, child.pid, frames)
        letter = presses(env, ["a", "b", "c", "d", "e"], options.presses, child.pid, frames)
        return {"caret": caret, "letter": letter, "sheet": sheet}
    finally:
        child.terminate()
        child.wait()
        shutil.rmtree(env["FOTAVIA_HOME"], ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--photo", default=os.path.join(ROOT, "tests", "photos", "rocket.jpg"))
    parser.add_argument("--presses", type=int, default=40)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--display", help="an X display of 1280 x 1024 to use instead of an Xvfb of its own")
    parser.add_argument("--paste", type=int, default=0,
                        help="characters of words pasted into the mail before the keys, which then go at its end")
    options = parser.parse_args()
    builds = dict(b.split("=", 1) if "=" in b else (b, b) for b in options.builds)
    with x_display(options.display) as display:
        screen = Screen(display)
        results = {name: [] for name in builds}
        for r in range(options.rounds):
            order = list(builds) if r % 2 == 0 else list(reversed(list(builds)))
            for name in order:
                results[name].append(run(os.path.join(builds[name], "app", "fotavia"), options.photo, display, screen,
                                         options))
            print(f"round {r + 1} of {options.rounds}, load average {os.getloadavg()[0]:.2f}", file=sys.stderr)
        pasted = f" at the end of {options.paste} characters pasted" if options.paste else ""
        print(f"keys over the Settings sheet in the Contact Us mail{pasted}, {options.presses} presses of each, "
              f"medians of {options.rounds} rounds; LP_NUM_THREADS={options.threads}; load average now "
              f"{' '.join(f'{v:.2f}' for v in os.getloadavg())}")
        for build, rounds in results.items():
            line = []
            for what in ("caret", "letter"):
                cpu = statistics.median(r[what][0] for r in rounds)
                frames = statistics.median(r[what][1] for r in rounds)
                line.append(f"{what} {cpu:6.1f} ms CPU, {frames:.2f} frames a press")
            print(f"  {build}: " + "; ".join(line))
            cpu = statistics.median(r["sheet"][0] for r in rounds)
            frames = statistics.median(r["sheet"][1] for r in rounds)
            print(f"  {' ' * len(build)}  the menu folding and the Settings sheet sliding in: {frames:.0f} frames, "
                  f"{cpu:6.1f} ms CPU a frame")


if __name__ == "__main__":
    main()
