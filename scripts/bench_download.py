#!/usr/bin/python3
"""Download benchmark of the updater's HTTP client (run by hand; not a test).

Serves a file of random bytes on 127.0.0.1 and downloads it into memory three ways,
alternating, several rounds:
  ours  tests/helpers/http_get.exe, our client as the updater uses it
  bare  tests/helpers/bare_winhttp_get.exe, a bare WinHTTP read loop: the floor
  curl  native curl, for context
and prints the best and the median times (measured inside each program, so without
Wine's start), the ratio of the best times to the bare loop's (the best time is the
one least disturbed by other load on the machine), and our peak memory against the
body's size.

    scripts/bench_download.py [--http-get EXE] [--bare EXE] [--size MB] [--rounds N]

The programs default to $HTTP_GET_EXE and $BARE_WINHTTP_GET_EXE, else
build/shipped/bin/. Wine runs through $WINE_RUN, else tests/wine/run.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from http_server import HttpTestServer  # noqa: E402

from bench_common import parse_report

TIME_AIM = 1.1  # ours at most this many times the bare loop
MEMORY_ROOM = 32 << 20  # peak memory at most the body's size plus this


def run_helper(wine, exe, url, size):
    done = subprocess.run([*wine, exe, url], capture_output=True, text=True, check=False)
    report = parse_report(done.stdout)
    if done.returncode != 0 or int(report.get("bytes", -1)) != size:
        sys.exit(f"{exe} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return report


def run_curl(url, size):
    done = subprocess.run(
        ["curl", "-s", "-o", "/dev/null", "-w", "%{size_download} %{time_total}", url],
        capture_output=True, text=True, check=True)
    got, seconds = done.stdout.split()
    if int(got) != size:
        sys.exit(f"curl received {got} of {size} bytes")
    return {"seconds": seconds}


def main():
    bin_dir = ROOT / "build" / "shipped" / "bin"
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--http-get", default=os.environ.get("HTTP_GET_EXE", bin_dir / "http_get.exe"))
    parser.add_argument("--bare", default=os.environ.get("BARE_WINHTTP_GET_EXE",
                                                         bin_dir / "bare_winhttp_get.exe"))
    parser.add_argument("--size", type=int, default=200, help="body size in MB (10^6 bytes)")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    wine = os.environ.get("WINE_RUN", str(ROOT / "tests" / "wine" / "run")).split()
    size = args.size * 1_000_000

    with tempfile.TemporaryDirectory() as scratch, HttpTestServer() as server:
        body = pathlib.Path(scratch, "package.bin")
        with open(body, "wb") as out:
            for _ in range(size >> 20):
                out.write(os.urandom(1 << 20))
            out.write(os.urandom(size & ((1 << 20) - 1)))
        os.chmod(scratch, 0o755)
        server.route_file("/package.bin", body)
        url = server.url("/package.bin")

        runs = {
            "ours": lambda: run_helper(wine, args.http_get, url, size),
            "bare": lambda: run_helper(wine, args.bare, url, size),
            "curl": lambda: run_curl(url, size),
        }
        # One untimed round: Wine's first start and a cold page cache.
        reports = {name: [] for name in runs}
        for name, run in runs.items():
            run()
        for _ in range(args.rounds):
            for name, run in runs.items():
                reports[name].append(run())

    times = {name: sorted(float(r["seconds"]) for r in rs) for name, rs in reports.items()}
    best = {name: ts[0] for name, ts in times.items()}
    print(f"body {size} bytes, {args.rounds} rounds, seconds inside each program")
    for name, ts in times.items():
        print(f"  {name:5} best {best[name]:7.3f} s {size / best[name] / 1e6:7.1f} MB/s"
              f"  x{best[name] / best['bare']:.2f} of bare"
              f"  median {statistics.median(ts):7.3f} s"
              f"  x{statistics.median(ts) / statistics.median(times['bare']):.2f} of bare")
    ratio = best["ours"] / best["bare"]
    print(f"ours / bare, best times: {ratio:.3f} (aim: at most {TIME_AIM})")

    peak = max(max(int(r["peak_working_set"]), int(r["peak_pagefile"])) for r in reports["ours"])
    print(f"our peak memory: {peak} bytes = body + {(peak - size) / (1 << 20):.1f} MiB"
          f" (aim: body + at most {MEMORY_ROOM >> 20} MiB)")
    return 0 if ratio <= TIME_AIM and peak <= size + MEMORY_ROOM else 1


if __name__ == "__main__":
    sys.exit(main())
