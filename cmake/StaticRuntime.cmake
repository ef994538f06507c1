# The libraries under the engine (ICU, zlib, bzip2 and the C++ runtime),
# linked from their archives into a program that asks for it with
# zix_link_runtime_statically. A short-lived process such as the SQL shell
# otherwise spends most of its start in the dynamic loader: libstdc++ and
# ICU export thousands of long C++ names, and each process binds them all
# anew before main runs. Linked in, they are bound once, at link time.
# Every other program (the tests, the Qt programs, which load ICU and
# libstdc++ through Qt anyway) keeps the shared libraries.
#
# The C++ runtime can only be linked in together with ICU: the shared ICU
# would bring the shared libstdc++ beside the linked-in one, two runtimes in
# one process. So it is all or nothing, and nothing where an archive is
# missing or under the sanitizers (their runtime replaces the allocator,
# which must stay the one the shared libstdc++ calls).

# Every archive is found, or none is used.
set(ZIX_STATIC_RUNTIME OFF)
if(NOT ZIX_SANITIZE)
  set(ZIX_STATIC_RUNTIME ON)
  foreach(archive icui18n icuuc icudata z bz2)
    find_library(ZIX_ARCHIVE_${archive} NAMES lib${archive}.a)
    if(NOT ZIX_ARCHIVE_${archive})
      set(ZIX_STATIC_RUNTIME OFF)
    endif()
  endforeach()
endif()

# The allocator such a program links in: jemalloc, whose per-thread caches
# serve the shell's many short-lived allocations (a statement's plan, its
# open table and its result, a few hundred blocks each) in about a fifth
# fewer instructions per statement than glibc's malloc, for some 240,000
# more at the start. It replaces malloc and free for the whole process,
# libedit's included, so it is linked only where the C++ runtime is linked
# in too, and left out where its archive is missing.
if(ZIX_STATIC_RUNTIME)
  find_library(ZIX_ARCHIVE_ALLOCATOR NAMES libjemalloc_pic.a)
endif()

# zix_runtime_library(name SHARED targets... ARCHIVES names...): an interface
# target that stands for the shared libraries, or for the archives (lib<name>.a)
# in a program that links the runtime statically; the property is read on
# the program being linked.
function(zix_runtime_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SHARED;ARCHIVES")
  add_library(${name} INTERFACE)
  set(static "$<BOOL:$<TARGET_PROPERTY:ZIX_STATIC_RUNTIME>>")
  foreach(shared ${arg_SHARED})
    target_link_libraries(${name} INTERFACE "$<$<NOT:${static}>:${shared}>")
  endforeach()
  if(ZIX_STATIC_RUNTIME)
    foreach(archive ${arg_ARCHIVES})
      target_link_libraries(${name} INTERFACE "$<${static}:${ZIX_ARCHIVE_${archive}}>")
    endforeach()
  endif()
endfunction()

# What is left for the loader are the relative relocations of the linked-in
# code's pointers (vtables, ICU's tables), some 13,000. Packed (DT_RELR, which
# the binutils linker writes and glibc 2.36 on reads) they cost a start
# about 100,000 instructions less than as a table of entries.
if(ZIX_STATIC_RUNTIME)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=bfd)
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" ZIX_HAS_PACKED_RELOCATIONS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

# Links the program's runtime statically where every archive was found,
# and the allocator with it where its archive was found.
function(zix_link_runtime_statically program)
  if(ZIX_STATIC_RUNTIME)
    set_target_properties(${program} PROPERTIES ZIX_STATIC_RUNTIME ON)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
    if(ZIX_ARCHIVE_ALLOCATOR)
      target_link_libraries(${program} PRIVATE ${ZIX_ARCHIVE_ALLOCATOR})
    endif()
    if(ZIX_HAS_PACKED_RELOCATIONS)
      target_link_options(${program} PRIVATE -fuse-ld=bfd "LINKER:-z,pack-relative-relocs")
    endif()
  endif()
endfunction()
