// What the start-up recovery and the finish did reaches the user through the run:
// on standard error before a failure that stops the run after them, and a failed
// finish as the run's failure, with status 1 and nothing told as done.
#include <gtest/gtest.h>

#include <string>

#include "app/captured_run.h"
#include "app/run.h"
#include "app/run_messages.h"
#include "frame/run_values.h"
#include "headless/scripted_console.h"
#include "results/merge.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

constexpr const char* kData = "DADOS.TXT";
constexpr const char* kHitAnyKey = "Hit any key to return to system\n";

const std::string kDataText = crlf({"COL,PA,1,\"x\"", "SIT,1,15,6,85,-23,30,15,-46,37,40,760,1",
                                    "BLO,1,1,2,3,4,5,6,7", "AMO,a,1,2,\"x\",\"y\",1,2,\"z\",3,4",
                                    "DIR,10,20,1,\"0,9\""});
const std::string kMeanLine = " 1   10.0  20.0   3.0  \"a(0-9)\"\r\n";

/// A run's folder on the disk, with faults where a test asks.
struct Folder {
    TempDir dir;
    InDirectory inDir{dir.path()};
    NativeFileSystem disk;
    FaultyFileSystem files{disk};
};

Outcome runOn(FileSystem& files, const std::string& keys) {
    ScriptedConsole console(parseKeyScript(keys));
    Run run(console, files, kData);
    return runCaptured(run);
}

/// The data file with one mean of site 1 kept for it.
void putDataAndMean(FileSystem& files) {
    writeFile(kData, kDataText);
    writeFile(kSavedMeansFile, bindingLine(files.resolveLinks(kData)) + kMeanLine);
}

/// A finish stopped dead at the first call of op on path (the journal written before it).
void killFinishAt(FaultyFileSystem& files, FileOp op, const std::string& path) {
    SiteIndex index;
    SiteEntry site;
    site.linePosition = 2;
    site.selectionMark = 1;
    site.siteKey = 1;
    index.entries.push_back(site);
    files.killAt(op, 1, path);
    EXPECT_THROW((void)mergeResults(files, kData, index), Killed);
    files.clearFaults();
    ASSERT_TRUE(fileExists(kJournalFile));
}

std::string secondNameLine(const std::string& path) {
    return backupPath(path) + " was a second name of " + path + " left by a finish that was interrupted before " +
           "it replaced the file: that name was taken away, the file is as it was.\n";
}

std::string interruptedLine(const std::string& path, const std::string& what) {
    return "The finish of the last run on " + path + " was interrupted " + what + "\n";
}

