/*
 * Draws on-screen control skins: named components made of picture pieces are stretched or tiled
 * over a rectangle as textured quads, and a layout owning them is loaded from and saved to
 * streams. RenderToArea takes the picture size from the owning layout's material, and
 * TessellateArea works out the nine places and emits the vertices. The caller's TGUIDrawResult
 * carries those places from a refreshing draw to later ones. Loading reads a stream whole into
 * plain records before the layout is touched, then ends in NotifyChange, which reaches the
 * registered controls. Gui objects also keep a second visibility flag, which a parent passes down
 * to its gui children.
 */
#include "engine/objects/GLGui.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/BitmapBlocks.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/PersistentClasses.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtilsFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

// All four edges belong to the rectangle, so a point on the border between two adjoining
// rectangles is in both. With X1 above X2, or Y1 above Y2, no point is inside.
bool IsInRect(const TGUIRect& R, float X, float Y)
{
    return R.X1 <= X && X <= R.X2 && R.Y1 <= Y && Y <= R.Y2;
}

// The extension is compared with its dot and without regard to case, so "skin.guix" counts as
// well.
bool IsGuiLayoutFile(const std::string& fileName)
{
    return SameText(ExtractFileExt(fileName), ".GUIx");
}

bool IsGuiLayoutItemsFile(const std::string& fileName)
{
    return SameText(ExtractFileExt(fileName), ".layout");
}

// ---- TGLGuiElement ----

TGLGuiElement::TGLGuiElement(TCollection* collection)
    : TCollectionItem(collection), topLeft_(std::make_unique<TGLCoordinates2>(this, TVector{0, 0, 0, 0}, csPoint2D)),
      bottomRight_(std::make_unique<TGLCoordinates2>(this, TVector{0, 0, 0, 0}, csPoint2D)),
      scale_(std::make_unique<TGLCoordinates2>(this, TVector{1, 1, 0, 0}, csVector))
{}

TGLGuiElement::~TGLGuiElement() = default;

void TGLGuiElement::Publish(TPublisher& p)
{
    using E = TGLGuiElement;
    p.Property("TopLeft", &E::TopLeft, &E::SetTopLeft);
    p.Property("BottomRight", &E::BottomRight, &E::SetBottomRight);
    p.Property("Scale", &E::Scale, &E::SetScale);
    p.Property("Align", &E::Align, &E::SetAlign).NoDefault();
    p.Property("Name", &E::Name, &E::SetName);
}

// The three coordinate objects are copied by value into the element's own ones, which stay in
// place. A source of another class is left to the base class.
void TGLGuiElement::Assign(TPersistent* source)
{
    if (auto* element = dynamic_cast<TGLGuiElement*>(source)) {
        topLeft_->Assign(element->topLeft_.get());
        bottomRight_->Assign(element->bottomRight_.get());
        scale_->Assign(element->scale_.get());
        align_ = element->align_;
        name_ = element->name_;
        return;
    }
    TCollectionItem::Assign(source);
}

// Adds copies to the items already here instead of replacing them: a list of 2 assigned a list of
// 3 holds 5.
void TGLGuiElementList::Assign(TPersistent* source)
{
    if (auto* list = dynamic_cast<TGLGuiElementList*>(source)) {
        // A list assigned to itself would grow while it is read.
        const int count = list->Count();
        for (int i = 0; i < count; ++i)
            AddNew()->Assign(list->Items(i));
        return;
    }
    TOwnedCollection::Assign(source);
}

// ---- TGLGuiComponent ----

TGLGuiComponent::TGLGuiComponent(TCollection* collection)
    : TCollectionItem(collection), elements_(std::make_unique<TGLGuiElementList>(this))
{}

TGLGuiComponent::~TGLGuiComponent() = default;

void TGLGuiComponent::Publish(TPublisher& p)
{
    using C = TGLGuiComponent;
    p.Property("Elements", &C::Elements, &C::SetElements);
    p.Property("Name", &C::Name, &C::SetName);
}

// The elements go through the list's Assign, so they join those the component already has, while
// the name is replaced.
void TGLGuiComponent::Assign(TPersistent* source)
{
    if (auto* component = dynamic_cast<TGLGuiComponent*>(source)) {
        elements_->Assign(component->elements_.get());
        name_ = component->name_;
        return;
    }
    TCollectionItem::Assign(source);
}

// The cast is unchecked: a component has to be created in a TGLGuiComponentList. RenderToArea uses
// the result without a null test, so the component must still be in its list when drawn.
TGLGuiComponentList* TGLGuiComponent::GetOwnerList() const
{
    return static_cast<TGLGuiComponentList*>(Collection());
}

