#include "pack/fresh.h"

#include <algorithm>
#include <map>

#include "pack/archive_tables.h"
#include "pack/areas.h"
#include "pack/dos_path.h"
#include "pack/failure.h"
#include "pack/folder_file.h"
#include "pack/new_archive.h"
#include "pack/outcome.h"
#include "pack/read_back.h"
#include "pack/target.h"

namespace kalderex::pack {
namespace {

// Every text kalderex joins and cuts is at most 255 bytes.
constexpr std::size_t LongestText = 255;

struct PlannedFile {
    const FolderFile* File = nullptr;
    std::string Name;  // DOS bytes
};

struct PlannedDirectory {
    std::string Name;  // DOS text; "." for the folder itself
    std::vector<PlannedFile> Files;
};

std::string Parent(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

std::string LastLevel(const std::string& relative) {
    return relative.substr(relative.rfind('/') + 1);
}

// The directories and their files under their DOS names, in archive
// order: "." first, then the others by the bytes of their DOS text; each
// block's files by the bytes of their names.
bool Plan(const FolderScan& scan, std::vector<PlannedDirectory>& plan, std::string& failure) {
    std::map<std::string, std::size_t> byRelative{{"", 0}};
    plan.assign(1, PlannedDirectory{".", {}});
    for (const std::string& relative : scan.Directories) {
        std::string dos;
        if (!DosPathOf(relative, dos, failure)) return false;
        if (dos.size() > LongestText) {
            failure =
                "directory name longer than 255 bytes as DOS text: " + ShownHostText(relative);
            return false;
        }
        byRelative[relative] = plan.size();
        plan.push_back({dos, {}});
    }
    for (const FolderFile& file : scan.Files) {
        std::string name;
        if (!DosPathOf(LastLevel(file.Relative), name, failure)) return false;
        PlannedDirectory& directory = plan[byRelative.at(Parent(file.Relative))];
        if (directory.Name.size() + 1 + name.size() > LongestText) {
            failure = "path longer than 255 bytes as DOS text: " + ShownHostText(file.Relative);
            return false;
        }
        directory.Files.push_back({&file, name});
    }
    std::sort(plan.begin() + 1, plan.end(),
              [](const PlannedDirectory& a, const PlannedDirectory& b) { return a.Name < b.Name; });
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (i > 0 && plan[i].Name == plan[i - 1].Name) {
            failure = "two directories with one DOS name: " + ShownDosText(plan[i].Name);
            return false;
        }
        std::vector<PlannedFile>& files = plan[i].Files;
        std::sort(files.begin(), files.end(),
                  [](const PlannedFile& a, const PlannedFile& b) { return a.Name < b.Name; });
        for (std::size_t k = 1; k < files.size(); ++k) {
            // Decomposed and composed forms of one name: kalderex would
            // write both to one file.
            if (files[k].Name == files[k - 1].Name) {
                failure = "two files with one DOS name: " + ShownHostText(files[k].File->Relative);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int RunFresh(const PackCommand& command, Listing& listing) {
    std::string failure;
    OpenFolderGuard folder;
    FolderScan scan;
    if (!TargetMayBeWritten(command, failure) || !OpenAndScanFolder(command, folder, scan, failure))
        return Failed(listing, failure);
    std::vector<PlannedDirectory> plan;
    if (!Plan(scan, plan, failure)) return Failed(listing, failure);

    std::vector<TableDirectory> tables;
    std::vector<AreaJob> jobs;
    std::vector<std::pair<std::size_t, std::size_t>> slots;  // (directory, entry) of each job
    for (const PlannedDirectory& directory : plan) {
        tables.push_back({directory.Name, {}});
        for (const PlannedFile& file : directory.Files) {
            slots.emplace_back(tables.size() - 1, tables.back().Entries.size());
            tables.back().Entries.push_back({file.Name, 0, 0, 0, 0});
            jobs.push_back({file.File, AreaKind::Smaller});
        }
    }

    NewArchive archive;
    if (!archive.Create(command.Target, failure)) return Failed(listing, failure);
    ReportLeftovers(listing, archive.Leftovers());
    std::uint64_t end = TablesSize(tables);
    std::vector<Digest> contents(jobs.size());
    const unsigned threads = EncodingThreads(command);
    auto placed = [&](std::size_t i, const Area& area) {
        TableEntry& entry = tables[slots[i].first].Entries[slots[i].second];
        entry.FileId = area.FileId;
        entry.FileOffset = static_cast<std::int32_t>(area.Offset);
        entry.FileSize = area.FileSize;
        entry.CompressedSize =
            area.FileId == EntryCompressed ? static_cast<std::int32_t>(area.Size) : 0;
        contents[i] = area.Content;
        return true;
    };
    if (!WriteAreas(folder.Get(), jobs, threads, archive, end, placed, failure) ||
        !archive.Cut(end, failure) || !archive.Write(TablesBytes(tables), 0, failure))
        return Failed(listing, failure);

    std::vector<ExpectedEntry> expected;
    std::vector<std::string> lines;
    std::size_t job = 0;
    for (const TableDirectory& directory : tables) {
        for (const TableEntry& entry : directory.Entries) {
            expected.push_back({directory.Name, entry.Name, entry.FileId, entry.FileOffset,
                                entry.FileSize, entry.CompressedSize, contents[job++]});
            lines.push_back(EntryLine(directory.Name + "\\" + entry.Name, entry.FileId,
                                      entry.FileSize, entry.CompressedSize));
        }
    }
    const Report report = WrittenReport(listing, lines, scan.Left,
                                        SummaryLine(true, lines.size(), 0, scan.Left.size()));
    if (!CheckAndCommit(archive, expected, failure)) return Failed(listing, failure);
    return Send(listing, report);
}

}  // namespace kalderex::pack
