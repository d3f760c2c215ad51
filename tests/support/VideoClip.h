// Writes the test clip of the video plane's tests through the video libraries themselves: solid-colour frames in
// lossless FFV1 (so that every colour reads back exactly) with, when asked, a sine tone as 16-bit PCM, in AVI.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx::test {

using TClipColour = std::array<uint8_t, 3>; // R, G, B

// The colour of frame k of the clip.
inline TClipColour ClipColour(int k)
{
    // Each channel wraps modulo 256 through its conversion to an unsigned byte. Frame 0 is (10,
    // 200, 0) and frame 1 is (30, 185, 7). Red first wraps at k = 13 (270 becomes 14) and green at
    // k = 14 (-10 becomes 246).
    return {static_cast<uint8_t>(20 * k + 10), static_cast<uint8_t>(200 - 15 * k), static_cast<uint8_t>(k * 7 % 256)};
}

// frames frames of width × height at fps, frame k in ClipColour(k); toneHz above 0 adds a stereo sine of that
// pitch at 44100 Hz for the clip's length.
inline void WriteVideoClip(const std::string& fileName, int width, int height, int frames, int fps, double toneHz)
{
    const auto check = [](bool ok, const char* what) {
        if (!ok)
            throw std::runtime_error(std::string("writing the clip: ") + what);
    };
    AVFormatContext* format = nullptr;
    check(avformat_alloc_output_context2(&format, nullptr, "avi", fileName.c_str()) >= 0, "container");
    const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    check(ffv1 != nullptr, "FFV1 encoder");
    AVStream* videoStream = avformat_new_stream(format, nullptr);
    AVCodecContext* video = avcodec_alloc_context3(ffv1);
    video->width = width;
    video->height = height;
    // One tick is one picture, so a frame's pts is simply its number k.
    video->time_base = AVRational{1, fps};
    video->framerate = AVRational{fps, 1};
    // Packed blue, green, red and an unused byte: the colours reach the lossless encoder as RGB,
    // with no rounding through a YUV conversion.
    video->pix_fmt = AV_PIX_FMT_BGR0;
    // Makes every frame a key frame, decodable without its neighbours.
    video->gop_size = 1;
    check(avcodec_open2(video, ffv1, nullptr) >= 0, "open FFV1");
    // Copied only after the encoder is open, because opening can fill in fields the container
    // needs, such as extradata.
    avcodec_parameters_from_context(videoStream->codecpar, video);
    videoStream->time_base = video->time_base;

    AVCodecContext* sound = nullptr;
    AVStream* soundStream = nullptr;
    if (toneHz > 0) {
        const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        soundStream = avformat_new_stream(format, nullptr);
        sound = avcodec_alloc_context3(pcm);
        sound->sample_rate = 44100;
        sound->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&sound->ch_layout, 2);
        sound->time_base = AVRational{1, 44100};
        check(avcodec_open2(sound, pcm, nullptr) >= 0, "open PCM");
        avcodec_parameters_from_context(soundStream->codecpar, sound);
        soundStream->time_base = sound->time_base;
    }
    check(avio_open(&format->pb, fileName.c_str(), AVIO_FLAG_WRITE) >= 0, "file");
    // Needs both streams set up and the file open. The muxer may replace the streams' time bases
    // here, which is why drain rescales every packet.
    check(avformat_write_header(format, nullptr) >= 0, "header");

    AVPacket* packet = av_packet_alloc();
    const auto drain = [&](AVCodecContext* codec, AVStream* stream) {
        // Runs until the encoder wants more input or is fully flushed; any negative result ends
        // the loop.
        while (avcodec_receive_packet(codec, packet) >= 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so one packet serves both
            // streams.
            check(av_interleaved_write_frame(format, packet) >= 0, "packet");
        }
    };
    AVFrame* frame = av_frame_alloc();
    frame->format = video->pix_fmt;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame, 0) >= 0, "frame");
    // Whole samples per picture: 25 fps gives 1764. PCM has no fixed frame size, so one tone frame
    // can span exactly one picture.
    const int samplesPerFrame = 44100 / fps;
    AVFrame* tone = nullptr;
    if (sound != nullptr) {
        tone = av_frame_alloc();
        tone->format = AV_SAMPLE_FMT_S16;
        tone->nb_samples = samplesPerFrame;
        tone->sample_rate = 44100;
        av_channel_layout_default(&tone->ch_layout, 2);
        check(av_frame_get_buffer(tone, 0) >= 0, "tone");
    }
    for (int k = 0; k < frames; ++k) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame its own buffer before it is overwritten.
        check(av_frame_make_writable(frame) >= 0, "writable");
        const TClipColour c = ClipColour(k);
        for (int y = 0; y < height; ++y) {
            // Rows are stepped by linesize, which alignment padding can make larger than width *
            // 4.
            uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            for (int x = 0; x < width; ++x) {
                row[x * 4] = c[2];
                row[x * 4 + 1] = c[1];
                row[x * 4 + 2] = c[0];
                row[x * 4 + 3] = 0;
            }
        }
        frame->pts = k;
        check(avcodec_send_frame(video, frame) >= 0, "send frame");
        drain(video, videoStream);
        if (tone != nullptr) {
            check(av_frame_make_writable(tone) >= 0, "writable tone");
            auto* samples = reinterpret_cast<int16_t*>(tone->data[0]);
            for (int i = 0; i < samplesPerFrame; ++i) {
                // Time runs on from the clip's start, so the sine has no jump between frames. At
                // 25 fps, k = 2 and i = 0 give 3528 / 44100 = 0.08 s.
                const double t = static_cast<double>(k * samplesPerFrame + i) / 44100;
                const auto v = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * toneHz * t)));
                // Interleaved stereo with the same value left and right; the peak of 12000 stays
                // well inside 16 bits.
                samples[i * 2] = v;
                samples[i * 2 + 1] = v;
            }
            tone->pts = static_cast<int64_t>(k) * samplesPerFrame;
            check(avcodec_send_frame(sound, tone) >= 0, "send tone");
            drain(sound, soundStream);
        }
    }
    // A null frame tells the encoder that input has ended, so the drain after it collects whatever
    // is still held back.
    avcodec_send_frame(video, nullptr);
    drain(video, videoStream);
    if (sound != nullptr) {
        avcodec_send_frame(sound, nullptr);
        drain(sound, soundStream);
    }
    // Finishes the container through format->pb, so it must come before the file is closed.
    check(av_write_trailer(format) >= 0, "trailer");
    // The free calls accept null pointers, which tone and sound are in a clip without a tone.
    av_frame_free(&frame);
    av_frame_free(&tone);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    // Closed separately and first, because freeing the format context does not close the file it
    // writes to.
    avio_closep(&format->pb);
    avformat_free_context(format);
}

} // namespace vx::test