// Each recovery step that was done is told, in order, before the failure of a later
// step: the report of what was done is not lost with the run.
TEST(RunReport, WhatTheRecoveryDidIsToldBeforeTheFailureThatStopsIt) {
    const std::string failure = "Device I/O error: injected";
    {
        // The data file was rewritten: its mean is taken out, then the journal cannot go.
        Folder folder;
        FaultyFileSystem& files = folder.files;
        putDataAndMean(files);
        killFinishAt(files, FileOp::Remove, kSavedMeansFile);
        const std::string path = files.resolveLinks(kData);
        const std::string merged = readFile(kData);
        files.failCall(FileOp::Remove, 1, failure, kJournalFile);
        const Outcome outcome = runOn(files, "");
        EXPECT_EQ(1, outcome.status);
        EXPECT_EQ(interruptedLine(path, "after the file was rewritten: its 1 merged means are in it and were taken "
                                        "out of VORTANEX.$$1.") +
                      failure + "\n" + kHitAnyKey,
                  outcome.err);
        EXPECT_EQ("", outcome.out);
        EXPECT_EQ(merged, readFile(kData));
        EXPECT_EQ(bindingLine(path), readFile(kSavedMeansFile));
    }
    {
        // The same run stopped dead there (by nothing the run knows as a failure): what
        // was done is still told on its way out.
        Folder folder;
        FaultyFileSystem& files = folder.files;
        putDataAndMean(files);
        killFinishAt(files, FileOp::Remove, kSavedMeansFile);
        const std::string path = files.resolveLinks(kData);
        files.killAt(FileOp::Remove, 1, kJournalFile);
        ScriptedConsole console({});
        vx::Run run(console, files, kData);
        testing::internal::CaptureStderr();
        EXPECT_THROW(runVortanex(run), Killed);
        EXPECT_EQ(interruptedLine(path, "after the file was rewritten: its 1 merged means are in it and were taken "
                                        "out of VORTANEX.$$1."),
                  testing::internal::GetCapturedStderr());
    }
    {
        // It was not: the second name the backup left goes, the mean stays, then the
        // folder cannot be synced.
        Folder folder;
        FaultyFileSystem& files = folder.files;
        putDataAndMean(files);
        killFinishAt(files, FileOp::Rename, files.resolveLinks(kData));
        const std::string path = files.resolveLinks(kData);
        files.failCall(FileOp::SyncDirectory, 1, failure);
        const Outcome outcome = runOn(files, "");
        EXPECT_EQ(1, outcome.status);
        EXPECT_EQ(secondNameLine(path) +
                      interruptedLine(path, "before the file was rewritten: its means stay in VORTANEX.$$1.") +
                      failure + "\n" + kHitAnyKey,
                  outcome.err);
        EXPECT_FALSE(fileExists(backupPath(path)));
        EXPECT_EQ(kDataText, readFile(kData));
        EXPECT_EQ(bindingLine(path) + kMeanLine, readFile(kSavedMeansFile));
    }
    {
        // A second name of the data file is taken away, then the journal cannot be read.
        Folder folder;
        FaultyFileSystem& files = folder.files;
        putDataAndMean(files);
        const std::string path = files.resolveLinks(kData);
        files.link(kData, backupPath(path));
        writeFile(kJournalFile, "VORTANEX-JOURNAL 2\r\ncut short");
        const Outcome outcome = runOn(files, "");
        EXPECT_EQ(1, outcome.status);
        EXPECT_EQ(secondNameLine(path) + "VORTANEX.$$3 (the journal of an interrupted finish) cannot be read: check the data file " +
                      "for the means listed in it, then delete it\n" + kHitAnyKey,
                  outcome.err);
        EXPECT_FALSE(fileExists(backupPath(path)));
    }
    {
        // A save cut short is left out, then the saved-means file cannot be rewritten.
        Folder folder;
        FaultyFileSystem& files = folder.files;
        writeFile(kData, kDataText);
        const std::string path = files.resolveLinks(kData);
        writeFile(kSavedMeansFile, bindingLine(path) + kMeanLine + " 1   11.0  2");
        files.failCall(FileOp::CreateNew, 1, failure);
        const Outcome outcome = runOn(files, "");
        EXPECT_EQ(1, outcome.status);
        EXPECT_EQ("VORTANEX.$$1: the last save was interrupted and is left out:  1   11.0  2\n" + failure + "\n" +
                      kHitAnyKey,
                  outcome.err);
        EXPECT_EQ(bindingLine(path) + kMeanLine + " 1   11.0  2", readFile(kSavedMeansFile));
    }
}

// A finish that fails is the run's failure: said once, status 1, none of the lines of
// a finish that was done, the data file and the saved means as they were.
TEST(RunReport, AFailedFinishIsTheRunsFailure) {
    Folder folder;
    FaultyFileSystem& files = folder.files;
    putDataAndMean(files);
    const std::string saved = readFile(kSavedMeansFile);
    // The first rename of the finish: the journal's.
    files.failCall(FileOp::Rename, 1, "Device I/O error: injected");
    const Outcome outcome = runOn(files, "Enter Enter C F");
    EXPECT_EQ(1, outcome.status);
    EXPECT_EQ(std::string("Device I/O error: injected - the results were not merged: DADOS.TXT is unchanged; the ") +
                  "saved means stay in VORTANEX.$$1\n" + kHitAnyKey,
              outcome.err);
    EXPECT_EQ("", outcome.out);
    EXPECT_EQ(kDataText, readFile(kData));
    EXPECT_EQ(saved, readFile(kSavedMeansFile));
    EXPECT_FALSE(fileExists(kJournalFile));
}

// The notice of the finish blanks the two bottom rows where the site screen writes,
// and leaves the rest of them as they were.
TEST(RunReport, CopyingNoticeBlanksWhatTheSiteScreenWroteUnderIt) {
    ScriptedConsole console({});
    console.locateText(23, 1);
    console.printText(std::string(60, 'x'), false);
    console.locateText(24, 1);
    console.printText(std::string(75, 'y'), false);
    showCopyingNotice(console);
    std::string row23, row24;
    for (int c = 1; c <= 80; ++c) {
        row23 += console.screen().textAt(23, c);
        row24 += console.screen().textAt(24, c);
    }
    EXPECT_EQ("Copiando os resultados..." + std::string(31, ' ') + "xxxx" + std::string(20, ' '), row23);
    EXPECT_EQ(std::string(71, ' ') + "yyyy" + std::string(5, ' '), row24);
}

}  // namespace
}  // namespace vx::test
