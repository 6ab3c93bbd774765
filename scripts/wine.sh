# Sourced by scripts/test-windows and scripts/bench-windows: package installs, bounded waits, a
# display, and a fresh wine prefix whose COM ports lead where the caller says and nowhere else.
# The caller sets `work` (a scratch folder) and `pids` (an array its cleanup kills).

wine=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver

fail() { echo "${0##*/}: FAIL: $*" >&2; exit 1; }
pass() { echo "${0##*/}: ok: $*"; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# wait_for TIMEOUT WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local timeout=$1 what=$2
    shift 2
    local deadline=$((SECONDS + timeout))
    until "$@"; do
        ((SECONDS < deadline)) || fail "$what (waited ${timeout} s)"
        sleep 0.1
    done
}

# Xvfb, with a window manager so that focus and stacking work as on a desktop.
start_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 30 "Xvfb did not start" test -s "$work/display"
    export DISPLAY=":$(cat "$work/display")"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wait_for 30 "openbox did not start" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window'
}

# make_prefix PATH...: a fresh prefix in $work/prefix whose COM1, COM2, ... are the paths given
# and every other COM port a missing path, so that wine hands none of them to a real device (it
# would give COMn to /dev/ttyS<n-1> otherwise).
make_prefix() {
    export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    "$wine" wineboot --init >"$work/wineboot.log" 2>&1
    local n=0 path
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for path in "$@"; do
            n=$((n + 1))
            printf '"COM%d"="%s"\r\n' "$n" "$path"
        done
        for n in $(seq $((n + 1)) 256); do printf '"COM%d"="%s/no-port/COM%d"\r\n' "$n" "$work" "$n"; done
    } >"$work/ports.reg"
    "$wine" regedit /S "$work/ports.reg" >>"$work/wineboot.log" 2>&1
    "$WINESERVER" -w
    # Wine writes the dosdevices links from the registry as it starts. It reads COM1 to COM255
    # there and still gives COM256 to the first device it finds: point that one nowhere too. No
    # program of ours can name it (ports go up to COM10).
    "$wine" cmd /c exit >>"$work/wineboot.log" 2>&1
    ln -sfn "$work/no-port/COM256" "$WINEPREFIX/dosdevices/com256"
    local link target
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [ -L "$link" ] || continue
        target=$(readlink "$link")
        case $target in
        "$work"/no-port/*) continue ;;
        esac
        for path in "$@"; do [ "$target" = "$path" ] && continue 2; done
        fail "wine maps $(basename "$link") to $target"
    done
    n=0
    for path in "$@"; do
        n=$((n + 1))
        [ "$(readlink "$WINEPREFIX/dosdevices/com$n")" = "$path" ] || fail "COM$n is not $path"
    done
}
