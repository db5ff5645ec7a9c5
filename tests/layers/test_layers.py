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
    "driver": ["comment", "console", "editor", "files", "terminal", "zip"],
    "zip": ["comment", "console", "driver", "files"],
    "comment": ["console", "files", "terminal"],
    "editor": ["comment", "console", "draw", "terminal", "zip"],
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
        self.assertIn("terminal", graph)
        self.assertEqual(check_layers.faults(graph), [], check_layers.picture(graph))

    def test_the_call_chain_alone_is_allowed(self):
        self.assertEqual(check_layers.faults(check_layers.read_graph(tree(GOOD))), [])
        both = changed("zip", GOOD["zip"] + ["editor"])  # the write calling back into the editor
        self.assertEqual(check_layers.faults(check_layers.read_graph(tree(both))), [])
        # The back end may use the file layer, as the console does.
        files = changed("terminal", ["files"])
        self.assertEqual(check_layers.faults(check_layers.read_graph(tree(files))), [])

    def test_each_break_is_found(self):
        cases = [
            ("console ending the program through the driver", changed("console", ["files", "driver"]),
             "console/ is the platform layer and includes driver/"),
            ("the file layer using the console", changed("files", ["console"]),
             "files/ is the platform layer and includes console/"),
            ("the terminal back end drawing through the console", changed("terminal", ["console"]),
             "terminal/ is the platform layer and includes console/"),
            ("the codec reaching into the archive", changed("comment", ["console", "files", "zip"]),
             "comment/ -> zip/ closes a circle of includes"),
            ("a circle through three folders", changed("draw", ["comment", "console", "editor", "driver"]),
             "draw/ -> driver/ closes a circle of includes"),
        ]
        for what, includes, fault in cases:
            with self.subTest(what):
                self.assertIn(fault, check_layers.faults(check_layers.read_graph(tree(includes))))


if __name__ == "__main__":
    unittest.main()
