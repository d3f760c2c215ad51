// Video recording's libraries (see rtl/DynamicLibrary.h): the container, codec, scaler and resampler routines the AVI
// recorder and the video plane's decoder call.
#pragma once

#include "rtl/DynamicLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The routines called, each once in the list.
// clang-format off
#define VX_FFMPEG_ROUTINES(X) \
    X(av_write_frame) \
    X(av_write_trailer) \
    X(avformat_alloc_output_context2) \
    X(avformat_free_context) \
    X(avformat_new_stream) \
    X(avformat_write_header) \
    X(avio_closep) \
    X(avio_open) \
    X(av_new_packet) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_rescale_ts) \
    X(av_packet_unref) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_encoder) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(av_dict_free) \
    X(av_dict_set) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(sws_freeContext) \
    X(sws_getContext) \
    X(sws_scale) \
    X(av_find_best_stream) \
    X(av_read_frame) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_open_input) \
    X(avcodec_find_decoder) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_send_packet) \
    X(av_channel_layout_default) \
    X(av_channel_layout_uninit) \
    X(av_frame_unref) \
    X(av_packet_move_ref) \
    X(av_log_set_level) \
    X(swr_alloc_set_opts2) \
    X(swr_convert) \
    X(swr_free) \
    X(swr_init)
// clang-format on

namespace vx {

struct TFFmpegRoutines {
    VX_FFMPEG_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

// The library, opened on the first call of FFmpegRoutines (tests point it at other sonames).
TDynamicLibrary& FFmpegLibrary();
// Its routines, the library opened on the first call; nullptr when it cannot be (the reason in its Error).
const TFFmpegRoutines* FFmpegRoutines();

} // namespace vx
