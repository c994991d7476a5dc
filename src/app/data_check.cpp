/*
 * Checks a data file in several readings and gathers what it meets as faults and notes tied to
 * line numbers. checkData scans the sites into an index, looks for repeated keys in it, loads the
 * sites one by one to collect their sample entries, then walks the file with LineCheck. The order
 * matters: loading needs the index, and the walk needs the index and the entries to judge the MED
 * records. Findings come out sorted by line, and runDataCheck turns the fault count into the exit
 * status. scanFaultSummary and zeroFieldLines word notes taken by other readings under the same
 * fault rule.
 */
#include "app/data_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

#include "datafile/records.h"
#include "datafile/site_loader.h"
#include "frame/failure.h"
#include "frame/number_text.h"
#include "results/saved_means.h"

namespace vx {

namespace {

std::string lineNumber(std::uint64_t line) { return numberText(static_cast<double>(line)); }

/// A whole count in its digits.
std::string countText(std::size_t n) { return numberText(static_cast<double>(n)); }

/// A value in full (up to 16 significant digits), without the leading blank.
std::string fullNumber(double x) {
    std::string text = decimalText(x, Precision::Double);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    return text;
}

/// Number fields that the screens, the statistics or the finish use: read as 0 when
/// empty, they change a result. The others are carried over only.
bool usedField(std::string_view kind, std::uint64_t field) {
    // By fieldName's table these are the site key (1) and the degrees, minutes and seconds of both
    // coordinates (5 to 10). Day, month, year and the two site values fall outside, so an empty
    // one gives a note and not a fault.
    if (kind == "SIT") return field == 1 || (field >= 5 && field <= 10);
    if (kind == "DIR") return field <= 3;
    return false;
}

// Findings are appended in the order they are met, which is not line order, because the passes run
// one after another; checkData sorts them at the end.
struct Findings {
    std::vector<CheckFinding> list;
    void fault(std::uint64_t line, std::string text) { list.push_back({true, line, std::move(text)}); }
    void note(std::uint64_t line, std::string text) { list.push_back({false, line, std::move(text)}); }
};

/// "field 6 (latitude minutes) of the SIT record"
std::string fieldPlace(std::string_view kind, std::uint64_t field) {
    return "field " + lineNumber(field) + " (" + fieldName(kind, field) + ") of the " + std::string(kind) +
           " record";
}

// Words the zero fields from index from onward, so a caller can report just those added since it
// last looked. Text that is no number is a fault in any field, while an empty field is a fault
// only where usedField holds. For a SIT record, "ab" as the month (field 3) is a fault, an empty
// month is a note, and empty latitude minutes (field 6) are a fault.
void reportZeroFields(const FieldNotes& notes, std::size_t from, Findings& findings) {
    for (std::size_t i = from; i < notes.zeroFields.size(); ++i) {
        const ZeroField& zero = notes.zeroFields[i];
        const std::string place = fieldPlace(zero.kind, zero.field);
        const bool empty = zero.text.find_first_not_of(" \t\r\n") == std::string::npos;
        if (!empty) {
            findings.fault(zero.line, place + ": \"" + zero.text + "\" is not a number and is read as 0");
        } else if (usedField(zero.kind, zero.field)) {
            findings.fault(zero.line, place + " is empty and is read as 0");
        } else {
            findings.note(zero.line, place + " is empty and is read as 0");
        }
    }
}

/// The number fields of a record as the finish's written form reads back, beside
/// those read: the values it rounds.
using Values = std::vector<double>;

// The order must match kSiteNumberFields entry by entry, since noteRounded pairs the two by index:
// latitudeMinutes is at index 4, and so is field number 6. A value added here needs its field
// number there.
Values siteValues(const SiteHeader& h) {
    return {h.siteKey, h.day, h.month, h.year, h.latitudeMinutes, h.latitudeSeconds, h.longitudeMinutes,
            h.longitudeSeconds, h.siteValueA, h.siteValueB};
}
// Fields 5 and 8, the degrees, are left out, so the comparison does not cover them.
constexpr std::array<std::uint64_t, 10> kSiteNumberFields = {1, 2, 3, 4, 6, 7, 9, 10, 11, 12};

Values blockValues(const BlockRecord& r) {
    return {r.value1, r.value2, r.value3, r.value4, r.value5, r.value6, r.value7};
}
// Field 1 is the block's name, so value1 is field 2 and value7 is field 8.
constexpr std::array<std::uint64_t, 7> kBlockNumberFields = {2, 3, 4, 5, 6, 7, 8};

Values amoValues(const AmoRecord& r) { return {r.value1, r.value2, r.value3, r.value4, r.value5, r.value6}; }
// The gaps are the name (1) and the texts (4, 5 and 8); value3 therefore stands for field 6 and
// value5 for field 9.
constexpr std::array<std::uint64_t, 6> kAmoNumberFields = {2, 3, 6, 7, 9, 10};

/// A reader over one written line, past its keyword.
TextReader writtenLineReader(const std::string& line) {
    // The record readers start after the keyword, which checkLine has already taken from the data
    // file. A written line must be brought to the same point, or the keyword would be read as the
    // first field.
    TextReader in = textReaderOver(line);
    in.readKeyword();
    return in;
}

// Compares values by position and notes those that differ after a round trip through the written
// form. The array's size fixes N at compile time, and the extra bounds keep a shorter value list
// from being read past its end.
template <std::size_t N>
void noteRounded(std::string_view kind, const Values& read, const Values& written,
                 const std::array<std::uint64_t, N>& fields, std::uint64_t line, Findings& findings) {
    for (std::size_t i = 0; i < N && i < read.size() && i < written.size(); ++i)
        if (read[i] != written[i]) {
            // Site value B is single precision: its text is that of a single.
            const bool single = kind == "SIT" && fields[i] == 12;
            const auto text = [single](double x) { return single ? numberText(x) : fullNumber(x); };
            findings.note(line, fieldPlace(kind, fields[i]) + ": " + text(read[i]) + " is written back as " +
                                    text(written[i]) + " by the finish");
        }
}

/// The entries a "MED" sample list holds: items separated by the commas after their
/// step-range labels.
std::vector<std::string> listEntries(const std::string& list) {
    // A comma splits only directly after a closing parenthesis, so commas inside a label stay. In
    // "a(1,2),b(3)" the comma after 1 is passed over, the one after the first ")" ends "a(1,2)",
    // and begin moves on to "b(3)".
    std::vector<std::string> entries;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == ',' && i > 0 && list[i - 1] == ')') {
            entries.push_back(list.substr(begin, i - begin));
            begin = i + 1;
        }
    // The last entry has no comma after it and is added here. A list that is empty or ends in a
    // separating comma adds no empty entry.
    if (begin < list.size()) entries.push_back(list.substr(begin));
    return entries;
}

/// The loading of every site: sites without a direction, records cut short, and the
/// sample entries of each site for the "MED" records.
std::vector<std::set<std::string>> loadEverySite(FileSystem& files, const std::string& dataFile,
                                                 const SiteIndex& index, Findings& findings) {
    // Site s, counted from 1, keeps its entries at s - 1. The vector has its full size from the
    // start, so a site that fails to load leaves an empty set and the later sites keep their
    // places.
    std::vector<std::set<std::string>> entries(index.siteCount());
    LoadNames names;
    for (std::size_t s = 1; s <= index.siteCount(); ++s) {
        const SiteEntry& entry = index.entries[s - 1];
        const auto line = static_cast<std::uint64_t>(entry.linePosition);
        SiteHeader header;
        SampleTable table;
        try {
            loadSite(files, dataFile, index, s, header, table, names);
        } catch (const InputPastEnd& cut) {
            // This failure brings the line where the input ran out, so the finding goes there; the
            // other load failures are placed on the site's own line. In both cases the loop goes
            // on with the next site.
            findings.fault(cut.line, "the record is cut short by the end of the file: showing site " +
                                         numberText(entry.siteKey) + " fails with \"Input past end of file\"");
            continue;
        } catch (const RunFailure& failure) {
            findings.fault(line, std::string("site ") + numberText(entry.siteKey) + " cannot be loaded: " +
                                     failure.what());
            continue;
        }
        if (table.rows.empty())
            findings.fault(line, "site " + numberText(entry.siteKey) +
                                     " has no direction (no DIR record before the next site): it shows an empty net");
        for (SampleRow& row : table.rows) {
            // The label is worked out from the row's steps before the entry text is built.
            // checkMean looks up the pieces of a MED list in these sets as whole strings, so both
            // sides must be spelled exactly alike.
            row.stepRangeLabel = stepRangeLabel(row.steps);
            entries[s - 1].insert(savedSampleEntry(row));
        }
    }
    return entries;
}

void checkDuplicateKeys(const SiteIndex& index, Findings& findings) {
    std::map<double, std::vector<std::uint64_t>> lines;
    for (const SiteEntry& entry : index.entries)
        lines[entry.siteKey].push_back(static_cast<std::uint64_t>(entry.linePosition));
    for (const auto& [key, at] : lines) {
        if (at.size() < 2) continue;
        std::string list;
        for (const std::uint64_t line : at) list += (list.empty() ? "" : ", ") + lineNumber(line);
        findings.fault(at.front(), "site key " + numberText(key) + " stands on " + countText(at.size()) +
                                       " sites (lines " + list +
                                       "): the finish writes the means kept for it after each of them");
    }
}

/// Reads the line of start, as the scan and the finish read it, with what the loading
/// reads of its records; the cursor ends at the start of the next line the scan reads.
class LineCheck {
public:
    // Keeps references and copies nothing, so the reader, notes, entries, index and findings must
    // outlive the object. The notes must be the ones the reader writes to, or the zero fields of a
    // line go unreported.
    LineCheck(TextReader& in, FieldNotes& notes, const std::vector<std::set<std::string>>& siteEntries,
              const SiteIndex& index, Findings& findings)
        : in_(in), notes_(notes), siteEntries_(siteEntries), index_(index), findings_(findings) {}

