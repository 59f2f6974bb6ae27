#include "audio/FfmpegMedia.h"

#include "audio/AudioImportService.h"
#include "audio/FfmpegLibrary.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velka {

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Owners of FFmpeg's objects free only what was made: they are also destroyed, empty, when FFmpeg
// could not be loaded, and asking for it then would throw out of a destructor.
struct FormatInput {
    AVFormatContext* ctx = nullptr;
    ~FormatInput()
    {
        if (ctx) {
            ffmpeg().avformat_close_input(&ctx);
        }
    }
};

struct CodecContext {
    AVCodecContext* ctx = nullptr;
    ~CodecContext()
    {
        if (ctx) {
            ffmpeg().avcodec_free_context(&ctx);
        }
    }
};

struct Packet {
    AVPacket* p = ffmpeg().av_packet_alloc();
    ~Packet()
    {
        if (p) {
            ffmpeg().av_packet_free(&p);
        }
    }
};

struct Frame {
    AVFrame* f = ffmpeg().av_frame_alloc();
    ~Frame()
    {
        if (f) {
            ffmpeg().av_frame_free(&f);
        }
    }
};

struct Resampler {
    SwrContext* swr = nullptr;
    ~Resampler()
    {
        if (swr) {
            ffmpeg().swr_free(&swr);
        }
    }
};

// Float samples of a file can hold anything: beyond full scale (where the AAC encoder's rate
// control then spins for minutes), infinities or NaN. They are held to full scale, NaN as silence.
void holdToFullScale(float* samples, std::size_t count)
{
    for (float* s = samples; s != samples + count; ++s) {
        *s = std::isnan(*s) ? 0.0f : std::clamp(*s, -1.0f, 1.0f);
    }
}

// FFmpeg's own chatter (encoder statistics, muxer notes) stays out of the application's output.
void quietFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { ffmpeg().av_log_set_level(AV_LOG_ERROR); });
}

// The containers of the audio and video files the application takes, and the plain streams such
// files sometimes turn out to be. Playlists, concatenation scripts and the other formats that
// read further files (or, live, wait for more of themselves forever) are not media here.
constexpr char kMediaFormats[] = "wav,w64,mp3,aac,flac,ogg,aiff,caf,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,"
                                 "mpegts,mpegvideo";

// Opens `path` and finds its best audio stream; -1 when it has none.
int openInput(FormatInput& input, const QString& path)
{
    quietFfmpeg();
    const QByteArray file = QFile::encodeName(path);
    AVDictionary* options = nullptr;
    ffmpeg().av_dict_set(&options, "format_whitelist", kMediaFormats, 0);
    int rc = ffmpeg().avformat_open_input(&input.ctx, file.constData(), nullptr, &options);
    ffmpeg().av_dict_free(&options);
    if (rc < 0) {
        input.ctx = nullptr;
        throw MediaFileError(QStringLiteral("The file could not be opened as media: %1").arg(avError(rc)));
    }
    rc = ffmpeg().avformat_find_stream_info(input.ctx, nullptr);
    if (rc < 0) {
        throw MediaFileError(QStringLiteral("The media file could not be read: %1").arg(avError(rc)));
    }
    return ffmpeg().av_find_best_stream(input.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
}

void openDecoder(CodecContext& decoder, AVStream* stream)
{
    const AVCodec* codec = ffmpeg().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        throw MediaFileError(QStringLiteral("The audio codec of this file is not supported."));
    }
    decoder.ctx = ffmpeg().avcodec_alloc_context3(codec);
    int rc = ffmpeg().avcodec_parameters_to_context(decoder.ctx, stream->codecpar);
    if (rc >= 0) {
        rc = ffmpeg().avcodec_open2(decoder.ctx, codec, nullptr);
    }
    if (rc < 0) {
        throw MediaFileError(QStringLiteral("The audio stream could not be decoded: %1").arg(avError(rc)));
    }
    const int channels = decoder.ctx->ch_layout.nb_channels;
    const int rate = decoder.ctx->sample_rate;
    if (channels <= 0 || channels > kMaxMediaChannels || rate < kMinMediaSampleRate || rate > kMaxMediaSampleRate) {
        throw MediaFileError(QStringLiteral("The audio stream has no usable format."));
    }
}

} // namespace

std::optional<double> probeMediaDuration(const QString& path)
{
    try {
        FormatInput input;
        const int index = openInput(input, path);
        if (index >= 0) {
            AVStream* stream = input.ctx->streams[index];
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
                return stream->duration * av_q2d(stream->time_base);
            }
        } else {
            return std::nullopt;
        }
        if (input.ctx->duration != AV_NOPTS_VALUE && input.ctx->duration > 0) {
            return static_cast<double>(input.ctx->duration) / AV_TIME_BASE;
        }
        return std::nullopt;
    } catch (const MediaFileError&) {
        return std::nullopt;
    }
}

