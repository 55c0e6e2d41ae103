// The line of progress on a terminal: what the run does, bytes and files
// done of the total, the rate and the time left, redrawn at most ten times
// a second and erased when the run says anything else and at its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "pack/listing.h"

namespace kalderex::pack {

class Progress {
public:
    // Shows nothing when the listing takes no progress or quiet is set.
    Progress(Listing& listing, bool quiet);
    ~Progress() { Erase(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A new step ("comparing", "writing", "checking"): what it will do.
    void Start(const char* step, std::uint64_t bytes, std::uint64_t files);
    // More of the step is done.
    void Advance(std::uint64_t bytes, std::uint64_t files = 0);
    void Erase();

private:
    void Draw(std::chrono::steady_clock::time_point now);

    Listing& listing_;
    bool shown_ = false;
    const char* step_ = "";
    std::uint64_t bytes_ = 0, files_ = 0;
    std::uint64_t bytesDone_ = 0, filesDone_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawn_;
};

// "12.3 MiB" and the like, for the progress line.
std::string ShortSize(std::uint64_t bytes);

}  // namespace kalderex::pack
