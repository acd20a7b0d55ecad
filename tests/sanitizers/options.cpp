// Default sanitizer settings, linked into every executable of a sanitized
// build (the program, the tests, the fuzz targets), so that every process of
// a run has them whatever its environment; ASAN_OPTIONS and the like, which
// the test harness passes on to the program, still override them.
//
// A report stops the process with status 99, which no command uses, so a
// test that expects 0, 1 or 2 fails on it. Leak detection needs no
// suppressions: what libcurl and OpenSSL hold at exit is still reachable.
// A run ends with _exit while helper threads may still be running (a
// server of a test, the body's page-ahead helper), so a thread not joined
// at exit is no finding.

extern "C" {

const char* __asan_default_options() {
  return "halt_on_error=1:abort_on_error=0:exitcode=99:detect_leaks=1:strict_string_checks=1:"
         "check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1";
}

const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1:exitcode=99"; }

const char* __lsan_default_options() { return "exitcode=99"; }

const char* __tsan_default_options() {
  return "halt_on_error=1:exitcode=99:second_deadlock_stack=1:report_thread_leaks=0";
}
}
