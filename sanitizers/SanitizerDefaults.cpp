// Default options of the sanitizer runtimes, linked into every program of a sanitized build tree.
// The runtimes read them before main, so the test binary, the local service, the tools and the
// helper processes the tests start all report the same way, with the committed suppression files,
// whoever starts them and whatever the environment holds (options in the environment still win).

#ifndef TONEHAVEN_SANITIZER_DIR
 #error "TONEHAVEN_SANITIZER_DIR must name the folder of the suppression files"
#endif

#define TONEHAVEN_SANITIZER_EXPORT extern "C" __attribute__((visibility("default"), used))

// Our crash handler must see the fatal signals the crash tests send; the runtime still reports
// every memory fault it detects itself before any signal is raised.
TONEHAVEN_SANITIZER_EXPORT const char* __asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
           ":check_initialization_order=1:allow_user_segv_handler=1:abort_on_error=0";
}

TONEHAVEN_SANITIZER_EXPORT const char* __lsan_default_options()
{
    return "suppressions=" TONEHAVEN_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
}

TONEHAVEN_SANITIZER_EXPORT const char* __ubsan_default_options()
{
    return "suppressions=" TONEHAVEN_SANITIZER_DIR "/ubsan.supp:print_stacktrace=1:halt_on_error=1";
}

TONEHAVEN_SANITIZER_EXPORT const char* __tsan_default_options()
{
    return "suppressions=" TONEHAVEN_SANITIZER_DIR "/tsan.supp:second_deadlock_stack=1:halt_on_error=0";
}
