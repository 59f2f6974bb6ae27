#pragma once

// FFmpeg's functions as the media code calls them. The libraries are not linked: they pull in
// some eighty more (codecs, network and subtitle libraries) that would sit in memory from start
// while only importing and exporting media uses them. They are loaded on first use instead.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace velka {

// Every FFmpeg function the media code calls, with the library that exports it. Inline header
// functions (av_q2d and the like) are not listed: they need nothing loaded.
#define VELKA_FFMPEG_FUNCTIONS(X)                                                                                      \
    X(AvUtil, av_strerror)                                                                                             \
    X(AvUtil, av_log_set_level)                                                                                        \
    X(AvUtil, av_dict_set)                                                                                             \
    X(AvUtil, av_dict_free)                                                                                            \
    X(AvUtil, av_frame_alloc)                                                                                          \
    X(AvUtil, av_frame_free)                                                                                           \
    X(AvUtil, av_frame_unref)                                                                                          \
    X(AvUtil, av_frame_get_buffer)                                                                                     \
    X(AvUtil, av_channel_layout_default)                                                                               \
    X(AvUtil, av_channel_layout_copy)                                                                                  \
    X(AvUtil, av_channel_layout_uninit)                                                                                \
    X(AvUtil, av_audio_fifo_alloc)                                                                                     \
    X(AvUtil, av_audio_fifo_free)                                                                                      \
    X(AvUtil, av_audio_fifo_size)                                                                                      \
    X(AvUtil, av_audio_fifo_read)                                                                                      \
    X(AvUtil, av_audio_fifo_write)                                                                                     \
    X(SwResample, swr_alloc_set_opts2)                                                                                 \
    X(SwResample, swr_init)                                                                                            \
    X(SwResample, swr_free)                                                                                            \
    X(SwResample, swr_get_out_samples)                                                                                 \
    X(SwResample, swr_convert)                                                                                         \
    X(AvCodec, av_packet_alloc)                                                                                        \
    X(AvCodec, av_packet_free)                                                                                         \
    X(AvCodec, av_packet_unref)                                                                                        \
    X(AvCodec, av_packet_rescale_ts)                                                                                   \
    X(AvCodec, avcodec_find_decoder)                                                                                   \
    X(AvCodec, avcodec_find_encoder)                                                                                   \
    X(AvCodec, avcodec_alloc_context3)                                                                                 \
    X(AvCodec, avcodec_free_context)                                                                                   \
    X(AvCodec, avcodec_parameters_to_context)                                                                          \
    X(AvCodec, avcodec_parameters_from_context)                                                                        \
    X(AvCodec, avcodec_parameters_copy)                                                                                \
    X(AvCodec, avcodec_open2)                                                                                          \
    X(AvCodec, avcodec_send_packet)                                                                                    \
    X(AvCodec, avcodec_receive_frame)                                                                                  \
    X(AvCodec, avcodec_send_frame)                                                                                     \
    X(AvCodec, avcodec_receive_packet)                                                                                 \
    X(AvFormat, avformat_open_input)                                                                                   \
    X(AvFormat, avformat_find_stream_info)                                                                             \
    X(AvFormat, avformat_close_input)                                                                                  \
    X(AvFormat, av_find_best_stream)                                                                                   \
    X(AvFormat, av_read_frame)                                                                                         \
    X(AvFormat, avformat_alloc_output_context2)                                                                        \
    X(AvFormat, avformat_free_context)                                                                                 \
    X(AvFormat, avformat_new_stream)                                                                                   \
    X(AvFormat, avformat_write_header)                                                                                 \
    X(AvFormat, av_interleaved_write_frame)                                                                            \
    X(AvFormat, av_write_trailer)                                                                                      \
    X(AvFormat, avio_open)                                                                                             \
    X(AvFormat, avio_closep)

// One pointer per function, typed from FFmpeg's own declaration so the compiler keeps checking
// every call against the headers.
struct FfmpegLibrary {
#define VELKA_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    VELKA_FFMPEG_FUNCTIONS(VELKA_FFMPEG_POINTER)
#undef VELKA_FFMPEG_POINTER
};

// FFmpeg's functions, loaded on the first call (from any thread) and kept for the process's life.
// Throws MediaFileError when the libraries, of the versions the headers describe, cannot be loaded;
// every later call throws the same.
const FfmpegLibrary& ffmpeg();

} // namespace velka
