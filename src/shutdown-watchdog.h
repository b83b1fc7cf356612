#pragma once
// Bounds the process's end, from its first step to the process's last
// instruction. What the end waits for may never come back (a thread blocked
// in a read of a stalled disk, a log on such a disk, a display that no
// longer answers): past the bound the watchdog logs the step the end was at
// and ends the process at once with the code it was to end with. Nothing
// stops it: the end ends the process itself, with the watchdog still waiting.

class ShutdownWatchdog
{
public:
    // Its thread's name: the one thread of the program's that the end leaves
    // running, by design (tests/preload/thread-check.cpp knows it too).
    static constexpr char threadName[] = "tovrin-bound";

    // Starts the bound; a later call (an end entered again) keeps the first.
    static void arm(int boundMs, int code);
    // What the end is giving up now, for the log: a text that lives for ever.
    static void enter(const char *step);
};
