// Pictures made once: coded once per process whatever the number of threads,
// kept in the engine's cache folder under the hash of the file's contents
// and read back from there by a later load of the same contents, a damaged
// cache file made again, no file at all without a cache folder; and the
// cache folder itself (where it is, how many files it keeps).
#include "printwell/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "printwell/engine_cache.h"
#include "support.h"
#include "support/scoped_environment.h"

namespace printwell {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::ScopedEnvironment;

// A PNG of two colours, a band of `top` over white.
std::string WritePicture(const std::string& path, std::uint32_t top) {
    std::unique_ptr<GdkPixbuf, void (*)(gpointer)> picture(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 12, 6), &g_object_unref);
    gdk_pixbuf_fill(picture.get(), 0xFFFFFFFFu);
    std::unique_ptr<GdkPixbuf, void (*)(gpointer)> band(gdk_pixbuf_new_subpixbuf(picture.get(), 0, 0, 12, 2),
                                                        &g_object_unref);
    gdk_pixbuf_fill(band.get(), top << 8 | 0xFFu);
    EXPECT_TRUE(gdk_pixbuf_save(picture.get(), path.c_str(), "png", nullptr, nullptr));
    return path;
}

// The surface's pixel at (x, y), 0xAARRGGBB.
std::uint32_t Pixel(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface))[x];
}

const unsigned char* AttachedFile(cairo_surface_t* surface) {
    const unsigned char* data = nullptr;
    unsigned long length = 0;
    cairo_surface_get_mime_data(surface, CAIRO_MIME_TYPE_JP2, &data, &length);
    return length > 0 ? data : nullptr;
}

// A picture as a renderer draws it, for a box far larger than the
// pictures here, through a surface of its own.
std::shared_ptr<cairo_surface_t> Load(const std::string& path) {
    const auto picture = LoadPicture(path, {1000, 1000});
    if (!picture) return nullptr;
    return {PictureSurface(picture).release(), &cairo_surface_destroy};
}

std::vector<fs::path> CacheFiles(const std::string& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

class PictureTest : public ::testing::Test {
protected:
    testing::TempFolder folder_;
    const std::string cache_ = folder_.file("cache");
    const std::string pictures_ = cache_ + "/pictures";
    ScopedEnvironment environment_{{{"PRINTWELL_CACHE_DIR", cache_}}};
};

TEST_F(PictureTest, APictureIsCodedOncePerProcessAndKeptUnderItsContents) {
    const std::string red = WritePicture(folder_.file("red.png"), 0xC8102Eu);
    const auto first = Load(red);
    ASSERT_TRUE(first);
    EXPECT_EQ(Pixel(first.get(), 0, 0), 0xFFC8102Eu);
    EXPECT_EQ(Pixel(first.get(), 0, 5), 0xFFFFFFFFu);
    ASSERT_TRUE(AttachedFile(first.get()));
    ASSERT_EQ(CacheFiles(pictures_).size(), 1u);

    // Another thread has a surface of its own over the same coded file.
    std::shared_ptr<cairo_surface_t> other;
    std::thread([&] { other = Load(red); }).join();
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), first.get());
    EXPECT_EQ(AttachedFile(other.get()), AttachedFile(first.get()));

    // The same contents under another name: the same cache file, no new one.
    fs::copy_file(red, folder_.file("copy.png"));
    ASSERT_TRUE(Load(folder_.file("copy.png")));
    EXPECT_EQ(CacheFiles(pictures_).size(), 1u);
    // Other contents: a file of their own.
    ASSERT_TRUE(Load(WritePicture(folder_.file("green.png"), 0x1F4E3Du)));
    EXPECT_EQ(CacheFiles(pictures_).size(), 2u);
}

