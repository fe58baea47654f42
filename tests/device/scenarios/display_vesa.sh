#!/bin/bash
# Display on vesafb (qemu's standard VGA in the BIOS's 1024x768x16 mode): a
# driver without blanking refuses dispcheck's unblank; that is reported and
# the pattern still painted. screencap's BMP equals the QMP screendump pixel
# for pixel in 565 terms, as on the cirrus framebuffer.
# vm: devices=vesa timeout=300
set -uo pipefail
. "$DEV_LIB"
. "$DEV_SRC/tests/device/guest/display.sh"

display_check refused
echo PASS
