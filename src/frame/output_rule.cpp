// The output rule: checks first, then a new file and a rename. The program's own
// earlier outputs are recognised by what it writes into them, never by their names.
#include "frame/output_rule.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <system_error>

#include "frame/console.h"
#include "frame/failure.h"

namespace vx {

namespace {

/// An existing file larger than this is not read to be recognised (and so is never
/// taken for an earlier output): no table, figure or shot of the program comes near.
constexpr std::uint64_t kLargestRecognised = 256u << 20;

const char* kindName(OutputKind kind) {
    switch (kind) {
        case OutputKind::Table: return "table";
        case OutputKind::Figure: return "figure";
        case OutputKind::Shot: return "screen shot";
    }
    return "output";
}

[[noreturn]] void refuse(OutputKind kind, const std::string& path, const std::string& reason) {
    throw RunFailure(std::string("cannot write the ") + kindName(kind) + " " + path + ": " + reason);
}

[[noreturn]] void refuseFolder(OutputKind kind, const std::string& folder, const std::string& reason) {
    throw RunFailure(std::string("cannot write the ") + kindName(kind) + "s into " + folder + ": " + reason);
}

const char* notOwnReason(OutputKind kind) {
    switch (kind) {
        case OutputKind::Table: return "the file exists and is not a table written by vortanex (--replace replaces it)";
        case OutputKind::Figure: return "the file exists and is not a figure written by vortanex (--replace replaces it)";
        case OutputKind::Shot: return "the file exists and is not a picture of an earlier shot (--replace replaces it)";
    }
    return "the file exists";
}

bool endsWithNoCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = text[text.size() - ending.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

/// The last name of a path, trailing slashes left out.
std::string lastName(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

/// A scratch file of the program: "VORTANEX.$$" and anything after it, in any case
/// (a file system that ignores case takes "vortanex.$$1" for the same file).
bool isScratchName(const std::string& path) {
    const std::string name = lastName(path);
    static constexpr std::string_view kScratch = "VORTANEX.$$";
    if (name.size() < kScratch.size()) return false;
    for (std::size_t i = 0; i < kScratch.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kScratch[i]) return false;
    }
    return true;
}

bool isDataFile(FileSystem& files, const std::string& path, const OutputRule& rule) {
    for (const std::string& dataFile : rule.dataFiles)
        if (files.sameFile(path, dataFile)) return true;
    return false;
}

// --- recognising earlier outputs ---

/// The cells of a table's lines: tab-separated (MagIC) or CSV with quoted cells, which
/// may hold separators and line ends.
std::vector<std::vector<std::string>> tableRecords(std::string_view bytes, bool csv) {
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        std::vector<std::string>& record = records.back();
        if (quoted) {
            if (c != '"') {
                record.back() += c;
            } else if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                record.back() += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (csv && c == '"') {
            quoted = true;
        } else if (c == (csv ? ',' : '\t')) {
            record.emplace_back();
        } else if (c == '\n') {
            if (!record.back().empty() && record.back().back() == '\r') record.back().pop_back();
            records.emplace_back(1);
        } else {
            record.back() += c;
        }
    }
    if (records.back().size() == 1 && records.back()[0].empty()) records.pop_back();
    return records;
}

/// A table of the program: its header names a "software_packages" column, and every
/// row (there is at least one) gives "vortanex" there.
bool isOwnTable(std::string_view bytes) {
    static constexpr std::string_view kMagicStart = "tab delimited\t";
    const bool magic = bytes.starts_with(kMagicStart);
    std::vector<std::vector<std::string>> records = tableRecords(bytes, !magic);
    if (magic) records.erase(records.begin());
    if (records.size() < 2) return false;
    const std::vector<std::string>& header = records.front();
    std::size_t column = 0;
    while (column < header.size() && header[column] != "software_packages") ++column;
    if (column == header.size()) return false;
    for (std::size_t r = 1; r < records.size(); ++r) {
        if (records[r].size() <= column) return false;
        const std::string& software = records[r][column];
        if (!(software == "vortanex" || software.starts_with("vortanex "))) return false;
    }
    return true;
}

/// A figure of the program: marked by it, or one of the unmarked figures of earlier
/// versions (cairo's SVG or PDF of the 420 x 500 point page they all had).
bool isOwnFigure(const std::string& path, std::string_view bytes) {
    if (endsWithNoCase(path, ".pdf")) {
        if (!bytes.starts_with("%PDF-")) return false;
        if (bytes.find("/Creator (" + figureCreator() + ")") != std::string_view::npos) return true;
        if (bytes.find("/Creator (vortanex") != std::string_view::npos) return true;
        return bytes.find("/Producer (cairo ") != std::string_view::npos &&
               bytes.find("/MediaBox [ 0 0 420 500 ]") != std::string_view::npos &&
               bytes.find("/Count 1\n") != std::string_view::npos;
    }
    static constexpr std::string_view kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (!bytes.starts_with(kXml)) return false;
    const std::string_view rest = bytes.substr(kXml.size());
    if (rest.starts_with("<!-- vortanex")) return true;
    static constexpr std::string_view kEarlierSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"420pt\" height=\"500pt\" viewBox=\"0 0 420 500\" version=\"1.1\">\n";
    return rest.starts_with(kEarlierSvg) && bytes.ends_with("</svg>\n");
}

/// A picture a shot writes under a name with this ending (the form its name asks for).
bool isShotPicture(const std::string& path, std::string_view bytes) {
    if (path.ends_with(".png")) {
        // The signature, then the IHDR chunk: 640 wide, 200 high.
        static constexpr unsigned char kHead[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                                  'I', 'H', 'D', 'R', 0, 0, 2, 128, 0, 0, 0, 200};
        return bytes.size() > sizeof kHead && std::memcmp(bytes.data(), kHead, sizeof kHead) == 0;
    }
    if (path.ends_with(".pbm")) return bytes.size() == 11 + 80 * 200 && bytes.starts_with("P4\n640 200\n");
    if (bytes.size() != static_cast<std::size_t>(kTextRows) * (kTextColumns + 1)) return false;
    for (int row = 1; row <= kTextRows; ++row) {
        const std::string_view line =
            bytes.substr(static_cast<std::size_t>(row - 1) * (kTextColumns + 1), kTextColumns + 1);
        if (line.back() != '\n' || line.substr(0, kTextColumns).find_first_of("\r\n") != std::string_view::npos)
            return false;
    }
    return true;
}

/// True when the existing regular file at path is an earlier output of kind.
bool holdsOwnOutput(FileSystem& files, const std::string& path, OutputKind kind) {
    try {
        if (files.fileSize(path) > kLargestRecognised) return false;
        return isOwnOutput(kind, path, readWholeFile(files, path));
    } catch (const RunFailure&) {
        return false;  // what cannot be read cannot be recognised
    }
}

/// The new file's name beside path: its name, cut short enough that the name of the
/// new file stays within what file systems take, and ".new-" with 16 random digits.
std::string freshPrefix(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t keep = path.size() - start;
    constexpr std::size_t kLongestKept = 200;
    if (keep > kLongestKept) {
        keep = kLongestKept;
        // Not inside a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(path[start + keep]) & 0xC0) == 0x80) --keep;
    }
    return path.substr(0, start + keep) + ".new-";
}

/// A file system's message about the new file (prefix and its random digits), told of
/// path instead.
std::string reasonFor(const RunFailure& failure, const std::string& prefix, const std::string& path) {
    std::string message = failure.what();
    for (std::size_t at = 0; !prefix.empty() && (at = message.find(prefix, at)) != std::string::npos;) {
        std::size_t end = at + prefix.size();
        while (end < message.size() && end - at - prefix.size() < 16 && std::isxdigit(static_cast<unsigned char>(message[end])))
            ++end;
        message.replace(at, end - at, path);
        at += path.size();
    }
    // "Disk full: PATH" says no more than "Disk full" after the path.
    const std::string tail = ": " + path;
    if (message.size() > tail.size() && message.ends_with(tail)) message.erase(message.size() - tail.size());
    return message;
}

}  // namespace

std::string figureMarkComment() { return "<!-- vortanex " VORTANEX_VERSION " -->"; }

std::string figureCreator() { return "vortanex " VORTANEX_VERSION; }

bool isOwnOutput(OutputKind kind, const std::string& path, std::string_view bytes) {
    switch (kind) {
        case OutputKind::Table: return isOwnTable(bytes);
        case OutputKind::Figure: return isOwnFigure(path, bytes);
        case OutputKind::Shot: return isShotPicture(path, bytes);
    }
    return false;
}

namespace {

using Refusal = void (*)(OutputKind kind, const std::string& path, const std::string& reason);

/// The checks of a file and of a folder: not a scratch name, not a link, not a data
/// file (a failure to look at the path refuses it too). Returns what path names.
FileFacts checkName(FileSystem& files, const std::string& path, OutputKind kind, const OutputRule& rule,
                    Refusal refusal) {
    if (isScratchName(path)) refusal(kind, path, "it is a scratch file of the program");
    FileFacts facts;
    try {
        facts = files.examine(path);
    } catch (const RunFailure& failure) {
        refusal(kind, path, reasonFor(failure, std::string(), path));
    }
    if (facts.symbolicLink) refusal(kind, path, "it is a symbolic link");
    if (facts.kind != FileKind::Missing && isDataFile(files, path, rule)) refusal(kind, path, "it is the data file");
    return facts;
}

}  // namespace

void checkOutputFile(FileSystem& files, const std::string& path, OutputKind kind, const OutputRule& rule) {
    const FileFacts facts = checkName(files, path, kind, rule, refuse);
    if (facts.kind == FileKind::Missing) return;
    if (facts.kind != FileKind::Regular) refuse(kind, path, std::string("it is ") + fileKindText(facts.kind));
    if (!rule.replace && !holdsOwnOutput(files, path, kind)) refuse(kind, path, notOwnReason(kind));
}

bool checkOutputFolder(FileSystem& files, const std::string& folder, OutputKind kind, const OutputRule& rule) {
    const FileFacts facts = checkName(files, folder, kind, rule, refuseFolder);
    if (facts.kind == FileKind::Missing) return false;
    if (facts.kind != FileKind::Directory)
        refuseFolder(kind, folder, std::string("it is ") + fileKindText(facts.kind) + ", not a folder");
    return true;
}

void makeOutputFolder(FileSystem& files, const std::string& folder, OutputKind kind, const OutputRule& rule) {
    if (rule.checkOnly) return;
    try {
        files.makeDirectory(folder);
    } catch (const RunFailure& failure) {
        refuseFolder(kind, folder, "the folder cannot be made (" + reasonFor(failure, "", folder) + ")");
    }
    // Made, or there already: it must be a folder, and no link planted meanwhile.
    if (checkName(files, folder, kind, OutputRule{}, refuseFolder).kind != FileKind::Directory)
        refuseFolder(kind, folder, "the folder cannot be made");
}

void writeOutputFile(FileSystem& files, const std::string& path, OutputKind kind, std::string_view content,
                     const OutputRule& rule) {
    checkOutputFile(files, path, kind, rule);
    if (rule.checkOnly) return;
    const std::string prefix = freshPrefix(path);
    std::string fresh;
    try {
        const unsigned mode = files.exists(path) ? files.permissions(path) : 0644;
        std::unique_ptr<OutputFile> out = createUnique(files, prefix, mode, fresh);
        out->write(content);
        out->flush();
        out->close();
        out.reset();
        // Checked again just before it is replaced: the file may have changed meanwhile.
        checkOutputFile(files, path, kind, rule);
        files.rename(fresh, path);
        fresh.clear();
        files.syncDirectory(folderOf(path));
    } catch (const RunFailure& failure) {
        if (!fresh.empty()) {
            try {
                if (files.exists(fresh)) files.remove(fresh);
            } catch (const RunFailure&) {
                // The failure that brought us here is the one to report.
            }
        }
        const std::string message = failure.what();
        if (message.starts_with("cannot write the ")) throw;
        refuse(kind, path, reasonFor(failure, prefix, path));
    }
}

}  // namespace vx
