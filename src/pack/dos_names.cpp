/*
 * Gives paths below the folder their code page 437 names, or a reason why there is none.
 * DosDirectory and DosFileName convert only the last level, through DosLevel, and join it to the
 * directory's DOS text, so a parent has to be converted before what it holds. The joined path must
 * then pass HostPathInsideTree and the length limit. Faults the caller has gathered are written
 * together at the end.
 */
#include "pack/dos_names.h"

#include <algorithm>

#include "archive/tree_path.h"
#include "format/layout.h"
#include "pack/outcome.h"
#include "text/cp437_text.h"
#include "text/dos_name.h"
#include "text/utf8.h"

namespace kalderex::pack {
namespace {

// Every text kalderex joins and cuts is at most 255 bytes.
constexpr std::size_t LongestText = 255;

constexpr const char* Refused = "kalderex would refuse this name";
constexpr const char* TooLong = "longer than 255 bytes as DOS text";

}  // namespace

std::string LastLevel(const std::string& relative) {
    // Without a slash, npos + 1 wraps to 0 and the whole text is returned.
    return relative.substr(relative.rfind('/') + 1);
}

std::string Parent(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

bool DosLevel(std::string_view level, std::string& dos, std::string& why) {
    std::size_t badAt = 0;
    if (!text::DosFromHostName(level, dos, badAt)) {
        char32_t c = 0;
        // badAt is an offset into the host text, and decoding there tells broken UTF-8 from a
        // character without a DOS byte.
        why = text::DecodeUtf8(level, badAt, c) == 0
                  ? text::DescribeNotUtf8(static_cast<unsigned char>(level[badAt]))
                  : text::DescribeLacking(c);
        return false;
    }
    // Inside a level these would be a separator or a drive to kalderex.
    if (dos.find_first_of("\\:") != std::string::npos) {
        why = "a backslash or a colon in a name is a separator or a drive to kalderex";
        return false;
    }
    return true;
}

bool DosDirectory(const std::string& relative, const std::string& parentDos, std::string& dos,
                  std::string& why) {
    std::string level;
    if (!DosLevel(LastLevel(relative), level, why)) return false;
    // Parent "A" and level "B" give "A\B"; an empty parent adds no backslash.
    dos = parentDos.empty() ? level : parentDos + "\\" + level;
    std::string hostPath;
    if (!HostPathInsideTree(dos, hostPath)) {
        why = Refused;
        return false;
    }
    if (dos.size() > LongestText) {
        why = TooLong;
        return false;
    }
    return true;
}

bool DosFileName(const std::string& relative, const std::string& directoryDos, std::string& name,
                 std::string& why) {
    if (!DosLevel(LastLevel(relative), name, why)) return false;
    // For the folder itself this is ".\" and the name, so such a name has 253 bytes at most.
    const std::string path = directoryDos + "\\" + name;
    std::string hostPath;
    if (path.size() > LongestText) {
        why = TooLong;
        return false;
    }
    if (!HostPathInsideTree(path, hostPath)) {
        why = Refused;
        return false;
    }
    return true;
}

int ReportNameFaults(Listing& listing, std::vector<NameFault> faults) {
    // Stable, so faults of the same path keep the order they came in.
    std::stable_sort(faults.begin(), faults.end(), [](const NameFault& a, const NameFault& b) {
        return a.Relative < b.Relative;
    });
    std::string lines;
    for (const NameFault& fault : faults)
        lines += ErrorLine("kalderex-pack: " + ShownRelative(fault.Relative) + ": " + fault.Why);
    WriteErrorText(listing, lines);
    return ExitNothing;
}

}  // namespace kalderex::pack
