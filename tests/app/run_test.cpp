// The walk over the selected sites.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/run.h"
#include "datafile/site_index.h"
#include "frame/run_values.h"
#include "screens/result_lines.h"
#include "screens/screen_fixture.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

// The tests scan a small data file held in memory into run.index, mark the selected sites there by
// hand, and let walkSites run on a scripted console. The script takes screen shots on the way, and
// the checks afterwards read those shots, run.currentSite and the saved-means file. The scan has
// to come before the marks, since it makes the entries they are set on.
constexpr const char* kSaveNotice = "Calcule a media (M) antes de gravar";

/// Four sites, the first three with two directions of one sample each.
std::string walkDataFile() {
    return crlf({"COL,PA,1,\"Colecao\"",
                 "SIT,1,15,6,85,-23,30,15,-46,37,40,760,1",
                 "BLO,1,1,10,5,3,45,12,7",
                 "AMO,a,1,2,\"x\",\"y\",1,2,\"z\",3,4",
                 "DIR,350,45,2,\"0,10\"",
                 "DIR,10,50,3,\"20,30\"",
                 "SIT,2,15,6,85,-24,30,15,-46,37,40,760,1",
                 "BLO,2,1,10,5,3,45,12,7",
                 "AMO,b,1,2,\"x\",\"y\",1,2,\"z\",3,4",
                 "DIR,20,45,2,\"0,10\"",
                 "DIR,30,50,3,\"20,30\"",
                 "SIT,3,15,6,85,-25,30,15,-46,37,40,760,1",
                 "BLO,3,1,10,5,3,45,12,7",
                 "AMO,c,1,2,\"x\",\"y\",1,2,\"z\",3,4",
                 "DIR,40,45,2,\"0,10\"",
                 "DIR,50,50,3,\"20,30\"",
                 "SIT,4,15,6,85,-26,30,15,-46,37,40,760,1"});
}

TEST(WalkSites, ForwardBackAndReloadInALoop) {
    TempDir dir;
    // The shots go to a real temporary folder, while the data file and the saved means stay in the
    // memory file system.
    auto shot = [&](const std::string& name) { return " Shot:" + dir.file(name) + " "; };
    // Site 2 is marked, averaged, saved and left with P; at site 3 G is refused and V goes back.
    // There V reloads the first selected site, and two P's then lead to site 3 and out of the
    // walk.
    const std::string keys = shot("a.txt") + "Enter M G P" + shot("b.txt") + "G" + shot("g.txt") +
                             "x V" + shot("c.txt") + "Enter V M" + shot("d.txt") + "x P" +
                             shot("e.txt") + "P";
    MemoryFileSystem files;
    files.put("DADOS.TXT", walkDataFile());
    auto console = scriptedConsole(keys);
    vx::Run run(*console, files, "DADOS.TXT");
    {
        TextReader in = openTextReader(files, "DADOS.TXT");
        scanSites(in, run.index, run.header);
    }
    ASSERT_EQ(4u, run.index.siteCount());
    // Entries count from 0, so these are sites 2 and 3; sites 1 and 4 stay unselected and must not
    // be shown.
    run.index.entries[1].selectionMark = 1;
    run.index.entries[2].selectionMark = 1;

    walkSites(run);  // returns when P runs past the last selected site

    auto header = [&](const std::string& name) { return trimmed(shotLines(readFile(dir.file(name)))[0]); };
    EXPECT_EQ("SITIO  2     -24,30,15N    -46,37,40E", header("a.txt"));
    EXPECT_EQ("SITIO  3     -25,30,15N    -46,37,40E", header("b.txt"));
    EXPECT_EQ("SITIO  2     -24,30,15N    -46,37,40E", header("c.txt"));  // V: the previous selected
    EXPECT_EQ("SITIO  2     -24,30,15N    -46,37,40E", header("d.txt"));  // V at the first: reloaded
    EXPECT_EQ("SITIO  3     -25,30,15N    -46,37,40E", header("e.txt"));
    // The number counts from 1 and stays at the last site shown after the walk has ended.
    EXPECT_EQ(3u, run.currentSite);

    // The mean of site 2 was saved once; at site 3 G found no mean of that visit.
    const std::vector<std::string> g = shotLines(readFile(dir.file("g.txt")));
    EXPECT_EQ(kSaveNotice, trimmed(g[18]));
    // Reloading cleared the mark set before V: M found nothing marked.
    EXPECT_EQ(kNoSampleNotice, trimmed(shotLines(readFile(dir.file("d.txt")))[18]));
    const std::string saved = files.text(kSavedMeansFile);
    // One line end means one saved mean: the refused G at site 3 wrote nothing.
    EXPECT_EQ(1, std::count(saved.begin(), saved.end(), '\n'));
    EXPECT_EQ(" 2 ", saved.substr(0, 3));
    // Only the direction marked with Enter is listed: site 2, sample b, with its "0,10" written as
    // 0-10.
    EXPECT_NE(std::string::npos, saved.find("\"2-b(0-10)\""));
}

TEST(WalkSites, NothingSelectedReturnsAtOnce) {
    MemoryFileSystem files;
    files.put("DADOS.TXT", walkDataFile());
    auto console = scriptedConsole("");
    vx::Run run(*console, files, "DADOS.TXT");
    TextReader in = openTextReader(files, "DADOS.TXT");
    scanSites(in, run.index, run.header);
    walkSites(run);
    // Still 0, which is no site's number: the four scanned sites carry no mark, so none was
    // entered.
    EXPECT_EQ(0u, run.currentSite);
}

}  // namespace
}  // namespace vx::test
