/*
 * Opens a local movie file with FFmpeg, decodes the pictures of its best video stream one after
 * another, and scales the current one into 32-bit RGB pixels. open builds the FFmpeg objects in a
 * Parts block, checks the picture size, derives the frame time and shown width, then reads the
 * first picture and marks it pending. The first next call after open or rewind reports that
 * pending picture at 0 s, and later calls read and date new pictures through readPicture. convert
 * scales whichever frame readPicture left in Parts.
 */
#include "movie/MovieDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace mirelva::movie {

namespace {

// Pictures larger than this are refused: a damaged header must not make us allocate gigabytes.
constexpr int kLargestSide = 8192;

// The buffer starts zeroed, so the returned text is terminated within its size.
std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Owns the FFmpeg objects of one decoder; the destructor frees all of them, so every failing
// return in open needs no cleanup of its own.
struct MovieDecoder::Parts {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Index into format->streams of the video stream, used by readPicture to pick packets and by
    // rewind to seek.
    int stream = -1;
    AVRational timeBase{1, 1};
    // Stamp of the current pass's first picture, set by next when it reports the pending picture;
    // while it is AV_NOPTS_VALUE, times come from the frame rate alone.
    std::int64_t firstPts = AV_NOPTS_VALUE;
    // Set once a null packet told the decoder the file ended; from then on no packet is read, and
    // the next status other than a frame ends the movie.
    bool draining = false;