    void checkLine(const TextMark& start) {
        // Remembers how many zero fields were noted before this line, so the report at the end
        // covers this line's alone and repeats no earlier ones.
        const std::size_t noted = notes_.zeroFields.size();
        const Keyword keyword = in_.readKeyword();
        if (keyword.blankLine) return;
        const std::string& kind = keyword.kind;
        if (kind == "COL" || kind == "SIT" || kind == "AMO" || kind == "DIR" || isBlockKind(kind)) {
            checkRecord(start, keyword);
        } else if (kind == "MED" && !keyword.lineEnded) {
            // A MED keyword with nothing after it on its line has no fields to check, so it takes
            // the branch below like a line of no record kind.
            checkMean(start);
        } else {
            findings_.note(start.line, "a line of no record kind (\"" + printable(keyword.text) +
                                           "\"): the finish carries it over as it stands");
            in_.passRestOfOtherLine(keyword);
        }
        reportZeroFields(notes_, noted, findings_);
    }

private:
    static std::string printable(std::string_view text) {
        std::string out;
        // Shows at most 20 bytes, with "?" for each one outside printable ASCII, so control
        // characters or other encodings in the data do not reach the terminal.
        for (const char c : text.substr(0, 20)) out += (c >= 32 && c < 127) ? c : '?';
        return out;
    }

