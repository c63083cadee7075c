// gzip around a font: read through, written back compressed with the header's name and
// time kept, several members, and the refusals: truncated, corrupt, trailing bytes, and a
// bomb stopped at the limit.
#include <gtest/gtest.h>

#include <zlib.h>

#include "font_fixture.h"
#include "formats/font.h"

namespace {

bool checker(int i, int x, int y) {
    return (i + x + y) % 2 == 0;
}

const std::vector<uint8_t> psf = make_psf2(3, 8, 4, checker, {{'A'}, {'B'}, {'C'}});

TEST(Gzip, ReadThroughAndWrittenBackWithItsHeader) {
    std::vector<uint8_t> gz = gzip_of(psf, "font.psf", 1234567890);
    Font font;
    ASSERT_EQ(font_read(gz.data(), gz.size(), font), "");
    EXPECT_TRUE(font.gzip);
    EXPECT_EQ(font.kind, FontKind::psf2);
    EXPECT_EQ(font.bytes, psf);
    ASSERT_EQ(font.glyphs.size(), 3u);
    EXPECT_EQ(font_lookup(font, 'B'), 1);
    EXPECT_EQ(font_write(font), gz) << "nothing edited: the same compressed bytes";

    font_glyph(font, 1).pixels[1] = 0; /* was ink: glyph 1 row 0 is 01010101 */
    font.glyphs[1].edited = true;
    std::vector<uint8_t> out = font_write(font);
    ASSERT_GE(out.size(), 10u + 9);
    EXPECT_EQ(out[0], 0x1f);
    EXPECT_EQ(out[1], 0x8b);
    EXPECT_EQ(out[3] & 0x08, 0x08) << "FNAME";
    EXPECT_EQ(out[4] | out[5] << 8 | out[6] << 16 | uint32_t(out[7]) << 24, 1234567890u);
    EXPECT_EQ(out[9], 3) << "the system byte kept";
    EXPECT_EQ(std::string((const char *)&out[10]), "font.psf");
    std::vector<uint8_t> expect = psf;
    expect[32 + 4] = 0x15; /* glyph 1's first row, 0x55, without its second bit */
    ASSERT_EQ(psf[32 + 4], 0x55);
    EXPECT_EQ(gunzip(out), expect);
}

// A member whose header has a comment, extra field and its own CRC: all of it comes back.
TEST(Gzip, HeaderCommentExtraAndCrcKept) {
    std::vector<uint8_t> gz = gzip_of(psf);
    // rebuild the header by hand: flags FHCRC | FEXTRA | FCOMMENT, then the fields
    std::vector<uint8_t> head(gz.begin(), gz.begin() + 10);
    head[3] = 0x02 | 0x04 | 0x10;
    for (int c : {4, 0, 97, 98, 99, 100}) head.push_back(uint8_t(c)); /* XLEN 4, "abcd" */
    for (char c : std::string("made here")) head.push_back(uint8_t(c));
    head.push_back(0);
    uLong crc = crc32(0, head.data(), uInt(head.size()));
    head.push_back(uint8_t(crc)), head.push_back(uint8_t(crc >> 8));
    head.insert(head.end(), gz.begin() + 10, gz.end());
    Font font;
    ASSERT_EQ(font_read(head.data(), head.size(), font), "");
    font_glyph(font, 2).edited = true; /* the same pixels: written again */
    std::vector<uint8_t> out = font_write(font);
    ASSERT_GT(out.size(), 30u);
    EXPECT_EQ(out[3], 0x02 | 0x04 | 0x10);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 10, out.begin() + 26),
              std::vector<uint8_t>(head.begin() + 10, head.begin() + 26))
        << "the extra field and the comment";
    uLong out_crc = crc32(0, out.data(), 26);
    EXPECT_EQ(out[26] | out[27] << 8, int(out_crc & 0xffff));
    EXPECT_EQ(gunzip(out), psf);
}

TEST(Gzip, MembersFollowingOneAnotherAreOneFont) {
    size_t half = psf.size() / 2;
    std::vector<uint8_t> gz = gzip_of({psf.begin(), psf.begin() + long(half)});
    std::vector<uint8_t> second = gzip_of({psf.begin() + long(half), psf.end()});
    gz.insert(gz.end(), second.begin(), second.end());
    Font font;
    ASSERT_EQ(font_read(gz.data(), gz.size(), font), "");
    EXPECT_EQ(font.bytes, psf);
    font_glyph(font, 0).edited = true; /* the same pixels: one member comes back */
    EXPECT_EQ(gunzip(font_write(font)), psf);
}

TEST(Gzip, Refusals) {
    std::vector<uint8_t> gz = gzip_of(psf);
    Font font;
    std::vector<uint8_t> cut(gz.begin(), gz.end() - 3);
    EXPECT_EQ(font_read(cut.data(), cut.size(), font),
              "gzip: truncated at offset " + std::to_string(cut.size()));
    std::vector<uint8_t> bad = gz;
    bad[bad.size() - 8] ^= 1; /* the trailer's CRC */
    EXPECT_EQ(font_read(bad.data(), bad.size(), font), "gzip: corrupt data at offset " +
                                                           std::to_string(bad.size() - 4) +
                                                           " (incorrect data check)");
    bad = gz;
    bad[bad.size() - 2] ^= 1; /* the trailer's length */
    EXPECT_EQ(font_read(bad.data(), bad.size(), font), "gzip: corrupt data at offset " +
                                                           std::to_string(bad.size()) +
                                                           " (incorrect length check)");
    bad = gz;
    bad[3] = 0xe0; /* reserved flag bits */
    EXPECT_EQ(font_read(bad.data(), bad.size(), font),
              "gzip: corrupt data at offset 4 (unknown header flags set)");
    std::vector<uint8_t> trailing = gz;
    trailing.push_back('x');
    EXPECT_EQ(font_read(trailing.data(), trailing.size(), font),
              "gzip: bytes after the compressed data at offset " + std::to_string(gz.size()));
    EXPECT_TRUE(font.glyphs.empty());
    std::vector<uint8_t> text = gzip_of(bytes_of("just words\n"));
    EXPECT_EQ(font_read(text.data(), text.size(), font), "not a font: neither PSF, BDF nor .hex");
}

TEST(Gzip, BombStopsAtTheLimit) {
    std::vector<uint8_t> big = psf;
    big.resize(font_max_bytes + 1, 0); /* a table of zeros: fine but for its size */
    std::vector<uint8_t> gz = gzip_of(big);
    ASSERT_LT(gz.size(), size_t(1) << 20);
    Font font;
    EXPECT_EQ(font_read(gz.data(), gz.size(), font), "gzip: more than 64 MiB decompressed");
    EXPECT_TRUE(font.bytes.empty());
    big.resize(font_max_bytes);
    gz = gzip_of(big);
    EXPECT_EQ(font_read(gz.data(), gz.size(), font), "") << "64 MiB exactly is read";
}

TEST(Gzip, DetectLooksThrough) {
    std::vector<uint8_t> gz = gzip_of(bytes_of("STARTFONT 2.1\n"));
    FontKind kind = FontKind::psf1;
    EXPECT_TRUE(font_detect(gz.data(), gz.size(), kind));
    EXPECT_EQ(kind, FontKind::bdf);
    gz = gzip_of(psf);
    EXPECT_TRUE(font_detect(gz.data(), gz.size(), kind));
    EXPECT_EQ(kind, FontKind::psf2);
    gz = gzip_of(bytes_of("plain text"));
    EXPECT_FALSE(font_detect(gz.data(), gz.size(), kind));
}

} // namespace
