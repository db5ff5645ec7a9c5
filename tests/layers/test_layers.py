"""The include check on the project's own tree, and on small trees that break each rule."""
import os
import shutil
import tempfile
import unittest

import check_layers

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")


def tree(includes):
    """A source tree in a temporary folder: {folder: [included folder, ...]}."""
    root = tempfile.mkdtemp()
    Layers.made.append(root)
    for folder, used in includes.items():
        os.makedirs(os.path.join(root, folder))
        with open(os.path.join(root, folder, "A.cpp"), "w") as f:
            f.write("#include <vector>\n")
            f.write("".join(f'#include "{u}/B.h"\n' for u in used))
    return root


# The shape of the project: each case changes it in one place.
GOOD = {
    "driver": ["comment", "console", "editor", "files", "zip"],
    "zip": ["comment", "files"],
    "comment": ["files", "terminal"],
    "editor": ["comment", "console", "draw"],
    "draw": ["comment", "console", "editor"],
    "console": ["files", "terminal"],
    "terminal": [],
    "files": [],
}


def changed(folder, used):
    includes = {k: list(v) for k, v in GOOD.items()}
    includes[folder] = used
    return includes


class Layers(unittest.TestCase):
    made = []

    @classmethod
    def tearDownClass(cls):
        for root in cls.made:
            shutil.rmtree(root)

    def test_the_project_keeps_its_layers(self):
        graph = check_layers.read_graph(SRC)
        self.assertIn("console", graph)
        self.assertEqual(check_layers.faults(graph), [], check_layers.picture(graph))

    def test_the_picture_alone_is_allowed(self):
        self.assertEqual(check_layers.faults(check_layers.read_graph(tree(GOOD))), [])

    def test_each_break_is_found(self):
        cases = [
            ("the archive step reaching up to the driver", changed("zip", ["comment", "files", "driver"]),
             "zip/ -> driver/ is not in the picture of layers"),
            ("the write calling back into the editor", changed("zip", ["comment", "files", "editor"]),
             "zip/ -> editor/ is not in the picture of layers"),
            ("the archive step telling its own outcome", changed("zip", ["comment", "files", "console"]),
             "zip/ -> console/ is not in the picture of layers"),
            ("the banner reader ending the run itself", changed("comment", ["files", "terminal", "console"]),
             "comment/ -> console/ is not in the picture of layers"),
            ("the editor writing the archive itself", changed("editor", ["comment", "console", "draw", "zip"]),
             "editor/ -> zip/ is not in the picture of layers"),
            ("console ending the program through the driver", changed("console", ["files", "driver"]),
             "console/ -> driver/ is not in the picture of layers"),
            ("the file layer using the console", changed("files", ["console"]),
             "files/ -> console/ is not in the picture of layers"),
            ("the terminal drawing through the console", changed("terminal", ["console"]),
             "terminal/ -> console/ is not in the picture of layers"),
            ("the codec reaching into the archive", changed("comment", ["files", "terminal", "zip"]),
             "comment/ -> zip/ is not in the picture of layers"),
            ("a new folder nobody placed", dict(GOOD, extra=["files"]),
             "extra/ has no place in the picture of layers"),
        ]
        for what, includes, fault in cases:
            with self.subTest(what):
                self.assertIn(fault, check_layers.faults(check_layers.read_graph(tree(includes))))


if __name__ == "__main__":
    unittest.main()
