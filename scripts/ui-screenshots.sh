#!/bin/sh
# Saves a PNG of the Settings, Setup, Permissions and feedback windows in their main states,
# light and dark, at 100 % and 200 % scale, to BUILD_DIR/ui-shots. No pass or fail: look at every picture.
#   scripts/ui-screenshots.sh [BUILD_DIR]
set -eu
build=${1:-build}
out="$build/ui-shots"
mkdir -p "$out"
. "$(dirname "$0")/private-session.sh"
in_private_session "$out/.runtime" "$0" "$@"
# A copy, so a rebuild meanwhile does not pull the program from under the script.
harness="$out/.velka_ui_windows_harness"
cp "$build/tests/ui/windows/velka_ui_windows_harness" "$harness"

Xvfb -displayfd 1 -screen 0 2600x3200x24 -nolisten tcp > "$out/.display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$out/.display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$out/.display")"
export QT_QPA_PLATFORM=xcb

shot() { # window state [tab [height]]
    for scale in 1 2; do
        for look in light dark; do
            flag=""
            [ "$look" = dark ] && flag="--dark"
            [ -n "${4:-}" ] && flag="$flag --height $4"
            name="$1-$2${3:+-$3}-$look"
            [ "$scale" = 2 ] && name="$name@2x"
            QT_SCALE_FACTOR=$scale "$harness" --window "$1" --state "$2" --tab "${3:-general}" $flag \
                --screenshot "$out/$name.png" || echo "failed: $name"
        done
    done
}

for tab in general hotkeys models text history; do
    shot settings fresh "$tab"
done
for state in complete recording login-error login-enabled local-only; do
    shot settings "$state" general
done
# The Hotkeys pane is long: a taller window shows all of it.
for state in fresh hotkeys-custom hotkeys-fixed recording hotkeys-portal hotkeys-command-line; do
    shot settings "$state" hotkeys 1250
done
for state in model-queued model-downloading model-failed model-installed recording; do
    shot settings "$state" models
done
# The Text pane is long: these pictures show it whole.
for state in text-filled text-local-only text-recording vocabulary-clear; do
    shot settings "$state" text 1100
done
for state in recording storage-error; do
    shot settings "$state" history
done
# The whole Models pane, once per cloud engine and in local-only mode.
for state in provider-velka provider-openai provider-groq provider-mistral provider-elevenlabs provider-deepgram \
             provider-assemblyai provider-azurespeech local-only key-error; do
    shot settings "$state" models 2600
done
shot settings key-remove models
for state in fresh denied complete local-only; do
    shot setup "$state"
done
shot permissions fresh
shot permissions complete
shot feedback fresh
shot feedback feedback-error
echo "saved to $out"
