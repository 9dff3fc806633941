#!/usr/bin/env bash
# Checks the identity of the built plug-in bundles: the LV2 URI in manifest.ttl, the maker's
# e-mail address as LV2 hosts read it (a mailto: IRI) and as the VST3 factory reports it (the
# bare address), the VST3 entry points and category, and that the standalone program exists.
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
email="plugins@hazeharbor.example"
# Read as a host reads it: a bare address would be a file in the bundle.
mbox=$(sordi "file://$(realpath "$lv2")/dsp.ttl" 2>/dev/null | awk '$2 == "<http://xmlns.com/foaf/0.1/mbox>" {print $3}')
check "dsp.ttl gives the maker's e-mail as <mailto:$email> (found ${mbox:-nothing})" \
    $([ "$mbox" = "<mailto:$email>" ]; echo $?)
shown=$(LV2_PATH="$(realpath "$lv2/..")" lv2info "$uri" 2>/dev/null | awk '/Author Email:/{print $3}')
check "lv2info shows the e-mail as mailto:$email (shows ${shown:-nothing})" $([ "$shown" = "mailto:$email" ]; echo $?)
check "the VST3 factory keeps the bare address" \
    $(grep -q -a "$email" "$vst3" && ! grep -q -a "mailto:$email" "$vst3"; echo $?)
for symbol in GetPluginFactory ModuleEntry ModuleExit; do
    check "VST3 module exports $symbol" $(nm -D --defined-only "$vst3" | grep -q " T $symbol\$"; echo $?)
done
check "VST3 category Fx|Tools" $(grep -q -a 'Fx|Tools' "$vst3"; echo $?)
check "standalone program built" $([ -x "$artefacts/Standalone/MOONWHISPER" ]; echo $?)

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
