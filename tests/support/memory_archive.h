// An archive held in memory, read through the format library's readers.
#pragma once

#include <memory>
#include <string>

#include "format/archive_reader.h"

namespace kalderex::test {

struct MemoryArchive {
    explicit MemoryArchive(std::string bytes) : Held(std::move(bytes)) {
        Memory = {reinterpret_cast<const unsigned char*>(Held.data()), Held.size()};
        AttachSource(*Reader, MemorySource(Memory));
    }
    MemoryArchive(const MemoryArchive&) = delete;
    MemoryArchive& operator=(const MemoryArchive&) = delete;

    std::string Held;
    MemoryBytes Memory;
    // On the heap: two 64 KiB windows.
    std::unique_ptr<ArchiveReader> Reader = std::make_unique<ArchiveReader>();
};

}  // namespace kalderex::test
