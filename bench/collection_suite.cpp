// The tool on the largest collections: the scan, the loading of the last site, the
// analysis screen, the merge, a site change and the start-up, each beside wc -l and
// cp on the same file in the same run, with the peak memory of each.
//
//   collection_suite [--repeat N] [--keep DIR] [--program PATH]
//
// Every measure runs in a fresh process of its own (this program again, with
// --measure), so that the peak memory (VmHWM) of one measure cannot hide another's.
// Times are medians over the repetitions, after one that is not counted: the page
// cache is warm, as it is for wc -l and cp. The times of wc -l and cp are taken net
// of their own launch (the same tool on an empty file, in alternating pairs of runs),
// which makes them the harder reference.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "datafile/site_loader.h"
#include "frame/file_system.h"
#include "frame/number_text.h"
#include "app/run.h"
#include "frame/failure.h"
#include "frame/run_values.h"
#include "headless/scripted_console.h"
#include "results/merge.h"
#include "screens/site_screen.h"
#include "support/memory_file_system.h"
#include "support/large_collection.h"
#include "support/processes.h"

namespace vx::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMB = 1e6;
constexpr double kSiteChangeLimit = 0.050;  // seconds, key to finished screen
constexpr double kStartUpLimit = 0.050;     // seconds, launch to the selection screen
constexpr double kScanLoadLimit = 3;        // times wc -l: a third of its throughput
constexpr double kMergeLimit = 5;           // times cp
constexpr long kMemorySlackKb = 256;        // page-granular noise of VmHWM

/// Seconds from start to now.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// A whole number as text (the program's own number text, in full digits).
std::string wholeText(double value) { return decimalText(value, Precision::Double).substr(1); }

/// A number right-aligned in a pattern such as "####.##".
std::string fixed(double value, std::string_view pattern) {
    return formatNumber(value, pattern, Precision::Double);
}

/// The text with blanks after it up to width.
std::string paddedTo(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// ---------------------------------------------------------------- the measuring side

/// What one measuring process reports.
struct Measured {
    std::vector<double> seconds;
    std::uint64_t bytesRead = 0;  // per repetition
    long baselineKb = 0;          // VmHWM before the first repetition's work
    long peakKb = 0;              // VmHWM at the end
    std::size_t sites = 0;        // sites found by the scan
    std::size_t rows = 0;         // rows of the last site loaded
};

/// The scan of the file at path, as the run makes it.
void scanInto(FileSystem& files, const std::string& path, SiteIndex& index, SiteHeader& header) {
    TextReader in = openTextReader(files, path);
    scanSites(in, index, header);
}

/// Copies a file in the kernel, with no buffer of this process (so it adds no memory).
void copyFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) fail("cannot copy " + from + " to " + to);
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n < 0) fail("cannot copy " + from + " to " + to);
        if (n == 0) break;
    }
    ::close(in);
    ::close(out);
}

/// How often a text stands in a file, read in blocks so the count adds no memory
/// worth measuring.
std::size_t countInFile(const std::string& path, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 16);
    std::string window;  // the end of the previous block, then this block
    std::size_t count = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        window.append(block.data(), static_cast<std::size_t>(in.gcount()));
        for (std::size_t at = window.find(what); at != std::string::npos; at = window.find(what, at + 1))
            ++count;
        window.erase(0, window.size() < what.size() ? 0 : window.size() - what.size() + 1);
    }
    return count;
}

/// The bytes of a (small) file.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The merge of one saved mean per site, every site selected, in workDir (the
/// saved-means and merged files live in the current directory).
Measured measureMerge(const std::string& dataFile, int repeat, const std::string& workDir, bool sync) {
    if (::chdir(workDir.c_str()) != 0) fail("cannot enter " + workDir);
    PosixFileSystem posix;
    Measured measured;
    measured.baselineKb = memoryStatusKb("VmHWM");
    const std::string data = "DATA.TXT";
    for (int r = 0; r <= repeat; ++r) {
        copyFile(dataFile, data);
        ScriptedConsole console({});
        // The disk, its syncs left out unless sync.
        test::FaultyFileSystem files(posix);
        files.passSyncs(sync);
        Run run(console, files, data);
        scanInto(files, data, run.index, run.header);
        for (SiteEntry& entry : run.index.entries) entry.selectionMark = 1;
        writeSavedMeans(kSavedMeansFile, run.index.siteCount());

        const auto start = Clock::now();
        int status = 0;
        try {
            (void)mergeResults(run.files, run.dataFileName, run.index);
        } catch (const RunFailure&) {
            status = 1;
        }
        const double seconds = secondsSince(start);

        if (status != 0 || posix.exists(kSavedMeansFile) || posix.exists(kMergedFile))
            fail("the merge did not finish cleanly");
        if (r == 0) {
            const std::size_t means = countInFile(data, "\"MED\"");
            if (means != run.index.siteCount())
                fail("the merge wrote " + wholeText(static_cast<double>(means)) +
                     " MED lines, not one per site");
        } else {
            measured.seconds.push_back(seconds);
        }
    }
    posix.remove(data);
    measured.peakKb = memoryStatusKb("VmHWM");
    return measured;
}