    ~Parts() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

bool isReadableMovieFile(const std::string& path) {
    // O_NONBLOCK keeps the open call from waiting on a named pipe that has no writer; the
    // descriptor only serves fstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

std::unique_ptr<MovieDecoder> MovieDecoder::open(const std::string& path, std::string* why) {
    auto fail = [why](std::string text) -> std::unique_ptr<MovieDecoder> {
        if (why)
            *why = std::move(text);
        return nullptr;
    };
    if (!isReadableMovieFile(path))
        return fail("not a readable file");
    auto parts = std::make_unique<Parts>();
    // Only local files: a playlist or concatenation list inside a movie file must not make the
    // demuxer reach the network.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix makes FFmpeg take the whole name as a local path, so a colon inside it is
    // not read as a protocol.
    int status = avformat_open_input(&parts->format, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0)
        return fail(errorText(status));
    if ((status = avformat_find_stream_info(parts->format, nullptr)) < 0)
        return fail(errorText(status));
    const AVCodec* codec = nullptr;
    // av_find_best_stream also hands back the decoder for that stream; either failing means no
    // video.
    parts->stream = av_find_best_stream(parts->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (parts->stream < 0 || !codec)
        return fail("no video stream");
    const AVStream* stream = parts->format->streams[parts->stream];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kLargestSide ||
        parameters->height > kLargestSide)
        return fail("no usable picture size");
    parts->codec = avcodec_alloc_context3(codec);
    parts->frame = av_frame_alloc();
    parts->packet = av_packet_alloc();
    if (!parts->codec || !parts->frame || !parts->packet)
        return fail("out of memory");
    if ((status = avcodec_parameters_to_context(parts->codec, parameters)) < 0)
        return fail(errorText(status));
    // One thread: the movie plays beside the editor and must stay light.
    parts->codec->thread_count = 1;
    if ((status = avcodec_open2(parts->codec, codec, nullptr)) < 0)
        return fail(errorText(status));
    parts->timeBase = stream->time_base;

    std::unique_ptr<MovieDecoder> decoder(new MovieDecoder(std::move(parts)));
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        decoder->m_frameSeconds = std::clamp(av_q2d(av_inv_q(rate)), 1.0 / 120, 1.0);
    const AVRational aspect = parameters->sample_aspect_ratio;
    decoder->m_displayWidth = parameters->width;
    decoder->m_displayHeight = parameters->height;
    if (aspect.num > 0 && aspect.den > 0)
        decoder->m_displayWidth =
            std::clamp(int(std::lround(parameters->width * av_q2d(aspect))), 1, kLargestSide);
    // A file that opens but never decodes is refused here; the picture stays in the frame for next
    // and convert.
    if (!decoder->readPicture())
        return fail("no picture");
    decoder->m_firstPending = true;
    return decoder;
}

MovieDecoder::MovieDecoder(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}

MovieDecoder::~MovieDecoder() = default;

// Alternates between taking a frame from the decoder and feeding it packets of the chosen stream.
// Frames with a side outside 1..kLargestSide are passed over, so convert never scales one.
bool MovieDecoder::readPicture() {
    Parts& p = *m_parts;
    for (;;) {
        const int received = avcodec_receive_frame(p.codec, p.frame);
        if (received == 0) {
            if (p.frame->width <= 0 || p.frame->height <= 0 || p.frame->width > kLargestSide ||
                p.frame->height > kLargestSide)
                continue;
            return true;
        }
        // A decoder error, or the end after draining, ends the movie.
        if (received != AVERROR(EAGAIN) || p.draining)
            return false;
        if (av_read_frame(p.format, p.packet) < 0) {
            // The end of the file: the pictures the decoder still holds come out.
            avcodec_send_packet(p.codec, nullptr);
            p.draining = true;
            continue;
        }
        // A damaged packet is skipped; the decoder goes on with the next one.
        if (p.packet->stream_index == p.stream)
            avcodec_send_packet(p.codec, p.packet);
        // The packet is released whether or not it was sent, so av_read_frame can fill it again.
        av_packet_unref(p.packet);
    }
}

bool MovieDecoder::rewind() {
    Parts& p = *m_parts;
    const AVStream* stream = p.format->streams[p.stream];
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Seeks the video stream to its start time; if that fails, the whole file goes back to time
    // zero, any earlier point allowed.
    if (av_seek_frame(p.format, p.stream, start, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(p.format, -1, INT64_MIN, 0, 0, 0) < 0)
        return false;
    // Flushing drops pictures decoded before the seek; the decoder then takes packets again, so
    // draining is cleared.
    avcodec_flush_buffers(p.codec);
    p.draining = false;
    p.firstPts = AV_NOPTS_VALUE;
    if (!readPicture())
        return false;
    m_firstPending = true;
    return true;
}

bool MovieDecoder::next(double& seconds) {
    Parts& p = *m_parts;
    if (m_firstPending) {
        m_firstPending = false;
        p.firstPts = p.frame->best_effort_timestamp;
        m_lastSeconds = seconds = 0;
        return true;
    }
    if (!readPicture())
        return false;
    const std::int64_t pts = p.frame->best_effort_timestamp;
    double at = m_lastSeconds + m_frameSeconds;
    if (pts != AV_NOPTS_VALUE && p.firstPts != AV_NOPTS_VALUE) {
        const double stamped = double(pts - p.firstPts) * av_q2d(p.timeBase);
        // Times only go forward, and a damaged stamp does not stall the movie.
        if (stamped > m_lastSeconds && stamped < m_lastSeconds + 10)
            at = stamped;
    }
    m_lastSeconds = seconds = at;
    return true;
}

void MovieDecoder::convert(MovieFrame& out, int width, int height) {
    Parts& p = *m_parts;
    width = std::clamp(width, 1, kLargestSide);
    height = std::clamp(height, 1, kLargestSide);
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t(width) * std::size_t(height));
    // The scaler is rebuilt only when the source or target size or format differs from the cached
    // one.
    const auto format = AVPixelFormat(p.frame->format);
    p.scaler =
        sws_getCachedContext(p.scaler, p.frame->width, p.frame->height, format, width, height,
                             AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!p.scaler) {
        // Without a scaler the picture is opaque black rather than left over pixels.
        std::fill(out.pixels.begin(), out.pixels.end(), 0xff000000u);
        return;
    }
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(out.pixels.data()), nullptr, nullptr,
                               nullptr};
    // Packed RGB32 is one plane of four bytes a pixel, so rows lie width * 4 bytes apart.
    const int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(p.scaler, p.frame->data, p.frame->linesize, 0, p.frame->height, planes, strides);
    // The view draws opaque pixels: a movie's own transparency is dropped.
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    if (description && (description->flags & AV_PIX_FMT_FLAG_ALPHA))
        for (std::uint32_t& pixel : out.pixels)
            pixel |= 0xff000000u;
}

}  // namespace mirelva::movie
