// Site-means tables. The data file is read in one place (readMeanSources); the rows
// are recomputed with the screens' own Fisher mean and pole, so a table holds exactly
// what M showed, in full precision. The collection's mean and pole come from one row
// per site (collectionResult).
//
// Notation: D, I declination and inclination, a alpha-95, p the palaeocolatitude
// (tan I = 2 cot p), all in degrees at the interface.
#include "results/export_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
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

/// dp and dm of the row's alpha-95; none without one.
void fillOval(SiteMeanRow& row) {
    row.dp.reset();
    row.dm.reset();
    if (!row.alpha95) return;
    const PoleOval oval = poleOval(row.inclination, *row.alpha95);
    row.dp = oval.dp;
    row.dm = oval.dm;
}

/// The pole and its oval of the row's direction at the row's site.
void fillPole(SiteMeanRow& row, const SiteHeader& header) {
    MeanResult mean;
    mean.declination = row.declination * kDegToRad;
    mean.inclination = row.inclination * kDegToRad;
    computePole(header, mean);
    row.poleLatitude = degrees(mean.poleLatitude);
    row.poleLongitude = degrees(mean.poleLongitude);
    fillOval(row);
}

/// True when the whole of a number field's text is a number as the field reader reads
/// one (not merely begins with one, as "9.3x"): blanks aside, a sign, digits with at
/// most one point (one digit at least) and an E or D exponent, or &H / &O digits.
bool isNumberText(std::string_view field) {
    std::string t;
    for (const char c : field)
        if (c != ' ' && c != '\t') t += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'O')) {
        for (i = 2; i < t.size(); ++i)
            if (!(t[1] == 'H' ? digit(t[i]) || (t[i] >= 'A' && t[i] <= 'F') : t[i] >= '0' && t[i] <= '7')) return false;
        return true;
    }
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool digits = false;
    while (i < t.size() && digit(t[i])) ++i, digits = true;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && digit(t[i])) ++i, digits = true;
    }
    if (!digits) return false;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'D')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i == t.size() || !digit(t[i])) return false;
        while (i < t.size() && digit(t[i])) ++i;
    }
    return i == t.size();
}

/// The sample part of a specimen name (collection code + block + "-" + "AMO" name): the
/// text before the "-" that follows the code and the block's number text.
std::string samplePart(const std::string& name, std::size_t codeLength) {
    std::size_t i = std::min(codeLength, name.size());
    if (i < name.size() && name[i] == '-') ++i;  // a negative block number
    std::size_t dash = name.find('-', i);
    // The block's number text in the exponent form ("1E-07") holds a "-" of its own.
    while (dash != std::string::npos && dash > i && (name[dash - 1] == 'E' || name[dash - 1] == 'D') &&
           dash + 1 < name.size() && name[dash + 1] >= '0' && name[dash + 1] <= '9')
        dash = name.find('-', dash + 1);
    return dash == std::string::npos ? name : name.substr(0, dash);
}

/// A name appended to a list unless the list holds it already.
void addOnce(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

/// Colon-separated, as MagIC lists are.
std::string colonList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ':';
        list += name;
    }
    return list;
}

std::string optionalText(const std::optional<double>& value) {
    return value ? shortestText(*value) : std::string();
}

/// A latitude or longitude from degrees, minutes and seconds: to 1e-9 degree, below
/// which its last digits are the noise of the division.
std::string coordinateText(double degrees) { return roundedText(degrees, 9); }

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

/// The bytes of the data file, read straight into memory of the file's size (a text
/// grown block by block would take and fill twice as much).
std::string heldDataFile(FileSystem& files, const std::string& path) {
    const std::unique_ptr<InputFile> in = files.openRead(path);
    std::string bytes(static_cast<std::size_t>(files.fileSize(path)), '\0');
    std::size_t held = 0;
    for (;;) {
        if (held == bytes.size()) bytes.resize(held + (1 << 16));  // the file grew meanwhile
        const std::size_t n = in->read(bytes.data() + held, bytes.size() - held);
        if (n == 0) break;
        held += n;
    }
    bytes.resize(held);
    return bytes;
}

}  // namespace

