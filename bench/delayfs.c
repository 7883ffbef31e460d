// delayfs.c: a read-only pass-through file system for benchmarks: it shows a
// folder at a mount point, sleeps a set time on every request, as storage
// across a network answers late, and counts the requests by kind.
//   tgaseq_delayfs FOLDER MOUNTPOINT [-o delay_us=N] [-o counts=FILE] [-o casefold] [FUSE options]
// delay_us: the sleep per request (default 1000). counts: a file that holds the
// counts while the file system runs, as 64-bit native integers: the total, then
// one per kind in the order of kRequestNames. casefold: names that are not
// found as written are matched without regard to ASCII case, as shares of
// case-insensitive file systems do; listings show names as stored.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <fuse.h>

enum request {
    REQ_GETATTR, REQ_ACCESS, REQ_READLINK, REQ_OPENDIR, REQ_READDIR, REQ_RELEASEDIR,
    REQ_OPEN, REQ_READ, REQ_FLUSH, REQ_RELEASE, REQ_STATFS, REQ_KINDS
};

// Kept in this order by bench/open_delay, which reads the counts file.
static const char* const kRequestNames[REQ_KINDS] = {
    "getattr", "access", "readlink", "opendir", "readdir", "releasedir",
    "open", "read", "flush", "release", "statfs",
};

struct counts {
    uint64_t total;
    uint64_t by_kind[REQ_KINDS];
};

static struct options {
    const char* folder;
    unsigned delay_us;
    const char* counts_path;
    int casefold;
    int list_kinds;
} opt = {NULL, 1000, NULL, 0, 0};

static struct counts* g_counts;
static int g_folder_fd = -1;

