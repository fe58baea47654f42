# Build settings for the device's ABI.

# A 32-bit time_t ends in January 2038 and a 32-bit off_t at 2 GiB: 32-bit
# targets use glibc's 64-bit interfaces (glibc 2.34 or later).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
endif()

# For root filesystems whose libstdc++ is older than the compiler's: each
# program and libnvram carry their own copy of libstdc++ and libgcc, so only
# glibc is needed on the device. libnvram keeps its copy to itself. Unused
# parts of the copies are dropped; they would also ask for a newer glibc
# (std::random_device's arc4random, glibc 2.36).
option(DEVICE_STATIC_RUNTIME "Link libstdc++ and libgcc statically" OFF)
if(DEVICE_STATIC_RUNTIME)
  add_link_options(-static-libstdc++ -static-libgcc -Wl,--gc-sections)
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--exclude-libs,ALL")
endif()
