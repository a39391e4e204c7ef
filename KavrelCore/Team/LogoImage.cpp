/*
 * Decides whether a byte buffer is a usable logo by matching its leading bytes and then pushing
 * every pixel row through libpng or libjpeg, which also yields the width and height. recognise
 * picks the decoder; both decoders reuse one output row and throw the pixels away. A fatal decoder
 * error jumps back to the setjmp in the decoding function, which releases its state and answers
 * false, and recognise turns that into no image.
 */
#include "KavrelCore/Team/LogoImage.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace kavrel {

namespace {

// Both decoders report fatal errors by longjmp (libjpeg would otherwise exit the process), so
// the decoding functions below hold nothing that needs a destructor.

struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

// libpng calls this for each piece it needs. offset never passes size, so the subtraction cannot
// wrap, whereas offset + count could overflow. With 10 bytes, offset 8 and a request for 4, the
// test 4 > 2 raises the error before anything is copied.
void readPngBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->offset) png_error(png, "truncated");
    std::memcpy(out, source->data + source->offset, count);
    source->offset += count;
}

void pngWarning(png_structp png, png_const_charp) {
    // A damaged file is refused, not repaired.
    png_error(png, "warning");
}

bool decodePng(const std::uint8_t* data, std::size_t size, int& width, int& height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_bytep volatile row = nullptr;  // read again after a longjmp
    PngSource source{data, size, 0};
    // A later png_error lands here, so this branch has to cope with any stage: row is still null
    // before its malloc, which free accepts. Without info the jump buffer is not set and the same
    // cleanup runs at once.
    if (!info || setjmp(png_jmpbuf(png))) {
        std::free(row);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readPngBytes);
    png_read_info(png, info);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    // An interlaced PNG takes seven passes over the rows, any other takes one. This must come
    // before png_read_update_info, which settles the row size that the malloc below relies on.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row = static_cast<png_bytep>(std::malloc(png_get_rowbytes(png, info)));
    if (!row) png_error(png, "out of memory");
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) png_read_row(png, row, nullptr);
    }
    // Reads on to the end chunk, so damage behind the last pixel row still fails the decode.
    png_read_end(png, nullptr);
    std::free(row);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// base must stay the first member: jpegFail receives only a pointer to it and casts that back to
// the whole struct to reach jump.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

void jpegMessage(j_common_ptr, int) {
    // Warnings are counted by the library itself (num_warnings); nothing is printed.
}

bool decodeJpeg(const std::uint8_t* data, std::size_t size, int& width, int& height) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegFail;
    errors.base.emit_message = jpegMessage;
    // Set before jpeg_create_decompress, because that call can already report an error through
    // jpegFail.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // A small file cannot make the decoder claim gigabytes for its coefficient buffers.
    info.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    // The row lives in libjpeg's image pool, so jpeg_destroy_decompress releases it on the error
    // path too.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                    info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    const bool clean = errors.base.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

}  // namespace

std::string_view LogoImage::contentType() const { return format == Format::png ? "image/png" : "image/jpeg"; }

std::string_view LogoImage::fileExtension() const { return format == Format::png ? "png" : "jpg"; }

std::optional<LogoImage> LogoImage::recognise(const std::vector<std::uint8_t>& data) {
    if (data.empty() || data.size() > maxBytes) return std::nullopt;
    static constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr std::uint8_t jpegStart[3] = {0xFF, 0xD8, 0xFF};
    LogoImage image;
    // The size is tested first so that memcmp stays inside a short buffer. A 5-byte file fails
    // here but can still match the 3-byte JPEG start.
    if (data.size() >= sizeof pngSignature && std::memcmp(data.data(), pngSignature, sizeof pngSignature) == 0) {
        image.format = Format::png;
        if (!decodePng(data.data(), data.size(), image.width, image.height)) return std::nullopt;
    } else if (data.size() >= sizeof jpegStart && std::memcmp(data.data(), jpegStart, sizeof jpegStart) == 0) {
        image.format = Format::jpeg;
        if (!decodeJpeg(data.data(), data.size(), image.width, image.height)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (image.width <= 0 || image.height <= 0) return std::nullopt;
    return image;
}

}  // namespace kavrel
