/*
 * Writes a bitmap as a GIF with one image. WriteGif takes the pixels as B, G, R, A bytes,
 * QuantizeMedianCut reduces them to a palette and one index per pixel, and the GIF library encodes
 * those, handing its output to WriteToBytes, which appends it to the result. Pixels with alpha
 * below 128 stay out of the palette and share the index just past it, so the default of 255
 * colours leaves 255 as the highest index a byte must hold.
 */
#include "rtl/graphics/ImagingGIF.h"

#include "rtl/graphics/GifLibrary.h"

#include <algorithm>
#include <unordered_map>

namespace vx {

namespace {

struct TColourCount {
    uint32_t Rgb;
    uint32_t Count;
};

// Axes 0, 1 and 2 are red, green and blue: axis 1 of 0x123456 is 0x34.
int Component(uint32_t rgb, int axis)
{
    return int((rgb >> (16 - 8 * axis)) & 0xFF);
}

// A run of colours of the sorted list: those of one palette entry.
struct TBox {
    size_t Begin;
    size_t End;
    // Axis and Range are what Measure found for the current Begin and End; they go stale when
    // either moves.
    int Axis = 0;
    int Range = 0;
};

void Measure(const std::vector<TColourCount>& colours, TBox& box)
{
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = box.Begin; i < box.End; ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], Component(colours[i].Rgb, a));
            hi[a] = std::max(hi[a], Component(colours[i].Rgb, a));
        }
    box.Axis = 0;
    box.Range = -1;
    // Equal ranges keep the earlier axis. Starting from -1 lets a box of a single colour end with
    // range 0.
    for (int a = 0; a < 3; ++a)
        if (hi[a] - lo[a] > box.Range) {
            box.Range = hi[a] - lo[a];
            box.Axis = a;
        }
}

// UserData is the vector passed to EGifOpen. Returning the full length tells the library that
// everything was written.
int WriteToBytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<TImagingBytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

[[noreturn]] void GifNotWritten(const TGifRoutines& api, int error)
{
    const char* text = api.GifErrorString(error);
    throw EInvalidGraphicOperation(std::string("GIF image not written: ") + (text != nullptr ? text : "unknown error"));
}

} // namespace

TQuantized QuantizeMedianCut(const uint8_t* bgra, size_t pixels, int maxColours)
{
    TQuantized result;
    std::unordered_map<uint32_t, uint32_t> histogram;
    bool transparent = false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = bgra + i * 4;
        // Skipped before counting, so the hidden colours of transparent pixels neither take
        // palette entries nor shift the means.
        if (p[3] < 128) {
            transparent = true;
            continue;
        }
        ++histogram[(uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]];
    }
    std::vector<TColourCount> colours;
    colours.reserve(histogram.size());
    for (const auto& [rgb, count] : histogram)
        colours.push_back({rgb, count});
    // The hash map's order is unspecified; sorting makes the palette depend on the picture alone.
    std::sort(colours.begin(), colours.end(),
              [](const TColourCount& a, const TColourCount& b) { return a.Rgb < b.Rgb; });

    // Boxes split at the weighted median of their widest axis, the box of the widest range first, until there are
    // enough or none can be split.
    std::vector<TBox> boxes;
    if (!colours.empty()) {
        boxes.push_back({0, colours.size()});
        Measure(colours, boxes[0]);
    }
    while (int(boxes.size()) < maxColours) {
        size_t widest = boxes.size();
        // A box of one colour cannot be split. While widest equals boxes.size() nothing has been
        // found, and equal ranges keep the earlier box.
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].End - boxes[i].Begin > 1 && (widest == boxes.size() || boxes[i].Range > boxes[widest].Range))
                widest = i;
        if (widest == boxes.size())
            break;
        TBox& box = boxes[widest];
        const int axis = box.Axis;
        std::sort(colours.begin() + long(box.Begin), colours.begin() + long(box.End),
                  [axis](const TColourCount& a, const TColourCount& b) {
                      const int ca = Component(a.Rgb, axis), cb = Component(b.Rgb, axis);
                      return ca != cb ? ca < cb : a.Rgb < b.Rgb;
                  });
        uint64_t total = 0;
        for (size_t i = box.Begin; i < box.End; ++i)
            total += colours[i].Count;
        uint64_t running = 0;
        size_t cut = box.Begin + 1;
        // Stopping one short of End leaves the upper box at least one colour. Counts 1, 1, 6 total
        // 8 and do not reach half within the first two, so cut falls before the third.
        for (size_t i = box.Begin; i < box.End - 1; ++i) {
            running += colours[i].Count;
            cut = i + 1;
            if (running * 2 >= total)
                break;
        }
        TBox upper{cut, box.End};
        box.End = cut;
        Measure(colours, box);
        Measure(colours, upper);
        // Growing the vector may move its elements and leave the reference box dangling, so box is
        // shortened and measured before this.
        boxes.push_back(upper);
    }

    // Each opaque colour lies in exactly one box, so the lookups in the last loop always find an
    // entry.
    std::unordered_map<uint32_t, uint8_t> indexOf;
    indexOf.reserve(colours.size());
    for (const TBox& box : boxes) {
        uint64_t sum[3] = {0, 0, 0}, total = 0;
        for (size_t i = box.Begin; i < box.End; ++i) {
            for (int a = 0; a < 3; ++a)
                sum[a] += uint64_t(Component(colours[i].Rgb, a)) * colours[i].Count;
            total += colours[i].Count;
            indexOf[colours[i].Rgb] = static_cast<uint8_t>(result.Palette.size());
        }
        // The mean is weighted by pixel count and rounded: three pixels of 10 and one of 20 give
        // (50 + 2) / 4 = 13. A box is never empty, so total is not zero.
        auto mean = [&](int a) { return static_cast<uint8_t>((sum[a] + total / 2) / total); };
        result.Palette.push_back(TBGRA{mean(2), mean(1), mean(0), 255});
    }
    if (transparent)
        result.TransparentIndex = int(result.Palette.size());
    result.Indexes.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = bgra + i * 4;
        result.Indexes[i] = p[3] < 128 ? static_cast<uint8_t>(result.TransparentIndex)
                                       : indexOf[(uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]];
    }
    return result;
}

