# Sourced by every script that runs a Windows program: a private 32-bit Wine prefix under the
# build folder, the Chinese (PRC) locale so the ANSI code page is 936, and quiet Wine.
_wine_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$_wine_root/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
# A prefix of COM ports (see com_prefix_ready) never runs Wine's mount manager, whichever
# script starts a program in it.
case "$WINEPREFIX" in *-com) WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mountmgr.sys=d" ;; esac
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8

# Creates the prefix once; parallel test runs wait for the first one to finish it. The
# dialogs' fonts are not on a Linux machine: without a substitute Wine falls back to a font
# that drops thin strokes ("未" reads as "木"). The monitor's "微软雅黑" is mapped to WenQuanYi
# Zen Hei; the settings tool's "宋体" to AR PL SungtiL GB, a Song face whose line is one em
# high as in the face it stands for, so the dialog units and the layout come out as designed
# (with Zen Hei's taller lines the Apply button would fall below the window's client area).
wine_prefix_ready() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.ready-3" ]; then
            wineboot -i >/dev/null 2>&1
            local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
            for name in 微软雅黑 "Microsoft YaHei"; do
                wine reg add "$key" /v "$name" /t REG_SZ /d "WenQuanYi Zen Hei Sharp" /f >/dev/null 2>&1
            done
            for name in 宋体 SimSun; do
                wine reg add "$key" /v "$name" /t REG_SZ /d "AR PL SungtiL GB" /f >/dev/null 2>&1
            done
            wineserver -w
            touch "$WINEPREFIX/.ready-3"
        fi
    ) 9>"$WINEPREFIX.lock"
}

# Switches to a prefix whose COM ports are exactly the comN links in its dosdevices folder:
# Wine's mount manager would claim COM1 for the machine's own /dev/ttyS0 (and make the port
# openable even without a link) and rewrite comN links at every start of the prefix's
# wineserver. Beside the project's prefix, as "<prefix>-com"; readercfg's tests and demo use it.
# Wine draws the window frames there itself, so a screenshot without a window manager still
# shows the caption.
com_prefix_ready() {
    case "$WINEPREFIX" in
        *-com) ;;
        *)
            export WINEPREFIX="${WINEPREFIX}-com"
            export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mountmgr.sys=d"
            ;;
    esac
    wine_prefix_ready
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.com-ready-1" ]; then
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
            wineserver -w
            touch "$WINEPREFIX/.com-ready-1"
        fi
    ) 9>"$WINEPREFIX.lock"
}
