/*
 * Plays a video file through the FFmpeg libraries, on a clock that the caller steps. Update
 * advances the position, decodes until a frame lies ahead of it and converts the newest due frame
 * into the bitmap. Pictures and sound share one reader: whichever side asks for a packet, video
 * packets wait in a queue and sound packets are decoded at once into a sample queue. The voice
 * pulls from that sample queue on its own thread, so the queue carries a lock. Open builds its
 * state aside and keeps it only when every step for the picture succeeded.
 */
#include "engine/objects/VideoDecoder.h"

#include "engine/scene/FFmpegLibrary.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace vx {

namespace {

// What a video's header may ask for before it is refused.
constexpr int kMaxVideoSide = 16384;
constexpr int kMaxSampleRate = 384000;
// How far the sound is decoded ahead of what the voice took, and how many video packets may wait meanwhile.
constexpr double kSoundAhead = 0.5;
constexpr size_t kMaxQueuedVideoPackets = 256;
// A frame counts as due this little before its time, so that a clock summed from steps meets it.
constexpr double kDueSlack = 1e-9;

// A function's static is built at its first use, so the output can be installed during start-up
// whatever the order in which units initialise.
TVideoSoundOutput& SoundOutput()
{
    static TVideoSoundOutput output;
    return output;
}

// The decoded sound waiting for the voice, 16-bit stereo frames, shared with the pumping thread.
struct TSoundQueue {
    // Held by each method, since Frames and Append run on the decoder's side while Pull runs on
    // the voice's thread.
    std::mutex lock;
    std::vector<int16_t> samples;
    // Index of the first sample not yet pulled, counted in single samples rather than stereo
    // frames; it never passes samples.size().
    size_t read = 0;

    // Two samples make one stereo frame: 4800 unread samples are 2400 frames, which last 0.05 s at
    // 48000 Hz.
    size_t Frames()
    {
        std::lock_guard<std::mutex> guard(lock);
        return (samples.size() - read) / 2;
    }
    void Append(const int16_t* data, size_t count)
    {
        std::lock_guard<std::mutex> guard(lock);
        // Played samples are dropped here and not in Pull, which keeps the voice's thread from
        // moving memory. An emptied queue is simply cleared; otherwise the unread rest moves to
        // the front only once more than 65536 samples were played, so that the move is rare.
        if (read > 0 && read == samples.size()) {
            samples.clear();
            read = 0;
        } else if (read > 65536) {
            samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(read));
            read = 0;
        }
        samples.insert(samples.end(), data, data + count);
    }
    // The voice never runs dry: what is missing plays as silence.
    size_t Pull(void* buffer, size_t bytes)
    {
        std::lock_guard<std::mutex> guard(lock);
        // A request of 4096 bytes wants 2048 samples; with 1500 unread, those are copied and the
        // other 548 are zeroed.
        const size_t wanted = bytes / sizeof(int16_t);
        const size_t available = std::min(wanted, samples.size() - read);
        std::memcpy(buffer, samples.data() + read, available * sizeof(int16_t));
        std::memset(static_cast<int16_t*>(buffer) + available, 0, (wanted - available) * sizeof(int16_t));
        read += available;
        // Answers the full request even when part of it is silence, because an answer of 0 would
        // end the voice.
        return wanted * sizeof(int16_t);
    }
};

} // namespace

// To be called before Open: a video opened while CreateVoice is empty gives up its sound stream
// and stays silent until it is opened again.
void SetVideoSoundOutput(const TVideoSoundOutput& output)
{
    SoundOutput() = output;
}

