/*
 * Opens an audio file, standard input or a pipe as a mono or stereo reader, and watches the
 * samples as they are read. Opening takes the first decoder that accepts the bytes, compares the
 * length the header announces with what the data holds, and turns down unsuitable input with a
 * message. A source that can be read only once is copied to a temporary file first, because
 * opening may need several passes from the start. Later reads silence non-numbers and track
 * clipping and peak, so the warnings about content are complete only after the file has been read
 * through in order.
 */
#include "tools/files/AudioInput.h"

#include "tools/files/UnsetWavSizes.h"
#include "tools/files/WavVariantReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Two decimals: 66150 samples at 44100 Hz read "1.50 s".
juce::String seconds (juce::int64 samples, double rate)
{
    return juce::String ((double) samples / rate, 2) + " s";
}

// Where a WAV file's data chunk starts and how many bytes its header gives it (-1 when the
// header says the length is unknown, as a streamed file's does); false when there is none.
bool findWavData (juce::InputStream& in, juce::int64& start, juce::int64& claimed)
{
    char id[4] = {};
    if (in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return false;
    // Read as unsigned, so that the all-ones size of a streamed file compares as 0xffffffff and
    // not as -1.
    const auto riffSize = (juce::uint32) in.readInt();
    if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return false;
    while (! in.isExhausted())
    {
        if (in.read (id, 4) != 4)
            return false;
        const auto size = (juce::uint32) in.readInt();
        if (std::memcmp (id, "data", 4) == 0)
        {
            start = in.getPosition();
            // All ones in either size field marks the length as unknown; the file size then has to
            // decide.
            claimed = size == 0xffffffffu || riffSize == 0xffffffffu ? -1 : (juce::int64) size;
            return true;
        }
        // Chunks are padded to an even length, so a chunk of 5 bytes is skipped with 6. Without
        // the padding byte the next id would be read one byte off.
        in.setPosition (in.getPosition() + size + (size & 1));
    }
    return false;
}

// The channel count in a WAV file's format chunk, 0 when it has none.
int wavChannels (juce::InputStream& in)
{
    // Walks the chunks as findWavData does and leaves the stream wherever it stops, so the caller
    // must rewind before the next use.
    char id[4] = {};
    if (in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return 0;
    in.readInt();
    if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return 0;
    while (! in.isExhausted())
    {
        if (in.read (id, 4) != 4)
            return 0;
        const auto size = (juce::uint32) in.readInt();
        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            // Skips the format tag, which comes before the channel count in the chunk. The count
            // is unsigned, so a large one does not turn negative and slip under the caller's
            // limit.
            in.readShort();
            return (juce::uint16) in.readShort();
        }
        in.setPosition (in.getPosition() + size + (size & 1));
    }
    return 0;
}

// What a FLAC stream's frames really hold, found by decoding all of them: the header's
// STREAMINFO is believed in nothing it says.
struct FlacContents
{
    bool haveInfo = false;
    unsigned rate = 0, channels = 0, bits = 0;   // as STREAMINFO says
    juce::uint64 announced = 0;                  // STREAMINFO's total samples, 0 for unknown
    juce::int64 samples = 0;                     // in the frames that decode
    bool disagrees = false;                      // a frame's rate, channels or bits differ
    unsigned frameRate = 0, frameChannels = 0, frameBits = 0;
};

// Runs the stream through libFLAC just to count and compare: the decoded samples themselves are
// ignored. If no decoder can be created or set up, the contents stay at their zero defaults.
FlacContents scanFlac (juce::InputStream& in)
{
    FlacContents contents;
    // libFLAC takes plain function pointers, so the callbacks below capture nothing and reach the
    // stream and the result through this object.
    struct Client
    {
        juce::InputStream& in;
        FlacContents& contents;
    } client { in, contents };
    using Decoder = FLAC__StreamDecoder;

    auto read = [] (const Decoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& c = *static_cast<Client*> (data);
        // At most 1 MiB at a time, which keeps the size within an int; the decoder simply asks
        // again for the rest.
        const int got = c.in.read (buffer, (int) std::min<size_t> (*bytes, 1 << 20));
        *bytes = (size_t) std::max (0, got);
        // A read error gives a negative count and is treated like the end of the stream, so the
        // scan stops there with what it has counted.
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    auto seek = [] (const Decoder*, FLAC__uint64 offset, void* data)
    {
        auto& c = *static_cast<Client*> (data);
        return c.in.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    };
    auto tell = [] (const Decoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) static_cast<Client*> (data)->in.getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    };
    auto length = [] (const Decoder*, FLAC__uint64* total, void* data)
    {
        // A negative length means the stream does not know it, which is reported as unsupported
        // rather than as a length of 0.
        const auto n = static_cast<Client*> (data)->in.getTotalLength();
        *total = (FLAC__uint64) std::max<juce::int64> (0, n);
        return n >= 0 ? FLAC__STREAM_DECODER_LENGTH_STATUS_OK : FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    };
    auto eof = [] (const Decoder*, void* data) -> FLAC__bool { return static_cast<Client*> (data)->in.isExhausted(); };
    auto write = [] (const Decoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        auto& f = static_cast<Client*> (data)->contents;
        const auto& h = frame->header;
        // Frames can be compared only once STREAMINFO has been seen. The first one that differs is
        // recorded for the error message and ends the scan, since the file will be refused.
        if (f.haveInfo && (h.sample_rate != f.rate || h.channels != f.channels || h.bits_per_sample != f.bits))
        {
            f.disagrees = true;
            f.frameRate = h.sample_rate;
            f.frameChannels = h.channels;
            f.frameBits = h.bits_per_sample;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // The block size counts samples per channel, the same unit as a reader's lengthInSamples.
        f.samples += h.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto metadata = [] (const Decoder*, const FLAC__StreamMetadata* block, void* data)
    {
        auto& f = static_cast<Client*> (data)->contents;
        // Only the first STREAMINFO block counts; a later one cannot replace what the frames are
        // compared with.
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO || f.haveInfo)
            return;
        const auto& info = block->data.stream_info;
        f.haveInfo = true;
        f.rate = info.sample_rate;
        f.channels = info.channels;
        f.bits = info.bits_per_sample;
        f.announced = info.total_samples;
    };
    // Errors are not acted on here: the decoder looks for the next frame by itself, so damage in
    // the middle does not end the count.
    auto error = [] (const Decoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return contents;
    FLAC__stream_decoder_set_md5_checking (decoder, false);
    if (FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, eof, write, metadata, error, &client)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_delete (decoder);
    return contents;
}

// For example, 16, 2 and 44100 give "16-bit stereo at 44100 Hz".
juce::String describeLayout (unsigned bits, unsigned channels, unsigned rate)
{
    const auto layout = channels == 1 ? juce::String ("mono") : channels == 2 ? juce::String ("stereo")
                                                                              : juce::String (channels) + " channels";
    return juce::String (bits) + "-bit " + layout + " at " + juce::String (rate) + " Hz";
}

// The temporary copies that stand for an input read once, and the name each stands for.
std::mutex copiesLock;

// Maps the full path of a temporary copy to the name shown to the user. Callers must hold
// copiesLock for as long as they use the map or an iterator into it.
std::map<juce::String, juce::String>& copyNames()
{
    static std::map<juce::String, juce::String> names;
    return names;
}

// A file's stream, read from the disk 64 kB at a time whatever the size of the blocks the
// decoder asks for; null when the file cannot be opened.
std::unique_ptr<juce::InputStream> readInLargeChunks (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;
    // The buffered stream takes ownership of the file stream, as its last argument says.
    return std::make_unique<juce::BufferedInputStream> (stream.release(), 1 << 16, true);
}

bool isStandardInputPath (const juce::String& path)
{
    return path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
}
} // namespace

// The base class gets no stream, because inner owns the one it reads from. It is also initialised
// first, so the format name is fetched before the reader is moved into inner.
AudioInput::AudioInput (std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& nameToUse)
    : juce::AudioFormatReader (nullptr, reader->getFormatName()), name (nameToUse), inner (std::move (reader))
{
    // This object stands in for inner, so it repeats inner's properties; only the length may later
    // be corrected to what the data holds.
    sampleRate = inner->sampleRate;
    bitsPerSample = inner->bitsPerSample;
    // An AIFF header's frame count is unsigned, but JUCE reads it as a signed number.
    lengthInSamples = announcedLength = inner->lengthInSamples >= 0 ? inner->lengthInSamples
                                                                     : inner->lengthInSamples + ((juce::int64) 1 << 32);
    numChannels = inner->numChannels;
    usesFloatingPointData = inner->usesFloatingPointData;
}

AudioInput::~AudioInput()
{
    inner.reset();   // closes the temporary copy before it is deleted
}

std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    auto nameInMessages = isStandardInput (file) ? juce::String ("standard input") : path;
    {
        // The file may itself be a temporary copy made earlier; messages then give the name of its
        // source instead of the temporary path.
        const std::lock_guard<std::mutex> lock (copiesLock);
        if (auto named = copyNames().find (path); named != copyNames().end())
            nameInMessages = named->second;
    }
    const auto shown = nameInMessages == "standard input" ? nameInMessages : "'" + nameInMessages + "'";
    struct stat info {};
    if (stat (path.toRawUTF8(), &info) != 0)
    {
        error = "cannot open " + shown + ": no such file";
        return nullptr;
    }
    if (S_ISDIR (info.st_mode))
    {
        error = "cannot open " + shown + ": it is a directory";
        return nullptr;
    }
    if (S_ISREG (info.st_mode))
    {
        // Opening the file once here gives the system's reason, such as a missing permission,
        // which a null stream from the maker could not tell.
        if (juce::FileInputStream probe (file); ! probe.openedOk())
        {
            error = "cannot read " + shown + ": " + probe.getStatus().getErrorMessage().toLowerCase();
            return nullptr;
        }
        // What is passed on is a way to make streams, not one stream, since the checks need fresh
        // ones from the start. The lambda holds its own copy of the file object.
        return open ([file] { return readInLargeChunks (file); },
                     nameInMessages, error);
    }

    // Standard input, a pipe or a FIFO can be read once, from its start: it is copied to a
    // temporary file first.
    auto copied = Copy::make (file, error);
    if (copied == nullptr)
        return nullptr;
    const auto copyFile = copied->getFile();
    auto input = open ([copyFile] { return readInLargeChunks (copyFile); },
                       nameInMessages, error);
    // The input keeps the copy for as long as it reads from it. If opening failed, the copy is
    // still held here and its file is deleted on return.
    if (input != nullptr)
        input->copy = std::move (copied);
    return input;
}

bool AudioInput::readsOnce (const juce::File& file)
{
    struct stat info {};
    // A missing path gives false, as regular files and directories do; open is left to report it.
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode);
}

