/*
 * Generates a large site collection and a matching file of saved means, both repeatable from a
 * seed derived from their size. Records are put together in a memory buffer from number texts made
 * in advance, and the buffer goes to the file in large pieces between sites. Both writers take
 * their site keys from generatedSiteKey(), which is what makes the means fit the collection. The
 * random draws share one state, so adding, removing or reordering a draw changes all that is
 * generated after it.
 */
#include "support/large_collection.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "frame/number_text.h"
#include "frame/run_values.h"
#include "results/saved_means.h"
#include "stats/fisher.h"

namespace vx::bench {

namespace {

constexpr std::size_t kDirectionsPerSample = 4;
constexpr std::size_t kSamplesPerBlock = 10;
constexpr std::size_t kFlushBytes = 1 << 20;

/// splitmix64: the same seed gives the same collection on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    /// A whole number from lo to hi, both included.
    long between(long lo, long hi) {
        // Needs lo <= hi. The +1 makes hi reachable: between(0, 3) takes the draw modulo 4.
        return lo + static_cast<long>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
};

/// The number texts of lo / scale .. hi / scale, made once: the generator writes
/// millions of numbers and each goes through the program's own number text.
class NumberTexts {
public:
    NumberTexts(long lo, long hi, double scale) : lo_(lo) {
        texts_.reserve(static_cast<std::size_t>(hi - lo + 1));
        for (long i = lo; i <= hi; ++i) texts_.push_back(numberText(static_cast<double>(i) / scale));
    }
    // The index is not checked, so i must lie within the lo and hi given at construction. In the
    // tenths table, -900 is at place 0 and reads as -90.
    const std::string& operator()(long i) const { return texts_[static_cast<std::size_t>(i - lo_)]; }

private:
    long lo_;
    std::vector<std::string> texts_;
};

struct Texts {
    // The upper limit also bounds the collection: site 87,500 has key 87,500 + 12,500 = 100,000,
    // the last text here. More sites need a larger table.
    NumberTexts whole{0, 100000, 1};
    NumberTexts tenths{-900, 3600, 10};
    NumberTexts hundredths{0, 99999, 100};
};

/// Demagnetisation steps as a laboratory runs them: alternating field (mT) or heating
/// (degrees C); each sample's four directions are four stretches of one such run.
constexpr std::array<std::string_view, 8> kAlternatingField = {
    "0,2.5,5,7.5", "10,12.5,15",  "20,25,30,35,40", "50,60,70,80,90,100",
    "0,5,10",      "15,20,25,30", "40,50,60",       "70,80,100,120"};
constexpr std::array<std::string_view, 8> kHeating = {
    "0,100,150",     "200,250,300", "350,400,450,500", "525,550,575,600,625",
    "0,120,180,240", "300,360",     "420,480,520",     "560,580,600,640,680"};

/// One record line being put together: keyword, fields separated by commas, CR LF.
class Line {
public:
    // The keyword goes straight into the shared buffer, so a line must be finished with end()
    // before the next one is started.
    explicit Line(std::string& out, std::string_view keyword) : out_(out) { out_ += keyword; }
    Line& field(std::string_view text) {
        out_ += ',';
        out_ += text;
        return *this;
    }
    Line& quoted(std::string_view text) {
        out_ += ",\"";
        out_ += text;
        out_ += '"';
        return *this;
    }
    /// A degree text ends with its own comma: the next field follows it directly.
    Line& degrees(bool negative, const std::string& whole) {
        // The sign is written apart from the number, so zero degrees south or west keeps its
        // minus: "-0".
        out_ += negative ? ",-" : ",";
        out_ += whole;
        out_ += ',';
        afterDegrees_ = true;
        return *this;
    }
    Line& afterDegreeText(std::string_view text) {
        // After degrees() the comma is already there: degrees(true, "25") and then "30" give
        // ",-25,30". A second comma would shift the later fields.
        if (!afterDegrees_) out_ += ',';
        afterDegrees_ = false;
        out_ += text;
        return *this;
    }
    void end() { out_ += "\r\n"; }

private:
    std::string& out_;
    bool afterDegrees_ = false;
};

// Gathers text in memory and writes it in pieces of at least kFlushBytes. close() must be called
// at the end: the destructor releases the file but does not write what is still gathered, which
// suits an exit by exception.
class FileOut {
public:
    explicit FileOut(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
        if (!file_) throw std::runtime_error("cannot create " + path);
    }
    ~FileOut() {
        if (file_) std::fclose(file_);
    }
    std::string& text() { return text_; }
    void flushIfFull() {
        if (text_.size() >= kFlushBytes) flush();
    }
    void close() {
        flush();
        const int result = std::fclose(file_);
        // Cleared before the throw, so that the destructor does not close the same file a second
        // time.
        file_ = nullptr;
        if (result != 0) throw std::runtime_error("cannot write " + path_);
    }
    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t lines() const { return lines_; }

private:
    void flush() {
        if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size())
            throw std::runtime_error("cannot write " + path_);
        // Byte and line counts grow here, so bytes() and lines() give the full totals only after
        // close().
        bytes_ += text_.size();
        lines_ += static_cast<std::uint64_t>(std::count(text_.begin(), text_.end(), '\n'));
        text_.clear();
    }
    std::string path_;
    std::FILE* file_;
    std::string text_;
    std::uint64_t bytes_ = 0;
    std::uint64_t lines_ = 0;
};

void writeSite(std::string& out, const Texts& t, Random& random, std::size_t site, std::size_t directions,
               CollectionFacts& facts) {
    const long key = static_cast<long>(generatedSiteKey(site));
    Line sit(out, "SIT");
    sit.field(t.whole(key)).field(t.whole(random.between(1, 28))).field(t.whole(random.between(1, 12)));
    sit.field(t.whole(random.between(78, 99)));
    sit.degrees(true, t.whole(random.between(0, 33)));
    sit.afterDegreeText(t.whole(random.between(0, 59))).field(t.whole(random.between(0, 59)));
    sit.degrees(true, t.whole(random.between(34, 58)));
    sit.afterDegreeText(t.whole(random.between(0, 59))).field(t.whole(random.between(0, 59)));
    sit.field(t.hundredths(random.between(10000, 99999))).field(t.hundredths(random.between(0, 500)));
    sit.end();

    const std::size_t samples = directions / kDirectionsPerSample;
    for (std::size_t s = 0; s < samples; ++s) {
        // Samples 0, 10, 20 and so on open a new block, numbered from 1. The AMO lines that follow
        // belong to it until the next BLO line.
        if (s % kSamplesPerBlock == 0) {
            const long block = static_cast<long>(s / kSamplesPerBlock) + 1;
            Line blo(out, "BLO");
            // Block names as the field notebook has them: "3", "3A".
            blo.field(random.between(0, 3) == 0 ? t.whole(block) + "A" : t.whole(block));
            blo.field(t.whole(random.between(1, 5))).field(t.whole(random.between(0, 359)));
            blo.field(t.whole(random.between(0, 59))).field(t.whole(random.between(0, 90)));
            blo.field(t.hundredths(random.between(0, 9999))).field(t.hundredths(random.between(0, 9999)));
            blo.field(t.whole(random.between(1, 9)));
            blo.end();
        }
        Line amo(out, "AMO");
        const char letter = static_cast<char>('a' + s % kSamplesPerBlock);
        // Number and letter advance together and start again in each block: s = 12 gives "3c".
        amo.field(t.whole(static_cast<long>(s % kSamplesPerBlock) + 1) + letter);
        amo.field(t.tenths(random.between(0, 100))).field(t.hundredths(random.between(0, 999)));
        amo.field("N")
            .field("AZ")
            .field(t.whole(random.between(0, 359)))
            .field(t.whole(random.between(0, 90)));
        amo.field("MG").field(t.whole(random.between(0, 359))).field(t.whole(random.between(0, 90)));
        amo.end();

        // The four stretches of one run, not in step order: the loading orders them.
        const auto& steps = random.between(0, 1) == 0 ? kAlternatingField : kHeating;
        // Each table holds two runs of four stretches; half picks the first (0) or the second (4).
        // With half = 4 the order below takes places 6, 4, 7, 5.
        const std::size_t half = static_cast<std::size_t>(random.between(0, 1)) * 4;
        constexpr std::array<std::size_t, kDirectionsPerSample> kOrder = {2, 0, 3, 1};
        const long declination = random.between(0, 3599);
        const long inclination = random.between(-850, 850);
        for (std::size_t d = 0; d < kDirectionsPerSample; ++d) {
            Line dir(out, "DIR");
            // The directions of a sample scatter around one base. The modulo wraps past north and
            // stays inside the tenths table: 3550 + 120 gives 70, that is 7 degrees.
            dir.field(t.tenths((declination + random.between(0, 300)) % 3600));
            // Limits the inclination to -90 to 90 degrees; -900 is also the lowest index of the
            // tenths table.
            dir.field(t.tenths(std::max(-900L, std::min(900L, inclination + random.between(-50, 50)))));
            dir.field(t.tenths(random.between(3, 150)));
            dir.quoted(steps[half + kOrder[d]]);
            dir.end();
        }
    }
    facts.directions += samples * kDirectionsPerSample;
}

}  // namespace