static void take_request(enum request kind) {
    __atomic_add_fetch(&g_counts->total, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&g_counts->by_kind[kind], 1, __ATOMIC_RELAXED);
    struct timespec ts = {opt.delay_us / 1000000, (long)(opt.delay_us % 1000000) * 1000};
    while (opt.delay_us != 0 && nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The entry of folder dir (relative to the backing folder) whose name equals
// name without regard to ASCII case, into found; false when there is none.
static int find_folded(const char* dir, const char* name, char* found) {
    int fd = openat(g_folder_fd, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? fdopendir(fd) : NULL;
    if (d == NULL) {
        if (fd >= 0) close(fd);
        return 0;
    }
    int ok = 0;
    for (struct dirent* de; !ok && (de = readdir(d)) != NULL;)
        if (strcasecmp(de->d_name, name) == 0) ok = snprintf(found, NAME_MAX + 1, "%s", de->d_name) > 0;
    closedir(d);
    return ok;
}

// A request's path as a path relative to the backing folder, into buf.
static const char* backing_path(const char* path, char* buf) {
    const char* rel = path[1] != '\0' ? path + 1 : ".";
    struct stat st;
    if (!opt.casefold || fstatat(g_folder_fd, rel, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return rel;
    size_t len = 0;
    for (const char* p = rel; *p != '\0';) {
        const char* end = strchrnul(p, '/');
        char name[NAME_MAX + 1], found[NAME_MAX + 1];
        size_t n = (size_t)(end - p);
        if (n > NAME_MAX) return rel;
        memcpy(name, p, n);
        name[n] = '\0';
        buf[len] = '\0';
        const char* part = find_folded(len != 0 ? buf : ".", name, found) ? found : name;
        if (len + strlen(part) + 2 > PATH_MAX) return rel;
        len += (size_t)sprintf(buf + len, len != 0 ? "/%s" : "%s", part);
        p = *end != '\0' ? end + 1 : end;
    }
    return buf;
}

static int fail(void) { return -errno; }

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    take_request(REQ_GETATTR);
    char buf[PATH_MAX];
    if (fi != NULL) return fstat((int)fi->fh, st) == 0 ? 0 : fail();
    return fstatat(g_folder_fd, backing_path(path, buf), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

static int fs_access(const char* path, int mask) {
    take_request(REQ_ACCESS);
    char buf[PATH_MAX];
    if (mask & W_OK) return -EROFS;
    return faccessat(g_folder_fd, backing_path(path, buf), mask, 0) == 0 ? 0 : fail();
}

static int fs_readlink(const char* path, char* out, size_t size) {
    take_request(REQ_READLINK);
    char buf[PATH_MAX];
    ssize_t n = readlinkat(g_folder_fd, backing_path(path, buf), out, size - 1);
    if (n < 0) return fail();
    out[n] = '\0';
    return 0;
}

static int fs_opendir(const char* path, struct fuse_file_info* fi) {
    take_request(REQ_OPENDIR);
    char buf[PATH_MAX];
    int fd = openat(g_folder_fd, backing_path(path, buf), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? fdopendir(fd) : NULL;
    if (d == NULL) {
        int err = errno;
        if (fd >= 0) close(fd);
        return -err;
    }
    fi->fh = (uint64_t)(uintptr_t)d;
    return 0;
}

// One request fills one buffer of entries; the offsets let the next request go on.
static int fs_readdir(const char* path, void* out, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)path;
    (void)flags;
    take_request(REQ_READDIR);
    DIR* d = (DIR*)(uintptr_t)fi->fh;
    if (offset != telldir(d)) seekdir(d, offset);
    for (struct dirent* de; (de = readdir(d)) != NULL;) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = de->d_ino;
        st.st_mode = DTTOIF(de->d_type);
        if (filler(out, de->d_name, &st, telldir(d), 0) != 0) break;
    }
    return 0;
}

static int fs_releasedir(const char* path, struct fuse_file_info* fi) {
    (void)path;
    take_request(REQ_RELEASEDIR);
    closedir((DIR*)(uintptr_t)fi->fh);
    return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
    take_request(REQ_OPEN);
    char buf[PATH_MAX];
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    int fd = openat(g_folder_fd, backing_path(path, buf), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail();
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_read(const char* path, char* out, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    take_request(REQ_READ);
    ssize_t n = pread((int)fi->fh, out, size, offset);
    return n >= 0 ? (int)n : fail();
}

static int fs_flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    take_request(REQ_FLUSH);
    return 0;
}

static int fs_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    take_request(REQ_RELEASE);
    close((int)fi->fh);
    return 0;
}

static int fs_statfs(const char* path, struct statvfs* st) {
    (void)path;
    take_request(REQ_STATFS);
    return fstatvfs(g_folder_fd, st) == 0 ? 0 : fail();
}

// Nothing is cached in the kernel: every lookup, attribute and listing is a
// request, as on storage that other machines change. Listings carry names and
// types only (no attributes per entry).
static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    conn->want &= ~(unsigned)FUSE_CAP_READDIRPLUS;
    return NULL;
}

static const struct fuse_operations kOperations = {
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .open = fs_open,
    .read = fs_read,
    .statfs = fs_statfs,
    .flush = fs_flush,
    .release = fs_release,
    .opendir = fs_opendir,
    .readdir = fs_readdir,
    .releasedir = fs_releasedir,
    .init = fs_init,
    .access = fs_access,
};

static const struct fuse_opt kOptions[] = {
    {"delay_us=%u", offsetof(struct options, delay_us), 0},
    {"counts=%s", offsetof(struct options, counts_path), 0},
    {"casefold", offsetof(struct options, casefold), 1},
    {"--kinds", offsetof(struct options, list_kinds), 1},
    FUSE_OPT_END,
};

static int take_folder(void* data, const char* arg, int key, struct fuse_args* outargs) {
    (void)data;
    (void)outargs;
    if (key != FUSE_OPT_KEY_NONOPT || opt.folder != NULL) return 1;
    opt.folder = arg;
    return 0;
}

// The counts live in the file named by -o counts (shared with readers), else in memory.
static struct counts* map_counts(const char* path) {
    if (path == NULL) return calloc(1, sizeof(struct counts));
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, sizeof(struct counts)) != 0) return NULL;
    void* p = mmap(NULL, sizeof(struct counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? NULL : p;
}

int main(int argc, char** argv) {
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &opt, kOptions, take_folder) != 0) return 2;
    if (opt.list_kinds) {
        for (int k = 0; k < REQ_KINDS; ++k) printf("%s\n", kRequestNames[k]);
        return 0;
    }
    if (opt.folder == NULL) {
        fprintf(stderr, "usage: %s FOLDER MOUNTPOINT [-o delay_us=N] [-o counts=FILE] [-o casefold] [FUSE options]\n",
                argv[0]);
        return 2;
    }
    g_folder_fd = open(opt.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_folder_fd < 0) {
        fprintf(stderr, "%s: %s: %s\n", argv[0], opt.folder, strerror(errno));
        return 1;
    }
    g_counts = map_counts(opt.counts_path);
    if (g_counts == NULL) {
        fprintf(stderr, "%s: %s: %s\n", argv[0], opt.counts_path, strerror(errno));
        return 1;
    }
    int status = fuse_main(args.argc, args.argv, &kOperations, NULL);
    fuse_opt_free_args(&args);
    return status;
}
