"""Tests of the benches' run timer: a run past its limit is killed and reported, a run within it
gives its time and leaves nothing behind."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from BenchTiming import run_seconds  # noqa: E402


class RunSecondsTest(unittest.TestCase):
    def test_runs_within_and_past_their_limit(self):
        with tempfile.TemporaryDirectory() as folder:
            marker = os.path.join(folder, "ran")
            cases = [
                # (command, limit, raises, writes the marker)
                (["sh", "-c", "touch %s" % marker], 30, False, True),
                (["sh", "-c", "exit 3"], 30, False, False),   # a failing run is timed all the same
                (["sleep", "30"], 0.3, True, False),
            ]
            for command, limit, raises, writes in cases:
                with self.subTest(command=command):
                    if os.path.exists(marker):
                        os.unlink(marker)
                    if raises:
                        with self.assertRaises(subprocess.TimeoutExpired):
                            run_seconds(command, limit)
                    else:
                        self.assertGreater(run_seconds(command, limit), 0)
                    self.assertEqual(os.path.exists(marker), writes)


if __name__ == "__main__":
    unittest.main()
