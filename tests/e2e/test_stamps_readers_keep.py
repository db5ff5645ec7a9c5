"""No stamp that readers, verifiers or the user's terminal would reject is reported as a success:
a banner that is no text (another archive a shell glob handed over as the banner, UTF-32) or that
holds a ZIP record's signature is refused before any archive; a signed APK and a whole-file
signature are left alone, a v1-signed JAR is stamped and still verifies; the same comment again
writes nothing; a hostile name shows the same on both streams; --trim cuts what lies behind a
comment when asked to. UTF-16 banners and DOS banners with glyph bytes are stamped."""
import os
import subprocess
import unittest

from harness import (PATIENCE, QUORVANE, SIGNATURE, TempDirTest, make_infozip, make_zip, need, needs, read_bytes,
                     readers_accepting, run, write, zip_comment)


def split_run(argv, cwd=None):
    """(exit code, standard output, standard error) of a command."""
    proc = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=PATIENCE)
    return proc.returncode, proc.stdout, proc.stderr


def stamp(args, cwd=None):
    return split_run([QUORVANE, *args], cwd)


class BannersMustBeText(TempDirTest):
    def test_two_archives_and_a_shell_glob(self):
        # "quorvane dist/*.zip" meant as a pattern, expanded by the shell into two names: the
        # second archive would become the first one's banner.
        os.mkdir(self.path("dist"))
        app = make_zip(self.path("dist/app.zip"), comment=b"app")
        docs = make_zip(self.path("dist/docs.zip"), comment=b"docs")
        before = {path: read_bytes(path) for path in (app, docs)}
        code, out, err = split_run(["bash", "-c", 'exec "$0" -q dist/*.zip', QUORVANE], cwd=self.dir)
        self.assertEqual(code, 2, out + err)
        self.assertEqual(out, b"Banner file is not text.\n")
        self.assertEqual(err, b"quorvane: dist/docs.zip: not text (a NUL byte at line 1)\n")
        for path, data in before.items():
            self.assertEqual(read_bytes(path), data, path)

    def test_utf_16_and_dos_banners(self):
        cases = [
            ("UTF-16 little-endian", b"\xff\xfe" + "Caf\u00e9\r\n\u2554\u2557".encode("utf-16-le"),
             b"Caf\x82\r\n\xc9\xbb\r\n"),
            ("UTF-16 big-endian", b"\xfe\xff" + "Hi\nthere".encode("utf-16-be"), b"Hi\r\nthere\r\n"),
            ("a DOS banner with glyph bytes", b"\x01\x02\x03 \x10\x11\x1e\x1f\r\n", b"\x01\x02\x03 \x10\x11\x1e\x1f\r\n"),
        ]
        for what, banner, comment in cases:
            with self.subTest(what):
                archive = make_zip(self.path("a.zip"), comment=b"old")
                code, out, err = stamp(["-q", archive, write(self.path("banner.txt"), banner)])
                self.assertEqual((code, err), (0, b""), out)
                self.assertEqual(zip_comment(archive), SIGNATURE + comment)

    def test_what_is_no_text(self):
        cases = [
            ("UTF-32", b"\xff\xfe\x00\x00H\x00\x00\x00", "a NUL byte at line 1"),
            ("a NUL on the second line", b"one\r\nt\x00wo\r\n", "a NUL byte at line 2"),
            ("UTF-16 with half a character", b"\xff\xfe" + "ok".encode("utf-16-le") + b"\x00\xd8x\x00",
             "half a UTF-16 character at line 1"),
        ]
        for what, banner, why in cases:
            with self.subTest(what):
                archive = make_zip(self.path("a.zip"), comment=b"old")
                before = read_bytes(archive)
                path = write(self.path("banner.txt"), banner)
                code, out, err = stamp(["-q", archive, path])
                self.assertEqual(code, 2, out + err)
                self.assertEqual(out, b"Banner file is not text.\n")
                self.assertEqual(err, b"quorvane: %s: not text (%s)\n" % (os.fsencode(path), why.encode()))
                self.assertEqual(read_bytes(archive), before)


