# Included after project() by the armv4t preset: the notices of what the
# static executable carries, from their Debian packages. musl's copyright and
# the record of its build; libgcc's, GCC's own copyright file, with the GCC
# Runtime Library Exception, to which the copyright file of libgcc's package,
# gcc-arm-none-eabi, which covers its packaging alone, defers: taken from
# the GCC of libgcc's version or, where the host has another, from the
# newest one it has.
set(musl_doc "${PLLPEEK_MUSL}/share/doc/musl")
set(notices "musl.copyright=${musl_doc}/copyright" "musl.source=${musl_doc}/source")
execute_process(COMMAND arm-none-eabi-gcc -dumpversion OUTPUT_VARIABLE libgcc_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[0-9]+" libgcc_major "${libgcc_version}")
set(gcc_copyright "/usr/share/doc/gcc-${libgcc_major}-base/copyright")
if(NOT EXISTS "${gcc_copyright}")
    file(GLOB gcc_copyrights /usr/share/doc/gcc-*-base/copyright)
    list(SORT gcc_copyrights COMPARE NATURAL ORDER DESCENDING)
    list(GET gcc_copyrights 0 gcc_copyright)
    message(STATUS "No copyright file of GCC ${libgcc_major}: libgcc's notice comes from ${gcc_copyright}")
endif()
list(APPEND notices "libgcc.copyright=${gcc_copyright}")
set(PLLPEEK_BUNDLED_NOTICES "${notices}" CACHE STRING
    "NAME=FILE pairs: notices of what the static executable carries, installed as NAME" FORCE)
