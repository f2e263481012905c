#!/usr/bin/env python3
"""Our figures beside the `vips` command's, on the same 12-megapixel photo, in one run.

    bench/compare_with_vips.py [BUILD_DIR] [--repeat N] [--start-only] [--against OTHER_BUILD]

The `vips` command is a measuring tool of the test machine, never something the
editor needs: without it the script says so and stops (status 0). For each
operation it prints the wall time of the vips command (best of N runs; each run
loads and saves an uncompressed .v file on a memory file system, which the vips
copy beside it costs too), our benchmark's figure (from the Google Benchmark
programs in BUILD_DIR/bench), each side's ratio to its own copy pass and our time
over vips's. A ratio below 1 in the last column is faster than vips.

The ten-step chain runs as ten vips commands, one per step (the command line has
no pipelines); start to first photo is the whole `fotavia --headless
--screenshot` process beside `vips thumbnail PHOTO out.jpg 750` (--start-only
times that alone; --against times another build's program too, in turns with
this one, for a before-and-after from one run).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT = 4000, 3000
TWELVE_MP = f"w:{WIDTH}/h:{HEIGHT}"
PREVIEW = "w:750/h:1000"
GAUSSIAN_RADII = [3, 5, 10, 15, 16, 20, 30, 60]


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def best_of(repeat, commands, env=None):
    """Best wall time in ms of running the commands one after the other."""
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        for command in commands:
            run(command, env=env)
        elapsed = (time.perf_counter() - start) * 1000
        best = elapsed if best is None else min(best, elapsed)
    return best


def our_figures(program, pattern, repeat):
    """real_time in ms of every benchmark of `program` matching `pattern`, the best of the repetitions."""
    env = dict(os.environ)
    env.setdefault("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1")
    out = run([program, f"--benchmark_filter={pattern}", "--benchmark_format=json",
               f"--benchmark_repetitions={repeat}", "--benchmark_report_aggregates_only=false"], env=env)
    figures = {}
    for entry in json.loads(out.stdout)["benchmarks"]:
        if entry.get("run_type") == "aggregate" or entry.get("error_occurred"):
            continue
        name = entry["run_name"]
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1000.0}[entry["time_unit"]]
        value = entry["real_time"] * scale
        figures[name] = min(value, figures.get(name, value))
    return figures


def pick(figures, prefix, *parts):
    for name, value in figures.items():
        if name.startswith(prefix + "/") and all(part in name for part in parts):
            return value
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--start-only", action="store_true",
                        help="time start to first photo alone (beside vips thumbnail)")
    parser.add_argument("--against", metavar="OTHER_BUILD",
                        help="also time start to first photo of another build's program, in turns with this one")
    parser.add_argument("--testdata", default=os.environ.get("FOTAVIA_TESTDATA_DIR",
                                                             os.path.join(ROOT, "..", "shared", "testdata")),
                        help="the test photos' folder (default: FOTAVIA_TESTDATA_DIR, else ../shared/testdata)")
    options = parser.parse_args()

    if not shutil.which("vips"):
        print("vips is not installed: nothing to compare with (install the libvips-tools package on the test machine)")
        return 0
    filters = os.path.join(options.build, "bench", "fotavia_bench_filters")
    edit_stack = os.path.join(options.build, "bench", "fotavia_bench_edit_stack")
    program = os.path.join(options.build, "app", "fotavia")
    others = [os.path.join(options.against, "app", "fotavia")] if options.against else []
    for path in ([program] if options.start_only else [filters, edit_stack, program]) + others:
        if not os.access(path, os.X_OK):
            print(f"{path} is missing: build the project first")
            return 1

    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=shm) as tmp:
        def at(name):
            return os.path.join(tmp, name)

        # The benchmarks' photo: coffee.png stretched to 12 megapixels.
        run(["vips", "resize", os.path.join(options.testdata, "coffee.png"), at("photo.v"),
             str(WIDTH / 600), "--vscale", str(HEIGHT / 400)])
        run(["vips", "copy", at("photo.v"), at("photo.jpg[Q=90]")])
        run(["vips", "identity", at("identity.v")])
        run(["vips", "gamma", at("identity.v"), at("gammalut.v"), "--exponent", "1.3"])
        run(["vips", "cast", at("gammalut.v"), at("lut.v"), "uchar"])
        photo, out = at("photo.v"), at("out.v")
        r = options.repeat

        env = dict(os.environ, FOTAVIA_HOME=at("home"))
        env.setdefault("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1")
        os.makedirs(at("home"), exist_ok=True)

        def start_to_first_photo(programs):
            """Best wall time of each program's headless screenshot, the programs run in turns."""
            best = {}
            for _ in range(r):
                for prog in programs:
                    best[prog] = min(best.get(prog, float("inf")), best_of(1, [[
                        prog, "--headless", "--screenshot", at("shot.png"), at("photo.jpg")]], env=env))
            return best

        if options.start_only:
            thumbnail = best_of(r, [["vips", "thumbnail", at("photo.jpg"), at("thumb.jpg"), "750"]])
            starts = start_to_first_photo([program] + others)
            print(f"start to first photo, best of {r}; load average {os.getloadavg()[0]:.1f}")
            print(f"{'vips thumbnail':40} {thumbnail:8.1f} ms")
            for prog, value in starts.items():
                print(f"{prog:40} {value:8.1f} ms {value / thumbnail:6.2f} x vips")
            return 0

        vips = {}
        vips["copy"] = best_of(r, [["vips", "copy", photo, out]])
        for radius in GAUSSIAN_RADII:
            vips[f"gauss{radius}"] = best_of(r, [["vips", "gaussblur", photo, out, str(radius / 3)]])
        vips["maplut"] = best_of(r, [["vips", "maplut", photo, out, at("lut.v")]])
        w, h = WIDTH * 4 // 5, HEIGHT * 4 // 5
        vips["crop"] = best_of(r, [["vips", "extract_area", photo, out, str(WIDTH // 10), str(HEIGHT // 10),
                                    str(w), str(h)]])
        # The edit-stack benchmark's ten steps, in vips's nearest terms.
        saturation = at("saturation.mat")
        with open(saturation, "w") as matrix:
            matrix.write("3 3\n0.8 0.2 0.0\n0.1 0.8 0.1\n0.0 0.2 0.8\n")
        def recomb(source, target):
            # recomb's float result cast back to bytes, as each of our steps writes bytes
            return [["vips", "recomb", source, target + ".f.v", saturation],
                    ["vips", "cast", target + ".f.v", target, "uchar"]]
        chain = [
            ["vips", "linear", photo, at("a.v"), "1.1", "0", "--uchar"],
            ["vips", "linear", at("a.v"), at("b.v"), "1.2", " -25", "--uchar"],  # the space: not an option
            *recomb(at("b.v"), at("c.v")),
            ["vips", "maplut", at("c.v"), at("d.v"), at("lut.v")],
            *recomb(at("d.v"), at("e.v")),
            ["vips", "linear", at("e.v"), at("f.v"), "1.05 1 0.95", "0 0 0", "--uchar"],
            ["vips", "maplut", at("f.v"), at("g.v"), at("lut.v")],
            ["vips", "linear", at("g.v"), at("h.v"), "0.9", "0", "--uchar"],
            *recomb(at("h.v"), at("i.v")),
            ["vips", "maplut", at("i.v"), out, at("lut.v")],
        ]
        vips["chain"] = best_of(r, chain)
        vips["thumbnail"] = best_of(r, [["vips", "thumbnail", at("photo.jpg"), at("thumb.jpg"), "750"]])

        ours = our_figures(filters, "BM_CopyPass|BM_GaussianBlur/|BM_Gamma|BM_LookupFilterProcess|BM_CurveFilter|"
                                    "BM_FadeFilter|BM_GeometryCropWarm", r)
        ours.update({"edit:" + k: v for k, v in our_figures(
            edit_stack, "BM_CopyPass|BM_EditStackExport|BM_EditStackPreview", r).items()})
        start = start_to_first_photo([program] + others)

    copy = pick(ours, "BM_CopyPass", TWELVE_MP)
    edit_copy = pick(ours, "edit:BM_CopyPass", TWELVE_MP)
    preview_copy = pick(ours, "edit:BM_CopyPass", PREVIEW)
    rows = [("copy pass", vips["copy"], copy, copy)]
    for radius in GAUSSIAN_RADII:
        rows.append((f"gaussian r={radius} (sigma {radius / 3:.2f})", vips[f"gauss{radius}"],
                     pick(ours, "BM_GaussianBlur", TWELVE_MP, f"r:{radius}/"), copy))
    for label, name in (("gamma", "BM_Gamma"), ("look-up table", "BM_LookupFilterProcess"),
                        ("curve", "BM_CurveFilter"), ("fade", "BM_FadeFilter")):
        rows.append((f"{label} (vips maplut)", vips["maplut"], pick(ours, name, TWELVE_MP), copy))
    rows.append(("crop (vips extract_area)", vips["crop"], pick(ours, "BM_GeometryCropWarm", TWELVE_MP), copy))
    rows.append(("10-step export (vips: 10 commands)", vips["chain"],
                 pick(ours, "edit:BM_EditStackExport", TWELVE_MP, "fused:1"), edit_copy))
    rows.append(("10-step export, each step a pass", vips["chain"],
                 pick(ours, "edit:BM_EditStackExport", TWELVE_MP, "fused:0"), edit_copy))

    print(f"12-megapixel photo ({WIDTH} x {HEIGHT}); times in ms, best of {r}")
    print(f"{'operation':40} {'vips':>8} {'/copy':>6} {'ours':>8} {'/copy':>6} {'ours/vips':>9}")
    for label, theirs, mine, our_copy in rows:
        mine_text = f"{mine:8.1f}" if mine is not None else "       -"
        our_ratio = f"{mine / our_copy:6.2f}" if mine is not None and our_copy else "     -"
        versus = f"{mine / theirs:9.2f}" if mine is not None else "        -"
        print(f"{label:40} {theirs:8.1f} {theirs / vips['copy']:6.2f} {mine_text} {our_ratio} {versus}")
    for prog, value in start.items():
        label = "start to first photo (vips thumbnail)" if prog == program else f"  the same, {prog}"
        print(f"{label:40} {vips['thumbnail']:8.1f} {'':6} {value:8.1f} {'':6} {value / vips['thumbnail']:9.2f}")
    preview = {name: value for name, value in ours.items() if name.startswith("edit:BM_EditStackPreview")}
    for name, value in sorted(preview.items()):
        ratio = f"{value / preview_copy:.2f} x the preview copy pass" if preview_copy else ""
        print(f"{name[5:]:60} {value:8.1f} ms  {ratio}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
