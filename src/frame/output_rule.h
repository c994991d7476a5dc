// The one rule for every file the program writes that is not the data file: the
// tables of --export, the figures of --figures and the screen shots of a key script.
//
// An output never replaces the data file (under any of its names), a scratch file of
// the program ("VORTANEX.$$..."), anything that is not a regular file (a FIFO, a
// device, a socket, a directory), or a symbolic link; nor, unless the user gives
// --replace, an existing file that is not the program's own earlier output of the same
// kind. A refused output changes nothing. Every output goes through a new file beside
// it and a rename, so its path holds the old content or all of the new.
//
// A caller writing one file calls writeOutputFile. A caller writing several files into
// a folder checks everything first, so that a refusal leaves every file as it was:
//     const bool exists = checkOutputFolder(files, folder, kind, rule);
//     if (exists) for (each name) checkOutputFile(files, folder + "/" + name, kind, rule);
//     makeOutputFolder(files, folder, kind);
//     for (each name) writeOutputFile(files, folder + "/" + name, kind, content, rule);
// (writeOutputFile checks each path again just before it is replaced.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/file_system.h"

namespace vx {

/// The kinds of output. Each recognises its own earlier files by what the program
/// writes into them.
enum class OutputKind {
    Table,   // --export: a MagIC table (first line "tab delimited<TAB>NAME") or a CSV table
             // (name ending in .csv) with a "software_packages" column whose every row
             // names vortanex
    Figure,  // --figures: an SVG or PDF figure (by its name's ending)
    Shot,    // Shot:PATH: a PNG, PBM or text-grid picture of the screen
};

/// What the rule protects and allows, for one run.
struct OutputRule {
    std::vector<std::string> dataFiles;  // never written over, under any of their names
    bool replace = false;  // --replace: an existing regular file that is not an earlier
                           // output of its kind may be replaced (nothing else is lifted)
    bool checkOnly = false;  // everything is checked and nothing made or written: a run of
                             // several outputs checks them all before it writes the first
};

/// The comment an SVG figure carries on its second line, which marks it as the
/// program's own ("<!-- vortanex VERSION -->").
std::string figureMarkComment();
/// The creator a PDF figure names in its document information.
std::string figureCreator();

/// True when bytes, the whole content of an existing file at path, are the program's
/// own earlier output of this kind (path's ending gives the form: .csv, .svg, .pdf,
/// .png, .pbm, ...). The figures and tables of earlier versions are recognised too.
bool isOwnOutput(OutputKind kind, const std::string& path, std::string_view bytes);

/// Throws RunFailure "cannot write the KIND PATH: REASON" (KIND "table", "figure",
/// "screen shot"; PATH as given) when path may not receive an output of kind: it is a
/// data file of rule, a scratch file, a symbolic link, not a regular file, or an
/// existing file that is not an earlier output of kind (unless rule.replace). Changes
/// nothing.
void checkOutputFile(FileSystem& files, const std::string& path, OutputKind kind, const OutputRule& rule);

/// Checks a folder that outputs are written into: throws RunFailure "cannot write the
/// KINDs into FOLDER: REASON" when it is a data file of rule, a scratch file, a
/// symbolic link or anything but a directory. Returns true when it exists (then each
/// file to be written into it is checked with checkOutputFile), false when it is
/// still to be made. Changes nothing.
bool checkOutputFolder(FileSystem& files, const std::string& folder, OutputKind kind, const OutputRule& rule);

/// Makes folder when it does not exist (its parent must); throws RunFailure naming it.
/// Nothing with rule.checkOnly.
void makeOutputFolder(FileSystem& files, const std::string& folder, OutputKind kind, const OutputRule& rule = {});

/// Checks path (checkOutputFile) and puts content there through a new file beside it
/// and a rename; an existing file keeps its permission bits, a new one gets 0644.
/// Throws RunFailure "cannot write the KIND PATH: REASON"; the message names path,
/// never the new file, which does not stay behind. With rule.checkOnly, only checks.
void writeOutputFile(FileSystem& files, const std::string& path, OutputKind kind, std::string_view content,
                     const OutputRule& rule);

}  // namespace vx
