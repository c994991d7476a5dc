// Site means as tables: the "MED" records of a data file, their statistics recomputed
// from the samples they list, written as CSV or as a MagIC 3.0 "sites" table; and the
// collection's mean and pole from one mean per site, as a MagIC "locations" table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "datafile/site_loader.h"
#include "frame/file_system.h"
#include "frame/output_rule.h"
#include "frame/text_encoding.h"
#include "stats/collection_mean.h"

namespace vx {

/// One "MED" record as the data file holds it.
struct MeanRecord {
    std::uint64_t line = 0;      // physical line of the record, from 1
    std::size_t site = 0;        // SiteIndex position (from 1) of the site it follows; 0: none
    double declination = 0;      // degrees, as written
    double inclination = 0;
    double alpha95 = 0;
    std::string sampleList;      // entries "name less two characters" + "(first-last)", by ","
    bool complete = false;       // all four fields were there
    bool numbers = false;        // the first three are numbers
};

/// A site of the collection as loaded for the means that follow it.
struct LoadedSite {
    SiteHeader header;
    SampleTable samples;  // in the order of the analysis screen, step-range labels filled
};

/// What the tables and figures need from a data file.
struct MeanSources {
    SiteIndex index;
    std::vector<MeanRecord> means;
    std::vector<LoadedSite> sites;  // sites[s - 1] for index position s; loaded only when
                                    // a mean follows it (otherwise empty)
};

/// Reads the data file: its site index, its "MED" records in file order, and the
/// sites those records follow. The only reading of the data file for the tables and
/// figures. Throws RunFailure naming the file when it cannot be read.
MeanSources readMeanSources(FileSystem& files, const std::string& dataFile);

/// A listed direction of a mean, as the site holds it.
struct ListedDirection {
    double declination = 0;  // degrees
    float inclination = 0;
};

/// One row of the site-means table (angles in degrees).
struct SiteMeanRow {
    std::uint64_t line = 0;  // the "MED" record's line
    std::size_t sitePosition = 0;  // SiteIndex position (from 1) of its site
    double siteKey = 0;
    std::string site;        // the site key's plain form, without blanks
    std::string location;    // the collection code (UTF-8)
    std::vector<std::string> specimens;  // the listed names (UTF-8), each once
    std::vector<std::string> samples;    // their sample parts (text before the "-"), each once
    double latitude = 0, longitude = 0;  // longitude 0 to 360
    double declination = 0, inclination = 0;
    bool singleInclination = false;  // the inclination is a single-precision value (one direction)
    std::optional<double> alpha95;   // empty for one direction
    std::optional<double> k, r;      // only when recomputed; k empty for one direction and for
                                     // directions that coincide (k infinite)
    double n = 0;            // directions that entered the mean (a sample may give several)
    double poleLatitude = 0, poleLongitude = 0;
    std::optional<double> dp, dm;    // empty with alpha95
    bool recomputed = false;  // the values are the recomputed ones in full precision
    std::vector<ListedDirection> directions;  // the listed samples found at the site
    std::string resultQuality;  // "g" entered the collection mean, "b" left out by a
                                // criterion, empty when not judged
};

/// "n" (normal) or "r" (reversed) from the sign of the row's VGP latitude.
std::string polarityOf(const SiteMeanRow& row);

/// The rows of every "MED" record that follows a site, in file order. A record whose
/// samples are not all found once at its site, or whose recomputed mean does not round
/// to its own values, gives a row with its own values; each such record and each
/// record left out (no "SIT" before it, short of fields, a declination, inclination or
/// alpha-95 that is not a number, an empty sample list) adds a warning naming the data
/// file and the line. Texts that are not UTF-8 are read in encoding.
std::vector<SiteMeanRow> siteMeanRows(const MeanSources& sources, const std::string& dataFile,
                                      TextEncoding encoding, std::vector<std::string>& warnings);

/// The criteria a site mean must meet to enter the collection mean (none when empty).
struct SiteCriteria {
    std::optional<double> minN;        // --min-n: at least this many directions
    std::optional<double> maxAlpha95;  // --max-alpha95: alpha-95 at most this (degrees)
    std::optional<double> minK;        // --min-k: k at least this
};

/// What the export and the figures are asked for besides the data file.
struct ResultOptions {
    TextEncoding encoding = TextEncoding::Cp850;  // texts that are not UTF-8
    double tiltCorrection = 0;  // dir_tilt_correction: 0 geographic, 100 tilt-corrected
    SiteCriteria criteria;
};

/// The collection's result: one site mean per site, the first row under its "SIT"
/// record (each finish writes its means there, above those of earlier finishes), and
/// the mean of those that meet the criteria.
struct CollectionResult {
    std::vector<SiteMeanRow> sites;  // in site order; resultQuality "g" or "b"
    CollectionMean mean;             // of the sites with resultQuality "g"
    std::vector<std::string> entered;  // their site texts
};

/// The collection result of the rows. A site with more than one differing row, and each
/// site the criteria leave out, adds a note (for standard error).
CollectionResult collectionResult(const std::vector<SiteMeanRow>& rows, const SiteCriteria& criteria,
                                  std::vector<std::string>& notes);

/// The half-axes of the pole's oval of confidence (degrees) for a mean inclination and
/// alpha-95 (degrees): dp = a (1 + 3 cos^2 p) / 2, dm = a sin p / cos I, p the
/// palaeocolatitude (tan I = 2 cot p).
struct PoleOval {
    double dp = 0;
    double dm = 0;
};
PoleOval poleOval(double inclination, double alpha95);

enum class TableFormat { Csv, Magic };

/// The table format a file name asks for: CSV for a name ending in ".csv" (any case),
/// else MagIC.
TableFormat tableFormatFor(std::string_view fileName);

/// The whole table text: header (and the MagIC first line) and one line per row, each
/// ended by CR LF. software is the "software_packages" value. The CSV form has one
/// column more, "n", the directions in the mean (the MagIC form gives them in
/// "description").
std::string siteMeansTable(const std::vector<SiteMeanRow>& rows, TableFormat format,
                           std::string_view software, double tiltCorrection);

/// The MagIC "locations" table of the collection result: one row, the mean direction of
/// the entered sites (reversed ones brought to normal polarity) and the pole.
std::string locationsTable(const CollectionResult& result, TableFormat format, std::string_view software,
                           double tiltCorrection);

/// The rows of the data file's "MED" records. Throws RunFailure when the data file
/// cannot be read, holds no "MED" record, or none gives a row.
std::vector<SiteMeanRow> readSiteMeanRows(FileSystem& files, const std::string& dataFile, TextEncoding encoding,
                                          std::vector<std::string>& warnings);

/// The rows of a data file (texts that are not UTF-8 read in encoding), read when first
/// asked for and kept: the tables and the figures of one run read the data file once.
class SiteMeanSource {
public:
    SiteMeanSource(FileSystem& files, std::string dataFile, TextEncoding encoding)
        : files_(files), dataFile_(std::move(dataFile)), encoding_(encoding) {}
    const std::string& dataFile() const { return dataFile_; }
    /// The rows as readSiteMeanRows gives them; the warnings of their reading join
    /// warnings at every asking. Throws RunFailure as readSiteMeanRows does.
    const std::vector<SiteMeanRow>& rows(std::vector<std::string>& warnings);

private:
    FileSystem& files_;
    std::string dataFile_;
    TextEncoding encoding_;
    std::optional<std::vector<SiteMeanRow>> rows_;
    std::vector<std::string> warnings_;  // of the reading
};

/// --export: the table of the source's means written as tableFile under the output
/// rule (the data file added to those it protects), checked before the data file is
/// read. Returns the number of rows. Throws RunFailure when the data file cannot be
/// read, holds no "MED" record, or the table may not or cannot be written.
std::size_t exportSiteMeans(FileSystem& files, const std::string& tableFile, SiteMeanSource& source,
                            std::string_view software, const ResultOptions& options,
                            std::vector<std::string>& warnings, const OutputRule& rule = {});

/// True when --export names a folder: an existing directory, or a name ending in "/".
bool namesExportFolder(FileSystem& files, const std::string& path);

/// The files --export writes into a folder.
inline constexpr const char* kContributionFiles[] = {"sites.txt", "locations.txt", "sites.csv", "locations.csv"};

/// --export DIR: the MagIC contribution of the collection (sites and locations, each
/// as MagIC and CSV) written into folder (made when missing) under the output rule,
/// every file checked before the first is written. Returns the collection result
/// written. Notes (differing records, sites left out) join warnings.
CollectionResult exportContribution(FileSystem& files, const std::string& folder, SiteMeanSource& source,
                                    std::string_view software, const ResultOptions& options,
                                    std::vector<std::string>& warnings, const OutputRule& rule = {});

}  // namespace vx