struct AudioFileDecoder::Impl {
    FormatInput input;
    CodecContext decoder;
    Resampler resampler;
    Packet packet;
    Frame frame;
    int streamIndex = -1;
    bool inputDone = false;
    bool decoderDone = false;
    AVChannelLayout outLayout{};

    ~Impl() { ffmpeg().av_channel_layout_uninit(&outLayout); }

    void convert(std::vector<float>& out)
    {
        const int channels = outLayout.nb_channels;
        const int maxOut = ffmpeg().swr_get_out_samples(resampler.swr, frame.f->nb_samples);
        if (maxOut <= 0) {
            return;
        }
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(maxOut) * channels);
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data() + start)};
        const int got = ffmpeg().swr_convert(resampler.swr, dst, maxOut, const_cast<const uint8_t**>(frame.f->extended_data), frame.f->nb_samples);
        out.resize(start + static_cast<std::size_t>(std::max(got, 0)) * channels);
        holdToFullScale(out.data() + start, out.size() - start);
    }
};

AudioFileDecoder::AudioFileDecoder(const QString& path) : d(std::make_unique<Impl>())
{
    d->streamIndex = openInput(d->input, path);
    if (d->streamIndex < 0) {
        throw MediaFileError(QStringLiteral("The file has no audio stream."));
    }
    openDecoder(d->decoder, d->input.ctx->streams[d->streamIndex]);
    ffmpeg().av_channel_layout_default(&d->outLayout, d->decoder.ctx->ch_layout.nb_channels);
    const int rc = ffmpeg().swr_alloc_set_opts2(&d->resampler.swr, &d->outLayout, AV_SAMPLE_FMT_FLT, d->decoder.ctx->sample_rate,
                                                 &d->decoder.ctx->ch_layout, d->decoder.ctx->sample_fmt, d->decoder.ctx->sample_rate, 0, nullptr);
    if (rc < 0 || ffmpeg().swr_init(d->resampler.swr) < 0) {
        throw MediaFileError(QStringLiteral("The audio stream could not be converted."));
    }
}

AudioFileDecoder::~AudioFileDecoder() = default;

int AudioFileDecoder::sampleRate() const { return d->decoder.ctx->sample_rate; }
int AudioFileDecoder::channels() const { return d->outLayout.nb_channels; }

bool AudioFileDecoder::read(std::vector<float>& out)
{
    for (;;) {
        const int rc = ffmpeg().avcodec_receive_frame(d->decoder.ctx, d->frame.f);
        if (rc == 0) {
            d->convert(out);
            ffmpeg().av_frame_unref(d->frame.f);
            return true;
        }
        if (rc == AVERROR_EOF) {
            return false;
        }
        if (rc != AVERROR(EAGAIN)) {
            // A broken frame: skip it and go on with the stream.
            continue;
        }
        if (d->inputDone) {
            return false;
        }
        const int readRc = ffmpeg().av_read_frame(d->input.ctx, d->packet.p);
        if (readRc < 0) {
            d->inputDone = true;
            ffmpeg().avcodec_send_packet(d->decoder.ctx, nullptr);
            continue;
        }
        if (d->packet.p->stream_index == d->streamIndex) {
            ffmpeg().avcodec_send_packet(d->decoder.ctx, d->packet.p); // corrupt packets are skipped
        }
        ffmpeg().av_packet_unref(d->packet.p);
    }
}

