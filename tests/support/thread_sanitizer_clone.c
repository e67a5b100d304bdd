// The thread-sanitizer build's clone() for every test program: a new process that would share
// this one's memory until it runs its program (CLONE_VM | CLONE_VFORK, as Qt 6.4's QProcess starts
// each child on Linux) gets a copy of it instead, as a vfork child does.
//
// ThreadSanitizer's clone interceptor runs its after-fork steps in the child too, on the thread
// state it finds there; a child sharing the memory and the thread-local storage finds the
// parent's starting thread's own state. Each such start left that thread's counts of ignored
// interceptors and suppressed reports below zero, which reads as "ignore": from then on its
// mutex locks, waits and joins went unseen, so the other threads' accesses to anything it
// guarded read as races, and its own reports were dropped. ThreadSanitizer turns vfork() into
// fork() for the same reason; without CLONE_VM the child's steps act on its own copy. The child
// still only runs its program or reports why it could not, and CLONE_VFORK still holds the
// parent until then. Every other clone (a thread, a plain fork-like child) passes unchanged.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*CloneFunction)(int (*)(void*), void*, int, void*, ...);

int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
    // The optional arguments are passed on as they came; the real clone reads only those its
    // flags name.
    va_list optional;
    va_start(optional, argument);
    pid_t* parentTid = va_arg(optional, pid_t*);
    void* tls = va_arg(optional, void*);
    pid_t* childTid = va_arg(optional, pid_t*);
    va_end(optional);
    // ThreadSanitizer's interceptor, which calls the C library's; looked up on each call, so no
    // state is shared between threads that start processes at once.
    CloneFunction next;
    *(void**)&next = dlsym(RTLD_NEXT, "clone");  // the form POSIX gives for a function's address
    const int sharedUntilExec = CLONE_VM | CLONE_VFORK;
    if ((flags & sharedUntilExec) == sharedUntilExec && (flags & CLONE_THREAD) == 0) flags &= ~CLONE_VM;
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}
