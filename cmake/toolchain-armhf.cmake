# 32-bit ARM, hard float (Debian armhf): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(DEVICE_TRIPLET arm-linux-gnueabihf)
set(DEVICE_QEMU qemu-arm)
# Everything is built by one compiler: GCC 7.1's note on the changed passing
# of some arguments does not apply.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
