# Compiler and linker hardening of everything built here, and the sanitizer
# builds of the tests. scripts/check-hardening.sh checks the result in the ELF files.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(KUVO_HARDENING "Build with stack protection, full RELRO, PIE and glibc/libstdc++ run-time checks" ON)
set(KUVO_SANITIZE "" CACHE STRING
    "Sanitizers for a test build, as -fsanitize takes them (for example address,undefined)")

if(KUVO_HARDENING)
  check_pie_supported(OUTPUT_VARIABLE pie_problem LANGUAGES CXX)
  if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(FATAL_ERROR "The linker cannot build position-independent executables: ${pie_problem}")
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "KUVO_HAS${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(LINKER:-z,relro,-z,now)

  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  # Fortification needs the optimiser (glibc warns without it), and the
  # sanitizers check the same calls themselves.
  if("${KUVO_SANITIZE}" STREQUAL "")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
  endif()
endif()

if(NOT "${KUVO_SANITIZE}" STREQUAL "")
  # Halt on the first report: a finding must fail the run, not scroll past.
  add_compile_options(-fsanitize=${KUVO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KUVO_SANITIZE})
endif()