class RecordSignatures(TempDirTest):
    KINDS = [b"\x01\x02", b"\x03\x04", b"\x05\x06", b"\x06\x06", b"\x06\x07", b"\x07\x08"]

    def test_a_banner_holding_a_record_signature_is_refused(self):
        archive = make_zip(self.path("a.zip"), comment=b"old")
        before = read_bytes(archive)
        for kind in self.KINDS:
            for banner, line in ((b"line one\r\nsee PK" + kind + b" here\r\n", 2),
                                 (SIGNATURE + b"PK" + kind + b"\r\n", 2),  # the signature line is line 1
                                 # P ends a full row, stored without a line break: K follows it.
                                 (b"x" * 79 + b"P\r\nK" + kind + b"\r\n", 1),
                                 # A row that is not full ends with its line break: P and K never meet.
                                 (b"x" * 78 + b"P\r\nK" + kind + b"\r\n", 0)):
                with self.subTest(kind=kind, banner=banner[:20]):
                    path = write(self.path("banner.txt"), banner)
                    code, out, err = stamp(["-q", archive, path])
                    if line == 0:
                        self.assertEqual(code, 0, out + err)
                        write(archive, before)
                        continue
                    self.assertEqual(code, 2, out + err)
                    self.assertEqual(out, b"Banner holds a ZIP record signature.\n")
                    self.assertEqual(err, b"quorvane: %s:%d: holds a ZIP record signature (PK %02X %02X)\n"
                                     % (os.fsencode(path), line, kind[0], kind[1]))
                    self.assertEqual(read_bytes(archive), before)
        # The UTF-8 text "PK♣♠" is those bytes in code page 437.
        path = write(self.path("banner.txt"), "PK\u2663\u2660\n".encode())
        code, out, err = stamp(["-q", archive, path])
        self.assertEqual(code, 2, out + err)
        self.assertEqual(read_bytes(archive), before)