namespace {

struct TPiece {
    float X1, Y1, X2, Y2; // in picture pixels
};

// The quad order every piece is drawn in: top-left, bottom-left, bottom-right, top-right.
void EmitQuad(float x1, float y1, float x2, float y2, const TPiece& p, float tw, float th,
              const std::function<void(const TGUIVertex&)>& emit)
{
    // Pixels become fractions of the picture, and Y is negated in texture point and vertex alike
    // because Y grows downwards in both the picture and the area. On a 128 × 64 picture, pixel
    // (32, 16) gives S = 0.25 and T = −0.25.
    emit({p.X1 / tw, -p.Y1 / th, x1, -y1});
    emit({p.X1 / tw, -p.Y2 / th, x1, -y2});
    emit({p.X2 / tw, -p.Y2 / th, x2, -y2});
    emit({p.X2 / tw, -p.Y1 / th, x2, -y1});
}

// A count that counting down by one would never bring to 0 (infinite, not a number, or beyond float steps): the
// piece is stretched once instead.
bool UncountableTiles(float count)
{
    // At 33554432 a float's neighbours are too far apart to hold the number one below: the
    // subtraction rounds back to 33554432, and the tile loop would make no progress.
    return !std::isfinite(count) || count - 1 == count;
}

float Frac(float v)
{
    return v - std::trunc(v);
}

// Fills R with XTiles × YTiles copies of the piece, column by column. With R from 0 to 100 and
// XTiles = 2.5, dx is 40: the tiles span 0–40, 40–80 and 80–100, the last showing the left half of
// the piece. A count of 0 or below emits nothing, as its loop is not entered.
void DrawGuiElement(const TGUIRect& R, const TPiece& piece, float tw, float th,
                    const std::function<void(const TGUIVertex&)>& emit)
{
    // One whole tile each way is the plain stretched quad. Counts that cannot be counted down take
    // the same way out, which also keeps them from the divisions below.
    if ((R.XTiles == 1 && R.YTiles == 1) || UncountableTiles(R.XTiles) || UncountableTiles(R.YTiles)) {
        EmitQuad(R.X1, R.Y1, R.X2, R.Y2, piece, tw, th, emit);
        return;
    }
    const float dx = (R.X2 - R.X1) / R.XTiles;
    const float dy = (R.Y2 - R.Y1) / R.YTiles;
    float x = R.X1;
    for (float xLeft = R.XTiles; xLeft > 0; xLeft -= 1) {
        float xEnd = x + dx;
        TPiece tile = piece;
        if (xLeft < 1) {
            // The last, partial tile ends on the rectangle's own edge, so rounding in the summed
            // positions cannot leave a gap there. The piece is cut by the same fraction and thus
            // keeps its proportions instead of being squeezed.
            xEnd = R.X2;
            tile.X2 = piece.X1 + Frac(R.XTiles) * (piece.X2 - piece.X1);
        }
        float y = R.Y1;
        for (float yLeft = R.YTiles; yLeft > 0; yLeft -= 1) {
            float yEnd = y + dy;
            // The partial tile at the foot of the previous column may have shortened the piece, so
            // each row starts from the full height again.
            tile.Y2 = piece.Y2;
            if (yLeft < 1) {
                yEnd = R.Y2;
                tile.Y2 = piece.Y1 + Frac(R.YTiles) * (piece.Y2 - piece.Y1);
            }
            EmitQuad(x, y, xEnd, yEnd, tile, tw, th, emit);
            y = yEnd;
        }
        x = xEnd;
    }
}

// Cuts one picture rectangle into nine pieces, with the element's Scale X and Y as the border's
// thickness in picture pixels. From 0 to 64 with a scale of 8 the cuts fall at 0, 8, 56 and 64.
// The places and their tile counts are taken from Res as they stand.
void DrawGuiBorder(const TGLGuiElement* element, const TGUIDrawResult& Res, float tw, float th,
                   const std::function<void(const TGUIVertex&)>& emit)
{
    const float x1 = element->TopLeft()->X(), y1 = element->TopLeft()->Y();
    const float x2 = element->BottomRight()->X(), y2 = element->BottomRight()->Y();
    const float sx = element->Scale()->X(), sy = element->Scale()->Y();
    const float xs[4] = {x1, x1 + sx, x2 - sx, x2};
    const float ys[4] = {y1, y1 + sy, y2 - sy, y2};
    // The nine pieces in the order of the nine places.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            DrawGuiElement(Res[static_cast<size_t>(row * 3 + col)], {xs[col], ys[row], xs[col + 1], ys[row + 1]}, tw,
                           th, emit);
}

} // namespace

