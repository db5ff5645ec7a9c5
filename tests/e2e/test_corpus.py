"""Banner mode over real-world archives written to break readers: it never crashes or hangs, and
each archive is either byte-identical afterwards or still accepted by every reader that accepted
it before, showing the new comment."""
import os
import shutil
import unittest

from harness import CORPUS, PATIENCE, SIGNATURE, TempDirTest, quorvane, read_bytes, readers_accepting, write, zip_comment

BANNER = b"Corpus stamp\r\n"


@unittest.skipUnless(os.path.isdir(CORPUS), "no corpus at %s (set CORPUS_DIR to a folder of ZIP files)" % CORPUS)
class Corpus(TempDirTest):
    def test_every_corpus_archive(self):
        names = sorted(n for n in os.listdir(CORPUS) if n.endswith(".zip"))
        self.assertTrue(names, "no .zip file in %s" % CORPUS)
        write(self.path("banner.txt"), BANNER)
        outcomes = {"written": 0, "untouched": 0}
        for name in names:
            with self.subTest(archive=name):
                archive = self.path("work.zip")
                shutil.copyfile(os.path.join(CORPUS, name), archive)
                os.chmod(archive, 0o644)
                before = read_bytes(archive)
                accepted = readers_accepting(archive)
                code, out = quorvane(archive, self.path("banner.txt"), timeout=PATIENCE)
                self.assertIn(code, (0, 2, 3), out)  # never a crash or a sanitizer report
                after = read_bytes(archive)
                if after == before:
                    outcomes["untouched"] += 1
                    continue
                self.assertEqual(code, 0, out)
                self.assertIn(b"Updating", out)
                self.assertTrue(accepted <= readers_accepting(archive), (accepted, readers_accepting(archive)))
                if "zipfile" in accepted:
                    self.assertEqual(zip_comment(archive), SIGNATURE + BANNER)
                outcomes["written"] += 1
                os.remove(archive)
        print("\ncorpus:", outcomes)


if __name__ == "__main__":
    unittest.main()