    /// Back to the line's start, and over it as the scan reads it.
    void passLine(const TextMark& start) {
        in_.returnTo(start);
        // The notes are detached while the line is passed a second time and then attached again.
        // Without this its fields could be noted twice, and without the restore the following
        // lines would go unnoted.
        FieldNotes* const notes = in_.notes();
        in_.noteFieldsIn(nullptr);  // read once already
        in_.passRestOfOtherLine(in_.readKeyword());
        in_.noteFieldsIn(notes);
    }

    // Reads one record with its real reader, then judges where the cursor stopped: in the next
    // record, inside a line, on a later line, or properly at the line's end. Only in the last case
    // are the values compared with what the finish would write, because each other case returns
    // early.
    void checkRecord(const TextMark& start, const Keyword& keyword) {
        const std::string& kind = keyword.kind;
        SiteHeader header;
        BlockRecord block;
        AmoRecord amo;
        // While the guard is set, a record that runs on into a line beginning another record
        // raises RecordRunsIntoRecord instead of taking its fields. The guard must be lifted on
        // both ways out, since the passing of lines and later reads go through the same reader.
        in_.guardRecordLines(start.line, isRecordLine);
        try {
            if (kind == "COL") {
                readCollectionRecord(in_);
            } else if (kind == "SIT") {
                readSiteRecord(in_, header);
            } else if (kind == "AMO") {
                amo = readAmoRecord(in_);
            } else if (kind == "DIR") {
                readDirectionRecord(in_);
            } else {
                block = readBlockRecord(in_);
            }
        } catch (const RecordRunsIntoRecord&) {
            in_.endGuard();
            findings_.fault(start.line, "the " + kind + " record is short of fields: it goes on over its line end " +
                                            "and takes the rest from line " + lineNumber(in_.line()) +
                                            ", which begins a record of its own");
            passLine(start);
            return;
        }
        in_.endGuard();
        // Counts a site once its record has been read, even when a fault about its line layout
        // follows. The MED records after it use this number to find their site's entries.
        if (kind == "SIT") ++site_;
        const bool ownLine = in_.atLineStart() || in_.atEndOfFile();
        const std::uint64_t last = in_.atLineStart() ? in_.line() - 1 : in_.line();
        if (!ownLine) {
            // The loading reads on from the record's last field: what stands after it is
            // taken for the next record.
            findings_.fault(start.line, "the " + kind + " record ends inside line " + lineNumber(in_.line()) +
                                            ": the fields after it are read as the next record");
            // Returns to the record's start and passes its line as a whole, so the leftover fields
            // are not taken for a new line.
            passLine(start);
            return;
        }
        if (last > start.line) {
            const std::string lines = "lines " + lineNumber(start.line) + " to " + lineNumber(last);
            // A COL or SIT record over several lines is a fault because it upsets the scan's line
            // count; for the other kinds it is a note, as the finish just joins the lines.
            if (kind == "COL" || kind == "SIT") {
                findings_.fault(start.line, "the " + kind + " record goes on over its line end (" + lines +
                                                "): the lines after it are not where the scan counts them");
            } else {
                findings_.note(start.line, "the " + kind + " record goes on over its line end (" + lines +
                                               "): the finish writes it on one line");
            }
            return;
        }
        if (kind == "SIT") {
            // Writes the record with the finish's own writer and reads that text with the same
            // reader as before, so a difference comes from the written form alone. COL and DIR
            // records have no such comparison.
            TextReader back = writtenLineReader(writtenSite(header));
            SiteHeader written;
            readSiteRecord(back, written);
            noteRounded(kind, siteValues(header), siteValues(written), kSiteNumberFields, start.line, findings_);
        } else if (isBlockKind(kind)) {
            TextReader back = writtenLineReader(writtenBlock(kind, block));
            noteRounded(kind, blockValues(block), blockValues(readBlockRecord(back)), kBlockNumberFields, start.line,
                        findings_);
        } else if (kind == "AMO") {
            TextReader back = writtenLineReader(writtenAmo(amo));
            noteRounded(kind, amoValues(amo), amoValues(readAmoRecord(back)), kAmoNumberFields, start.line,
                        findings_);
        }
    }