TImagingBytes WriteGif(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty GIF image");
    if (bitmap.Width() > 65535 || bitmap.Height() > 65535)
        throw EInvalidGraphicOperation("A GIF image is at most 65535 pixels wide and high");
    const TImagingBytes pixels = BitmapBGRA(bitmap);
    const size_t w = size_t(bitmap.Width()), h = size_t(bitmap.Height());
    const TQuantized q = QuantizeMedianCut(pixels.data(), w * h);
    const int used = int(q.Palette.size()) + (q.TransparentIndex >= 0 ? 1 : 0);
    // GIF colour maps hold a power of two entries: 5 used indexes give mapSize 8 and depth 3.
    // Entries past the palette, the transparent one included, stay black.
    int mapSize = 2, depth = 1;
    while (mapSize < used) {
        mapSize *= 2;
        ++depth;
    }
    std::vector<GifColorType> colours(size_t(mapSize), GifColorType{0, 0, 0});
    for (size_t i = 0; i < q.Palette.size(); ++i)
        colours[i] = GifColorType{q.Palette[i].R, q.Palette[i].G, q.Palette[i].B};

    const TGifRoutines& api = GifRoutines();
    TImagingBytes out;
    int error = 0;
    GifFileType* gif = api.EGifOpen(&out, WriteToBytes, &error);
    if (gif == nullptr)
        GifNotWritten(api, error);
    ColorMapObject* map = api.GifMakeMapObject(mapSize, colours.data());
    bool ok = map != nullptr;
    // The transparency extension belongs to GIF89a, and the version has to be set before the
    // screen descriptor, with which the file header is written.
    api.EGifSetGifVersion(gif, true);
    ok = ok && api.EGifPutScreenDesc(gif, int(w), int(h), depth, 0, map) != GIF_ERROR;
    // The control block applies to the image that follows, so it goes out before the image
    // descriptor.
    if (ok && q.TransparentIndex >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = q.TransparentIndex;
        GifByteType extension[4];
        api.EGifGCBToExtension(&control, extension);
        ok = api.EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR;
    }
    ok = ok && api.EGifPutImageDesc(gif, 0, 0, int(w), int(h), false, nullptr) != GIF_ERROR;
    for (size_t y = 0; ok && y < h; ++y)
        ok = api.EGifPutLine(gif, const_cast<GifPixelType*>(&q.Indexes[y * w]), int(w)) != GIF_ERROR;
    // Read now because closing frees gif. The file is closed and the map freed before anything is
    // raised, and a write error is reported ahead of a closing error.
    const int failure = gif->Error;
    int closeError = 0;
    const bool closed = api.EGifCloseFile(gif, &closeError) != GIF_ERROR;
    api.GifFreeMapObject(map);
    if (!ok)
        GifNotWritten(api, failure);
    if (!closed)
        GifNotWritten(api, closeError);
    return out;
}

} // namespace vx
