// The floor of the pass's own work for each small file made ahead, on this
// machine: what the pass must still do itself at every entry's turn when the
// workers have made and filled every file, alone on one thread. For 10,000
// files already open in 100 directories: the entry's two console writes (to
// /dev/null), its log text in 128-byte pieces, one fstatat of its name (the
// look that accepts the file), one close. No table is read and nothing else
// is done, so the tool can only come near it.
//
// Build and run (a folder on the disk to measure, emptied first):
//   gcc -O2 -o pass-floor bench/pass-floor.c && ./pass-floor DIR
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { Files = 10000, Directories = 100 };

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: pass-floor DIR\n");
        return 2;
    }
    static int files[Files];
    int directories[Directories];
    char name[64];
    const int top = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (top < 0) return 1;
    for (int d = 0; d < Directories; d++) {
        snprintf(name, sizeof name, "d%d", d);
        mkdirat(top, name, 0755);
        directories[d] = openat(top, name, O_RDONLY | O_DIRECTORY);
    }
    for (int i = 0; i < Files; i++) {
        snprintf(name, sizeof name, "%06d_file.txt", i);
        files[i] = openat(directories[i / 100], name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (files[i] < 0 || write(files[i], "x", 1) != 1) return 1;
    }
    const int console = open("/dev/null", O_WRONLY);
    const int log = openat(top, "LOG", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char piece[128];
    int used = 0;
    char line[512];
    const double start = Now();
    for (int i = 0; i < Files; i++) {
        int length = snprintf(line, sizeof line, "Extracting g%d\\s%d\\%06d_file.txt... ", i / 1000,
                              i / 100 % 10, i);
        if (write(console, line, length) != length) return 1;
        struct stat info;
        snprintf(name, sizeof name, "%06d_file.txt", i);
        if (fstatat(directories[i / 100], name, &info, AT_SYMLINK_NOFOLLOW) != 0) return 1;
        close(files[i]);
        if (write(console, "finished\r\n", 10) != 10) return 1;
        length += snprintf(line + length, sizeof line - length,
                           "finished\r\n  File ID    : 32\r\n  File Offset: %d\r\n"
                           "  File size  : %d\r\n  Unused     : 0\r\n",
                           1000000 + i * 4000, 4000);
        for (int k = 0; k < length; k++) {
            piece[used++] = line[k];
            if (used == 128) {
                if (write(log, piece, 128) != 128) return 1;
                used = 0;
            }
        }
    }
    const double seconds = Now() - start;
    fprintf(stderr, "%d entries: %.4f s, %.2f us each\n", Files, seconds, seconds / Files * 1e6);
    return 0;
}
