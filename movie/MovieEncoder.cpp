/*
 * Writes pictures into a movie file through FFmpeg. create picks the container from the file name,
 * sets up a WMV2 encoder for ASF and MPEG-4 otherwise at a fixed quantiser, and writes the
 * container header. Each add converts a packed RGB32 picture to YUV 4:2:0, stamps it with the next
 * frame number and sends it, and send moves the packets the encoder has ready into the file.
 * finish flushes the encoder, writes the trailer and closes the file; afterwards add and finish
 * return false.
 */
#include "movie/MovieEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace mirelva::movie {

struct MovieEncoder::Parts {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Number of the next picture; with a time base of 1/fps it is also its time in codec units.
    std::int64_t nextPts = 0;
    bool headerWritten = false;
    bool finished = false;

    ~Parts() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // finish closes the file and nulls pb, so only a movie left unfinished has its file closed
        // here.
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

std::unique_ptr<MovieEncoder> MovieEncoder::create(const std::string& path, int width, int height,
                                                   int framesPerSecond, int quality,
                                                   std::string* why) {
    auto fail = [why](const char* text) -> std::unique_ptr<MovieEncoder> {
        if (why)
            *why = text;
        return nullptr;
    };
    // YUV 4:2:0 stores colour at half size in both directions, so odd sizes are refused.
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || framesPerSecond <= 0)
        return fail("bad picture size or rate");
    auto parts = std::make_unique<Parts>();
    if (avformat_alloc_output_context2(&parts->format, nullptr, nullptr, path.c_str()) < 0)
        return fail("no container for the file name");
    // The container was guessed from the file name; ASF gets WMV2, any other MPEG-4.
    const bool windowsMedia = std::string(parts->format->oformat->name) == "asf";
    const AVCodec* codec =
        avcodec_find_encoder(windowsMedia ? AV_CODEC_ID_WMV2 : AV_CODEC_ID_MPEG4);
    if (!codec)
        return fail("no video encoder");
    parts->stream = avformat_new_stream(parts->format, nullptr);
    parts->codec = avcodec_alloc_context3(codec);
    parts->frame = av_frame_alloc();
    parts->packet = av_packet_alloc();
    if (!parts->stream || !parts->codec || !parts->frame || !parts->packet)
        return fail("out of memory");
    AVCodecContext* c = parts->codec;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, framesPerSecond};
    c->framerate = AVRational{framesPerSecond, 1};
    // A key picture at least every two seconds: at 25 frames a second gop_size is 50.
    c->gop_size = framesPerSecond * 2;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // With QSCALE the encoder keeps a fixed quantiser; quality 2 becomes 2 * FF_QP2LAMBDA.
    c->global_quality = FF_QP2LAMBDA * quality;
    // Containers that keep codec headers apart from the stream need this flag before
    // avcodec_open2.
    if (parts->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0)
        return fail("the encoder does not take these settings");
    // avformat_write_header may replace the stream's time base, which is why send rescales every
    // packet.
    parts->stream->time_base = c->time_base;
    parts->stream->avg_frame_rate = c->framerate;
    if (avcodec_parameters_from_context(parts->stream->codecpar, c) < 0)
        return fail("out of memory");
    parts->frame->format = c->pix_fmt;
    parts->frame->width = width;
    parts->frame->height = height;
    if (av_frame_get_buffer(parts->frame, 0) < 0)
        return fail("out of memory");
    // Only a change of pixel format: source and target sizes are the same.
    parts->scaler = sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!parts->scaler)
        return fail("no colour conversion");
    if (avio_open(&parts->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return fail("the file cannot be written");
    if (avformat_write_header(parts->format, nullptr) < 0)
        return fail("the container's header cannot be written");
    parts->headerWritten = true;
    return std::unique_ptr<MovieEncoder>(new MovieEncoder(std::move(parts)));
}

MovieEncoder::MovieEncoder(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}

MovieEncoder::~MovieEncoder() = default;

bool MovieEncoder::add(const MovieFrame& picture) {
    Parts& p = *m_parts;
    if (p.finished || picture.width != p.codec->width || picture.height != p.codec->height ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height))
        return false;
    // The encoder may still hold the last picture's buffers; this gives the frame its own before
    // sws_scale writes into it.
    if (av_frame_make_writable(p.frame) < 0)
        return false;
    const std::uint8_t* source[4] = {reinterpret_cast<const std::uint8_t*>(picture.pixels.data()),
                                     nullptr, nullptr, nullptr};
    const int strides[4] = {picture.width * 4, 0, 0, 0};
    sws_scale(p.scaler, source, strides, 0, picture.height, p.frame->data, p.frame->linesize);
    p.frame->pts = p.nextPts++;
    return avcodec_send_frame(p.codec, p.frame) >= 0 && send(false);
}

// With last false, EAGAIN means the encoder wants more pictures and is no error; after the flush
// only AVERROR_EOF ends the loop well.
bool MovieEncoder::send(bool last) {
    Parts& p = *m_parts;
    for (;;) {
        const int status = avcodec_receive_packet(p.codec, p.packet);
        if (status == AVERROR(EAGAIN) && !last)
            return true;
        if (status == AVERROR_EOF)
            return true;
        if (status < 0)
            return false;
        av_packet_rescale_ts(p.packet, p.codec->time_base, p.stream->time_base);
        p.packet->stream_index = p.stream->index;
        if (av_interleaved_write_frame(p.format, p.packet) < 0)
            return false;
    }
}

bool MovieEncoder::finish() {
    Parts& p = *m_parts;
    if (p.finished)
        return false;
    // Marked before flushing, so a failed flush is never tried again and add refuses further
    // pictures.
    p.finished = true;
    bool ok = avcodec_send_frame(p.codec, nullptr) >= 0 && send(true);
    // The trailer and the close run even after a failed flush, so the file is closed; ok keeps any
    // failure.
    ok = av_write_trailer(p.format) >= 0 && ok;
    ok = avio_closep(&p.format->pb) >= 0 && ok;
    return ok;
}

}  // namespace mirelva::movie
