// The output rule through the real program: --export, --figures and shots refuse what
// is not theirs to replace, with exit 1, a message naming the path as given and every
// file as it was; --replace lifts only the refusal of another program's file; an
// earlier output of the program is replaced without it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <map>

#include "support/test_support.h"

namespace vx::test {
namespace {

// Each test builds a fresh ExampleFolder, runs the real program in it and checks the exit status,
// the message and what the folder holds afterwards. The refusals are tables of Target values:
// prepare puts an obstacle in the folder and returns the path to ask for, and expectRefused runs
// the program on that path, first without and then with --replace. An empty path means the
// obstacle cannot be made on this machine, and the case is skipped. The Target cases and the two
// ExportOutput tests are built only outside Windows, while the last two tests run everywhere.
const std::string kEarlier = VORTANEX_SOURCE_DIR "/tests/frame/earlier_outputs/";

/// A folder with the example's data file after its session (two "MED" records) and a
/// file of the user's own.
class ExampleFolder {
public:
    // The session has to run here, since the tests export and draw from the data file as the run
    // leaves it. A constructor cannot hold an ASSERT, so a failed session is reported by EXPECT
    // and the test goes on.
    ExampleFolder() {
        writeFile(dir.file("dados.txt"), readFile(VORTANEX_SOURCE_DIR "/examples/dados.txt"));
        writeFile(dir.file("sessao.keys"), readFile(VORTANEX_SOURCE_DIR "/examples/sessao.keys"));
        const ProgramResult session = runVortanexProgram({"--keys", "sessao.keys", "dados.txt"}, dir.path());
        EXPECT_EQ(0, session.exitStatus) << session.err;
        // The session's shots are cleared away so that the tests start without them. remove only
        // returns false for a name that is not there.
        for (const char* shot : {"selecao.png", "media.png", "media.txt", "sitio2.png"})
            std::filesystem::remove(dir.file(shot));
        // ShotOutput compares this text byte for byte, and the UsersFile, SymbolicLink and
        // FolderIsAFile cases count on the file being there.
        writeFile(dir.file("notas.txt"), "notes of the field trip\n");
    }
    TempDir dir;
};

#ifndef _WIN32
/// Every name under dir with what it holds, links and special files not followed:
/// what a refusal must leave as it was.
std::map<std::string, std::string> contentsOf(const std::string& dir) {
    // Keys are paths relative to dir, so two snapshots of one folder compare equal only if no name
    // was added, lost or changed. Folders get an entry as well, which makes even a new empty
    // folder show up as a difference.
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // symlink_status describes the link itself, where status would describe its target and
        // hide that a link had been replaced by a file.
        const auto status = std::filesystem::symlink_status(entry.path());
        std::string& held = contents[std::filesystem::relative(entry.path(), dir).string()];
        // Only regular files are opened: reading a FIFO that has no writer would block the test. A
        // link is recorded by the path it holds, anything else by its type number alone.
        if (std::filesystem::is_symlink(status))
            held = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (std::filesystem::is_regular_file(status))
            held = readFile(entry.path().string());
        else
            held = "kind " + std::to_string(static_cast<int>(status.type()));
    }
    return contents;
}

// One refusal case, shared by the export and the figures suites.
struct Target {
    // Also becomes the last part of the test's name, so it must be unique in its suite and hold
    // only letters, digits and underscores.
    const char* name;
    /// Prepares the example folder; returns the path the output is refused for.
    std::function<std::string(const TempDir& dir)> prepare;
    // Matched as the beginning of what follows "path: ", so a case may give a shorter text than
    // the whole message, as those do that leave out "(--replace replaces it)".
    const char* reason;         // what the message says after the path
    bool replaceLifts = false;  // --replace lets the output replace it
};

// GoogleTest finds this by argument lookup, so it must stay in Target's namespace. Without it a
// failing case would be printed as raw bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

/// Runs args in the example folder and checks the refusal of path: exit 1, the
/// message, nothing changed. With --replace as well: written when replaceLifts,
/// else the same refusal.
void expectRefused(const ExampleFolder& folder, const Target& target, const std::string& path,
                   const std::string& noun, const std::vector<std::string>& args) {
    // Taken once, after the obstacle was made, and used for both rounds. The round without
    // --replace must come first, because the other one may really replace the file.
    const auto before = contentsOf(folder.dir.path());
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "with --replace" : "without --replace");
        std::vector<std::string> run = args;
        // The option goes in front, giving for example --replace --export notas.txt dados.txt.
        if (replace) run.insert(run.begin(), "--replace");
        const ProgramResult result = runVortanexProgram(run, folder.dir.path());
        // Success needs a regular file under the path itself, and a data file that did not change
        // while the output was written.
        if (replace && target.replaceLifts) {
            EXPECT_EQ(0, result.exitStatus) << result.err;
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder.dir.file(path))));
            EXPECT_EQ(before.at("dados.txt"), readFile(folder.dir.file("dados.txt")));
            continue;
        }
        EXPECT_EQ(1, result.exitStatus) << result.err;
        EXPECT_NE(std::string::npos,
                  result.err.find("vortanex: cannot write the " + noun + " " + path + ": " + target.reason))
            << result.err;
        // The message may name only the path the user gave, not a working name with ".new" in it.
        EXPECT_EQ(std::string::npos, result.err.find(".new")) << result.err;
        // The whole folder is compared, so a leftover file fails the test just as a changed one
        // does.
        EXPECT_EQ(before, contentsOf(folder.dir.path()));
    }
}

