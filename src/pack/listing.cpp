#include "pack/listing.h"

#include "format/layout.h"
#include "host/process.h"
#include "report/piece.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace kalderex::pack {
namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
    return FormatInteger(static_cast<std::int64_t>(n)) + " " + (n == 1 ? one : many);
}

// What goes out is the listing's byproduct: a closed pipe or a full disk
// under standard output does not stop the archive being written.
void Send(host::FileHandle file, bool terminal, std::string_view text) {
    if (terminal) {
        (void)host::WriteTerminal(file, text.data(), text.size());
    } else {
        (void)host::WriteAll(file, text.data(), text.size());
    }
}

}  // namespace

Listing StandardListing() {
    Listing listing;
    listing.Out = host::StandardOutput();
    listing.Errors = host::StandardError();
    listing.OutTerminal = host::IsTerminal(listing.Out);
    listing.ErrorsTerminal = host::IsTerminal(listing.Errors);
    return listing;
}

std::string EntryLine(std::string_view dosPath, std::int32_t fileId, std::int32_t fileSize,
                      std::int32_t compressedSize) {
    std::string line(dosPath);
    if (fileId == EntryCompressed) {
        line += ": compressed, " + FormatInteger(fileSize) + " bytes (" +
                CompressionPercentage(compressedSize, fileSize) + "%)";
    } else {
        line += ": stored, " + FormatInteger(fileSize) + " bytes";
    }
    return line;
}

std::string SummaryLine(bool fresh, std::size_t written, std::size_t kept, std::size_t leftOut) {
    return Count(written, "entry ", "entries ") + (fresh ? "written, " : "replaced, ") +
           FormatInteger(static_cast<std::int64_t>(kept)) + " kept, " +
           Count(leftOut, "file", "files") + " left out";
}

std::string ShownHostText(std::string_view text) {
    std::string shown;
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

std::string ErrorLine(std::string_view hostText) { return ShownHostText(hostText) + "\n"; }

void WriteOutLine(Listing& listing, std::string_view dosText) {
    WriteOutText(listing, OutLine(listing, dosText));
}

void WriteOutText(Listing& listing, std::string_view text) {
    Send(listing.Out, listing.OutTerminal, text);
}

void WriteErrorLine(Listing& listing, std::string_view hostText) {
    WriteErrorText(listing, ErrorLine(hostText));
}

void WriteErrorText(Listing& listing, std::string_view text) {
    Send(listing.Errors, listing.ErrorsTerminal, text);
}

}  // namespace kalderex::pack
