#!/usr/bin/env python3
"""Runs one benchmark program of two build trees in turns and prints each benchmark's medians side by side.

    python3 bench/compare_builds.py OLD_BUILD NEW_BUILD [--program fotavia_bench_filters]
                                    [--filter REGEX] [--rounds 5]

Each round runs the old program, then the new, each in a fresh process with the same filter (the order alternates
so that neither always runs on a machine warmed by the other). Every figure is the median of the rounds' wall times
per iteration; the bare copy pass of each run (BM_CopyPass, when the program has one) is printed beside them, so that
a change of the machine's speed during the runs shows. Launched as scripts/bench launches them (huge pages on).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def run(build, program, pattern):
    env = dict(os.environ)
    env["GLIBC_TUNABLES"] = ":".join(filter(None, [env.get("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=1"]))
    out = subprocess.run([os.path.join(build, "bench", program), "--benchmark_format=json",
                          "--benchmark_filter=" + pattern], env=env, check=True, capture_output=True, text=True).stdout
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    return {b["name"]: b["real_time"] * scale[b["time_unit"]]
            for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--program", default="fotavia_bench_filters")
    parser.add_argument("--filter", default=".")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    pattern = "(%s)|^BM_CopyPass" % args.filter
    times = {"old": {}, "new": {}}
    for round_ in range(args.rounds):
        order = [("old", args.old), ("new", args.new)]
        if round_ % 2:
            order.reverse()
        for side, build in order:
            for name, ms in run(build, args.program, pattern).items():
                times[side].setdefault(name, []).append(ms)
        print("round %d of %d, load average %s" % (round_ + 1, args.rounds, open("/proc/loadavg").read().split()[0]),
              file=sys.stderr)

    print("%s, %d rounds in turns; medians of wall time per iteration (ms); load average now %s" %
          (args.program, args.rounds, " ".join(open("/proc/loadavg").read().split()[:3])))
    print("%-60s %10s %10s %8s" % ("benchmark", "old", "new", "new/old"))
    for name in sorted(set(times["old"]) | set(times["new"]), key=lambda n: (not n.startswith("BM_CopyPass"), n)):
        old = statistics.median(times["old"][name]) if name in times["old"] else float("nan")
        new = statistics.median(times["new"][name]) if name in times["new"] else float("nan")
        print("%-60s %10.3f %10.3f %8.3f" % (name, old, new, new / old if old else float("nan")))


if __name__ == "__main__":
    main()
