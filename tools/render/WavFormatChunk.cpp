/*
 * Adds the zero extension size to a plain 16-byte non-PCM fmt chunk in place. It borrows two bytes
 * from a PAD chunk found before data among the first 160 bytes and rewrites only that prefix, so
 * the file's length and RIFF size never change.
 */
#include "WavFormatChunk.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace
{
constexpr std::size_t riffHeaderBytes = 12;
constexpr std::size_t chunkHeaderBytes = 8;
constexpr std::uint32_t extensionBytes = 2;
constexpr std::uint16_t pcmTag = 1;
constexpr std::uint32_t plainFormatBytes = 16;
constexpr std::size_t headerBytesRead = 160;

std::uint32_t read32(const std::uint8_t* bytes)
{
    return (std::uint32_t)bytes[0] | (std::uint32_t)bytes[1] << 8 | (std::uint32_t)bytes[2] << 16 |
           (std::uint32_t)bytes[3] << 24;
}

void write32(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = (std::uint8_t)(value >> (8 * i));
}

bool isChunk(const std::uint8_t* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}
} // namespace

bool WavFormatChunk::addExtensionSize(const std::string& path, std::string& error)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::array<std::uint8_t, headerBytesRead> header{};
    file.read((char*)header.data(), header.size());
    const auto headerBytes = (std::size_t)file.gcount();
    // When the file is shorter than 160 bytes, the read sets eof and fail; clearing them lets the
    // later seekp and write work.
    file.clear();
    if (headerBytes < riffHeaderBytes + chunkHeaderBytes + plainFormatBytes)
    {
        error = "cannot read back the header of '" + path + "'";
        return false;
    }
    // The fmt chunk is taken to start right after the 12-byte RIFF header.
    std::uint8_t* format = header.data() + riffHeaderBytes;
    const std::uint32_t formatSize = read32(format + 4);
    const std::uint16_t tag = (std::uint16_t)(format[8] | format[9] << 8);
    // Only the plain 16-byte chunk of a non-PCM format lacks the size; the 40-byte extensible
    // chunk already ends in its extension.
    if (!isChunk(header.data(), "RIFF") || !isChunk(format, "fmt ") || tag == pcmTag ||
        formatSize != plainFormatBytes)
        return true;

    // Chunks after fmt up to the PAD chunk move two bytes on; PAD shrinks by two.
    std::size_t position = riffHeaderBytes + chunkHeaderBytes + formatSize;
    // Each step skips a chunk's 8-byte header plus its stated size, and the walk stops at PAD, at
    // data, or where the read bytes end.
    while (position + chunkHeaderBytes <= headerBytes && !isChunk(&header[position], "PAD ") &&
           !isChunk(&header[position], "data"))
        position += chunkHeaderBytes + read32(&header[position + 4]);
    if (position + chunkHeaderBytes > headerBytes || !isChunk(&header[position], "PAD ") ||
        read32(&header[position + 4]) < extensionBytes)
        return true;

    const std::uint32_t padSize = read32(&header[position + 4]);
    const std::size_t extensionAt = riffHeaderBytes + chunkHeaderBytes + formatSize;
    // With a 12-byte fact chunk, extensionAt is 36 and PAD's header is at 48, so bytes 36..55 move
    // to 38..57 and bytes 36 and 37 take the zero size.
    std::memmove(&header[extensionAt + extensionBytes], &header[extensionAt],
                 position + chunkHeaderBytes - extensionAt);
    header[extensionAt] = 0;
    header[extensionAt + 1] = 0;
    write32(format + 4, formatSize + extensionBytes);
    // PAD's header now starts two bytes later, so its size field sits at position + 6.
    write32(&header[position + extensionBytes + 4], padSize - extensionBytes);

    file.seekp(0);
    // Only the bytes up to the end of the moved PAD header are rewritten, so PAD's body and the
    // audio stay in place.
    if (!file.write((const char*)header.data(),
                    (std::streamsize)(position + extensionBytes + chunkHeaderBytes)))
    {
        error = "cannot rewrite the header of '" + path + "'";
        return false;
    }
    return true;
}
