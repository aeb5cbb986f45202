# Shared by the scripts that run calorix on a made-up machine (demo, memcheck, soak,
# run-benchmarks): a private X server, a fake sysfs tree, a fake nvidia-smi, the screen points
# calorix's window is clicked at, and read-back of the window's pixels. POSIX sh; sourced:
#   . "$(dirname "$0")/session.sh"
# Every function that ends badly returns non-zero; the caller decides what that means.

# wait_for LIMIT COMMAND...: polls COMMAND every 0.1 s until it succeeds or LIMIT seconds pass.
wait_for() {
    _deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$_deadline" ] || return 1
        sleep 0.1
    done
}

# --- the X server ---------------------------------------------------------------------------------
# start_xvfb WORK: a private Xvfb that picks its own display number; sets DISPLAY and XVFB_PID.
start_xvfb() {
    SESSION_WORK=$1
    Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$1/display" >/dev/null 2>&1 &
    XVFB_PID=$!
    wait_for 10 _xvfb_ready "$1" || return 1
    DISPLAY=":$(head -n 1 "$1/display")"
    export DISPLAY
}
_xvfb_ready() {
    kill -0 "$XVFB_PID" 2>/dev/null || return 1
    grep -q '^[0-9]' "$1/display" 2>/dev/null
}

# stop_xvfb: ends the server start_xvfb started, if any.
stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}

# --- the made-up machine --------------------------------------------------------------------------
# fake_sys DIR: an empty tree laid out as the kernel does (devices hold the chips and zones,
# class/ links point at them); sets SYS.
fake_sys() {
    SYS=$1
    mkdir -p "$SYS/class/hwmon" "$SYS/class/thermal" "$SYS/devices/platform" "$SYS/devices/virtual/thermal"
}

# chip_dir DRIVER INDEX: where add_chip puts hwmonINDEX.
chip_dir() { echo "$SYS/devices/platform/$1.$2/hwmon/hwmon$2"; }

# add_chip DRIVER INDEX "LABEL:MILLIDEGREES"...: chip hwmonINDEX of DRIVER, one input per
# argument, numbered from 1; an empty label leaves the input without a label file.
add_chip() {
    _dir=$(chip_dir "$1" "$2")
    mkdir -p "$_dir"
    echo "$1" >"$_dir/name"
    ln -s "../../devices/platform/$1.$2/hwmon/hwmon$2" "$SYS/class/hwmon/hwmon$2"
    shift 2
    _n=1
    for _input in "$@"; do
        [ -n "${_input%%:*}" ] && echo "${_input%%:*}" >"$_dir/temp${_n}_label"
        echo "${_input##*:}" >"$_dir/temp${_n}_input"
        _n=$((_n + 1))
    done
}

# add_zone INDEX TYPE MILLIDEGREES: thermal_zoneINDEX; prints the path of its reading.
add_zone() {
    _dir=$SYS/devices/virtual/thermal/thermal_zone$1
    mkdir -p "$_dir"
    echo "$2" >"$_dir/type"
    echo "$3" >"$_dir/temp"
    ln -s "../../devices/virtual/thermal/thermal_zone$1" "$SYS/class/thermal/thermal_zone$1"
}

# fake_gpu_tool DIR NAME...: DIR/nvidia-smi answers for one GPU per NAME. The readings, one line
# per GPU in the same order, are DIR/gpu-readings (set_gpu_readings changes them); every call's
# arguments are logged as one line of DIR/calls. Puts DIR first on PATH.
fake_gpu_tool() {
    _bin=$1
    shift
    mkdir -p "$_bin"
    : >"$_bin/calls"
    printf '%s\n' "$@" >"$_bin/gpu-names"
    for _name in "$@"; do echo 50; done >"$_bin/gpu-readings"
    cat >"$_bin/nvidia-smi" <<EOF
#!/bin/sh
echo "\$*" >>"$_bin/calls"
case "\$*" in
    *name,temperature.gpu*) paste -d, "$_bin/gpu-names" "$_bin/gpu-readings" | sed 's/,/, /' ;;
    *temperature.gpu*) cat "$_bin/gpu-readings" ;;
    *) exit 1 ;;
esac
EOF
    chmod +x "$_bin/nvidia-smi"
    PATH="$_bin:$PATH"
    export PATH
}

# set_gpu_readings DIR DEGREES...: the fake tool's next answers, replaced in one step.
set_gpu_readings() {
    _bin=$1
    shift
    printf '%s\n' "$@" >"$_bin/gpu-readings.tmp" && mv "$_bin/gpu-readings.tmp" "$_bin/gpu-readings"
}

# sampling_runs DIR: how many times the fake tool was asked for readings alone.
sampling_runs() { grep -c -v 'name,' "$1/calls" || true; }

