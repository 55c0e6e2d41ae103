#include "host/new_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/error_codes.h"
#include "host/posix/errno_table.h"

namespace kalderex::host {
namespace {

// The temporary file that a signal removes: its directory and its name,
// set before the flag that lets the handler use them. The one state that a
// signal handler must reach, and so the one kept here.
volatile std::sig_atomic_t removeOnSignal = 0;
int removeDirectory = -1;
char removeName[256] = {};

extern "C" void OnEndingSignal(int signal) {
    if (removeOnSignal != 0) ::unlinkat(removeDirectory, removeName, 0);
    // SA_RESETHAND has restored the default action: raised again, the
    // signal ends the process once the handler returns, so the caller
    // sees the process end by it.
    ::raise(signal);
}

void ForgetTemporary() {
    removeOnSignal = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void RememberTemporary(int directory, const std::string& name) {
    ForgetTemporary();
    removeDirectory = directory;
    std::memcpy(removeName, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    removeOnSignal = 1;
}

// Keeps the ending signals away while the temporary file changes its name,
// so that a handler never removes a name that is no longer the temporary
// file's.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// A name for the temporary file: the target's name and a suffix that
// differs from one try to the next.
std::string TemporaryName(const std::string& name, unsigned attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^
                          (static_cast<unsigned long>(::getpid()) << 20) ^ (attempt * 2654435761u);
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 6; ++i, mixed /= 36) suffix += digits[mixed % 36];
    // A target name near the longest a level may be keeps its start.
    std::string temporary(1, '.');
    temporary.append(name, 0, 200);
    temporary.append(".pack-");
    temporary.append(suffix);
    return temporary;
}

int Fail(NewFile& file, int code) {
    DiscardNewFile(file);
    return code;
}

}  // namespace

void InstallNewFileSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int CreateNewFile(const std::string& target, NewFile& file) {
    file = NewFile{};
    file.Target = target;
    const std::size_t slash = target.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A name that can only be a directory is never a file to replace.
    if (name.empty() || name == "." || name == "..") return AccessDenied;
    int fd;
    do {
        fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrorCode(errno, Operation::Create);
    file.Directory = fd;
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
        return Fail(file, AccessDenied);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = TemporaryName(name, attempt);
        int created;
        {
            // Registered in the same breath as it is made: no signal can
            // leave it behind in between.
            SignalsHeld held;
            do {
                created = ::openat(fd, temporary.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            } while (created < 0 && errno == EINTR);
            if (created >= 0) RememberTemporary(fd, temporary);
        }
        if (created >= 0) {
            file.File = created;
            file.Temporary = temporary;
            return 0;
        }
        if (errno != EEXIST) return Fail(file, ErrorCode(errno, Operation::Create));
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

int SyncFile(FileHandle file) {
    int result;
    do {
        result = ::fsync(file);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : ErrorCode(errno, Operation::Write);
}

int CommitNewFile(NewFile& file) {
    if (file.File == NoFile) return AccessDenied;
    if (::close(file.File) != 0 && errno != EINTR) {
        file.File = NoFile;
        return Fail(file, ErrorCode(errno, Operation::Write));
    }
    file.File = NoFile;
    const std::size_t slash = file.Target.rfind('/');
    const std::string name =
        slash == std::string::npos ? file.Target : file.Target.substr(slash + 1);
    {
        SignalsHeld held;
        // rename replaces a link at the target itself; what it led to stays.
        if (::renameat(file.Directory, file.Temporary.c_str(), file.Directory, name.c_str()) != 0)
            return Fail(file, ErrorCode(errno, Operation::Create));
        ForgetTemporary();
    }
    file.Temporary.clear();
    // The new name is durable once the directory is. The archive is in
    // place whatever this gives (some file systems cannot sync a
    // directory), so its outcome does not undo the commit.
    (void)SyncFile(file.Directory);
    ::close(file.Directory);
    file.Directory = NoFile;
    return 0;
}

void DiscardNewFile(NewFile& file) {
    if (file.File != NoFile) ::close(file.File);
    file.File = NoFile;
    if (!file.Temporary.empty()) {
        SignalsHeld held;
        ::unlinkat(file.Directory, file.Temporary.c_str(), 0);
        ForgetTemporary();
    }
    file.Temporary.clear();
    if (file.Directory != NoFile) ::close(file.Directory);
    file.Directory = NoFile;
}

}  // namespace kalderex::host
