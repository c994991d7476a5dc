// A UTF-8 byte-order mark at the start of the data file or the key file (Notepad and
// spreadsheet programs write one) is passed over: the run reads, shows, merges and
// exports exactly what it does without it, and the merge keeps the mark where it stood.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vx::test {
namespace {

const std::string kMark = "\xEF\xBB\xBF";
const char* const kShots[] = {"selecao.png", "media.png", "media.txt", "sitio2.png"};

struct Session {
    ProgramResult run, table;
    std::string data;
    std::vector<std::string> shots;
};

/// The example session on the example data file, each of the two with or without a mark.
Session exampleSession(const TempDir& dir, bool markedData, bool markedKeys) {
    const std::string data = readFile(VORTANEX_SOURCE_DIR "/examples/dados.txt");
    const std::string keys = readFile(VORTANEX_SOURCE_DIR "/examples/sessao.keys");
    writeFile(dir.file("dados.txt"), (markedData ? kMark : "") + data);
    writeFile(dir.file("sessao.keys"), (markedKeys ? kMark : "") + keys);
    Session session;
    session.run = runVortanexProgram({"--keys", "sessao.keys", "dados.txt"}, dir.path());
    session.data = readFile(dir.file("dados.txt"));
    for (const char* shot : kShots) session.shots.push_back(fileExists(dir.file(shot)) ? readFile(dir.file(shot)) : "");
    session.table = runVortanexProgram({"--export", "sites.csv", "dados.txt"}, dir.path());
    if (fileExists(dir.file("sites.csv"))) session.table.out = readFile(dir.file("sites.csv"));
    return session;
}

TEST(ByteOrderMark, IsPassedOverByEveryReaderAndKeptByTheMerge) {
    TempDir plainDir;
    const Session plain = exampleSession(plainDir, false, false);
    ASSERT_EQ(0, plain.run.exitStatus) << plain.run.err;
    ASSERT_EQ(0, plain.table.exitStatus) << plain.table.err;
    for (const bool markedData : {false, true})
        for (const bool markedKeys : {false, true}) {
            if (!markedData && !markedKeys) continue;
            SCOPED_TRACE(std::string(markedData ? "data file" : "") + (markedKeys ? " key file" : ""));
            TempDir dir;
            const Session marked = exampleSession(dir, markedData, markedKeys);
            EXPECT_EQ(0, marked.run.exitStatus) << marked.run.err;
            EXPECT_EQ(plain.run.out, marked.run.out);
            // The screens show the sample names with their collection code, as without it.
            for (std::size_t i = 0; i < std::size(kShots); ++i) EXPECT_EQ(plain.shots[i], marked.shots[i]) << kShots[i];
            EXPECT_EQ((markedData ? kMark : "") + plain.data, marked.data);
            EXPECT_EQ(0, marked.table.exitStatus) << marked.table.err;
            EXPECT_EQ(plain.table.out, marked.table.out);
        }
}

// Only the first bytes of a file can be its mark: the same bytes at the start of a
// later line are that line's keyword, and the merge does not move them to the start.
TEST(ByteOrderMark, ElsewhereItIsTheLinesOwn) {
    TempDir dir;
    const std::string data = readFile(VORTANEX_SOURCE_DIR "/examples/dados.txt");
    const std::string marked = data + kMark + "nota,do,campo\r\n";
    writeFile(dir.file("dados.txt"), marked);
    writeFile(dir.file("keys.txt"), "Enter C Enter M Idle G F\n");
    const ProgramResult result = runVortanexProgram({"--keys", "keys.txt", "dados.txt"}, dir.path());
    EXPECT_EQ(0, result.exitStatus) << result.err;
    const std::string merged = readFile(dir.file("dados.txt"));
    EXPECT_FALSE(merged.starts_with(kMark));
    const std::size_t last = merged.rfind("\r\n", merged.size() - 3);
    EXPECT_NE(std::string::npos, merged.find(kMark, last)) << merged.substr(last);
}

}  // namespace
}  // namespace vx::test
