/* The yardstick for the chip files: the least a program must do to put 48
 * chips of 2 MiB made from twelve sources safely in a folder as one set, as
 * simmforge --chips does, without dealing any byte to a bank or computing
 * the chips' CRCs.
 *
 *   durable_chips FOLDER SOURCE...
 *
 * Cuts each source's first 8 MiB (0xFF where it is short) into four chips,
 * each written to a new file in FOLDER and closed; then flushes each new
 * file, moves every older chip of those names aside, renames the new ones
 * into place, flushes the folder and removes what it moved aside. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 8 * 1024 * 1024, bank = block / 4, piece = 64 * 1024, most_sources = 12 };

static void fail(const char* what) {
    perror(what);
    exit(1);
}

static void write_all(int fd, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t wrote = write(fd, bytes, count);
        if (wrote <= 0) fail("write");
        bytes += wrote;
        count -= (size_t)wrote;
    }
}

int main(int argc, char** argv) {
    if (argc < 3 || argc - 2 > most_sources) return 2;
    static unsigned char buffer[block];
    static char chip[most_sources * 4][4096], new_file[most_sources * 4][4096],
        aside[most_sources * 4][4096];
    const char* folder_path = argv[1];
    const int chips = (argc - 2) * 4;
    for (int i = 2; i < argc; ++i) {
        size_t got = 0;
        const int in = open(argv[i], O_RDONLY);
        if (in >= 0) {
            ssize_t n;
            while (got < block && (n = read(in, buffer + got, piece)) > 0) got += (size_t)n;
            close(in);
        }
        memset(buffer + got, 0xFF, block - got);
        for (int k = 0; k < 4; ++k) {
            const int c = (i - 2) * 4 + k;
            snprintf(chip[c], sizeof chip[c], "%s/simm%d.%d", folder_path, c / 8 + 1, c % 8);
            snprintf(new_file[c], sizeof new_file[c], "%s/.new-%d", folder_path, c);
            snprintf(aside[c], sizeof aside[c], "%s/.aside-%d", folder_path, c);
            const int out = open(new_file[c], O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (out < 0) fail("open");
            write_all(out, buffer + (size_t)k * bank, bank);
            if (close(out) != 0) fail("close");
        }
    }
    for (int c = 0; c < chips; ++c) {
        const int out = open(new_file[c], O_WRONLY);
        if (out < 0 || fsync(out) != 0 || close(out) != 0) fail("fsync");
    }
    int moved[most_sources * 4] = {0};
    for (int c = 0; c < chips; ++c) moved[c] = rename(chip[c], aside[c]) == 0;
    for (int c = 0; c < chips; ++c)
        if (rename(new_file[c], chip[c]) != 0) fail("rename");
    const int folder = open(folder_path, O_RDONLY);
    if (folder < 0 || fsync(folder) != 0) fail("fsync folder");
    close(folder);
    for (int c = 0; c < chips; ++c)
        if (moved[c] && unlink(aside[c]) != 0) fail("unlink");
    return 0;
}
