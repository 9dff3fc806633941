#!/usr/bin/env bash
# Runs the format validators nobody here wrote on the built plug-ins:
#   - Steinberg's VST3 validator (`validator -e`, from the VST3 SDK) on the VST3 module;
#   - pluginval at strictness 10 on the VST3 and on the LV2 bundle.
# They are not Debian packages: build them from their public sources (see README, "Format
# validators") and point these variables at the programs:
#   MOONWHISPER_VST3_VALIDATOR=/path/to/validator  MOONWHISPER_PLUGINVAL=/path/to/pluginval
# Plug-ins are taken from ./build (BUILD_DIR to change). Exit status: non-zero when a validator
# that was found fails; validators not found are reported and skipped.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
vst3="$build_dir/MOONWHISPER_artefacts/Release/VST3/MOONWHISPER.vst3"
lv2="$build_dir/MOONWHISPER_artefacts/Release/LV2/MOONWHISPER.lv2"
uri="https://hazeharbor.example/plugins/moonwhisper"   # for the messages
validator=${MOONWHISPER_VST3_VALIDATOR:-}
pluginval=${MOONWHISPER_PLUGINVAL:-}
strictness=${PLUGINVAL_STRICTNESS:-10}

for bundle in "$vst3" "$lv2"; do
    [ -d "$bundle" ] || { echo "validate: $bundle is missing; run bash scripts/build.sh first" >&2; exit 2; }
done

failed=0
ran=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$validator" ] && [ -x "$validator" ]; then
    echo "== Steinberg VST3 validator (-e): $vst3"
    "$validator" -e "$vst3" >"$work/validator.log" 2>&1
    status=$?
    grep -B 2 "Failed\]" "$work/validator.log" | head -n 40
    result=$(grep -E "^Result: [0-9]+ tests passed, [0-9]+ tests failed" "$work/validator.log" | tail -n 1)
    echo "validator: ${result:-no result line} (exit $status)"
    { [ "$status" -eq 0 ] && [[ "$result" == *", 0 tests failed" ]]; } || failed=1
    ran=$((ran + 1))
else
    echo "validate: Steinberg's validator not found (set MOONWHISPER_VST3_VALIDATOR); see README, \"Format validators\"" >&2
fi

if [ -n "$pluginval" ] && [ -x "$pluginval" ]; then
    # pluginval opens the editor: it needs a display. It finds LV2 plug-ins in ~/.lv2 and is
    # given the bundle's folder there.
    run_pluginval() { # what-to-validate log
        HOME="$work/home" xvfb-run -a -s "-screen 0 1920x1080x24" \
            "$pluginval" --strictness-level "$strictness" --validate-in-process --timeout-ms 600000 \
            --validate "$1" >"$2" 2>&1
    }
    mkdir -p "$work/home/.lv2"
    cp -r "$lv2" "$work/home/.lv2/"
    echo "== pluginval, strictness $strictness: VST3"
    run_pluginval "$vst3" "$work/pluginval-vst3.log"
    status=$?
    grep -E "SUCCESS|FAILED|!!!" "$work/pluginval-vst3.log" | tail -n 10
    echo "pluginval VST3: exit $status"
    [ "$status" -eq 0 ] || failed=1
    echo "== pluginval, strictness $strictness: LV2 ($uri)"
    run_pluginval "$work/home/.lv2/$(basename "$lv2")" "$work/pluginval-lv2.log"
    status=$?
    grep -E "SUCCESS|FAILED|!!!" "$work/pluginval-lv2.log" | tail -n 10
    echo "pluginval LV2: exit $status"
    [ "$status" -eq 0 ] || failed=1
    ran=$((ran + 1))
    if [ "$failed" -ne 0 ]; then
        for log in "$work"/*.log; do echo "--- $(basename "$log")" >&2; tail -n 40 "$log" >&2; done
    fi
else
    echo "validate: pluginval not found (set MOONWHISPER_PLUGINVAL); see README, \"Format validators\"" >&2
fi

[ "$ran" -gt 0 ] || { echo "validate: no validator found, nothing checked" >&2; exit 2; }
[ "$failed" -eq 0 ]
