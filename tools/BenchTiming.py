"""Wall time of one program run for the benches, with a time limit that does not distort it.

subprocess.run(timeout=...) without pipes waits by polling with sleeps that double from 0.5 ms
up to 50 ms: a run of 8.1 ms was measured as 15.5 ms, and every figure fell on 0.5, 1.5, 3.5,
7.5, 15.5, ... ms. Here the wait is a poll on the process's descriptor, woken by its end.
"""

import os
import select
import subprocess
import time


def run_seconds(command, limit, **options):
    """Seconds from the start of COMMAND to its end (its streams on /dev/null unless OPTIONS say
    otherwise); a run past LIMIT seconds is killed and raises subprocess.TimeoutExpired."""
    streams = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    streams.update(options)
    started = time.monotonic()
    process = subprocess.Popen(command, **streams)
    descriptor = os.pidfd_open(process.pid)
    try:
        waiter = select.poll()
        waiter.register(descriptor, select.POLLIN)
        ended = waiter.poll(limit * 1000)
    finally:
        os.close(descriptor)
    if not ended:
        process.kill()
        process.wait()
        raise subprocess.TimeoutExpired(command, limit)
    process.wait()
    return time.monotonic() - started