/// What the merge asks of the file system with no work of its own: the data file read
/// in the reader's blocks, the same bytes written to a new file in the merge's chunks,
/// closed and renamed over the data file (no flush), in workDir.
Measured measureReplace(const std::string& dataFile, int repeat, const std::string& workDir) {
    if (::chdir(workDir.c_str()) != 0) fail("cannot enter " + workDir);
    PosixFileSystem files;
    Measured measured;
    measured.baselineKb = memoryStatusKb("VmHWM");
    const std::string data = "DATA.TXT";
    std::vector<char> block(64 * 1024);
    std::string pending;
    pending.reserve(1 << 20);
    for (int r = 0; r <= repeat; ++r) {
        copyFile(dataFile, data);
        const auto start = Clock::now();
        {
            std::unique_ptr<InputFile> in = files.openRead(data);
            std::unique_ptr<OutputFile> out = files.createNew(kMergedFile, 0644);
            while (const std::size_t n = in->read(block.data(), block.size())) {
                pending.append(block.data(), n);
                if (pending.size() >= (1 << 20)) {
                    out->write(pending);
                    pending.clear();
                }
            }
            out->write(pending);
            pending.clear();
            out->close();
        }
        files.rename(kMergedFile, data);
        const double seconds = secondsSince(start);
        if (r > 0) measured.seconds.push_back(seconds);
    }
    files.remove(data);
    measured.peakKb = memoryStatusKb("VmHWM");
    return measured;
}

/// One measure of a data file: scan, load, show, change, merge or merge-flush.
Measured measure(const std::string& kind, const std::string& dataFile, int repeat,
                 const std::string& workDir) {
    if (kind == "merge") return measureMerge(dataFile, repeat, workDir, false);
    if (kind == "merge-flush") return measureMerge(dataFile, repeat, workDir, true);
    if (kind == "replace") return measureReplace(dataFile, repeat, workDir);

    PosixFileSystem posix;
    test::FaultyFileSystem files(posix);  // the disk, counting the bytes read
    Measured measured;
    measured.baselineKb = memoryStatusKb("VmHWM");
    SiteIndex index;
    SiteHeader header;
    SampleTable table;
    LoadNames names;
    ScriptedConsole console({});
    GlyphCursor cursor;
    if (kind != "scan") {
        scanInto(files, dataFile, index, header);
        if (index.siteCount() == 0) fail("no site in " + dataFile);
        loadSite(files, dataFile, index, index.siteCount(), header, table, names);
    }
    for (int r = 0; r <= repeat; ++r) {
        files.resetCounts();
        const auto start = Clock::now();
        if (kind == "scan") {
            scanInto(files, dataFile, index, header);
        } else if (kind == "load") {
            loadSite(files, dataFile, index, index.siteCount(), header, table, names);
        } else if (kind == "show") {
            showSite(console, cursor, header, table);
        } else if (kind == "change") {
            loadSite(files, dataFile, index, index.siteCount(), header, table, names);
            showSite(console, cursor, header, table);
        } else {
            fail("unknown measure " + kind);
        }
        const double seconds = secondsSince(start);
        if (r > 0) measured.seconds.push_back(seconds);
        measured.bytesRead = files.bytesRead();
    }
    measured.peakKb = memoryStatusKb("VmHWM");
    measured.sites = index.siteCount();
    measured.rows = table.rows.size();
    return measured;
}

