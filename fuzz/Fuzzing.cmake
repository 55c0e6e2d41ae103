# The libFuzzer build (KALDEREX_FUZZ): everything is compiled for coverage
# guidance with AddressSanitizer and UndefinedBehaviorSanitizer; the targets
# in this folder link libFuzzer. Included before the tool's libraries are
# defined, so the flags reach them too.
option(KALDEREX_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)
option(KALDEREX_FUZZ_PARTS
       "With KALDEREX_FUZZ: small entries decoded in parts by the workers, not small buffers" OFF)
if(KALDEREX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KALDEREX_FUZZ needs clang: configure with CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  if(KALDEREX_FUZZ_PARTS)
    # Buffers large enough for a part of 256 bytes of stream and one chunk
    # more, and entries of 1 KiB of stream or more decoded in such parts
    # by several workers at once (src/extract/ahead.cpp): inputs of a few
    # KiB reach the parted decode, which 1 MiB would take otherwise.
    add_compile_definitions(KALDEREX_OUTPUT_BUFFER_SIZE=286720 KALDEREX_PARTED_ENTRY_SIZE=1024
                            KALDEREX_PART_BYTES=256)
  else()
    # The smallest output buffer (a copy block behind the history) instead
    # of 1 MiB: an entry of a few KiB of stream already fills it and reaches
    # the hand-over to the writer thread. Every entry is decoded whole then.
    add_compile_definitions(KALDEREX_OUTPUT_BUFFER_SIZE=24576)
  endif()
endif()
