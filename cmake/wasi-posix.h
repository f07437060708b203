/* What WASI lacks of POSIX that the libraries built for it call, though
   the tool never needs it: users, groups, file modes and signal masks.
   Included in each of OpenSSL's, libFLAC's and liblzma's sources by
   .ci/build-libraries.  No user runs with another's rights (OpenSSL's
   OPENSSL_issetugid), a file's mode or owner is not given (libFLAC's
   metadata editor), and no signal is masked (liblzma's, which masks them
   only for threads it does not have here). */
#include <errno.h>
#include <sys/types.h>

static inline uid_t getuid(void) { return 0; }
static inline uid_t geteuid(void) { return 0; }
static inline gid_t getgid(void) { return 0; }
static inline gid_t getegid(void) { return 0; }
static inline int chmod(const char* path, mode_t mode) {
    (void)path;
    (void)mode;
    errno = ENOTSUP;
    return -1;
}
static inline int chown(const char* path, uid_t owner, gid_t group) {
    (void)path;
    (void)owner;
    (void)group;
    errno = ENOTSUP;
    return -1;
}

#include <sys/select.h> /* sigset_t */
static inline int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
    (void)how;
    (void)set;
    (void)old;
    return 0;
}
