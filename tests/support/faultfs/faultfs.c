/* A write-layer fault for tests, loaded with LD_PRELOAD: files under the folder named by
 * TOVEK_FAULT_DIR are written normally, but their fsync, fdatasync and close answer ENOSPC, the
 * way a full disk shows on a file system that allocates late or over the network. The steps that
 * fail can be narrowed with TOVEK_FAULT_AT ("fsync", "close" or both; both when unset). Used where
 * a test may not mount a small file system of its own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Tests look this up to know the fault is in place. */
int tovek_faultfs_present = 1;

static int faulty(int fd, const char *step) {
  const char *dir = getenv("TOVEK_FAULT_DIR");
  if (!dir || !*dir)
    return 0;
  const char *at = getenv("TOVEK_FAULT_AT");
  if (at && *at && !strstr(at, step))
    return 0;
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0)
    return 0;
  path[n] = 0;
  const size_t len = strlen(dir);
  return strncmp(path, dir, len) == 0 && (path[len] == '/' || path[len] == 0);
}

typedef int (*fd_call)(int);

static int failAfter(const char *name, const char *step, int fd) {
  const fd_call real = (fd_call)dlsym(RTLD_NEXT, name);
  const int fault = faulty(fd, step); /* asked before close makes the descriptor go */
  const int rc = real(fd);
  if (rc == 0 && fault) {
    errno = ENOSPC;
    return -1;
  }
  return rc;
}

int fsync(int fd) { return failAfter("fsync", "fsync", fd); }
int fdatasync(int fd) { return failAfter("fdatasync", "fsync", fd); }
int close(int fd) { return failAfter("close", "close", fd); }
