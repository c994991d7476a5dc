// The finish on a small file system that fills up: the data file stays exactly as it
// was (or is exactly the merged one), the saved means stay for the next run, and
// that run completes the merge once there is room. Needs root, to mount a tmpfs.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <iostream>
#include <set>

#include "e2e/saved_means_support.h"
#include "support/bounded_run.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

constexpr const char* kDataName = "DADOS.TXT";
constexpr const char* kSavedMeans = "VORTANEX.$$1";
constexpr std::uint64_t kPage = 4096;
// Sites 1 and 2 selected, F at once: the finish merges the means saved before.
constexpr const char* kFinishKeys = "Enter Enter C F\n";
const std::string kSaved = crlf({" 1   14.8 -45.1   9.3  \"1-a(0-300)\"", " 2   10.0 -30.0   5.0  \"2-b(0-300)\""});

/// About 200 kB: a collection of 25 sites with 100 directions each.
std::string data() {
    std::string text = crlf({"COL,PA,1,\"Bacia do Parana\""});
    for (int s = 1; s <= 25; ++s) {
        const std::string key = std::to_string(s);
        text += crlf({"SIT," + key + ",15,6,87,-23,30,15,-46,37,40,760.04,1.25", "BLO," + key + ",1,10,5,3,45.56,12.34,7",
                      "AMO,a,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4"});
        for (int d = 0; d < 100; ++d)
            text += crlf({"DIR," + std::to_string(d * 7 % 360) + ".5,-" + std::to_string(d % 90) + ".5,2.1,\"" +
                          std::to_string(d) + ",100,200,300\""});
    }
    return text;
}

#ifdef _WIN32
// Windows has no tmpfs: a small disk that fills up is not made there.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string&, std::uint64_t) {}
    bool mounted() const { return false; }
    std::uint64_t used() const { return 0; }
    void leaveFree(std::uint64_t) {}
};
#else
/// A tmpfs mounted on a directory for the life of the object; unmounted in every path.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& path, std::uint64_t bytes) : path_(path) {
        std::filesystem::create_directories(path);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, options(bytes).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    /// Bytes in use (whole pages).
    std::uint64_t used() const {
        struct statvfs info {};
        ::statvfs(path_.c_str(), &info);
        return (info.f_blocks - info.f_bfree) * info.f_frsize;
    }
    /// Leaves exactly free bytes (rounded to pages) beyond what is in use now.
    void leaveFree(std::uint64_t free) {
        const std::uint64_t size = (used() + free + kPage - 1) / kPage * kPage;
        ASSERT_EQ(0, ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, options(size).c_str()));
    }

private:
    static std::string options(std::uint64_t bytes) { return "size=" + std::to_string(bytes); }
    std::string path_;
    bool mounted_ = false;
};
#endif

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

/// The merged file of a finish with room enough.
std::string mergedOnce(const std::string& original, const std::string& keys) {
    TempDir dir;
    writeFile(dir.file(kDataName), original);
    writeFile(dir.file(kSavedMeans), savedMeansFor(dir.file(kDataName), kSaved));
    const ProgramResult result = runKeysBounded(dir, keys, kDataName);
    EXPECT_EQ(0, result.exitStatus) << result.err;
    return readFile(dir.file(kDataName));
}

#ifdef _WIN32
#define SKIP_WITHOUT_MOUNT(disk) \
    GTEST_SKIP() << "not applicable on Windows: the small full disk is a tmpfs mount (Linux, root)"
#else
#define SKIP_WITHOUT_MOUNT(disk)                                                           \
    if (!(disk).mounted()) GTEST_SKIP() << "mounting a tmpfs needs root and mount rights"
#endif

// The merged file needs about as much room as the data file: with less, the finish
// fails at some write, at whatever point the room runs out.
TEST(FullDisk, MergeThatDoesNotFitLeavesTheDataAndTheMeans) {
    const std::string original = data();
    const std::string once = mergedOnce(original, kFinishKeys);
    const std::uint64_t frees[] = {0, kPage, 16 * kPage, once.size() / 2, once.size() - 2 * kPage,
                                   once.size() + 16 * kPage};
    int failed = 0;
    for (const std::uint64_t free : frees) {
        SCOPED_TRACE("free bytes " + std::to_string(free));
        TempDir dir;
        const std::string mount = dir.file("DISCO");
        SmallFileSystem disk(mount, 4 * original.size() + (1 << 20));
        SKIP_WITHOUT_MOUNT(disk);
        writeFile(mount + "/" + kDataName, original);
        const std::string saved = savedMeansFor(mount + "/" + kDataName, kSaved);
        writeFile(mount + "/" + kSavedMeans, saved);
        writeFile(mount + "/keys.txt", kFinishKeys);
        disk.leaveFree(free);

        TempDir capture;
        const ProgramResult result =
            finishProgram(startProgram({"--keys", "keys.txt", kDataName}, mount, capture.path(), 60));
        const std::string after = readFile(mount + "/" + kDataName);
        if (result.exitStatus == 0) {
            EXPECT_EQ("", firstDifference(once, after));
            EXPECT_FALSE(fileExists(mount + "/" + kSavedMeans));
        } else {
            ++failed;
            EXPECT_EQ(1, result.exitStatus) << result.err;
            EXPECT_NE(std::string::npos, result.err.find("Disk full")) << result.err;
            // The message says which folder has no room left.
            EXPECT_NE(std::string::npos,
                      result.err.find("(no room left in the folder " + std::filesystem::canonical(mount).string() + ")"))
                << result.err;
            EXPECT_TRUE(after == original) << "the data file changed on a full disk";
            EXPECT_EQ(saved, readFile(mount + "/" + kSavedMeans));
            EXPECT_EQ((std::set<std::string>{kDataName, kSavedMeans, "keys.txt"}), namesIn(mount))
                << "a partial merged file stays behind";
        }

        // With room again, the next run completes the merge.
        disk.leaveFree(4 * once.size());
        const ProgramResult next =
            finishProgram(startProgram({"--keys", "keys.txt", kDataName}, mount, capture.path(), 60));
        EXPECT_EQ(0, next.exitStatus) << next.err;
        EXPECT_EQ("", firstDifference(once, readFile(mount + "/" + kDataName)));
        EXPECT_EQ((std::set<std::string>{kDataName, "VORTANEX.$$0.DADOS.TXT", "keys.txt"}), namesIn(mount));
    }
    std::cout << "[ disk     ] " << failed << " of " << std::size(frees) << " finishes ran out of room\n";
    EXPECT_EQ(static_cast<int>(std::size(frees)) - 1, failed);
}

