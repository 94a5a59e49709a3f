#include "front/console/pager.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "run/install_session.h"

PagerKey ReadPagerKey(const char* prompt) {
    termios saved;
    bool restore = false;
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios keys = saved;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        // TCSANOW: keys typed ahead stay to be read.
        restore = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    }
    fprintf(stderr, "%s", prompt);
    fflush(stderr);
    // Ctrl+C cancels the run, here as anywhere else. Its signal may come before the wait
    // has begun: it is held back until pselect waits, which it then ends.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGHUP);
    sigaddset(&interrupts, SIGTERM);
    sigprocmask(SIG_BLOCK, &interrupts, &before);
    PagerKey key = PagerQuit;
    for (;;) {
        if (Session().cancelState != 0) {
            key = PagerInterrupted;
            break;
        }
        fd_set input;
        FD_ZERO(&input);
        FD_SET(STDIN_FILENO, &input);
        if (pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr, &before) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        unsigned char c = 0;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == 'q' || c == 'Q') break;
        if (c == ' ' || c == 'f' || c == 'F') {
            key = PagerPage;
            break;
        }
        if (c == '\n' || c == '\r') {
            key = PagerLine;
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (restore) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    fputs("\r\033[K", stderr);
    fflush(stderr);
    return key;
}