# use_sys_fixture: whether the tree can become /sys in a private mount namespace: one of an
# unprivileged user namespace where the system allows those, else a plain one, which needs root.
# Sets AS_SYS to 1 or 0, SYS_NAMESPACE to "user", "root" or "" and SYS_UNSHARE to the unshare
# options; when neither works, SYS_REFUSED holds what unshare said.
use_sys_fixture() {
    AS_SYS=0 SYS_NAMESPACE="" SYS_UNSHARE="" SYS_REFUSED=""
    for _way in "user --user --map-root-user --mount" "root --mount"; do
        # shellcheck disable=SC2086
        if _said=$(unshare ${_way#* } sh -c 'mount --bind "$0" /sys' "$SYS" 2>&1); then
            AS_SYS=1 SYS_NAMESPACE=${_way%% *} SYS_UNSHARE=${_way#* }
            return 0
        fi
        SYS_REFUSED="$SYS_REFUSED${SYS_REFUSED:+; }${_way%% *} namespace: ${_said:-refused}"
    done
}

# with_sys COMMAND...: replaces the calling (sub)shell with COMMAND, under the fixture as /sys when
# AS_SYS is 1; run it as `with_sys ... &` and $! is COMMAND's pid (unshare forks nothing).
with_sys() {
    if [ "${AS_SYS:-0}" = 1 ]; then
        # shellcheck disable=SC2086
        exec unshare $SYS_UNSHARE sh -c 'mount --bind "$0" /sys && exec "$@"' "$SYS" "$@"
    fi
    exec "$@"
}

# --- the window -----------------------------------------------------------------------------------
# screen_points BUILD: the window's title and size and the points and areas the scripts click and
# watch, as shell variables, from the screen layout calorix is built with (BUILD/screen-points).
screen_points() {
    [ -x "$1/screen-points" ] || return 1
    eval "$("$1/screen-points")"
}

# find_window: the id of calorix's window (title WINDOW_TITLE) in WINDOW_ID; false while there is none.
find_window() {
    WINDOW_ID=$(xdotool search --name "^${WINDOW_TITLE}\$" 2>/dev/null | head -n 1)
    [ -n "$WINDOW_ID" ]
}
no_window() { ! find_window; }
window_viewable() { find_window && xwininfo -id "$WINDOW_ID" 2>/dev/null | grep -q 'IsViewable'; }

# window_origin: where the window's inside starts on the screen, in ORIGIN_X and ORIGIN_Y.
window_origin() {
    eval "$(xdotool getwindowgeometry --shell "$WINDOW_ID")"
    ORIGIN_X=$X
    ORIGIN_Y=$Y
}

# at X Y: the screen point of window point (X, Y).
at() { echo $((ORIGIN_X + $1)) $((ORIGIN_Y + $2)); }

# area_sum "X Y WIDTH HEIGHT": a checksum of that part of the window's current pixels.
area_sum() {
    # shellcheck disable=SC2086
    set -- $1
    xwd -id "$WINDOW_ID" -silent >"$SESSION_WORK/window.xwd" || return 1
    # The header's fields are big-endian 32-bit words: 0 header size, 11 bits per pixel,
    # 12 bytes per line, 19 colour-map entries of 12 bytes each; the pixels follow them.
    _fields=$(od -An -v -tu1 -N 80 "$SESSION_WORK/window.xwd" | tr -s ' \n' '  ')
    _word() { echo "$_fields" | awk -v n="$1" '{ i = 4 * n + 1; print ((($i * 256 + $(i + 1)) * 256 + $(i + 2)) * 256 + $(i + 3)) }'; }
    _start=$(($(_word 0) + 12 * $(_word 19)))
    _bpp=$(($(_word 11) / 8))
    _line=$(_word 12)
    _row=0
    while [ "$_row" -lt "$4" ]; do
        dd if="$SESSION_WORK/window.xwd" bs=4096 iflag=skip_bytes,count_bytes status=none \
            skip=$((_start + ($2 + _row) * _line + $1 * _bpp)) count=$(($3 * _bpp))
        _row=$((_row + 1))
    done | cksum
}

# first_frame_drawn: whether calorix has drawn its first frame (the sensor picker's box no longer
# looks like the empty window).
first_frame_drawn() { [ "$(area_sum "$PICKER_BOX")" != "$(area_sum "$PICKER_BLANK")" ]; }

# area_changes_from SUM "X Y WIDTH HEIGHT": whether the area's pixels no longer give SUM.
area_changes_from() { [ "$(area_sum "$2")" != "$1" ]; }

# click_and_see "AREA" LIMIT XDOTOOL-ARGS...: runs the xdotool input and waits up to LIMIT
# seconds for AREA of the window to change, which is how the scripts know the input arrived.
click_and_see() {
    _area=$1 _seconds=$2
    shift 2
    _before=$(area_sum "$_area") || return 1
    xdotool "$@" || return 1
    wait_for "$_seconds" area_changes_from "$_before" "$_area"
}

# no_process PID: whether the process has ended.
no_process() { ! kill -0 "$1" 2>/dev/null; }
