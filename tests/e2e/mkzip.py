"""An archive made by Python's zipfile, for the setup scripts of tests/cases:

    mkzip ARCHIVE [--comment TEXT] [--deflated] [NAME=TEXT]...

TEXT takes the escapes \\r, \\n, \\t, \\0, \\\\ and \\xNN. Without entries the archive holds
hello.txt ("Hello, world\\n"), as harness.make_zip makes it."""
import argparse
import os
import re
import zipfile

from harness import make_zip

ESCAPE = re.compile(rb"\\(x[0-9a-fA-F]{2}|.)", re.DOTALL)
SIMPLE = {b"r": b"\r", b"n": b"\n", b"t": b"\t", b"0": b"\0", b"\\": b"\\"}


def unescape(text):
    def one(found):
        code = found.group(1)
        if code.startswith(b"x") and len(code) == 3:
            return bytes([int(code[1:], 16)])
        if code not in SIMPLE:
            raise SystemExit("mkzip: unknown escape \\%s in %r" % (code.decode(errors="replace"), text))
        return SIMPLE[code]
    return ESCAPE.sub(one, os.fsencode(text))


def main():
    parser = argparse.ArgumentParser(prog="mkzip", description="An archive made by Python's zipfile.")
    parser.add_argument("archive")
    parser.add_argument("--comment", default="", help="the archive comment")
    parser.add_argument("--deflated", action="store_true", help="deflate the entries (else they are stored)")
    parser.add_argument("entries", nargs="*", metavar="NAME=TEXT")
    args = parser.parse_intermixed_args()
    entries = None
    if args.entries:
        entries = {}
        for entry in args.entries:
            name, separator, text = entry.partition("=")
            if not separator:
                parser.error("an entry is NAME=TEXT: %r" % entry)
            entries[name] = unescape(text)
    method = zipfile.ZIP_DEFLATED if args.deflated else zipfile.ZIP_STORED
    make_zip(args.archive, entries, unescape(args.comment), method)


if __name__ == "__main__":
    main()
