/*
 * Builds the fixed AppContext that start-up hands to the shell, and turns the embedded PNG icons
 * into window pictures. read_png checks the file's ends, decodes it with a GdkPixbuf loader, adds
 * an alpha channel and copies the rows out tightly packed; an icon that fails any step is left
 * out.
 */
#include "shell/app_context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>

namespace orvane {
namespace {

template <typename T>
struct GObjectUnref {
    void operator()(T* p) const { g_object_unref(p); }
};

// The loader accepts a PNG cut short, so the file's ends are checked first.
bool looks_whole_png(std::span<const unsigned char> png) {
    static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr unsigned char end[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    // The input needs at least 20 bytes: the eight-byte start is compared at the front and the
    // twelve-byte end at the back.
    return png.size() >= sizeof signature + sizeof end && std::equal(std::begin(signature), std::end(signature), png.begin()) &&
           std::equal(std::begin(end), std::end(end), png.end() - sizeof end);
}

std::optional<WindowIcon> read_png(std::span<const unsigned char> png) {
    if (!looks_whole_png(png)) return std::nullopt;
    std::unique_ptr<GdkPixbufLoader, GObjectUnref<GdkPixbufLoader>> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return std::nullopt;
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    // Close runs even after a failed write, so the loader is finished either way; a failure of
    // either one rejects the picture.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!written || !closed) return std::nullopt;
    // This pixbuf belongs to the loader and goes with it, so it is not wrapped.
    GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!loaded) return std::nullopt;
    // Makes a new pixbuf with an alpha channel, so that a readable picture has the 4 channels of 8
    // bits checked next.
    std::unique_ptr<GdkPixbuf, GObjectUnref<GdkPixbuf>> rgba(gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 || gdk_pixbuf_get_n_channels(rgba.get()) != 4)
        return std::nullopt;
    WindowIcon icon;
    icon.width = gdk_pixbuf_get_width(rgba.get());
    icon.height = gdk_pixbuf_get_height(rgba.get());
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    // Rows lie rowstride bytes apart, but only width * 4 bytes of each are copied, so any padding
    // is left out: a 16-pixel row copies 64 bytes.
    const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
    icon.rgba.reserve(row * static_cast<std::size_t>(icon.height));
    for (int y = 0; y < icon.height; ++y) {
        const guchar* start = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        icon.rgba.insert(icon.rgba.end(), start, start + row);
    }
    return icon;
}

}  // namespace

std::vector<WindowIcon> read_window_icons(std::span<const EmbeddedIcon> icons) {
    std::vector<WindowIcon> out;
    for (const auto& icon : icons)
        if (auto picture = read_png(icon.png)) out.push_back(std::move(*picture));
    return out;
}

AppContext build_app_context(const PageAssets& assets) {
    AppContext c;
    c.identity = AppIdentity{
        .product_name = "Orvane Launcher",
        .executable_name = "orvane-launcher",
        .package_name = "orvane-launcher",
        .version = *parse_semantic_version(APP_VERSION),
        .identifier = "com.orvane.launcher",
        .description = "Installs, updates and launches Orvane",
        .authors = "",
    };
    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Orvane";
    main.width = 1000;
    main.height = 620;
    main.min_width = 820;
    main.min_height = 520;
    main.center = true;
    // The one window; its label "main" is the one the bridge script's currentWindow reports.
    c.windows.push_back(std::move(main));
    c.content_security_policy = std::string(CONTENT_SECURITY_POLICY);
    c.permissions = permission_table();
    c.icons = read_window_icons(embedded_window_icons());
    c.assets = assets;
    return c;
}

}  // namespace orvane
