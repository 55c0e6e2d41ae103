// What kalderex-pack says: one line on standard output for every entry
// written anew and a summary line; on standard error every file left out
// and the reason a run writes nothing.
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
};

Listing StandardListing();

// "PATH: stored, SIZE bytes" or "PATH: compressed, SIZE bytes (PP.PP%)",
// the percentage as kalderex prints it.
std::string EntryLine(std::string_view dosPath, std::int32_t fileId, std::int32_t fileSize,
                      std::int32_t compressedSize);

// "N entries replaced, N kept, N files left out" (the fresh form says
// "written" for "replaced").
std::string SummaryLine(bool fresh, std::size_t written, std::size_t kept, std::size_t leftOut);

// A host path with every control character (C0, DEL, C1) made its glyph
// or '?', so that it cannot act on a terminal.
std::string ShownHostText(std::string_view text);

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

}  // namespace kalderex::pack