// With Refresh, the places are worked out from the area in a fixed order: corners, sides between
// the corners, the sides' own thickness, then the centre from the sides. Each step reads the one
// before. Without Refresh, the places and tile counts left in Res by an earlier call are drawn
// again, and the area and Scale have no effect.
void TGLGuiComponent::TessellateArea(float X1, float Y1, float X2, float Y2, TGUIDrawResult& Res, bool Refresh,
                                     float Scale, float texWidth, float texHeight,
                                     const std::function<void(const TGUIVertex&)>& emit)
{
    const int count = elements_->Count();
    auto rect = [&Res](TGUIAlignments a) -> TGUIRect& { return Res[static_cast<size_t>(a)]; };
    auto set = [](TGUIRect& r, float x1, float y1, float x2, float y2) {
        r.X1 = x1;
        r.Y1 = y1;
        r.X2 = x2;
        r.Y2 = y2;
    };
    // Corners start as empty rectangles at the area's corners. If no element fills them, the sides
    // derived from them run the full length of the area.
    if (Refresh) {
        set(rect(GLAlTopLeft), X1, Y1, X1, Y1);
        set(rect(GLAlTopRight), X2, Y1, X2, Y1);
        set(rect(GLAlBottomLeft), X1, Y2, X1, Y2);
        set(rect(GLAlBottomRight), X2, Y2, X2, Y2);
        // Size on screen of a piece: 16 pixels wide with an element scale of 2 and a Scale of 1.5
        // gives 48. The absolute value keeps the size positive when the element's corners are
        // swapped.
        auto sizeOf = [Scale](const TGLGuiElement* e, float& w, float& h) {
            w = std::fabs((e->BottomRight()->X() - e->TopLeft()->X()) * e->Scale()->X() * Scale);
            h = std::fabs((e->BottomRight()->Y() - e->TopLeft()->Y()) * e->Scale()->Y() * Scale);
        };
        // Corners and borders only; sides have to wait until every corner is known. Where two
        // elements claim the same corner, the later one in the list wins.
        for (int i = 0; i < count; ++i) {
            const TGLGuiElement* e = elements_->Items(i);
            float w, h;
            sizeOf(e, w, h);
            switch (e->Align()) {
            case GLAlBorder: {
                // The thickness on screen is the thickness in the picture times Scale times the
                // element's Scale Z: 8 × 1.5 × 2 = 24. A new element has Z = 0, which gives a
                // border of no thickness.
                const float bx = e->Scale()->X() * Scale * e->Scale()->Z();
                const float by = e->Scale()->Y() * Scale * e->Scale()->Z();
                set(rect(GLAlTopLeft), X1, Y1, X1 + bx, Y1 + by);
                set(rect(GLAlTop), X1 + bx, Y1, X2 - bx, Y1 + by);
                set(rect(GLAlTopRight), X2 - bx, Y1, X2, Y1 + by);
                set(rect(GLAlLeft), X1, Y1 + by, X1 + bx, Y2 - by);
                set(rect(GLAlCenter), X1 + bx, Y1 + by, X2 - bx, Y2 - by);
                set(rect(GLAlRight), X2 - bx, Y1 + by, X2, Y2 - by);
                set(rect(GLAlBottomLeft), X1, Y2 - by, X1 + bx, Y2);
                set(rect(GLAlBottom), X1 + bx, Y2 - by, X2 - bx, Y2);
                set(rect(GLAlBottomRight), X2 - bx, Y2 - by, X2, Y2);
                break;
            }
            case GLAlTopLeft:
                set(rect(GLAlTopLeft), X1, Y1, X1 + w, Y1 + h);
                break;
            case GLAlTopRight:
                set(rect(GLAlTopRight), X2 - w, Y1, X2, Y1 + h);
                break;
            case GLAlBottomLeft:
                set(rect(GLAlBottomLeft), X1, Y2 - h, X1 + w, Y2);
                break;
            case GLAlBottomRight:
                set(rect(GLAlBottomRight), X2 - w, Y2 - h, X2, Y2);
                break;
            default:
                break;
            }
        }
        // Copies, as the sides are written from them next. For a border this yields the same sides
        // as were set above; for single corners it is what stretches the sides between them.
        const TGUIRect tl = rect(GLAlTopLeft), tr = rect(GLAlTopRight);
        const TGUIRect bl = rect(GLAlBottomLeft), br = rect(GLAlBottomRight);
        set(rect(GLAlTop), tl.X2, tr.Y1, tr.X1, tl.Y2);
        set(rect(GLAlBottom), bl.X2, bl.Y1, br.X1, br.Y2);
        set(rect(GLAlLeft), tl.X1, tl.Y2, bl.X2, bl.Y1);
        set(rect(GLAlRight), tr.X1, tr.Y2, br.X2, br.Y1);
        // A side element sets only its thickness, measured from the area's outer edge; its length
        // stays what the corners left. With an area 200 wide, corners 16 wide and a top piece 10
        // high, the top runs from 16 to 184 and from 0 to 10. This must come before the centre is
        // set, which takes its bounds from the sides.
        for (int i = 0; i < count; ++i) {
            const TGLGuiElement* e = elements_->Items(i);
            float w, h;
            sizeOf(e, w, h);
            switch (e->Align()) {
            case GLAlTop:
                rect(GLAlTop).Y1 = Y1;
                rect(GLAlTop).Y2 = Y1 + h;
                break;
            case GLAlBottom:
                rect(GLAlBottom).Y1 = Y2 - h;
                rect(GLAlBottom).Y2 = Y2;
                break;
            case GLAlLeft:
                rect(GLAlLeft).X1 = X1;
                rect(GLAlLeft).X2 = X1 + w;
                break;
            case GLAlRight:
                rect(GLAlRight).X1 = X2 - w;
                rect(GLAlRight).X2 = X2;
                break;
            default:
                break;
            }
        }
        set(rect(GLAlCenter), rect(GLAlLeft).X2, rect(GLAlTop).Y2, rect(GLAlRight).X1, rect(GLAlBottom).Y1);
    }

    // Elements are drawn in list order, so a later one lies over an earlier one. A place that no
    // element claims is not drawn.
    for (int i = 0; i < count; ++i) {
        const TGLGuiElement* e = elements_->Items(i);
        // A border draws all nine places itself and computes no tile counts, unlike the single
        // pieces below.
        if (e->Align() == GLAlBorder) {
            DrawGuiBorder(e, Res, texWidth, texHeight, emit);
            continue;
        }
        TGUIRect& r = rect(e->Align());
        if (Refresh) {
            // Tiles are the place's length over the scaled piece: 100 wide with a 16 pixel piece
            // at scale 2 gives 3.125. An empty piece divides by zero, and the resulting infinity
            // or NaN makes DrawGuiElement stretch it once. The counts are stored in Res for later
            // draws without Refresh.
            r.XTiles = (r.X2 - r.X1) / (e->BottomRight()->X() - e->TopLeft()->X()) / e->Scale()->X();
            r.YTiles = (r.Y2 - r.Y1) / (e->BottomRight()->Y() - e->TopLeft()->Y()) / e->Scale()->Y();
        }
        DrawGuiElement(r, {e->TopLeft()->X(), e->TopLeft()->Y(), e->BottomRight()->X(), e->BottomRight()->Y()},
                       texWidth, texHeight, emit);
    }
}