// A mean saved with G when the disk has room only for part of its line: the record
// must not reach the next merge cut short (a cut number is a wrong number, a cut list
// a wrong list).
TEST(FullDisk, MeanSavedOnAFullDiskIsWholeOrAbsent) {
    const std::string original = data();
    // Room for the key and the first number; for all four numbers but the last digit
    // of alpha-95; for the four numbers without the list.
    for (const std::size_t room : {10u, 19u, 24u}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        TempDir dir;
        const std::string mount = dir.file("DISCO");
        SmallFileSystem disk(mount, 4 * original.size() + (1 << 20));
        SKIP_WITHOUT_MOUNT(disk);
        writeFile(mount + "/" + kDataName, original);
        // Saved means that end room bytes before a page boundary.
        const std::string empty = " 2   1.0   2.0   3.0  \"\"\r\n";
        const std::string bound = savedMeansFor(mount + "/" + kDataName, kSaved);
        const std::string saved =
            bound + " 2   1.0   2.0   3.0  \"" + std::string(kPage - room - bound.size() - empty.size(), 'x') + "\"\r\n";
        ASSERT_EQ(kPage - room, saved.size());
        writeFile(mount + "/" + kSavedMeans, saved);
        writeFile(mount + "/keys.txt", "Enter C Enter M Idle G F\n");
        disk.leaveFree(0);

        TempDir capture;
        const ProgramResult result =
            finishProgram(startProgram({"--keys", "keys.txt", kDataName}, mount, capture.path(), 60));
        EXPECT_EQ(1, result.exitStatus) << result.err;
        EXPECT_NE(std::string::npos, result.err.find("Disk full")) << result.err;
        EXPECT_EQ(original, readFile(mount + "/" + kDataName));
        const std::string savedAfter = readFile(mount + "/" + kSavedMeans);
        EXPECT_EQ(0, savedAfter.compare(0, saved.size(), saved)) << "the saved means changed";

        // With room again, the next run merges the whole records and nothing of the cut one.
        disk.leaveFree(4 * original.size());
        writeFile(mount + "/keys.txt", "Enter C F\n");
        const ProgramResult next =
            finishProgram(startProgram({"--keys", "keys.txt", kDataName}, mount, capture.path(), 60));
        EXPECT_EQ(0, next.exitStatus) << next.err;
        TempDir clean;
        writeFile(clean.file(kDataName), original);
        writeFile(clean.file(kSavedMeans), savedMeansFor(clean.file(kDataName), saved.substr(bound.size() - kSaved.size())));
        ASSERT_EQ(0, runKeysBounded(clean, "Enter C F\n", kDataName).exitStatus);
        EXPECT_EQ("", firstDifference(readFile(clean.file(kDataName)), readFile(mount + "/" + kDataName)))
            << "the merge took in the record cut short by the full disk: '" << savedAfter.substr(saved.size())
            << "'";
    }
}

// The data file on a file system of its own, the current directory elsewhere: the
// merged file must be written beside the data file, since no rename crosses file
// systems.
TEST(FullDisk, DataFileOnAnotherFileSystemIsMerged) {
    const std::string original = data();
    const std::string once = mergedOnce(original, kFinishKeys);
    TempDir dir;
    SmallFileSystem disk(dir.file("DISCO"), 4 * original.size() + (1 << 20));
    SKIP_WITHOUT_MOUNT(disk);
    writeFile(dir.file("DISCO/DADOS.TXT"), original);
    writeFile(dir.file(kSavedMeans), savedMeansFor(dir.file("DISCO/DADOS.TXT"), kSaved));
    const ProgramResult result = runKeysBounded(dir, kFinishKeys, "DISCO/DADOS.TXT");
    EXPECT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ("", firstDifference(once, readFile(dir.file("DISCO/DADOS.TXT"))));
    EXPECT_EQ((std::set<std::string>{"DADOS.TXT", "VORTANEX.$$0.DADOS.TXT"}), namesIn(dir.file("DISCO")));
    EXPECT_FALSE(fileExists(dir.file(kSavedMeans)));
}

}  // namespace
}  // namespace vx::test
