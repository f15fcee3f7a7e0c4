// An X server of the test's own: Xvfb on a display number it picks itself
// (-displayfd), stopped with the object. And what a test does on it as a
// user would: wait for a window by its title, press keys (XTest), take a
// screenshot, close a window as a window manager does (WM_DELETE_WINDOW).
// Every wait polls with a deadline, so a slow machine only makes it slower.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace printwell::testing {

// An RGB picture, 8 bits a channel.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }

    Picture Crop(int x, int y, int w, int h) const {
        Picture part{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
        for (int row = 0; row < h; ++row)
            std::copy_n(At(x, y + row), static_cast<std::size_t>(w) * 3,
                        &part.rgb[static_cast<std::size_t>(row) * w * 3]);
        return part;
    }

    bool SavePng(const std::string& path) const {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = At(x, y);
                auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
                *out = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
            }
        cairo_surface_mark_dirty(surface);
        const bool saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        return saved;
    }

    // A binary PPM (what pdftoppm writes), or an empty picture.
    static Picture ReadPpm(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int width = 0, height = 0, depth = 0;
        in >> magic >> width >> height >> depth;
        in.get();
        Picture picture{width, height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
        if (magic != "P6" || depth != 255 ||
            !in.read(reinterpret_cast<char*>(picture.rgb.data()),
                     static_cast<std::streamsize>(picture.rgb.size())))
            return {};
        return picture;
    }
};

class VirtualDisplay {
public:
    explicit VirtualDisplay(int width = 1280, int height = 1024) {
        server_ = std::make_unique<Process>(std::vector<std::string>{
            "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
            std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"});
        const std::string number = server_->ReadLine(std::chrono::seconds(30));
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) throw std::runtime_error("cannot connect to Xvfb at " + name_);
        // A window that goes while the test looks at it is no error: the
        // next look tells.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~VirtualDisplay() {
        if (display_) XCloseDisplay(display_);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Name() const { return name_; }

    // The title of a window (its _NET_WM_NAME, else WM_NAME), "" if none.
    std::string Title(Window window) {
        Atom utf8 = XInternAtom(display_, "UTF8_STRING", False),
             net = XInternAtom(display_, "_NET_WM_NAME", False);
        std::string title = Property(window, net, utf8);
        if (title.empty()) title = Property(window, XA_WM_NAME, XA_STRING);
        return title;
    }

    // The mapped top-level windows whose title holds `part`.
    std::vector<Window> Windows(const std::string& part) {
        std::vector<Window> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XSync(display_, False);
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && Title(children[i]).find(part) != std::string::npos)
                found.push_back(children[i]);
        }
        if (children) XFree(children);
        return found;
    }

    // Waits for a window whose title holds `part`; 0 when none comes in time.
    // `pump` runs between looks (a test whose own thread runs the window).
    Window WaitForWindow(const std::string& part, std::chrono::seconds patience = std::chrono::seconds(30),
                         const std::function<void()>& pump = {}) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto windows = Windows(part); !windows.empty()) return windows.front();
            Pause(pump);
        }
        return 0;
    }

    // Waits until no window's title holds `part`.
    bool WaitUntilGone(const std::string& part, std::chrono::seconds patience = std::chrono::seconds(30),
                       const std::function<void()>& pump = {}) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Windows(part).empty()) return true;
            Pause(pump);
        }
        return false;
    }

    // Presses keys in `window`: each key a keysym name, chords joined by
    // "+" ("Next", "Control_L+p", "Escape").
    void Press(Window window, const std::vector<std::string>& keys) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        for (const std::string& chord : keys) {
            std::vector<KeyCode> codes;
            std::stringstream parts(chord);
            for (std::string key; std::getline(parts, key, '+');) {
                const KeySym symbol = XStringToKeysym(key.c_str());
                if (symbol == NoSymbol) throw std::runtime_error("no key " + key);
                codes.push_back(XKeysymToKeycode(display_, symbol));
            }
            for (KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
            for (auto it = codes.rbegin(); it != codes.rend(); ++it)
                XTestFakeKeyEvent(display_, *it, False, CurrentTime);
        }
        XSync(display_, False);
    }

    // Types text made of letters, digits and "/._-" (a file path).
    void Type(Window window, const std::string& text) {
        std::vector<std::string> keys;
        for (char c : text) {
            switch (c) {
                case '/':
                    keys.push_back("slash");
                    break;
                case '.':
                    keys.push_back("period");
                    break;
                case '_':
                    keys.push_back("Shift_L+underscore");
                    break;
                case '-':
                    keys.push_back("minus");
                    break;
                default:
                    keys.push_back(std::isupper(static_cast<unsigned char>(c))
                                       ? "Shift_L+" + std::string(1, c)
                                       : std::string(1, c));
            }
        }
        Press(window, keys);
    }

    // Clicks at a point of the window (button 1 by default).
    void Click(Window window, int x, int y, unsigned button = 1) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, 0, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
    }

    // What the window shows, as the screen has it (the part on the screen).
    Picture Screenshot(Window window) {
        XWindowAttributes attributes{}, screen{};
        XGetWindowAttributes(display_, window, &attributes);
        XGetWindowAttributes(display_, DefaultRootWindow(display_), &screen);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        attributes.width = std::max(0, std::min(attributes.width, screen.width - x));
        attributes.height = std::max(0, std::min(attributes.height, screen.height - y));
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(attributes.width),
                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        Picture picture{
            attributes.width, attributes.height,
            std::vector<std::uint8_t>(static_cast<std::size_t>(attributes.width) * attributes.height * 3)};
        if (!image) return picture;
        for (int row = 0; row < attributes.height; ++row)
            for (int column = 0; column < attributes.width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                std::uint8_t* out =
                    &picture.rgb[(static_cast<std::size_t>(row) * attributes.width + column) * 3];
                out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
                out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
                out[2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
            }
        XDestroyImage(image);
        return picture;
    }

    // Asks the window to close, as a window manager's close button does.
    void Close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

private:
    static void Pause(const std::function<void()>& pump) {
        if (pump) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (std::chrono::steady_clock::now() < until) pump();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string Property(Window window, Atom name, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string value;
        if (XGetWindowProperty(display_, window, name, 0, 1024, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (actual == type && format == 8) value.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return value;
    }

    std::unique_ptr<Process> server_;
    std::string name_;
    Display* display_ = nullptr;
};

}  // namespace printwell::testing