/// The special files a target can be, each made under name.
std::string fifo(const TempDir& dir, const std::string& name) {
    // Like the other makers below, it answers "" when the system refuses, which the tests turn
    // into a skip.
    return ::mkfifo(dir.file(name).c_str(), 0644) == 0 ? name : "";
}
std::string device(const TempDir& dir, const std::string& name) {
    // The null device's numbers under a name of the test's own (root only).
    return ::mknod(dir.file(name).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? name : "";
}
// bind creates the file, and it stays after the descriptor is closed, so the name is still a
// socket when the program meets it.
std::string socketFile(const TempDir& dir, const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminating zero. The address starts zero-filled and the last byte is left out
    // of the copy, so the path is still terminated.
    dir.file(name).copy(address.sun_path, sizeof address.sun_path - 1);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound ? name : "";
}
// The target is stored as given and is resolved from the folder the link stands in: a link in
// figuras reaches notas.txt as "../notas.txt".
std::string linkTo(const TempDir& dir, const std::string& target, const std::string& name) {
    return symbolicLink(target, dir.file(name)) ? name : "";
}
// Tab-delimited like a table of the program, but naming other software: the layout alone must not
// make a file replaceable.
const std::string kOtherMagicTable = "tab delimited\tsites\r\nsite\tsoftware_packages\r\n1\tpmagpy-4.2.106\r\n";

class ExportTarget : public testing::TestWithParam<Target> {};

// prepare must run before expectRefused, whose snapshot has to include the obstacle.
TEST_P(ExportTarget, IsRefusedWithNothingChanged) {
    const Target& target = GetParam();
    ExampleFolder folder;
    const std::string path = target.prepare(folder.dir);
    if (path.empty()) GTEST_SKIP() << "not applicable here: it cannot be made";
    expectRefused(folder, target, path, "table", {"--export", path, "dados.txt"});
}

// ScratchName makes nothing on disk, so there the name alone brings the refusal. The cases ending
// in true are the ones a second run with --replace must write.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportTarget,
    testing::Values(
        Target{"DataFileByAnotherName", [](const TempDir& dir) {
                   // A hard link is the same file under an unrelated name, so comparing names
                   // would not reveal that it is the data file.
                   std::filesystem::create_hard_link(dir.file("dados.txt"), dir.file("copia.txt"));
                   return std::string("copia.txt");
               }, "it is the data file"},
        Target{"ScratchName", [](const TempDir&) { return std::string("VORTANEX.$$3.csv"); },
               "it is a scratch file of the program"},
        Target{"Fifo", [](const TempDir& dir) { return fifo(dir, "tabela.txt"); }, "it is a FIFO (named pipe)"},
        Target{"Device", [](const TempDir& dir) { return device(dir, "tabela.txt"); }, "it is a device"},
        Target{"Socket", [](const TempDir& dir) { return socketFile(dir, "tabela.txt"); }, "it is a socket"},
        Target{"SymbolicLink", [](const TempDir& dir) { return linkTo(dir, "notas.txt", "tabela.txt"); },
               "it is a symbolic link"},
        Target{"SymbolicLinkToAnEarlierTable", [](const TempDir& dir) {
                   // Given directly, this earlier table would be replaced without --replace, so
                   // the refusal comes from the link and not from the content.
                   writeFile(dir.file("old.txt"), readFile(kEarlier + "sites.txt"));
                   return linkTo(dir, "old.txt", "tabela.txt");
               }, "it is a symbolic link"},
        Target{"UsersFile", [](const TempDir&) { return std::string("notas.txt"); },
               "the file exists and is not a table written by vortanex (--replace replaces it)", true},
        Target{"AnotherProgramsMagicTable", [](const TempDir& dir) {
                   writeFile(dir.file("sites.txt"), kOtherMagicTable);
                   return std::string("sites.txt");
               }, "the file exists and is not a table written by vortanex", true},
        Target{"AFigureOfItsOwn", [](const TempDir& dir) {
                   // The program's own output, but of the wrong kind: a figure does not pass as an
                   // earlier table.
                   writeFile(dir.file("sites.csv"), readFile(kEarlier + "site-1-1.svg"));
                   return std::string("sites.csv");
               }, "the file exists and is not a table written by vortanex", true}),
    [](const testing::TestParamInfo<Target>& info) { return info.param.name; });