// Emits the quads straight to OpenGL in immediate mode. It applies no material, so the skin's
// texture has to be current when it is called.
void TGLGuiComponent::RenderToArea(float X1, float Y1, float X2, float Y2, TGUIDrawResult& Res, bool Refresh,
                                   float Scale)
{
    float tw = 0, th = 0;
    if (auto* layout = dynamic_cast<TGLGuiLayout*>(GetOwnerList()->GetOwner())) {
        TGLTexture* texture = layout->SkinMaterial()->Texture();
        tw = static_cast<float>(texture->TexWidth());
        th = static_cast<float>(texture->TexHeight());
        // A texture that reports no size yet is measured by its image instead, as the piece
        // coordinates are divided by these sizes.
        if (tw == 0)
            tw = static_cast<float>(texture->Image()->Width());
        if (th == 0)
            th = static_cast<float>(texture->Image()->Height());
    }
    glBegin(GL_QUADS);
    try {
        TessellateArea(X1, Y1, X2, Y2, Res, Refresh, Scale, tw, th, [](const TGUIVertex& v) {
            glTexCoord2f(v.S, v.T);
            glVertex2f(v.X, v.Y);
        });
    } catch (...) {
        // Without this glEnd an exception would leave OpenGL inside glBegin, where most later
        // calls are errors.
        glEnd();
        throw;
    }
    glEnd();
}

// The match is exact, case included, and the first of several components with the same name is
// returned. An empty name finds nothing, even if there are components without a name.
TGLGuiComponent* TGLGuiComponentList::FindItem(const std::string& name) const
{
    if (name.empty())
        return nullptr;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name() == name)
            return Items(i);
    return nullptr;
}

// ---- TGLGuiLayout ----

TGLGuiLayout::TGLGuiLayout(TComponent* AOwner)
    : TGLUpdateAbleComponent(AOwner), guiComponents_(std::make_unique<TGLGuiComponentList>(this)),
      material_(std::make_unique<TGLMaterial>(this))
{}

TGLGuiLayout::~TGLGuiLayout()
{
    // Removal notifications still to come must find nothing to tell.
    controls_.clear();
    guiComponents_->Clear();
}

void TGLGuiLayout::Publish(TPublisher& p)
{
    using L = TGLGuiLayout;
    p.Property("BitmapFont", &L::BitmapFont, &L::SetBitmapFont);
    p.Property("Material", &L::Material, &L::SetMaterial);
    p.Property("GuiComponents", &L::GuiComponents, &L::SetGuiComponents);
    p.Property("FileName", &L::FileName, &L::SetFileName);
}

// The font is not owned. FreeNotification makes its destruction reach Notification, which clears
// the pointer; the former font is released from that first.
void TGLGuiLayout::SetBitmapFont(TGLCustomBitmapFont* value)
{
    if (value == bitmapFont_)
        return;
    if (bitmapFont_)
        bitmapFont_->RemoveFreeNotification(this);
    bitmapFont_ = value;
    if (bitmapFont_)
        bitmapFont_->FreeNotification(this);
}

