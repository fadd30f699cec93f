/*
 * Decodes a WAV file held in memory through libsndfile's virtual I/O. Callbacks report the length
 * of a byte span, seek and read with a cursor over it, and refuse writes. decode_wav opens the
 * file read-only, sizes one interleaved float buffer from the reported frames and channels, and
 * fails unless that buffer fills exactly.
 */
#include "soundtrack/wav_decoder.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace demo {

namespace {

// The read side of libsndfile's virtual I/O over a byte span.
struct MemoryFile {
    assets::Bytes bytes;
    sf_count_t position = 0;
};

sf_count_t memory_length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = size;
    // A seek is clamped to the span: from position 90 in 100 bytes, SEEK_CUR 30 lands on 100, and
    // an offset before the start lands on 0.
    file->position = std::clamp<sf_count_t>(base + offset, 0, size);
    return file->position;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    // A read takes the smaller of what is left and what is asked: size 100, position 90 and count
    // 32 give 10. A negative count reads nothing.
    const sf_count_t n =
        std::clamp<sf_count_t>(size - file->position, 0, std::max<sf_count_t>(count, 0));
    // An empty span may have no data pointer at all, and memcpy must not be
    // handed a null pointer even to copy nothing.
    if (n == 0) return 0;
    std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
}

// The file is opened only for reading, so no write reaches the span.
sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

std::variant<std::vector<float>, WavError> decode_wav(assets::Bytes bytes) {
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    MemoryFile memory{bytes, 0};
    SF_INFO info{};
    // memory is declared before file, so the file is closed first, while the cursor its callbacks
    // use still exists.
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    // With no handle, sf_strerror(nullptr) reports why the open failed.
    if (!file) return WavError{sf_strerror(nullptr)};
    if (info.channels <= 0 || info.frames < 0) return WavError{"the file holds no channels"};

    // One float per channel per frame, interleaved: 1000 frames of 2 channels need 2000.
    std::vector<float> samples(static_cast<std::size_t>(info.frames) *
                               static_cast<std::size_t>(info.channels));
    const sf_count_t wanted = static_cast<sf_count_t>(samples.size());
    const sf_count_t got = sf_read_float(file.get(), samples.data(), wanted);
    if (got != wanted) {
        const char* why = sf_strerror(file.get());
        return WavError{std::string("short read: ") + why};
    }
    return samples;
}

}  // namespace demo
