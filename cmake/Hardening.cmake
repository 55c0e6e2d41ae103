# Hardening of the tool in the optimised builds (Release, RelWithDebInfo, MinSizeRel), as Debian
# builds its packages: fortified C library calls, a stack protector, a position-independent
# executable and relocations made read-only after an immediate binding. It applies to what ships,
# the program and its core library; the tests and tools that link the core are left as they are.
# Debug builds stay plain (fortification needs optimisation), and the sanitizer and fuzzing builds
# bring their own instrumentation. Only ELF hosts (Linux and the like) are hardened this way; a
# flag that the toolchain does not take is left out.
if(NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" OR KALDEREX_SANITIZE OR KALDEREX_THREAD_SANITIZE
   OR KALDEREX_FUZZ)
  return()
endif()
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(hardened kalderex_format kalderex_shared kalderex_core kalderex kalderex_encoder
             kalderex_pack_core kalderex-pack)
set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

check_pie_supported(LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set_target_properties(${hardened} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
foreach(target IN LISTS hardened)
  # -U first: some compilers predefine their own level, and a redefinition is a warning.
  target_compile_options(${target} PRIVATE "$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endforeach()
check_cxx_compiler_flag(-fstack-protector-strong KALDEREX_HAS_STACK_PROTECTOR)
if(KALDEREX_HAS_STACK_PROTECTOR)
  foreach(target IN LISTS hardened)
    target_compile_options(${target} PRIVATE "$<${optimised}:-fstack-protector-strong>")
  endforeach()
endif()
check_linker_flag(CXX "LINKER:-z,relro,-z,now" KALDEREX_HAS_RELRO_NOW)
if(KALDEREX_HAS_RELRO_NOW)
  target_link_options(kalderex PRIVATE "$<${optimised}:LINKER:-z,relro,-z,now>")
  target_link_options(kalderex-pack PRIVATE "$<${optimised}:LINKER:-z,relro,-z,now>")
endif()
unset(hardened)
unset(optimised)