    /// A "MED" record: its samples must be directions of the site it follows.
    void checkMean(const TextMark& start) {
        std::string list;
        in_.guardRecordLines(start.line, isRecordLine);
        try {
            // Steps over the mean declination, inclination and alpha-95 as text; the sample list
            // in the fourth field is what this check needs.
            for (int i = 0; i < 3; ++i) in_.readNumberFieldText();
            list = in_.readTextField();
        } catch (const RecordRunsIntoRecord&) {
            in_.endGuard();
            findings_.fault(start.line, "the MED record is short of fields");
            passLine(start);
            return;
        }
        in_.endGuard();
        // The list is already copied, so the cursor can move past the line now, before the checks
        // that may return early.
        passLine(start);
        // site_ counts from 1, so 0 means no site record has been read yet. This test also keeps
        // site_ - 1 below from wrapping round.
        if (site_ == 0) {
            findings_.fault(start.line, "the MED record stands before any site");
            return;
        }
        const std::set<std::string>& entries = siteEntries_[site_ - 1];
        std::string missing;
        std::size_t count = 0;
        for (const std::string& entry : listEntries(list))
            if (entries.count(entry) == 0) {
                // Gathers all the unknown samples into one finding, and count chooses between its
                // singular and plural wording.
                missing += (missing.empty() ? "" : ", ") + entry;
                ++count;
            }
        if (count > 0)
            findings_.fault(start.line, "the MED record names " + std::string(count == 1 ? "a sample" : "samples") +
                                            " that " + (count == 1 ? "is" : "are") + " not a direction of site " +
                                            numberText(index_.entries[site_ - 1].siteKey) + ": " + missing);
    }

