// Lock-file primitives over POSIX file calls; see lock_file.h.
#include "store/ownership/lock_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The effective user, read once: Tavrel never changes its user ids, and the lease compares
// owners several times per write transaction.
static uid_t effective_user(void) {
  static _Atomic long cached = -1;
  long uid = cached;
  if (uid < 0) {
    uid = (long)geteuid();
    cached = uid;
  }
  return (uid_t)uid;
}

static void fill_identity(const struct stat* st, tavrel_store_identity* out) {
  out->device = (int64_t)st->st_dev;
  out->inode = (uint64_t)st->st_ino;
  out->links = (uint64_t)st->st_nlink;
  out->permissions = (uint32_t)(st->st_mode & 0777);
  out->regular = S_ISREG(st->st_mode) ? 1 : 0;
  out->owned = st->st_uid == effective_user() ? 1 : 0;
}

int tavrel_store_open_sidecar(const char* path, int create) {
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  int fd;
  do {
    fd = open(path, flags, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int tavrel_store_close_descriptor(int descriptor) { return close(descriptor); }

int tavrel_store_descriptor_identity(int descriptor, tavrel_store_identity* out) {
  struct stat st;
  if (fstat(descriptor, &st) != 0) return -1;
  fill_identity(&st, out);
  return 0;
}

int tavrel_store_path_identity(const char* path, tavrel_store_identity* out) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 1 : -1;
  fill_identity(&st, out);
  return 0;
}

int tavrel_store_protect_sidecar(int descriptor) { return fchmod(descriptor, 0600); }

int tavrel_store_try_lock(int descriptor) {
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR) return 1;
  return -1;
}

int tavrel_store_unlock(int descriptor) { return flock(descriptor, LOCK_UN); }

int tavrel_sqlite_no_checkpoint_on_close(struct sqlite3* db) {
  int on = -1;
  int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &on);
  if (rc != SQLITE_OK) return rc;
  return on == 1 ? 0 : 1;
}
