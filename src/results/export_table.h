// Site means as tables: the "MED" records of a data file, their statistics recomputed
// from the samples they list, written as CSV or as a MagIC 3.0 "sites" table.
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
    double siteKey = 0;
    std::string site;        // the site key's plain form, without blanks
    std::string location;    // the collection code
    std::vector<std::string> samples;  // the listed sample names, each once
    double latitude = 0, longitude = 0;  // longitude 0 to 360
    double declination = 0, inclination = 0, alpha95 = 0;
    std::optional<double> k, r;  // only when recomputed
    double n = 0;            // directions that entered the mean (a sample may give several)
    double poleLatitude = 0, poleLongitude = 0, dp = 0, dm = 0;
    bool recomputed = false;  // the values are the recomputed ones in full precision
    std::vector<ListedDirection> directions;  // the listed samples found at the site
};

/// The rows of every "MED" record that follows a site, in file order. A record whose
/// samples are not all found once at its site, or whose recomputed mean does not round
/// to its own values, gives a row with its own values; each such record and each
/// record left out adds a warning naming the data file and the line.
std::vector<SiteMeanRow> siteMeanRows(const MeanSources& sources, const std::string& dataFile,
                                      std::vector<std::string>& warnings);

/// The half-axes of the pole's oval of confidence (degrees) for a mean inclination and
/// alpha-95 (degrees): dp = a (1 + 3 cos^2 p) / 2, dm = a sin p / cos I, p the
/// palaeocolatitude (tan I = 2 cot p).
struct PoleOval {
    double dp = 0;
    double dm = 0;
};
PoleOval poleOval(double inclination, double alpha95);

/// The shortest decimal text that reads back as the same double (or single).
std::string fullPrecision(double value);
std::string fullPrecision(float value);

enum class TableFormat { Csv, Magic };

/// The table format a file name asks for: CSV for a name ending in ".csv" (any case),
/// else MagIC.
TableFormat tableFormatFor(std::string_view fileName);

/// The whole table text: header (and the MagIC first line) and one line per row, each
/// ended by CR LF. software is the "software_packages" value.
std::string siteMeansTable(const std::vector<SiteMeanRow>& rows, TableFormat format,
                           std::string_view software);

/// --export: the table of the data file's means written as tableFile under the output
/// rule (the data file added to those it protects), checked before the data file is
/// read. Returns the number of rows. Throws RunFailure when the data file cannot be
/// read, holds no "MED" record, or the table may not or cannot be written.
std::size_t exportSiteMeans(FileSystem& files, const std::string& tableFile, const std::string& dataFile,
                            std::string_view software, std::vector<std::string>& warnings,
                            const OutputRule& rule = {});

}  // namespace vx
