// The thread-sanitizer build's default options for every test program: the suppressions of
// thread_sanitizer.supp, whether the program runs under ctest or by hand. TSAN_OPTIONS still
// overrides them.
const char* __tsan_default_options(void);

const char* __tsan_default_options(void) { return "suppressions='" HALVO_THREAD_SANITIZER_SUPPRESSIONS "'"; }