/// The measuring process: one measure, its report on standard output.
int measuringMain(const std::vector<std::string>& args) {
    if (args.size() < 3) fail("--measure KIND FILE REPEAT [WORKDIR]");
    const Measured m = measure(args[0], args[1], std::stoi(args[2]), args.size() > 3 ? args[3] : "");
    for (double s : m.seconds)
        std::cout << "ns" << decimalText(std::round(s * 1e9), Precision::Double) << '\n';
    std::cout << "bytes" << decimalText(static_cast<double>(m.bytesRead), Precision::Double) << '\n';
    std::cout << "baseline" << decimalText(static_cast<double>(m.baselineKb), Precision::Double) << '\n';
    std::cout << "peak" << decimalText(static_cast<double>(m.peakKb), Precision::Double) << '\n';
    std::cout << "sites" << decimalText(static_cast<double>(m.sites), Precision::Double) << '\n';
    std::cout << "rows" << decimalText(static_cast<double>(m.rows), Precision::Double) << '\n';
    return 0;
}

// ---------------------------------------------------------------- the driving side

/// A generated data file and the times of the reference tools on it.
struct Collection {
    std::string label;
    CollectionShape shape;
    std::string path;
    CollectionFacts facts;
    double wcSeconds = 0;  // wc -l, net of its launch
    double cpSeconds = 0;  // cp, net of its launch
};

/// What the command line chose.
struct Options {
    int repeatSmall = 15;    // measures on the 8 MB file
    int repeatLarge = 5;     // measures on the 80 MB files
    int repeatMerge = 3;     // merges of the 80 MB files
    int repeatProgram = 15;  // runs of the real program
    std::string keepDir;     // generated files kept here when not empty
    std::string program = VORTANEX_PROGRAM;
};

/// One line of the table; absent values are shown as blanks.
struct Row {
    std::string measure, file;
    double seconds = 0;
    std::optional<double> megabytesPerSecond, timesWc, timesCp;
    std::optional<long> peakKb;
    std::string target, verdict;
};

/// Everything one run of the suite holds.
struct Suite {
    Options options;
    std::string dir;                 // where the generated files live
    std::vector<Row> rows;           // the table, in order
    std::vector<std::string> notes;  // printed under the table
    std::vector<Collection> collections;
    std::vector<std::pair<std::string, long>> scanPeaks;  // file label, KB
    std::string empty;                                    // an empty file beside the collections
};

Row& addRow(Suite& suite, Row row) { return suite.rows.emplace_back(std::move(row)); }

/// Repetitions of a measure: fewer on the large files.
int repeatFor(const Suite& suite, const Collection& c) {
    return c.facts.bytes > 20 * kMB ? suite.options.repeatLarge : suite.options.repeatSmall;
}

/// Runs one measure in a process of its own and reads its report.
Measured child(const std::string& kind, const Collection& c, int repeat, const std::string& workDir = "") {
    std::vector<std::string> argv = {selfPath(), "--measure", kind, c.path, wholeText(repeat)};
    if (!workDir.empty()) argv.push_back(workDir);
    const ProgramRun run = runProgram(argv, "", true, true);
    if (run.status != 0)
        fail("the measure " + kind + " of " + c.label + " failed (run it alone: " + argv[0] + " --measure " +
             kind + " " + c.path + " 1 " + workDir + ")");
    Measured m;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t digits = line.find(' ');
        if (digits == std::string::npos) continue;
        const std::string name = line.substr(0, digits);
        const double value = numericValue(line.substr(digits));
        if (name == "ns") m.seconds.push_back(value / 1e9);
        if (name == "bytes") m.bytesRead = static_cast<std::uint64_t>(value);
        if (name == "baseline") m.baselineKb = static_cast<long>(value);
        if (name == "peak") m.peakKb = static_cast<long>(value);
        if (name == "sites") m.sites = static_cast<std::size_t>(value);
        if (name == "rows") m.rows = static_cast<std::size_t>(value);
    }
    if (m.seconds.empty()) fail("the measure " + kind + " of " + c.label + " reported nothing");
    return m;
}

/// The median time of a program from spawn to exit; before runs ahead of each run.
double timedProgram(const std::vector<std::string>& argv, const std::string& cwd, int repeat,
                    int expectedStatus, const std::function<void()>& before = {}) {
    std::vector<double> seconds;
    for (int r = 0; r <= repeat; ++r) {
        if (before) before();
        const ProgramRun run = runProgram(argv, cwd, false);
        if (run.status != expectedStatus)
            fail(argv[0] + " ended with status " + wholeText(run.status) + ", not " +
                 wholeText(expectedStatus));
        if (r > 0) seconds.push_back(run.seconds);
    }
    return median(seconds);
}