AudioInput::Copy::Copy() : file (juce::File::createTempFile (".moonwhisper-input")), registration (file)
{
}

AudioInput::Copy::~Copy()
{
    file.deleteFile();
    // The name goes with the file, so that another file later given the same path is not reported
    // under the old name.
    const std::lock_guard<std::mutex> lock (copiesLock);
    copyNames().erase (getFile().getFullPathName());
}

std::unique_ptr<AudioInput::Copy> AudioInput::Copy::make (const juce::File& source, juce::String& error)
{
    const auto path = source.getFullPathName();
    const auto shown = isStandardInput (source) ? juce::String ("standard input") : "'" + path + "'";
    struct stat info {};
    // Devices are turned down unless they are standard input, and there a terminal is turned down
    // too, since reading would wait for typing. Standard input from /dev/null passes, gives an
    // empty copy and is reported as empty later.
    if (stat (path.toRawUTF8(), &info) == 0 && (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode)))
    {
        if (isStandardInputPath (path) && isatty (STDIN_FILENO) != 0)
        {
            error = "cannot read standard input: it is a terminal (pipe an audio file into it: moonwhisper-convert - < take.wav)";
            return nullptr;
        }
        if (! isStandardInputPath (path))
        {
            error = "cannot read " + shown + ": it is a device, not an audio file";
            return nullptr;
        }
    }
    // From here on each early return destroys this object, which deletes a partly written file.
    std::unique_ptr<Copy> copy (new Copy());
    {
        // The inner block closes both streams before the copy is registered and handed out.
        juce::FileInputStream in (source);
        auto out = copy->getFile().createOutputStream();
        if (! in.openedOk() || out == nullptr)
        {
            error = "cannot read " + shown + ": "
                    + (in.openedOk() ? juce::String ("no room for its copy") : in.getStatus().getErrorMessage());
            return nullptr;
        }
        // -1 copies until the source ends, since a pipe cannot tell its length beforehand.
        out->writeFromInputStream (in, -1);
        // Flushing before the status is checked brings out failures, such as a full disk, that
        // buffered data would still hide.
        out->flush();
        if (out->getStatus().failed())
        {
            error = "cannot read " + shown + ": its copy could not be written (" + out->getStatus().getErrorMessage() + ")";
            return nullptr;
        }
    }
    const std::lock_guard<std::mutex> lock (copiesLock);
    // Stored without quotes; open adds them when it builds a message.
    copyNames()[copy->getFile().getFullPathName()] = isStandardInput (source) ? juce::String ("standard input") : path;
    return copy;
}