class FiguresTarget : public testing::TestWithParam<Target> {};

// The refused file is one of the last the figures would write: none is written
// before it.
TEST_P(FiguresTarget, IsRefusedWithNothingChanged) {
    const Target& target = GetParam();
    ExampleFolder folder;
    // Made before prepare, since most cases put their obstacle inside this folder.
    std::filesystem::create_directory(folder.dir.file("figuras"));
    const std::string path = target.prepare(folder.dir);
    if (path.empty()) GTEST_SKIP() << "not applicable here: it cannot be made";
    // A path without a folder in it is given as the folder itself.
    const bool folderItself = path.find('/') == std::string::npos;
    // The message differs with the form: "the figures into notas.txt" for the folder itself, "the
    // figure figuras/sites.svg" for one file in it.
    expectRefused(folder, target, path, folderItself ? "figures into" : "figure",
                  {"--figures", folderItself ? path : "figuras", "dados.txt"});
}

// Paths with a slash block one figure, paths without one block the folder. No folder case sets
// replaceLifts, as expectRefused would then look for a regular file at that path.
INSTANTIATE_TEST_SUITE_P(
    Cases, FiguresTarget,
    testing::Values(
        Target{"Fifo", [](const TempDir& dir) { return fifo(dir, "figuras/sites.pdf"); }, "it is a FIFO (named pipe)"},
        Target{"Device", [](const TempDir& dir) { return device(dir, "figuras/sites.svg"); }, "it is a device"},
        Target{"SymbolicLink", [](const TempDir& dir) { return linkTo(dir, "../notas.txt", "figuras/sites.svg"); },
               "it is a symbolic link"},
        Target{"Directory", [](const TempDir& dir) {
                   std::filesystem::create_directory(dir.file("figuras/sites.pdf"));
                   return std::string("figuras/sites.pdf");
               }, "it is a directory"},
        Target{"UsersFile", [](const TempDir& dir) {
                   writeFile(dir.file("figuras/sites.svg"), "<svg>a drawing of mine</svg>\n");
                   return std::string("figuras/sites.svg");
               }, "the file exists and is not a figure written by vortanex (--replace replaces it)", true},
        Target{"AnEarlierPdfUnderAnSvgName", [](const TempDir& dir) {
                   // A figure of the program, but a PDF under an SVG name: the content must fit
                   // the kind of file about to be written.
                   writeFile(dir.file("figuras/sites.svg"), readFile(kEarlier + "site-1-1.pdf"));
                   return std::string("figuras/sites.svg");
               }, "the file exists and is not a figure written by vortanex", true},
        Target{"FolderIsTheDataFile", [](const TempDir&) { return std::string("dados.txt"); }, "it is the data file"},
        Target{"FolderIsALink", [](const TempDir& dir) { return linkTo(dir, "figuras", "outra"); },
               "it is a symbolic link"},
        Target{"FolderIsAFile", [](const TempDir&) { return std::string("notas.txt"); },
               "it is a regular file, not a folder"},
        Target{"FolderIsAScratchName", [](const TempDir&) { return std::string("VORTANEX.$$9"); },
               "it is a scratch file of the program"}),
    [](const testing::TestParamInfo<Target>& info) { return info.param.name; });

