/* The Linux installer is one file that must start on any x86-64 Linux of the last decade,
 * whatever glibc built it. Newer glibc releases gave a few old functions new symbol
 * versions; a program linked against them refuses to start on an older system. Here those
 * calls are routed (with the linker's --wrap) to the versions every glibc since 2.2.5
 * exports, so that the program asks for nothing newer than glibc 2.17.
 *
 * Linked only into the x86-64 stub; the build's symbol check (scripts/check-linux-stub.sh)
 * fails when something newer creeps in. */
#include <stddef.h>
#include <sys/stat.h>

#if defined(__x86_64__) && defined(__GLIBC__)

/* The stat family before glibc 2.33: one entry point each, with the structure version. */
#define STAT_VERSION 1
int old_xstat(int version, const char* path, struct stat* out);
int old_lxstat(int version, const char* path, struct stat* out);
int old_fxstat(int version, int fd, struct stat* out);
int old_fxstatat(int version, int dirfd, const char* path, struct stat* out, int flags);
__asm__(".symver old_xstat,__xstat@GLIBC_2.2.5");
__asm__(".symver old_lxstat,__lxstat@GLIBC_2.2.5");
__asm__(".symver old_fxstat,__fxstat@GLIBC_2.2.5");
__asm__(".symver old_fxstatat,__fxstatat@GLIBC_2.4");

int __wrap_stat(const char* path, struct stat* out) {
    return old_xstat(STAT_VERSION, path, out);
}
int __wrap_lstat(const char* path, struct stat* out) {
    return old_lxstat(STAT_VERSION, path, out);
}
int __wrap_fstat(int fd, struct stat* out) {
    return old_fxstat(STAT_VERSION, fd, out);
}
int __wrap_fstatat(int dirfd, const char* path, struct stat* out, int flags) {
    return old_fxstatat(STAT_VERSION, dirfd, path, out, flags);
}

/* Program start. Since glibc 2.34 the start code no longer passes a function that runs
 * the program's constructors, and asks for a new version of __libc_start_main that runs
 * them itself. Older systems lack that version, so the old one is called, with the
 * constructor runner the old start code used to pass (every glibc calls it when given). */
typedef int (*MainFunction)(int, char**, char**);
int old_libc_start_main(MainFunction main_function, int argc, char** argv,
                        void (*init)(int, char**, char**), void (*fini)(void),
                        void (*rtld_fini)(void), void* stack_end);
__asm__(".symver old_libc_start_main,__libc_start_main@GLIBC_2.2.5");

/* Set by the linker around the program's own constructor list. The list before it runs in
 * the dynamic loader, as it always has for dynamically linked programs. */
extern void (*__init_array_start[])(int, char**, char**) __attribute__((visibility("hidden")));
extern void (*__init_array_end[])(int, char**, char**) __attribute__((visibility("hidden")));
extern void _init(void);

static void RunConstructors(int argc, char** argv, char** envp) {
    _init();
    size_t count = (size_t)(__init_array_end - __init_array_start);
    for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, envp);
}

int __wrap___libc_start_main(MainFunction main_function, int argc, char** argv,
                             void (*init)(int, char**, char**), void (*fini)(void),
                             void (*rtld_fini)(void), void* stack_end) {
    /* A start file that passes its own runner is left as it is. */
    if (init == NULL) init = RunConstructors;
    return old_libc_start_main(main_function, argc, argv, init, fini, rtld_fini, stack_end);
}

#endif
