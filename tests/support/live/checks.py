"""Scenarios as unittest test cases whose checks say what they saw as they go.

A scenario's check() prints a PASS or FAIL line with what was measured; a failed check
is recorded (as a subtest) and the scenario goes on, since what follows is still worth
seeing; a failed require() ends the scenario, whose later steps depend on it.
"""

import sys
import unittest


class LiveTest(unittest.TestCase):
    longMessage = False
    maxDiff = None

    def setUp(self):
        print(f"\n== {self.id().rsplit('.', 1)[-1]}", flush=True)

    def check(self, name, ok, detail=""):
        print(f"{'PASS' if ok else 'FAIL'}: {name}{': ' + detail if detail else ''}", flush=True)
        if not ok:
            with self.subTest(name):
                self.fail(f"{name}{': ' + detail if detail else ''}")
        return ok

    def require(self, name, ok, detail=""):
        print(f"{'PASS' if ok else 'FAIL'}: {name}{': ' + detail if detail else ''}", flush=True)
        if not ok:
            raise self.failureException(f"{name}{': ' + detail if detail else ''}")


def run(tests):
    """Runs the tests in the order given (test case instances); the exit status."""
    runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=1)
    return 0 if runner.run(unittest.TestSuite(tests)).wasSuccessful() else 1
