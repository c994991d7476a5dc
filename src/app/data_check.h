// The check of a data file: what the readers take silently (fields that are no number,
// records short of fields, sites the finish cannot tell apart), found before the work
// rests on it, with notes on what the finish will change.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "frame/file_system.h"

namespace vx {

/// One finding of the check: a fault (the data read is not what the file means) or a
/// note (what the readers or the finish do that the user may want to know).
struct CheckFinding {
    bool fault = false;
    std::uint64_t line = 0;  // the physical line, from 1; 0 for the file as a whole
    std::string text;
};

/// Reads the whole data file as the scan, the loading of every site and the finish
/// read it, and lists its findings in line order (faults and notes mixed). Throws
/// RunFailure when the file cannot be read.
std::vector<CheckFinding> checkData(FileSystem& files, const std::string& dataFile);

/// "FILE:LINE: fault: text" (or "note:"; no line for the file as a whole).
std::string findingLine(const std::string& dataFile, const CheckFinding& finding);

/// --check: every finding on out, one line each, then a count. Returns 0 when there
/// is no fault, 1 when there is one.
int runDataCheck(FileSystem& files, const std::string& dataFile, std::ostream& out);

/// The name of field `field` (from 1) of a record of this kind ("latitude minutes").
std::string fieldName(std::string_view kind, std::uint64_t field);

/// The one line a run prints at start-up about the faults its scan met anyway (number
/// fields of "COL" and "SIT" records read as 0, site keys on several sites), pointing
/// to --check; "" when it met none.
std::string scanFaultSummary(const std::string& dataFile, const SiteIndex& index, const FieldNotes& scanNotes);

/// The lines about the number fields of a shown site's records read as 0.
std::vector<std::string> zeroFieldLines(const std::string& dataFile, const FieldNotes& notes);

}  // namespace vx
