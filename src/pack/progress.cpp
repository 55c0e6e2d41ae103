/*
 * Keeps one status line for a step of work, with the bytes and files done, the rate and the time
 * left. Start opens a step with fresh counts, Advance adds to them and lets Draw run only when
 * enough time has passed, and Erase blanks the line. ProgressShown in the shared Listing tells
 * them whether a line is up.
 */
#include "pack/progress.h"

#include <cstdio>

namespace kalderex::pack {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto Interval = std::chrono::milliseconds(100);
// The first drawing waits this long: a run that ends sooner shows none.
constexpr auto Delay = std::chrono::milliseconds(300);

std::string Decimal(std::uint64_t n) { return std::to_string(n); }

std::string OneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// 3725 seconds give "1:02:05", 65 give "1:05".
std::string Duration(std::uint64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

}  // namespace

// GiB is the largest unit, so 2048 GiB stays "2048.0 GiB"; 1536 bytes give "1.5 KiB".
std::string ShortSize(std::uint64_t bytes) {
    if (bytes < 1024) return Decimal(bytes) + " B";
    const double kib = static_cast<double>(bytes) / 1024;
    if (kib < 1024) return OneDecimal(kib) + " KiB";
    const double mib = kib / 1024;
    if (mib < 1024) return OneDecimal(mib) + " MiB";
    return OneDecimal(mib / 1024) + " GiB";
}

Progress::Progress(Listing& listing, bool quiet)
    : listing_(listing), shown_(listing.Progress && !quiet) {
    started_ = drawn_ = Clock::now();
}

void Progress::Start(const char* step, std::uint64_t bytes, std::uint64_t files) {
    step_ = step;
    bytes_ = bytes;
    files_ = files;
    bytesDone_ = filesDone_ = 0;
    started_ = Clock::now();
    // A line still up from the step before is replaced at once; otherwise Advance waits out Delay,
    // counted from this step's start.
    if (listing_.ProgressShown > 0) Draw(started_);
}

void Progress::Advance(std::uint64_t bytes, std::uint64_t files) {
    // Counted before the early returns, so the next drawing includes the calls that drew nothing.
    bytesDone_ += bytes;
    filesDone_ += files;
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    if (now - drawn_ < Interval || (listing_.ProgressShown == 0 && now - started_ < Delay)) return;
    Draw(now);
}

void Progress::Draw(Clock::time_point now) {
    if (!shown_) return;
    drawn_ = now;
    std::string line =
        std::string(step_) + ": " + ShortSize(bytesDone_) + " of " + ShortSize(bytes_);
    if (files_ > 0) line += ", " + Decimal(filesDone_) + " of " + Count(files_, "file", "files");
    const double seconds = std::chrono::duration<double>(now - started_).count();
    // Some bytes must be done, or the rate would be zero and the division below would fail. With
    // 10 of 40 MiB done in 2 seconds, it adds "5.0 MiB/s" and "0:06 left".
    if (seconds >= 0.2 && bytesDone_ > 0) {
        const double rate = static_cast<double>(bytesDone_) / seconds;
        line += ", " + ShortSize(static_cast<std::uint64_t>(rate)) + "/s";
        // Keeps the unsigned difference from wrapping when more bytes are done than Start was
        // told.
        if (bytes_ > bytesDone_)
            line += ", " +
                    Duration(static_cast<std::uint64_t>(static_cast<double>(bytes_ - bytesDone_) /
                                                        rate)) +
                    " left";
    }
    DrawProgress(listing_, line);
}

void Progress::Erase() {
    if (listing_.ProgressShown > 0) DrawProgress(listing_, "");
}

}  // namespace kalderex::pack