std::unique_ptr<AudioInput> AudioInput::open (const StreamMaker& makeSourceStream, const juce::String& nameToUse, juce::String& error)
{
    bool lengthUnset = false;
    const auto shown = nameToUse == "standard input" ? nameToUse : "'" + nameToUse + "'";
    auto stream = makeSourceStream();
    if (stream == nullptr)
    {
        error = "cannot read " + shown;
        return nullptr;
    }
    const auto totalBytes = stream->getTotalLength();
    if (totalBytes == 0)
    {
        error = "cannot read " + shown + ": it is empty";
        return nullptr;
    }

    // A WAV file whose writer streamed it may have left its sizes at 0: every reader below
    // reads it through a stream that gives them the values the writer never went back for.
    auto makeStream = makeSourceStream;
    // Replacing makeStream, and not just this one stream, matters: the FLAC scan and the data
    // chunk search below open their own streams and must see the same filled-in sizes.
    if (const auto unset = UnsetWavSizes::find (*stream); unset.any())
    {
        makeStream = [makeSourceStream, unset]() -> std::unique_ptr<juce::InputStream>
        {
            auto source = makeSourceStream();
            if (source == nullptr)
                return nullptr;
            return std::make_unique<UnsetWavSizes> (std::move (source), unset);
        };
        stream = makeStream();
        if (stream == nullptr)
        {
            error = "cannot read " + shown;
            return nullptr;
        }
        // Only an unset data size leads to the warning about a missing length; other sizes are
        // filled in without one.
        lengthUnset = unset.dataSizeAt >= 0;
    }
    stream->setPosition (0);

    // More channels than the converter takes are refused before JUCE's WAV reader, which
    // names each of hundreds of channels with a value its channel type cannot hold.
    if (const int channels = wavChannels (*stream); channels > 2)
    {
        error = "cannot convert " + shown + ": it has " + juce::String (channels) + " channels (mono or stereo only)";
        return nullptr;
    }

    // Every reader in turn on the same bytes, whatever the name says.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::AudioFormat* formats[] = { &wav, &aiff, &flac, &ogg };
    std::unique_ptr<juce::AudioFormatReader> reader;
    for (auto* format : formats)
    {
        // A format that turned the bytes down has already read some of them, so each attempt
        // starts again from the beginning.
        stream->setPosition (0);
        // With false the stream survives a failed attempt and can be offered to the next format.
        reader.reset (format->createReaderFor (stream.get(), false));
        if (reader != nullptr)
        {
            stream.release();   // the reader owns it
            break;
        }
    }
    // (A WAV file can hold Ogg Vorbis: the reader's own name tells what it decodes.)
    const auto decodes = reader != nullptr ? reader->getFormatName() : juce::String();
    std::unique_ptr<WavVariantReader> variant;
    if (reader == nullptr)
    {
        stream->setPosition (0);
        // Tried last, for WAV files that JUCE's own readers do not take. On success the reader
        // owns the stream, hence the release.
        variant = WavVariantReader::open (stream.get());
        if (variant != nullptr)
            stream.release();
    }
    if (reader == nullptr && variant == nullptr)
    {
        error = "cannot read " + shown + ": not a WAV, AIFF, FLAC or Ogg Vorbis audio file";
        return nullptr;
    }

    // The length is what the data holds.
    juce::int64 held = -1, announced = -1;
    if (variant != nullptr)
    {
        held = variant->lengthInSamples;
        announced = variant->lengthAnnounced ? variant->announcedLength : held;
    }
    else if (decodes == flac.getFormatName())
    {
        // The first stream now belongs to the reader, so the scan needs one of its own.
        auto again = makeStream();
        const auto contents = again != nullptr ? scanFlac (*again) : FlacContents();
        if (contents.disagrees)
        {
            error = "cannot read " + shown + ": the FLAC file is damaged: its header says "
                    + describeLayout (contents.bits, contents.channels, contents.rate) + " but its audio is "
                    + describeLayout (contents.frameBits, contents.frameChannels, contents.frameRate);
            return nullptr;
        }
        // With no announced total either, the file is not called damaged here; it falls through to
        // the check for empty audio at the end.
        if (contents.samples == 0 && contents.announced > 0)
        {
            error = "cannot read " + shown + ": the FLAC file is damaged: none of its audio decodes";
            return nullptr;
        }
        held = contents.samples;
        // An unknown total is taken as what was decoded, so no truncation is reported. The limit
        // keeps a 64-bit unsigned total within the signed type.
        announced = contents.announced > 0 ? (juce::int64) std::min<juce::uint64> (contents.announced, (juce::uint64) 1 << 62) : held;
    }
    else if (decodes == wav.getFormatName() || decodes == aiff.getFormatName())
    {
        // JUCE reads only these sizes, and another one in a damaged AIFF header would leave
        // its reader with frames that fit none of its buffers.
        if (const auto bits = reader->bitsPerSample; bits != 8 && bits != 16 && bits != 24 && bits != 32)
        {
            error = "cannot read " + shown + ": it says its samples have " + juce::String (bits & 0xffff)   // a 16-bit field
                    + " bits (8, 16, 24 or 32 are read)";
            return nullptr;
        }
        // Uncompressed frames: never more than the bytes there (whatever the header says a
        // sample's bits are), and for WAV exactly what the data chunk holds.
        const juce::int64 frameBits = std::min<juce::int64> (reader->numChannels, 1 << 16)
                                      * std::min<juce::int64> (std::max (1u, reader->bitsPerSample), 1 << 16);
        if (frameBits > 0 && totalBytes > 0)
        {
            // For AIFF this counts the header bytes as well, so it is only an upper limit; WAV
            // gets a closer figure below.
            held = totalBytes * 8 / frameBits;
            announced = -1;   // what the reader says
            juce::int64 start = 0, claimed = 0;
            if (decodes == wav.getFormatName())
                if (auto again = makeStream(); again != nullptr && findWavData (*again, start, claimed))
                {
                    // Counts from the data chunk to the end of the file: 176444 bytes with the
                    // data at 44 give 176400 * 8 / 32 = 44100 frames of 16-bit stereo. Chunks
                    // after the data are counted too, but the reader's own length limits the
                    // result later.
                    held = std::max<juce::int64> (0, totalBytes - start) * 8 / frameBits;
                    // A header that leaves the length open promises nothing, so the announced
                    // length is set to what is there and no truncation is reported.
                    if (claimed < 0)
                        announced = held;
                }
        }
    }

    // Exactly one of the two readers is set at this point, and the input takes it over.
    auto input = std::unique_ptr<AudioInput> (new AudioInput (reader != nullptr ? std::move (reader)
                                                                                : std::unique_ptr<juce::AudioFormatReader> (variant.release()),
                                                              nameToUse));
    if (held >= 0)
    {
        // The length can only shrink here, so the reader is never asked for more than it offers or
        // the data holds.
        input->lengthInSamples = std::min (input->lengthInSamples, held);
        // When announced is still -1, the reader's own length from the constructor stays as the
        // promise. The maximum keeps the announced length from falling below the real one.
        if (announced >= 0)
            input->announcedLength = std::max (input->lengthInSamples, announced);
    }
    input->lengthInSamples = std::max<juce::int64> (0, input->lengthInSamples);
    if (input->inner->lengthInSamples < 0)
        input->inner->lengthInSamples = input->lengthInSamples;   // or it reads nothing at all
    // WAV files with too many channels were stopped earlier; this catches the other formats, and a
    // count of 0.
    if (input->numChannels < 1 || input->numChannels > 2)
    {
        error = "cannot convert " + shown + ": it has " + juce::String (input->numChannels) + " channels (mono or stereo only)";
        return nullptr;
    }
    // Written as a negated range so that a rate that is not a number is refused too, since both
    // comparisons are then false.
    if (! (input->sampleRate >= 1000.0 && input->sampleRate <= 1.0e6))
    {
        error = "cannot convert " + shown + ": unsupported sample rate " + juce::String (input->sampleRate);
        return nullptr;
    }
    if (input->lengthInSamples == 0)
    {
        error = "cannot read " + shown + ": it holds no audio"
                + (input->announcedLength > 0 ? ": its header announces " + seconds (input->announcedLength, input->sampleRate)
                                                    + ", but the file ends before any of it"
                                              : juce::String (", only a header"));
        return nullptr;
    }
    input->lengthUnset = lengthUnset;
    return input;
}

