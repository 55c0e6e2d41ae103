#include "host/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "host/error_codes.h"
#include "host/posix/errno_table.h"

namespace kalderex::host {
namespace {

// The signals that end a process by default and that come from outside it
// (a user, a timer, a limit, abort): each removes the temporary file, then
// ends the process as it would have ended.
constexpr int OutsideSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};
// The faults of a crash: the file goes too, and the fault, which comes again
// at the same instruction, then meets the action it had before (a
// sanitizer's report, or the default). Not SIGTRAP or SIGSYS: after their
// handler the process would go on past the trap or the refused call.
constexpr int FaultSignals[] = {SIGILL, SIGFPE, SIGBUS, SIGSEGV};

constexpr int SignalSlots = 129;

// The temporary file that a signal removes: its directory and its name,
// set before the flag that lets a handler use them, and each handled
// signal's action from before, which the handler restores. The one state
// that a signal handler (or the end on out of memory, on any thread) must
// reach, and so the one kept here.
std::atomic<int> removeOnSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int removeDirectory = -1;
char removeName[256] = {};
struct sigaction previousAction[SignalSlots];

bool IsFault(int signal) {
    for (int fault : FaultSignals) {
        if (fault == signal) return true;
    }
    return false;
}

extern "C" void OnEndingSignal(int signal, siginfo_t* info, void*) {
    RemoveNewFileNow();
    ::sigaction(signal, &previousAction[signal], nullptr);
    // A fault of the process's own comes again once the handler returns,
    // and meets the action restored; any other signal is raised again and
    // ends the process (it stays blocked until the handler returns), so the
    // caller sees the process end by it.
    if (IsFault(signal) && info != nullptr && info->si_code > 0) return;
    ::raise(signal);
}

// Every outside signal, and the real-time ones, which end a process too.
template <typename Each>
void ForEachOutsideSignal(Each each) {
    for (int signal : OutsideSignals) each(signal);
#if defined(SIGRTMIN) && !defined(__EMSCRIPTEN__)
    for (int signal = SIGRTMIN; signal <= SIGRTMAX && signal < SignalSlots; ++signal) each(signal);
#endif
}

void ForgetTemporary() { removeOnSignal.store(0); }

void RememberTemporary(int directory, const std::string& name) {
    ForgetTemporary();
    removeDirectory = directory;
    std::memcpy(removeName, name.c_str(), name.size() + 1);
    removeOnSignal.store(1);
}

// Keeps the outside signals away while the temporary file changes its name,
// so that a handler never removes a name that is no longer the temporary
// file's.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        ForEachOutsideSignal([&](int signal) { sigaddset(&ending, signal); });
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// The start of every temporary name for a target name, and a whole name:
// the start and a suffix of six letters or digits that differs from one
// try to the next. A target name near the longest a level may be keeps its
// start.
std::string TemporaryPrefix(const std::string& name) {
    std::string prefix(1, '.');
    prefix.append(name, 0, 200);
    prefix.append(".pack-");
    return prefix;
}

constexpr char SuffixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t SuffixLength = 6;

std::string TemporaryName(const std::string& name, unsigned attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^
                          (static_cast<unsigned long>(::getpid()) << 20) ^ (attempt * 2654435761u);
    std::string temporary = TemporaryPrefix(name);
    for (std::size_t i = 0; i < SuffixLength; ++i, mixed /= 36)
        temporary += SuffixDigits[mixed % 36];
    return temporary;
}

bool IsTemporaryName(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + SuffixLength ||
        entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        if (std::strchr(SuffixDigits, entry[i]) == nullptr) return false;
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int LockNow(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// Removes the temporary file of an earlier run when no process holds it:
// a regular file of this user with no other name, which the lock of its
// run (gone with the run's process) no longer holds, still at its name.
bool RemoveIfLeft(int directory, const std::string& name) {
    int fd;
    do {
        fd = ::openat(directory, name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat info {};
    struct stat named {};
    const bool left = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                      info.st_uid == ::geteuid() && LockNow(fd) == 0 &&
                      ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      SameFile(info, named) && ::unlinkat(directory, name.c_str(), 0) == 0;
    ::close(fd);
    return left;
}

// Removes what earlier runs for the target name left and no process holds;
// each removed name goes into removed, after shownDirectory.
void RemoveLeftovers(int directory, const std::string& name, const std::string& shownDirectory,
                     std::vector<std::string>& removed) {
    const int listed = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return;
    }
    const std::string prefix = TemporaryPrefix(name);
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(entries)) {
        if (IsTemporaryName(entry->d_name, prefix)) found.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    for (const std::string& leftover : found) {
        if (RemoveIfLeft(directory, leftover)) removed.push_back(shownDirectory + leftover);
    }
}

// Holds the temporary file just made until the run lets go of it: false
// when another run's clean-up took it in the moment before (it holds the
// lock, or has removed the name). A file system without locks holds none.
bool HoldCreated(int fd) {
    const int error = LockNow(fd);
    if (error == EWOULDBLOCK || error == EAGAIN) return false;
    struct stat info {};
    return ::fstat(fd, &info) != 0 || info.st_nlink > 0;
}

// Lets go of a temporary file that could not be held: its name removed when
// it is still this one's.
void DropCreated(int directory, const std::string& name, int fd) {
    {
        SignalsHeld held;
        struct stat info {};
        struct stat named {};
        if (::fstat(fd, &info) == 0 &&
            ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(info, named))
            ::unlinkat(directory, name.c_str(), 0);
        ForgetTemporary();
    }
    ::close(fd);
}

TargetKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return TargetKind::File;
    if (S_ISDIR(mode)) return TargetKind::Folder;
    if (S_ISFIFO(mode)) return TargetKind::Fifo;
    if (S_ISSOCK(mode)) return TargetKind::Socket;
    return TargetKind::Device;
}

// Whether what the name below directory leads to (links followed) may be
// replaced: nothing, or a regular file.
bool Replaceable(int directory, const std::string& name) {
    struct stat info {};
    return ::fstatat(directory, name.c_str(), &info, 0) != 0 || S_ISREG(info.st_mode);
}

int Fail(NewFile& file, int code) {
    DiscardNewFile(file);
    return code;
}

std::string NameOf(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

}  // namespace

void InstallNewFileSignalHandlers() {
    struct sigaction action {};
    action.sa_sigaction = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    ForEachOutsideSignal([&](int signal) { sigaddset(&action.sa_mask, signal); });
    action.sa_flags = SA_SIGINFO;
    auto install = [&](int signal) {
        struct sigaction before {};
        if (signal >= SignalSlots || ::sigaction(signal, nullptr, &before) != 0) return;
        // Ignored when the process started (nohup): it stays ignored.
        if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) return;
        previousAction[signal] = before;
        ::sigaction(signal, &action, nullptr);
    };
    ForEachOutsideSignal(install);
    for (int signal : FaultSignals) install(signal);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void RemoveNewFileNow() {
    if (removeOnSignal.load() != 0) ::unlinkat(removeDirectory, removeName, 0);
}

TargetState ExamineTarget(const std::string& path) {
    TargetState state;
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return state;
    state.Exists = true;
    if (::stat(path.c_str(), &info) == 0) state.Leads = KindOf(info.st_mode);
    return state;
}

int CreateNewFile(const std::string& target, NewFile& file) {
    file = NewFile{};
    file.Target = target;
    const std::size_t slash = target.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string name = NameOf(target);
    // A name that can only be a directory is never a file to replace.
    if (name.empty() || name == "." || name == "..") return AccessDenied;
    int fd;
    do {
        fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrorCode(errno, Operation::Create);
    file.Directory = fd;
    // Only a regular file or a free name (a dangling link too) is replaced:
    // a rename over a device node or a FIFO would put a file in its place.
    if (!Replaceable(fd, name)) return Fail(file, AccessDenied);
    // The file that the archive replaces keeps its permissions: the
    // temporary file has no others at any moment (a private archive is
    // never readable by others while it is written).
    struct stat existing {};
    const bool keepMode = ::fstatat(fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISREG(existing.st_mode);
    const mode_t mode = keepMode ? (existing.st_mode & 0777) : 0666;
    RemoveLeftovers(fd, name, slash == std::string::npos ? "" : target.substr(0, slash + 1),
                    file.Leftovers);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = TemporaryName(name, attempt);
        int created;
        {
            // Registered in the same breath as it is made: no signal can
            // leave it behind in between.
            SignalsHeld held;
            do {
                created = ::openat(fd, temporary.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            } while (created < 0 && errno == EINTR);
            if (created >= 0) RememberTemporary(fd, temporary);
        }
        if (created < 0) {
            if (errno != EEXIST) return Fail(file, ErrorCode(errno, Operation::Create));
            continue;
        }
        if (!HoldCreated(created)) {
            DropCreated(fd, temporary, created);
            continue;
        }
        // The umask took bits from the kept permissions: given back.
        if (keepMode) (void)::fchmod(created, mode);
        file.File = created;
        file.Temporary = temporary;
        return 0;
    }
    return Fail(file, AccessDenied);
}

int SetFileLength(FileHandle file, std::uint64_t length) {
    int result;
    do {
        result = ::ftruncate(file, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : ErrorCode(errno, Operation::Write);
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
// The copy in the kernel goes a piece of this size at a time.
constexpr std::size_t WritebackPiece = std::size_t{16} << 20;
#endif

int CopyInto(FileHandle to, std::uint64_t toOffset, FileHandle from, std::uint64_t fromOffset,
             std::uint64_t count) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    // The blocks reserved first, in one extent where the file system can:
    // the copy then fills them without allocating a block at a time. A
    // failure here leaves the copy to find and report its own.
    if (count > 0)
        (void)::fallocate(to, 0, static_cast<off_t>(toOffset), static_cast<off_t>(count));
    // In the kernel, a piece at a time; a file system or kernel that cannot
    // (another file system, an old kernel) leaves the rest to the buffer.
    while (count > 0) {
        auto inOffset = static_cast<off_t>(fromOffset);
        auto outOffset = static_cast<off_t>(toOffset);
        const std::size_t piece = count < WritebackPiece ? count : WritebackPiece;
        const ssize_t n = ::copy_file_range(from, &inOffset, to, &outOffset, piece, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                      errno == EPERM))
            break;
        if (n < 0) return ErrorCode(errno, Operation::Write);
        if (n == 0) return ShortRead;
        // The disk starts on the piece while the next is copied, so that
        // the sync that follows finds little left to write.
        (void)::sync_file_range(to, static_cast<off_t>(toOffset), n, SYNC_FILE_RANGE_WRITE);
        fromOffset += static_cast<std::uint64_t>(n);
        toOffset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::uint64_t>(n);
    }
#endif
    constexpr std::size_t BufferSize = std::size_t{1} << 20;
    std::unique_ptr<char[]> buffer;
    while (count > 0) {
        if (!buffer) buffer.reset(new char[BufferSize]);
        const std::size_t piece = count < BufferSize ? static_cast<std::size_t>(count) : BufferSize;
        std::size_t got = 0;
        if (int code = ReadAt(from, buffer.get(), piece, fromOffset, got)) return code;
        if (got != piece) return ShortRead;
        if (int code = WriteAt(to, buffer.get(), piece, toOffset)) return code;
        fromOffset += piece;
        toOffset += piece;
        count -= piece;
    }
    return 0;
}

int SyncFile(FileHandle file) {
    int result;
    do {
        result = ::fsync(file);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : ErrorCode(errno, Operation::Write);
}

int CommitNewFile(NewFile& file) {
    if (file.File == NoFile) return AccessDenied;
    const std::string name = NameOf(file.Target);
    // The lock belongs to the open file: a second descriptor of it keeps
    // the lock through the rename, so that no other run's clean-up takes
    // the file between the close (which may report a failure of its own)
    // and the rename.
    const int holder = ::fcntl(file.File, F_DUPFD_CLOEXEC, 0);
    const bool closed = ::close(file.File) == 0 || errno == EINTR;
    const int closeError = errno;
    file.File = NoFile;
    int code = closed ? 0 : ErrorCode(closeError, Operation::Write);
    if (code == 0) {
        SignalsHeld held;
        if (!Replaceable(file.Directory, name)) {
            code = AccessDenied;
        } else if (::renameat(file.Directory, file.Temporary.c_str(), file.Directory,
                              name.c_str()) != 0) {
            // rename replaces a link at the target itself; what it led to stays.
            code = ErrorCode(errno, Operation::Create);
        } else {
            ForgetTemporary();
            file.Temporary.clear();
        }
    }
    if (holder >= 0) ::close(holder);
    if (code != 0) return Fail(file, code);
    // The new name is durable once the directory is. The archive is in
    // place whatever this gives (some file systems cannot sync a
    // directory), so its outcome does not undo the commit.
    (void)SyncFile(file.Directory);
    ::close(file.Directory);
    file.Directory = NoFile;
    return 0;
}

void DiscardNewFile(NewFile& file) {
    if (!file.Temporary.empty()) {
        SignalsHeld held;
        ::unlinkat(file.Directory, file.Temporary.c_str(), 0);
        ForgetTemporary();
    }
    file.Temporary.clear();
    // Closed once the name is gone, so no other run takes the file between.
    if (file.File != NoFile) ::close(file.File);
    file.File = NoFile;
    if (file.Directory != NoFile) ::close(file.Directory);
    file.Directory = NoFile;
}

}  // namespace kalderex::host
