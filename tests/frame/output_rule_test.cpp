// The output rule on the real file system: what an output refuses (and that a refusal
// changes nothing), how the program's own earlier outputs are told from other files,
// and an output written whole or not at all.
#include "frame/output_rule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <map>

#include "frame/failure.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

// The macro must expand to a string literal for this to join at compile time. The final slash lets
// file names be appended directly, and the path has to hold after a test has moved into its
// temporary folder.
const std::string kEarlier = VORTANEX_SOURCE_DIR "/tests/frame/earlier_outputs/";

// Tables as other programs write them, beside the program's own.
const std::string kOwnMagic =
    "tab delimited\tsites\r\nsite\tsoftware_packages\tlat\r\n1\tvortanex 2.0\t-23.5\r\n2\tvortanex 2.0\t-23.7\r\n";
// The quoted cell holds both a comma and a CRLF. A reader that split at every comma or line end
// would look for software_packages in the wrong place. The last row bears the name without a
// version, which counts as well.
const std::string kOwnCsv = "site,samples,software_packages\r\n1,\"PA1-a,\r\nb\",vortanex 2.0\r\n2,x,vortanex\r\n";

// A table of cases for isOwnOutput, which judges from the kind, the path and the bytes handed to
// it. No case writes a file.
TEST(OutputRule, RecognisesTheProgramsOwnEarlierOutputsOnly) {
    struct Case {
        const char* what;
        OutputKind kind;
        std::string path;
        std::string bytes;
        bool own;
    };
    const std::string svg = readFile(kEarlier + "site-1-1.svg"), pdf = readFile(kEarlier + "site-1-1.pdf");
    // The refused cases are near misses. In the table of another program the first row says
    // vortanex 1, but the second says vortanexx, and that one row is enough for a no. The PBM case
    // that passes has 80 bytes for each of 200 rows, since 640 pixels at one bit each take 80
    // bytes; the same header with 10 bytes is refused.
    const Case cases[] = {
        {"the earlier version's MagIC table", OutputKind::Table, "t.txt", readFile(kEarlier + "sites.txt"), true},
        {"the earlier version's CSV table", OutputKind::Table, "t.csv", readFile(kEarlier + "sites.csv"), true},
        {"a MagIC table", OutputKind::Table, "t.txt", kOwnMagic, true},
        {"a CSV table with quoted cells", OutputKind::Table, "t.csv", kOwnCsv, true},
        {"with LF line ends", OutputKind::Table, "t.txt", "tab delimited\tsites\nsoftware_packages\nvortanex 1\n", true},
        {"a MagIC table of PmagPy", OutputKind::Table, "t.txt",
         "tab delimited\tsites\r\nsite\tsoftware_packages\r\n1\tpmagpy-4.2.106\r\n", false},
        {"one row of another program", OutputKind::Table, "t.txt",
         "tab delimited\tsites\r\nsite\tsoftware_packages\r\n1\tvortanex 1\r\n2\tvortanexx\r\n", false},
        {"no software_packages column", OutputKind::Table, "t.txt", "tab delimited\tsites\r\nsite\tlat\r\n1\t2\r\n", false},
        {"the name in a column of its own", OutputKind::Table, "t.csv", "site,software\r\n1,vortanex 2.0\r\n", false},
        {"a header without rows", OutputKind::Table, "t.txt", "tab delimited\tsites\r\nsoftware_packages\r\n", false},
        {"a row short of the column", OutputKind::Table, "t.csv", "a,software_packages\r\n1\r\n", false},
        {"notes", OutputKind::Table, "t.txt", "notes of the field trip\n", false},
        {"an empty file", OutputKind::Table, "t.txt", "", false},
        {"the earlier version's SVG figure", OutputKind::Figure, "f.svg", svg, true},
        {"the earlier version's PDF figure", OutputKind::Figure, "f.pdf", pdf, true},
        {"a marked SVG figure", OutputKind::Figure, "f.svg",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + figureMarkComment() + "\n<svg/>\n", true},
        {"a marked PDF figure", OutputKind::Figure, "f.pdf",
         "%PDF-1.5\n<< /Creator (" + figureCreator() + ") >>\n%%EOF\n", true},
        {"another program's SVG", OutputKind::Figure, "f.svg",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"420pt\"/>\n",
         false},
        {"an earlier SVG cut short", OutputKind::Figure, "f.svg", svg.substr(0, svg.size() / 2), false},
        {"another cairo page size", OutputKind::Figure, "f.pdf",
         "%PDF-1.5\n/MediaBox [ 0 0 595 842 ]\n/Count 1\n/Producer (cairo 1.16.0 (https://cairographics.org))\n",
         false},
        {"a PDF figure under an SVG name", OutputKind::Figure, "f.svg", pdf, false},
        {"a table taken for a figure", OutputKind::Figure, "f.svg", kOwnMagic, false},
        {"a figure taken for a table", OutputKind::Table, "t.txt", svg, false},
        {"a PBM shot", OutputKind::Shot, "s.pbm", "P4\n640 200\n" + std::string(80 * 200, '\0'), true},
        {"a PBM of another size", OutputKind::Shot, "s.pbm", "P4\n640 200\n" + std::string(10, '\0'), false},
        {"a text shot without its line ends", OutputKind::Shot, "s.txt", std::string(25 * 81, ' '), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.own, isOwnOutput(c.kind, c.path, c.bytes)) << c.what;
    // A text shot is 25 rows of 80 characters, each with its LF, 2025 bytes in all. The last case
    // above has the same 2025 bytes as blanks without line ends and is refused, so the length
    // alone does not decide.
    std::string grid;
    for (int row = 0; row < 25; ++row) grid += std::string(80, 'x') + "\n";
    EXPECT_TRUE(isOwnOutput(OutputKind::Shot, "s.txt", grid));
}

#ifndef _WIN32
/// The names in a folder with what each holds ("<kind>" for what is not a regular file),
/// links not followed: what a refusal must leave as it was.
std::map<std::string, std::string> contentsOf(const std::string& dir) {
    std::map<std::string, std::string> contents;
    // The iterator does not go into subfolders, so a folder is recorded by its type only and
    // changes inside it would not show.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The status of the entry itself keeps a link apart from its target, also when the target
        // does not exist. Knowing the type first matters too: reading a FIFO as if it were a file
        // would wait for a writer.
        const auto status = std::filesystem::symlink_status(entry.path());
        std::string& held = contents[entry.path().filename().string()];
        if (std::filesystem::is_symlink(status))
            held = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (std::filesystem::is_regular_file(status))
            held = readFile(entry.path().string());
        else
            held = "<" + std::to_string(static_cast<int>(status.type())) + ">";
    }
    return contents;
}