/// The time of a tool on a file net of its launch: runs on the file alternate with runs
/// on an empty file, and the differences are taken pair by pair, so a busy moment of the
/// machine falls on both runs of a pair.
double netToolTime(const std::vector<std::string>& onFile, const std::vector<std::string>& onEmpty,
                   int repeat, const std::function<void()>& before = {}) {
    std::vector<double> differences;
    for (int r = 0; r <= repeat; ++r) {
        if (before) before();
        const ProgramRun empty = runProgram(onEmpty, "", false);
        if (before) before();
        const ProgramRun file = runProgram(onFile, "", false);
        if (empty.status != 0 || file.status != 0) fail(onFile[0] + " failed");
        if (r > 0) differences.push_back(file.seconds - empty.seconds);
    }
    return std::max(1e-6, median(differences));
}

/// wc -l and cp on the file: the references of every other row.
void measureReferences(Suite& suite, Collection& c) {
    const int repeat = 2 * repeatFor(suite, c) + 1;
    const std::string copy = suite.dir + "/cp-target";
    const auto removeCopy = [&] { std::filesystem::remove(copy); };
    c.wcSeconds = netToolTime({"wc", "-l", c.path}, {"wc", "-l", suite.empty}, repeat);
    c.cpSeconds = netToolTime({"cp", c.path, copy}, {"cp", suite.empty, copy}, repeat, removeCopy);
    removeCopy();
    const double mb = static_cast<double>(c.facts.bytes) / kMB;
    addRow(suite, {"wc -l",
                   c.label,
                   c.wcSeconds,
                   mb / c.wcSeconds,
                   1.0,
                   c.wcSeconds / c.cpSeconds,
                   {},
                   "reference",
                   ""});
    addRow(
        suite,
        {"cp", c.label, c.cpSeconds, mb / c.cpSeconds, c.cpSeconds / c.wcSeconds, 1.0, {}, "reference", ""});
}

/// The measures made in-process on one file; main: the file the targets are set for.
void measureCollection(Suite& suite, const Collection& c, bool main) {
    const int repeat = repeatFor(suite, c);
    const auto row = [&](const std::string& name, const Measured& m, bool throughput) {
        const double seconds = median(m.seconds);
        Row r{name, c.label, seconds, {}, seconds / c.wcSeconds, seconds / c.cpSeconds, m.peakKb, "", ""};
        if (throughput) r.megabytesPerSecond = static_cast<double>(m.bytesRead) / kMB / seconds;
        return r;
    };
    const auto verdict = [](bool pass) { return std::string(pass ? "PASS" : "MISS"); };

    const Measured scan = child("scan", c, repeat);
    if (scan.sites != c.shape.sites)
        fail("the scan of " + c.label + " found " + wholeText(static_cast<double>(scan.sites)) + " sites");
    Row& scanRow = addRow(suite, row("scan (scanSites)", scan, true));
    scanRow.target = "<= 3 x wc -l";
    scanRow.verdict = verdict(*scanRow.timesWc <= kScanLoadLimit);
    suite.scanPeaks.emplace_back(c.label, scan.peakKb);

    const Measured load = child("load", c, repeat);
    if (load.rows != c.shape.directionsPerSite)
        fail("the last site of " + c.label + " loaded " + wholeText(static_cast<double>(load.rows)) +
             " rows");
    Row& loadRow = addRow(suite, row("load last site (loadSite)", load, true));
    loadRow.target = "<= 3 x wc -l";
    loadRow.verdict = verdict(*loadRow.timesWc <= kScanLoadLimit);

    if (main || c.shape.directionsPerSite == 200) {
        addRow(suite,
               row("show 200-sample site (showSite)", child("show", c, suite.options.repeatSmall), false));
        Row& change =
            addRow(suite, row("site change (loadSite+showSite)", child("change", c, repeat), false));
        if (main) {
            change.target = "< 50 ms";
            change.verdict = verdict(change.seconds < kSiteChangeLimit);
        }
    }

    const std::string work = suite.dir + "/merge-" + c.label;
    std::filesystem::create_directories(work);
    const int mergeRepeat = main ? repeat : suite.options.repeatMerge;
    Row& merge =
        addRow(suite, row("merge, no flush (mergeResults)", child("merge", c, mergeRepeat, work), false));
    if (main) {
        merge.target = "<= 5 x cp";
        merge.verdict = verdict(*merge.timesCp <= kMergeLimit);
    }
    addRow(suite, row("merge, with fsync (mergeResults)", child("merge-flush", c, mergeRepeat, work), false));
    addRow(suite, row("read+write+rename only (no work)", child("replace", c, mergeRepeat, work), false));
    std::filesystem::remove_all(work);
}