// All that one open file owns. Apart from the sound queue nothing here is locked, so the calls of
// one decoder must not overlap.
struct TVideoDecoder::TState {
    const TFFmpegRoutines* ff = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* pending = nullptr; // decoded, not yet due
    AVFrame* due = nullptr;     // the newest due frame of this update
    AVFrame* soundFrame = nullptr;
    int videoStream = -1;
    int soundStream = -1;
    int width = 0;
    // The pixel layout the scaler was made for.
    int pixelFormat = -1;
    int height = 0;
    int soundRate = 0;
    double timeBase = 0;
    double startTime = 0;
    double frameStep = 0;
    // The time of the frame decoded last, in seconds from the stream's start; while havePending is
    // set it is the time of pending. It is negative before the first frame.
    double lastTime = -1;
    bool havePending = false;
    // A regular end passes through three flags: demuxEnded when the file gives no more packets,
    // videoFlushed when the decoder was told so, videoEnded when it has handed out its last frame.
    // An error sets videoEnded directly.
    bool videoEnded = false;
    bool demuxEnded = false;
    bool videoFlushed = false;
    bool shownFirst = false;
    bool running = false;
    double position = 0;
    std::deque<AVPacket*> videoPackets;
    std::shared_ptr<TSoundQueue> soundQueue;
    int32_t voice = 0;
    std::vector<int16_t> converted;

    ~TState() { Free(); }

    // Copes with a half-built state, since Open abandons one at whatever step failed: each pointer
    // is tested, and ff is set before anything that needs it for freeing.
    void Free()
    {
        if (voice != 0 && SoundOutput().FreeVoice)
            SoundOutput().FreeVoice(voice);
        voice = 0;
        if (ff == nullptr)
            return;
        for (AVPacket* p : videoPackets)
            ff->av_packet_free(&p);
        // The loop above nulls only its own copy of each pointer, so the queue still holds
        // dangling ones until it is cleared.
        videoPackets.clear();
        if (packet != nullptr)
            ff->av_packet_free(&packet);
        for (AVFrame** frame : {&pending, &due, &soundFrame})
            if (*frame != nullptr)
                ff->av_frame_free(frame);
        if (scaler != nullptr)
            ff->sws_freeContext(scaler);
        // sws_freeContext takes the pointer by value, unlike the other freeing calls, which null
        // it themselves.
        scaler = nullptr;
        if (resampler != nullptr)
            ff->swr_free(&resampler);
        if (video != nullptr)
            ff->avcodec_free_context(&video);
        if (sound != nullptr)
            ff->avcodec_free_context(&sound);
        if (format != nullptr)
            ff->avformat_close_input(&format);
    }

    // An opened decoder for the stream, owned by the caller, or null; a context that cannot be
    // opened is freed here.
    AVCodecContext* OpenDecoder(int stream)
    {
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        const AVCodec* codec = ff->avcodec_find_decoder(parameters->codec_id);
        if (codec == nullptr)
            return nullptr;
        AVCodecContext* context = ff->avcodec_alloc_context3(codec);
        if (context == nullptr)
            return nullptr;
        if (ff->avcodec_parameters_to_context(context, parameters) < 0 ||
            ff->avcodec_open2(context, codec, nullptr) < 0) {
            ff->avcodec_free_context(&context);
            return nullptr;
        }
        return context;
    }

