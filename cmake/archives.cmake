# Linking the libraries Debian ships as static archives into the program:
# loading and relocating a dozen shared libraries (ICU, libcrypto, libarchive
# with libxml2) took 6 ms of the window's start, every start. The C library's
# own parts, libstdc++, oneTBB and the window system's libraries stay shared,
# and so does zstd: Debian's archive of it is built without its worker threads.

# The static archive of each library named (as pkg-config names it: "z" for
# libz) where one is installed, else the name as it is.
function(korvan_archives_of out)
  set(found)
  foreach(name IN LISTS ARGN)
    if(name MATCHES "^(c|m|dl|rt|pthread|zstd)$")
      list(APPEND found "${name}")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${name}" id)
    find_library(KORVAN_ARCHIVE_${id} NAMES lib${name}.a)
    if(KORVAN_ARCHIVE_${id})
      list(APPEND found "${KORVAN_ARCHIVE_${id}}")
    else()
      list(APPEND found "${name}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# What `modules` (pkg-config modules) and `extra` (library names) link with
# statically, as one group the linker rescans: archives need not be in order.
function(korvan_static_link_group out modules extra)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs-only-l ${modules}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(names ${extra})
  foreach(flag IN LISTS flags)
    string(REGEX REPLACE "^-l" "" name "${flag}")
    list(APPEND names ${name})
  endforeach()
  korvan_archives_of(libraries ${names})
  list(JOIN libraries "," group)
  set(${out} "$<LINK_GROUP:RESCAN,${group}>" PARENT_SCOPE)
endfunction()
