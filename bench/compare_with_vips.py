#!/usr/bin/env python3
"""Start to first photo, the whole program beside the `vips thumbnail` command, on the same 12-megapixel JPEG.

    bench/compare_with_vips.py [BUILD_DIR] [--repeat N] [--against OTHER_BUILD]

What this measures is two processes: `fotavia --headless --screenshot` (start, decode, preview, first frame, the
PNG written) and `vips thumbnail PHOTO out.jpg 750` (start, shrink-on-load decode, the JPEG written), best wall
time of N runs each, in turns (--against times another build's program too, for a before-and-after from one run).
Both pay a process start and file I/O, so their ratio is the one a user sees from a command line.

Every other comparison with libvips runs in one process on the same pixels in memory, in turns, medians of rounds:
the benchmark program fotavia_bench_vips (bench/vips_compare_bench.cpp, `scripts/bench fotavia_bench_vips`). A
`vips` command carries its own process start and file I/O and is no measure of an operation.

The `vips` command is a measuring tool of the test machine, never something the editor needs: without it the
script says so and stops (status 0).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT = 4000, 3000


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def wall_ms(command, env=None):
    start = time.perf_counter()
    run(command, env=env)
    return (time.perf_counter() - start) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--against", metavar="OTHER_BUILD",
                        help="also time another build's program, in turns with this one")
    parser.add_argument("--testdata", default=os.environ.get("FOTAVIA_TESTDATA_DIR",
                                                             os.path.join(ROOT, "..", "shared", "testdata")),
                        help="the test photos' folder (default: FOTAVIA_TESTDATA_DIR, else ../shared/testdata)")
    options = parser.parse_args()

    if not shutil.which("vips"):
        print("vips is not installed: nothing to compare with (install the libvips-tools package on the test machine)")
        return 0
    programs = [os.path.join(options.build, "app", "fotavia")]
    if options.against:
        programs.append(os.path.join(options.against, "app", "fotavia"))
    for path in programs:
        if not os.access(path, os.X_OK):
            print(f"{path} is missing: build the project first")
            return 1

    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=shm) as tmp:
        def at(name):
            return os.path.join(tmp, name)

        # The benchmarks' photo: coffee.png stretched to 12 megapixels, as a camera's JPEG.
        run(["vips", "resize", os.path.join(options.testdata, "coffee.png"), at("photo.v"),
             str(WIDTH / 600), "--vscale", str(HEIGHT / 400)])
        run(["vips", "copy", at("photo.v"), at("photo.jpg[Q=90]")])
        env = dict(os.environ, FOTAVIA_HOME=at("home"))
        env.setdefault("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1")
        os.makedirs(at("home"), exist_ok=True)

        best = {}
        thumbnail = ["vips", "thumbnail", at("photo.jpg"), at("thumb.jpg"), "750"]
        for _ in range(options.repeat):
            best["vips"] = min(best.get("vips", float("inf")), wall_ms(thumbnail))
            for program in programs:
                shot = [program, "--headless", "--screenshot", at("shot.png"), at("photo.jpg")]
                best[program] = min(best.get(program, float("inf")), wall_ms(shot, env=env))

    print(f"start to first photo, best of {options.repeat}; load average {os.getloadavg()[0]:.1f}")
    print(f"{'vips thumbnail':40} {best['vips']:8.1f} ms")
    for program in programs:
        print(f"{program:40} {best[program]:8.1f} ms {best[program] / best['vips']:6.2f} x vips")
    return 0


if __name__ == "__main__":
    sys.exit(main())