    // On false the parts made so far stay in place; Open then calls DropSound, which frees them.
    bool OpenSound()
    {
        if (soundStream < 0 || !SoundOutput().CreateVoice)
            return false;
        sound = OpenDecoder(soundStream);
        if (sound == nullptr)
            return false;
        soundRate = sound->sample_rate;
        if (soundRate <= 0 || soundRate > kMaxSampleRate || sound->ch_layout.nb_channels <= 0)
            return false;
        AVChannelLayout stereo{};
        ff->av_channel_layout_default(&stereo, 2);
        // The rate is the same on both sides, so only the sample format and the channel count are
        // converted.
        const int failed = ff->swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, soundRate, &sound->ch_layout,
                                                   sound->sample_fmt, soundRate, 0, nullptr);
        ff->av_channel_layout_uninit(&stereo);
        if (failed < 0 || resampler == nullptr || ff->swr_init(resampler) < 0)
            return false;
        soundFrame = ff->av_frame_alloc();
        if (soundFrame == nullptr)
            return false;
        soundQueue = std::make_shared<TSoundQueue>();
        return true;
    }

    void StartVoice()
    {
        // The voice holds the queue weakly: a pull that comes after the queue is gone answers 0,
        // which ends the voice, and a pull in progress keeps the queue alive until it returns.
        std::weak_ptr<TSoundQueue> queue = soundQueue;
        voice = SoundOutput().CreateVoice(soundRate, [queue](void* buffer, size_t bytes) -> size_t {
            if (auto q = queue.lock())
                return q->Pull(buffer, bytes);
            return 0;
        });
        if (voice == 0)
            DropSound();
        else if (SoundOutput().SetPaused)
            SoundOutput().SetPaused(voice, false);
    }

    // Gives up the sound for the rest of the file. With soundStream at -1 ReadPacket discards
    // later sound packets, and the nulled pointers keep Free from releasing anything twice.
    void DropSound()
    {
        if (voice != 0 && SoundOutput().FreeVoice)
            SoundOutput().FreeVoice(voice);
        voice = 0;
        if (resampler != nullptr)
            ff->swr_free(&resampler);
        if (sound != nullptr)
            ff->avcodec_free_context(&sound);
        if (soundFrame != nullptr)
            ff->av_frame_free(&soundFrame);
        soundQueue.reset();
        soundStream = -1;
    }

    // Decodes a sound packet into the queue; a broken sound stream goes silent, the video plays on.
    void DecodeSound(const AVPacket* p)
    {
        if (sound == nullptr || ff->avcodec_send_packet(sound, p) < 0) {
            if (sound != nullptr)
                DropSound();
            return;
        }
        while (ff->avcodec_receive_frame(sound, soundFrame) >= 0) {
            // Room in stereo frames, with 256 to spare for samples the resampler may still hold:
            // 1024 incoming samples give 1280 frames, so converted grows to 2560 values.
            const int capacity = soundFrame->nb_samples + 256;
            if (soundFrame->nb_samples <= 0 || soundFrame->nb_samples > kMaxSampleRate) {
                ff->av_frame_unref(soundFrame);
                continue;
            }
            converted.resize(static_cast<size_t>(capacity) * 2);
            uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
            const int frames =
                ff->swr_convert(resampler, &out, capacity, const_cast<const uint8_t**>(soundFrame->extended_data),
                                soundFrame->nb_samples);
            ff->av_frame_unref(soundFrame);
            if (frames < 0) {
                DropSound();
                return;
            }
            // Append counts single samples, hence twice the frames.
            soundQueue->Append(converted.data(), static_cast<size_t>(frames) * 2);
        }
    }

    // One packet from the file: a video one queued, a sound one decoded; false at the end or on a read error.
    bool ReadPacket()
    {
        // The end is remembered, so neither the picture nor the sound side reads the file again
        // after an error.
        if (demuxEnded)
            return false;
        if (ff->av_read_frame(format, packet) < 0) {
            demuxEnded = true;
            return false;
        }
        if (packet->stream_index == videoStream) {
            AVPacket* queued = ff->av_packet_alloc();
            if (queued == nullptr) {
                ff->av_packet_unref(packet);
                demuxEnded = true;
                return false;
            }
            // Moves the data without copying it and leaves packet blank for the next read.
            ff->av_packet_move_ref(queued, packet);
            videoPackets.push_back(queued);
        } else {
            if (packet->stream_index == soundStream)
                DecodeSound(packet);
            ff->av_packet_unref(packet);
        }
        return true;
    }

    // The next decoded frame into pending; false once the video has ended or broken.
    bool DecodeNext()
    {
        // Each turn first asks the decoder for a frame and feeds it one packet only when it wants
        // more input, because one packet may yield no frame or several.
        while (!videoEnded) {
            const int received = ff->avcodec_receive_frame(video, pending);
            if (received >= 0) {
                if (pending->width != width || pending->height != height || pending->format != pixelFormat) {
                    // A stream that changes its size or pixel layout mid-way ends where it changed: the scaler
                    // would read the frame's planes by the first layout.
                    ff->av_frame_unref(pending);
                    videoEnded = true;
                    return false;
                }
                const int64_t pts = pending->best_effort_timestamp;
                // With a time base of 1/90000 and a start of 1.4 s, a timestamp of 129600 becomes
                // 1.44 - 1.4 = 0.04 s. A frame without a timestamp follows the previous one by
                // frameStep.
                double time = pts == AV_NOPTS_VALUE ? lastTime + frameStep : pts * timeBase - startTime;
                // Times never run backwards: a frame stamped earlier than the one before it takes
                // that one's time.
                if (lastTime >= 0 && time < lastTime)
                    time = lastTime;
                lastTime = time;
                havePending = true;
                return true;
            }
            // EAGAIN only asks for more input; any other answer is the end of the stream or an
            // error.
            if (received != AVERROR(EAGAIN)) {
                videoEnded = true;
                return false;
            }
            if (videoFlushed) {
                videoEnded = true;
                return false;
            }
            // Reads on until a video packet turns up; the sound packets met on the way are decoded
            // into the sound queue.
            while (videoPackets.empty() && ReadPacket()) {
            }
            if (videoPackets.empty()) {
                // A null packet makes the decoder release the frames it still holds back for
                // reordering; the loop then collects them until the end is reported.
                videoFlushed = true;
                if (ff->avcodec_send_packet(video, nullptr) < 0)
                    videoEnded = true;
                continue;
            }
            AVPacket* next = videoPackets.front();
            videoPackets.pop_front();
            const int sent = ff->avcodec_send_packet(video, next);
            ff->av_packet_free(&next);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                videoEnded = true;
                return false;
            }
        }
        return false;
    }

    // Keeps the sound decoded ahead of the voice.
    void TopUpSound()
    {
        if (soundQueue == nullptr)
            return;
        // At 48000 Hz half a second is 24000 frames.
        const auto ahead = static_cast<size_t>(kSoundAhead * soundRate);
        // The queue is tested on each turn because ReadPacket can drop the sound when its stream
        // breaks. The packet limit stops the reading when the file holds little sound among much
        // video.
        while (soundQueue != nullptr && soundQueue->Frames() < ahead && videoPackets.size() < kMaxQueuedVideoPackets &&
               ReadPacket()) {
        }
        // The voice starts with sound to play, so that it does not begin with silence that would delay the sound.
        if (voice == 0 && soundQueue != nullptr && running && soundQueue->Frames() > 0)
            StartVoice();
    }
};