// The layout's own material object stays and takes over the values.
void TGLGuiLayout::SetMaterial(TGLMaterial* value)
{
    material_->Assign(value);
}

void TGLGuiLayout::SetGuiComponents(TGLGuiComponentList* value)
{
    guiComponents_->Assign(value);
}

namespace {

constexpr int32_t cLayoutFileMagic = 555551;
constexpr int32_t cLayoutFileVersion = 2;
// The header's fields lie at fixed offsets: length and signature from 0, magic at 72, version at
// 76 and three filler integers at 184, 188 and 192, the last of which ends at 196.
constexpr int cLayoutHeaderSize = 196;
constexpr char cLayoutSignature[] = "Velmarax GuiLayout";
constexpr int32_t cItemsVersion = 1;
// The least an element and a component take in the items stream: an empty name, nine floats and an empty
// alignment list; an empty name and an element count.
constexpr int64_t cMinElementBytes = 2 + 9 * 11 + 2;
constexpr int64_t cMinComponentBytes = 2 + 2;

} // namespace

namespace detail {

struct TItemsElement {
    std::string name;
    // X, Y and Z of TopLeft, then of BottomRight, then of Scale. W is not part of the stream.
    float coords[9];
    TGUIAlignments align = GLAlTopLeft;
};
struct TItemsComponent {
    std::string name;
    std::vector<TItemsElement> elements;
};

// The items of a stream; empty and not valid when the stream's version is not ours.
struct TGuiItems {
    // Tells a readable stream with no components from one of another version.
    bool valid = false;
    std::vector<TItemsComponent> components;
};

// A layout file as read: the items and the picture, applied only once all of it has been read.
struct TGuiLayoutFile {
    // Set as the last step of reading, so it stays false when the magic does not match.
    bool isLayout = false;
    TGuiItems items;
    TBitmap picture;
};

} // namespace detail

namespace {

using detail::TGuiItems;
using detail::TGuiLayoutFile;
using detail::TItemsComponent;
using detail::TItemsElement;

// A position beyond the end counts as nothing left, not as a negative number.
int64_t StreamBytesLeft(TStream* stream)
{
    return std::max<int64_t>(0, stream->Size() - stream->Position());
}

// Checks a count against the bytes that could hold it before memory is reserved for it. An element
// takes at least 103 bytes, so with 400 bytes left at most 3 are accepted; a larger or negative
// count throws.
int32_t ReadCount(TBinaryReader& reader, TStream* stream, int64_t minBytesEach)
{
    const int32_t count = reader.ReadInteger();
    if (count < 0 || count > StreamBytesLeft(stream) / minBytesEach)
        throw EReadError("Invalid item count " + IntToStr(count));
    return count;
}

// Reads what SaveItemsToStream writes, in the same order. Another version returns empty content
// with valid still false, whereas an invalid count or alignment throws. No layout is touched here,
// so a failure halfway costs nothing.
TGuiItems ReadItems(TStream* stream)
{
    TGuiItems content;
    TBinaryReader reader(stream);
    if (reader.ReadInteger() != cItemsVersion)
        return content;
    const int32_t componentCount = ReadCount(reader, stream, cMinComponentBytes);
    content.components.reserve(static_cast<size_t>(componentCount));
    for (int32_t c = 0; c < componentCount; ++c) {
        TItemsComponent& component = content.components.emplace_back();
        component.name = reader.ReadString();
        const int32_t elementCount = ReadCount(reader, stream, cMinElementBytes);
        component.elements.reserve(static_cast<size_t>(elementCount));
        for (int32_t e = 0; e < elementCount; ++e) {
            TItemsElement& element = component.elements.emplace_back();
            element.name = reader.ReadString();
            for (float& v : element.coords)
                v = static_cast<float>(reader.ReadFloat());
            // Alignments come as a list of which the last entry holds; an empty list leaves the
            // default, GLAlTopLeft.
            const int32_t alignCount = ReadCount(reader, stream, 2);
            for (int32_t a = 0; a < alignCount; ++a) {
                const int32_t align = reader.ReadInteger();
                // The alignment later serves as an index into the draw result, so a number outside
                // the enumeration is refused before the cast.
                if (align < GLAlTopLeft || align > GLAlBorder)
                    throw EReadError("Invalid property value");
                element.align = static_cast<TGUIAlignments>(align);
            }
        }
    }
    content.valid = true;
    return content;
}

// Reads header, items and picture into content without applying them. A stream with another magic
// is no error: it returns early with isLayout still false.
void ReadLayoutFile(TStream* stream, TGuiLayoutFile& content)
{
    uint8_t header[cLayoutHeaderSize];
    stream->ReadBuffer(header, cLayoutHeaderSize);
    int32_t magic, version;
    // Copied byte by byte because the header buffer need not be aligned for an int32_t.
    std::memcpy(&magic, header + 72, 4);
    std::memcpy(&version, header + 76, 4);
    if (magic != cLayoutFileMagic)
        return;
    content.items = ReadItems(stream);
    // Version 1 carries its picture as a BMP; every other version number is read as a bitmap
    // block, the form SaveToStream writes.
    if (version == 1) {
        LoadBitmapFromBmpStream(content.picture, *stream);
    } else {
        TBitmap32 block;
        LoadBitmap32FromStream(&block, stream, true);
        AssignBitmap32ToBitmap(block, content.picture);
    }
    content.isLayout = true;
}

// Throws EInvalidCast when the texture holds another kind of image, so callers get a usable
// picture or do not go on.
TGLPictureImage* PictureImageOf(TGLMaterial* material)
{
    auto* image = dynamic_cast<TGLPictureImage*>(material->Texture()->Image());
    if (image == nullptr)
        throw EInvalidCast();
    return image;
}

} // namespace

