// Helpers shared by the tests: temporary directories, whole-file reading and
// writing, and running the real program as a user would.
#pragma once

#include <string>
#include <vector>

namespace vx::test {

/// A fresh directory under the system's temporary directory, removed with its
/// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    /// path() + "/" + name
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

/// Lines joined with CR LF, each line ended by one.
std::string crlf(const std::vector<std::string>& lines);

struct ProgramResult {
    int exitStatus = -1;  // the exit status, or 128 + signal
    std::string out;      // standard output
    std::string err;      // standard error
};

/// Runs the vortanex program with args in directory cwd, no standard input.
ProgramResult runVortanexProgram(const std::vector<std::string>& args, const std::string& cwd);

/// Writes a key script to dir/keys.txt and runs "vortanex --keys keys.txt dataFile" there.
ProgramResult runWithKeys(const TempDir& dir, const std::string& keys, const std::string& dataFile);

}  // namespace vx::test