TVideoDecoder::TVideoDecoder() = default;

// Defined here, where TState is complete, as unique_ptr needs for deleting it.
TVideoDecoder::~TVideoDecoder() = default;

bool TVideoDecoder::Open(const std::string& fileName)
{
    // Closing first means that a failed Open leaves the decoder closed, not playing the previous
    // file.
    Close();
    const TFFmpegRoutines* ff = FFmpegRoutines();
    if (ff == nullptr || fileName.empty())
        return false;
    // Each early return below destroys this state, and its destructor releases whatever was
    // already opened.
    auto state = std::make_unique<TState>();
    TState& s = *state;
    s.ff = ff;
    ff->av_log_set_level(AV_LOG_QUIET);
    if (ff->avformat_open_input(&s.format, fileName.c_str(), nullptr, nullptr) < 0) {
        s.format = nullptr;
        return false;
    }
    if (ff->avformat_find_stream_info(s.format, nullptr) < 0)
        return false;
    s.videoStream = ff->av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.videoStream < 0)
        return false;
    s.video = s.OpenDecoder(s.videoStream);
    if (s.video == nullptr)
        return false;
    s.width = s.video->width;
    s.height = s.video->height;
    if (s.width <= 0 || s.height <= 0 || s.width > kMaxVideoSide || s.height > kMaxVideoSide ||
        s.video->pix_fmt == AV_PIX_FMT_NONE)
        return false;
    s.pixelFormat = s.video->pix_fmt;
    // Source and target have the same size, so the scaler only converts the pixel layout, and the
    // cheapest filter will do.
    s.scaler = ff->sws_getContext(s.width, s.height, s.video->pix_fmt, s.width, s.height, AV_PIX_FMT_BGR24, SWS_POINT,
                                  nullptr, nullptr, nullptr);
    if (s.scaler == nullptr)
        return false;
    const AVStream* stream = s.format->streams[s.videoStream];
    s.timeBase = stream->time_base.den > 0 && stream->time_base.num > 0
                     ? static_cast<double>(stream->time_base.num) / stream->time_base.den
                     : 0;
    // Many files do not start at timestamp 0; the start is subtracted from each frame's time so
    // that playing begins at position 0.
    if (s.timeBase > 0 && stream->start_time != AV_NOPTS_VALUE)
        s.startTime = stream->start_time * s.timeBase;
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    // The duration of one frame: a rate of 30000/1001 gives about 0.0334 s. Without a usable rate
    // 25 frames a second are assumed.
    s.frameStep = rate.num > 0 && rate.den > 0 ? static_cast<double>(rate.den) / rate.num : 0.04;
    s.packet = ff->av_packet_alloc();
    s.pending = ff->av_frame_alloc();
    s.due = ff->av_frame_alloc();
    if (s.packet == nullptr || s.pending == nullptr || s.due == nullptr)
        return false;
    // Naming the video stream makes the search prefer sound that belongs to the same programme.
    s.soundStream = ff->av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, s.videoStream, nullptr, 0);
    // Sound is optional: when it cannot be set up, the video still opens and plays silently.
    if (s.soundStream >= 0 && !s.OpenSound())
        s.DropSound();
    state_ = std::move(state);
    return true;
}

