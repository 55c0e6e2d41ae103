#include "pack/fresh.h"

#include <algorithm>
#include <map>
#include <memory>

#include "format/table_writer.h"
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

// A file of the folder as an entry: a few dozen bytes beside its name.
struct PlannedFile {
    const FolderFile* File = nullptr;
    std::size_t NameAt = 0;  // its DOS name in its directory's Names
    // Its entry's fields once its data area is written, and the digest of
    // the bytes it was made of.
    std::int32_t FileId = 0;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;
    Digest Content;
    std::uint8_t NameLength = 0;
};

struct PlannedDirectory {
    std::string Name;   // DOS text; "." for the folder itself
    std::string Names;  // its files' DOS names, back to back
    std::vector<PlannedFile> Files;
};

std::string_view FileName(const PlannedDirectory& directory, const PlannedFile& file) {
    return std::string_view(directory.Names).substr(file.NameAt, file.NameLength);
}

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
    plan.assign(1, PlannedDirectory{".", {}, {}});
    for (const std::string& relative : scan.Directories) {
        std::string dos;
        if (!DosPathOf(relative, dos, failure)) return false;
        if (dos.size() > LongestText) {
            failure =
                "directory name longer than 255 bytes as DOS text: " + ShownHostText(relative);
            return false;
        }
        byRelative[relative] = plan.size();
        plan.push_back({dos, {}, {}});
    }
    for (const FolderFile& file : scan.Files) {
        std::string name;
        if (!DosPathOf(LastLevel(file.Relative), name, failure)) return false;
        PlannedDirectory& directory = plan[byRelative.at(Parent(file.Relative))];
        if (directory.Name.size() + 1 + name.size() > LongestText) {
            failure = "path longer than 255 bytes as DOS text: " + ShownHostText(file.Relative);
            return false;
        }
        PlannedFile planned;
        planned.File = &file;
        planned.NameAt = directory.Names.size();
        planned.NameLength = static_cast<std::uint8_t>(name.size());
        directory.Names += name;
        directory.Files.push_back(planned);
    }
    std::sort(plan.begin() + 1, plan.end(),
              [](const PlannedDirectory& a, const PlannedDirectory& b) { return a.Name < b.Name; });
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (i > 0 && plan[i].Name == plan[i - 1].Name) {
            failure = "two directories with one DOS name: " + ShownDosText(plan[i].Name);
            return false;
        }
        const PlannedDirectory& directory = plan[i];
        std::vector<PlannedFile>& files = plan[i].Files;
        std::sort(files.begin(), files.end(), [&](const PlannedFile& a, const PlannedFile& b) {
            return FileName(directory, a) < FileName(directory, b);
        });
        for (std::size_t k = 1; k < files.size(); ++k) {
            // Decomposed and composed forms of one name: kalderex would
            // write both to one file.
            if (FileName(directory, files[k]) == FileName(directory, files[k - 1])) {
                failure = "two files with one DOS name: " + ShownHostText(files[k].File->Relative);
                return false;
            }
        }
    }
    return true;
}

// The tables of the plan, through the writer: every field as placed so
// far, every Info field 0. Given a writer without a target, only their size.
Status WriteTables(TableWriter& writer, ByteTarget target,
                   const std::vector<PlannedDirectory>& plan) {
    ArchiveHeader header;
    header.DirectoryCount = static_cast<std::int32_t>(plan.size());
    FORWARD_IF_ERROR(StartTables(writer, target, header));
    for (const PlannedDirectory& directory : plan)
        FORWARD_IF_ERROR(WriteDirectoryName(writer, directory.Name));
    FileEntry entry;
    for (const PlannedDirectory& directory : plan) {
        BlockHeader block;
        block.FileCount = static_cast<std::int32_t>(directory.Files.size());
        FORWARD_IF_ERROR(WriteBlockHeader(writer, block));
        for (const PlannedFile& file : directory.Files) {
            entry.EntryName = Name(FileName(directory, file));
            entry.FileId = file.FileId;
            entry.FileOffset = file.FileOffset;
            entry.FileSize = file.FileSize;
            entry.CompressedSize = file.CompressedSize;
            FORWARD_IF_ERROR(WriteFileEntry(writer, entry));
        }
    }
    return FinishTables(writer);
}

