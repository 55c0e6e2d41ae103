/*
 * Turns text into what a terminal, a pipe or a file should receive and sends it to the two
 * standard streams. DOS text bound for standard output becomes glyphs only when that stream is a
 * terminal, while host text bound for standard error has its control characters replaced wherever
 * it goes. Both kinds of write first erase the progress line, whose length is shared through
 * ProgressShown. OutLine and ErrorLine only build text, so a caller can gather lines and send them
 * later in one write.
 */
#include "pack/listing.h"

#include "format/layout.h"
#include "host/folder.h"
#include "host/process.h"
#include "report/piece.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace kalderex::pack {
namespace {

// What goes out is the listing's byproduct: a closed pipe or a full disk
// under standard output does not stop the archive being written.
void Send(host::FileHandle file, bool terminal, std::string_view text) {
    if (terminal) {
        (void)host::WriteTerminal(file, text.data(), text.size());
    } else {
        (void)host::WriteAll(file, text.data(), text.size());
    }
}

// Empty text makes DrawProgress blank the old line and set ProgressShown to 0, so a second call
// writes nothing until progress is drawn again.
void EraseProgress(Listing& listing) {
    if (listing.ProgressShown > 0) DrawProgress(listing, "");
}

}  // namespace

Listing StandardListing() {
    Listing listing;
    listing.Out = host::StandardOutput();
    listing.Errors = host::StandardError();
    listing.OutTerminal = host::IsTerminal(listing.Out);
    listing.ErrorsTerminal = host::IsTerminal(listing.Errors);
    listing.Progress = listing.ErrorsTerminal && host::TakesProgress(listing.Errors);
    return listing;
}

std::string Count(std::uint64_t n, const char* one, const char* many) {
    return FormatInteger(static_cast<std::int64_t>(n)) + " " + (n == 1 ? one : many);
}

std::string EntryLine(std::string_view dosPath, std::int32_t fileId, std::int32_t fileSize,
                      std::int32_t compressedSize, const char* what) {
    std::string line(dosPath);
    line += ": ";
    line += what;
    // Every id but EntryCompressed is worded as stored, so an entry of another format must not be
    // passed here.
    if (fileId == EntryCompressed) {
        line += "compressed, " + FormatInteger(fileSize) + " bytes (" +
                CompressionPercentage(compressedSize, fileSize) + "%)";
    } else {
        line += "stored, " + FormatInteger(fileSize) + " bytes";
    }
    return line;
}

std::string ShownHostText(std::string_view text) {
    std::string shown;
    // Each branch advances i itself. A byte that does not decode costs one '?' and one step, so
    // decoding resumes at the very next byte; a C1 control such as U+0085 takes two bytes and
    // gives one '?'.
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        const std::size_t length = text::DecodeUtf8(text, i, c);
        if (byte < 0x20 || byte == 0x7F) {
            text::AppendGlyphUtf8(shown, byte);
            ++i;
        } else if (length == 0 || (c >= 0x80 && c < 0xA0)) {
            // Not UTF-8, or a C1 control, which some terminals obey.
            shown += '?';
            i += length == 0 ? 1 : length;
        } else {
            shown.append(text.substr(i, length));
            i += length;
        }
    }
    return shown;
}

std::string ShownRelative(const std::string& relative) {
    return ShownHostText(host::ShownSeparators(relative));
}

std::string ShownDosText(std::string_view dos) {
    std::string shown;
    for (char c : dos) text::AppendGlyphUtf8(shown, static_cast<unsigned char>(c));
    return shown;
}

std::string OutLine(const Listing& listing, std::string_view dosText) {
    std::string text = listing.OutTerminal ? ShownDosText(dosText) : std::string(dosText);
    text += '\n';
    return text;
}

// The line end is added after the conversion, which would turn a '\n' inside the text into a
// glyph.
std::string ErrorLine(std::string_view hostText) { return ShownHostText(hostText) + "\n"; }

void WriteOutLine(Listing& listing, std::string_view dosText) {
    WriteOutText(listing, OutLine(listing, dosText));
}

void WriteOutText(Listing& listing, std::string_view text) {
    EraseProgress(listing);
    Send(listing.Out, listing.OutTerminal, text);
}

void WriteErrorLine(Listing& listing, std::string_view hostText) {
    WriteErrorText(listing, ErrorLine(hostText));
}

void WriteErrorText(Listing& listing, std::string_view text) {
    EraseProgress(listing);
    Send(listing.Errors, listing.ErrorsTerminal, text);
}

void DrawProgress(Listing& listing, const std::string& text) {
    if (!listing.Progress) return;
    // Back to the start of the line, the new text, blanks over what is left
    // of the old one, and back again: no escape sequence, so every terminal
    // and console takes it.
    std::string line = "\r" + text;
    // With 10 characters shown and 7 new ones, three blanks cover the rest; the text is then
    // written again so that the cursor stops right after it.
    if (text.size() < listing.ProgressShown) {
        line.append(listing.ProgressShown - text.size(), ' ');
        line += '\r';
        line += text;
    }
    // This counts bytes, which match screen columns only while the text is ASCII.
    listing.ProgressShown = text.size();
    Send(listing.Errors, true, line);
}

}  // namespace kalderex::pack