struct Refusal {
    // Also the last part of the test's name in googletest, so it must be unique and made of
    // letters, digits and underscores only.
    const char* name;
    /// Prepares dir (which holds the data file dados.txt and notas.txt) and returns
    /// the output's path, relative to dir.
    std::function<std::string(const TempDir& dir)> prepare;
    // Compared as the beginning of what follows the path in the message, so it may stop early, as
    // "the file exists and is not a" does.
    const char* reason;
    // True for a refusal that holds only without replace. The test then expects the write to
    // succeed once replace is set.
    bool liftedByReplace = false;
};

// Found by googletest through the argument's namespace; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedOutput : public testing::TestWithParam<Refusal> {};

// Tries each case with and without replace for all three kinds, six attempts, and compares the
// folder after every one. A case lifted by replace gets three refused attempts and then one write
// that must succeed.
TEST_P(RefusedOutput, NamesThePathAndChangesNothing) {
    const Refusal& refusal = GetParam();
    TempDir dir;
    // Declared after dir so that it is destroyed first, while dir still exists. From here on
    // relative paths, those in the prepare functions included, mean files in dir.
    InDirectory inDir(dir);
    writeFile("dados.txt", "COL,PA,1,x\r\n");
    writeFile("notas.txt", "notes of the field trip\n");
    const std::string path = refusal.prepare(dir);
    // An empty path means the object could not be made here; creating a device node, for instance,
    // usually needs privileges. Such a case is skipped rather than failed.
    if (path.empty()) GTEST_SKIP() << "not applicable here: " << refusal.name << " cannot be made";
    // Taken after prepare, so that the links, pipes and folders it made belong to the state that
    // must not change.
    const auto before = contentsOf(dir.path());
    NativeFileSystem files;
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "with --replace" : "without --replace");
        OutputRule rule;
        rule.dataFiles.push_back("dados.txt");
        rule.replace = replace;
        if (replace && refusal.liftedByReplace) continue;
        for (const OutputKind kind : {OutputKind::Table, OutputKind::Figure, OutputKind::Shot}) {
            const std::string noun =
                kind == OutputKind::Table ? "table" : kind == OutputKind::Figure ? "figure" : "screen shot";
            try {
                writeOutputFile(files, path, kind, "new\r\n", rule);
                // Records the failure without leaving the block, so the folder is still compared
                // below.
                ADD_FAILURE() << "written";
            } catch (const RunFailure& failure) {
                const std::string message = failure.what();
                // Position 0 means that the message begins with this text; a text not found gives
                // npos and fails as well.
                EXPECT_EQ(0u, message.find("cannot write the " + noun + " " + path + ": " + refusal.reason)) << message;
            }
            // Names are compared along with contents, so a new file left beside the output fails
            // this as surely as a changed byte.
            EXPECT_EQ(before, contentsOf(dir.path()));
        }
    }
    if (refusal.liftedByReplace) {
        OutputRule rule;
        rule.dataFiles.push_back("dados.txt");
        rule.replace = true;
        writeOutputFile(files, path, OutputKind::Table, "new\r\n", rule);
        EXPECT_EQ("new\r\n", readFile(path));
        EXPECT_EQ("COL,PA,1,x\r\n", readFile("dados.txt"));
    }
}