juce::String AudioInput::shownName() const
{
    return name == "standard input" ? name : "'" + name + "'";
}

juce::String AudioInput::truncationWarning() const
{
    if (announcedLength <= lengthInSamples)
        return {};
    return shownName() + " is cut short: it holds " + seconds (lengthInSamples, sampleRate) + " of the "
           + seconds (announcedLength, sampleRate) + " its header announces; only those " + seconds (lengthInSamples, sampleRate)
           + " are heard";
}

juce::String AudioInput::unsetLengthWarning() const
{
    if (! lengthUnset)
        return {};
    return shownName() + " has no length in its header (its data size is 0, as a writer that streams leaves it): the "
           + seconds (lengthInSamples, sampleRate) + " of audio to the end of the file are heard";
}

juce::String AudioInput::clipWarning() const
{
    // Adds the runs still open at the last sample read, which readSamples has not counted because
    // nothing ended them. They are added to local copies, so asking twice gives the same answer.
    int count = clippedRuns, longest = longestRun;
    for (int run : runs)
        if (run >= clippedRun)
        {
            ++count;
            longest = std::max (longest, run);
        }
    if (count == 0)
        return {};
    return shownName() + " is clipped: " + juce::String (count) + (count == 1 ? " time" : " times") + " it stays at full scale for "
           + juce::String (clippedRun) + " samples or more (at most " + juce::String (longest)
           + "); the flattened peaks add overtones that can put loud notes in the wrong octave, and give every loud note "
             "about the same velocity: record it again with more headroom";
}