// The library's material of the given name when it is found, otherwise the layout's own. As the
// result can belong to a library, loading writes to material_ and not to this.
TGLMaterial* TGLGuiLayout::SkinMaterial() const
{
    TGLMaterialLibrary* library = material_->MaterialLibrary();
    if (library == nullptr)
        return material_.get();
    TGLLibMaterial* found = skinLookUp_.Find(library, material_->LibMaterialName());
    return found != nullptr ? found->Material() : material_.get();
}

// Adds the components to those present. It leaves the closing NotifyChange to its callers, and
// EndUpdate runs on both ways out so that the list is not left in its updating state.
void TGLGuiLayout::AppendItems(const detail::TGuiItems& items)
{
    const auto& components = items.components;
    guiComponents_->BeginUpdate();
    try {
        for (const TItemsComponent& source : components) {
            TGLGuiComponent* component = guiComponents_->Add();
            component->SetName(source.name);
            for (const TItemsElement& from : source.elements) {
                TGLGuiElement* element = component->Elements()->AddNew();
                element->SetName(from.name);
                // A new element has no one to tell of each value; the layout tells its controls once it is whole.
                TGLCoordinates2* coords[3] = {element->TopLeft(), element->BottomRight(), element->Scale()};
                // Each triple goes to one coordinate object, numbers 3 to 5 to BottomRight for
                // example, and W keeps the value the element already had.
                for (int i = 0; i < 3; ++i)
                    coords[i]->SetDirectVector(
                        TVector{from.coords[i * 3], from.coords[i * 3 + 1], from.coords[i * 3 + 2], coords[i]->W()});
                element->SetAlign(from.align);
            }
        }
    } catch (...) {
        guiComponents_->EndUpdate();
        throw;
    }
    guiComponents_->EndUpdate();
}

// The order and types written here must match ReadItems; a change to either needs the other
// changed, and a new cItemsVersion.
void TGLGuiLayout::SaveItemsToStream(TStream* stream)
{
    TBinaryWriter writer(stream);
    writer.WriteInteger(cItemsVersion);
    writer.WriteInteger(guiComponents_->Count());
    for (int c = 0; c < guiComponents_->Count(); ++c) {
        const TGLGuiComponent* component = guiComponents_->Items(c);
        writer.WriteString(component->Name());
        writer.WriteInteger(component->Elements()->Count());
        for (int e = 0; e < component->Elements()->Count(); ++e) {
            const TGLGuiElement* element = component->Elements()->Items(e);
            writer.WriteString(element->Name());
            for (const TGLCoordinates2* coords : {element->TopLeft(), element->BottomRight(), element->Scale()}) {
                writer.WriteFloat(coords->X());
                writer.WriteFloat(coords->Y());
                writer.WriteFloat(coords->Z());
            }
            // The alignment is written as a list of one entry.
            writer.WriteInteger(1);
            writer.WriteInteger(static_cast<int32_t>(element->Align()));
        }
    }
}

// The components read join those already in the layout. Items of another version change nothing
// and notify no one, and a read error throws before the first component is added.
void TGLGuiLayout::LoadItemsFromStream(TStream* stream)
{
    const TGuiItems items = ReadItems(stream);
    if (!items.valid)
        return;
    AppendItems(items);
    NotifyChange(this);
}

