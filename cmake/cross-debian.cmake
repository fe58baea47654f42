# Shared part of the toolchain files: Debian's cross g++ for DEVICE_TRIPLET, the
# target's libraries from DEVICE_LIBS_ROOT (its -dev packages unpacked with
# dpkg-deb -x, as scripts/cross-test.sh does) and the cross toolchain's own
# /usr/<triplet>, and qemu-user to run target binaries (tests, test discovery).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${DEVICE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DEVICE_TRIPLET}-g++)
# Debian's multiarch library directory: lib/<triplet> under each root.
set(CMAKE_LIBRARY_ARCHITECTURE ${DEVICE_TRIPLET})

# try_compile projects read this file again; hand them the libraries root too.
set(DEVICE_LIBS_ROOT "${DEVICE_LIBS_ROOT}" CACHE PATH
    "Target -dev packages unpacked here (usr/include, usr/lib/<triplet>)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEVICE_LIBS_ROOT)

set(CMAKE_FIND_ROOT_PATH ${DEVICE_LIBS_ROOT} /usr/${DEVICE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libnvram needs libsqlite3.so.0: let the linker find it when linking programs.
if(DEVICE_LIBS_ROOT)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${DEVICE_LIBS_ROOT}/usr/lib/${DEVICE_TRIPLET}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${DEVICE_LIBS_ROOT}/usr/lib/${DEVICE_TRIPLET}")
endif()

# The target's libc, libstdc++ and libsqlite3 are expected where the device has
# them (/lib/<triplet>, installed by multiarch here), so qemu needs no -L: a
# private prefix would be lost by children started with a cleared environment.
find_program(DEVICE_QEMU_PATH NAMES ${DEVICE_QEMU}-static ${DEVICE_QEMU})
if(DEVICE_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DEVICE_QEMU_PATH})
endif()