namespace {

struct FormatOutput {
    AVFormatContext* ctx = nullptr;
    bool opened = false;
    ~FormatOutput()
    {
        if (ctx) {
            if (opened) {
                ffmpeg().avio_closep(&ctx->pb);
            }
            ffmpeg().avformat_free_context(ctx);
        }
    }
};

void openOutput(FormatOutput& output, const QString& destination)
{
    const QByteArray file = QFile::encodeName(destination);
    if (ffmpeg().avformat_alloc_output_context2(&output.ctx, nullptr, "ipod", file.constData()) < 0 || !output.ctx) {
        output.ctx = nullptr;
        throw AudioImportError::cannotPrepare();
    }
    const int rc = ffmpeg().avio_open(&output.ctx->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        throw MediaFileError(QStringLiteral("The audio file could not be created: %1").arg(avError(rc)));
    }
    output.opened = true;
}

void checkWrite(int rc)
{
    if (rc < 0) {
        throw MediaFileError(QStringLiteral("Writing the audio file failed: %1").arg(avError(rc)));
    }
}

void remux(FormatInput& input, int streamIndex, const QString& destination, const std::function<bool()>& isCancelled)
{
    FormatOutput output;
    openOutput(output, destination);
    AVStream* in = input.ctx->streams[streamIndex];
    AVStream* out = ffmpeg().avformat_new_stream(output.ctx, nullptr);
    if (!out || ffmpeg().avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
        throw AudioImportError::cannotPrepare();
    }
    out->codecpar->codec_tag = 0;
    checkWrite(ffmpeg().avformat_write_header(output.ctx, nullptr));
    Packet packet;
    qint64 written = 0;
    while (ffmpeg().av_read_frame(input.ctx, packet.p) >= 0) {
        if (isCancelled()) {
            ffmpeg().av_packet_unref(packet.p);
            throw CancelledError();
        }
        if (packet.p->stream_index == streamIndex) {
            ffmpeg().av_packet_rescale_ts(packet.p, in->time_base, out->time_base);
            packet.p->stream_index = 0;
            packet.p->pos = -1;
            checkWrite(ffmpeg().av_interleaved_write_frame(output.ctx, packet.p));
            ++written;
        }
        ffmpeg().av_packet_unref(packet.p);
    }
    if (written == 0) {
        throw AudioImportError::extractionFailed();
    }
    checkWrite(ffmpeg().av_write_trailer(output.ctx));
}

void transcode(FormatInput& input, int streamIndex, const QString& destination, const std::function<bool()>& isCancelled)
{
    CodecContext decoder;
    openDecoder(decoder, input.ctx->streams[streamIndex]);

    const AVCodec* aac = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) {
        throw AudioImportError::cannotPrepare();
    }
    int rate = decoder.ctx->sample_rate;
    if (aac->supported_samplerates) {
        bool supported = false;
        for (const int* r = aac->supported_samplerates; *r; ++r) {
            supported = supported || *r == rate;
        }
        if (!supported) {
            rate = 48000;
        }
    }
    CodecContext encoder;
    encoder.ctx = ffmpeg().avcodec_alloc_context3(aac);
    ffmpeg().av_channel_layout_default(&encoder.ctx->ch_layout, 1);
    encoder.ctx->sample_rate = rate;
    encoder.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder.ctx->bit_rate = 96000;
    encoder.ctx->time_base = AVRational{1, rate};

    FormatOutput output;
    openOutput(output, destination);
    if (output.ctx->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (ffmpeg().avcodec_open2(encoder.ctx, aac, nullptr) < 0) {
        throw AudioImportError::cannotPrepare();
    }
    AVStream* out = ffmpeg().avformat_new_stream(output.ctx, nullptr);
    if (!out || ffmpeg().avcodec_parameters_from_context(out->codecpar, encoder.ctx) < 0) {
        throw AudioImportError::cannotPrepare();
    }
    out->time_base = encoder.ctx->time_base;
    checkWrite(ffmpeg().avformat_write_header(output.ctx, nullptr));

    Resampler resampler;
    if (ffmpeg().swr_alloc_set_opts2(&resampler.swr, &encoder.ctx->ch_layout, AV_SAMPLE_FMT_FLTP, rate, &decoder.ctx->ch_layout,
                                      decoder.ctx->sample_fmt, decoder.ctx->sample_rate, 0, nullptr) < 0
        || ffmpeg().swr_init(resampler.swr) < 0) {
        throw AudioImportError::cannotPrepare();
    }
    AVAudioFifo* fifo = ffmpeg().av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, std::max(encoder.ctx->frame_size, 1024) * 4);
    struct FifoGuard {
        AVAudioFifo* f;
        ~FifoGuard() { ffmpeg().av_audio_fifo_free(f); }
    } fifoGuard{fifo};
    const int frameSize = encoder.ctx->frame_size > 0 ? encoder.ctx->frame_size : 1024;
    qint64 pts = 0;
    qint64 packetsWritten = 0;
    Packet outPacket;

