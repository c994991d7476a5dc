// Taking back the last mean kept for a site: only that record leaves the saved-means
// file, the rest stays byte for byte under the run's lock; a file another program or
// another user put in its place is left as it is.
#include "results/saved_means.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <optional>
#include <string>

#include "frame/failure.h"
#include "frame/run_values.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

const std::string kBinding = "ARQUIVO-DOS-DADOS /x/DADOS.TXT\r\n";
const std::string kA = " 1    1.0   2.0   3.0  \"11-a(0-300)\"\r\n";
const std::string kB = " 2   10.0 -30.0   5.0  \"21-(0-300)\"\r\n";
const std::string kC = " 1    4.0   5.0   6.0  \"11-b(0-300)\"\n";  // a line end of its own kind stays

TEST(TakeBack, TheLastRecordOfTheSiteLeavesAndTheRestStays) {
    TempDir dir;
    InDirectory here(dir);
    writeFile(kSavedMeansFile, kBinding + kA + kB + kC + kB);
    NativeFileSystem files;
    RunLocks locks;
    locks.savedMeans = files.tryLock(kSavedMeansFile, false);
    ASSERT_TRUE(locks.savedMeans);
    const std::optional<SavedMean> taken = takeBackLastMean(files, locks, 1);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(4, taken->declination);
    EXPECT_EQ("11-b(0-300)", taken->list);
    EXPECT_EQ(kBinding + kA + kB + kB, readFile(kSavedMeansFile));
    // The lock moved with the file: it is still the run's own.
    EXPECT_TRUE(savedMeansStillHeld(files, locks));
    EXPECT_TRUE(keptMeansOf(readSavedMeansFile(files), 2).repeat);  // two identical means of site 2
    ASSERT_TRUE(takeBackLastMean(files, locks, 1).has_value());
    EXPECT_EQ(kBinding + kB + kB, readFile(kSavedMeansFile));
    EXPECT_FALSE(takeBackLastMean(files, locks, 1).has_value());
    EXPECT_EQ(kBinding + kB + kB, readFile(kSavedMeansFile));
    EXPECT_EQ(2u, keptMeansOf(readSavedMeansFile(files), 7).all);
    EXPECT_EQ(0u, keptMeansOf(readSavedMeansFile(files), 7).ofSite);
}

TEST(TakeBack, AFilePutInItsPlaceByAnotherUserIsLeftAlone) {
    TempDir dir;
    InDirectory here(dir);
    writeFile(kSavedMeansFile, kBinding + kA);
    NativeFileSystem files;
    RunLocks locks;
    locks.savedMeans = files.tryLock(kSavedMeansFile, false);
    ASSERT_TRUE(locks.savedMeans);
    // Another program, as another user, renames its own file over the run's.
    writeFile("theirs", kBinding + kA + kA);
#ifdef _WIN32
    // Windows has no other user to give it to; where a file cannot be renamed over one
    // that is open (Wine), no other program can put its file there either.
    if (!MoveFileExW(L"theirs", L"VORTANEX.$$1", MOVEFILE_REPLACE_EXISTING))
        GTEST_SKIP() << "not applicable here: no file can be renamed over one that is open";
#else
    if (runningAsRoot()) {
        ASSERT_EQ(0, ::chown("theirs", kUnprivilegedId, kUnprivilegedId));
    }
    std::rename("theirs", kSavedMeansFile);
#endif
    EXPECT_THROW(takeBackLastMean(files, locks, 1), RunFailure);
    EXPECT_EQ(kBinding + kA + kA, readFile(kSavedMeansFile));
}

}  // namespace
}  // namespace vx::test
