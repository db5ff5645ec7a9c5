// Archives with bytes in front that their offsets do not count: a header of their own (a jmod
// file's), a shell stub, a self-extractor's stub put in front without adjusting the offsets. Each
// is stamped behind the bytes in front, which stay as they are, in both modes, printed with -p and
// opened in the editor; an archive that does not line up with the bytes in front is left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comment/Lines.h"
#include "support/Archives.h"
#include "support/TestSupport.h"

namespace {

const std::string Banner = "Bytes in front\r\n";
const std::string Stamped = std::string(Signature) + Banner;

const std::string TwoEntries = StoredArchive({{"a.txt", "0123456789", ""}, {"b.txt", "bb", "note"}}, "old comment");

// The archive stamped with Banner at its end record, moved by the bytes in front.
std::string StampedWithFront(const std::string& front, const std::string& archive) {
    const uint32_t field = EndRecordField(archive);
    return front + archive.substr(0, field) + Le16(uint32_t(Stamped.size())) + Stamped;
}

struct FrontCase {
    const char* what;
    std::string bytes;
    std::string after;  // empty: refused, the file as it was
    const char* says;   // how the Scanning line ends when refused
};

std::vector<FrontCase> Cases() {
    const std::string jmod("JM\x01\x00", 4);
    const std::string stub = "#!/bin/sh\nexec unzip -o \"$0\" \"$@\"\n";
    std::vector<FrontCase> cases = {
        {"a 4-byte header of its own", jmod + TwoEntries, StampedWithFront(jmod, TwoEntries), nullptr},
        {"a shell stub", stub + TwoEntries, StampedWithFront(stub, TwoEntries), nullptr},
        {"a stub of 85,000 bytes", std::string(85000, '\x7f') + TwoEntries,
         StampedWithFront(std::string(85000, '\x7f'), TwoEntries), nullptr},
    };
    // zip64 records behind a stub: the locator's offset of the zip64 end record, like the
    // directory's, is moved by the stub.
    const std::string zip64 = WithZip64(TwoEntries);
    cases.push_back({"a stub in front of zip64 records", stub + zip64, StampedWithFront(stub, zip64), nullptr});

    // The refusals: the bytes in front do not explain where the directory lies.
    const uint32_t field = EndRecordField(TwoEntries);
    const uint32_t directory = Field32(TwoEntries, field - 4);
    const std::string renamed = Replaced(TwoEntries, 30, "x");  // the first local header names another file
    cases.push_back(
        {"the directory lines up, the first local header does not", stub + renamed, "", "Unable to find comment."});
    const std::string oneMore = Replaced(TwoEntries, field - 10, Le16(3));  // three entries said, two there
    cases.push_back({"a directory with one central header too few", stub + oneMore, "", "Unable to find comment."});
    cases.push_back({"bytes behind the end record, as in an OLE2 workbook", stub + TwoEntries + "\xd0\xcf\x11\xe0", "",
                     "Unable to find comment."});
    const std::string otherDisk = Replaced(TwoEntries, field - 16, Le16(1));
    cases.push_back({"disk numbers not 0", stub + otherDisk, "", "Unable to find comment."});
    const std::string behind =
        Replaced(TwoEntries, field - 4, Le32(directory + 1));  // the directory said behind itself
    cases.push_back({"a directory said to end behind its end record", stub + behind, "", "Unable to find comment."});
    return cases;
}

TEST(BytesInFront, StampedBehindThemInBothModesOrLeftAsTheyWere) {
    for (const auto& c : Cases()) {
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--from-end"}}) {
            const std::string what = std::string(c.what) + (options.empty() ? "" : " (--from-end)");
            TempDir dir;
            const std::string archive = dir.File("a.zip"), banner = dir.File("banner.txt");
            WriteBytes(archive, c.bytes);
            WriteBytes(banner, Banner);
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-q", archive, banner});
            const int code = RunWithKeys(args, "");
            if (c.after.empty()) {
                EXPECT_EQ(code, 3) << what << Output;
                EXPECT_NE(Output.find(",  " + std::string(c.says) + "\n"), std::string::npos) << what << Output;
                EXPECT_TRUE(ReadBytes(archive) == c.bytes) << what << ": byte for byte as it was";
                continue;
            }
            EXPECT_EQ(code, 0) << what << Output;
            EXPECT_TRUE(ReadBytes(archive) == c.after) << what;
            // Printed, and opened in the editor, which saves what it loaded.
            EXPECT_EQ(RunWithKeys({"-p", archive}, ""), 0) << what << Output;
            EXPECT_EQ(Output, Banner.substr(0, Banner.size() - 2) + "\n") << what;
            EXPECT_EQ(RunWithKeys({archive}, keys::F10), 0) << what << Output;
            EXPECT_TRUE(ReadBytes(archive) == c.after) << what << ": the editor saved the same comment";
        }
    }
}

}  // namespace