// Turns a failed preparation into the empty path that the test takes as a reason to skip.
std::string made(const std::string& name, const std::function<bool()>& make) { return make() ? name : ""; }

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOutput,
    testing::Values(
        Refusal{"DataFile", [](const TempDir&) { return std::string("dados.txt"); }, "it is the data file"},
        Refusal{"DataFileByAnotherPath", [](const TempDir&) {
                    // The folder has to exist, because the system resolves sub before it goes back
                    // up through the two dots.
                    std::filesystem::create_directory("sub");
                    return std::string("./sub/../dados.txt");
                },
                "it is the data file"},
        Refusal{"DataFileByAHardLink", [](const TempDir&) {
                    // Both names lead to the same file and neither path resembles the other, so
                    // comparing paths could not find this one.
                    std::filesystem::create_hard_link("dados.txt", "outro.txt");
                    return std::string("outro.txt");
                }, "it is the data file"},
        Refusal{"SavedMeansFile", [](const TempDir&) {
                    writeFile("VORTANEX.$$1", "means waiting\r\n");
                    return std::string("VORTANEX.$$1");
                }, "it is a scratch file of the program"},
        Refusal{"AnythingAfterTheScratchPrefix", [](const TempDir&) { return std::string("VORTANEX.$$1x"); },
                "it is a scratch file of the program"},
        Refusal{"ScratchNameInSmallLetters", [](const TempDir&) { return std::string("sub/vortanex.$$3"); },
                "it is a scratch file of the program"},
        Refusal{"Fifo", [](const TempDir&) {
                    return made("pipe", [] { return ::mkfifo("pipe", 0644) == 0; });
                }, "it is a FIFO (named pipe)"},
        Refusal{"Socket", [](const TempDir&) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                    sockaddr_un address{};
                    address.sun_family = AF_UNIX;
                    // The copy adds no terminating zero. It comes from the zeroed struct, whose
                    // last byte the limit of size minus one leaves alone.
                    std::string("sock").copy(address.sun_path, sizeof address.sun_path - 1);
                    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
                    ::close(fd);
                    // The name made by bind stays in the folder after the descriptor is closed. If
                    // socket failed, bind fails on the invalid descriptor too and the case is
                    // skipped.
                    return bound ? std::string("sock") : std::string();
                }, "it is a socket"},
        Refusal{"Device", [](const TempDir&) {
                    // The null device's numbers, under a name of the test's own.
                    return made("null", [] { return ::mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0; });
                }, "it is a device"},
        Refusal{"Directory", [](const TempDir&) {
                    std::filesystem::create_directory("sub2");
                    return std::string("sub2");
                }, "it is a directory"},
        Refusal{"SymbolicLinkToAFile", [](const TempDir&) {
                    return made("link.txt", [] { return symbolicLink("notas.txt", "link.txt"); });
                }, "it is a symbolic link"},
        Refusal{"SymbolicLinkToTheDataFile", [](const TempDir&) {
                    // The expected reason is the link, not the data file behind it, so the link
                    // must be noticed before it is followed.
                    return made("link.txt", [] { return symbolicLink("dados.txt", "link.txt"); });
                }, "it is a symbolic link"},
        Refusal{"SymbolicLinkToNothing", [](const TempDir&) {
                    // A check that followed the link would find nothing there and take the path
                    // for a free one.
                    return made("link.txt", [] { return symbolicLink("nowhere.txt", "link.txt"); });
                }, "it is a symbolic link"},
        Refusal{"AnotherFile", [](const TempDir&) { return std::string("notas.txt"); }, "the file exists and is not a",
                true}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });
