"""The README, the manual page and --help name the same options and the same exit statuses: an
option added to the program and to one document only, or a status dropped from one, fails here."""
import os
import re
import unittest

from harness import SOURCE, quorvane

# An option's spelling as the documents write it: -b, --banner, --from-end (not "--" alone, which
# ends the options rather than being one; each document says so in its own words).
OPTION = re.compile(r"(?<![\w-])(-[A-Za-z]|--[A-Za-z][\w-]*)")


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
        return f.read()


def markdown_section(text, heading):
    """The lines of a README section, up to the next heading of the same or a higher level."""
    lines = text.split("\n")
    start = lines.index(heading) + 1
    level = heading.split(" ")[0]
    end = next((i for i in range(start, len(lines))
                if lines[i].startswith("#") and len(lines[i].split(" ")[0]) <= len(level)), len(lines))
    return lines[start:end]


def first_cells(lines):
    """The first cell of each body row of the tables among the lines."""
    rows = [line for line in lines if line.startswith("|")]
    return [row.split("|")[1].strip() for row in rows if not re.fullmatch(r"\|[-| ]*\|", row)][1:]


def man_section(page, name):
    """The lines of a manual page section (.SH), roff escapes of the dash and of fonts undone."""
    lines = page.split("\n")
    start = lines.index(".SH " + name) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith(".SH ")), len(lines))
    return [re.sub(r"\\f[BIRP]", "", line.replace("\\-", "-").replace("\\e", "\\")) for line in lines[start:end]]


def man_tags(section):
    """The tag line of each .TP paragraph: the option or status it describes."""
    return [section[i + 1] for i, line in enumerate(section[:-1]) if line.startswith(".TP")]


def options_in(texts):
    return {option for text in texts for option in OPTION.findall(text)}


def statuses_in(texts):
    return {int(number) for text in texts for number in re.findall(r"\b\d+\b", text)}


class Documents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.readme = read("README.md")
        cls.page = read("man/quorvane.1")
        code, out = quorvane("--help")
        assert code == 0, out
        cls.help = out.decode().split("\n")

    def readme_options(self):
        return options_in(first_cells(markdown_section(self.readme, "## Options")))

    def page_options(self):
        return options_in(tag.split(" ", 1)[1] for tag in man_tags(man_section(self.page, "OPTIONS")))

    def help_options(self):
        # The option lines: indented, the spellings first, the text behind two spaces or below.
        block = self.help[self.help.index(next(l for l in self.help if l.startswith("Options"))) + 1:]
        block = block[:block.index("")]
        return options_in(re.split(r"(?<=\S)  ", line.strip())[0] for line in block if line.lstrip().startswith("-"))

    def test_every_option_is_named_in_all_three(self):
        readme, page, help_ = self.readme_options(), self.page_options(), self.help_options()
        # The documents must at least name the options the program has always had, so that an
        # extraction that finds nothing cannot pass.
        self.assertLessEqual({"-b", "--banner", "-p", "--print", "--from-end", "-q", "--quiet", "-h", "--help",
                              "-V", "--version"}, readme)
        self.assertEqual(readme, page, "README options table against the manual page's OPTIONS")
        self.assertEqual(readme, help_, "README options table against --help")
        # The one spelling that is not an option: each document says what "--" does.
        self.assertIn("`--`", first_cells(markdown_section(self.readme, "## Options")))
        self.assertIn(".B --", man_tags(man_section(self.page, "OPTIONS")))
        self.assertRegex(next(l for l in self.help if l.startswith("Options")), r"\(-- ends them")

    def test_every_exit_status_is_named_in_all_three(self):
        readme = statuses_in(first_cells(markdown_section(self.readme, "## Exit statuses")))
        page = statuses_in(man_tags(man_section(self.page, "EXIT STATUS")))
        self.assertLessEqual({0, 1, 2, 3, 255, 129, 143}, readme)
        self.assertEqual(readme, page, "README exit statuses against the manual page's EXIT STATUS")
        # --help names the statuses of the program's own and Ctrl-C; the codes of the other
        # signals (128 + the signal's number) are left to the documents.
        text = " ".join(self.help[next(i for i, l in enumerate(self.help) if l.startswith("Exit status")):])
        text = text[:text.index("See quorvane(1)")]
        help_ = {int(n) for n in re.findall(r"\b(\d+) (?:when|for|after)\b", text)}
        self.assertEqual(help_, {code for code in readme if code < 129 or code == 255},
                         "README exit statuses against --help")


if __name__ == "__main__":
    unittest.main()