// The integer division leaves a gap after every seventh site: 6 gives 6, 7 gives 8, 14 gives 16.
// Keys still rise strictly, so none repeats.
double generatedSiteKey(std::size_t i) { return static_cast<double>(i + i / 7); }

CollectionFacts writeLargeCollection(const std::string& path, const CollectionShape& shape) {
    // writeSite() divides by this number, and a remainder would silently be left out of the site.
    if (shape.directionsPerSite % kDirectionsPerSample != 0)
        throw std::runtime_error("directions per site must be a multiple of 4");
    const auto texts = std::make_unique<Texts>();
    // The seed depends on both parts of the shape, so the same shape gives the same file again.
    Random random{shape.sites * 1000003u + shape.directionsPerSite};
    CollectionFacts facts;
    FileOut file(path);
    // A reference to the file's own buffer, which flushing empties in place, so it stays valid
    // through the loop.
    std::string& out = file.text();
    out += "COL,PA,1,Bacia do Parana - basaltos da Serra Geral\r\n";
    out += "\r\n";
    for (std::size_t site = 1; site <= shape.sites; ++site) {
        writeSite(out, *texts, random, site, shape.directionsPerSite, facts);
        // A note now and then, and a blank line between sites, as people leave them.
        if (site % 25 == 0) out += "OBS,coletado com perfuratriz portatil; amostras orientadas\r\n";
        out += "\r\n";
        file.flushIfFull();
    }
    // Must come before the counts are read, since it writes the last piece and adds it to them.
    file.close();
    facts.bytes = file.bytes();
    facts.lines = file.lines();
    return facts;
}

void writeSavedMeans(const std::string& path, std::size_t sites) {
    Random random{sites};
    FileOut file(path);
    for (std::size_t site = 1; site <= sites; ++site) {
        MeanResult mean;
        // Drawn in tenths of a degree and stored in radians: 1234 stands for 123.4 degrees.
        mean.declination = static_cast<double>(random.between(0, 3599)) / 10 * kDegToRad;
        mean.inclination = static_cast<double>(random.between(-850, 850)) / 10 * kDegToRad;
        mean.alpha95 = static_cast<double>(random.between(10, 200)) / 10 * kDegToRad;
        // Six samples of the site's first block, each with its step range.
        const std::string block = numberText(1);
        std::string list;
        for (int sample = 1; sample <= 6; ++sample) {
            if (!list.empty()) list += ',';
            // Sample names follow the pattern of the AMO lines, number and then letter, behind the
            // block: "1-1a(200-500),1-2b(200-500)" up to "1-6f(200-500)".
            list += block + "-" + numberText(sample) + static_cast<char>('a' + sample - 1) + "(200-500)";
        }
        file.text() += savedMeanLine(generatedSiteKey(site), mean, list);
        file.flushIfFull();
    }
    file.close();
}

}  // namespace vx::bench