// With a table and figures, a refused figure leaves the table unwritten too.
TEST(ExportOutput, ARefusedFigureStopsTheTableAsWell) {
    ExampleFolder folder;
    std::filesystem::create_directory(folder.dir.file("figuras"));
    writeFile(folder.dir.file("figuras/poles.pdf"), "a drawing of mine\n");
    // The table is asked for once as a plain file name and once with a closing slash. Neither may
    // appear in the folder.
    for (const char* table : {"sites.txt", "contribuicao/"}) {
        const auto before = contentsOf(folder.dir.path());
        const ProgramResult result =
            runVortanexProgram({"--export", table, "--figures", "figuras", "dados.txt"}, folder.dir.path());
        EXPECT_EQ(1, result.exitStatus) << table;
        EXPECT_NE(std::string::npos, result.err.find("cannot write the figure figuras/poles.pdf")) << result.err;
        // Nothing is reported as written, not even the table.
        EXPECT_EQ("", result.out);
        EXPECT_EQ(before, contentsOf(folder.dir.path()));
    }
}

// The table over the means waiting for the next run: refused, the means stay, and
// the next run merges them.
TEST(ExportOutput, TheSavedMeansFileIsNeverATable) {
    ExampleFolder folder;
    // The script has no F after G, so the run ends with status 3 and the mean stays in
    // VORTANEX.$$1.
    writeFile(folder.dir.file("keys.txt"), "Enter C Enter Enter M Idle G\n");
    ASSERT_EQ(3, runVortanexProgram({"--keys", "keys.txt", "dados.txt"}, folder.dir.path()).exitStatus);
    const std::string waiting = readFile(folder.dir.file("VORTANEX.$$1"));
    const std::string data = readFile(folder.dir.file("dados.txt"));
    // The same file by its plain name, through "./" and in lower case. --replace is given each
    // time and must not help.
    for (const char* name : {"VORTANEX.$$1", "./VORTANEX.$$1", "vortanex.$$1"}) {
        const ProgramResult result = runVortanexProgram({"--replace", "--export", name, "dados.txt"}, folder.dir.path());
        EXPECT_EQ(1, result.exitStatus) << name;
        EXPECT_EQ("vortanex: cannot write the table " + std::string(name) + ": it is a scratch file of the program\n",
                  result.err);
    }
    // Checked before the next run, because that run merges the means and removes the file.
    EXPECT_EQ(waiting, readFile(folder.dir.file("VORTANEX.$$1")));
    EXPECT_FALSE(fileExists(folder.dir.file("vortanex.$$1")));
    writeFile(folder.dir.file("keys.txt"), "Enter C F\n");
    const ProgramResult merged = runVortanexProgram({"--keys", "keys.txt", "dados.txt"}, folder.dir.path());
    EXPECT_EQ(0, merged.exitStatus) << merged.err;
    // The data file differs from its state before the merge, so the waiting means did go in.
    EXPECT_NE(data, readFile(folder.dir.file("dados.txt")));
    EXPECT_FALSE(fileExists(folder.dir.file("VORTANEX.$$1")));
}
#endif

