# A build made with sanitizers (the asan preset): what its tests need in their environment,
# CORVENNA_SANITIZER_ENVIRONMENT, a list of NAME=VALUE that every test adds to its own (empty for
# a build without sanitizers), and the one check that cannot work in the office bridge library.
set(CORVENNA_SANITIZER_ENVIRONMENT "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    # UBSan's vptr check reads the type info before every virtual call. The office's objects
    # reach the bridge library as proxies whose vtables LibreOffice's C++/UNO bridge makes at
    # run time with no type info (a null slot), so every call on them would be reported as
    # "invalid vptr". Only that library calls them; everything else keeps the check.
    if(TARGET corvenna_office AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
        set_property(TARGET corvenna_office APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=vptr)
    endif()
    string(JOIN ":" asan_options
        # The first error ends the run with its report; a leak check runs at every normal exit.
        halt_on_error=1
        detect_leaks=1
        # Statics that read other translation units' statics before those are made.
        check_initialization_order=1
        strict_init_order=1
        # Pointers to locals used after their function returned.
        detect_stack_use_after_return=1)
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
