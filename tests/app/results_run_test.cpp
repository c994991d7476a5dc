// The run that writes tables and figures: its failures are said by the run's one
// reporting place, on standard error after the warnings gathered before them.
#include <gtest/gtest.h>

#include <string>

#include "app/captured_run.h"
#include "app/results_run.h"
#include "app/run.h"
#include "headless/scripted_console.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

/// A site whose kept mean lists a sample it does not hold: the row warns.
const std::string kWarningData = crlf({"COL,PA,1,\"x\"", "SIT,1,15,6,85,-23,30,15,-46,37,40,760,1",
                                       "\"MED\" 10,20 3.5 \"1-a(0-9)\"", "BLO,1,1,2,3,4,5,6,7",
                                       "AMO,b,1,2,\"x\",\"y\",1,2,\"z\",3,4", "DIR,10,20,1,\"0,9\""});

Outcome runWithResults(FileSystem& files, const std::string& exportFile) {
    ScriptedConsole console({});
    Run run(console, files, "DADOS.TXT");
    ResultsRequest request;
    request.exportFile = exportFile;
    run.results = &request;
    return runCaptured(run);
}

TEST(ResultsRun, FailureIsSaidAfterTheWarningsWithStatusOne) {
    MemoryFileSystem files;
    files.put("DADOS.TXT", kWarningData);
    files.failCall(FileOp::CreateNew, 1, "No space left on device");
    const Outcome outcome = runWithResults(files, "t.csv");
    EXPECT_EQ(1, outcome.status);
    EXPECT_EQ("", outcome.out);
    const std::size_t warning = outcome.err.find("vortanex: DADOS.TXT, line 3: sample 1-a(0-9) is not found");
    const std::size_t failure = outcome.err.find("vortanex: ", warning + 1);
    ASSERT_EQ(0u, warning) << outcome.err;
    ASSERT_NE(std::string::npos, failure) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("No space left on device", failure)) << outcome.err;
    EXPECT_EQ(nullptr, files.content("t.csv"));
}

TEST(ResultsRun, RunningOutOfMemoryIsAFailureOfTheRun) {
    MemoryFileSystem files;
    files.put("DADOS.TXT", kWarningData);
    files.exhaustMemoryAt(FileOp::OpenRead, 1);  // at the reading of the data file
    const Outcome outcome = runWithResults(files, "t.csv");
    EXPECT_EQ(1, outcome.status);
    EXPECT_EQ("vortanex: Out of memory\n", outcome.err);
    EXPECT_EQ("", outcome.out);
}

}  // namespace
}  // namespace vx::test
