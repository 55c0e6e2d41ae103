// The archive being written: a temporary file beside NEW.ARC that becomes
// NEW.ARC only when it is whole, synced and checked, and that is removed on
// every other end (a failure, a return, a signal).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/new_file.h"

namespace kalderex::pack {

class NewArchive {
public:
    NewArchive() = default;
    ~NewArchive() { host::DiscardNewFile(file_); }
    NewArchive(const NewArchive&) = delete;
    NewArchive& operator=(const NewArchive&) = delete;

    bool Create(const std::string& target, std::string& failure);
    // A dry run's archive: nothing is created, every write goes nowhere.
    bool CreateDry() {
        dry_ = true;
        return true;
    }
    bool Write(std::string_view bytes, std::uint64_t at, std::string& failure);
    // Copies count bytes of the open file from (shown: its path as messages
    // show it), from fromOffset on, into the archive at toOffset.
    bool CopyFrom(host::FileHandle from, std::uint64_t fromOffset, std::uint64_t toOffset,
                  std::uint64_t count, const std::string& shown, std::string& failure);
    // Cuts off every byte from length on.
    bool Cut(std::uint64_t length, std::string& failure);
    // fsync of the file, before it is read back.
    bool Sync(std::string& failure);
    // The rename over NEW.ARC; the temporary file is gone either way.
    bool Commit(std::string& failure);

    host::FileHandle File() const { return file_.File; }
    // The temporary files of earlier runs for the same NEW.ARC that Create
    // removed (no process held them: their runs were killed).
    const std::vector<std::string>& Leftovers() const { return file_.Leftovers; }

private:
    host::NewFile file_;
    bool dry_ = false;
};

}  // namespace kalderex::pack
