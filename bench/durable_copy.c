/* The yardstick for a durable image: the least a program must do to put
 * 100,664,320 bytes made from twelve sources safely on disk, as simmforge
 * does, without dealing any byte to a bank.
 *
 *   durable_copy OUTPUT SOURCE...
 *
 * Writes 1024 bytes of 0xFF, then each source's first 8 MiB (0xFF where it
 * is short) to a new file beside OUTPUT, flushes it, renames it over OUTPUT
 * and flushes the folder. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 8 * 1024 * 1024, piece = 64 * 1024 };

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
    if (argc < 2) return 2;
    static unsigned char buffer[block];
    char new_file[4096];
    snprintf(new_file, sizeof new_file, "%s.durable-copy", argv[1]);
    const int out = open(new_file, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (out < 0) fail("open");
    memset(buffer, 0xFF, 1024);
    write_all(out, buffer, 1024);
    for (int i = 2; i < argc; ++i) {
        size_t got = 0;
        const int in = open(argv[i], O_RDONLY);
        if (in >= 0) {
            ssize_t n;
            while (got < block && (n = read(in, buffer + got, piece)) > 0) got += (size_t)n;
            close(in);
        }
        memset(buffer + got, 0xFF, block - got);
        write_all(out, buffer, block);
    }
    if (fsync(out) != 0 || close(out) != 0) fail("fsync");
    if (rename(new_file, argv[1]) != 0) fail("rename");
    char folder_path[4096];
    snprintf(folder_path, sizeof folder_path, "%s", argv[1]);
    const int folder = open(dirname(folder_path), O_RDONLY);
    if (folder < 0 || fsync(folder) != 0) fail("fsync folder");
    close(folder);
    return 0;
}
