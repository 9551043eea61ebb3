#!/usr/bin/env python3
"""Start-up of the form against a minimal Qt Widgets program, measured in the same run.

Runs the programs alternately, offscreen, and reports the median wall time from
process start to the shown window, for the form also to its first computed price,
the median peak resident memory, and the ratios form / baseline.

The form computes its first price on purpose 50 ms after its window is shown (the
quantity timer's first tick). That wait is behaviour, not cost, so the time to the
first price is also given with those 50 ms taken off.

    run.py BUILD [ROUNDS] [--wine]

With --wine, BUILD is a Windows build (scripts/build-windows.sh) and both programs run
under Wine, in the Wine prefix and with the Qt that the environment names (as
scripts/test-windows.sh sets them up); the baseline is built the same way.
"""
import os
import statistics
import sys
import tempfile
import time


FIRST_TICK_S = 0.050


def run_once(command, env):
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 2)
        os.execve(command[0], command, env)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command} failed with status {status}")
    return elapsed, usage.ru_maxrss / 1024.0  # MiB


def main():
    wine = "--wine" in sys.argv
    arguments = [a for a in sys.argv[1:] if a != "--wine"]
    build = arguments[0] if arguments else "build"
    rounds = int(arguments[1]) if len(arguments) > 1 else 15
    suffix, runner = (".exe", ["/usr/bin/wine"]) if wine else ("", [])
    form = os.path.join(build, "bench", "startup", "bench_form_startup" + suffix)
    baseline = os.path.join(build, "bench", "startup", "bench_minimal_window" + suffix)
    # Wine hands a Windows program WINEQT_* as QT_*, and no QT_* of its own.
    env = dict(os.environ, **{("WINEQT_QPA_PLATFORM" if wine else "QT_QPA_PLATFORM"): "offscreen"})
    env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp())
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)

    commands = {"baseline": runner + [baseline], "shown": runner + [form, "shown"],
                "priced": runner + [form, "priced"]}
    samples = {name: [] for name in commands}
    for command in commands.values():
        run_once(command, env)  # warm the file cache
    for _ in range(rounds):
        for name, command in commands.items():
            samples[name].append(run_once(command, env))

    def medians(name):
        times, rss = zip(*samples[name])
        return statistics.median(times), statistics.median(rss)

    base_time, base_rss = medians("baseline")
    shown_time, shown_rss = medians("shown")
    priced_time, priced_rss = medians("priced")
    work_time = priced_time - FIRST_TICK_S
    print(f"baseline, one window shown:      {base_time * 1000:7.1f} ms  {base_rss:6.1f} MiB peak RSS")
    print(f"form, main window shown:         {shown_time * 1000:7.1f} ms  {shown_rss:6.1f} MiB peak RSS")
    print(f"form, first price computed:      {priced_time * 1000:7.1f} ms  {priced_rss:6.1f} MiB peak RSS")
    print(f"  less the 50 ms first tick:     {work_time * 1000:7.1f} ms")
    print(f"ratios to the baseline (target at most {'1.3x under Wine' if wine else '1.25x'}):")
    print(f"  shown {shown_time / base_time:.2f}x, priced less the tick {work_time / base_time:.2f}x, "
          f"priced as measured {priced_time / base_time:.2f}x, peak memory {priced_rss / base_rss:.2f}x")


if __name__ == "__main__":
    main()
