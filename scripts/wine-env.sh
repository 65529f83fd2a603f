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

# Only the programs started from here need the locale. A shell that was already running when
# install-deps.sh generated it cannot switch to it (glibc looks for its locale archive once per
# process) and would warn about it, so this shell's complaint is silenced and the locale is
# checked the way its children will load it.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 2>/dev/null
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
    echo "wine-env: the zh_CN.UTF-8 locale is missing; run scripts/install-deps.sh" >&2
fi

# Creates the prefix once; parallel test runs wait for the first one to finish it. The dialogs'
# fonts are not on a Linux machine, so each is mapped to the Debian font whose metrics at the
# template's size match it (without a mapping Wine falls back to a font that drops thin strokes:
# "未" reads as "木"). A template is laid out in dialog units, which come from the font's
# average Latin letter width and line height:
# - "微软雅黑" 10 pt (the monitors): 8 x 19 pixels at 96 dpi, which is what the main window's
#   fixed 958 x 639 outer size was made for (476 x 257 units fill its client area exactly).
#   Noto Sans CJK SC gives 8 x 19 and every label holds its text; WenQuanYi Zen Hei (7 x 17),
#   Micro Hei (7 x 15), AR PL UKai (7 x 15) and AR PL SungtiL GB (7 x 13) make "分站：" (39
#   pixels) wrap inside its 21-unit (37-pixel) rectangle.
# - "宋体" 9 pt (the settings tool): 6 x 12; AR PL SungtiL GB gives exactly that, its
#   half-width Latin letters and one-em line like the face it stands for.
# Wine draws a window's caption buttons with the Marlett symbol font; Debian's Wine 8 does not
# look into its own fonts folder (fonts-wine), so without a copy in the prefix's Fonts folder
# the buttons read "0 1 r".
#
# Setting a prefix up takes Wine a good while, and a test run uses several (its own, readercfg's,
# the screenshots', the bundle's fresh one), so the first is set up as a template beside the
# project's prefix and every prefix is a copy of it, untouched by any program until then.
wine_prefix_ready() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.ready-6" ]; then
            local template
            template="$_wine_root/build/wineprefix-template$(_wine_prefix_kind)"
            WINEPREFIX=$template _wine_template_ready
            rm -rf "$WINEPREFIX"
            cp -a "$template" "$WINEPREFIX"
        fi
    ) 9>"$WINEPREFIX.lock"
}

# Prefixes of COM ports are set up with Wine's mount manager off like every start of them
# (com_prefix_ready), so they come from a template of their own.
_wine_prefix_kind() {
    case "$WINEPREFIX" in *-com) echo "-com" ;; esac
}

_wine_template_ready() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.ready-6" ]; then
            rm -rf "$WINEPREFIX"
            wineboot -i >/dev/null 2>&1
            cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" ||
                echo "wine-env: no Marlett (fonts-wine); caption buttons will read 0 1 r" >&2
            local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
            for name in 微软雅黑 "Microsoft YaHei"; do
                wine reg add "$key" /v "$name" /t REG_SZ /d "Noto Sans CJK SC" /f >/dev/null 2>&1
            done
            for name in 宋体 SimSun; do
                wine reg add "$key" /v "$name" /t REG_SZ /d "AR PL SungtiL GB" /f >/dev/null 2>&1
            done
            wineserver -w
            touch "$WINEPREFIX/.ready-6"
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
