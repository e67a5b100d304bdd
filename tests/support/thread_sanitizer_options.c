// The thread-sanitizer build's default options for every test program, whether it runs under
// ctest or by hand; TSAN_OPTIONS still overrides each of them.
//
// suppressions: thread_sanitizer.supp, the reports known to be wrong and why, and the libraries
// not built with the sanitizer (GLib's, Qt's, OpenSSL's) whose interceptor calls are ignored
// (called_from_lib). ignore_noninstrumented_modules stays off: GCC's runtime counts no module as
// instrumented, our own included, so that flag would leave unchecked every access an interceptor
// makes for our code (new, delete, free, memcpy and the like), and with it a use on one thread
// against a delete on another.
const char* __tsan_default_options(void);

const char* __tsan_default_options(void) {
    return "suppressions='" HALVO_THREAD_SANITIZER_SUPPRESSIONS "'";
}