#endif

class OutputRuleOnDisk : public testing::Test {
protected:
    // The order of these members matters: inDir is built from dir and is destroyed before it.
    TempDir dir;
    InDirectory inDir{dir};
    NativeFileSystem disk;
    // Only names the data file; each test writes DADOS.TXT itself before its first output.
    OutputRule rule{{"DADOS.TXT"}, false};
};

// Replaces a saved earlier output first, then the table just written. The new bytes need not bear
// the program's mark, as the plain svg element shows: the rule judges the file being replaced.
TEST_F(OutputRuleOnDisk, AnEarlierOutputOfItsKindIsReplacedWithoutReplace) {
    writeFile("DADOS.TXT", "x\r\n");
    writeFile("t.txt", readFile(kEarlier + "sites.txt"));
    writeOutputFile(disk, "t.txt", OutputKind::Table, kOwnMagic, rule);
    EXPECT_EQ(kOwnMagic, readFile("t.txt"));
    writeOutputFile(disk, "t.txt", OutputKind::Table, kOwnMagic, rule);
    writeFile("f.svg", readFile(kEarlier + "site-1-1.svg"));
    writeOutputFile(disk, "f.svg", OutputKind::Figure, "<svg/>", rule);
    EXPECT_EQ("<svg/>", readFile("f.svg"));
    // An earlier output of another kind is not one of this kind.
    writeFile("t.txt", readFile(kEarlier + "sites.txt"));
    EXPECT_THROW(writeOutputFile(disk, "t.txt", OutputKind::Figure, "<svg/>", rule), RunFailure);
    EXPECT_EQ(readFile(kEarlier + "sites.txt"), readFile("t.txt"));
}

TEST_F(OutputRuleOnDisk, GivesTheOldOrTheNewFileWholeAndNamesOnlyTheFinalPath) {
    // Both tables count as the program's own, so replace is not needed, and the extra row tells
    // the new one from the old.
    const std::string oldTable = kOwnMagic, newTable = kOwnMagic + "3\tvortanex 2.0\t1\r\n";
    writeFile("DADOS.TXT", "x\r\n");
    writeFile("t.txt", oldTable);
    // A mode unlike the usual default, so that the check at the end shows whether the replaced
    // file's mode was carried over.
    ASSERT_EQ(0, ::chmod("t.txt", 0640));
    const auto leftOver = [] {
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.path().filename().string().find(".new") != std::string::npos) return true;
        return false;
    };
    // A failed step: the old table stays (the rename is the last step that changes
    // it), the new file does not stay behind, and the message names the table.
    for (const FileOp op : {FileOp::CreateNew, FileOp::Write, FileOp::Flush, FileOp::Close, FileOp::Rename}) {
        SCOPED_TRACE(fileOpName(op));
        FaultyFileSystem files(disk);
        // The injected error names the path that the failing step works on, the new file except
        // for the rename. The message expected below keeps "Disk full" and drops that path, so the
        // user never sees the name of the new file.
        files.failCall(op, 1, "Disk full: " + std::string(op == FileOp::Rename ? "t.txt" : "t.txt.new-0123456789abcdef"));
        try {
            writeOutputFile(files, "t.txt", OutputKind::Table, newTable, rule);
            ADD_FAILURE() << "written";
        } catch (const RunFailure& failure) {
            EXPECT_EQ("cannot write the table t.txt: Disk full", std::string(failure.what()));
        }
        EXPECT_EQ(oldTable, readFile("t.txt"));
        EXPECT_FALSE(leftOver());
    }
    // Stopped dead at any call: the old table or the new one, whole.
    for (const FileOp op : allFileOps()) {
        // Here either table is accepted, and a normal return too: an operation that the write does
        // not call never stops it.
        SCOPED_TRACE(fileOpName(op));
        FaultyFileSystem files(disk);
        files.killAt(op, 1);
        try {
            writeOutputFile(files, "t.txt", OutputKind::Table, newTable, rule);
        } catch (const Killed&) {
        }
        const std::string table = readFile("t.txt");
        EXPECT_TRUE(table == oldTable || table == newTable) << table;
        // Restores the start for the next round. Unlike a failed step, a sudden stop may leave the
        // new file behind, so the test removes it itself.
        writeFile("t.txt", oldTable);
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.path().filename().string().find(".new-") != std::string::npos)
                std::filesystem::remove(entry.path());
    }
    writeOutputFile(disk, "t.txt", OutputKind::Table, newTable, rule);
    EXPECT_EQ(newTable, readFile("t.txt"));
    struct stat info {};
    ASSERT_EQ(0, ::stat("t.txt", &info));
