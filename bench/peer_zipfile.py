"""A peer of Quorvane: Python's zipfile setting the archive comment in append mode, one process
for every archive named (a pattern with * or ? is expanded here, as Quorvane expands its own).

    python3 peer_zipfile.py COMMENT-FILE ARCHIVE-OR-PATTERN...
"""
import glob
import sys
import zipfile


def main():
    with open(sys.argv[1], "rb") as f:
        comment = f.read()
    for arg in sys.argv[2:]:
        for name in sorted(glob.glob(arg)) if any(c in arg for c in "*?") else [arg]:
            with zipfile.ZipFile(name, "a") as archive:
                archive.comment = comment


if __name__ == "__main__":
    main()