juce::String AudioInput::nonNumberWarning() const
{
    // When the whole file is non-numbers, noAudioError reports it and this warning would only
    // repeat that.
    if (nonNumbers == 0 || noAudioError().isNotEmpty())
        return {};
    const auto first = seconds (firstNonNumber, sampleRate), last = seconds (lastNonNumber, sampleRate);
    if (nonNumbers == 1)
        return shownName() + " holds a sample that is not a number (NaN or infinite) at " + first + ": it is heard as silence";
    // Times that round to the same text are shown once: two samples a millisecond apart usually
    // read "at 1.50 s" instead of a range from and to the same time.
    return shownName() + " holds " + juce::String (nonNumbers) + " samples that are not numbers (NaN or infinite), "
           + (first == last ? "at " + first : "from " + first + " to " + last) + ": they are heard as silence";
}

juce::String AudioInput::beyondFullScaleWarning() const
{
    if (! (peak > beyondFullScale))
        return {};
    // The peak is a linear value: 2.0 is shown as +6.0 dBFS.
    return shownName() + " holds samples beyond full scale (its peak is +" + juce::String (20.0 * std::log10 ((double) peak), 1)
           + " dBFS), which may give wrong notes or none: --normalize reads them at a peak of -1 dBFS";
}

juce::String AudioInput::noAudioError() const
{
    // nonNumbers counts each channel's samples separately, so the frames are multiplied by the
    // channels. The answer stays empty until the file has been watched to its end, since the count
    // is incomplete before that.
    const auto samples = lengthInSamples * std::min<juce::int64> (numChannels, 2);
    if (watchedUpTo < lengthInSamples || nonNumbers < samples || samples == 0)
        return {};
    return "cannot read " + shownName() + ": it holds no audio that can be heard: every one of its " + juce::String (samples)
           + " samples is NaN or infinite";
}

