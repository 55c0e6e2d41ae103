// What kalderex-pack says: one line on standard output for every entry
// written anew and a summary line; on standard error every file left out,
// the warnings and the reason a run writes nothing; on a terminal, one line
// of progress on standard error, erased before anything else is written.
//
// Archive paths are DOS text (code page 437) and go out as kalderex shows
// them: the raw bytes into a pipe or a file, every byte as its glyph on a
// terminal, so that no name reaches a terminal as a control byte. Host
// paths (the files of the folder) are host text; their control characters
// are shown as glyphs on every kind of output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/files.h"

namespace kalderex::pack {

struct Listing {
    host::FileHandle Out = host::NoFile;
    host::FileHandle Errors = host::NoFile;
    bool OutTerminal = false;
    bool ErrorsTerminal = false;
    // Standard error is a terminal that a person watches (not the page's
    // console), which takes a line of progress.
    bool Progress = false;
    // The characters of the progress line on the screen now; 0: none.
    std::size_t ProgressShown = 0;
};

Listing StandardListing();

// "PATH: stored, SIZE bytes" or "PATH: compressed, SIZE bytes (PP.PP%)",
// the percentage as kalderex prints it; what ("added, ", "kept, ") before
// the kind.
std::string EntryLine(std::string_view dosPath, std::int32_t fileId, std::int32_t fileSize,
                      std::int32_t compressedSize, const char* what = "");

// "N entry" or "N entries", and the like.
std::string Count(std::uint64_t n, const char* one, const char* many);

// A host path with every control character (C0, DEL, C1) made its glyph
// or '?', so that it cannot act on a terminal.
std::string ShownHostText(std::string_view text);

// A path below the folder (levels joined by '/') for a message: with the
// host's separators, shown as ShownHostText shows it.
std::string ShownRelative(const std::string& relative);

// DOS text as host text for a message: every byte as its code page 437
// glyph, so that a name from an archive cannot act on a terminal.
std::string ShownDosText(std::string_view dos);

// A line of DOS text as it goes to standard output (shown as its glyphs on
// a terminal), and a line of host text as it goes to standard error: the
// text, its line end included, to be written later by WriteOutText and
// WriteErrorText.
std::string OutLine(const Listing& listing, std::string_view dosText);
std::string ErrorLine(std::string_view hostText);

// Writes a line of DOS text to standard output (shown as its glyphs on a
// terminal).
void WriteOutLine(Listing& listing, std::string_view dosText);
// Writes the program's own text (ASCII), or lines made by OutLine, to
// standard output.
void WriteOutText(Listing& listing, std::string_view text);
// Writes a line of host text to standard error.
void WriteErrorLine(Listing& listing, std::string_view hostText);
// Writes lines made by ErrorLine to standard error.
void WriteErrorText(Listing& listing, std::string_view text);

// Draws the line of progress over the one shown (text of the program's
// own, no line end), or erases it (empty text). Nothing where the listing
// takes no progress.
void DrawProgress(Listing& listing, const std::string& text);

}  // namespace kalderex::pack