    auto drainEncoder = [&] {
        for (;;) {
            const int rc = ffmpeg().avcodec_receive_packet(encoder.ctx, outPacket.p);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                return;
            }
            checkWrite(rc);
            ffmpeg().av_packet_rescale_ts(outPacket.p, encoder.ctx->time_base, out->time_base);
            outPacket.p->stream_index = 0;
            checkWrite(ffmpeg().av_interleaved_write_frame(output.ctx, outPacket.p));
            ++packetsWritten;
        }
    };
    auto encodeFromFifo = [&](bool final) {
        while (ffmpeg().av_audio_fifo_size(fifo) >= frameSize || (final && ffmpeg().av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(ffmpeg().av_audio_fifo_size(fifo), frameSize);
            Frame frame;
            frame.f->nb_samples = n;
            frame.f->format = AV_SAMPLE_FMT_FLTP;
            frame.f->sample_rate = rate;
            ffmpeg().av_channel_layout_copy(&frame.f->ch_layout, &encoder.ctx->ch_layout);
            checkWrite(ffmpeg().av_frame_get_buffer(frame.f, 0));
            ffmpeg().av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame.f->data), n);
            frame.f->pts = pts;
            pts += n;
            checkWrite(ffmpeg().avcodec_send_frame(encoder.ctx, frame.f));
            drainEncoder();
        }
    };
    auto pushConverted = [&](const uint8_t** data, int samples) {
        const int maxOut = ffmpeg().swr_get_out_samples(resampler.swr, samples);
        if (maxOut <= 0) {
            return;
        }
        std::vector<float> buffer(static_cast<std::size_t>(maxOut));
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
        const int got = ffmpeg().swr_convert(resampler.swr, dst, maxOut, data, samples);
        if (got > 0) {
            holdToFullScale(buffer.data(), static_cast<std::size_t>(got));
            void* planes[1] = {buffer.data()};
            ffmpeg().av_audio_fifo_write(fifo, planes, got);
        }
    };

    Packet packet;
    Frame frame;
    auto receiveFrames = [&] {
        for (;;) {
            const int rc = ffmpeg().avcodec_receive_frame(decoder.ctx, frame.f);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                return;
            }
            if (rc < 0) {
                return; // a broken frame is skipped
            }
            pushConverted(const_cast<const uint8_t**>(frame.f->extended_data), frame.f->nb_samples);
            ffmpeg().av_frame_unref(frame.f);
            encodeFromFifo(false);
        }
    };
    while (ffmpeg().av_read_frame(input.ctx, packet.p) >= 0) {
        if (isCancelled()) {
            ffmpeg().av_packet_unref(packet.p);
            throw CancelledError();
        }
        if (packet.p->stream_index == streamIndex) {
            ffmpeg().avcodec_send_packet(decoder.ctx, packet.p);
            receiveFrames();
        }
        ffmpeg().av_packet_unref(packet.p);
    }
    ffmpeg().avcodec_send_packet(decoder.ctx, nullptr);
    receiveFrames();
    pushConverted(nullptr, 0); // the resampler's delay
    encodeFromFifo(true);
    ffmpeg().avcodec_send_frame(encoder.ctx, nullptr);
    drainEncoder();
    if (packetsWritten == 0) {
        throw AudioImportError::extractionFailed();
    }
    checkWrite(ffmpeg().av_write_trailer(output.ctx));
}

// Whether a written file reads back as audio: an audio stream that a decoder opens.
bool readsBackAsAudio(const QString& path)
{
    try {
        AudioFileDecoder decoder(path);
        return true;
    } catch (const MediaFileError&) {
        return false;
    }
}

} // namespace

void exportAudioTrackToM4A(const QString& source, const QString& destination, const std::function<bool()>& isCancelled)
{
    try {
        FormatInput input;
        const int streamIndex = openInput(input, source);
        if (streamIndex < 0) {
            throw AudioImportError::noAudioTrack();
        }
        const AVCodecParameters* codec = input.ctx->streams[streamIndex]->codecpar;
        const bool copying = codec->codec_id == AV_CODEC_ID_AAC && codec->extradata_size > 0;
        if (copying) {
            try {
                remux(input, streamIndex, destination, isCancelled);
                // A damaged track (its timing, say) can be copied into a file that no longer
                // reads as audio: then it is encoded instead.
                if (readsBackAsAudio(destination)) {
                    return;
                }
            } catch (const MediaFileError&) {
                // Some containers carry AAC in a form M4A cannot hold as it is: encode instead.
            }
            QFile::remove(destination);
        }
        // The copy has read the source: encoding starts from a fresh read of it.
        FormatInput again;
        const int index = copying ? openInput(again, source) : streamIndex;
        if (index < 0) {
            throw AudioImportError::noAudioTrack();
        }
        transcode(copying ? again : input, index, destination, isCancelled);
        if (!readsBackAsAudio(destination)) {
            throw AudioImportError::extractionFailed();
        }
    } catch (...) {
        QFile::remove(destination);
        throw;
    }
}

} // namespace velka
