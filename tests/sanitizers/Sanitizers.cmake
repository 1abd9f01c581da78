# A build made with sanitizers (the asan preset): what its tests need in their environment,
# CORVENNA_SANITIZER_ENVIRONMENT, a list of NAME=VALUE that every test adds to its own (empty for
# a build without sanitizers).
set(CORVENNA_SANITIZER_ENVIRONMENT "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
    string(JOIN ":" tsan_options
        # A race ends the test with a failure (exit code 66) once it has run.
        halt_on_error=0
        exitcode=66
        # The office is started with vfork and exec from a process that has threads.
        die_after_fork=0
        report_signal_unsafe=0
        # The program ends with _exit from wherever it is asked, threads and all.
        report_thread_leaks=0
        second_deadlock_stack=1
        # Only races in other people's code are suppressed, each line says whose.
        suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp)
    list(APPEND CORVENNA_SANITIZER_ENVIRONMENT TSAN_OPTIONS=${tsan_options})
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    string(JOIN ":" asan_options
        # The first error ends the run with its report; a leak check runs at every normal exit.
        halt_on_error=1
        detect_leaks=1
        # Statics that read other translation units' statics before those are made.
        check_initialization_order=1
        strict_init_order=1
        # Pointers to locals used after their function returned.
        detect_stack_use_after_return=1
        # GCC 12's runtime guesses from where a block of dynamic TLS (of a library loaded at
        # run time, as the office's are) starts in its page whether it has the header of glibc
        # before 2.25; when the guess is wrong it reads a bogus range, and the leak check at
        # exit dies in its tracer ("Tracer caught signal 11"). Not watching __tls_get_addr
        # avoids that; such blocks are then not searched for pointers to live memory.
        intercept_tls_get_addr=0)
    string(JOIN ":" lsan_options
        # Only leaks of other people's code are suppressed, each line says whose.
        suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp
        print_suppressions=0)
    string(JOIN ":" ubsan_options
        print_stacktrace=1
        halt_on_error=1)
    list(APPEND CORVENNA_SANITIZER_ENVIRONMENT
        ASAN_OPTIONS=${asan_options}
        LSAN_OPTIONS=${lsan_options}
        UBSAN_OPTIONS=${ubsan_options})
endif()
