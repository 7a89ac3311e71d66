// SPDX-License-Identifier: MIT
// The whole userspace of the end-to-end guest: mounts the kernel's file
// systems, loads the I2C controller and i2c-dev modules, finds the modelled
// bus, runs the programs named in /e2e/args on it in turn and powers the
// machine off.
//
// Every line it prints starts with "e2e-init: " and is flushed at once, so
// the console log shows how far the guest got even when it hangs.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The machine's one modelled I2C controller (the SBCon at this address).
#define MODELLED_CONTROLLER "10016000.i2c"
#define I2C_DEV_MAJOR 89
#define MAX_ARGS 64

static void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("e2e-init: ", stdout);
    vfprintf(stdout, fmt, ap);
    fputc('\n', stdout);
    fflush(stdout);
    va_end(ap);
}

static void power_off(void)
{
    sync();
    reboot(RB_POWER_OFF);
    // Only reached when the power-off failed; the kernel then panics and,
    // with panic=-1 and QEMU's -no-reboot, the emulator still ends.
    say("power-off failed: %s", strerror(errno));
    _exit(1);
}

static void fail(const char *what)
{
    say("FAILED: %s: %s", what, strerror(errno));
    power_off();
}

static void mount_fs(const char *type, const char *dir)
{
    mkdir(dir, 0755);
    if (mount(type, dir, type, 0, NULL) != 0 && errno != EBUSY) {
        fail(dir);
    }
}

static void load_module(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(path);
    }
    if (syscall(SYS_finit_module, fd, "", 0) != 0 && errno != EEXIST) {
        fail(path);
    }
    close(fd);
    say("loaded %s", path);
}

// The number N of the i2c-dev node whose adapter sits on the modelled
// controller, or -1. The controller's platform device probes while its
// module loads, so the adapter is normally there at once; the search is
// repeated for a while all the same.
static int find_bus(void)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        DIR *dir = opendir("/sys/class/i2c-dev");
        if (dir != NULL) {
            struct dirent *ent;
            while ((ent = readdir(dir)) != NULL) {
                int bus;
                if (sscanf(ent->d_name, "i2c-%d", &bus) != 1) {
                    continue;
                }
                char link[PATH_MAX];
                char target[PATH_MAX];
                snprintf(link, sizeof(link), "/sys/class/i2c-dev/%s/device", ent->d_name);
                if (realpath(link, target) == NULL) {
                    continue;
                }
                say("i2c-%d: %s", bus, target);
                if (strstr(target, "/" MODELLED_CONTROLLER "/") != NULL) {
                    closedir(dir);
                    return bus;
                }
            }
            closedir(dir);
        }
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    return -1;
}

// /dev/i2c-N, made when devtmpfs has not made it.
static void make_node(int bus)
{
    char node[32];
    snprintf(node, sizeof(node), "/dev/i2c-%d", bus);
    if (access(node, F_OK) == 0) {
        return;
    }
    if (mknod(node, S_IFCHR | 0600, makedev(I2C_DEV_MAJOR, (unsigned)bus)) != 0) {
        fail(node);
    }
    say("made %s", node);
}

// The programs' arguments, one per line; "@BUS@" stands for the bus number
// and a line "@THEN@" ends one program's arguments (a null in argv) and
// starts the next program's.
static int read_args(const char *path, int bus, char **argv)
{
    static char storage[8192];
    FILE *f = fopen(path, "r");
    if (f == NULL) {
        fail(path);
    }
    int argc = 0;
    size_t used = 0;
    char line[1024];
    while (argc < MAX_ARGS && fgets(line, sizeof(line), f) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0') {
            continue;
        }
        char arg[1024];
        if (strcmp(line, "@THEN@") == 0) {
            argv[argc++] = NULL;
            continue;
        }
        if (strcmp(line, "@BUS@") == 0) {
            snprintf(arg, sizeof(arg), "%d", bus);
        } else {
            snprintf(arg, sizeof(arg), "%s", line);
        }
        size_t len = strlen(arg) + 1;
        if (used + len > sizeof(storage)) {
            break;
        }
        memcpy(storage + used, arg, len);
        argv[argc++] = storage + used;
        used += len;
    }
    fclose(f);
    argv[argc] = NULL;
    return argc;
}

// The console as standard input, output and error, line-buffered.
static void open_console(void)
{
    int console = open("/dev/console", O_RDWR);
    if (console >= 0) {
        dup2(console, 0);
        dup2(console, 1);
        dup2(console, 2);
        if (console > 2) {
            close(console);
        }
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
}

// The I2C controller's driver and i2c-dev loaded, and the bus's node made;
// returns the bus number.
static int bring_up_bus(void)
{
    load_module("/lib/modules/i2c-versatile.ko");
    load_module("/lib/modules/i2c-dev.ko");
    int bus = find_bus();
    if (bus < 0) {
        errno = ENODEV;
        fail("no i2c-dev node on " MODELLED_CONTROLLER);
    }
    make_node(bus);
    say("bus %d", bus);
    return bus;
}

// Runs the program of argv to its end and says how it ended.
static void run_program(char **argv)
{
    char line[2048] = "";
    for (char **a = argv; *a != NULL; ++a) {
        strncat(line, " ", sizeof(line) - strlen(line) - 1);
        strncat(line, *a, sizeof(line) - strlen(line) - 1);
    }
    say("running%s", line);

    pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        char *envp[] = {"PATH=/bin", NULL};
        execve(argv[0], argv, envp);
        say("FAILED: exec %s: %s", argv[0], strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFEXITED(status)) {
        say("exit status %d", WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        say("killed by signal %d", WTERMSIG(status));
    }
}

int main(void)
{
    mount_fs("devtmpfs", "/dev");
    open_console();
    say("up");
    mount_fs("proc", "/proc");
    mount_fs("sysfs", "/sys");

    int bus = bring_up_bus();
    char *argv[MAX_ARGS + 1];
    int argc = read_args("/e2e/args", bus, argv);
    if (argc == 0) {
        errno = EINVAL;
        fail("/e2e/args");
    }
    // Each program in turn.
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != NULL && (i == 0 || argv[i - 1] == NULL)) {
            run_program(argv + i);
        }
    }
    power_off();
    return 0;
}
