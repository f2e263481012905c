#!/usr/bin/env python3
"""Start to first photo: the whole program beside the `vips thumbnail` command, on the same photos.

    bench/compare_with_vips.py [BUILD_DIR] [--rounds N] [--against OTHER_BUILD] [--no-window] [--photos NAME,...]
                               [--rating-question]

Each side is a whole process, timed from exec to its exit:
  - ours, headless: `fotavia --headless --screenshot shot.png PHOTO` (start, the editor, the decode, the first
    frame with the photo drawn, the PNG written);
  - ours, in a window: `fotavia --screenshot shot.png PHOTO` on a display (an Xvfb of its own unless --display
    names one): the same, the frame drawn into the window;
  - `vips thumbnail PHOTO thumb.jpg 750` (start, shrink-on-load decode, the JPEG written), the size our preview
    shows the photo at (750 pixels across on the default screen).
  - ours, the window a person opens (`fotavia PHOTO`, no --screenshot): timed until GL has started behind the
    first frame (the line the program logs once its contexts are made), its peak resident set read then from
    /proc, and then asked to quit: when the editor is ready for a tool, and what it holds with GL.
Resident memory is each process's peak (getrusage of the child): ours ends at the first photo drawn, so its peak
is the most it held up to that point. CPU is the process's user and system time (getrusage; for the GL-up row, read
from /proc at that moment). With --against, each kind of run of ours is also given as a ratio to the other build's
(medians over medians), and both builds are named by the commit of their source. The first frame is drawn on the CPU and GL starts only behind it, so the
runs that end at the first photo never load the GL driver: the "GL up" row shows that cost.

Every start of ours is a first start, in a home of its own, so its first frame shows the photo and no text. With
--rating-question each home is one where the rating question is due (the editor started often, the question never
answered), as a person's own home comes to be: the question is on the first frame, with its text.

Rounds run every side once, in turns (the order rotates each round, so no side always follows the same one); the
figures are medians of the rounds, the load average is read before and after each photo's rounds.

The photos are made in the set-up, deterministically, by vips from the test photos:
  smooth-12mp    coffee.png stretched to 4000 x 3000 (the benchmarks' photo), JPEG quality 90
  detailed-12mp  the four test photos, each 500 x 500, tiled 8 x 6 (4000 x 3000), JPEG quality 90
  smooth-24mp    coffee.png stretched to 6000 x 4000
  detailed-24mp  the tiles 12 x 8 (6000 x 4000)
  small-1000     coffee.png stretched to 1000 x 667, JPEG quality 90: under twice the preview, so decoded in full
  small-1000-png the same pixels as a PNG

Every other comparison with libvips runs in one process on the same pixels in memory, one comparison to a
process: `scripts/bench fotavia_bench_vips`. The `vips` command is a measuring tool of the test machine, never
something the editor needs: without it the script says so and stops (status 0).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from build_commit import build_commit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTPHOTOS = ["coffee.png", "astronaut.png", "chelsea.png", "rocket.jpg"]
PHOTOS = {
    # name: (width, height, smooth[, file suffix and vips save options])
    "smooth-12mp": (4000, 3000, True),
    "detailed-12mp": (4000, 3000, False),
    "smooth-24mp": (6000, 4000, True),
    "detailed-24mp": (6000, 4000, False),
    "small-1000": (1000, 667, True),
    "small-1000-png": (1000, 667, True, ".png"),
}
# The settings of a home where the rating question is due: the editor started often, long ago first.
RATING_QUESTION_DUE = '{\n  "RatingPrompt.FirstUseDate": 1000,\n  "RatingPrompt.UseCount": 10\n}\n'

# Run unless --photos names others.
DEFAULT_PHOTOS = ["smooth-12mp", "detailed-12mp", "smooth-24mp", "detailed-24mp", "small-1000"]
TILE = 500


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def timed(command, env=None):
    """Wall milliseconds from exec to exit, the peak resident set in MB, and the CPU milliseconds (user and
    system)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    child.returncode = os.waitstatus_to_exitcode(status)
    errors = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if child.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({child.returncode}):\n{errors}")
    return elapsed, usage.ru_maxrss / 1024, (usage.ru_utime + usage.ru_stime) * 1000


