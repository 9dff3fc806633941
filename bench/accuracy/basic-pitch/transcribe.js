// Transcribes a mono 22050 Hz float32 raw file with the basic-pitch model that ships inside its
// npm package (pure TensorFlow.js, no native code), one note at a time: where notes overlap,
// the louder is kept. Prints "onset offset midi" lines.
//   node transcribe.js FILE.f32
const fs = require("fs");
const path = require("path");
const tf = require("@tensorflow/tfjs");
const { BasicPitch, outputToNotesPoly, noteFramesToTime } = require("@spotify/basic-pitch");

async function main() {
    const dir = path.join(path.dirname(require.resolve("@spotify/basic-pitch/package.json")), "model");
    const json = JSON.parse(fs.readFileSync(path.join(dir, "model.json"), "utf8"));
    const bin = fs.readFileSync(path.join(dir, "group1-shard1of1.bin"));
    const model = tf.loadGraphModel(tf.io.fromMemory({
        modelTopology: json.modelTopology,
        weightSpecs: json.weightsManifest[0].weights,
        weightData: bin.buffer.slice(bin.byteOffset, bin.byteOffset + bin.byteLength),
        format: json.format, generatedBy: json.generatedBy, convertedBy: json.convertedBy,
    }));
    const raw = fs.readFileSync(process.argv[2]);
    const audio = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
    const frames = [], onsets = [], contours = [];
    await new BasicPitch(model).evaluateModel(audio, (f, o, c) => {
        frames.push(...f); onsets.push(...o); contours.push(...c);
    }, () => {});
    // The library's defaults: onset threshold 0.5, frame threshold 0.3, minimum length 11 frames.
    const notes = noteFramesToTime(outputToNotesPoly(frames, onsets, 0.5, 0.3, 11))
        .sort((a, b) => a.startTimeSeconds - b.startTimeSeconds);
    const kept = [];
    for (const n of notes) {
        const last = kept[kept.length - 1];
        if (last && n.startTimeSeconds < last.startTimeSeconds + last.durationSeconds) {
            if (n.amplitude > last.amplitude) kept[kept.length - 1] = n;
            continue;
        }
        kept.push(n);
    }
    for (const n of kept)
        console.log(`${n.startTimeSeconds.toFixed(4)} ${(n.startTimeSeconds + n.durationSeconds).toFixed(4)} ${n.pitchMidi}`);
}
main().catch((e) => { console.error(String(e)); process.exit(1); });