void TGLGuiLayout::SaveToStream(TStream* stream)
{
    if (stream == nullptr)
        return;
    // The picture is fetched before anything is written, so an image of the wrong kind throws with
    // the stream untouched. It comes from SkinMaterial, so a library's picture is saved when one
    // is in use.
    TBitmap32 picture;
    picture.Assign(PictureImageOf(SkinMaterial())->Picture());
    // Zeroed, so that the gaps between the fields are written as zeros and not as leftover stack
    // contents.
    uint8_t header[cLayoutHeaderSize] = {};
    // The terminating zero is left out: byte 0 holds the length, 18, and the characters follow in
    // bytes 1 to 18. Loading goes by the magic and does not look at the signature.
    const auto signatureLength = static_cast<uint8_t>(sizeof(cLayoutSignature) - 1);
    header[0] = signatureLength;
    std::memcpy(header + 1, cLayoutSignature, signatureLength);
    const int32_t magic = cLayoutFileMagic, version = cLayoutFileVersion, unused = -9999;
    std::memcpy(header + 72, &magic, 4);
    std::memcpy(header + 76, &version, 4);
    for (int offset : {184, 188, 192})
        std::memcpy(header + offset, &unused, 4);
    stream->WriteBuffer(header, cLayoutHeaderSize);
    SaveItemsToStream(stream);
    SaveBitmap32ToStream(&picture, stream, true);
}

// Puts a fully read file into the layout, replacing the components with clearFirst and adding to
// them without it. Content that is not a layout changes nothing, but the controls are notified all
// the same.
void TGLGuiLayout::ApplyLayoutFile(const detail::TGuiLayoutFile& file, bool clearFirst)
{
    const auto* content = &file;
    if (content->isLayout) {
        // Fetched first: if the material's image is of the wrong kind, this throws while the
        // components are still intact.
        TGLPictureImage* image = PictureImageOf(material_.get());
        if (clearFirst) {
            for (int i = guiComponents_->Count(); i-- > 0;)
                guiComponents_->Delete(i);
        }
        if (content->items.valid)
            AppendItems(content->items);
        // The library link is cut so that SkinMaterial gives the layout's own material, which is
        // where the loaded picture goes.
        material_->SetMaterialLibrary(nullptr);
        material_->SetLibMaterialName("");
        image->Picture()->Assign(const_cast<TBitmap*>(&content->picture));
        material_->Texture()->SetDisabled(false);
    }
    NotifyChange(this);
}

// Components in the stream are added to the present ones, unlike a load through SetFileName. The
// picture is replaced either way.
void TGLGuiLayout::LoadFromStream(TStream* stream)
{
    if (stream == nullptr)
        return;
    TGuiLayoutFile content;
    ReadLayoutFile(stream, content);
    ApplyLayoutFile(content, false);
}

// The layout is built in memory first, so a failure while producing it happens before the file is
// opened for writing.
void TGLGuiLayout::SaveToFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    TMemoryStream memory;
    SaveToStream(&memory);
    SaveFileStream(fileName, [&](TStream& stream) { stream.WriteBuffer(memory.Memory(), memory.Size()); });
}

namespace {

void ReadWholeFile(const std::string& fileName, TMemoryStream& memory)
{
    std::unique_ptr<TStream> file(CreateFileStream(fileName));
    // A count of 0 copies the whole source. Copying leaves the position at the end, hence the step
    // back to 0 for the reader.
    memory.CopyFrom(*file, 0);
    memory.SetPosition(0);
}

} // namespace

void TGLGuiLayout::LoadFromFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    TMemoryStream memory;
    ReadWholeFile(fileName, memory);
    LoadFromStream(&memory);
}

void TGLGuiLayout::SaveItemsToFile(const std::string& fileName)
{
    TMemoryStream memory;
    SaveItemsToStream(&memory);
    SaveFileStream(fileName, [&](TStream& stream) { stream.WriteBuffer(memory.Memory(), memory.Size()); });
}

void TGLGuiLayout::LoadItemsFromFile(const std::string& fileName)
{
    TMemoryStream memory;
    ReadWholeFile(fileName, memory);
    LoadItemsFromStream(&memory);
}

// Loads the file in place of the current components. A name with no file behind it is still kept,
// without loading, and setting the same name again does not reload.
void TGLGuiLayout::SetFileName(const std::string& value)
{
    if (value == fileName_)
        return;
    fileName_ = value;
    if (value.empty() || !FileExists(value))
        return;
    TMemoryStream memory;
    ReadWholeFile(value, memory);
    TGuiLayoutFile content;
    ReadLayoutFile(&memory, content);
    ApplyLayoutFile(content, true);
}

// Removes the components from the last to the first, so the remaining indices stay valid.
// Material, font and file name are kept.
void TGLGuiLayout::Clear()
{
    for (int i = guiComponents_->Count(); i-- > 0;)
        guiComponents_->Delete(i);
    NotifyChange(this);
}

void TGLGuiLayout::NotifyChange(TObject* Sender)
{
    TGLUpdateAbleComponent::NotifyChange(Sender);
    // A control may leave the layout while it hears of the change.
    for (size_t i = controls_.size(); i-- > 0;) {
        // The list may have shrunk by more than one. If three of five controls leave while the
        // last is told, i = 3 and i = 2 are skipped and the walk goes on at i = 1.
        if (i < controls_.size())
            controls_[i]->NotifyChange(this);
    }
}