void TVideoDecoder::Close()
{
    state_.reset();
}

bool TVideoDecoder::IsOpen() const
{
    return state_ != nullptr;
}

int32_t TVideoDecoder::Width() const
{
    return state_ != nullptr ? state_->width : 0;
}

int32_t TVideoDecoder::Height() const
{
    return state_ != nullptr ? state_->height : 0;
}

void TVideoDecoder::SetRunning(bool value)
{
    if (state_ == nullptr || state_->running == value)
        return;
    // There may be no voice yet; TopUpSound then creates it in the first Update that finds the
    // clock running and sound waiting.
    state_->running = value;
    if (state_->voice != 0 && SoundOutput().SetPaused)
        SoundOutput().SetPaused(state_->voice, !value);
}

bool TVideoDecoder::Running() const
{
    return state_ != nullptr && state_->running;
}

double TVideoDecoder::Position() const
{
    return state_ != nullptr ? state_->position : 0;
}

bool TVideoDecoder::Update(double delta, TBitmap& bitmap)
{
    if (state_ == nullptr)
        return false;
    TState& s = *state_;
    if (s.running && delta > 0)
        s.position += delta;
    bool gotDue = false;
    // Decodes up to the first frame that lies ahead. With frames at 0, 0.04, 0.08 and 0.12 s and
    // the position at 0.1, the one at 0.08 ends up in due, while the one at 0.12 stays in pending
    // for a later call.
    for (;;) {
        if (!s.havePending && !s.DecodeNext())
            break;
        if (s.shownFirst && s.lastTime > s.position + kDueSlack)
            break;
        // Due: it replaces an older due frame, which is skipped.
        s.ff->av_frame_unref(s.due);
        // Swapping the pointers hands the picture over without a copy and gives pending the
        // emptied frame to decode into.
        std::swap(s.due, s.pending);
        s.havePending = false;
        s.shownFirst = true;
        gotDue = true;
    }
    // Runs even when no new frame is due, as the voice uses up sound between frames.
    s.TopUpSound();
    if (!gotDue)
        return false;
    if (bitmap.PixelFormat() != pf24bit)
        bitmap.SetPixelFormat(pf24bit);
    if (bitmap.Width() != s.width || bitmap.Height() != s.height)
        bitmap.SetSize(s.width, s.height);
    // The scaler writes straight into the bitmap's rows; BGR24 has a single plane, so the other
    // three entries stay empty.
    uint8_t* rows[4] = {bitmap.ScanLine(0), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(bitmap.RowBytes()), 0, 0, 0};
    const int scaled = s.ff->sws_scale(s.scaler, s.due->data, s.due->linesize, 0, s.height, rows, strides);
    s.ff->av_frame_unref(s.due);
    // A conversion that delivered fewer rows than the video has does not count as a new frame.
    return scaled == s.height;
}

} // namespace vx
