"""The runner CTest calls for each module: exit 1 on a failure, 77 (skipped) when nothing in the
module was checked, 0 otherwise; a test that passed some of its cases and skipped others is a pass."""
import os
import subprocess
import sys

from harness import TempDirTest, write

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_module.py")
CLASS = "class T(unittest.TestCase):\n"
CASES = "    def test_cases(self):\n        for i in range(3):\n            with self.subTest(i=i):\n"

# name -> (the module's tests, the exit code)
MODULES = {
    "every test passes": (CLASS + "    def test_a(self): pass\n    def test_b(self): pass\n", 0),
    "every test skips": (CLASS + "    def test_a(self): self.skipTest('no tool')\n"
                                 "    @unittest.skip('no tool')\n    def test_b(self): pass\n", 77),
    "a whole class skipped": ("@unittest.skip('no tool')\n" + CLASS + "    def test_a(self): pass\n", 77),
    "one test passes, one skips": (CLASS + "    def test_a(self): pass\n"
                                           "    def test_b(self): self.skipTest('no tool')\n", 0),
    "one test fails, one skips": (CLASS + "    def test_a(self): self.fail('wrong')\n"
                                          "    def test_b(self): self.skipTest('no tool')\n", 1),
    "every case skips": (CLASS + CASES + "                self.skipTest('no tool')\n", 77),
    "one case passes, the others skip": (CLASS + CASES + "                if i: self.skipTest('no tool')\n", 0),
    "one case fails, the others skip": (CLASS + CASES + "                if i: self.skipTest('no tool')\n"
                                                        "                self.fail('wrong')\n", 1),
    "no tests": ("", 0),
}


class Runner(TempDirTest):
    def test_exit_codes(self):
        for name, (tests, expected) in MODULES.items():
            with self.subTest(module=name):
                write(self.path("test_made.py"), ("import unittest\n\n\n" + tests).encode())
                proc = subprocess.run([sys.executable, RUNNER, "test_made"], cwd=self.dir,
                                      env=dict(os.environ, PYTHONPATH=self.dir), stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(proc.returncode, expected, proc.stdout.decode(errors="replace"))
