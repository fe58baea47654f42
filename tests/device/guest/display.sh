# shellcheck shell=bash
# The display check shared by the display scenarios. Source after lib.sh.
#
#   display_check BLANK    dispcheck paints /dev/fb0 (1024x768 RGB565); BLANK is
#                          "unblanked" when the driver blanks, "refused" when it
#                          has no blanking: the refusal must be reported and the
#                          pattern still painted. screencap's BMP must equal the
#                          QMP screendump pixel for pixel in 565 terms, both
#                          decoded by ImageMagick, and show the known pattern.

display_check() {
    local blank=$1 out status geometry
    dev_wait_for 20 test -c /dev/fb0 || dev_fail "no /dev/fb0"
    # fbcon's cursor would draw over the pattern.
    for v in /sys/class/vtconsole/vtcon*/bind; do
        grep -q 'frame buffer' "${v%/bind}/name" 2>/dev/null && echo 0 >"$v"
    done
    geometry=$(fbset -fb /dev/fb0 | sed -n 's/^ *geometry //p')
    dev_assert_eq "1024 768 1024 768 16" "$geometry" "framebuffer geometry"
    dev_log "framebuffer: $(cat /sys/class/graphics/fb0/name)"

    out=$(/tmp/apps/dispcheck 0)
    status=$?
    printf '%s\n' "$out" >"$DEV_OUT/dispcheck.out"
    dev_assert_eq 0 "$status" "dispcheck status"
    dev_assert_contains "$out" "dispcheck get 1024x768,16bpp" "dispcheck output"
    case $blank in
        unblanked) [[ $out == *"FBIOBLANK /dev/fb0 error"* ]] && dev_fail "unblank failed: $out" ;;
        refused) dev_assert_contains "$out" "dispcheck FBIOBLANK /dev/fb0 error!" "dispcheck output" ;;
    esac
    dev_assert_contains "$out" "dispcheck Done4." "dispcheck output"

    /tmp/apps/screencap /dev/fb0 /run/device/screen.bmp >"$DEV_OUT/screencap.out" 2>&1 || dev_fail "screencap failed"
    dev_assert_contains "$(cat "$DEV_OUT/screencap.out")" "file /run/device/screen.bmp created successfully"
    # The first dump after a mode change can show the display's previous
    # surface: dump until it has the screen's size.
    dev_wait_for 20 display__dumped || dev_fail "no 1024x768 screendump: $(identify /run/device/screen.ppm 2>&1)"

    python3 "$DEV_SRC/tests/device/guest/compare565.py" /run/device/screen.bmp /run/device/screen.ppm ||
        dev_fail "screencap's file differs from the screen"
}

display__dumped() {
    dev_host screendump /run/device/screen.ppm >/dev/null &&
        [[ $(identify -format '%w %h' /run/device/screen.ppm 2>/dev/null) == "1024 768" ]]
}
