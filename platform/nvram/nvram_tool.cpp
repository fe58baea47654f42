// nvram: the settings store's command-line tool.
//
//   nvram get KEY          prints the value and a newline; exit 1 when unset
//   nvram set KEY=VALUE    split at the first '='
//   nvram unset KEY
//   nvram show             every KEY=VALUE line, sorted by key
//   nvram commit           makes the current values survive a power cut
//
// Exit status: 0 done, 1 key not set (get) or the store failed, 2 bad usage
// or input. Values are never echoed in messages: one is the Wi-Fi passphrase.
//
// NVRAM_DIR=DIR keeps the store under DIR instead of the device's files, for
// trying the tool out on another machine; the device never sets it.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "nvram.h"
#include "nvram_key.h"
#include "nvram_paths.h"

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

static int usage(FILE *f)
{
    fputs("usage: nvram get KEY\n"
          "       nvram set KEY=VALUE\n"
          "       nvram unset KEY\n"
          "       nvram show\n"
          "       nvram commit\n"
          "KEY: 1 to 64 bytes, no '=' and no control characters; VALUE: at most 4096 bytes.\n"
          "Exit status: 0 done, 1 KEY not set (get) or the store failed, 2 bad usage.\n"
          "The store is /tmp/nvram (running) and /etc/nvram (committed). To try the tool\n"
          "elsewhere, set NVRAM_DIR to a directory only you can write: the store is then\n"
          "NVRAM_DIR/running and NVRAM_DIR/persistent (remove the first to reboot).\n",
          f);
    return f == stdout ? EXIT_DONE : EXIT_USAGE;
}

static int bad_key(void)
{
    fputs("nvram: invalid key (1 to 64 bytes, no '=' and no control characters)\n", stderr);
    return EXIT_USAGE;
}

static int failed(const char *what)
{
    fprintf(stderr, "nvram: %s: %s\n", what, strerror(errno));
    return EXIT_FAILED;
}

static const char *refusal(const char *dir)
{
    switch (errno) {
    case EINVAL:
        return dir[0] ? "not an absolute path without \".\" or \"..\" parts" : "empty";
    case ENOENT:
        return "no such directory";
    case ENOTDIR:
        return "not a directory";
    case ELOOP:
        return "a symlink on the way";
    case EACCES:
        return "owned by another user, or writable by others (itself, or a parent that is not sticky)";
    default:
        return strerror(errno);
    }
}

// Points the store at NVRAM_DIR when set; -1 (reported) for a place someone
// else could change, as the store holds the Wi-Fi passphrase.
static int use_store_dir(void)
{
    const char *dir = getenv(NVRAM_DIR_ENV);
    if (!dir || nvram_store_dir(dir) == 0)
        return 0;
    fprintf(stderr,
            "nvram: %s=%s refused: %s\n"
            "nvram: it must name an existing directory of yours that only you can write,\n"
            "nvram: by an absolute path without symlinks\n",
            NVRAM_DIR_ENV, dir, refusal(dir));
    return -1;
}

static void show_one(const char *key, const char *value, void *)
{
    printf("%s=%s\n", key, value);
}

static int run(int argc, char **argv)
{
    if (argc < 2)
        return usage(stderr);
    const char *cmd = argv[1];
    if (!strcmp(cmd, "-h") || !strcmp(cmd, "--help") || !strcmp(cmd, "help"))
        return usage(stdout);
    if (use_store_dir() < 0)
        return EXIT_USAGE;

    if (!strcmp(cmd, "get") && argc == 3) {
        if (nvram_key_len(argv[2]) < 0)
            return bad_key();
        const char *v = nvram_get(argv[2]);
        if (!v)
            return errno == ENOENT ? EXIT_FAILED : failed("get");
        printf("%s\n", v);
        return EXIT_DONE;
    }
    if (!strcmp(cmd, "set") && argc == 3) {
        const char *eq = strchr(argv[2], '=');
        if (!eq) {
            fputs("nvram: set needs KEY=VALUE\n", stderr);
            return EXIT_USAGE;
        }
        std::string key(argv[2], eq - argv[2]);
        if (nvram_key_len(key.c_str()) < 0)
            return bad_key();
        if (nvram_value_len(eq + 1) < 0) {
            fputs("nvram: value longer than 4096 bytes\n", stderr);
            return EXIT_USAGE;
        }
        return nvram_set(key.c_str(), eq + 1) == 0 ? EXIT_DONE : failed("set");
    }
    if (!strcmp(cmd, "unset") && argc == 3) {
        if (nvram_key_len(argv[2]) < 0)
            return bad_key();
        return nvram_unset(argv[2]) == 0 ? EXIT_DONE : failed("unset");
    }
    if (!strcmp(cmd, "show") && argc == 2)
        return nvram_foreach(show_one, nullptr) >= 0 ? EXIT_DONE : failed("show");
    if (!strcmp(cmd, "commit") && argc == 2)
        return nvram_commit() == 0 ? EXIT_DONE : failed("commit");
    return usage(stderr);
}

int main(int argc, char **argv)
{
    int rc = run(argc, argv);
    // A value cut short by a full pipe or disk must not look like success.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "nvram: write error: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    return rc;
}
