// Site-means tables. The data file is read in one place (readMeanSources); the rows
// are recomputed with the screens' own Fisher mean and pole, so a table holds exactly
// what M showed, in full precision.
//
// Notation: D, I declination and inclination, a alpha-95, p the palaeocolatitude
// (tan I = 2 cot p), all in degrees at the interface.
#include "results/export_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "datafile/records.h"
#include "frame/failure.h"
#include "frame/number_text.h"
#include "frame/run_values.h"
#include "results/saved_means.h"
#include "stats/fisher.h"
#include "stats/pole.h"

namespace vx {

namespace {

/// A text read as a file: the fields of one line are taken from it alone, so a record
/// short of fields cannot run into the next line.
class TextInput : public InputFile {
public:
    explicit TextInput(std::string text) : text_(std::move(text)) {}
    std::size_t read(char* data, std::size_t size) override {
        const std::size_t n = std::min(size, text_.size() - pos_);
        std::memcpy(data, text_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

/// "FILE, line N: " for the warnings.
std::string linePrefix(const std::string& dataFile, std::uint64_t line) {
    return dataFile + ", line " + decimalText(static_cast<double>(line), Precision::Double).substr(1) + ": ";
}

/// The site key as the tables and file names show it: its decimal text, no blanks.
std::string siteKeyText(double key) {
    std::string text = decimalText(key, Precision::Double);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

/// The degrees of a value kept in radians by the statistics.
double degrees(double radians) { return radians * kRadToDeg; }

std::string shownDegrees(double value) { return formatNumber(value, kFixedFormat, Precision::Double); }

/// "D / I, alpha-95 a" as the screen rounds them, for a warning.
std::string shownTriple(double declination, double inclination, double alpha95) {
    const auto trimmed = [](double value) {
        std::string text = shownDegrees(value);
        return text.substr(text.find_first_not_of(' '));
    };
    return trimmed(declination) + " / " + trimmed(inclination) + ", alpha-95 " + trimmed(alpha95);
}

/// A listed entry of a sample list and the site row it names (npos: none, or several).
struct ListedEntry {
    std::string text;
    std::size_t row = std::string::npos;
    std::size_t found = 0;  // rows of the site whose entry is this text
};

/// Splits a sample list into its entries. The entries of the site's rows are tried
/// first, longest first, so an entry whose name holds a comma is still one entry; text
/// that names no row is taken up to the next comma.
std::vector<ListedEntry> listedEntries(std::string_view list, const std::vector<std::string>& rowEntries) {
    std::vector<ListedEntry> entries;
    if (list.empty()) return entries;
    for (std::size_t p = 0;;) {
        std::size_t length = std::string::npos;
        for (const std::string& entry : rowEntries) {
            if (entry.empty() || list.compare(p, entry.size(), entry) != 0) continue;
            const std::size_t end = p + entry.size();
            if ((end == list.size() || list[end] == ',') && (length == std::string::npos || entry.size() > length))
                length = entry.size();
        }
        if (length == std::string::npos) {
            const std::size_t comma = list.find(',', p);
            length = (comma == std::string_view::npos ? list.size() : comma) - p;
        }
        ListedEntry entry;
        entry.text = std::string(list.substr(p, length));
        for (std::size_t i = 0; i < rowEntries.size(); ++i) {
            if (rowEntries[i] != entry.text) continue;
            if (entry.found++ == 0) entry.row = i;
        }
        entries.push_back(std::move(entry));
        p += length;
        if (p >= list.size()) break;
        ++p;  // the comma; one at the very end leaves an empty entry
    }
    return entries;
}

/// A sample's name from its list entry when the site does not hold it: the collection
/// code's first two characters, the entry less its step-range label.
std::string nameFromEntry(const std::string& entry, const std::string& collectionCode) {
    std::string name = entry;
    const std::size_t open = name.rfind('(');
    if (!name.empty() && name.back() == ')' && open != std::string::npos) name.erase(open);
    return collectionCode.substr(0, 2) + name;
}

/// The pole and its oval of the row's direction at the row's site.
void fillPole(SiteMeanRow& row, const SiteHeader& header) {
    MeanResult mean;
    mean.declination = row.declination * kDegToRad;
    mean.inclination = row.inclination * kDegToRad;
    computePole(header, mean);
    row.poleLatitude = degrees(mean.poleLatitude);
    row.poleLongitude = degrees(mean.poleLongitude);
    const PoleOval oval = poleOval(row.inclination, row.alpha95);
    row.dp = oval.dp;
    row.dm = oval.dm;
}

template <typename T>
std::string shortestText(T value) {
    if (!std::isfinite(value)) return std::string();
    char text[400];
    // Plain decimals for the values a table holds (no "1e+05" for 100000); the
    // exponent form only far from them.
    const T magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= T(1e-5) && magnitude < T(1e16));
    const auto result = plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                              : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

/// A MagIC cell cannot hold a tab or a line end: each becomes a blank.
std::string magicField(std::string_view text) {
    std::string cell(text);
    std::replace_if(cell.begin(), cell.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return cell;
}

}  // namespace

MeanSources readMeanSources(FileSystem& files, const std::string& dataFile) {
    // The fields of a "MED" line after its keyword (D, I, alpha-95, the quoted list),
    // read from that line alone.
    const auto readMeanFields = [](std::string restOfLine, MeanRecord& record) {
        TextReader fields = textReaderFor(std::make_unique<TextInput>(std::move(restOfLine)));
        for (double* number : {&record.declination, &record.inclination, &record.alpha95}) {
            if (atEndOfFile(fields)) return;
            *number = readNumberField(fields, Precision::Double);
        }
        if (atEndOfFile(fields)) return;
        record.sampleList = readTextField(fields);
        record.complete = true;
    };
    MeanSources sources;
    try {
        {
            TextReader in = openTextReader(files, dataFile);
            SiteHeader header;
            scanSites(in, sources.index, header);
        }
        // The "MED" records, read in the scan's own steps so that records and lines
        // are told apart the same way.
        TextReader in = openTextReader(files, dataFile);
        const std::vector<SiteEntry>& entries = sources.index.entries;
        while (!atEndOfFile(in)) {
            const Keyword keyword = readKeyword(in);
            if (keyword.kind == "COL") {
                readCollectionRecord(in);
            } else if (keyword.kind == "SIT") {
                SiteHeader header;
                readSiteRecord(in, header);
            } else if (keyword.kind == "MED") {
                MeanRecord record;
                record.line = keyword.line;
                // The site is the last one whose "SIT" record stands before the line.
                const auto after = std::partition_point(entries.begin(), entries.end(), [&](const SiteEntry& e) {
                    return e.linePosition < static_cast<double>(keyword.line);
                });
                record.site = static_cast<std::size_t>(after - entries.begin());
                if (!keyword.lineEnded && !atEndOfFile(in)) readMeanFields(readRestOfLine(in), record);
                sources.means.push_back(std::move(record));
            } else if (!keyword.blankLine && !keyword.lineEnded && !atEndOfFile(in)) {
                skipLine(in);
            }
        }
        // Each site that a mean follows, loaded as the analysis screen loads it, in
        // file order (block and "AMO" names carry over from one loading to the next).
        sources.sites.resize(sources.index.siteCount());
        std::vector<bool> wanted(sources.index.siteCount() + 1, false);
        for (const MeanRecord& record : sources.means) wanted[record.site] = true;
        LoadNames names;
        for (std::size_t s = 1; s <= sources.index.siteCount(); ++s) {
            if (!wanted[s]) continue;
            LoadedSite& site = sources.sites[s - 1];
            loadSite(files, dataFile, sources.index, s, site.header, site.samples, names);
        }
    } catch (const RunFailure& failure) {
        // Every message names the data file, once.
        const std::string message = failure.what();
        if (message.find(dataFile) != std::string::npos) throw;
        throw RunFailure(dataFile + ": " + message);
    }
    for (LoadedSite& site : sources.sites)
        for (SampleRow& row : site.samples.rows) row.stepRangeLabel = stepRangeLabel(row.steps);
    return sources;
}

PoleOval poleOval(double inclination, double alpha95) {
    const double i = inclination * kDegToRad;
    const double p = std::atan2(2.0 * std::cos(i), std::sin(i));
    PoleOval oval;
    oval.dp = alpha95 * (1 + 3 * std::cos(p) * std::cos(p)) / 2;
    oval.dm = alpha95 * std::sin(p) / std::cos(i);
    return oval;
}

std::string fullPrecision(double value) { return shortestText(value); }
std::string fullPrecision(float value) { return shortestText(value); }

std::vector<SiteMeanRow> siteMeanRows(const MeanSources& sources, const std::string& dataFile,
                                      std::vector<std::string>& warnings) {
    std::vector<SiteMeanRow> rows;
    for (const MeanRecord& record : sources.means) {
        const std::string where = linePrefix(dataFile, record.line);
        if (record.site == 0) {
            warnings.push_back(where + "\"MED\" record before the first \"SIT\" record, left out");
            continue;
        }
        if (!record.complete) {
            warnings.push_back(where + "\"MED\" record short of fields, left out");
            continue;
        }
        const LoadedSite& site = sources.sites[record.site - 1];
        SiteMeanRow row;
        row.line = record.line;
        row.siteKey = sources.index.entries[record.site - 1].siteKey;
        row.site = siteKeyText(row.siteKey);
        row.location = sources.index.collectionCode;
        row.latitude = site.header.latitude;
        row.longitude = std::fmod(site.header.longitude, 360.0);
        if (row.longitude < 0) row.longitude += 360.0;

        std::vector<std::string> rowEntries;
        for (const SampleRow& sample : site.samples.rows) rowEntries.push_back(savedSampleEntry(sample));
        const std::vector<ListedEntry> listed = listedEntries(record.sampleList, rowEntries);

        SampleTable marked = site.samples;
        std::string problem;
        for (const ListedEntry& entry : listed) {
            if (entry.found == 1) {
                if (marked.rows[entry.row].mark != 0 && problem.empty())
                    problem = "sample " + entry.text + " is listed twice";
                marked.rows[entry.row].mark = 1;
            } else if (problem.empty()) {
                problem = "sample " + entry.text + (entry.found == 0 ? " is not found" : " is found more than once") +
                          " at site " + row.site;
            }
            // A sample with several listed directions (step ranges) is named once.
            const std::string name = entry.found > 0 ? site.samples.rows[entry.row].name
                                                     : nameFromEntry(entry.text, row.location);
            if (std::find(row.samples.begin(), row.samples.end(), name) == row.samples.end())
                row.samples.push_back(name);
            if (entry.found > 0) {
                const SampleRow& sample = site.samples.rows[entry.row];
                row.directions.push_back({sample.declination, sample.inclination});
            }
        }
        if (listed.empty()) problem = "the record lists no sample";

        MeanResult mean;
        if (problem.empty() && computeMean(marked, mean)) {
            const bool rounds = shownDegrees(degrees(mean.declination)) == shownDegrees(record.declination) &&
                                shownDegrees(degrees(mean.inclination)) == shownDegrees(record.inclination) &&
                                shownDegrees(degrees(mean.alpha95)) == shownDegrees(record.alpha95);
            if (rounds) {
                computePole(site.header, mean);
                row.recomputed = true;
                row.declination = degrees(mean.declination);
                row.inclination = degrees(mean.inclination);
                row.alpha95 = degrees(mean.alpha95);
                row.k = static_cast<double>(mean.k);
                row.r = mean.r;
                row.n = mean.n;
                row.poleLatitude = degrees(mean.poleLatitude);
                row.poleLongitude = degrees(mean.poleLongitude);
                const PoleOval oval = poleOval(row.inclination, row.alpha95);
                row.dp = oval.dp;
                row.dm = oval.dm;
            } else {
                problem = "the listed samples give " + shownTriple(degrees(mean.declination), degrees(mean.inclination),
                                                                   degrees(mean.alpha95)) +
                          ", the record " + shownTriple(record.declination, record.inclination, record.alpha95);
            }
        }
        if (!row.recomputed) {
            warnings.push_back(where + problem + "; the row carries the record's declination, inclination and alpha-95");
            row.declination = record.declination;
            row.inclination = record.inclination;
            row.alpha95 = record.alpha95;
            row.n = static_cast<double>(listed.size());
            fillPole(row, site.header);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

TableFormat tableFormatFor(std::string_view fileName) {
    if (fileName.size() >= 4 && upperCase(fileName.substr(fileName.size() - 4)) == ".CSV") return TableFormat::Csv;
    return TableFormat::Magic;
}

std::string siteMeansTable(const std::vector<SiteMeanRow>& rows, TableFormat format, std::string_view software) {
    static constexpr const char* kColumns[] = {
        "site",    "location", "samples",     "result_type", "method_codes",  "citations", "software_packages",
        "lat",     "lon",      "dir_dec",     "dir_inc",     "dir_alpha95",   "dir_k",     "dir_r",
        "dir_n_samples",       "vgp_lat",     "vgp_lon",     "vgp_dp",        "vgp_dm"};
    const char separator = format == TableFormat::Csv ? ',' : '\t';
    const auto cell = [format](std::string_view text) {
        return format == TableFormat::Csv ? csvField(text) : magicField(text);
    };
    std::string table;
    if (format == TableFormat::Magic) table += "tab delimited\tsites\r\n";
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        if (c > 0) table += separator;
        table += kColumns[c];
    }
    table += "\r\n";
    for (const SiteMeanRow& row : rows) {
        std::string samples;
        for (const std::string& name : row.samples) {
            if (!samples.empty()) samples += ':';
            samples += name;
        }
        const std::string cells[] = {
            row.site,
            row.location,
            samples,
            "i",
            "DE-FM:DE-DI",
            "This study",
            std::string(software),
            fullPrecision(row.latitude),
            fullPrecision(row.longitude),
            fullPrecision(row.declination),
            fullPrecision(row.inclination),
            fullPrecision(row.alpha95),
            row.k ? fullPrecision(static_cast<float>(*row.k)) : std::string(),
            row.r ? fullPrecision(*row.r) : std::string(),
            fullPrecision(row.n),
            fullPrecision(row.poleLatitude),
            fullPrecision(row.poleLongitude),
            fullPrecision(row.dp),
            fullPrecision(row.dm),
        };
        for (std::size_t c = 0; c < std::size(cells); ++c) {
            if (c > 0) table += separator;
            table += cell(cells[c]);
        }
        table += "\r\n";
    }
    return table;
}

std::size_t exportSiteMeans(FileSystem& files, const std::string& tableFile, const std::string& dataFile,
                            std::string_view software, std::vector<std::string>& warnings,
                            const OutputRule& rule) {
    OutputRule guarded = rule;
    guarded.dataFiles.push_back(dataFile);
    checkOutputFile(files, tableFile, OutputKind::Table, guarded);
    const MeanSources sources = readMeanSources(files, dataFile);
    if (sources.means.empty()) throw RunFailure(dataFile + ": no \"MED\" record (no mean has been kept in it)");
    const std::vector<SiteMeanRow> rows = siteMeanRows(sources, dataFile, warnings);
    if (rows.empty()) throw RunFailure(dataFile + ": no \"MED\" record gives a row");
    writeOutputFile(files, tableFile, OutputKind::Table, siteMeansTable(rows, tableFormatFor(tableFile), software),
                    guarded);
    return rows.size();
}

}  // namespace vx