/// The selection keys that mark the last two sites of a collection and continue.
std::string selectLastTwoSites(std::size_t sites) {
    constexpr std::size_t kPage = 480, kColumn = 30;
    const std::size_t page = (sites - 2) / kPage;
    if ((sites - 1) / kPage != page) fail("the last two sites are on different pages");
    const std::size_t slot = sites - 2 - page * kPage;
    std::string keys;
    for (std::size_t i = 0; i < page; ++i) keys += "PgUp\n";
    for (std::size_t i = 0; i < slot / kColumn; ++i) keys += "Right\n";
    for (std::size_t i = 0; i < slot % kColumn; ++i) keys += "Down\n";
    return keys + "Enter\nEnter\nC\n";
}

/// Writes text to path. Throws std::runtime_error.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) fail("cannot write " + path);
}

/// The real program from its launch to the selection screen: a key script that takes
/// a shot of the screen and ends there.
void measureStartUp(Suite& suite, const Collection& c, bool main) {
    const std::string cwd = suite.dir + "/start-" + c.label;
    std::filesystem::create_directories(cwd);
    writeText(cwd + "/start.keys", "Shot:selection.png\n");
    const std::vector<std::string> start = {suite.options.program, "--keys", "start.keys", c.path};
    const double seconds =
        timedProgram(start, cwd, main ? suite.options.repeatProgram : suite.options.repeatLarge, 3);
    if (!std::filesystem::exists(cwd + "/selection.png")) fail("the start-up run took no shot");
    Row row{"start-up to selection (program)",
            c.label,
            seconds,
            {},
            seconds / c.wcSeconds,
            seconds / c.cpSeconds,
            {},
            "",
            ""};
    if (main) {
        row.target = "< 50 ms";
        row.verdict = seconds < kStartUpLimit ? "PASS" : "MISS";
    }
    addRow(suite, row);
    std::filesystem::remove_all(cwd);
}

/// A site change in the real program: script A reaches the second-to-last site and
/// ends there, script B presses P there; B - A is one P, key to finished screen.
void measureSiteChange(Suite& suite, const Collection& c) {
    const std::string cwd = suite.dir + "/change-" + c.label;
    std::filesystem::create_directories(cwd);
    const std::string select = selectLastTwoSites(c.shape.sites);
    writeText(cwd + "/a.keys", select);
    writeText(cwd + "/b.keys", select + "P\n");
    writeText(cwd + "/a-check.keys", select + "Shot:a.txt\n");
    writeText(cwd + "/b-check.keys", select + "P\nShot:b.txt\n");
    for (const char* script : {"a-check.keys", "b-check.keys"})
        if (runProgram({suite.options.program, "--keys", script, c.path}, cwd, false).status != 3)
            fail(std::string("the program did not run ") + script + " to its end");
    const auto shows = [&](const std::string& shot, std::size_t site) {
        const std::string header = "SITIO " + plainNumber(generatedSiteKey(site), Precision::Double);
        return readWholeFile(cwd + "/" + shot).rfind(header, 0) == 0;
    };
    if (!shows("a.txt", c.shape.sites - 1) || !shows("b.txt", c.shape.sites))
        fail("the key scripts did not reach the last two sites");
    // Runs of A and B alternate, and the differences are taken pair by pair: a busy
    // moment of the machine then falls on both runs of a pair.
    std::vector<double> a, b, differences;
    for (int r = 0; r <= 2 * suite.options.repeatProgram; ++r) {
        const ProgramRun ra = runProgram({suite.options.program, "--keys", "a.keys", c.path}, cwd, false);
        const ProgramRun rb = runProgram({suite.options.program, "--keys", "b.keys", c.path}, cwd, false);
        if (ra.status != 3 || rb.status != 3) fail("the site change scripts did not run to their end");
        if (r > 0) {
            a.push_back(ra.seconds);
            b.push_back(rb.seconds);
            differences.push_back(rb.seconds - ra.seconds);
        }
    }
    const double change = std::max(0.0, median(differences));
    addRow(suite, {"site change P (program, B - A)",
                   c.label,
                   change,
                   {},
                   change / c.wcSeconds,
                   change / c.cpSeconds,
                   {},
                   "< 50 ms",
                   change < kSiteChangeLimit ? "PASS" : "MISS"});
    suite.notes.push_back("site change P (program): script B presses P on site " +
                          wholeText(static_cast<double>(c.shape.sites - 1)) + " of " + c.label +
                          ", script A is the same without P (medians " + fixed(median(b) * 1000, "####.#") +
                          " ms and " + fixed(median(a) * 1000, "####.#") +
                          " ms from launch to exit); the figure is the median of the differences of " +
                          wholeText(static_cast<double>(differences.size())) + " pairs of runs.");
    std::filesystem::remove_all(cwd);
}

