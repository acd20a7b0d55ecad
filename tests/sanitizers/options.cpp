// Default sanitizer settings, linked into every executable of a sanitized
// build (the program, the tests, the fuzz targets). The tests run the program
// with a clean environment, so the settings live in the executables rather
// than in ASAN_OPTIONS; a variable that is set still overrides them.
//
// A report stops the process with status 99, which no command uses, so a
// test that expects 0, 1 or 2 fails on it.

extern "C" {

const char* __asan_default_options() {
  return "halt_on_error=1:abort_on_error=0:exitcode=99:detect_leaks=1:strict_string_checks=1:"
         "check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1";
}

const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1:exitcode=99"; }

const char* __lsan_default_options() { return "exitcode=99"; }

}
