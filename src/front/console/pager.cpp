#include "front/console/pager.h"

#include <errno.h>
#include <stdio.h>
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
    PagerKey key = PagerQuit;
    for (;;) {
        unsigned char c = 0;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            // Ctrl+C cancels the run, here as anywhere else.
            if (Session().cancelState != 0) {
                key = PagerInterrupted;
                break;
            }
            continue;
        }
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
    if (restore) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    fputs("\r\033[K", stderr);
    fflush(stderr);
    return key;
}
