#!/bin/sh
# Saves a screenshot of every History and Inbox screen in its main states, light and dark.
#   tests/ui/harness/screenshots.sh [BUILD_DIR] [OUT_DIR]
set -eu
build=${1:-build}
out=${2:-$build/ui-screenshots}
mkdir -p "$out"
# A copy, so a rebuild meanwhile does not pull the program from under the script.
harness="$out/.velka_ui_harness"
cp "$build/tests/ui/harness/velka_ui_harness" "$harness"

Xvfb -displayfd 1 -screen 0 1280x900x24 -nolisten tcp > "$out/.display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$out/.display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$out/.display")"
export QT_QPA_PLATFORM=xcb

shot() { # screen state
    for look in light dark; do
        flag=""
        [ "$look" = dark ] && flag="--dark"
        "$harness" --screen "$1" --state "$2" $flag --screenshot "$out/$1-$2-$look.png" || echo "failed: $1 $2 $look"
    done
}

for state in list loading error empty no-matches variants no-audio no-transcript playing importing \
             import-finished import-failures transcribing transcription-failed transcript-updated toast \
             confirm-delete error-alert drop transforming; do
    shot history "$state"
done
for state in list detail empty no-matches no-audio importing import-failures transcribing toast confirm-delete \
             error-alert; do
    shot compact-history "$state"
done
for state in list detail archived all-archived no-items no-matches item-1 item-2 item-3 item-4 item-5 item-6 \
             confirm-delete error-alert transforming; do
    shot inbox "$state"
done
shot now list
echo "screenshots in $out"
