// The pager's keys, as in the usual terminal pagers: Space or f a page, Enter a line, q to
// the end. Read one key at a time, without echo; Ctrl+C stays the interrupt.
#pragma once

enum PagerKey : int {
    PagerPage,
    PagerLine,
    PagerQuit,         // q, or no more input
    PagerInterrupted,  // a signal, with the cancel asked already
};

// Shows `prompt` on stderr, waits for one of the pager's keys (others are ignored) and takes
// the prompt off the line again.
PagerKey ReadPagerKey(const char* prompt);
