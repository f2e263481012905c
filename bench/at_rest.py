#!/usr/bin/env python3
"""The editor at rest: how often it wakes and what it costs while a photo is shown and nothing is touched, and the
first click after a rest beside one made at once.

    python3 bench/at_rest.py BUILD [--photo PHOTO] [--rest 60] [--rounds 2] [--display :N]

Each round starts `fotavia PHOTO` twice in a window on an X server (an Xvfb of its own unless --display names one),
each time waiting until GL has started behind the first frame (the line the program logs then). The first is
clicked at once. The second is left alone: from 3 s on, for 10 s, the voluntary context switches of all its
threads (each is a wakeup from a sleep) and its CPU time are counted; at --rest seconds it is clicked. A click is
on the adjustments button of the menu bar, timed until the menu shows, as bench/first_click.py times it.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from first_click import ROOT, Screen, click_menu, start_program, x_display

TICK = os.sysconf("SC_CLK_TCK")


def wakeups(pid):
    count = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        count += int(line.split()[1])
        except FileNotFoundError:  # a thread that ended meanwhile
            pass
    return count


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def run(program, photo, display, screen, rest):
    env = dict(os.environ, DISPLAY=display, FOTAVIA_HOME=tempfile.mkdtemp(prefix="fotavia-rest-"))
    child = start_program(program, photo, env)
    result = {}
    try:
        up = time.perf_counter()
        if rest:
            time.sleep(3)
            w0, c0, t0 = wakeups(child.pid), cpu_seconds(child.pid), time.perf_counter()
            time.sleep(10)
            w1, c1, t1 = wakeups(child.pid), cpu_seconds(child.pid), time.perf_counter()
            result["wakeups"] = (w1 - w0) / (t1 - t0)
            result["cpu"] = 100 * (c1 - c0) / (t1 - t0)
            time.sleep(max(0.0, rest - (time.perf_counter() - up)))
        else:
            time.sleep(0.05)
        result["click"] = click_menu(program, env, screen)
    finally:
        child.terminate()
        child.wait()
        shutil.rmtree(env["FOTAVIA_HOME"], ignore_errors=True)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--photo", default=os.path.join(ROOT, "tests", "photos", "rocket.jpg"))
    parser.add_argument("--rest", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--display", help="an X display of 1280 x 1024 to use instead of an Xvfb of its own")
    options = parser.parse_args()
    program = os.path.join(options.build, "app", "fotavia")
    with x_display(options.display) as display:
        screen = Screen(display)
        at_once, rested = [], []
        for r in range(options.rounds):
            at_once.append(run(program, options.photo, display, screen, 0))
            rested.append(run(program, options.photo, display, screen, options.rest))
            print(f"round {r + 1} of {options.rounds}: at once {at_once[-1]}, at rest {rested[-1]}", file=sys.stderr)
        print(f"at rest, {options.rounds} rounds; load average now {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
        print(f"  at rest over 10 s: wakeups per second, most {max(r['wakeups'] for r in rested):.1f}; "
              f"CPU, most {max(r['cpu'] for r in rested):.2f} % of a core")
        print(f"  first click: at once {statistics.median(r['click'] for r in at_once):.1f} ms, "
              f"after {options.rest:.0f} s at rest {statistics.median(r['click'] for r in rested):.1f} ms (medians)")


if __name__ == "__main__":
    main()
