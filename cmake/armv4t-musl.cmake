# Static soft-float EABI executables for ARMv4T (ARM9TDMI) cores.
# Debian's armel glibc and libgcc carry ARMv5TE instructions, so this links
# against musl built for ARMv4T (tools/libexec/build-musl.sh) and the ARMv4T libgcc of
# the bare-metal toolchain, and no C++ runtime: what it builds needs none
# (no_cxx_runtime in CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

set(PLLPEEK_MUSL "${CMAKE_CURRENT_LIST_DIR}/../.deps/musl-armv4t" CACHE PATH "musl built for ARMv4T")
if(NOT EXISTS "${PLLPEEK_MUSL}/lib/libc.a")
    message(FATAL_ERROR "no ARMv4T musl in ${PLLPEEK_MUSL}: run tools/setup.sh")
endif()
set(arch_flags -march=armv4t -marm -mfloat-abi=soft)
execute_process(COMMAND arm-none-eabi-gcc ${arch_flags} -print-libgcc-file-name
                OUTPUT_VARIABLE PLLPEEK_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
string(REPLACE ";" " " arch_flags "${arch_flags}")
if(NOT status EQUAL 0 OR NOT EXISTS "${PLLPEEK_LIBGCC}")
    message(FATAL_ERROR "no ARMv4T libgcc from arm-none-eabi-gcc: run tools/setup.sh")
endif()

set(CMAKE_CXX_FLAGS_INIT "${arch_flags} -nostdinc -isystem ${PLLPEEK_MUSL}/include")
# The bare-metal libgcc is built with variable-size enums; no enum crosses into it.
# Every ARM Linux kernel the file runs on has 4 KiB pages: segments aligned to
# them, not to the 64 KiB that newer linkers assume, which would double the file.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -nostdlib -Wl,--no-enum-size-warning -Wl,--gc-sections -Wl,-z,noexecstack -Wl,-z,max-page-size=4096")
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> \
${PLLPEEK_MUSL}/lib/crt1.o ${PLLPEEK_MUSL}/lib/crti.o <OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
-Wl,--start-group ${PLLPEEK_MUSL}/lib/libc.a ${PLLPEEK_LIBGCC} -Wl,--end-group ${PLLPEEK_MUSL}/lib/crtn.o")

# Run as on the oldest supported board: an ARM9TDMI-class core and a kernel of 2.6.14.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/libexec/user-mode.sh")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH "${PLLPEEK_MUSL}")
