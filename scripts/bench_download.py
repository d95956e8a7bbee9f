#!/usr/bin/python3
"""Download benchmark of the updater's HTTP client (run by hand; not a test).

Serves a file of random bytes on 127.0.0.1 and downloads it into memory three ways:
  ours  tests/helpers/http_get.exe, our client as the updater uses it
  bare  tests/helpers/bare_winhttp_get.exe, a bare WinHTTP read loop: the floor
  curl  native curl, for context
First one untimed round in which every tool saves what it received, which must be the
file's bytes (this round also pays for Wine's first start and a cold page cache), then
several timed rounds (9 by default), the order of the tools rotated each round. It
prints the best and the median times (measured inside each program, so without Wine's
start), the best and the median of the ratio to the bare loop's time in the same round,
the CPU time of each run (user and system, of the processes run; with Wine's start, not
the wineserver's work), and the peak memory of ours and the bare loop against the body's
size; the aim is judged on the best times, the ones least disturbed by other load on
the machine.

    scripts/bench_download.py [--bin DIR] [--size MB] [--rounds N]

The programs come from --bin, else $TEST_BIN_DIR, else build/test/test-bin/. Wine
runs through $WINE_RUN, else tests/wine/run, in a prefix of the benchmark's own
($WINEPREFIX, else the test prefix's path with "-bench-download") with a wineserver
kept for the run, away from tests running meanwhile in the test prefix.
"""

import argparse
import os
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from http_server import HttpTestServer  # noqa: E402

from bench_common import (ROUNDS, best_and_median, digest, parse_report, ratio_text,
                          round_ratios, run_measured, timed_rounds, windows, wine_prefix)

TIME_AIM = 1.1  # ours at most this many times the bare loop
MEMORY_ROOM = 32 << 20  # peak memory at most the body's size plus this


def run_helper(wine, wine_env, exe, url, size, saved=None):
    command = [*wine, str(exe), url, *([windows(saved)] if saved else [])]
    done, cpu = run_measured(command, capture_output=True, text=True, check=False, env=wine_env)
    report = parse_report(done.stdout)
    if done.returncode != 0 or int(report.get("bytes", -1)) != size:
        sys.exit(f"{exe} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return {**report, "cpu": cpu}


def run_curl(url, size, saved=None):
    done, cpu = run_measured(
        ["curl", "-s", "-o", str(saved or "/dev/null"), "-w", "%{size_download} %{time_total}",
         url], capture_output=True, text=True, check=True)
    got, seconds = done.stdout.split()
    if int(got) != size:
        sys.exit(f"curl received {got} of {size} bytes")
    return {"seconds": seconds, "cpu": cpu}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_bin = os.environ.get("TEST_BIN_DIR", ROOT / "build" / "test" / "test-bin")
    parser.add_argument("--bin", type=pathlib.Path, default=default_bin)
    parser.add_argument("--size", type=int, default=200, help="body size in MB (10^6 bytes)")
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    args = parser.parse_args()
    wine = os.environ.get("WINE_RUN", str(ROOT / "tests" / "wine" / "run")).split()
    size = args.size * 1_000_000

    with tempfile.TemporaryDirectory() as scratch, HttpTestServer() as server, \
            wine_prefix(wine, "-bench-download") as wine_env:
        body = pathlib.Path(scratch, "package.bin")
        with open(body, "wb") as out:
            for _ in range(size >> 20):
                out.write(os.urandom(1 << 20))
            out.write(os.urandom(size & ((1 << 20) - 1)))
        os.chmod(scratch, 0o777)  # Wine may run as another user, and saves here
        server.route_file("/package.bin", body)
        url = server.url("/package.bin")

        def helper(name):
            return lambda saved=None: run_helper(wine, wine_env, args.bin / name, url, size, saved)

        runs = {
            "ours": helper("http_get.exe"),
            "bare": helper("bare_winhttp_get.exe"),
            "curl": lambda saved=None: run_curl(url, size, saved),
        }
        with open(body, "rb") as stream:
            expected = digest(stream)
        saved = pathlib.Path(scratch, "saved.bin")
        for name, run in runs.items():
            run(saved)
            with open(saved, "rb") as stream:
                received = digest(stream)
            if received != expected:
                sys.exit(f"{name} did not receive the file's bytes")
            saved.unlink()
        reports = timed_rounds(runs, args.rounds)

    seconds = {name: [float(r["seconds"]) for r in rs] for name, rs in reports.items()}
    times = {name: best_and_median(each) for name, each in seconds.items()}
    print(f"body {size} bytes, {args.rounds} rounds, seconds inside each program,"
          f" every output checked once")
    print(f"  {'':5} {'best':>9} {'median':>9} {'MB/s':>6}"
          f"   per round / bare: {'best':>6} {'median':>6}   cpu: {'best':>9} {'median':>9}")
    for name, (best, median) in times.items():
        ratios = round_ratios(seconds[name], seconds["bare"])
        cpu = best_and_median([r["cpu"] for r in reports[name]])
        print(f"  {name:5} {best:7.3f} s {median:7.3f} s {size / best / 1e6:6.1f}"
              f"   {'':18}{ratio_text(ratios[0])} {ratio_text(ratios[1])}"
              f"   {'':5}{cpu[0]:7.3f} s {cpu[1]:7.3f} s")
    ratio = times["ours"][0] / times["bare"][0]
    print(f"ours / bare, best times: {ratio:.3f} (aim: at most {TIME_AIM})")

    peak = max(max(int(r["peak_working_set"]), int(r["peak_pagefile"])) for r in reports["ours"])
    bare_peak = max(int(r["peak_working_set"]) for r in reports["bare"])
    print(f"our peak memory: {peak} bytes = body + {(peak - size) / (1 << 20):.1f} MiB"
          f" (aim: body + at most {MEMORY_ROOM >> 20} MiB)")
    print(f"bare peak working set: {bare_peak} bytes = body"
          f" + {(bare_peak - size) / (1 << 20):.1f} MiB")
    return 0 if ratio <= TIME_AIM and peak <= size + MEMORY_ROOM else 1


if __name__ == "__main__":
    sys.exit(main())
