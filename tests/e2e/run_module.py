"""Runs one test module for CTest. Exit code 77 (CTest's SKIP_RETURN_CODE) when every test in it
was skipped, for instance for want of an outside corpus: a plain unittest run would exit 0 then,
and the test would count as passed although it checked nothing."""
import sys
import unittest

SKIPPED = 77


def main(module):
    suite = unittest.defaultTestLoader.loadTestsFromName(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