// A control is registered once; null and repeats are ignored. The layout does not own it, and
// FreeNotification lets Notification drop the pointer when the control is destroyed.
void TGLGuiLayout::AddGuiComponent(TGLBaseSceneObject* control)
{
    if (control == nullptr || std::find(controls_.begin(), controls_.end(), control) != controls_.end())
        return;
    control->FreeNotification(this);
    controls_.push_back(control);
}

// The removal counter rises even if the control was not registered.
void TGLGuiLayout::RemoveGuiComponent(TGLBaseSceneObject* control)
{
    if (control == nullptr)
        return;
    std::erase(controls_, control);
    ++controlRemovals_;
    control->RemoveFreeNotification(this);
}

// Clears the pointers to a component that is going away before anyone is notified, so that
// controls do not meet the old font. While the layout itself is being destroyed, no change is
// passed on.
void TGLGuiLayout::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        if (AComponent == bitmapFont_)
            bitmapFont_ = nullptr;
        // Compared as components: the class part of a control being destroyed is gone by now.
        if (std::erase_if(controls_, [AComponent](TGLBaseSceneObject* c) {
                return static_cast<TComponent*>(c) == AComponent;
            }) > 0)
            ++controlRemovals_;
    }
    if (!ComponentState().Contains(csDestroying))
        NotifyChange(this);
    TGLUpdateAbleComponent::Notification(AComponent, Operation);
}

// ---- TGLBaseGuiObject ----

TGLBaseGuiObject::TGLBaseGuiObject(TComponent* AOwner) : TGLBaseSceneObject(AOwner), recursiveVisible_(Visible()) {}

// Becoming visible passes a show down only if the parent counts as shown: RecursiveVisible for a
// gui parent, its own Visible for any other. A button made visible under a hidden panel thus keeps
// recursiveVisible_ false until the panel passes a show down. Without a parent the flag is not
// raised here.
void TGLBaseGuiObject::SetVisible(bool aValue)
{
    if (aValue == Visible())
        return;
    TGLBaseSceneObject::SetVisible(aValue);
    if (aValue) {
        if (TGLBaseSceneObject* parent = Parent()) {
            if (auto* guiParent = dynamic_cast<TGLBaseGuiObject*>(parent)) {
                if (guiParent->RecursiveVisible())
                    NotifyShow();
            } else if (parent->Visible()) {
                NotifyShow();
            }
        }
    } else if (recursiveVisible_) {
        NotifyHide();
    }
}

// A gui child takes over the parent's recursive state when it joins; other children are left
// alone.
void TGLBaseGuiObject::ShowOrHideChild(TGLBaseSceneObject* child)
{
    if (auto* gui = dynamic_cast<TGLBaseGuiObject*>(child)) {
        if (recursiveVisible_)
            gui->NotifyShow();
        else
            gui->NotifyHide();
    }
}

// The child is linked first and then told, so it already has its new parent when its state
// changes.
void TGLBaseGuiObject::AddChild(TGLBaseSceneObject* AChild)
{
    TGLBaseSceneObject::AddChild(AChild);
    ShowOrHideChild(AChild);
}

void TGLBaseGuiObject::Insert(int AIndex, TGLBaseSceneObject* AChild)
{
    TGLBaseSceneObject::Insert(AIndex, AChild);
    ShowOrHideChild(AChild);
}

// Stops at an object that is already hidden, so its branch is not walked again. Children that are
// not gui objects are passed over, along with whatever lies below them.
void TGLBaseGuiObject::NotifyHide()
{
    if (!recursiveVisible_)
        return;
    recursiveVisible_ = false;
    for (int i = 0; i < Count(); ++i)
        if (auto* gui = dynamic_cast<TGLBaseGuiObject*>(Children(i)))
            gui->NotifyHide();
}

// The counterpart of NotifyHide, with the same early stop and the same reach.
void TGLBaseGuiObject::NotifyShow()
{
    if (recursiveVisible_)
        return;
    recursiveVisible_ = true;
    for (int i = 0; i < Count(); ++i)
        if (auto* gui = dynamic_cast<TGLBaseGuiObject*>(Children(i)))
            gui->NotifyShow();
}

// Left and Top are stored through Position, whereas width and height are fields here and call
// NotifyChange themselves.
void TGLBaseGuiObject::SetLeft(float value)
{
    if (value != Left())
        Position()->SetX(value);
}

void TGLBaseGuiObject::SetTop(float value)
{
    if (value != Top())
        Position()->SetY(value);
}

// An unchanged value returns early, so repeated assignments cause no notifications.
void TGLBaseGuiObject::SetWidth(float value)
{
    if (value == width_)
        return;
    width_ = value;
    NotifyChange(this);
}

void TGLBaseGuiObject::SetHeight(float value)
{
    if (value == height_)
        return;
    height_ = value;
    NotifyChange(this);
}

} // namespace vx
