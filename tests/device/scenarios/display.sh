#!/bin/bash
# Display: dispcheck paints the real framebuffer (the cirrus DRM driver's
# fbdev on qemu's Cirrus VGA, 1024x768 RGB565, with blanking); screencap saves
# it as a BMP; the host takes a QMP screendump of the same screen. ImageMagick
# decodes both files, and they must agree pixel for pixel in 565 terms, and
# with the known pattern.
# vm: devices=display timeout=300 arches=x86_64,armhf,aarch64
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/display.sh"

display_check unblanked
echo PASS
