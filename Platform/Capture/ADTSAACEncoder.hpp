#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct AVCodecContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;

namespace kavrel {

class FFmpegLibraries;

/// Turns the recorder's 48 kHz mono float sound into AAC-LC at 96 kbit/s and frames every
/// packet with a 7-byte ADTS header, so the bytes form a self-describing stream that can be cut
/// between any two frames. One encoder lives for one capture.
class ADTSAACEncoder {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int bitRate = 96000;
    static constexpr int samplesPerPacket = 1024;

    /// How the encoder searches for the quantisation of each frame: FFmpeg's default two-loop
    /// search, or its fast search (cheaper).
    enum class Coder { twoLoop, fast };
    // The fast search. What the backend makes of a recording (transcript, speakers) rests on the
    // speech band's spectrum, and there the two are close: the fast search keeps clean speech and
    // speech over a loud or moderate room noise closer to the source, the two-loop search speech
    // over a quiet room; the two-loop search follows the waveform of the room's noise more
    // closely. The two-loop search costs two to three times as much, and on speech it is most of
    // what a recording costs (bench/AudioEncodingBench compares both on all of these).
    static constexpr Coder defaultCoder = Coder::fast;

    /// Absent when the encoder cannot be opened, FFmpeg's libraries included.
    static std::unique_ptr<ADTSAACEncoder> make(Coder coder = defaultCoder);
    /// The same over the given libraries (absent: no encoder).
    static std::unique_ptr<ADTSAACEncoder> make(Coder coder, const FFmpegLibraries* libraries);
    ~ADTSAACEncoder();
    ADTSAACEncoder(const ADTSAACEncoder&) = delete;
    ADTSAACEncoder& operator=(const ADTSAACEncoder&) = delete;

    /// Receives whole ADTS frames, never empty; called inside `encode` and `flush`, on their
    /// thread. Set once by the owner before the first `encode`.
    std::function<void(std::vector<std::uint8_t>)> onEncodedData;

    /// Encodes one buffer; samples short of a whole packet wait for the next call. Delivers what
    /// it produced, if anything, through one call of `onEncodedData` before it returns.
    void encode(std::span<const float> samples);
    /// Ends the stream: encodes what is still held (the last packet may be short) and drains the
    /// encoder's delay, then delivers it. Later `encode` calls do nothing.
    void flush();

    /// The 7-byte header of one AAC-LC, 48 kHz, mono packet of `payloadLength` bytes.
    static std::array<std::uint8_t, 7> adtsHeader(int payloadLength);

private:
    explicit ADTSAACEncoder(const FFmpegLibraries& ffmpeg) : ffmpeg_(ffmpeg) {}
    void sendFrame(int samples, std::vector<std::uint8_t>& out);
    void receivePackets(std::vector<std::uint8_t>& out);

    // The owner encodes on one queue, but a capture's end may flush from another thread.
    std::mutex lock_;
    const FFmpegLibraries& ffmpeg_;
    AVCodecContext* context_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::int64_t nextPts_ = 0;
    bool flushed_ = false;
};

}  // namespace kavrel