TEST_F(PictureTest, ALaterLoadOfTheSameContentsReadsTheCacheFile) {
    const std::string red = WritePicture(folder_.file("red.png"), 0xC8102Eu);
    ASSERT_TRUE(Load(red));
    const fs::path redFile = CacheFiles(pictures_).at(0);
    const auto redSize = fs::file_size(redFile);
    ASSERT_TRUE(Load(WritePicture(folder_.file("green.png"), 0x1F4E3Du)));
    fs::path greenFile;
    for (const auto& file : CacheFiles(pictures_))
        if (file != redFile) greenFile = file;
    ASSERT_FALSE(greenFile.empty());

    // The red picture's cache file now holds the green one's coding: a load
    // that is new to this process (another path, the red contents) shows
    // green, so it took the file instead of decoding the picture.
    fs::copy_file(greenFile, redFile, fs::copy_options::overwrite_existing);
    fs::copy_file(red, folder_.file("red-again.png"));
    const auto fromCache = Load(folder_.file("red-again.png"));
    ASSERT_TRUE(fromCache);
    EXPECT_EQ(Pixel(fromCache.get(), 0, 0), 0xFF1F4E3Du);

    // A damaged cache file is not used: the picture is decoded and the file
    // made whole again.
    fs::resize_file(redFile, fs::file_size(redFile) - 7);
    fs::copy_file(red, folder_.file("red-third.png"));
    const auto decoded = Load(folder_.file("red-third.png"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(Pixel(decoded.get(), 0, 0), 0xFFC8102Eu);
    EXPECT_EQ(fs::file_size(redFile), redSize);
}

TEST_F(PictureTest, WithoutACacheFolderPicturesAreCodedAndNoFileIsWritten) {
    ScopedEnvironment noCache({{"PRINTWELL_CACHE_DIR", ""}, {"HOME", folder_.file("home")}});
    const auto picture = Load(WritePicture(folder_.file("red.png"), 0xC8102Eu));
    ASSERT_TRUE(picture);
    EXPECT_EQ(Pixel(picture.get(), 0, 0), 0xFFC8102Eu);
    EXPECT_TRUE(AttachedFile(picture.get()));
    EXPECT_FALSE(fs::exists(cache_));
    EXPECT_FALSE(fs::exists(folder_.file("home")));
    EXPECT_FALSE(EngineCacheFolder("pictures"));
    // What is not a picture is none, cached or not.
    EXPECT_FALSE(Load(testing::WriteFile(folder_.file("notes.png"), "not a picture")));
    EXPECT_FALSE(Load(folder_.file("absent.png")));
}

TEST_F(PictureTest, ASurfaceKeepsThePixelsItShowsAndNothingElseDoes) {
    auto picture = std::make_shared<CodedPicture>();
    picture->width = 2;
    picture->height = 1;
    picture->argb = {0xFFC8102Eu, 0xFF1F4E3Du};
    picture->jp2 = {1, 2, 3};
    const std::weak_ptr<const CodedPicture> watch = picture;
    CairoSurfacePtr surface = PictureSurface(picture);
    CairoSurfacePtr second = PictureSurface(picture);
    picture.reset();
    // The surfaces draw from the picture's own memory, which they hold.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(Pixel(surface.get(), 1, 0), 0xFF1F4E3Du);
    EXPECT_EQ(AttachedFile(surface.get()), watch.lock()->jp2.data());
    EXPECT_EQ(AttachedFile(second.get()), watch.lock()->jp2.data());
    surface.reset();
    EXPECT_FALSE(watch.expired());
    second.reset();
    EXPECT_TRUE(watch.expired());

    // What a thread kept of a picture it showed (the process's coded
    // picture) is plain memory: the thread's end destroys no cairo object.
    const std::string red = WritePicture(folder_.file("red.png"), 0xC8102Eu);
    std::weak_ptr<const CodedPicture> shown;
    std::thread([&] {
        const auto coded = LoadPicture(red, {100, 100});
        ASSERT_TRUE(coded);
        shown = coded;
        CairoSurfacePtr drawn = PictureSurface(coded);
        EXPECT_EQ(Pixel(drawn.get(), 0, 0), 0xFFC8102Eu);
    }).join();
    ASSERT_FALSE(shown.expired());
    EXPECT_EQ(LoadPicture(red, {100, 100}), shown.lock());
}

TEST_F(PictureTest, TheCacheFolderFollowsTheEnvironment) {
    const std::string home = folder_.str(), xdg = folder_.file("xdg");
    const struct {
        std::optional<std::string> chosen, xdgCache;
        std::optional<std::string> expected;
    } cases[] = {{folder_.file("chosen"), xdg, folder_.file("chosen") + "/fonts"},
                 {std::nullopt, xdg, xdg + "/printwell/fonts"},
                 {std::nullopt, std::string("relative/cache"), home + "/.cache/printwell/fonts"},
                 {std::nullopt, std::nullopt, home + "/.cache/printwell/fonts"},
                 {std::string(), xdg, std::nullopt}};
    for (const auto& c : cases) {
        ScopedEnvironment scope(
            {{"PRINTWELL_CACHE_DIR", c.chosen}, {"XDG_CACHE_HOME", c.xdgCache}, {"HOME", home}});
        const std::optional<std::string> folder = EngineCacheFolder("fonts");
        EXPECT_EQ(folder, c.expected);
        if (folder) {
            EXPECT_TRUE(fs::is_directory(*folder));
            EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
}

TEST_F(PictureTest, TheCacheKeepsItsNewestFilesAndNamesContentsByTheirHash) {
    const std::string folder = EngineCacheFolder("test").value();
    for (int i = 0; i < 5; ++i) {
        WriteCacheFile(folder, "file-" + std::to_string(i), std::string(10, char('a' + i)), 3);
        // Files a second apart in age, older than the next one written,
        // whatever the granularity of the file system's clock.
        if (fs::exists(folder + "/file-" + std::to_string(i)))
            fs::last_write_time(folder + "/file-" + std::to_string(i),
                                fs::file_time_type::clock::now() - std::chrono::seconds(10 - i));
    }
    std::vector<std::string> names;
    for (const auto& file : CacheFiles(folder)) names.push_back(file.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file-2", "file-3", "file-4"}));
    EXPECT_EQ(ReadCacheFile(folder, "file-4"), std::string(10, 'e'));
    EXPECT_FALSE(ReadCacheFile(folder, "file-0"));

    EXPECT_EQ(ContentKey("a", "contents"), ContentKey("a", "contents"));
    EXPECT_NE(ContentKey("a", "contents"), ContentKey("b", "contents"));
    EXPECT_NE(ContentKey("a", "contents"), ContentKey("a", "contents."));
    EXPECT_EQ(ContentKey("a", "contents").size(), 32u);
}

}  // namespace
}  // namespace printwell
