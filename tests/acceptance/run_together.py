#!/usr/bin/env python3
"""Starts several commands at once, waits for all of them, and prints each one's output in turn.
Prints "both passed" (for two) or "all passed" and exits 0 only when every command exits 0.
usage: run_together.py -- COMMAND ARGS... -- COMMAND ARGS... [-- ...]
"""
import subprocess
import sys
import threading


def commands(arguments):
    found = []
    for word in arguments:
        if word == "--":
            found.append([])
        elif found:
            found[-1].append(word)
    return [command for command in found if command]


def main():
    given = commands(sys.argv[1:])
    if len(given) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    running = [subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT) for command in given]
    # Each output is read on a thread of its own, so that no process blocks on a full pipe while
    # another is waited for.
    outputs = [b""] * len(running)

    def collect(index):
        outputs[index] = running[index].communicate()[0]

    readers = [threading.Thread(target=collect, args=(index,)) for index in range(len(running))]
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
    failed = 0
    for command, process, output in zip(given, running, outputs):
        print(f"== {' '.join(command)}: exit {process.returncode}")
        print(output.decode("latin-1").replace("\r\n", "\n"))
        failed += process.returncode != 0
    if failed:
        print(f"{failed} of {len(given)} failed")
        return 1
    print("both passed" if len(given) == 2 else "all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
