#!/bin/sh
# Saves a PNG of the tray popup, the main window, the recording overlay and the model switcher in
# each main state over the harness, and of the real application's windows as its walkthrough
# meets them (main window in its states, overlay, Settings tabs, Setup, tray popup), light and
# dark, at 100 % and 200 % scale, to BUILD_DIR/shell-shots. No pass or fail: look at every
# picture.
#   scripts/shell-screenshots.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
out="$build/shell-shots"
mkdir -p "$out"
. "$(dirname "$0")/private-session.sh"
in_private_session "$out/.runtime" "$0" "$@"
out=$(cd "$out" && pwd)
# Copies, so a rebuild meanwhile does not pull the programs from under the script.
harness="$out/.velka_shell_harness"
app="$out/.velka"
cp "$build/tests/ui/shell/harness/velka_shell_harness" "$harness"
cp "$build/src/app/velka" "$app"

Xvfb -displayfd 1 -screen 0 2600x1800x24 -nolisten tcp > "$out/.display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$out/.display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$out/.display")"
export QT_QPA_PLATFORM=xcb

shot() { # window state [flags [tag]]
    for scale in 1 2; do
        for look in light dark; do
            flag="${3:-}"
            [ "$look" = dark ] && flag="$flag --dark"
            name="$1${4:+-$4}-$2-$look"
            [ "$scale" = 2 ] && name="$name@2x"
            QT_SCALE_FACTOR=$scale "$harness" --show "$1" --state "$2" $flag --screenshot "$out/$name.png" \
                >/dev/null 2>&1 || echo "failed: $name"
        done
    done
}

for state in ready recording processing toast stacked live permissions models downloading; do
    shot popup "$state"
    shot main "$state"
done
# The tray popup as drawn under a compositor (translucent, rounded); the ones above have none.
for state in ready recording; do
    shot popup "$state" --composited composited
done
# The engine badge's provider details.
for state in ready models downloading permissions; do
    shot main "$state" --provider provider
done
# The Now screen's menus: dividers between their groups, a check mark on the current choice.
for menu in languageMenu transformMenu transformCopyMenu; do
    shot main ready "--menu $menu" "$menu"
done
# The overlay as drawn under a compositor (translucent), and once without one (opaque).
for state in recording processing toast warning notice stacked live; do
    shot overlay "$state" --composited
done
shot overlay recording "" opaque
for state in ready models; do
    shot switcher "$state" --composited
done

# The application itself, in a private session each time: dark through GTK's dark theme.
scenarios="$root/tests/ui/shell/harness/scenarios.py"
for scale in 1 2; do
    for look in light dark; do
        suffix="$look"
        [ "$scale" = 2 ] && suffix="$look@2x"
        theme=""
        [ "$look" = dark ] && theme="QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark"
        for scenario in app_walkthrough app_screenshots; do
            env $theme QT_SCALE_FACTOR=$scale VELKA_APP_BINARY="$app" VELKA_SHOTS_DIR="$out" VELKA_SHOTS_LOOK="$suffix" \
                dbus-run-session -- /usr/bin/python3 "$scenarios" "$scenario" "$harness" >"$out/.$scenario-$suffix.log" 2>&1 \
                || echo "failed: $scenario $suffix (see $out/.$scenario-$suffix.log)"
        done
    done
done
echo "saved to $out"
