// Reading picture files that may be anything: a FIFO, a device, a folder or
// a file too large to read are refused at once; a picture whose header
// gives more than 40 million pixels is refused from its header, in every
// format that tells its size there; and a picture is decoded no larger
// than its box needs, whichever way its orientation tag turns it.
#include "printwell/picture_file.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "printwell/pictures/picture_decoding.h"
#include "support.h"

namespace printwell {
namespace {

using ::testing::HasSubstr;

using Pixbuf = std::unique_ptr<GdkPixbuf, void (*)(gpointer)>;

Pixbuf Filled(int width, int height, std::uint32_t rgba) {
    Pixbuf picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height), &g_object_unref);
    gdk_pixbuf_fill(picture.get(), rgba);
    return picture;
}

// The picture as a file of `type` ("png", "jpeg", "bmp").
std::string Saved(GdkPixbuf* picture, const char* type) {
    gchar* bytes = nullptr;
    gsize length = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(picture, &bytes, &length, type, nullptr, nullptr));
    std::string file(bytes, length);
    g_free(bytes);
    return file;
}

void PutBigEndian(std::string& file, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + i] = char(value >> (8 * (bytes - 1 - i)));
}

void PutLittleEndian(std::string& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = char(value >> (8 * i));
}

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A small file of `type` whose header says it is `width` x `height`: what
// follows the header holds far fewer pixels, so only a reader that goes by
// the header can tell the size.
std::string ClaimingSize(const std::string& type, int width, int height) {
    if (type == "pnm")
        return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + "abc";
    std::string file = Saved(Filled(8, 4, 0x336699FFu).get(), type.c_str());
    if (type == "png") {  // IHDR's width and height, then its checksum
        PutBigEndian(file, 16, width, 4);
        PutBigEndian(file, 20, height, 4);
        PutBigEndian(file, 29, Crc32(std::string_view(file).substr(12, 17)), 4);
    } else if (type == "bmp") {
        PutLittleEndian(file, 18, width);
        PutLittleEndian(file, 22, height);
    } else if (type == "jpeg") {  // the frame header: height, then width
        const std::size_t frame = file.find("\xFF\xC0");
        EXPECT_NE(frame, std::string::npos);
        PutBigEndian(file, frame + 5, height, 2);
        PutBigEndian(file, frame + 7, width, 2);
    }
    return file;
}

// A JPEG with an Exif orientation tag of 6: shown turned a quarter clockwise.
std::string TurnedJpeg(int width, int height) {
    const std::string plain = Saved(Filled(width, height, 0xC8102EFFu).get(), "jpeg");
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0,    0,    'I', 'I',
                                  0x2A, 0,    8,    0,    0,   0,   1,   0,   0x12, 0x01, 3,   0,
                                  1,    0,    0,    0,    6,   0,   0,   0,   0,    0,    0,   0};
    return plain.substr(0, 2) + std::string(reinterpret_cast<const char*>(exif), sizeof exif) +
           plain.substr(2);
}

class PictureFileTest : public ::testing::Test {
protected:
    testing::TempFolder folder_;
};

TEST_F(PictureFileTest, OnlyARegularFileOfAtMostItsLimitIsReadAndNothingWaits) {
    const std::string fifo = folder_.file("logo.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = folder_.file("huge.png");
    {
        // Sparse: one byte over the limit, without writing it.
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kLargestPictureFile + 1), 0);
        ::close(fd);
    }
    const struct {
        std::string path, problem;
    } cases[] = {
        {fifo, "it is not a regular file (a device, FIFO or socket)"},
        {"/dev/zero", "it is not a regular file (a device, FIFO or socket)"},
        {folder_.str(), "it is a folder"},
        {huge, "it holds 134217729 bytes, more than the 128 MiB a picture file may hold"},
        {folder_.file("absent.png"), ""},
        {folder_.file("absent/logo.png"), ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        const PictureBytes file = ReadPictureBytes(c.path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(file.problem, c.problem);
        EXPECT_FALSE(file.stamp);
        EXPECT_TRUE(file.contents.empty());
    }

    const std::string picture =
        testing::WriteFile(folder_.file("logo.png"), Saved(Filled(3, 2, 0).get(), "png"));
    const PictureBytes file = ReadPictureBytes(picture);
    EXPECT_EQ(file.problem, "");
    ASSERT_TRUE(file.stamp);
    EXPECT_EQ(file.stamp->size, static_cast<std::int64_t>(file.contents.size()));
    EXPECT_EQ(file.contents, testing::ReadFile(picture));
}

TEST_F(PictureFileTest, APictureOfTooManyPixelsIsRefusedFromItsHeader) {
    // Each file is a few hundred bytes: a decoder would find its pixels
    // missing, so the problem shows that the header decided.
    for (const std::string type : {"png", "jpeg", "bmp", "pnm"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(DecodePicture(ClaimingSize(type, 20000, 20000), {}).problem,
                  "it is 20000 x 20000 pixels, more than the 40 million pixels a picture may have");
        EXPECT_THAT(DecodePicture(ClaimingSize(type, 8001, 5000), {1000, 1000}).problem,
                    HasSubstr("8001 x 5000 pixels, more than the 40 million"));
    }
    // At the limit the picture is taken (gdk-pixbuf gives the rows that are
    // missing as they were allocated), at its box's size.
    const DecodedPicture atTheLimit = DecodePicture(ClaimingSize("png", 8000, 5000), {800, 500});
    ASSERT_TRUE(atTheLimit.pixbuf) << atTheLimit.problem;
    EXPECT_EQ(gdk_pixbuf_get_width(atTheLimit.pixbuf.get()), 800);
    EXPECT_EQ(gdk_pixbuf_get_height(atTheLimit.pixbuf.get()), 500);

    const DecodedPicture words = DecodePicture("not a picture", {});
    EXPECT_FALSE(words.pixbuf);
    EXPECT_THAT(words.problem, HasSubstr("it is not a picture that can be read ("));
    EXPECT_THAT(DecodePicture("", {}).problem, HasSubstr("it is not a picture that can be read"));
}

TEST_F(PictureFileTest, APictureIsDecodedNoLargerThanItsBoxNeeds) {
    const std::string wide = Saved(Filled(400, 200, 0x1F4E3DFFu).get(), "png");
    // A JPEG stored 40 x 20 that is shown 20 x 40.
    const std::string turned = TurnedJpeg(40, 20);
    const struct {
        const std::string* file;
        PixelSize most;
        int width, height;
    } cases[] = {
        {&wide, {0, 0}, 400, 200},       {&wide, {1000, 1000}, 400, 200}, {&wide, {400, 200}, 400, 200},
        {&wide, {100, 100}, 100, 50},    {&wide, {100, 1000}, 100, 50},   {&wide, {1000, 50}, 100, 50},
        {&wide, {1, 1}, 1, 1},           {&turned, {10, 10}, 5, 10},      {&turned, {20, 40}, 20, 40},
        {&turned, {1000, 1000}, 20, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.most.width) + " x " + std::to_string(c.most.height));
        const DecodedPicture decoded = DecodePicture(*c.file, c.most);
        ASSERT_TRUE(decoded.pixbuf) << decoded.problem;
        EXPECT_EQ(gdk_pixbuf_get_width(decoded.pixbuf.get()), c.width);
        EXPECT_EQ(gdk_pixbuf_get_height(decoded.pixbuf.get()), c.height);
        EXPECT_EQ(decoded.problem, "");
    }
}

}  // namespace
}  // namespace printwell