// The plan's files in archive order, one after the other.
struct PlanCursor {
    std::size_t Directory = 0;
    std::size_t File = 0;
};

PlannedFile* NextFile(std::vector<PlannedDirectory>& plan, PlanCursor& cursor) {
    while (cursor.Directory < plan.size() && cursor.File == plan[cursor.Directory].Files.size()) {
        ++cursor.Directory;
        cursor.File = 0;
    }
    if (cursor.Directory == plan.size()) return nullptr;
    return &plan[cursor.Directory].Files[cursor.File++];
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

    std::vector<AreaJob> jobs;
    jobs.reserve(scan.Files.size());
    for (const PlannedDirectory& directory : plan) {
        for (const PlannedFile& file : directory.Files)
            jobs.push_back({file.File, AreaKind::Smaller});
    }
    // The data areas follow the tables, whose size the writer tells from
    // the names alone.
    auto writer = std::make_unique<TableWriter>();
    if (const Status counted = WriteTables(*writer, {}, plan); counted.Failed())
        return Failed(listing, TablesFailure({}, counted));

    NewArchive archive;
    if (!archive.Create(command.Target, failure)) return Failed(listing, failure);
    ReportLeftovers(listing, archive.Leftovers());
    std::uint64_t end = writer->Size;
    const unsigned threads = EncodingThreads(command);
    // Areas are placed in job order, which is the plan's.
    PlanCursor placing;
    auto placed = [&](std::size_t, const Area& area) {
        PlannedFile& file = *NextFile(plan, placing);
        file.FileId = area.FileId;
        file.FileOffset = static_cast<std::int32_t>(area.Offset);
        file.FileSize = area.FileSize;
        file.CompressedSize =
            area.FileId == EntryCompressed ? static_cast<std::int32_t>(area.Size) : 0;
        file.Content = area.Content;
        return true;
    };
    if (!WriteAreas(folder.Get(), jobs, threads, archive, end, placed, failure) ||
        !archive.Cut(end, failure))
        return Failed(listing, failure);
    std::vector<AreaJob>().swap(jobs);
    TablesTarget target{&archive, 0, ""};
    if (const Status written = WriteTables(*writer, IntoArchive(target), plan); written.Failed())
        return Failed(listing, TablesFailure(target, written));
    writer.reset();

    PlanCursor checking;
    const ExpectedEntries expected = [&](ExpectedEntry& meant, std::string&) {
        const PlannedFile* file = NextFile(plan, checking);
        if (file == nullptr) return false;
        // The cursor stands in the file's directory.
        const PlannedDirectory& directory = plan[checking.Directory];
        meant.Directory = Name(directory.Name);
        meant.Fields.EntryName = Name(FileName(directory, *file));
        meant.Fields.FileId = file->FileId;
        meant.Fields.FileOffset = file->FileOffset;
        meant.Fields.FileSize = file->FileSize;
        meant.Fields.CompressedSize = file->CompressedSize;
        meant.Content = file->Content;
        return true;
    };
    // The listing is made before the new archive takes NEW.ARC's place, so
    // that nothing after the rename can fail for want of memory.
    Report report = WrittenReport(listing, {}, scan.Left,
                                  SummaryLine(true, scan.Files.size(), 0, scan.Left.size()));
    for (const PlannedDirectory& directory : plan) {
        for (const PlannedFile& file : directory.Files)
            report.Lines += OutLine(
                listing, EntryLine(directory.Name + "\\" + std::string(FileName(directory, file)),
                                   file.FileId, file.FileSize, file.CompressedSize));
    }
    if (!CheckAndCommit(archive, expected, failure)) return Failed(listing, failure);
    return Send(listing, report);
}

}  // namespace kalderex::pack
