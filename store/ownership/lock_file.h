// Lock-file primitives: a handful of plain C functions over POSIX file calls.
//
// The write lease admits one writer at a time across processes with an exclusive `flock` on
// an empty file that lies beside the database ("<database>.tavrel-write.lock"). These
// functions open, describe, protect and lock such a file. They are C-callable so that every
// part of the system, the engine store included, shares one definition of them. Every
// function returns at once: none of them blocks, retries or logs.
#ifndef TAVREL_STORE_LOCK_FILE_H_
#define TAVREL_STORE_LOCK_FILE_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the status of a file says about it, as the lease needs it.
typedef struct tavrel_store_identity {
  int64_t device;        // device number of the file system that holds the file
  uint64_t inode;        // the file's inode number
  uint64_t links;        // number of hard links
  uint32_t permissions;  // permission bits of the mode (mode & 0777)
  int32_t regular;       // 1 when the file is a regular file, else 0
  int32_t owned;         // 1 when the file belongs to the process's effective user, else 0
} tavrel_store_identity;

// Opens `path` for reading and writing, never following a symbolic link in the last
// component, closed on exec. With `create` non-zero a missing file is created with
// permissions 0600. Returns the new descriptor, or a negative value on failure.
int tavrel_store_open_sidecar(const char* path, int create);

// Closes `descriptor`; returns close(2)'s result.
int tavrel_store_close_descriptor(int descriptor);

// Fills `out` from the open file's status. Returns 0, or -1 when the status cannot be read.
int tavrel_store_descriptor_identity(int descriptor, tavrel_store_identity* out);

// Fills `out` from the status of `path` itself (a symbolic link is described, not followed).
// Returns 0; 1 when the path does not exist; -1 for any other failure.
int tavrel_store_path_identity(const char* path, tavrel_store_identity* out);

// Sets the open file's permissions to 0600. Returns 0 on success.
int tavrel_store_protect_sidecar(int descriptor);

// Tries an exclusive, non-blocking flock on `descriptor`. Returns 0 when it was taken, 1 when
// it would block or the call was interrupted (try again later), -1 for any other failure.
int tavrel_store_try_lock(int descriptor);

// Releases the descriptor's flock; returns flock(2)'s result.
int tavrel_store_unlock(int descriptor);

struct sqlite3;

// Switches off, for one connection, the checkpoint that SQLite runs when the last connection
// to a WAL database closes (SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE). Returns 0 when the option was
// set and reads back as on; SQLite's result code when the call failed; 1 when the call
// succeeded but the option does not read back as on.
int tavrel_sqlite_no_checkpoint_on_close(struct sqlite3* db);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TAVREL_STORE_LOCK_FILE_H_