def timed_until_gl(command, env=None):
    """The interactive window (no --screenshot): wall milliseconds from exec until GL has started behind the
    first frame (the program logs its contexts then), and the peak resident set in MB and the CPU milliseconds
    (user and system) at that moment; the program is then asked to quit."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed, peak, cpu, said = None, None, None, []
    try:
        for line in child.stderr:
            said.append(line)
            if line.startswith("BackgroundGLContext"):
                elapsed = (time.perf_counter() - start) * 1000
                with open(f"/proc/{child.pid}/status") as status:
                    for entry in status:
                        if entry.startswith("VmHWM:"):
                            peak = int(entry.split()[1]) / 1024
                with open(f"/proc/{child.pid}/stat") as stat:
                    # The fields after the command's name, which is in parentheses and may hold spaces.
                    fields = stat.read().rsplit(")", 1)[1].split()
                    cpu = (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
                break
    finally:
        child.terminate()
        child.wait()
    if elapsed is None or peak is None:
        raise RuntimeError(f"{' '.join(command)} never started GL:\n{''.join(said)}")
    return elapsed, peak, cpu


def make_photos(testdata, tmp, names):
    def at(name):
        return os.path.join(tmp, name)

    tiles = []
    for i, name in enumerate(TESTPHOTOS):
        source = os.path.join(testdata, name)
        width, height = (int(v) for v in run(["vipsheader", "-f", "width", source]).stdout.split() +
                         run(["vipsheader", "-f", "height", source]).stdout.split())
        tile = at(f"tile{i}.v")
        # Three bands whatever the source holds, so every tile joins.
        run(["vips", "resize", source, at(f"tile{i}-any.v"), str(TILE / width), "--vscale", str(TILE / height)])
        run(["vips", "extract_band", at(f"tile{i}-any.v"), tile, "0", "--n", "3"])
        tiles.append(tile)
    made = {}
    for name in names:
        width, height, smooth = PHOTOS[name][:3]
        suffix = PHOTOS[name][3] if len(PHOTOS[name]) > 3 else ".jpg[Q=90]"
        picture = at(f"{name}.v")
        if smooth:
            run(["vips", "resize", os.path.join(testdata, "coffee.png"), picture, str(width / 600),
                 "--vscale", str(height / 400)])
        else:
            across, down = width // TILE, height // TILE
            grid = [tiles[(x + y * 3) % len(tiles)] for y in range(down) for x in range(across)]
            run(["vips", "arrayjoin", " ".join(grid), picture, "--across", str(across)])
        made[name] = at(name + suffix.split("[")[0])
        run(["vips", "copy", picture, at(name + suffix)])
    return made


def testdata_of(build):
    if os.environ.get("FOTAVIA_TESTDATA_DIR"):
        return os.environ["FOTAVIA_TESTDATA_DIR"]
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("FOTAVIA_TESTDATA_DIR:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return os.path.join(ROOT, "tests", "photos")



def start_xvfb():
    for number in range(90, 120):
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        # -noreset: a desktop's X server always has a client (its window manager) and never starts over; a bare
        # Xvfb starts over each time its last client leaves, and the program's next connection waits for that
        # (about 200 ms each; the GL driver's probing connects three times).
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                   "-noreset"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return server, f":{number}"
            if server.poll() is not None:
                break
            time.sleep(0.05)
        server.kill()
        server.wait()
    return None, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--against", metavar="OTHER_BUILD",
                        help="also time another build's program, in turns with this one")
    parser.add_argument("--no-window", action="store_true", help="headless only (no Xvfb)")
    parser.add_argument("--display", help="draw the window on this X display instead of an Xvfb of its own")
    parser.add_argument("--photos", default=",".join(DEFAULT_PHOTOS),
                        help=f"which photos, comma-separated, of {', '.join(PHOTOS)}")
    parser.add_argument("--rating-question", action="store_true",
                        help="start ours in homes where the rating question is due, so the first frame has text")
    parser.add_argument("--testdata", help="the test photos' folder (default: FOTAVIA_TESTDATA_DIR, else the "
                                           "build's, else tests/photos)")
    options = parser.parse_args()
    options.testdata = options.testdata or testdata_of(options.build)

    if not shutil.which("vips"):
        print("vips is not installed: nothing to compare with (install the libvips-tools package on the test machine)")
        return 0
    names = [n for n in options.photos.split(",") if n]
    for name in names:
        if name not in PHOTOS:
            print(f"no photo {name}: choose from {', '.join(PHOTOS)}")
            return 2
    programs = [os.path.join(options.build, "app", "fotavia")]
    builds = [f"ours {build_commit(options.build)}"]
    if options.against:
        programs.append(os.path.join(options.against, "app", "fotavia"))
        builds.append(f"other {build_commit(options.against)}")
    for path in programs:
        if not os.access(path, os.X_OK):
            print(f"{path} is missing: build the project first")
            return 1

    server, display = None, options.display
    if not options.no_window and not display:
        if not shutil.which("Xvfb"):
            print("Xvfb is missing: the window is not timed (install xvfb, or pass --no-window)")
            return 1
        server, display = start_xvfb()
        if not display:
            print("no Xvfb could be started")
            return 1

    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    try:
        with tempfile.TemporaryDirectory(dir=shm) as tmp:
            photos = make_photos(options.testdata, tmp, names)
            env = dict(os.environ)
            env.setdefault("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1")
            window_env = dict(env, DISPLAY=display or "")
            # The window's own sound device is no part of the start.
            window_env.setdefault("SDL_AUDIODRIVER", "dummy")

            print(f"start to first photo, exec to exit, medians of {options.rounds} rounds in turns; "
                  f"{os.cpu_count()} cores; {', '.join(builds)}"
                  f"{'; the rating question on the first frame' if options.rating_question else ''}")
            for name in names:
                photo = photos[name]
                sides = [("vips thumbnail", ["vips", "thumbnail", photo, os.path.join(tmp, "thumb.jpg"), "750"],
                          None)]
                for i, program in enumerate(programs):
                    label = "ours" if i == 0 else "other"
                    shot = os.path.join(tmp, "shot.png")
                    sides.append((f"{label} headless", [program, "--headless", "--screenshot", shot, photo], env))
                    if display:
                        sides.append((f"{label} window", [program, "--screenshot", shot, photo], window_env))
                        sides.append((f"{label} window, GL up", [program, photo], window_env))
                times = {label: [] for label, _, _ in sides}
                memory = {label: [] for label, _, _ in sides}
                cpus = {label: [] for label, _, _ in sides}
                failures = {label: 0 for label, _, _ in sides}
                load_before = os.getloadavg()[0]
                for r in range(options.rounds):
                    turn = sides[r % len(sides):] + sides[:r % len(sides)]
                    for label, command, side_env in turn:
                        # A run that fails (on a loaded machine the X server may refuse a window) is
                        # run again, up to twice, and counted.
                        for attempt in range(3):
                            # Every start of ours is a first start, in a home of its own: in a shared one
                            # the rating prompt comes up from the fourth start on and is drawn with the photo.
                            home = tempfile.mkdtemp(dir=tmp) if side_env is not None else None
                            if home and options.rating_question:
                                with open(os.path.join(home, "defaults.json"), "w") as defaults:
                                    defaults.write(RATING_QUESTION_DUE)
                            try:
                                run_env = dict(side_env, FOTAVIA_HOME=home) if home else side_env
                                measure = timed_until_gl if label.endswith("GL up") else timed
                                ms, mb, cpu = measure(command, env=run_env)
                                break
                            except RuntimeError as error:
                                if attempt == 2:
                                    raise
                                failures[label] += 1
                                print(f"  ({label} failed, run again: {str(error).splitlines()[1:2]})")
                            finally:
                                if home:
                                    shutil.rmtree(home, ignore_errors=True)
                        times[label].append(ms)
                        memory[label].append(mb)
                        cpus[label].append(cpu)
                load_after = os.getloadavg()[0]
                vips_ms = statistics.median(times["vips thumbnail"])
                print(f"{name} ({os.path.getsize(photo) / 1e6:.1f} MB file), load average {load_before:.1f} "
                      f"before, {load_after:.1f} after")
                for label, _, _ in sides:
                    ms = statistics.median(times[label])
                    mb = statistics.median(memory[label])
                    spread = f"{min(times[label]):7.1f}-{max(times[label]):7.1f}"
                    again = f"  ({failures[label]} run again)" if failures[label] else ""
                    print(f"  {label:20} {ms:8.1f} ms ({spread})  {ms / vips_ms:5.2f} x vips  "
                          f"CPU {statistics.median(cpus[label]):7.1f} ms  peak resident {mb:6.1f} MB{again}")
                for label, _, _ in sides:
                    if not label.startswith("ours "):
                        continue
                    other = "other " + label[len("ours "):]
                    if other not in times:
                        continue
                    def ratio(figures):
                        return statistics.median(figures[label]) / statistics.median(figures[other])
                    more = statistics.median(memory[label]) - statistics.median(memory[other])
                    print(f"  ours/other, {label[len('ours '):]:15} wall {ratio(times):.3f}, CPU {ratio(cpus):.3f}, "
                          f"peak {ratio(memory):.3f} ({more:+.1f} MB)")
    finally:
        if server:
            server.terminate()
            server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
