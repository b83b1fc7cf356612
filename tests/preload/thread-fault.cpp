// Loaded into a program through LD_PRELOAD, this stands in for a system with
// no thread to spare (the user's processes at their limit): while the file
// that TOVRIN_THREAD_FAULT names exists, pthread_create fails with EAGAIN.

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*run)(void *),
                              void *argument)
{
    const char *fault = std::getenv("TOVRIN_THREAD_FAULT");
    if (fault && *fault && ::access(fault, F_OK) == 0)
        return EAGAIN;
    using Call = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const Call next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attributes, run, argument);
}
