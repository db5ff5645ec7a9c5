"""Runs one test module for CTest. Exit code 77 (CTest's SKIP_RETURN_CODE) when nothing in it was
checked, for instance for want of an outside corpus or tool: a plain unittest run would exit 0
then, and the test would count as passed although it checked nothing. A test that skipped some
of its cases (subTest) and passed the others counts as checked."""
import sys
import unittest

SKIPPED = 77


class Result(unittest.TextTestResult):
    """Records the tests that passed, and those that passed a case (subTest) while skipping another:
    unittest counts the latter neither as passed nor as skipped."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.checked = set()

    def addSuccess(self, test):
        super().addSuccess(test)
        self.checked.add(test.id())

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is None:
            self.checked.add(test.id())


def main(module):
    suite = unittest.defaultTestLoader.loadTestsFromName(module)
    result = unittest.TextTestRunner(verbosity=2, resultclass=Result).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun > 0 and not result.checked:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
