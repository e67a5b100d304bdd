// The thread-sanitizer build's default options for every test program, whether it runs under
// ctest or by hand; TSAN_OPTIONS still overrides each of them.
//
// suppressions: thread_sanitizer.supp, the reports known to be wrong and why.
// ignore_noninstrumented_modules: the memory accesses that interceptors (memcpy, free, strlen and
// the like) make on behalf of an uninstrumented library are not checked. Qt is not instrumented
// and hands objects between threads through its event queue under its futex-based QMutex, which
// ThreadSanitizer cannot see, so its copies and frees of them would read as races. GCC's runtime
// counts no module as instrumented, so this holds for interceptors our own code calls too: a race
// made only through memcpy and its kin goes unseen. Every load and store compiled into our code
// (inline Qt code included) is still checked, and every pthread lock, wait and thread start or
// join is still seen, whoever calls it, but for the libraries that file names with called_from_lib.
const char* __tsan_default_options(void);

const char* __tsan_default_options(void) {
    return "suppressions='" HALVO_THREAD_SANITIZER_SUPPRESSIONS "' ignore_noninstrumented_modules=1";
}