/// The table of all measures, the throughput beside wc -l, and the notes.
void printTable(const Suite& suite) {
    const auto blankOr = [](const std::optional<double>& v, std::string_view pattern) {
        return v ? fixed(*v, pattern) : std::string(pattern.size(), ' ');
    };
    std::cout << "\n"
              << paddedTo("measure", 34) << paddedTo("file", 10) << "   time ms"
              << "      MB/s"
              << "   x wc -l"
              << "      x cp"
              << "   peak MB"
              << "  " << paddedTo("target", 22) << "result\n";
    for (const Row& r : suite.rows) {
        const bool memoryRow = r.file.empty();
        std::cout << paddedTo(r.measure, 34) << paddedTo(r.file, 10)
                  << (memoryRow ? std::string(10, ' ') : fixed(r.seconds * 1000, "#######.##"))
                  << blankOr(r.megabytesPerSecond, "#######.#") << " " << blankOr(r.timesWc, "#####.##")
                  << "  " << blankOr(r.timesCp, "#####.##") << "  ";
        if (r.peakKb)
            std::cout << (memoryRow ? fixed(static_cast<double>(*r.peakKb), "#####") + " KB"
                                    : fixed(static_cast<double>(*r.peakKb) / 1024, "####.#") + "  ");
        else
            std::cout << std::string(8, ' ');
        std::cout << "  " << paddedTo(r.target, 22) << r.verdict << "\n";
    }

    std::cout << "\nThroughput beside wc -l (MB/s; the load reads the file up to the end of its last site):\n"
              << paddedTo("file", 12) << paddedTo("size MB", 10) << "   wc -l"
              << "     scan"
              << "     load\n";
    for (const Collection& c : suite.collections) {
        const auto rate = [&](const std::string& measure) {
            for (const Row& r : suite.rows)
                if (r.file == c.label && r.measure.rfind(measure, 0) == 0 && r.megabytesPerSecond)
                    return *r.megabytesPerSecond;
            return 0.0;
        };
        std::cout << paddedTo(c.label, 12)
                  << paddedTo(fixed(static_cast<double>(c.facts.bytes) / kMB, "###.#"), 10)
                  << fixed(rate("wc -l"), "#######") << "  " << fixed(rate("scan"), "#######") << "  "
                  << fixed(rate("load"), "#######") << "\n";
    }
    std::cout << "\n";
    for (const std::string& note : suite.notes) std::cout << "- " << note << "\n";
    bool allPass = true;
    for (const Row& r : suite.rows) allPass = allPass && r.verdict != "MISS";
    std::cout << (allPass ? "\nall targets met\n" : "\nsome targets missed\n");
}

