# The made-up machine of scripts/demo and scripts/try: four hwmon chips, three thermal zones and
# one GPU behind a fake nvidia-smi, nine sensors in all (calorix lists no ACPI zone, which hwmon
# shows as well), whose readings drift. POSIX sh; sourced after session.sh:
#   . "$(dirname "$0")/session.sh"
#   . "$(dirname "$0")/demo-machine.sh"

# demo_machine WORK: the tree in WORK/sys (SYS) and the GPU tool in WORK/bin (BIN, first on PATH).
demo_machine() {
    fake_sys "$1/sys"
    add_chip k10temp 0 Tctl:52000 Tccd1:48000
    add_chip nct6798 1 SYSTIN:36000 CPUTIN:41000
    add_chip nvme 2 Composite:44000
    add_chip amdgpu 3 edge:57000
    add_zone 0 acpitz 30000
    add_zone 1 x86_pkg_temp 55000
    add_zone 2 iwlwifi_1 39000
    # The GPU tool: one card, whose reading the drift changes.
    BIN="$1/bin"
    fake_gpu_tool "$BIN" "Example RTX 4070"
    set_gpu_readings "$BIN" 61
}

# start_drift SECONDS: from now on the readings drift as a triangle wave, one step every SECONDS,
# each input with its own base, depth and pace; the GPU and the CPU reach past the 80 C threshold
# now and then. Sets DRIFT_PID.
start_drift() {
    _drift "$1" &
    DRIFT_PID=$!
}
_drift() {
    _step=$1 _t=0
    while :; do
        for _entry in \
            "$(chip_dir k10temp 0)/temp1_input 50 36 7" \
            "$(chip_dir k10temp 0)/temp2_input 46 20 5" \
            "$(chip_dir nct6798 1)/temp1_input 34 8 3" \
            "$(chip_dir nct6798 1)/temp2_input 40 14 4" \
            "$(chip_dir nvme 2)/temp1_input 42 10 2" \
            "$(chip_dir amdgpu 3)/temp1_input 55 22 6" \
            "$SYS/devices/virtual/thermal/thermal_zone1/temp 52 26 9" \
            "$SYS/devices/virtual/thermal/thermal_zone2/temp 38 6 2"; do
            # shellcheck disable=SC2086
            set -- $_entry
            _phase=$(((_t * $4) % ($3 * 2)))
            [ $_phase -gt $3 ] && _phase=$(($3 * 2 - _phase))
            echo "$((($2 + _phase) * 1000 + (_t * 137) % 1000))" >"$1.tmp" && mv "$1.tmp" "$1"
        done
        set_gpu_readings "$BIN" $((60 + (_t * 5) % 30))
        _t=$((_t + 1))
        sleep "$_step"
    done
}