    TextReader& in_;
    FieldNotes& notes_;
    const std::vector<std::set<std::string>>& siteEntries_;
    const SiteIndex& index_;
    Findings& findings_;
    std::size_t site_ = 0;  // the site whose records are being read, from 1
};

}  // namespace

// Field numbers start at 1, so field 6 of a SIT record is the entry at index 5, "latitude
// minutes". An unknown kind, field 0 or a number past the table, such as 13 for SIT, gets the
// fallback text instead of an access out of range.
std::string fieldName(std::string_view kind, std::uint64_t field) {
    static const std::vector<std::string> col = {"collection code", "collection number", "collection text"};
    static const std::vector<std::string> sit = {"site key", "day", "month", "year", "latitude degrees",
                                                 "latitude minutes", "latitude seconds", "longitude degrees",
                                                 "longitude minutes", "longitude seconds", "site value A",
                                                 "site value B"};
    static const std::vector<std::string> blo = {"block name", "block value 1", "block value 2",
                                                 "block value 3", "block value 4", "block value 5",
                                                 "block value 6", "block value 7"};
    static const std::vector<std::string> amo = {"AMO name", "AMO value 1", "AMO value 2", "AMO text 1",
                                                 "AMO text 2", "AMO value 3", "AMO value 4", "AMO text 3",
                                                 "AMO value 5", "AMO value 6"};
    static const std::vector<std::string> dir = {"declination", "inclination", "MAD", "steps"};
    static const std::vector<std::string> med = {"mean declination", "mean inclination", "alpha-95", "samples"};
    const std::vector<std::string>* names = nullptr;
    if (kind == "COL") names = &col;
    if (kind == "SIT") names = &sit;
    if (isBlockKind(kind)) names = &blo;
    if (kind == "AMO") names = &amo;
    if (kind == "DIR") names = &dir;
    if (kind == "MED") names = &med;
    if (names == nullptr || field == 0 || field > names->size()) return "beyond the record's fields";
    return (*names)[field - 1];
}

std::vector<CheckFinding> checkData(FileSystem& files, const std::string& dataFile) {
    Findings findings;
    SiteIndex index;
    {
        // The mark must be passed before the scan, or its bytes would stand in front of the first
        // keyword. The reader lives in this block alone and is gone before the file is opened
        // again.
        TextReader in(files.openRead(dataFile));
        if (in.passByteOrderMark())
            findings.note(1, "the file begins with a byte-order mark (EF BB BF): it is passed over, and the finish "
                             "keeps it");
        try {
            SiteHeader header;
            scanSites(in, index, header);
        } catch (const InputPastEnd& cut) {
            findings.fault(cut.line, "the record is cut short by the end of the file: a run stops at start-up "
                                     "with \"Input past end of file\"");
            // A scan that was cut off leaves an index that cannot be relied on, so the later
            // passes, which build on it, are not run.
            return findings.list;
        }
    }
    if (index.siteCount() == 0) findings.fault(0, "no SIT record: there is no site to select");
    checkDuplicateKeys(index, findings);
    const std::vector<std::set<std::string>> siteEntries = loadEverySite(files, dataFile, index, findings);

    TextReader in = openTextReader(files, dataFile);
    FieldNotes notes;
    in.noteFieldsIn(&notes);
    LineCheck check(in, notes, siteEntries, index, findings);
    try {
        while (!in.atEndOfFile()) {
            const TextMark start = in.markHere();
            // The start is marked and pinned before the line is read, because passLine may have to
            // come back to it.
            in.pinAt(start);
            check.checkLine(start);
        }
    } catch (const InputPastEnd& cut) {
        // The end of input stops the walk, but the findings gathered up to here are kept and still
        // sorted.
        findings.fault(cut.line, "the record is cut short by the end of the file");
    }
    in.unpin();
    // The sort is stable, so findings on the same line stay in the order of the passes: repeated
    // keys, then loading, then the walk.
    std::stable_sort(findings.list.begin(), findings.list.end(),
                     [](const CheckFinding& a, const CheckFinding& b) { return a.line < b.line; });
    return findings.list;
}

