/* The reference of the merge: what any program must do at least to replace a file
 * safely. The source is copied to a new file in the target's folder through a buffer
 * of this process, the new file synced and renamed over the target, and the folder
 * synced.
 *
 *   copy_sync SOURCE TARGET
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int fail(const char* what, const char* path) {
    perror(path);
    fprintf(stderr, "copy_sync: cannot %s %s\n", what, path);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: copy_sync SOURCE TARGET\n");
        return 2;
    }
    const char* source = argv[1];
    const char* target = argv[2];
    char fresh[4096];
    if (snprintf(fresh, sizeof fresh, "%s.new", target) >= (int)sizeof fresh) return fail("name", target);
    char folderName[4096];
    snprintf(folderName, sizeof folderName, "%s", target);
    const char* folder = dirname(folderName);

    const int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("open", source);
    const int out = open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return fail("create", fresh);
    static char block[1 << 20];
    for (;;) {
        const ssize_t n = read(in, block, sizeof block);
        if (n < 0) return fail("read", source);
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, block + done, (size_t)(n - done));
            if (w < 0) return fail("write", fresh);
            done += w;
        }
    }
    if (fsync(out) != 0) return fail("sync", fresh);
    if (close(out) != 0) return fail("close", fresh);
    close(in);
    if (rename(fresh, target) != 0) return fail("rename to", target);
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) return fail("sync", folder);
    close(dir);
    return 0;
}