/// Generates the collections, measures everything and prints the table.
void runSuite(Suite& suite) {
    const std::vector<std::pair<std::string, CollectionShape>> shapes = {
        {"960x200", {960, 200}}, {"9600x200", {9600, 200}}, {"960x2000", {960, 2000}}};
    for (const auto& [label, shape] : shapes) {
        Collection c;
        c.label = label;
        c.shape = shape;
        c.path = suite.dir + "/C" + label + ".TXT";
        const auto start = Clock::now();
        c.facts = writeLargeCollection(c.path, shape);
        std::cout << "generated " << c.path << ": "
                  << fixed(static_cast<double>(c.facts.bytes) / kMB, "###.##") << " MB, "
                  << wholeText(static_cast<double>(c.facts.lines)) << " lines, "
                  << wholeText(static_cast<double>(c.facts.directions)) << " directions in "
                  << fixed(secondsSince(start), "##.##") << " s\n";
        suite.collections.push_back(c);
    }

    suite.empty = suite.dir + "/EMPTY.TXT";
    writeText(suite.empty, "");
    const std::vector<std::string> wcEmpty = {"wc", "-l", suite.empty};
    suite.notes.push_back(
        "wc -l and cp: times net of their launch (the same tool on an empty file, in alternating "
        "pairs of runs); the launch itself, about " +
        fixed(timedProgram(wcEmpty, "", 11, 0) * 1000, "##.##") +
        " ms for wc -l, is left out, which makes them the harder reference.");

    for (std::size_t i = 0; i < suite.collections.size(); ++i) {
        Collection& c = suite.collections[i];
        std::cout << "measuring " << c.label << " ...\n" << std::flush;
        measureReferences(suite, c);
        measureCollection(suite, c, i == 0);
        measureStartUp(suite, c, i == 0);
        if (i == 0) measureSiteChange(suite, c);
    }

    // The scan's memory: the same with ten times the directions, and growing with the
    // sites only by the index entries.
    const long base = suite.scanPeaks[0].second;
    const long moreSites = suite.scanPeaks[1].second - base;
    const long moreDirections = suite.scanPeaks[2].second - base;
    const long indexAllowanceKb =
        static_cast<long>(2 * (9600 - 960) * sizeof(SiteEntry) / 1024) + kMemorySlackKb;
    addRow(suite, {"scan memory: 960x2000 - 960x200",
                   "",
                   0,
                   {},
                   {},
                   {},
                   moreDirections,
                   "<= " + wholeText(kMemorySlackKb) + " KB",
                   moreDirections <= kMemorySlackKb ? "PASS" : "MISS"});
    addRow(suite, {"scan memory: 9600x200 - 960x200",
                   "",
                   0,
                   {},
                   {},
                   {},
                   moreSites,
                   "<= " + wholeText(indexAllowanceKb) + " KB (index)",
                   moreSites <= indexAllowanceKb ? "PASS" : "MISS"});
    suite.notes.push_back(
        "merge, no flush: the program's own reading and rewriting, with the flushes to the disk left "
        "out; read+write+rename only: what the merge asks of the file system with no work of its own "
        "(the data file read in the reader's blocks, written to a new file in the merge's chunks, "
        "renamed over it). The two add up to the merge without its flushes.");
    suite.notes.push_back("peak: VmHWM of the measuring process at its end (the process alone is " +
                          fixed(static_cast<double>(suite.scanPeaks[0].second) / 1024, "##.#") +
                          " MB at the scan's end); the scan memory rows give the differences in KB.");
    printTable(suite);
}

/// The suite in a temporary directory (or --keep DIR); returns the exit status.
int suiteMain(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--repeat" && hasValue) {
            options.repeatSmall = options.repeatLarge = options.repeatMerge = options.repeatProgram =
                std::max(1, std::stoi(args[++i]));
        } else if (args[i] == "--keep" && hasValue) {
            options.keepDir = args[++i];
        } else if (args[i] == "--program" && hasValue) {
            options.program = args[++i];
        } else {
            std::cerr << "usage: collection_suite [--repeat N] [--keep DIR] [--program PATH]\n";
            return 2;
        }
    }
    std::string dir = options.keepDir;
    if (dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vortanex-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary directory");
        dir = pattern;
    } else {
        std::filesystem::create_directories(dir);
        dir = std::filesystem::canonical(dir).string();
    }
    try {
        Suite suite{options, dir, {}, {}, {}, {}, {}};
        runSuite(suite);
    } catch (...) {
        if (options.keepDir.empty()) std::filesystem::remove_all(dir);
        throw;
    }
    if (options.keepDir.empty()) std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

}  // namespace vx::bench

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "--measure")
            return vx::bench::measuringMain({args.begin() + 1, args.end()});
        if (args.size() == 4 && args[0] == "--generate") {
            // --generate PATH SITES MEANS: a collection of SITES sites and a saved-means
            // file (MEANS) with a mean for each, for the form table of bench/run.
            const std::size_t sites = static_cast<std::size_t>(std::stoul(args[2]));
            vx::bench::writeLargeCollection(args[1], vx::bench::CollectionShape{sites, 200});
            vx::bench::writeSavedMeans(args[3], sites);
            return 0;
        }
        return vx::bench::suiteMain(args);
    } catch (const std::exception& error) {
        std::cerr << "collection_suite: " << error.what() << '\n';
        return 1;
    }
}