std::string findingLine(const std::string& dataFile, const CheckFinding& finding) {
    return dataFile + (finding.line > 0 ? ":" + lineNumber(finding.line) : std::string()) +
           (finding.fault ? ": fault: " : ": note: ") + finding.text;
}

int runDataCheck(FileSystem& files, const std::string& dataFile, std::ostream& out) {
    const std::vector<CheckFinding> findings = checkData(files, dataFile);
    std::size_t faults = 0;
    for (const CheckFinding& finding : findings) {
        out << findingLine(dataFile, finding) << '\n';
        if (finding.fault) ++faults;
    }
    const std::size_t notes = findings.size() - faults;
    out << dataFile << ": " << countText(faults) << (faults == 1 ? " fault, " : " faults, ") << countText(notes)
        << (notes == 1 ? " note" : " notes") << '\n';
    // Notes do not count here: a file with notes alone still gives status 0.
    return faults == 0 ? 0 : 1;
}

std::string scanFaultSummary(const std::string& dataFile, const SiteIndex& index, const FieldNotes& scanNotes) {
    std::vector<std::string> parts;
    // A set puts the lines in order and names a line once however many of its fields were read as
    // 0. The condition below is the fault rule of reportZeroFields, so empty fields that are
    // merely carried over are left out.
    std::set<std::uint64_t> zeroLines;
    for (const ZeroField& zero : scanNotes.zeroFields)
        if (zero.text.find_first_not_of(" \t\r\n") != std::string::npos || usedField(zero.kind, zero.field))
            zeroLines.insert(zero.line);
    if (!zeroLines.empty()) {
        std::string lines;
        std::size_t shown = 0;
        for (const std::uint64_t line : zeroLines) {
            if (++shown > 5) {
                lines += ", ...";
                break;
            }
            lines += (lines.empty() ? "" : ", ") + lineNumber(line);
        }
        parts.push_back("fields read as 0 (not numbers) on " + std::string(zeroLines.size() == 1 ? "line " : "lines ") +
                        lines);
    }
    // The keys in order (each as it first stands in the file), every repeated one once.
    std::vector<double> keys;
    keys.reserve(index.entries.size());
    for (const SiteEntry& entry : index.entries) keys.push_back(entry.siteKey);
    std::stable_sort(keys.begin(), keys.end());
    std::string repeated;
    // Sorting puts equal keys side by side, and a key is added at its second copy only. In 2, 5,
    // 5, 5, 9 it is added at i = 2, where keys[0] differs, and skipped at i = 3, where keys[1] is
    // also 5. The test for i == 1 comes first so that keys[i - 2] is never read before the start.
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (keys[i] == keys[i - 1] && (i == 1 || keys[i - 2] != keys[i]))
            repeated += (repeated.empty() ? "" : ", ") + numberText(keys[i - 1]);
    if (!repeated.empty()) parts.push_back("site keys on more than one site: " + repeated);
    if (parts.empty()) return "";
    std::string summary = "vortanex: " + dataFile + ": ";
    for (std::size_t i = 0; i < parts.size(); ++i) summary += (i > 0 ? "; " : "") + parts[i];
    return summary + ". vortanex --check " + dataFile + " lists every fault.";
}

std::vector<std::string> zeroFieldLines(const std::string& dataFile, const FieldNotes& notes) {
    Findings findings;
    // Starts from index 0 to cover all the notes handed in, then keeps the faults, so empty fields
    // that change no result stay silent here.
    reportZeroFields(notes, 0, findings);
    std::vector<std::string> lines;
    for (const CheckFinding& finding : findings.list)
        if (finding.fault) lines.push_back("vortanex: " + findingLine(dataFile, finding));
    return lines;
}

}  // namespace vx