// Tables and figures of the program, of this version or the earlier one, are written
// over again without --replace.
TEST(Outputs, AnEarlierOutputIsReplacedWithoutReplace) {
    ExampleFolder folder;
    std::filesystem::create_directory(folder.dir.file("figuras"));
    for (const char* name : {"site-1-1.svg", "site-1-1.pdf"})
        writeFile(folder.dir.file(std::string("figuras/") + name), readFile(kEarlier + name));
    writeFile(folder.dir.file("sites.txt"), readFile(kEarlier + "sites.txt"));
    writeFile(folder.dir.file("sites.csv"), readFile(kEarlier + "sites.csv"));
    // The first round meets the stored earlier files, the second the files the first one has just
    // written, so both must be recognised.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "over the earlier version's" : "over its own");
        for (const char* table : {"sites.txt", "sites.csv"}) {
            const ProgramResult result = runVortanexProgram({"--export", table, "dados.txt"}, folder.dir.path());
            EXPECT_EQ(0, result.exitStatus) << result.err;
        }
        const ProgramResult result = runVortanexProgram({"--figures", "figuras", "dados.txt"}, folder.dir.path());
        EXPECT_EQ(0, result.exitStatus) << result.err;
    }
    // A status of 0 alone would not show that the stored PDF was really written over.
    EXPECT_NE(readFile(kEarlier + "site-1-1.pdf"), readFile(folder.dir.file("figuras/site-1-1.pdf")));
    EXPECT_NE(std::string::npos, readFile(folder.dir.file("figuras/sites.svg")).find("<!-- vortanex "));
    for (const auto& entry : std::filesystem::directory_iterator(folder.dir.file("figuras")))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".new")) << entry.path();
}

// A shot follows the same rule: --replace lets it replace the user's file, never a
// link or the data file.
TEST(ShotOutput, ReplaceLiftsOnlyTheRefusalOfAnotherFile) {
    ExampleFolder folder;
    writeFile(folder.dir.file("keys.txt"), "Shot:notas.txt C\n");
    ProgramResult result = runVortanexProgram({"--keys", "keys.txt", "dados.txt"}, folder.dir.path());
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("cannot write the screen shot notas.txt: the file exists and is not "
                                                 "a picture of an earlier shot (--replace replaces it)"))
        << result.err;
    EXPECT_EQ("notes of the field trip\n", readFile(folder.dir.file("notas.txt")));
    result = runVortanexProgram({"--replace", "--keys", "keys.txt", "dados.txt"}, folder.dir.path());
    EXPECT_EQ(0, result.exitStatus) << result.err;
    // 25 * 81 is 2025 bytes, against the 24 of the note that stood there, so the shot has taken
    // its place.
    EXPECT_EQ(25u * 81, readFile(folder.dir.file("notas.txt")).size());
    writeFile(folder.dir.file("keys.txt"), "Shot:dados.txt C\n");
    // Read after the runs above, so that only the refused shot can account for a difference.
    const std::string data = readFile(folder.dir.file("dados.txt"));
    result = runVortanexProgram({"--replace", "--keys", "keys.txt", "dados.txt"}, folder.dir.path());
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("cannot write the screen shot dados.txt: it is the data file"))
        << result.err;
    EXPECT_EQ(data, readFile(folder.dir.file("dados.txt")));
}

}  // namespace
}  // namespace vx::test