#ifdef _WIN32
    EXPECT_EQ(0666u, info.st_mode & 07777);  // Windows keeps the owner's write bit only
#else
    // The mask drops the file type bits and keeps the permissions along with the set-id and sticky
    // bits.
    EXPECT_EQ(0640u, info.st_mode & 07777);
#endif
}

TEST_F(OutputRuleOnDisk, ANameAtTheLengthLimitStillGetsItsNewFile) {
#ifdef _WIN32
    GTEST_SKIP() << "not applicable on Windows: a whole path is limited to 260 characters there";
#endif
    writeFile("DADOS.TXT", "x\r\n");
    // 251 letters and the extension make 255 characters, the usual limit for one name. A suffix
    // like .new-0123456789abcdef adds 21 and would make 276, so the new file's name cannot simply
    // be the full name with a suffix.
    const std::string name = std::string(251, 'a') + ".txt";
    writeOutputFile(disk, name, OutputKind::Table, kOwnMagic, rule);
    EXPECT_EQ(kOwnMagic, readFile(name));
}

TEST_F(OutputRuleOnDisk, AFolderIsCheckedAndMade) {
    writeFile("DADOS.TXT", "x\r\n");
    // False means that the folder is acceptable but does not exist yet; once it has been made, the
    // same call gives true. A refusal is thrown instead.
    EXPECT_FALSE(checkOutputFolder(disk, "figs", OutputKind::Figure, rule));
    // Checked only: nothing is made or written.
    OutputRule check = rule;
    check.checkOnly = true;
    makeOutputFolder(disk, "figs", OutputKind::Figure, check);
    // Passes although figs does not exist, since nothing is opened in this mode. Refusals still
    // apply, as the data file shows two lines on.
    writeOutputFile(disk, "figs/sites.svg", OutputKind::Figure, "<svg/>", check);
    EXPECT_FALSE(fileExists("figs"));
    EXPECT_THROW(writeOutputFile(disk, "DADOS.TXT", OutputKind::Figure, "<svg/>", check), RunFailure);
    makeOutputFolder(disk, "figs", OutputKind::Figure);
    EXPECT_TRUE(checkOutputFolder(disk, "figs", OutputKind::Figure, rule));
    EXPECT_TRUE(checkOutputFolder(disk, "figs/", OutputKind::Figure, rule));
    const auto refusal = [&](const std::string& folder) {
        try {
            checkOutputFolder(disk, folder, OutputKind::Figure, rule);
        } catch (const RunFailure& failure) {
            return std::string(failure.what());
        }
        return std::string("accepted");
    };
    // DADOS.TXT is a regular file as well, yet the reason given is the data file, so that check
    // comes before the one for a folder.
    EXPECT_EQ("cannot write the figures into DADOS.TXT: it is the data file", refusal("DADOS.TXT"));
    writeFile("notas.txt", "notes\n");
    EXPECT_EQ("cannot write the figures into notas.txt: it is a regular file, not a folder", refusal("notas.txt"));
    // Nothing of this name exists here; the name alone is enough for the refusal.
    EXPECT_EQ("cannot write the figures into VORTANEX.$$9: it is a scratch file of the program",
              refusal("VORTANEX.$$9"));
    if (symbolicLinksWork()) {
        // The link leads to a real folder that was accepted under its own name, and is refused all
        // the same.
        ASSERT_TRUE(symbolicLink("figs", "elsewhere"));
        EXPECT_EQ("cannot write the figures into elsewhere: it is a symbolic link", refusal("elsewhere"));
    }
    // Only the last folder of a path is made. With its parent missing the call fails, and the
    // parent is not created on the way.
    EXPECT_THROW(makeOutputFolder(disk, "missing/figs", OutputKind::Figure), RunFailure);
    EXPECT_FALSE(fileExists("missing"));
}

}  // namespace
}  // namespace vx::test