bool AudioInput::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples)
{
    // Zeroes the part of the request past the corrected length and shortens numSamples to what is
    // left. A request wholly past the end therefore succeeds with silence.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;
    if (! inner->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
        return false;
    // Decided once, before either watcher runs, because both rely on watchedUpTo and
    // watchForClipping moves it on.
    const bool next = isNextInOrder (destChannels, numDestChannels, startSampleInFile, numSamples);
    // Must come before the clipping watch, so that NaN and infinite values have become 0 and
    // cannot reach the peak. Silencing happens on each read, counting only on reads in order.
    if (usesFloatingPointData)
        silenceNonNumbers (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, next);
    if (next)
        watchForClipping (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    return true;
}

bool AudioInput::isNextInOrder (int* const* destChannels, int numDestChannels, juce::int64 start, int n) const
{
    // Only the samples next in order, each once, so nothing is counted twice.
    if (start > watchedUpTo || start + n <= watchedUpTo)
        return false;
    const int channels = std::min ({ numDestChannels, (int) numChannels, 2 });
    // A read that leaves out a watched channel is not counted, because watchedUpTo is shared and
    // that channel's samples would be passed over for good.
    for (int ch = 0; ch < channels; ++ch)
        if (destChannels[ch] == nullptr)
            return false;
    return true;
}

void AudioInput::silenceNonNumbers (int* const* destChannels, int numDestChannels, int startOffset, juce::int64 start, int n,
                                    bool count)
{
    const int channels = std::min (numDestChannels, (int) numChannels);
    for (int ch = 0; ch < channels; ++ch)
    {
        if (destChannels[ch] == nullptr)
            continue;
        // JUCE hands float samples over through int pointers when usesFloatingPointData is set, so
        // the same memory is viewed as float here.
        auto* samples = reinterpret_cast<float*> (destChannels[ch] + startOffset);
        for (int i = 0; i < n; ++i)
        {
            if (std::isfinite (samples[i]))
                continue;
            samples[i] = 0.0f;
            // The sample is already silenced; only the counting is skipped, for reads out of order
            // and for samples seen before.
            if (! count || ch >= 2 || start + i < watchedUpTo)
                continue;
            ++nonNumbers;
            // Below 0 means none found yet. The channels are scanned one after the other, so the
            // second may hold an earlier one than the first, hence the minimum.
            firstNonNumber = firstNonNumber < 0 ? start + i : std::min (firstNonNumber, start + i);
            lastNonNumber = std::max (lastNonNumber, start + i);
        }
    }
}

void AudioInput::watchForClipping (int* const* destChannels, int numDestChannels, int startOffset, juce::int64 start, int n)
{
    const int channels = std::min ({ numDestChannels, (int) numChannels, 2 });
    // Index in this block of the first sample not watched yet; it is 0 when the block starts
    // exactly where the last one ended.
    const int first = (int) (watchedUpTo - start);
    // At full scale, not beyond it: float samples beyond it were never clamped there (their
    // own warning names them).
    const auto atFullScale = [] (float x) { return std::abs (x) >= 0.9999f && std::abs (x) <= 1.0001f; };
    for (int ch = 0; ch < channels; ++ch)
    {
        const int* samples = destChannels[ch] + startOffset;
        // The run and its value are kept for each channel from one call to the next, so a plateau
        // that crosses a block border counts as one run and not two.
        auto& run = runs[(size_t) ch];
        auto& value = runValue[(size_t) ch];
        const auto sampleAt = [this, samples] (int i)
        {
            // Integer samples fill the 32-bit range from the top, so dividing by 2^31 gives -1 to
            // 1. The highest 16-bit sample, 32767, comes out at about 0.99997 and counts as full
            // scale.
            return usesFloatingPointData ? reinterpret_cast<const float*> (samples)[i]
                                         : (float) samples[i] * (1.0f / 2147483648.0f);
        };

        // Most blocks never come near full scale: then each sample only ends the run there
        // was, and the last one is the value kept.
        bool nearFullScale = false;
        if (usesFloatingPointData)
            for (int i = first; i < n; ++i)
            {
                // Only float samples can go beyond full scale, so the peak is tracked for them
                // alone.
                const float x = std::abs (reinterpret_cast<const float*> (samples)[i]);
                peak = std::max (peak, x);
                nearFullScale |= x >= 0.9999f;
            }
        else
            for (int i = first; i < n; ++i)
                nearFullScale |= std::abs ((float) samples[i] * (1.0f / 2147483648.0f)) >= 0.9999f;
        if (! nearFullScale)
        {
            if (first < n)
            {
                // A run carried over from the last block ends with this one, so it is counted here
                // just as the loop below would do.
                if (run >= clippedRun)
                {
                    ++clippedRuns;
                    longestRun = std::max (longestRun, run);
                }
                run = 0;
                value = sampleAt (n - 1);
            }
            continue;
        }

        for (int i = first; i < n; ++i)
        {
            const float x = sampleAt (i);
            // Stuck at full scale: the same value, right at the top or the bottom.
            const bool stuck = atFullScale (x) && (run == 0 || std::abs (x - value) <= 1.0e-4f);
            if (stuck)
            {
                value = run == 0 ? x : value;
                ++run;
                continue;
            }
            // A run is counted when it ends, and only if it was long enough; a lone peak that
            // touches full scale leaves no trace.
            if (run >= clippedRun)
            {
                ++clippedRuns;
                longestRun = std::max (longestRun, run);
            }
            // A sample can end one run and start the next: a jump from +1 to -1 is at full scale
            // but has another value, so the new run begins at 1.
            run = atFullScale (x) ? 1 : 0;
            value = x;
        }
    }
    // Moved on only after the channels are done, and the only place in the reading path that does
    // so; a later read of the same samples is then not counted again.
    watchedUpTo = start + n;
}
