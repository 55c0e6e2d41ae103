#include "pack/fresh.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "pack/archive_tables.h"
#include "pack/areas.h"
#include "pack/dos_names.h"
#include "pack/failure.h"
#include "pack/folder_file.h"
#include "pack/new_archive.h"
#include "pack/outcome.h"
#include "pack/progress.h"
#include "pack/read_back.h"
#include "pack/target.h"
#include "pack/workers.h"

namespace kalderex::pack {
namespace {

// A file of the folder as an entry: a few dozen bytes beside its name.
struct PlannedFile {
    const FolderFile* File = nullptr;
    std::size_t NameAt = 0;  // its DOS name in its directory's Names
    // Its entry's fields once its data area is written, and where the
    // checks of its data lie among the writer's.
    std::int32_t FileId = 0;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;
    std::size_t FirstCheck = 0;
    std::size_t Checks = 0;
    std::uint8_t NameLength = 0;
};

struct PlannedDirectory {
    std::string Relative;  // below the folder
    std::string Name;      // DOS text; "." for the folder itself
    std::string Names;     // its files' DOS names, back to back
    std::vector<PlannedFile> Files;
};

std::string_view FileName(const PlannedDirectory& directory, const PlannedFile& file) {
    return std::string_view(directory.Names).substr(file.NameAt, file.NameLength);
}

// The directories and their files under their DOS names, in archive
// order: "." first, then the others by the bytes of their DOS text; each
// block's files by the bytes of their names. Every name that has no DOS
// form is a fault; a directory's fault stands for everything below it.
void Plan(const FolderScan& scan, std::vector<PlannedDirectory>& plan,
          std::vector<NameFault>& faults) {
    // By relative path: the DOS text of each directory, none for one at
    // fault or below one.
    std::map<std::string, std::size_t> byRelative{{"", 0}};
    plan.assign(1, PlannedDirectory{"", ".", {}, {}});
    std::map<std::string, std::string> dosOf{{"", ""}};
    for (const std::string& relative : scan.Directories) {
        const auto parent = dosOf.find(Parent(relative));
        if (parent == dosOf.end()) continue;
        std::string dos;
        std::string why;
        if (!DosDirectory(relative, parent->second, dos, why)) {
            faults.push_back({relative, why});
            continue;
        }
        dosOf[relative] = dos;
        byRelative[relative] = plan.size();
        plan.push_back({relative, dos, {}, {}});
    }
    for (const FolderFile& file : scan.Files) {
        const auto directory = byRelative.find(Parent(file.Relative));
        if (directory == byRelative.end()) continue;
        PlannedDirectory& into = plan[directory->second];
        std::string name;
        std::string why;
        if (!DosFileName(file.Relative, into.Name, name, why)) {
            faults.push_back({file.Relative, why});
            continue;
        }
        PlannedFile planned;
        planned.File = &file;
        planned.NameAt = into.Names.size();
        planned.NameLength = static_cast<std::uint8_t>(name.size());
        into.Names += name;
        into.Files.push_back(planned);
    }
    std::sort(plan.begin() + 1, plan.end(),
              [](const PlannedDirectory& a, const PlannedDirectory& b) { return a.Name < b.Name; });
    for (std::size_t i = 0; i < plan.size(); ++i) {
        // Decomposed and composed forms of one name: kalderex would make or
        // write both as one.
        if (i > 0 && plan[i].Name == plan[i - 1].Name)
            faults.push_back({plan[i].Relative, "another directory has the same DOS name"});
        const PlannedDirectory& directory = plan[i];
        std::vector<PlannedFile>& files = plan[i].Files;
        std::sort(files.begin(), files.end(), [&](const PlannedFile& a, const PlannedFile& b) {
            return FileName(directory, a) < FileName(directory, b);
        });
        for (std::size_t k = 1; k < files.size(); ++k) {
            if (FileName(directory, files[k]) == FileName(directory, files[k - 1]))
                faults.push_back({files[k].File->Relative, "another file has the same DOS name"});
        }
    }
}

// The tables of the plan: every field as placed, every Info field 0.
bool GiveTables(const std::vector<PlannedDirectory>& plan, const std::vector<PieceCheck>& checks,
                TableSink& sink, std::string& failure) {
    ArchiveHeader header;
    header.DirectoryCount = static_cast<std::int32_t>(plan.size());
    if (!sink.Header(header, failure)) return false;
    for (const PlannedDirectory& directory : plan) {
        if (!sink.DirectoryName(directory.Name, failure)) return false;
    }
    FileEntry entry;
    for (const PlannedDirectory& directory : plan) {
        BlockHeader block;
        block.FileCount = static_cast<std::int32_t>(directory.Files.size());
        if (!sink.Block(block, failure)) return false;
        for (const PlannedFile& file : directory.Files) {
            entry.EntryName = Name(FileName(directory, file));
            entry.FileId = file.FileId;
            entry.FileOffset = file.FileOffset;
            entry.FileSize = file.FileSize;
            entry.CompressedSize = file.CompressedSize;
            const std::span<const PieceCheck> own(checks.data() + file.FirstCheck, file.Checks);
            if (!sink.Entry(entry, own, failure)) return false;
        }
    }
    return true;
}

}  // namespace

int RunFresh(const PackCommand& command, Listing& listing) {
    std::string failure;
    OpenFolderGuard folder;
    FolderScan scan;
    if (!TargetMayBeWritten(command, failure) ||
        !OpenAndScanFolder(command, RulesOf(command), folder, scan, failure))
        return Failed(listing, failure);
    std::deque<TextForm> texts;
    std::vector<std::string> textFaults;
    if (!ReadTextForms(folder.Get(), PathPatterns(command.Utf8Patterns), scan, texts, textFaults))
        return ReportTextFaults(listing, textFaults);
    std::vector<PlannedDirectory> plan;
    std::vector<NameFault> faults;
    Plan(scan, plan, faults);
    if (!faults.empty()) return ReportNameFaults(listing, std::move(faults));

    // The data areas follow the tables, whose size the writer tells from
    // the names alone.
    std::vector<PieceCheck> none;
    const TableSource counted = [&](TableSink& sink, std::string& why) {
        return GiveTables(plan, none, sink, why);
    };
    std::uint64_t tablesSize = 0;
    if (!WriteTables(counted, nullptr, tablesSize, failure)) return Failed(listing, failure);

    NewArchive archive;
    if (!(command.DryRun ? archive.CreateDry() : archive.Create(command.Target, failure)))
        return Failed(listing, failure);
    ReportLeftovers(listing, archive.Leftovers());
    ReportLeftOut(listing, scan.Left);

    Workers workers(EncodingThreads(command));
    Progress progress(listing, command.Say == Verbosity::Quiet);
    std::uint64_t bytes = 0;
    for (const FolderFile& file : scan.Files) bytes += file.Size;
    progress.Start("writing", bytes, scan.Files.size());
    AreaWriter writer(folder.Get(), workers, archive, tablesSize, progress);
    for (PlannedDirectory& directory : plan) {
        for (PlannedFile& file : directory.Files) {
            auto placed = [&listing, &command, &directory, &file](const Area& area, std::string&) {
                file.FileId = area.FileId;
                file.FileOffset = static_cast<std::int32_t>(area.Offset);
                file.FileSize = area.FileSize;
                file.CompressedSize =
                    area.FileId == EntryCompressed ? static_cast<std::int32_t>(area.Size) : 0;
                file.FirstCheck = area.FirstCheck;
                file.Checks = area.Checks;
                if (command.Say != Verbosity::Quiet)
                    WriteOutLine(
                        listing,
                        EntryLine(directory.Name + "\\" + std::string(FileName(directory, file)),
                                  file.FileId, file.FileSize, file.CompressedSize));
                return true;
            };
            if (!writer.Add({file.File, AreaKind::Smaller}, placed)) break;
        }
    }
    if (!writer.Finish() || !archive.Cut(writer.End(), failure))
        return Failed(listing, writer.Failure().empty() ? failure : writer.Failure());
    const std::vector<PieceCheck>& checks = writer.Checks();
    const TableSource tables = [&](TableSink& sink, std::string& why) {
        return GiveTables(plan, checks, sink, why);
    };
    if (!WriteTables(tables, &archive, tablesSize, failure)) return Failed(listing, failure);

    Tally tally;
    tally.Fresh = true;
    tally.DryRun = command.DryRun;
    tally.Written = scan.Files.size();
    tally.LeftOut = scan.Left.size();
    tally.Excluded = scan.Excluded;
    tally.ExcludedByDefault = scan.ExcludedByDefault;
    // Made before the new archive takes NEW.ARC's place, so that nothing
    // after the rename can fail for want of memory.
    const Report report = WrittenReport(listing, tally);
    if (!command.DryRun) {
        std::uint64_t checked = 0;
        for (const PieceCheck& check : checks) checked += check.Length;
        progress.Start("checking", checked, 0);
        if (!CheckAndCommit(archive, tables, {}, workers, progress, failure))
            return Failed(listing, failure);
    }
    progress.Erase();
    return Send(listing, report);
}

}  // namespace kalderex::pack
