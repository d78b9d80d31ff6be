/*
 * Local headers and data grow in one string while the directory records grow in a second, which is
 * appended behind them and followed by the end record. Numbers are written low byte first, and
 * sizes, checksum and offset come from the real data unless the entry overrides them. An override
 * changes just the number written, so an archive can contradict its own bytes.
 */
#pragma once
// Builds zip archives in memory for tests that need bytes no ordinary writer would make.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulo::test {

// Window bits of -15 ask zlib for a bare deflate stream, without zlib header or checksum, which is
// the form zip entries hold. The buffer is sized with deflateBound so that one Z_FINISH call can
// complete.
inline std::string RawDeflate(std::string_view data, int level = 9) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct TTestEntry {
    TTestEntry(std::string name, std::string content, uint16_t method = 8)
        : Name(std::move(name)), Content(std::move(content)), Method(method) {}
    std::string Name;
    std::string Content;          // uncompressed
    uint16_t Method = 8;          // 8 deflates Content, anything else stores it as is
    // Written to both headers as given; setting DescriptorCrc changes no bit here.
    uint16_t Flags = 0;
    uint16_t VersionNeeded = 20;
    std::optional<uint32_t> CompressedSize, UncompressedSize, Offset;  // override the directory
    std::string Extra;            // central-directory extra field
    std::optional<std::string> Raw;  // the entry's data bytes, instead of Content compressed
    std::optional<uint32_t> Crc;     // in both headers, instead of Content's
    std::optional<uint32_t> DescriptorCrc;  // writes a data descriptor (with its signature) after the data
};

inline void Put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first, so 0x04034B50 becomes the bytes 50 4B 03 04.
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
inline void Put64(std::string& s, uint64_t v) {
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
}

inline std::string BuildZip(const std::vector<TTestEntry>& entries, std::string_view comment = {}) {
    std::string out, dir;
    for (const auto& e : entries) {
        // Raw wins over Method, while checksum and uncompressed size still come from Content, so
        // an entry can claim one content and carry another.
        const std::string data = e.Raw ? *e.Raw : e.Method == 8 ? RawDeflate(e.Content) : e.Content;
        const uint32_t crc = e.Crc.value_or(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.Content.data()), static_cast<uInt>(e.Content.size()))));
        // Taken before the header is appended: a first entry named "a" that stores "hi" takes 30 +
        // 1 + 2 = 33 bytes, so the second gets offset 33.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        Put32(out, 0x04034B50);
        Put16(out, e.VersionNeeded);
        Put16(out, e.Flags);
        Put16(out, e.Method);
        Put32(out, 0x50A1'6B2E);  // time and date
        Put32(out, crc);
        Put32(out, static_cast<uint32_t>(data.size()));
        Put32(out, static_cast<uint32_t>(e.Content.size()));
        Put16(out, static_cast<uint32_t>(e.Name.size()));
        Put16(out, 0);
        out += e.Name;
        out += data;
        if (e.DescriptorCrc) {
            Put32(out, 0x08074B50);
            Put32(out, *e.DescriptorCrc);
            Put32(out, static_cast<uint32_t>(data.size()));
            Put32(out, static_cast<uint32_t>(e.Content.size()));
        }

        Put32(dir, 0x02014B50);
        Put16(dir, 20);
        Put16(dir, e.VersionNeeded);
        Put16(dir, e.Flags);
        Put16(dir, e.Method);
        Put32(dir, 0x50A1'6B2E);
        Put32(dir, crc);
        Put32(dir, e.CompressedSize.value_or(static_cast<uint32_t>(data.size())));
        Put32(dir, e.UncompressedSize.value_or(static_cast<uint32_t>(e.Content.size())));
        Put16(dir, static_cast<uint32_t>(e.Name.size()));
        Put16(dir, static_cast<uint32_t>(e.Extra.size()));
        Put16(dir, 0);
        Put16(dir, 0);
        Put16(dir, 0);
        Put32(dir, 0);
        Put32(dir, e.Offset.value_or(offset));
        dir += e.Name;
        dir += e.Extra;
    }
    // Read before the directory is appended, since the end record must point at its first byte.
    const uint32_t dirOffset = static_cast<uint32_t>(out.size());
    out += dir;
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(dir.size()));
    Put32(out, dirOffset);
    Put16(out, static_cast<uint32_t>(comment.size()));
    out += comment;
    return out;
}

} // namespace tabulo::test
