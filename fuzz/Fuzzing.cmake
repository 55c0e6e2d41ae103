# The libFuzzer build (KALDEREX_FUZZ): everything is compiled for coverage
# guidance with AddressSanitizer and UndefinedBehaviorSanitizer; the targets
# in this folder link libFuzzer. Included before the tool's libraries are
# defined, so the flags reach them too.
option(KALDEREX_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)
if(KALDEREX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KALDEREX_FUZZ needs clang: configure with CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  # The smallest output buffer (a copy block behind the history) instead of
  # 1 MiB: an entry of a few KiB of stream already fills it and reaches the
  # hand-over to the writer thread.
  add_compile_definitions(KALDEREX_OUTPUT_BUFFER_SIZE=24576)
endif()
