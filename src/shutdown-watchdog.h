#pragma once
// Bounds the process's end, from the moment it begins (the termination
// signal itself, or the first step of an end the program starts) to the
// process's last instruction. What the end waits for may never come back (a
// thread blocked in a read of a stalled disk, a log on such a disk, a display
// that no longer answers, the application's thread held before it even hears
// of the signal): past the bound the watchdog says which step the end was at,
// on the error output and in the log, and ends the process at once with the
// code it was to end with. Nothing stops it: the end ends the process itself,
// with the watchdog still waiting.

class ShutdownWatchdog
{
public:
    // The name of its threads: the program's only ones that the end leaves
    // running, by design (tests/preload/thread-check.cpp knows it too).
    static constexpr char threadName[] = "tovrin-bound";

    // At start-up, before anything can begin the end: its threads are made
    // now, so that giving up makes nothing. False when they cannot be had:
    // the end then runs unbounded rather than not at all.
    static bool start(int boundMs);
    // The end begins: the bound runs from now on; a later call keeps the
    // first start. For the termination signal's handler too (it only posts a
    // semaphore). The code stays as given, 0 until then.
    static void begin();
    // The end begins, or has begun, to end the process with code.
    static void arm(int code);
    // What the end is giving up now, for the log: a text that lives for ever.
    static void enter(const char *step);
};