class SignedArchives(TempDirTest):
    def keystore(self):
        need("keytool")
        store = self.path("ks.jks")
        subprocess.run(["keytool", "-genkeypair", "-keystore", store, "-storepass", "secret123", "-keypass",
                        "secret123", "-alias", "k", "-keyalg", "RSA", "-keysize", "2048", "-dname", "CN=test",
                        "-validity", "3650"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=PATIENCE)
        return store

    def test_a_signed_apk_is_left_alone_and_verifies(self):
        need("apksigner", "zip")
        store = self.keystore()
        unsigned = make_infozip(self.path("app.apk"), {"AndroidManifest.xml": b"x", "a.txt": b"hi\n"}, cwd=self.dir)
        signed = self.path("signed.apk")
        subprocess.run(["apksigner", "sign", "--ks", store, "--ks-pass", "pass:secret123", "--min-sdk-version", "24",
                        "--out", signed, unsigned], check=True, timeout=PATIENCE)
        before = read_bytes(signed)
        banner = write(self.path("banner.txt"), b"Banner\r\n")
        for args in (["-q", signed, banner], ["-q", "-b", banner, signed]):
            code, out, err = stamp(args)
            self.assertEqual(code, 3, out + err)
            self.assertTrue(out.endswith(b",  Signed: a new comment breaks the signature.\n"), out)
            self.assertEqual(err, b"quorvane: %s: signed (APK signing block); stamp it before signing\n"
                             % os.fsencode(signed))
            self.assertEqual(read_bytes(signed), before)
        self.assertEqual(run(["apksigner", "verify", "--min-sdk-version", "24", signed])[0], 0)

    def test_a_whole_file_signature_in_the_comment(self):
        banner = write(self.path("banner.txt"), b"Banner\r\n")
        signature = b"S" * 40
        for what, footer, signed in (("the footer of a whole-file signature", None, True),
                                     ("a comment that merely ends in FF FF", b"\x00\x01\xff\xff\x05\x00", False)):
            with self.subTest(what):
                comment = b"signed package " + signature
                if footer is None:
                    length = len(comment) + 6
                    footer = (len(signature) + 6).to_bytes(2, "little") + b"\xff\xff" + length.to_bytes(2, "little")
                archive = make_zip(self.path("ota.zip"), comment=comment + footer)
                before = read_bytes(archive)
                code, out, err = stamp(["-q", archive, banner])
                if signed:
                    self.assertEqual(code, 3, out + err)
                    self.assertEqual(err, b"quorvane: %s: signed (whole-file signature in the comment)\n"
                                     % os.fsencode(archive))
                    self.assertEqual(read_bytes(archive), before)
                else:
                    self.assertEqual((code, err), (0, b""), out)
                    self.assertEqual(zip_comment(archive), SIGNATURE + b"Banner\r\n")

    def test_a_v1_signed_jar_is_stamped_and_still_verifies(self):
        need("jar", "jarsigner")
        store = self.keystore()
        write(self.path("a.txt"), b"alpha\n")
        jar = self.path("app.jar")
        subprocess.run(["jar", "cf", jar, "-C", self.dir, "a.txt"], check=True, timeout=PATIENCE)
        subprocess.run(["jarsigner", "-keystore", store, "-storepass", "secret123", jar, "k"], check=True,
                       stdout=subprocess.DEVNULL, timeout=PATIENCE)
        code, out, err = stamp(["-q", jar, write(self.path("banner.txt"), b"Banner\r\n")])
        self.assertEqual((code, err), (0, b""), out)
        self.assertEqual(zip_comment(jar), SIGNATURE + b"Banner\r\n")
        code, out = run(["jarsigner", "-verify", jar])
        self.assertEqual(code, 0, out)
        self.assertIn(b"jar verified", out)

    def test_a_torrentzipped_archive_is_stamped_with_a_warning(self):
        archive = make_zip(self.path("t.zip"), comment=b"TORRENTZIPPED-0123ABCD")
        code, out, err = stamp(["-q", archive, write(self.path("banner.txt"), b"Banner\r\n")])
        self.assertEqual(code, 0, out + err)
        self.assertEqual(err, b"quorvane: %s: no longer torrentzipped\n" % os.fsencode(archive))
        self.assertEqual(zip_comment(archive), SIGNATURE + b"Banner\r\n")


class TheSameCommentAgain(TempDirTest):
    def test_nothing_is_written(self):
        banner = write(self.path("banner.txt"), b"Release 1.0\r\n")
        archive = make_zip(self.path("a.zip"), comment=b"old")
        self.assertEqual(stamp(["-q", archive, banner])[0], 0)
        before = os.stat(archive)
        data = read_bytes(archive)
        for quiet in (["-q"], []):
            code, out, err = stamp([*quiet, archive, banner])
            self.assertEqual((code, err), (0, b""), out)
            self.assertTrue(out.endswith(b"Scanning %s,  Unchanged\n" % os.fsencode(archive)), out)
        after = os.stat(archive)
        self.assertEqual(read_bytes(archive), data)
        self.assertEqual((after.st_size, after.st_mtime_ns, after.st_ctime_ns),
                         (before.st_size, before.st_mtime_ns, before.st_ctime_ns))
        # Bytes behind the comment: written as before, the same bytes.
        write(archive, data + b"\0\0\0\0")
        code, out, err = stamp(["-q", archive, banner])
        self.assertTrue(out.endswith(b",  Updating  \n"), out)


class HostileNames(TempDirTest):
    def test_a_name_shows_the_same_on_both_streams(self):
        name = "x\x1b]0;OWNED\x07\x1b[2J\nforged.zip"
        os.mkdir(self.path("set"))
        write(self.path("set/" + name), b"no archive")
        banner = write(self.path("banner.txt"), b"Banner\r\n")
        shown = b"x?]0;OWNED??[2J?forged.zip"
        for args in (["-q", "--", self.path("set/*.zip"), banner], ["-q", "-b", banner, "--", "set/" + name],
                     ["-p", "--", "set/" + name]):
            with self.subTest(args=args[:2]):
                code, out, err = stamp(args, cwd=self.dir)
                self.assertEqual(code, 3, out + err)
                self.assertNotIn(b"\x1b", out + err)
                self.assertEqual(err.count(b"\n"), 1, err)
                self.assertIn(shown + b": not a ZIP archive (no end record)\n", err)


class Trim(TempDirTest):
    def test_trim_cuts_a_crash_leftover_and_another_tools_junk(self):
        old = make_zip(self.path("master.zip"), {"a.txt": b"alpha\n" * 20}, b"old")
        data = read_bytes(old)
        # What a crash leaves between the bytes that grow an archive and its new length: another
        # banner's bytes behind the old comment; and junk another tool appended.
        leftover = data + b"Banner by another run, never finished\r\n"
        junk = data + b"appended by some tool" * 3
        banner = write(self.path("banner.txt"), b"A new banner, longer than the old comment\r\n")
        for what, before in (("a crash leftover", leftover), ("another tool's junk", junk)):
            with self.subTest(what):
                archive = write(self.path("a.zip"), before)
                code, out, err = stamp(["-q", archive, banner])
                self.assertEqual(code, 3, out + err)
                self.assertTrue(out.endswith(b",  Data behind the comment.\n"), out)
                self.assertEqual(read_bytes(archive), before, "refused without --trim")
                code, out, err = stamp(["-q", "--trim", archive, banner])
                self.assertEqual(code, 0, out + err)
                self.assertTrue(out.endswith(b",  Updating  \n"), out)
                self.assertEqual(err, b"quorvane: %s: cut %d bytes behind the comment\n"
                                 % (os.fsencode(archive), len(before) - len(data)))
                after = read_bytes(archive)
                comment = SIGNATURE + b"A new banner, longer than the old comment\r\n"
                self.assertEqual(after, data[:-5] + len(comment).to_bytes(2, "little") + comment)
                self.assertGreaterEqual(readers_accepting(archive), {"unzip", "zipfile"})


if __name__ == "__main__":
    unittest.main()
