/*
 * Gives tests a scratch directory and helpers that write, read, measure and list files as plain
 * byte strings. The directory's constructor and the writers throw on failure, the file readers
 * fall back to an empty string or -1, and opening through the host hands back its error code.
 * Removing the directory and listing a tree ignore errors and keep to what they can reach.
 */
#include "support/files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kalderex::test {

TempDir::TempDir() {
    // TMPDIR first, as POSIX tools take it; else the system's (TMP or TEMP
    // on Windows). A random name, made exclusively, as mkdtemp does.
    const char* base = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as not set.
    const fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "kalderex-test-%08x", static_cast<unsigned>(random()));
        std::error_code error;
        // Returns false without an error when the name is already taken, so a directory of another
        // run is not adopted; the loop then tries a new random name.
        if (fs::create_directory(root / name, error)) {
            path_ = (root / name).string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory in " + root.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave directories without write permission behind.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The permissions must be added before the iterator advances, since advancing is what
        // opens this directory. is_directory follows links, so the second test keeps a link's
        // target from being changed.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads the same as an empty one; use Exists or SizeOf to tell
    // them apart.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::int64_t SizeOf(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

std::string ReadAt(const std::string& path, std::int64_t offset, std::int64_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    if (!in.seekg(offset)) return {};
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // Cuts the buffer to what was read: 10 bytes asked for at offset 95 of a 100-byte file give 5.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void ExtendSparse(const std::string& path, std::int64_t size,
                  const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
    const auto end = static_cast<std::int64_t>(fs::file_size(path));
    fs::resize_file(path, static_cast<std::uintmax_t>(end + size));
    // Opening with in as well as out keeps the content; out alone would empty the file.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [offset, bytes] : pieces) {
        // Offsets count from the old end, so in a file that held 100 bytes a piece at 10 lands at
        // 110.
        file.seekp(end + offset);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!file) throw std::runtime_error("cannot write into " + path);
}

int CreateOrTruncate(const std::string& path, host::FileHandle& file) {
    host::FileHandle opened = host::NoFile;
    bool created = false;
    if (int code = host::OpenForWriting(path, opened, created)) return code;
    // A file just created is already empty and skips the truncation. On failure the handle is
    // closed here and the caller's file stays untouched, so the caller owns a handle only when 0
    // is returned.
    if (int code = created ? 0 : host::TruncateToEmpty(opened)) {
        (void)host::Close(opened);
        return code;
    }
    file = opened;
    return 0;
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    // Looks at the link itself, so a link whose target is gone still exists.
    return fs::exists(fs::symlink_status(path, ignored));
}

std::set<std::string> OpenDescriptors() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        names.insert(entry.path().filename().string());
    return names;
}

Tree ListTree(const std::string& root) {
    Tree tree;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Lexically: a symbolic link is listed as itself, never as its target.
        std::string relative = it->path().lexically_relative(root).string();
        // Links are tested first because is_directory follows them and would list a link to a
        // directory as a directory.
        if (it->is_symlink(ignored)) {
            tree[relative + "@"] = fs::read_symlink(it->path(), ignored).string();
        } else if (it->is_directory(ignored)) {
            tree[relative + "/"] = "";
        } else {
            tree[relative] = ReadFile(it->path().string());
        }
    }
    return tree;
}

}  // namespace kalderex::test