MeanSources readMeanSources(FileSystem& files, const std::string& dataFile) {
    // The fields of a "MED" line after its keyword (D, I, alpha-95, the quoted list),
    // read from that line alone, so that a record short of fields cannot run into the
    // next line.
    const auto readMeanFields = [](std::string restOfLine, MeanRecord& record) {
        TextReader fields = textReaderOver(std::move(restOfLine));
        record.numbers = true;
        for (double* number : {&record.declination, &record.inclination, &record.alpha95}) {
            if (fields.atEndOfFile()) return;
            const std::string text = fields.readNumberFieldText();
            // A text that is no number would read as 0 and give a row of zeros.
            if (!isNumberText(text)) record.numbers = false;
            *number = numericValue(text, Precision::Double);
        }
        if (fields.atEndOfFile()) return;
        record.sampleList = fields.readTextField();
        record.complete = true;
    };
    MeanSources sources;
    try {
        // The data file is read once: the scan (which notes the "MED" records as it
        // tells the lines apart) and the loading of the sites read its bytes in memory.
        const std::string bytes = heldDataFile(files, dataFile);
        std::vector<MeanLine> lines;
        {
            TextReader in = textReaderOverHeld(bytes);
            SiteHeader header;
            scanSites(in, sources.index, header, lines);
        }
        for (MeanLine& line : lines) {
            MeanRecord& record = sources.means.emplace_back();
            record.line = line.line;
            record.site = line.site;
            if (line.hasRest) readMeanFields(std::move(line.rest), record);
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
            loadSite(bytes, sources.index, s, site.header, site.samples, names);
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

std::string polarityOf(const SiteMeanRow& row) { return row.poleLatitude < 0 ? "r" : "n"; }

std::vector<SiteMeanRow> siteMeanRows(const MeanSources& sources, const std::string& dataFile,
                                      TextEncoding encoding, std::vector<std::string>& warnings) {
    std::vector<SiteMeanRow> rows;
    const std::size_t codeLength = sources.index.collectionCode.size();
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
        if (!record.numbers) {
            warnings.push_back(where + "\"MED\" record whose declination, inclination and alpha-95 are not all "
                                       "numbers, left out");
            continue;
        }
        if (record.sampleList.empty()) {
            warnings.push_back(where + "\"MED\" record with an empty sample list, left out");
            continue;
        }
        const LoadedSite& site = sources.sites[record.site - 1];
        SiteMeanRow row;
        row.line = record.line;
        row.sitePosition = record.site;
        row.siteKey = sources.index.entries[record.site - 1].siteKey;
        row.site = siteKeyText(row.siteKey);
        row.location = utf8Text(sources.index.collectionCode, encoding);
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
                                                     : nameFromEntry(entry.text, sources.index.collectionCode);
            addOnce(row.specimens, utf8Text(name, encoding));
            addOnce(row.samples, utf8Text(samplePart(name, codeLength), encoding));
            if (entry.found > 0) {
                const SampleRow& sample = site.samples.rows[entry.row];
                row.directions.push_back({sample.declination, sample.inclination});
            }
        }

        MeanResult mean;
        if (problem.empty() && computeMean(marked, mean)) {
            const bool rounds = shownDegrees(degrees(mean.declination)) == shownDegrees(record.declination) &&
                                shownDegrees(degrees(mean.inclination)) == shownDegrees(record.inclination) &&
                                shownDegrees(degrees(mean.alpha95)) == shownDegrees(record.alpha95);
            if (rounds) {
                computePole(site.header, mean);
                row.recomputed = true;
                row.n = mean.n;
                row.r = mean.r;
                row.declination = degrees(mean.declination);
                row.inclination = degrees(mean.inclination);
                row.poleLatitude = degrees(mean.poleLatitude);
                row.poleLongitude = degrees(mean.poleLongitude);
                const bool coincide =
                    mean.k >= kCoincidentK ||
                    std::all_of(row.directions.begin(), row.directions.end(), [&](const ListedDirection& d) {
                        return d.declination == row.directions.front().declination &&
                               d.inclination == row.directions.front().inclination;
                    });
                if (mean.n == 1 || coincide) {
                    // One direction, or several that coincide, is its own mean: written
                    // as the site holds it, the inclination a single-precision value.
                    // One has no cone and no k (the screen's MAD and 100000 stand in for
                    // them there); coinciding ones a cone of 0 and an infinite k.
                    row.declination = row.directions.front().declination;
                    row.inclination = row.directions.front().inclination;
                    row.singleInclination = true;
                    if (mean.n == 1) row.r.reset();
                    else row.alpha95 = 0;
                    fillPole(row, site.header);
                } else {
                    row.alpha95 = degrees(mean.alpha95);
                    row.k = static_cast<double>(mean.k);
                }
                fillOval(row);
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
            row.n = static_cast<double>(listed.size());
            if (row.n > 1) row.alpha95 = record.alpha95;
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

namespace {

/// A table text: the MagIC first line ("tab delimited<TAB>name") in that form, the
/// column names, and one line per row, each ended by CR LF.
std::string tableText(std::string_view name, const std::vector<std::string>& columns,
                      const std::vector<std::vector<std::string>>& rows, TableFormat format) {
    const char separator = format == TableFormat::Csv ? ',' : '\t';
    const auto cell = [format](std::string_view text) {
        return format == TableFormat::Csv ? csvField(text) : magicField(text);
    };
    std::string table;
    if (format == TableFormat::Magic) table += "tab delimited\t" + std::string(name) + "\r\n";
    const auto line = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) table += separator;
            table += cell(cells[c]);
        }
        table += "\r\n";
    };
    line(columns);
    for (const std::vector<std::string>& row : rows) line(row);
    return table;
}

std::string countText(double n) { return shortestText(n); }

}  // namespace

std::string siteMeansTable(const std::vector<SiteMeanRow>& rows, TableFormat format, std::string_view software,
                           double tiltCorrection) {
    const bool csv = format == TableFormat::Csv;
    std::vector<std::string> columns = {
        "site",        "location",     "samples",     "specimens",       "result_type",  "result_quality",
        "method_codes", "citations",   "geologic_classes", "geologic_types", "lithologies", "lat",
        "lon",         "age",          "age_low",     "age_high",        "age_unit",     "dir_tilt_correction",
        "dir_dec",     "dir_inc",      "dir_alpha95", "dir_k",           "dir_r",        "dir_n_samples",
        "dir_n_specimens"};
    if (csv) columns.push_back("n");
    for (const char* name : {"dir_polarity", "vgp_lat", "vgp_lon", "vgp_dp", "vgp_dm", "description",
                             "software_packages"})
        columns.push_back(name);
    std::vector<std::vector<std::string>> cells;
    for (const SiteMeanRow& row : rows) {
        std::string description = "N = " + countText(row.n) + (row.n == 1 ? " direction" : " directions") +
                                  " in the mean";
        if (!row.recomputed)
            description += "; the values are the record's own (its samples do not give them back)";
        std::vector<std::string> line = {
            row.site,
            row.location,
            colonList(row.samples),
            colonList(row.specimens),
            "i",
            row.resultQuality,
            "DE-FM:DE-DI",
            "This study",
            "", "", "",  // geologic classes, types and lithologies: not in the data file
            coordinateText(row.latitude),
            coordinateText(row.longitude),
            "", "", "", "",  // age, its bounds and unit: not in the data file
            shortestText(tiltCorrection),
            shortestText(row.declination),
            row.singleInclination ? shortestText(static_cast<float>(row.inclination)) : shortestText(row.inclination),
            optionalText(row.alpha95),
            row.k ? shortestText(static_cast<float>(*row.k)) : std::string(),
            optionalText(row.r),
            countText(static_cast<double>(row.samples.size())),
            countText(static_cast<double>(row.specimens.size())),
        };
        if (csv) line.push_back(countText(row.n));
        for (const std::string& text :
             {polarityOf(row), shortestText(row.poleLatitude), shortestText(row.poleLongitude), optionalText(row.dp),
              optionalText(row.dm), description, std::string(software)})
            line.push_back(text);
        cells.push_back(std::move(line));
    }
    return tableText("sites", columns, cells, format);
}

CollectionResult collectionResult(const std::vector<SiteMeanRow>& rows, const SiteCriteria& criteria,
                                  std::vector<std::string>& notes) {
    CollectionResult result;
    // The first row of each site, in the sites' order.
    std::map<std::size_t, std::size_t> firstRow;
    for (std::size_t i = 0; i < rows.size(); ++i) firstRow.try_emplace(rows[i].sitePosition, i);
    std::vector<SiteResult> entered;
    for (const auto& [position, index] : firstRow) {
        SiteMeanRow site = rows[index];
        std::size_t differing = 0;
        for (const SiteMeanRow& other : rows)
            if (other.sitePosition == position && &other != &rows[index] &&
                (other.declination != site.declination || other.inclination != site.inclination ||
                 other.alpha95 != site.alpha95 || other.specimens != site.specimens || other.n != site.n))
                ++differing;
        if (differing > 0)
            notes.push_back("site " + site.site + " has " + countText(static_cast<double>(differing + 1)) +
                            " differing \"MED\" records; the first, line " + countText(static_cast<double>(site.line)) +
                            ", enters the collection mean");
        std::string reason;
        const auto below = [](const std::optional<double>& value, double least) { return !value || *value < least; };
        if (criteria.minN && site.n < *criteria.minN)
            reason = "N = " + countText(site.n) + " is below --min-n " + shortestText(*criteria.minN);
        else if (criteria.maxAlpha95 && (!site.alpha95 || *site.alpha95 > *criteria.maxAlpha95))
            reason = (site.alpha95 ? "alpha-95 " + roundedText(*site.alpha95, 1) + " is above" : std::string("no alpha-95 for")) +
                     " --max-alpha95 " + shortestText(*criteria.maxAlpha95);
        else if (criteria.minK && below(site.k, *criteria.minK))
            reason = (site.k ? "k " + roundedText(*site.k, 1) + " is below" : std::string("no k for")) + " --min-k " +
                     shortestText(*criteria.minK);
        if (reason.empty()) {
            site.resultQuality = "g";
            result.entered.push_back(site.site);
            entered.push_back({{site.declination, site.inclination}, site.poleLatitude, site.poleLongitude});
        } else {
            site.resultQuality = "b";
            notes.push_back("site " + site.site + " is left out of the collection mean: " + reason);
        }
        result.sites.push_back(std::move(site));
    }
    result.mean = collectionMean(entered);
    return result;
}

namespace {

/// The western and eastern bounds of the longitudes (0 to 360): the smallest arc that
/// holds them all, which may run across 0 (west above east).
std::pair<double, double> longitudeBounds(std::vector<double> longitudes) {
    std::sort(longitudes.begin(), longitudes.end());
    std::size_t widest = longitudes.size() - 1;  // the gap after the last, across 360
    double widestGap = longitudes.front() + 360 - longitudes.back();
    for (std::size_t i = 0; i + 1 < longitudes.size(); ++i) {
        if (longitudes[i + 1] - longitudes[i] > widestGap) {
            widestGap = longitudes[i + 1] - longitudes[i];
            widest = i;
        }
    }
    const std::size_t west = (widest + 1) % longitudes.size();
    return {longitudes[west], longitudes[widest]};
}

}  // namespace

std::string locationsTable(const CollectionResult& result, TableFormat format, std::string_view software,
                           double tiltCorrection) {
    const std::vector<std::string> columns = {
        "location",     "location_type", "sites",           "result_type",  "method_codes", "citations",
        "geologic_classes", "lithologies", "lat_s",         "lat_n",        "lon_w",        "lon_e",
        "age",          "age_low",       "age_high",        "age_unit",     "dir_tilt_correction",
        "dir_dec",      "dir_inc",       "dir_alpha95",     "dir_k",        "dir_r",        "dir_n_sites",
        "dir_polarity", "pole_lat",      "pole_lon",        "pole_alpha95", "pole_k",       "pole_r",
        "pole_n_sites", "pole_reversed_perc", "description", "software_packages"};
    std::vector<double> latitudes, longitudes;
    for (const SiteMeanRow& site : result.sites) {
        latitudes.push_back(site.latitude);
        longitudes.push_back(site.longitude);
    }
    const CollectionMean& mean = result.mean;
    const bool any = mean.direction.n > 0;
    const auto [west, east] = longitudes.empty() ? std::pair{0.0, 0.0} : longitudeBounds(longitudes);
    const std::string n = countText(mean.direction.n);
    std::string description = "Fisher mean of " + n + " site " + (mean.direction.n == 1 ? "mean" : "means");
    if (mean.reversed > 0)
        description += "; " + countText(static_cast<double>(mean.reversed)) +
                       " reversed brought to normal polarity and their VGPs taken to the antipodes";
    description += "; pole: Fisher mean of the site VGPs";
    const std::vector<std::string> row = {
        result.sites.empty() ? std::string() : result.sites.front().location,
        "Region",
        colonList(result.entered),
        "a",
        "DE-FM:DE-VGP",
        "This study",
        "", "",  // geologic classes and lithologies: not in the data file
        latitudes.empty() ? "" : coordinateText(*std::min_element(latitudes.begin(), latitudes.end())),
        latitudes.empty() ? "" : coordinateText(*std::max_element(latitudes.begin(), latitudes.end())),
        longitudes.empty() ? "" : coordinateText(west),
        longitudes.empty() ? "" : coordinateText(east),
        "", "", "", "",  // age, its bounds and unit: not in the data file
        shortestText(tiltCorrection),
        any ? shortestText(mean.direction.declination) : "",
        any ? shortestText(mean.direction.inclination) : "",
        optionalText(mean.direction.alpha95),
        optionalText(mean.direction.k),
        any ? shortestText(mean.direction.r) : "",
        n,
        any ? "n" : "",
        any ? shortestText(mean.pole.inclination) : "",
        any ? shortestText(mean.pole.declination) : "",
        optionalText(mean.pole.alpha95),
        optionalText(mean.pole.k),
        any ? shortestText(mean.pole.r) : "",
        countText(mean.pole.n),
        any ? shortestText(100 * static_cast<double>(mean.reversed) / mean.direction.n) : "",
        description,
        std::string(software)};
    return tableText("locations", columns, {row}, format);
}

std::vector<SiteMeanRow> readSiteMeanRows(FileSystem& files, const std::string& dataFile, TextEncoding encoding,
                                          std::vector<std::string>& warnings) {
    const MeanSources sources = readMeanSources(files, dataFile);
    if (sources.means.empty()) throw RunFailure(dataFile + ": no \"MED\" record (no mean has been kept in it)");
    std::vector<SiteMeanRow> rows = siteMeanRows(sources, dataFile, encoding, warnings);
    if (rows.empty()) throw RunFailure(dataFile + ": no \"MED\" record gives a row");
    return rows;
}

const std::vector<SiteMeanRow>& SiteMeanSource::rows(std::vector<std::string>& warnings) {
    if (!rows_) rows_ = readSiteMeanRows(files_, dataFile_, encoding_, warnings_);
    warnings.insert(warnings.end(), warnings_.begin(), warnings_.end());
    return *rows_;
}

std::size_t exportSiteMeans(FileSystem& files, const std::string& tableFile, SiteMeanSource& source,
                            std::string_view software, const ResultOptions& options,
                            std::vector<std::string>& warnings, const OutputRule& rule) {
    OutputRule guarded = rule;
    guarded.dataFiles.push_back(source.dataFile());
    checkOutputFile(files, tableFile, OutputKind::Table, guarded);
    const std::vector<SiteMeanRow>& rows = source.rows(warnings);
    writeOutputFile(files, tableFile, OutputKind::Table,
                    siteMeansTable(rows, tableFormatFor(tableFile), software, options.tiltCorrection), guarded);
    return rows.size();
}

bool namesExportFolder(FileSystem& files, const std::string& path) {
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) return true;
    return files.examine(path).kind == FileKind::Directory;
}

CollectionResult exportContribution(FileSystem& files, const std::string& folder, SiteMeanSource& source,
                                    std::string_view software, const ResultOptions& options,
                                    std::vector<std::string>& warnings, const OutputRule& rule) {
    OutputRule guarded = rule;
    guarded.dataFiles.push_back(source.dataFile());
    std::string directory = folder;
    while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
    // Every file is checked before the data file is read and before the first is
    // written: a refusal changes nothing.
    if (checkOutputFolder(files, directory, OutputKind::Table, guarded))
        for (const char* name : kContributionFiles)
            checkOutputFile(files, directory + "/" + name, OutputKind::Table, guarded);
    CollectionResult result = collectionResult(source.rows(warnings), options.criteria, warnings);
    makeOutputFolder(files, directory, OutputKind::Table, guarded);
    for (const char* name : kContributionFiles) {
        const TableFormat format = tableFormatFor(name);
        const bool sites = std::string_view(name).starts_with("sites");
        writeOutputFile(files, directory + "/" + name, OutputKind::Table,
                        sites ? siteMeansTable(result.sites, format, software, options.tiltCorrection)
                              : locationsTable(result, format, software, options.tiltCorrection),
                        guarded);
    }
    return result;
}

}  // namespace vx
