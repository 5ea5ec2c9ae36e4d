#!/usr/bin/env python3
"""Runs commands in turn (A, B, A, B, ...) and prints each one's median wall time in milliseconds.

    alternate.py RUNS WARMUP 'COMMAND 1' 'COMMAND 2' ...   (each command one argument, split like a shell)

Alternating puts every command under the same desktop and machine load, which on a shared machine moves
between runs far more than the differences measured. Each run is started with posix_spawn and timed from
spawn to reaped exit, with standard input and output on /dev/null (exit statuses are not judged: a usage
error is a valid run). Prints one line per command: its median, its fastest and the command.
"""
import os
import shlex
import statistics
import sys
import time


def run_once(argv):
    devnull = os.open(os.devnull, os.O_RDWR)
    try:
        start = time.perf_counter_ns()
        pid = os.posix_spawnp(argv[0], argv, os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1)])
        os.waitpid(pid, 0)
        elapsed = time.perf_counter_ns() - start
    finally:
        os.close(devnull)
    return elapsed / 1e6


def main():
    runs, warmup = int(sys.argv[1]), int(sys.argv[2])
    commands = [shlex.split(c) for c in sys.argv[3:]]
    times = [[] for _ in commands]
    for i in range(warmup + runs):
        for j, argv in enumerate(commands):
            t = run_once(argv)
            if i >= warmup:
                times[j].append(t)
    for argv, ts in zip(commands, times):
        print("%.3f %.3f %s" % (statistics.median(ts), min(ts), shlex.join(argv)))


if __name__ == "__main__":
    main()
