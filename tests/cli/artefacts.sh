#!/usr/bin/env bash
# Checks the identity of the built plug-in bundles: the LV2 URI in manifest.ttl, the VST3
# entry points and category, and that the standalone program exists.
set -u
artefacts="$1"
uri="$2"
failures=0
passes=0
check() { if [ "$2" -eq 0 ]; then passes=$((passes + 1)); else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi; }

lv2="$artefacts/LV2/MOONWHISPER.lv2"
vst3="$artefacts/VST3/MOONWHISPER.vst3/Contents/x86_64-linux/MOONWHISPER.so"

check "manifest.ttl names the plug-in by its URI" $(grep -q "^<$uri>" "$lv2/manifest.ttl"; echo $?)
check "dsp.ttl names the maker" $(grep -q 'foaf:name "Hazeharbor"' "$lv2/dsp.ttl"; echo $?)
check "no path-derived LV2 URI" $(! grep -q 'file:' "$lv2/manifest.ttl"; echo $?)
for symbol in GetPluginFactory ModuleEntry ModuleExit; do
    check "VST3 module exports $symbol" $(nm -D --defined-only "$vst3" | grep -q " T $symbol\$"; echo $?)
done
check "VST3 category Fx|Tools" $(grep -q -a 'Fx|Tools' "$vst3"; echo $?)
check "standalone program built" $([ -x "$artefacts/Standalone/MOONWHISPER" ]; echo $?)

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
